/*
 * Does the sample arithmetic and the CAVLC block reading of the decoder. ReadResidualBlock turns
 * bits into a coefficient list, lowest frequency first, in the form that the residual and DC
 * kernels take; prediction and interpolation produce the samples the residual is added to, and the
 * edge filters smooth block borders afterwards. The sample kernels are reached through a
 * KernelTable chosen at compile time, where SSE2 builds replace the residual and the four edge
 * filters and keep the portable rest. Nothing here keeps state between calls, and kernels that can
 * refuse their input return 1 for it and 0 otherwise.
 */
#include "vexa/h264/decoder/kernels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vexa/h264/common/cavlc_tables.h"
#include "vexa/h264/common/sse2_kernels.h"

namespace vexa::h264 {

namespace {

inline std::uint8_t Clip1(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
inline int Clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }

// ---- Chroma interpolation ----------------------------------------------

template <int W>
void ChromaBlock(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride, int height, int xFrac,
                 int yFrac) {
  // The four weights sum to 64, hence the rounding by 32 and the shift by 6. For xFrac 2 and yFrac
  // 4 they are 24, 8, 24 and 8.
  const int a = (8 - xFrac) * (8 - yFrac), b = xFrac * (8 - yFrac), c = (8 - xFrac) * yFrac, d = xFrac * yFrac;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* s0 = src + y * srcStride;
    // The row below and the column to the right are read even where their weight is zero, so the
    // source must offer height + 1 rows of W + 1 samples.
    const std::uint8_t* s1 = s0 + srcStride;
    for (int x = 0; x < W; ++x) {
      dst[y * dstStride + x] = static_cast<std::uint8_t>((a * s0[x] + b * s0[x + 1] + c * s1[x] + d * s1[x + 1] + 32) >> 6);
    }
  }
}

// Takes the two fractions without using them so that it fits the same function type as ChromaBlock
// and can sit in a parallel table.
template <int W>
void ChromaCopy(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride, int height, int, int) {
  for (int y = 0; y < height; ++y) std::memcpy(dst + y * dstStride, src + y * srcStride, W);
}

using ChromaLoop = void (*)(const std::uint8_t*, int, std::uint8_t*, int, int, int, int);
// By width: 2, 4, 8.
constexpr ChromaLoop kChromaByWidth[3] = {ChromaBlock<2>, ChromaBlock<4>, ChromaBlock<8>};
constexpr ChromaLoop kChromaCopyByWidth[3] = {ChromaCopy<2>, ChromaCopy<4>, ChromaCopy<8>};

void ChromaInterpolate(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride, int width,
                       int height, int xFrac, int yFrac) {
  // Widths other than 8 and 4 end up in the 2-wide loop.
  const int w = width == 8 ? 2 : width == 4 ? 1 : 0;
  // At a whole-sample position the copy gives the same samples as the weighted loop, without
  // touching the extra row and column.
  const ChromaLoop* table = (xFrac == 0 && yFrac == 0) ? kChromaCopyByWidth : kChromaByWidth;
  table[w](src, srcStride, dst, dstStride, height, xFrac & 7, yFrac & 7);
}

// ---- Luma interpolation -------------------------------------------------

inline int Tap6(const std::uint8_t* p, int step) {
  // Six-tap filter between p[0] and p[step], left unrounded. Its weights sum to 32, and it reads
  // two samples before p and three after it.
  return p[-2 * step] - 5 * p[-step] + 20 * p[0] + 20 * p[step] - 5 * p[2 * step] + p[3 * step];
}

// Any block width, one sample at a time (widths other than 4, 8 and 16).
void LumaSamplewise(const std::uint8_t* ref, int refStride, std::uint8_t* dst, int dstStride, int width, int height,
                    int xFrac, int yFrac) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* g = ref + y * refStride + x;  // full sample G
      auto full = [&](int dx, int dy) { return static_cast<int>(g[dy * refStride + dx]); };
      // Half samples: b (right of G), h (below G), s (right of the sample below),
      // m (below the sample to the right), j (centre).
      auto halfH = [&](int dy) { return Clip1((Tap6(g + dy * refStride, 1) + 16) >> 5); };
      auto halfV = [&](int dx) { return Clip1((Tap6(g + dx, refStride) + 16) >> 5); };
      // Filters six rows horizontally, from two above to three below, then runs the vertical taps
      // over the unrounded results. The gain is 32 x 32 = 1024, hence 512 and the shift by 10: a
      // flat area of 100 gives 3200 per row, then 102400, then 100 again.
      auto centre = [&]() {
        int taps[6];
        for (int k = -2; k <= 3; ++k) taps[k + 2] = Tap6(g + k * refStride, 1);
        const int j1 = taps[0] - 5 * taps[1] + 20 * taps[2] + 20 * taps[3] - 5 * taps[4] + taps[5];
        return static_cast<int>(Clip1((j1 + 512) >> 10));
      };
      int v = 0;
      // Skipped at the whole-sample position, so a plain copy reads no neighbours.
      const int b = (xFrac || yFrac) ? halfH(0) : 0;
      // The index is four times the vertical fraction plus the horizontal one. xFrac 1 with yFrac
      // 2 gives 9, the mean of the half sample below and the centre one.
      switch (yFrac * 4 + xFrac) {
        case 0: v = full(0, 0); break;
        case 1: v = (full(0, 0) + b + 1) >> 1; break;                  // a
        case 2: v = b; break;                                           // b
        case 3: v = (full(1, 0) + b + 1) >> 1; break;                  // c
        case 4: v = (full(0, 0) + halfV(0) + 1) >> 1; break;           // d
        case 5: v = (b + halfV(0) + 1) >> 1; break;                    // e
        case 6: v = (b + centre() + 1) >> 1; break;                    // f
        case 7: v = (b + halfV(1) + 1) >> 1; break;                    // g
        case 8: v = halfV(0); break;                                    // h
        case 9: v = (halfV(0) + centre() + 1) >> 1; break;             // i
        case 10: v = centre(); break;                                   // j
        case 11: v = (centre() + halfV(1) + 1) >> 1; break;            // k
        case 12: v = (full(0, 1) + halfV(0) + 1) >> 1; break;          // n
        case 13: v = (halfV(0) + halfH(1) + 1) >> 1; break;            // p
        case 14: v = (centre() + halfH(1) + 1) >> 1; break;            // q
        default: v = (halfV(1) + halfH(1) + 1) >> 1; break;            // r
      }
      dst[y * dstStride + x] = static_cast<std::uint8_t>(v);
    }
  }
}

// The block-wise passes below work on whole rows of W samples so that the
// compiler turns each row into vector operations. Scratch rows have a
// stride of 16.
constexpr int kLumaTmpStride = 16;

inline std::uint8_t ClipShift5(int v) {
  v = (v + 16) >> 5;
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Half samples right of each full sample (b), h rows.
template <int W>
void HalfRight(const std::uint8_t* src, int srcStride, std::uint8_t* out, int outStride, int h) {
  for (int y = 0; y < h; ++y, src += srcStride, out += outStride) {
    const std::uint8_t* s = src;
    for (int x = 0; x < W; ++x) {
      // Same weights as Tap6, grouped in pairs. A row of W samples reads columns -2 to W + 2 of
      // the source.
      const int v = (s[x - 2] + s[x + 3]) - 5 * (s[x - 1] + s[x + 2]) + 20 * (s[x] + s[x + 1]);
      out[x] = ClipShift5(v);
    }
  }
}

// Half samples below each full sample (h), h rows.
template <int W>
void HalfBelow(const std::uint8_t* src, int srcStride, std::uint8_t* out, int outStride, int h) {
  for (int y = 0; y < h; ++y, src += srcStride, out += outStride) {
    const std::uint8_t* s = src;
    const int st = srcStride;
    for (int x = 0; x < W; ++x) {
      // The vertical counterpart needs two rows above the block and three below it.
      const int v = (s[x - 2 * st] + s[x + 3 * st]) - 5 * (s[x - st] + s[x + 2 * st]) + 20 * (s[x] + s[x + st]);
      out[x] = ClipShift5(v);
    }
  }
}

// The centre half samples (j): horizontal taps kept unrounded, then the
// vertical taps over them.
template <int W>
void HalfCentre(const std::uint8_t* src, int srcStride, std::uint8_t* out, int outStride, int h) {
  // Room for 16 + 5 rows, so h must not exceed 16. An unrounded row result lies between -2550 and
  // 10710 and therefore fits 16 bits.
  std::int16_t mid[(16 + 5) * W];
  // Starts two rows above the block, so output row y is built from the intermediate rows y to y +
  // 5.
  const std::uint8_t* s = src - 2 * srcStride;
  for (int y = 0; y < h + 5; ++y, s += srcStride) {
    std::int16_t* m = mid + y * W;
    for (int x = 0; x < W; ++x)
      m[x] = static_cast<std::int16_t>((s[x - 2] + s[x + 3]) - 5 * (s[x - 1] + s[x + 2]) + 20 * (s[x] + s[x + 1]));
  }
  for (int y = 0; y < h; ++y, out += outStride) {
    const std::int16_t* m = mid + y * W;
    for (int x = 0; x < W; ++x) {
      // Done in int, because the second pass multiplies values that already nearly fill 16 bits.
      const int v = (m[x] + m[x + 5 * W]) - 5 * (m[x + W] + m[x + 4 * W]) + 20 * (m[x + 2 * W] + m[x + 3 * W]);
      const int r = (v + 512) >> 10;
      out[x] = static_cast<std::uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
    }
  }
}

template <int W>
void Average(const std::uint8_t* a, int aStride, const std::uint8_t* b, int bStride, std::uint8_t* dst, int dstStride,
             int h) {
  // Halves round up: 10 and 11 give 11. Quarter samples are built this way from two neighbouring
  // whole or half samples.
  for (int y = 0; y < h; ++y, a += aStride, b += bStride, dst += dstStride)
    for (int x = 0; x < W; ++x) dst[x] = static_cast<std::uint8_t>((a[x] + b[x] + 1) >> 1);
}

template <int W>
void LumaBlock(const std::uint8_t* ref, int refStride, std::uint8_t* dst, int dstStride, int h, int xFrac, int yFrac) {
  constexpr int T = kLumaTmpStride;
  // Each scratch block holds 16 rows of 16, which is why LumaInterpolate keeps taller blocks away
  // from here.
  alignas(16) std::uint8_t t0[16 * 16], t1[16 * 16];
  const std::uint8_t* below = ref + refStride;
  switch (yFrac * 4 + xFrac) {
    case 0:
      for (int y = 0; y < h; ++y) std::memcpy(dst + y * dstStride, ref + y * refStride, W);
      return;
    case 1:  // a
      HalfRight<W>(ref, refStride, t0, T, h);
      Average<W>(ref, refStride, t0, T, dst, dstStride, h);
      return;
    case 2:  // b
      HalfRight<W>(ref, refStride, dst, dstStride, h);
      return;
    case 3:  // c
      HalfRight<W>(ref, refStride, t0, T, h);
      Average<W>(ref + 1, refStride, t0, T, dst, dstStride, h);
      return;
    case 4:  // d
      HalfBelow<W>(ref, refStride, t0, T, h);
      Average<W>(ref, refStride, t0, T, dst, dstStride, h);
      return;
    case 8:  // h
      HalfBelow<W>(ref, refStride, dst, dstStride, h);
      return;
    case 12:  // n
      HalfBelow<W>(ref, refStride, t0, T, h);
      Average<W>(below, refStride, t0, T, dst, dstStride, h);
      return;
    case 5:  // e: b and h
    case 7:  // g: b and m
    case 13:  // p: h and s
    case 15:  // r: m and s
      // A fraction of 3 lies nearer the next sample, so it takes the half samples of the row below
      // or the column to the right. xFrac 1 with yFrac 3 averages the horizontal half samples of
      // the row below with the vertical ones of this column.
      HalfRight<W>(yFrac == 3 ? below : ref, refStride, t0, T, h);
      HalfBelow<W>(xFrac == 3 ? ref + 1 : ref, refStride, t1, T, h);
      Average<W>(t0, T, t1, T, dst, dstStride, h);
      return;
    case 6:   // f: b and j
    case 14:  // q: s and j
      HalfRight<W>(yFrac == 3 ? below : ref, refStride, t0, T, h);
      HalfCentre<W>(ref, refStride, t1, T, h);
      Average<W>(t0, T, t1, T, dst, dstStride, h);
      return;
    case 9:   // i: h and j
    case 11:  // k: m and j
      // Here the horizontal fraction is 1 or 3 and the vertical one is 2, so the centre sample is
      // averaged with the vertical half sample on its left or right.
      HalfBelow<W>(xFrac == 3 ? ref + 1 : ref, refStride, t0, T, h);
      HalfCentre<W>(ref, refStride, t1, T, h);
      Average<W>(t0, T, t1, T, dst, dstStride, h);
      return;
    default:  // 10, j
      HalfCentre<W>(ref, refStride, dst, dstStride, h);
      return;
  }
}

void LumaInterpolate(const std::uint8_t* ref, int refStride, std::uint8_t* dst, int dstStride, int width, int height,
                     int xFrac, int yFrac) {
  // Masking first keeps the position index within 0 to 15 for both implementations.
  xFrac &= 3;
  yFrac &= 3;
  // The block-wise passes hold at most 16 rows of scratch; the sample-wise one needs no scratch
  // blocks and takes any height.
  if (height > 16) {
    LumaSamplewise(ref, refStride, dst, dstStride, width, height, xFrac, yFrac);
    return;
  }
  switch (width) {
    case 16: LumaBlock<16>(ref, refStride, dst, dstStride, height, xFrac, yFrac); return;
    case 8: LumaBlock<8>(ref, refStride, dst, dstStride, height, xFrac, yFrac); return;
    case 4: LumaBlock<4>(ref, refStride, dst, dstStride, height, xFrac, yFrac); return;
    default: LumaSamplewise(ref, refStride, dst, dstStride, width, height, xFrac, yFrac); return;
  }
}

// ---- Residual -----------------------------------------------------------

void InverseTransform4x4(std::int32_t (&d)[16], std::uint8_t* pred, int stride) {
  // Rows go first and columns second. The halving shifts drop bits, so swapping the passes could
  // change the result and break the match with the encoder.
  std::int32_t f[16];
  for (int i = 0; i < 4; ++i) {  // rows
    const std::int32_t* r = d + 4 * i;
    const std::int32_t e0 = r[0] + r[2], e1 = r[0] - r[2], e2 = (r[1] >> 1) - r[3], e3 = r[1] + (r[3] >> 1);
    f[4 * i + 0] = e0 + e3;
    f[4 * i + 1] = e1 + e2;
    f[4 * i + 2] = e1 - e2;
    f[4 * i + 3] = e0 - e3;
  }
  for (int j = 0; j < 4; ++j) {  // columns
    const std::int32_t g0 = f[j] + f[8 + j], g1 = f[j] - f[8 + j];
    const std::int32_t g2 = (f[4 + j] >> 1) - f[12 + j], g3 = f[4 + j] + (f[12 + j] >> 1);
    const std::int32_t h[4] = {g0 + g3, g1 + g2, g1 - g2, g0 - g3};
    for (int i = 0; i < 4; ++i) {
      std::uint8_t& s = pred[i * stride + j];
      // The transform's gain of 64 is rounded away only here, after both passes. A lone DC of 64
      // arrives as 64 at each position and adds (64 + 32) >> 6 = 1 to each sample.
      s = Clip1(s + ((h[i] + 32) >> 6));
    }
  }
}

// Scaling of the coefficient list into raster order; false for invalid
// coefficient data.
inline bool ScaleResidual(const Coefficient* coeffs, int count, int qp, std::int32_t (&d)[16]) {
  // Checked before anything is read: the list must fit a 4x4 block and qp must be one the scaling
  // table and the shifts below can handle.
  if (count < 0 || count > 16 || qp < 0 || qp > 51) return false;
  const int m = qp % 6, e = qp / 6;
  for (int k = 0; k < count; ++k) {
    const Coefficient& c = coeffs[k];
    if (c.pos > 15) return false;
    std::int64_t v = c.level;
    // Entries marked as scaled are taken as they are; ReadResidualBlock clears the mark on those
    // it writes.
    if (!c.scaled) {
      v *= LevelScale4x4(m, c.pos);
      // Each six steps of qp double the scale. qp 30 multiplies by 2, while qp 12 adds 2 and
      // shifts right by 2; splitting at 24 keeps both shift counts from going negative.
      v = qp >= 24 ? v * (std::int64_t{1} << (e - 4)) : (v + (std::int64_t{1} << (3 - e))) >> (4 - e);
    }
    // One value beyond 16 bits refuses the whole block. Scaling runs before the prediction is
    // touched, so a refused block leaves the samples as they were.
    if (v < -32768 || v > 32767) return false;
    d[c.pos] = static_cast<std::int32_t>(v);
  }
  return true;
}

// DC only: every residual sample is the same.
inline void AddDcOnly(std::int32_t dc, std::uint8_t* pred, int stride) {
  // With nothing but a DC value both transform passes just spread it, so this gives the same
  // samples as the full transform.
  const int add = (dc + 32) >> 6;
  for (int i = 0; i < 4; ++i, pred += stride)
    for (int j = 0; j < 4; ++j) pred[j] = Clip1(pred[j] + add);
}

using TransformFn = void (*)(std::int32_t (&d)[16], std::uint8_t* pred, int stride);

// The transform is a template argument, so the portable and the SSE2 kernel share one set of
// checks and the same DC shortcut.
template <TransformFn kTransform>
int ResidualWith(const Coefficient* coeffs, int count, std::uint8_t* pred, int stride, int qp) {
  // Starts at zero because the list names just the coefficients that are present. An empty list
  // runs the transform on zeros and changes nothing.
  std::int32_t d[16] = {};
  if (!ScaleResidual(coeffs, count, qp, d)) return 1;
  if (count == 1 && coeffs[0].pos == 0) AddDcOnly(d[0], pred, stride);
  else kTransform(d, pred, stride);
  return 0;
}

int Residual(const Coefficient* coeffs, int count, std::uint8_t* pred, int stride, int qp) {
  return ResidualWith<InverseTransform4x4>(coeffs, count, pred, stride, qp);
}

int ChromaDc(const Coefficient* coeffs, int count, int qp, std::int32_t (&dc)[4]) {
  if (count < 0 || count > 4 || qp < 0 || qp > 51) return 1;
  std::int64_t c[4] = {};
  for (int k = 0; k < count; ++k) {
    if (coeffs[k].pos > 3) return 1;
    c[coeffs[k].pos] = coeffs[k].level;
  }
  // Two-by-two sums and differences, with input and output both in raster order, one value per
  // chroma block.
  const std::int64_t f[4] = {c[0] + c[1] + c[2] + c[3], c[0] - c[1] + c[2] - c[3], c[0] + c[1] - c[2] - c[3],
                             c[0] - c[1] - c[2] + c[3]};
  // DC values take the scale of position 0 wherever they stand in the list.
  const std::int64_t scale = LevelScale4x4(qp % 6, 0);
  for (int i = 0; i < 4; ++i) {
    // The shift down by 5 truncates without rounding; at qp 30 the two shifts cancel and the value
    // is f x scale.
    const std::int64_t v = ((f[i] * scale) << (qp / 6)) >> 5;
    // A refusal can come after earlier entries of `dc` were written, so the caller must not use
    // them when the answer is 1.
    if (v < -32768 || v > 32767) return 1;
    dc[i] = static_cast<std::int32_t>(v);
  }
  return 0;
}

int LumaDc(const Coefficient* coeffs, int count, int qp, std::int32_t (&dc)[16]) {
  if (count < 0 || count > 16 || qp < 0 || qp > 51) return 1;
  std::int64_t c[16] = {};
  for (int k = 0; k < count; ++k) {
    if (coeffs[k].pos > 15) return 1;
    c[coeffs[k].pos] = coeffs[k].level;
  }
  std::int64_t t[16];
  // Four-by-four sums and differences, rows first and then columns. There are no halving steps in
  // between, so the values stay exact until the scaling.
  for (int i = 0; i < 4; ++i) {  // rows
    const std::int64_t* r = c + 4 * i;
    t[4 * i + 0] = r[0] + r[1] + r[2] + r[3];
    t[4 * i + 1] = r[0] + r[1] - r[2] - r[3];
    t[4 * i + 2] = r[0] - r[1] - r[2] + r[3];
    t[4 * i + 3] = r[0] - r[1] + r[2] - r[3];
  }
  const std::int64_t scale = LevelScale4x4(qp % 6, 0);
  for (int j = 0; j < 4; ++j) {  // columns
    const std::int64_t f[4] = {t[j] + t[4 + j] + t[8 + j] + t[12 + j], t[j] + t[4 + j] - t[8 + j] - t[12 + j],
                               t[j] - t[4 + j] - t[8 + j] + t[12 + j], t[j] - t[4 + j] + t[8 + j] - t[12 + j]};
    for (int i = 0; i < 4; ++i) {
      std::int64_t v = f[i] * scale;
      // From qp 36 the value is shifted up, below that it is rounded down: at qp 28 it adds 2 and
      // shifts right by 2. Both branches multiply or shift 64-bit values before the 16-bit check.
      v = qp >= 36 ? v * (std::int64_t{1} << (qp / 6 - 6)) : (v + (std::int64_t{1} << (5 - qp / 6))) >> (6 - qp / 6);
      if (v < -32768 || v > 32767) return 1;
      dc[4 * i + j] = static_cast<std::int32_t>(v);
    }
  }
  return 0;
}

// ---- Deblocking ---------------------------------------------------------

// One line of samples across an edge: p[i] = at(-1 - i), q[i] = at(i);
// bS is 1..4.
template <bool kChroma>
inline void FilterLine(std::uint8_t* q0, int across, int bS, int alpha, int beta, int tc0) {
  const int p0 = q0[-across], p1 = q0[-2 * across], q0v = q0[0], q1 = q0[across];
  // A large step across the edge or next to it counts as picture content and is kept. Since the
  // comparison is >=, an alpha or beta of 0 turns the filter off.
  if (std::abs(p0 - q0v) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0v) >= beta) return;
  if constexpr (kChroma) {
    if (bS < 4) {
      const int tc = tc0 + 1;
      // With p1 = p0 = 60, q0 = q1 = 68 and tc0 = 2, delta is (32 - 8 + 4) >> 3 = 3, which the
      // limit of 3 just allows, and the pair becomes 63 and 65.
      const int delta = Clip3(-tc, tc, (((q0v - p0) << 2) + (p1 - q1) + 4) >> 3);
      q0[-across] = Clip1(p0 + delta);
      q0[0] = Clip1(q0v - delta);
    } else {
      q0[-across] = static_cast<std::uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
      q0[0] = static_cast<std::uint8_t>((2 * q1 + q0v + p1 + 2) >> 2);
    }
    return;
  } else {
    const int p2 = q0[-3 * across], q2 = q0[2 * across];
    // Tells for each side whether it is smooth close to the edge. A smooth side widens the limit
    // on delta by one and has its second sample corrected too.
    const bool ap = std::abs(p2 - p0) < beta, aq = std::abs(q2 - q0v) < beta;
    if (bS < 4) {
      const int tc = tc0 + ap + aq;
      const int delta = Clip3(-tc, tc, (((q0v - p0) << 2) + (p1 - q1) + 4) >> 3);
      q0[-across] = Clip1(p0 + delta);
      q0[0] = Clip1(q0v - delta);
      // Works on the samples as loaded, not on the p0 and q0 just written. The step is limited by
      // tc0 rather than tc, and it leads towards a mean of samples, so no clip to 0..255 is
      // needed.
      if (ap)
        q0[-2 * across] = static_cast<std::uint8_t>(p1 + Clip3(-tc0, tc0, (p2 + ((p0 + q0v + 1) >> 1) - (p1 << 1)) >> 1));
      if (aq)
        q0[across] = static_cast<std::uint8_t>(q1 + Clip3(-tc0, tc0, (q2 + ((p0 + q0v + 1) >> 1) - (q1 << 1)) >> 1));
      return;
    }
    const int p3 = q0[-4 * across], q3 = q0[3 * across];
    // A strength of 4 rewrites three samples on a smooth side, but only when the step over the
    // edge is small: alpha 40 asks for less than 12. Otherwise just the sample next to the edge
    // changes.
    const bool strong = std::abs(p0 - q0v) < ((alpha >> 2) + 2);
    if (ap && strong) {
      // The weights of the three results sum to 8, 4 and 8, so they stay within 0..255. They too
      // use the loaded values, so the order of the writes does not matter.
      q0[-across] = static_cast<std::uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0v + q1 + 4) >> 3);
      q0[-2 * across] = static_cast<std::uint8_t>((p2 + p1 + p0 + q0v + 2) >> 2);
      q0[-3 * across] = static_cast<std::uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0v + 4) >> 3);
    } else {
      q0[-across] = static_cast<std::uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (aq && strong) {
      q0[0] = static_cast<std::uint8_t>((p1 + 2 * p0 + 2 * q0v + 2 * q1 + q2 + 4) >> 3);
      q0[across] = static_cast<std::uint8_t>((p0 + q0v + q1 + q2 + 2) >> 2);
      q0[2 * across] = static_cast<std::uint8_t>((2 * q3 + 3 * q2 + q1 + q0v + p0 + 4) >> 3);
    } else {
      q0[0] = static_cast<std::uint8_t>((2 * q1 + q0v + p1 + 2) >> 2);
    }
  }
}

// The edge in four segments of equal bS (4 luma or 2 chroma lines each);
// segments with bS 0 are left as they are.
template <bool kChroma, bool kVertical>
void FilterEdge(std::uint8_t* edge, int stride, int alpha, int beta, const std::uint8_t* bS, const std::uint8_t* tc0) {
  constexpr int kPerSegment = kChroma ? 2 : 4;
  // A vertical edge is crossed sample by sample and followed row by row; a horizontal edge is the
  // other way round.
  const int across = kVertical ? 1 : stride, along = kVertical ? stride : 1;
  for (int seg = 0; seg < 4; ++seg) {
    const int strength = bS[seg];
    if (strength == 0) continue;
    std::uint8_t* line = edge + seg * kPerSegment * along;
    for (int k = 0; k < kPerSegment; ++k, line += along)
      FilterLine<kChroma>(line, across, strength, alpha, beta, tc0[seg]);
  }
}

// In these four entry points `e` is the first sample after the edge, below or to the right of it.
// Chroma reads two samples on either side, luma up to four, so the edge must lie that far inside
// the plane.
void ChromaHorizontalEdge(std::uint8_t* e, int stride, int alpha, int beta, const std::uint8_t* bS, const std::uint8_t* tc0) {
  FilterEdge<true, false>(e, stride, alpha, beta, bS, tc0);
}
void ChromaVerticalEdge(std::uint8_t* e, int stride, int alpha, int beta, const std::uint8_t* bS, const std::uint8_t* tc0) {
  FilterEdge<true, true>(e, stride, alpha, beta, bS, tc0);
}
void LumaHorizontalEdge(std::uint8_t* e, int stride, int alpha, int beta, const std::uint8_t* bS, const std::uint8_t* tc0) {
  FilterEdge<false, false>(e, stride, alpha, beta, bS, tc0);
}
void LumaVerticalEdge(std::uint8_t* e, int stride, int alpha, int beta, const std::uint8_t* bS, const std::uint8_t* tc0) {
  FilterEdge<false, true>(e, stride, alpha, beta, bS, tc0);
}

// ---- Intra prediction ---------------------------------------------------

int Intra16(std::uint8_t* dst, int stride, const std::uint8_t* top, const std::uint8_t* left, std::uint8_t topLeft,
            int avail, int mode) {
  const bool hasTop = avail & kAvailTop, hasLeft = avail & kAvailLeft;
  switch (mode) {
    case 0:  // vertical
      // A mode whose neighbours are not available is refused before any sample is written.
      if (!hasTop) return 1;
      for (int y = 0; y < 16; ++y) std::memcpy(dst + y * stride, top, 16);
      return 0;
    case 1:  // horizontal
      if (!hasLeft) return 1;
      for (int y = 0; y < 16; ++y) std::memset(dst + y * stride, left[y], 16);
      return 0;
    case 2: {  // DC
      int sum = 0, v = 128;
      if (hasTop) for (int i = 0; i < 16; ++i) sum += top[i];
      if (hasLeft) for (int i = 0; i < 16; ++i) sum += left[i];
      // 32 samples are averaged when both edges exist and 16 when one does; with neither, the
      // middle value 128 stands. A top of 100 and a left of 50 sum to 2400, and (2400 + 16) >> 5 =
      // 75.
      if (hasTop && hasLeft) v = (sum + 16) >> 5;
      else if (hasTop || hasLeft) v = (sum + 8) >> 4;
      for (int y = 0; y < 16; ++y) std::memset(dst + y * stride, v, 16);
      return 0;
    }
    case 3: {  // plane
      if (!hasTop || !hasLeft || !(avail & kAvailTopLeft)) return 1;
      // Lets the sums below reach the corner: at i = 7 the index 6 - i is -1, which is the top
      // left sample.
      auto p = [&](int x, int y) -> int { return y < 0 ? (x < 0 ? topLeft : top[x]) : left[y]; };
      int h = 0, v = 0;
      for (int i = 0; i < 8; ++i) {
        h += (i + 1) * (p(8 + i, -1) - p(6 - i, -1));
        v += (i + 1) * (p(-1, 8 + i) - p(-1, 6 - i));
      }
      // b and c are the slopes across and down, and a sets the level from the two far ends. Flat
      // edges of 100 give a = 3200 and no slope, so each sample is (3200 + 16) >> 5 = 100.
      const int a = 16 * (left[15] + top[15]), b = (5 * h + 32) >> 6, c = (5 * v + 32) >> 6;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) dst[y * stride + x] = Clip1((a + b * (x - 7) + c * (y - 7) + 16) >> 5);
      return 0;
    }
    default:
      return 1;
  }
}

// The 4x4 modes work on the 13 neighbours: P(-1..7, -1) above (with the
// corner at x = -1) and P(-1, 0..3) to the left.
struct Neighbours4 {
  int t[8];  // above, x = 0..7
  int l[4];  // left, y = 0..3
  int c;     // corner
};
using Intra4Mode = void (*)(const Neighbours4& n, int (&o)[4][4]);  // o[y][x]

void I4Vertical(const Neighbours4& n, int (&o)[4][4]) {
  for (int y = 0; y < 4; ++y) for (int x = 0; x < 4; ++x) o[y][x] = n.t[x];
}
void I4Horizontal(const Neighbours4& n, int (&o)[4][4]) {
  for (int y = 0; y < 4; ++y) for (int x = 0; x < 4; ++x) o[y][x] = n.l[y];
}
void I4DiagonalDownLeft(const Neighbours4& n, int (&o)[4][4]) {
  // The last sample would need a ninth neighbour above, so it counts the eighth one three times
  // instead.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      o[y][x] = (x == 3 && y == 3) ? (n.t[6] + 3 * n.t[7] + 2) >> 2
                                   : (n.t[x + y] + 2 * n.t[x + y + 1] + n.t[x + y + 2] + 2) >> 2;
}
// P(x, -1) for x = -1..7 and P(-1, y) for y = -1..3 in one accessor.
int Edge4(const Neighbours4& n, int x, int y) { return y < 0 ? (x < 0 ? n.c : n.t[x]) : (x < 0 ? n.l[y] : 0); }
// Samples with the same x - y share one value. The three-tap window slides along the top row or
// the left column and reaches the corner through index -1.
void I4DiagonalDownRight(const Neighbours4& n, int (&o)[4][4]) {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      if (x > y) o[y][x] = (Edge4(n, x - y - 2, -1) + 2 * Edge4(n, x - y - 1, -1) + Edge4(n, x - y, -1) + 2) >> 2;
      else if (x < y) o[y][x] = (Edge4(n, -1, y - x - 2) + 2 * Edge4(n, -1, y - x - 1) + Edge4(n, -1, y - x) + 2) >> 2;
      else o[y][x] = (Edge4(n, 0, -1) + 2 * n.c + Edge4(n, -1, 0) + 2) >> 2;
    }
}
void I4VerticalRight(const Neighbours4& n, int (&o)[4][4]) {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // z tells which edge the direction hits: from 0 up the top row, with two taps for even and
      // three for odd values, -1 the corner, and below that the left column. At x = 0, y = 2 the
      // result is (l[1] + 2 * l[0] + c + 2) >> 2.
      const int z = 2 * x - y;
      if (z >= 0 && (z & 1) == 0) o[y][x] = (Edge4(n, x - (y >> 1) - 1, -1) + Edge4(n, x - (y >> 1), -1) + 1) >> 1;
      else if (z >= 0) o[y][x] = (Edge4(n, x - (y >> 1) - 2, -1) + 2 * Edge4(n, x - (y >> 1) - 1, -1) + Edge4(n, x - (y >> 1), -1) + 2) >> 2;
      else if (z == -1) o[y][x] = (Edge4(n, -1, 0) + 2 * Edge4(n, -1, -1) + Edge4(n, 0, -1) + 2) >> 2;
      else o[y][x] = (Edge4(n, -1, y - 1) + 2 * Edge4(n, -1, y - 2) + Edge4(n, -1, y - 3) + 2) >> 2;
    }
}
void I4HorizontalDown(const Neighbours4& n, int (&o)[4][4]) {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // The same scheme as I4VerticalRight with x and y, and top and left, exchanged. At x = 2, y
      // = 0 it uses t[1], t[0] and the corner.
      const int z = 2 * y - x;
      if (z >= 0 && (z & 1) == 0) o[y][x] = (Edge4(n, -1, y - (x >> 1) - 1) + Edge4(n, -1, y - (x >> 1)) + 1) >> 1;
      else if (z >= 0) o[y][x] = (Edge4(n, -1, y - (x >> 1) - 2) + 2 * Edge4(n, -1, y - (x >> 1) - 1) + Edge4(n, -1, y - (x >> 1)) + 2) >> 2;
      else if (z == -1) o[y][x] = (Edge4(n, -1, 0) + 2 * Edge4(n, -1, -1) + Edge4(n, 0, -1) + 2) >> 2;
      else o[y][x] = (Edge4(n, x - 1, -1) + 2 * Edge4(n, x - 2, -1) + Edge4(n, x - 3, -1) + 2) >> 2;
    }
}
void I4VerticalLeft(const Neighbours4& n, int (&o)[4][4]) {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // i reaches 4 at most, so the three taps of the odd rows end at t[6], inside the eight
      // neighbours.
      const int i = x + (y >> 1);
      o[y][x] = (y & 1) == 0 ? (n.t[i] + n.t[i + 1] + 1) >> 1 : (n.t[i] + 2 * n.t[i + 1] + n.t[i + 2] + 2) >> 2;
    }
}
void I4HorizontalUp(const Neighbours4& n, int (&o)[4][4]) {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Only four left samples exist. Past z = 5 the direction runs below the last one, which is
      // repeated; at 5 it takes the third sample once and the fourth three times.
      const int z = x + 2 * y;
      if (z > 5) o[y][x] = n.l[3];
      else if (z == 5) o[y][x] = (n.l[2] + 3 * n.l[3] + 2) >> 2;
      else if ((z & 1) == 0) o[y][x] = (n.l[y + (x >> 1)] + n.l[y + (x >> 1) + 1] + 1) >> 1;
      else o[y][x] = (n.l[y + (x >> 1)] + 2 * n.l[y + (x >> 1) + 1] + n.l[y + (x >> 1) + 2] + 2) >> 2;
    }
}
void I4Dc(const Neighbours4&, int (&)[4][4]) {}  // handled in Intra4 (needs availability)

// Indexed by the mode number, so the order must stay in step with kIntra4Needs.
constexpr Intra4Mode kIntra4Modes[9] = {I4Vertical,        I4Horizontal,    I4Dc,
                                        I4DiagonalDownLeft, I4DiagonalDownRight, I4VerticalRight,
                                        I4HorizontalDown,  I4VerticalLeft,  I4HorizontalUp};
// Neighbours each mode needs.
constexpr int kNeedAll = kAvailTop | kAvailLeft | kAvailTopLeft;
constexpr int kIntra4Needs[9] = {kAvailTop, kAvailLeft, 0, kAvailTop, kNeedAll, kNeedAll, kNeedAll, kAvailTop, kAvailLeft};

int Intra4(std::uint8_t* dst, int stride, const std::uint8_t* top, const std::uint8_t* left, std::uint8_t topLeft,
           int avail, int mode) {
  if (mode < 0 || mode > 8) return 1;
  // The top right flag is not among the needs, since its samples can be substituted below.
  if ((avail & kIntra4Needs[mode]) != kIntra4Needs[mode]) return 1;
  Neighbours4 n{};
  const bool hasTop = avail & kAvailTop, hasLeft = avail & kAvailLeft;
  if (hasTop) {
    for (int i = 0; i < 4; ++i) n.t[i] = top[i];
    // Without a top right neighbour the last sample above the block is repeated four times.
    for (int i = 4; i < 8; ++i) n.t[i] = (avail & kAvailTopRight) ? top[i] : top[3];
  }
  if (hasLeft) for (int i = 0; i < 4; ++i) n.l[i] = left[i];
  // Copied even when the corner is not available; the modes that read it have already been refused
  // in that case.
  n.c = topLeft;
  int o[4][4];
  if (mode == 2) {
    int sum = 0, v = 128;
    for (int i = 0; i < 4; ++i) sum += (hasTop ? n.t[i] : 0) + (hasLeft ? n.l[i] : 0);
    if (hasTop && hasLeft) v = (sum + 4) >> 3;
    else if (hasTop || hasLeft) v = (sum + 2) >> 2;
    for (auto& row : o) for (int& s : row) s = v;
  } else {
    kIntra4Modes[mode](n, o);
  }
  // No clip is needed: each mode gives a rounded mean of neighbours, or 128.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) dst[y * stride + x] = static_cast<std::uint8_t>(o[y][x]);
  return 0;
}

int IntraChroma(std::uint8_t* dst, int stride, const std::uint8_t* top, const std::uint8_t* left, std::uint8_t topLeft,
                int avail, int mode) {
  const bool hasTop = avail & kAvailTop, hasLeft = avail & kAvailLeft;
  switch (mode) {
    case 0:  // DC per 4x4 block
      for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 2; ++bx) {
          // Sums of the four samples above this block's column and the four beside its row.
          int st = 0, sl = 0;
          for (int i = 0; i < 4; ++i) {
            if (hasTop) st += top[4 * bx + i];
            if (hasLeft) sl += left[4 * by + i];
          }
          // Stays 128 when neither edge exists. With a top of 100 and a left of 60, the two
          // diagonal blocks get (400 + 240 + 4) >> 3 = 80, the top right one 100 and the bottom
          // left one 60.
          int v = 128;
          if (bx == by) {  // the two diagonal blocks use both edges when they can
            if (hasTop && hasLeft) v = (st + sl + 4) >> 3;
            else if (hasTop) v = (st + 2) >> 2;
            else if (hasLeft) v = (sl + 2) >> 2;
          } else if (bx == 1) {  // top right block prefers the top
            if (hasTop) v = (st + 2) >> 2;
            else if (hasLeft) v = (sl + 2) >> 2;
          } else {  // bottom left block prefers the left
            if (hasLeft) v = (sl + 2) >> 2;
            else if (hasTop) v = (st + 2) >> 2;
          }
          for (int y = 0; y < 4; ++y) std::memset(dst + (4 * by + y) * stride + 4 * bx, v, 4);
        }
      return 0;
    case 1:  // horizontal
      if (!hasLeft) return 1;
      for (int y = 0; y < 8; ++y) std::memset(dst + y * stride, left[y], 8);
      return 0;
    case 2:  // vertical
      if (!hasTop) return 1;
      for (int y = 0; y < 8; ++y) std::memcpy(dst + y * stride, top, 8);
      return 0;
    case 3: {  // plane
      // The corner is required as well, because the sums below reach index -1 at i = 3.
      if (!hasTop || !hasLeft || !(avail & kAvailTopLeft)) return 1;
      auto p = [&](int x, int y) -> int { return y < 0 ? (x < 0 ? topLeft : top[x]) : left[y]; };
      int h = 0, v = 0;
      for (int i = 0; i < 4; ++i) {
        h += (i + 1) * (p(4 + i, -1) - p(2 - i, -1));
        v += (i + 1) * (p(-1, 4 + i) - p(-1, 2 - i));
      }
      // The same plane as in Intra16 with slopes fitted to 8 samples, so the factor is 34 and the
      // centre lies at 3.
      const int a = 16 * (left[7] + top[7]), b = (34 * h + 32) >> 6, c = (34 * v + 32) >> 6;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) dst[y * stride + x] = Clip1((a + b * (x - 3) + c * (y - 3) + 16) >> 5);
      return 0;
    }
    default:
      return 1;
  }
}

// Filled by position, so the order here has to follow the fields of KernelTable.
constexpr KernelTable kScalarKernels = {
    ChromaInterpolate,    Residual,           ChromaHorizontalEdge, ChromaVerticalEdge,
    LumaHorizontalEdge,   LumaVerticalEdge,   LumaInterpolate,      Intra16,
    Intra4,               IntraChroma,        ChromaDc,             LumaDc,
};

// ---- SSE2 set ------------------------------------------------------------
// x86-64 always has SSE2, so this set needs no processor check. Its entries
// give the same samples as the portable ones above; the tests compare the
// two on tables of inputs.
#if defined(__SSE2__)

using sse2::Clamp16;
using sse2::EdgeKind;
using sse2::EdgeLanes;
using sse2::FilterMask;
using sse2::KindOf;
using sse2::Select16;

// Per-sample copies of four per-segment bytes, each repeated twice (chroma,
// the low 8 lanes).
inline __m128i SegmentsToLanes2(const std::uint8_t* v) {
  std::uint32_t word;
  std::memcpy(&word, v, 4);
  const __m128i x = _mm_cvtsi32_si128(static_cast<int>(word));
  // Pairing the bytes with themselves repeats each one: segments 1 2 3 4 become 1 1 2 2 3 3 4 4,
  // one byte per chroma line.
  return _mm_unpacklo_epi8(x, x);
}

// Chroma: only p0 and q0 change.
inline void ChromaLanes(EdgeLanes& l, bool strong, __m128i on, __m128i tc0, __m128i alpha, __m128i beta) {
  const __m128i mask = FilterMask(l, on, alpha, beta);
  const __m128i two = _mm_set1_epi16(2);
  // The strength applies to the whole edge here; edges that mix strengths go to the scalar filter
  // before this point.
  if (strong) {
    const __m128i p0 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(l.p1, 1), l.p0), _mm_add_epi16(l.q1, two)), 2);
    const __m128i q0 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(l.q1, 1), l.q0), _mm_add_epi16(l.p1, two)), 2);
    l.p0 = Select16(mask, p0, l.p0);
    l.q0 = Select16(mask, q0, l.q0);
    return;
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i tc = _mm_add_epi16(tc0, _mm_set1_epi16(1));
  __m128i delta = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(l.q0, l.p0), 2), _mm_sub_epi16(l.p1, l.q1));
  delta = _mm_srai_epi16(_mm_add_epi16(delta, _mm_set1_epi16(4)), 3);
  // Lanes outside the mask get a delta of 0, so the addition and subtraction below leave them
  // unchanged.
  delta = _mm_and_si128(Clamp16(delta, _mm_sub_epi16(zero, tc), tc), mask);
  l.p0 = _mm_add_epi16(l.p0, delta);
  l.q0 = _mm_sub_epi16(l.q0, delta);
}

void LumaHorizontalEdgeSse2(std::uint8_t* e, int stride, int alpha, int beta, const std::uint8_t* bS,
                            const std::uint8_t* tc0) {
  const EdgeKind kind = KindOf(bS, alpha, beta);
  if (kind == EdgeKind::kNone) return;
  // A mixed edge needs different formulas for its segments, so it goes to the portable filter,
  // which decides for each segment.
  if (kind == EdgeKind::kMixed) return LumaHorizontalEdge(e, stride, alpha, beta, bS, tc0);
  sse2::LumaHorizontalEdge(e, stride, kind, bS, tc0, alpha, beta);
}

void LumaVerticalEdgeSse2(std::uint8_t* e, int stride, int alpha, int beta, const std::uint8_t* bS,
                          const std::uint8_t* tc0) {
  const EdgeKind kind = KindOf(bS, alpha, beta);
  if (kind == EdgeKind::kNone) return;
  if (kind == EdgeKind::kMixed) return LumaVerticalEdge(e, stride, alpha, beta, bS, tc0);
  sse2::LumaVerticalEdge(e, stride, kind, bS, tc0, alpha, beta);
}

// Chroma lines held as 4 rows of 8 16-bit lanes (p1, p0, q0, q1).
inline void ChromaRows(__m128i& p1, __m128i& p0, __m128i& q0, __m128i& q1, EdgeKind kind, const std::uint8_t* bS,
                       const std::uint8_t* tc0, int alpha, int beta) {
  const __m128i zero = _mm_setzero_si128();
  // Bytes are set where bS is not 0. They are widened below by pairing with themselves, which
  // gives full 16-bit masks, while tc0 is paired with zero to stay a number. A bS of 2 0 2 2
  // switches off lanes 2 and 3.
  const __m128i onBytes = _mm_xor_si128(_mm_cmpeq_epi8(SegmentsToLanes2(bS), zero), _mm_set1_epi8(-1));
  // Chroma filtering works on two samples per side, so the outer lanes are filled with zero.
  EdgeLanes l{zero, zero, p1, p0, q0, q1, zero, zero};
  ChromaLanes(l, kind == EdgeKind::kStrong, _mm_unpacklo_epi8(onBytes, onBytes),
              _mm_unpacklo_epi8(SegmentsToLanes2(tc0), zero), _mm_set1_epi16(static_cast<short>(alpha)),
              _mm_set1_epi16(static_cast<short>(beta)));
  p0 = l.p0;
  q0 = l.q0;
}

void ChromaHorizontalEdgeSse2(std::uint8_t* e, int stride, int alpha, int beta, const std::uint8_t* bS,
                              const std::uint8_t* tc0) {
  const EdgeKind kind = KindOf(bS, alpha, beta);
  if (kind == EdgeKind::kNone) return;
  if (kind == EdgeKind::kMixed) return ChromaHorizontalEdge(e, stride, alpha, beta, bS, tc0);
  const __m128i zero = _mm_setzero_si128();
  auto load = [&](int i) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(e + i * stride)), zero);
  };
  __m128i p1 = load(-2), p0 = load(-1), q0 = load(0), q1 = load(1);
  ChromaRows(p1, p0, q0, q1, kind, bS, tc0, alpha, beta);
  // Packing with unsigned saturation brings the lanes back into 0..255 and so does the work of
  // Clip1 in the scalar filter.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(e - stride), _mm_packus_epi16(p0, p0));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(e), _mm_packus_epi16(q0, q0));
}

void ChromaVerticalEdgeSse2(std::uint8_t* e, int stride, int alpha, int beta, const std::uint8_t* bS,
                            const std::uint8_t* tc0) {
  const EdgeKind kind = KindOf(bS, alpha, beta);
  if (kind == EdgeKind::kNone) return;
  if (kind == EdgeKind::kMixed) return ChromaVerticalEdge(e, stride, alpha, beta, bS, tc0);
  // Eight rows of the four samples p1 p0 q0 q1, turned into four lanes of eight.
  __m128i r[8];
  for (int i = 0; i < 8; ++i) {
    std::uint32_t word;
    std::memcpy(&word, e - 2 + i * stride, 4);
    r[i] = _mm_cvtsi32_si128(static_cast<int>(word));
  }
  const __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]), a1 = _mm_unpacklo_epi8(r[2], r[3]);
  const __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]), a3 = _mm_unpacklo_epi8(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpacklo_epi16(a2, a3);  // rows 0-3 / 4-7, 4 columns each
  const __m128i c0 = _mm_unpacklo_epi32(b0, b1), c1 = _mm_unpackhi_epi32(b0, b1);  // columns 0,1 / 2,3 of 8 rows
  const __m128i zero = _mm_setzero_si128();
  // Each half of c0 and c1 is one column of eight samples, widened to 16 bits for the filter.
  __m128i p1 = _mm_unpacklo_epi8(c0, zero), p0 = _mm_unpackhi_epi8(c0, zero);
  __m128i q0 = _mm_unpacklo_epi8(c1, zero), q1 = _mm_unpackhi_epi8(c1, zero);
  ChromaRows(p1, p0, q0, q1, kind, bS, tc0, alpha, beta);
  // Back to rows: p0 and q0 bytes of each row, written as two bytes.
  const __m128i pq = _mm_unpacklo_epi8(_mm_packus_epi16(p0, p0), _mm_packus_epi16(q0, q0));  // row i: p0, q0
  alignas(16) std::uint8_t out[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(out), pq);
  // Writes just the two middle bytes of each row; p1 and q1 stay as they are in the picture.
  for (int i = 0; i < 8; ++i) std::memcpy(e - 1 + i * stride, out + 2 * i, 2);
}

// ---- SSE2 residual ----

void InverseTransform4x4Sse2(std::int32_t (&d)[16], std::uint8_t* pred, int stride) {
  __m128i rows[4];
  sse2::InverseTransform4x4(d, rows);
  // The prediction is both the source and the destination, so the residual is added in place as in
  // the portable version.
  sse2::AddResidual4x4(rows, pred, stride, pred, stride);
}

int ResidualSse2(const Coefficient* coeffs, int count, std::uint8_t* pred, int stride, int qp) {
  return ResidualWith<InverseTransform4x4Sse2>(coeffs, count, pred, stride, qp);
}

constexpr KernelTable VectorKernels() {
  // Starts from the portable table, so entries not replaced here keep their scalar kernels.
  KernelTable t = kScalarKernels;
  t.residual = ResidualSse2;
  t.chromaHorizontalEdge = ChromaHorizontalEdgeSse2;
  t.chromaVerticalEdge = ChromaVerticalEdgeSse2;
  t.lumaHorizontalEdge = LumaHorizontalEdgeSse2;
  t.lumaVerticalEdge = LumaVerticalEdgeSse2;
  return t;
}
constexpr KernelTable kVectorKernels = VectorKernels();

#endif  // __SSE2__

// ---- CAVLC --------------------------------------------------------------

// A prefix-free code table looked up by the count of leading zeros (at
// most 15) and the four bits after the first one. A code made of zeros
// only (at most one per table) is the one whose length the shown bits'
// leading zeros reach; it sits in row 16.
struct VlcLookup {
  // The row is the number of leading zeros and the column the four bits after the first one;
  // `length` is 0 where no code exists.
  std::uint8_t value[17][16] = {};
  std::uint8_t length[17][16] = {};
  int zeroCodeLength = 0;
};

constexpr int kVlcSuffixBits = 4;

constexpr int BitWidth(unsigned v) {
  int n = 0;
  while (v != 0) ++n, v >>= 1;
  return n;
}

constexpr void AddVlcCode(VlcLookup& t, const VlcCode& c, int value) {
  // A length of 0 marks a combination that has no code.
  if (c.length == 0) return;
  if (c.code == 0) {
    t.zeroCodeLength = c.length;
    // The whole row is filled, so the column does not matter for a code made of zeros.
    for (int k = 0; k < 16; ++k) t.value[16][k] = static_cast<std::uint8_t>(value), t.length[16][k] = c.length;
    return;
  }
  // A code shorter than the four suffix bits fills each column it is a prefix of. Code 5 with
  // length 5, 00101, has 2 zeros and the suffix 01, so it takes columns 4 to 7 of row 2.
  const int width = BitWidth(c.code), zeros = c.length - width, suffix = width - 1;
  // These tables are built in constant evaluation, where reaching a throw stops the build, so a
  // bad code table cannot get into the program.
  if (zeros > 15 || suffix > kVlcSuffixBits) throw "code outside the lookup's reach";
  const int low = c.code & ((1 << suffix) - 1);
  const int span = 1 << (kVlcSuffixBits - suffix);
  for (int k = 0; k < span; ++k) {
    const int index = (low << (kVlcSuffixBits - suffix)) | k;
    if (t.length[zeros][index] != 0) throw "codes share a prefix";
    t.value[zeros][index] = static_cast<std::uint8_t>(value);
    t.length[zeros][index] = c.length;
  }
}

template <int N>
constexpr VlcLookup LookupOf(const VlcCode (&codes)[N]) {
  VlcLookup t{};
  // The value of a code is its place in the source table, which for these tables is the
  // total_zeros or run_before count itself.
  for (int i = 0; i < N; ++i) AddVlcCode(t, codes[i], i);
  return t;
}

// coeff_token of classes 0, 1, 2 and 4 (class 3 is a fixed 6-bit code);
// the value is TotalCoeff x 4 + TrailingOnes.
constexpr VlcLookup CoeffTokenLookup(int cls) {
  VlcLookup t{};
  // Class 4 serves chroma DC blocks with at most 4 coefficients, so it has 5 totals; the other
  // classes go from 0 to 16.
  const int totals = cls == 4 ? 5 : 17;
  for (int total = 0; total < totals; ++total)
    for (int ones = 0; ones < 4 && ones <= total; ++ones) AddVlcCode(t, kCoeffToken.v[cls][total][ones], total * 4 + ones);
  return t;
}

// Entry 3 of coeffToken stays empty, as ReadBlock reads that class as a fixed 6-bit field.
// totalZeros is indexed by the coefficient count minus 1, runBefore by the zeros left, capped at
// 7, minus 1.
struct CavlcLookups {
  VlcLookup coeffToken[5];
  VlcLookup totalZeros[15];
  VlcLookup totalZerosChromaDc[3];
  VlcLookup runBefore[7];
};

constexpr CavlcLookups BuildCavlcLookups() {
  CavlcLookups t{};
  for (int c : {0, 1, 2, 4}) t.coeffToken[c] = CoeffTokenLookup(c);
  for (int i = 0; i < 15; ++i) t.totalZeros[i] = LookupOf(kTotalZeros4x4[i]);
  for (int i = 0; i < 3; ++i) t.totalZerosChromaDc[i] = LookupOf(kTotalZerosChromaDc[i]);
  for (int i = 0; i < 7; ++i) t.runBefore[i] = LookupOf(kRunBefore[i]);
  return t;
}

constexpr CavlcLookups kCavlcLookups = BuildCavlcLookups();

// The residual reader's copy of the reader's position, kept in registers
// over a block and written back once.
struct BlockBits {
  const std::uint8_t* data;
  std::uint32_t size;  // bytes
  std::uint32_t pos;   // bits read
  std::uint32_t end;   // bits in the unit

  explicit BlockBits(const BitReader& r) : data(r.start), size(r.size), pos(r.bitsRead), end(r.size * 8) {}
  // The next 32 bits, zero-filled past the end.
  std::uint32_t Show() const {
    const std::uint32_t byte = pos >> 3;
    // The fast path loads 8 bytes at once and so needs them all inside the unit. The swap puts the
    // first byte on top, and the shift drops the bits already read.
    if (byte + 8 <= size) {
      std::uint64_t v;
      std::memcpy(&v, data + byte, 8);
      v = __builtin_bswap64(v);
      return static_cast<std::uint32_t>((v << (pos & 7)) >> 32);
    }
    std::uint64_t acc = 0;
    // Five bytes are enough, since 32 bits starting at bit 7 end within the fifth. Bytes beyond
    // the unit read as zero.
    for (std::uint32_t k = 0; k < 5; ++k) acc = (acc << 8) | (byte + k < size ? data[byte + k] : 0);
    return static_cast<std::uint32_t>(acc >> (8 - (pos & 7)));
  }
  // Consumes n bits; false when fewer are left.
  bool Skip(std::uint32_t n) {
    // Compares with what is left instead of adding to the position, so a large n cannot wrap
    // around the check.
    if (n > end - pos) return false;
    pos += n;
    return true;
  }
  // n bits (1..31) into v; false when fewer are left.
  bool Read(int n, std::uint32_t& v) {
    if (static_cast<std::uint32_t>(n) > end - pos) return false;
    // n must be at least 1, because a shift by 32 is undefined.
    v = Show() >> (32 - n);
    pos += static_cast<std::uint32_t>(n);
    return true;
  }
  void WriteBack(BitReader& r) const {
    r.bitsRead = pos;
    // Byte and bit offset are derived from the one bit count: position 21 is bit 5 of byte 2.
    r.cur = r.start + pos / 8;
    r.bitOffset = pos % 8;
  }
};

// The value of the code the next bits hold, or -1 (no code, or one that
// runs past the unit).
inline int ReadVlc(BlockBits& b, const VlcLookup& t) {
  const std::uint32_t bits = b.Show();
  // The builtin is undefined for 0, so an all-zero window gets its count of 32 directly.
  const int zeros = bits == 0 ? 32 : __builtin_clz(bits);
  int row = zeros, column = 0;
  // The all-zero code is tested first, as longer runs of zeros match it too. Otherwise the bits
  // after the first one pick the column: 0010110 has 2 zeros and then 0110, so row 2, column 6.
  if (t.zeroCodeLength != 0 && zeros >= t.zeroCodeLength) row = 16;
  else if (zeros > 15) return -1;
  else column = static_cast<int>((bits << zeros << 1) >> (32 - kVlcSuffixBits));
  const int length = t.length[row][column];
  // Skip fails when the code was completed by the zeros that Show adds past the end of the unit.
  if (length == 0 || !b.Skip(static_cast<std::uint32_t>(length))) return -1;
  return t.value[row][column];
}

// The block itself; the caller writes the position back.
int ReadBlock(BlockBits& b, int nC, int maxNumCoeff, Coefficient* out, int& totalCoeff) {
  // coeff_token
  const int cls = CoeffTokenClass(nC);
  int total = -1, ones = 0;
  if (cls == 3) {
    std::uint32_t code = 0;
    if (!b.Read(6, code)) return 1;
    // The upper four bits hold the total minus 1 and the lower two the trailing ones, so 6 means
    // total 2 with 2 ones. The value 3 would mean one coefficient with three ones and stands for
    // an empty block instead.
    if (code == 3) {
      total = 0;
    } else {
      total = static_cast<int>(code >> 2) + 1;
      ones = static_cast<int>(code & 3);
      if (ones > total) return 1;
    }
  } else {
    const int token = ReadVlc(b, kCavlcLookups.coeffToken[cls]);
    if (token < 0) return 1;
    total = token >> 2;
    ones = token & 3;
  }
  // Keeps the total within level[16], the caller's list and the total_zeros tables used below.
  if (total > maxNumCoeff) return 1;
  if (total == 0) return 0;
  // levels
  int level[16];
  int suffixLength = (total > 10 && ones < 3) ? 1 : 0;
  if (ones > 0) {
    std::uint32_t signs = 0;
    if (!b.Read(ones, signs)) return 1;
    // The first sign bit read belongs to the highest frequency, which is why it is taken from the
    // top.
    for (int i = 0; i < ones; ++i) level[i] = (signs >> (ones - 1 - i)) & 1 ? -1 : 1;
  }
  for (int i = ones; i < total; ++i) {
    // level_prefix: leading zero bits before a one
    const std::uint32_t bits = b.Show();
    const int prefix = bits == 0 ? 32 : __builtin_clz(bits);
    if (prefix > 15) return 1;  // longer escapes are not in the profiles this decoder serves
    if (!b.Skip(static_cast<std::uint32_t>(prefix) + 1)) return 1;
    int levelCode = prefix << suffixLength;
    int suffixSize = suffixLength;
    // Without a suffix length, prefix 14 carries 4 bits and covers codes 14 to 29. Prefix 15
    // carries 12 bits, and the extra 15 added below makes it go on at 30.
    if (prefix == 14 && suffixLength == 0) suffixSize = 4;
    if (prefix >= 15) suffixSize = prefix - 3;
    if (suffixSize > 0) {
      std::uint32_t suffix = 0;
      if (!b.Read(suffixSize, suffix)) return 1;
      levelCode += static_cast<int>(suffix);
    }
    if (prefix >= 15 && suffixLength == 0) levelCode += 15;
    // With fewer than three trailing ones the next level cannot be 1 or -1, so its codes start two
    // further on. A prefix of 2 alone then gives 4, which is level 3.
    if (i == ones && ones < 3) levelCode += 2;
    // Even codes are positive and odd ones negative: 2 gives 2, 3 gives -2.
    level[i] = (levelCode % 2 == 0) ? (levelCode + 2) >> 1 : (-levelCode - 1) >> 1;
    if (suffixLength == 0) suffixLength = 1;
    // The suffix grows with the levels seen, past 3, 6, 12, 24 and 48, by one step at a time. A
    // first level of 4 moves it from 0 to 1 above and to 2 here.
    if (std::abs(level[i]) > (3 << (suffixLength - 1)) && suffixLength < 6) ++suffixLength;
  }
  // total_zeros and run_before
  int zerosLeft = 0;
  // A full block has no room for zeros, so no total_zeros code is sent for it.
  if (total < maxNumCoeff) {
    const int z = maxNumCoeff == 4 ? ReadVlc(b, kCavlcLookups.totalZerosChromaDc[total - 1])
                                   : ReadVlc(b, kCavlcLookups.totalZeros[total - 1]);
    // Blocks of 15 share the tables for 16, which can name one zero too many; the check keeps the
    // scan position inside the block.
    if (z < 0 || z > maxNumCoeff - total) return 1;
    zerosLeft = z;
  }
  // Blocks of 15 leave out the DC coefficient, so their first one sits at scan position 1.
  const int start = maxNumCoeff == 15 ? 1 : 0;
  // Coefficients from the highest frequency down: the first one sits at
  // total + total_zeros - 1, each run_before steps further down.
  int scanPos = start + total + zerosLeft - 1;
  // With 3 coefficients of a 16 block and 2 zeros the first lies at 4; runs of 1 and 1 then put
  // the others at 2 and 0. The list is filled from its end, so the lowest frequency comes first.
  for (int i = 0; i < total; ++i) {
    out[total - 1 - i].level = level[i];
    out[total - 1 - i].pos = static_cast<std::uint8_t>(maxNumCoeff == 4 ? scanPos : kZigzag4x4[scanPos]);
    out[total - 1 - i].scaled = 0;
    int run = 0;
    // The last coefficient has no run_before: whatever zeros are left lie below it.
    if (i < total - 1 && zerosLeft > 0) {
      run = ReadVlc(b, kCavlcLookups.runBefore[(zerosLeft < 7 ? zerosLeft : 7) - 1]);
      // A run longer than the zeros left would push the position below the start of the block.
      if (run < 0 || run > zerosLeft) return 1;
      zerosLeft -= run;
    }
    scanPos -= run + 1;
  }
  totalCoeff = total;
  return 0;
}

}  // namespace

// Gives the portable set even in SSE2 builds, so the two can be compared.
const KernelTable& PlainDecoderKernels() { return kScalarKernels; }

const KernelTable& DecoderKernels() {
#if defined(__SSE2__)
  return kVectorKernels;
#else
  return kScalarKernels;
#endif
}

int ReadResidualBlock(BitReader& r, int nC, int maxNumCoeff, Coefficient* out, int& totalCoeff) {
  // Cleared before the checks, so a refused call reports no coefficients. Entries of `out` may
  // still have been written by then.
  totalCoeff = 0;
  if (maxNumCoeff != 4 && maxNumCoeff != 15 && maxNumCoeff != 16) return 1;
  // A negative nC goes with chroma DC blocks of 4 and with no other size.
  if ((nC < 0) != (maxNumCoeff == 4)) return 1;
  BlockBits b(r);
  const int result = ReadBlock(b, nC, maxNumCoeff, out, totalCoeff);
  // Written back on failure too, so the reader stands where the decoding gave up.
  b.WriteBack(r);
  if (result != 0) {
    totalCoeff = 0;
    r.overrun = r.overrun || b.pos == b.end;
  }
  return result;
}

void WriteMacroblock(const std::uint8_t* scratch, std::uint8_t* picture, int widthInMbs, int heightInMbs, int mbX,
                     int mbY) {
  const int lumaStride = 16 * widthInMbs, chromaStride = 8 * widthInMbs;
  // The picture is one block of memory: the luma plane, then two chroma planes of a quarter of its
  // size. In a picture of 2 x 2 macroblocks, macroblock (1, 1) starts at 528 in luma and at 1160
  // for the first chroma plane.
  const std::size_t lumaSize = static_cast<std::size_t>(lumaStride) * 16 * heightInMbs;
  const std::size_t chromaSize = lumaSize / 4;
  std::uint8_t* y = picture + static_cast<std::size_t>(mbY) * 16 * lumaStride + mbX * 16;
  for (int i = 0; i < 16; ++i) std::memcpy(y + i * lumaStride, scratch + 16 * i, 16);
  for (int plane = 0; plane < 2; ++plane) {
    std::uint8_t* c = picture + lumaSize + plane * chromaSize + static_cast<std::size_t>(mbY) * 8 * chromaStride + mbX * 8;
    // The scratch macroblock holds 256 luma samples in rows of 16, then 64 for each chroma plane
    // in rows of 8.
    const std::uint8_t* s = scratch + 256 + 64 * plane;
    for (int i = 0; i < 8; ++i) std::memcpy(c + i * chromaStride, s + 8 * i, 8);
  }
}

void ClearBlock(void* p, std::size_t bytes) { std::memset(p, 0, bytes); }

void FillEdgeRow(std::uint8_t* dst, const std::uint8_t* row, int rowWidth, int x, int width) {
  if (x >= 0 && x + width <= rowWidth) {
    std::memcpy(dst, row + x, static_cast<std::size_t>(width));
    return;
  }
  // Samples left of the row repeat the first one, samples right of it the last.
  int i = 0;
  for (; i < width && x + i < 0; ++i) dst[i] = row[0];
  // Not positive when the span lies wholly beside the row, and then nothing is copied. For a row
  // of 16, x = 12 and width 9 it is 4, and the last sample fills the other 5; x = -3 repeats the
  // first sample 3 times and copies 6.
  const int inside = std::min(width, rowWidth - x) - i;
  if (inside > 0) {
    std::memcpy(dst + i, row + x + i, static_cast<std::size_t>(inside));
    i += inside;
  }
  for (; i < width; ++i) dst[i] = row[rowWidth - 1];
}

}  // namespace vexa::h264
