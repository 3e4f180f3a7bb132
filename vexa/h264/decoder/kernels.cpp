#include "vexa/h264/decoder/kernels.h"

#include <cstdlib>
#include <cstring>

#include "vexa/h264/common/cavlc_tables.h"

namespace vexa::h264 {

namespace {

inline std::uint8_t Clip1(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
inline int Clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }

// ---- Chroma interpolation ----------------------------------------------

template <int W>
void ChromaBlock(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride, int height, int xFrac,
                 int yFrac) {
  const int a = (8 - xFrac) * (8 - yFrac), b = xFrac * (8 - yFrac), c = (8 - xFrac) * yFrac, d = xFrac * yFrac;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* s0 = src + y * srcStride;
    const std::uint8_t* s1 = s0 + srcStride;
    for (int x = 0; x < W; ++x) {
      dst[y * dstStride + x] = static_cast<std::uint8_t>((a * s0[x] + b * s0[x + 1] + c * s1[x] + d * s1[x + 1] + 32) >> 6);
    }
  }
}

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
  const int w = width == 8 ? 2 : width == 4 ? 1 : 0;
  const ChromaLoop* table = (xFrac == 0 && yFrac == 0) ? kChromaCopyByWidth : kChromaByWidth;
  table[w](src, srcStride, dst, dstStride, height, xFrac & 7, yFrac & 7);
}

// ---- Luma interpolation -------------------------------------------------

inline int Tap6(const std::uint8_t* p, int step) {
  return p[-2 * step] - 5 * p[-step] + 20 * p[0] + 20 * p[step] - 5 * p[2 * step] + p[3 * step];
}

void LumaInterpolate(const std::uint8_t* ref, int refStride, std::uint8_t* dst, int dstStride, int width, int height,
                     int xFrac, int yFrac) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* g = ref + y * refStride + x;  // full sample G
      auto full = [&](int dx, int dy) { return static_cast<int>(g[dy * refStride + dx]); };
      // Half samples: b (right of G), h (below G), s (right of the sample below),
      // m (below the sample to the right), j (centre).
      auto halfH = [&](int dy) { return Clip1((Tap6(g + dy * refStride, 1) + 16) >> 5); };
      auto halfV = [&](int dx) { return Clip1((Tap6(g + dx, refStride) + 16) >> 5); };
      auto centre = [&]() {
        int taps[6];
        for (int k = -2; k <= 3; ++k) taps[k + 2] = Tap6(g + k * refStride, 1);
        const int j1 = taps[0] - 5 * taps[1] + 20 * taps[2] + 20 * taps[3] - 5 * taps[4] + taps[5];
        return static_cast<int>(Clip1((j1 + 512) >> 10));
      };
      int v = 0;
      const int b = (xFrac || yFrac) ? halfH(0) : 0;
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

// ---- Residual -----------------------------------------------------------

void InverseTransform4x4(std::int32_t (&d)[16], std::uint8_t* pred, int stride) {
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
      s = Clip1(s + ((h[i] + 32) >> 6));
    }
  }
}

int Residual(const Coefficient* coeffs, int count, std::uint8_t* pred, int stride, int qp) {
  if (count < 0 || count > 16 || qp < 0 || qp > 51) return 1;
  std::int32_t d[16] = {};
  const int m = qp % 6, e = qp / 6;
  for (int k = 0; k < count; ++k) {
    const Coefficient& c = coeffs[k];
    if (c.pos > 15) return 1;
    std::int64_t v = c.level;
    if (!c.scaled) {
      v *= LevelScale4x4(m, c.pos);
      v = qp >= 24 ? v * (std::int64_t{1} << (e - 4)) : (v + (std::int64_t{1} << (3 - e))) >> (4 - e);
    }
    if (v < -32768 || v > 32767) return 1;
    d[c.pos] = static_cast<std::int32_t>(v);
  }
  InverseTransform4x4(d, pred, stride);
  return 0;
}

int ChromaDc(const Coefficient* coeffs, int count, int qp, std::int32_t (&dc)[4]) {
  if (count < 0 || count > 4 || qp < 0 || qp > 51) return 1;
  std::int64_t c[4] = {};
  for (int k = 0; k < count; ++k) {
    if (coeffs[k].pos > 3) return 1;
    c[coeffs[k].pos] = coeffs[k].level;
  }
  const std::int64_t f[4] = {c[0] + c[1] + c[2] + c[3], c[0] - c[1] + c[2] - c[3], c[0] + c[1] - c[2] - c[3],
                             c[0] - c[1] - c[2] + c[3]};
  const std::int64_t scale = LevelScale4x4(qp % 6, 0);
  for (int i = 0; i < 4; ++i) {
    const std::int64_t v = ((f[i] * scale) << (qp / 6)) >> 5;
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
      v = qp >= 36 ? v * (std::int64_t{1} << (qp / 6 - 6)) : (v + (std::int64_t{1} << (5 - qp / 6))) >> (6 - qp / 6);
      if (v < -32768 || v > 32767) return 1;
      dc[4 * i + j] = static_cast<std::int32_t>(v);
    }
  }
  return 0;
}

// ---- Deblocking ---------------------------------------------------------

// One line of samples across an edge: p[i] = at(-1 - i), q[i] = at(i).
void FilterLine(std::uint8_t* q0, int across, bool chroma, int bS, int alpha, int beta, int tc0) {
  auto at = [&](int i) -> std::uint8_t& { return q0[i * across]; };
  const int p0 = at(-1), p1 = at(-2), q0v = at(0), q1 = at(1);
  if (bS == 0 || std::abs(p0 - q0v) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0v) >= beta) return;
  if (chroma) {
    if (bS < 4) {
      const int tc = tc0 + 1;
      const int delta = Clip3(-tc, tc, (((q0v - p0) << 2) + (p1 - q1) + 4) >> 3);
      at(-1) = Clip1(p0 + delta);
      at(0) = Clip1(q0v - delta);
    } else {
      at(-1) = static_cast<std::uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
      at(0) = static_cast<std::uint8_t>((2 * q1 + q0v + p1 + 2) >> 2);
    }
    return;
  }
  const int p2 = at(-3), q2 = at(2);
  const bool ap = std::abs(p2 - p0) < beta, aq = std::abs(q2 - q0v) < beta;
  if (bS < 4) {
    const int tc = tc0 + ap + aq;
    const int delta = Clip3(-tc, tc, (((q0v - p0) << 2) + (p1 - q1) + 4) >> 3);
    at(-1) = Clip1(p0 + delta);
    at(0) = Clip1(q0v - delta);
    if (ap) at(-2) = static_cast<std::uint8_t>(p1 + Clip3(-tc0, tc0, (p2 + ((p0 + q0v + 1) >> 1) - (p1 << 1)) >> 1));
    if (aq) at(1) = static_cast<std::uint8_t>(q1 + Clip3(-tc0, tc0, (q2 + ((p0 + q0v + 1) >> 1) - (q1 << 1)) >> 1));
    return;
  }
  const int p3 = at(-4), q3 = at(3);
  const bool strong = std::abs(p0 - q0v) < ((alpha >> 2) + 2);
  if (ap && strong) {
    at(-1) = static_cast<std::uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0v + q1 + 4) >> 3);
    at(-2) = static_cast<std::uint8_t>((p2 + p1 + p0 + q0v + 2) >> 2);
    at(-3) = static_cast<std::uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0v + 4) >> 3);
  } else {
    at(-1) = static_cast<std::uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
  }
  if (aq && strong) {
    at(0) = static_cast<std::uint8_t>((p1 + 2 * p0 + 2 * q0v + 2 * q1 + q2 + 4) >> 3);
    at(1) = static_cast<std::uint8_t>((p0 + q0v + q1 + q2 + 2) >> 2);
    at(2) = static_cast<std::uint8_t>((2 * q3 + 3 * q2 + q1 + q0v + p0 + 4) >> 3);
  } else {
    at(0) = static_cast<std::uint8_t>((2 * q1 + q0v + p1 + 2) >> 2);
  }
}

void FilterEdge(std::uint8_t* edge, int across, int along, bool chroma, int alpha, int beta, const std::uint8_t* bS,
                const std::uint8_t* tc0) {
  const int samples = chroma ? 8 : 16, perSegment = chroma ? 2 : 4;
  for (int k = 0; k < samples; ++k) {
    const int seg = k / perSegment;
    FilterLine(edge + k * along, across, chroma, bS[seg], alpha, beta, tc0[seg]);
  }
}

void ChromaHorizontalEdge(std::uint8_t* e, int stride, int alpha, int beta, const std::uint8_t* bS, const std::uint8_t* tc0) {
  FilterEdge(e, stride, 1, true, alpha, beta, bS, tc0);
}
void ChromaVerticalEdge(std::uint8_t* e, int stride, int alpha, int beta, const std::uint8_t* bS, const std::uint8_t* tc0) {
  FilterEdge(e, 1, stride, true, alpha, beta, bS, tc0);
}
void LumaHorizontalEdge(std::uint8_t* e, int stride, int alpha, int beta, const std::uint8_t* bS, const std::uint8_t* tc0) {
  FilterEdge(e, stride, 1, false, alpha, beta, bS, tc0);
}
void LumaVerticalEdge(std::uint8_t* e, int stride, int alpha, int beta, const std::uint8_t* bS, const std::uint8_t* tc0) {
  FilterEdge(e, 1, stride, false, alpha, beta, bS, tc0);
}

// ---- Intra prediction ---------------------------------------------------

int Intra16(std::uint8_t* dst, int stride, const std::uint8_t* top, const std::uint8_t* left, std::uint8_t topLeft,
            int avail, int mode) {
  const bool hasTop = avail & kAvailTop, hasLeft = avail & kAvailLeft;
  switch (mode) {
    case 0:  // vertical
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
      if (hasTop && hasLeft) v = (sum + 16) >> 5;
      else if (hasTop || hasLeft) v = (sum + 8) >> 4;
      for (int y = 0; y < 16; ++y) std::memset(dst + y * stride, v, 16);
      return 0;
    }
    case 3: {  // plane
      if (!hasTop || !hasLeft || !(avail & kAvailTopLeft)) return 1;
      auto p = [&](int x, int y) -> int { return y < 0 ? (x < 0 ? topLeft : top[x]) : left[y]; };
      int h = 0, v = 0;
      for (int i = 0; i < 8; ++i) {
        h += (i + 1) * (p(8 + i, -1) - p(6 - i, -1));
        v += (i + 1) * (p(-1, 8 + i) - p(-1, 6 - i));
      }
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
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      o[y][x] = (x == 3 && y == 3) ? (n.t[6] + 3 * n.t[7] + 2) >> 2
                                   : (n.t[x + y] + 2 * n.t[x + y + 1] + n.t[x + y + 2] + 2) >> 2;
}
// P(x, -1) for x = -1..7 and P(-1, y) for y = -1..3 in one accessor.
int Edge4(const Neighbours4& n, int x, int y) { return y < 0 ? (x < 0 ? n.c : n.t[x]) : (x < 0 ? n.l[y] : 0); }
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
      const int i = x + (y >> 1);
      o[y][x] = (y & 1) == 0 ? (n.t[i] + n.t[i + 1] + 1) >> 1 : (n.t[i] + 2 * n.t[i + 1] + n.t[i + 2] + 2) >> 2;
    }
}
void I4HorizontalUp(const Neighbours4& n, int (&o)[4][4]) {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const int z = x + 2 * y;
      if (z > 5) o[y][x] = n.l[3];
      else if (z == 5) o[y][x] = (n.l[2] + 3 * n.l[3] + 2) >> 2;
      else if ((z & 1) == 0) o[y][x] = (n.l[y + (x >> 1)] + n.l[y + (x >> 1) + 1] + 1) >> 1;
      else o[y][x] = (n.l[y + (x >> 1)] + 2 * n.l[y + (x >> 1) + 1] + n.l[y + (x >> 1) + 2] + 2) >> 2;
    }
}
void I4Dc(const Neighbours4&, int (&)[4][4]) {}  // handled in Intra4 (needs availability)

constexpr Intra4Mode kIntra4Modes[9] = {I4Vertical,        I4Horizontal,    I4Dc,
                                        I4DiagonalDownLeft, I4DiagonalDownRight, I4VerticalRight,
                                        I4HorizontalDown,  I4VerticalLeft,  I4HorizontalUp};
// Neighbours each mode needs.
constexpr int kNeedAll = kAvailTop | kAvailLeft | kAvailTopLeft;
constexpr int kIntra4Needs[9] = {kAvailTop, kAvailLeft, 0, kAvailTop, kNeedAll, kNeedAll, kNeedAll, kAvailTop, kAvailLeft};

int Intra4(std::uint8_t* dst, int stride, const std::uint8_t* top, const std::uint8_t* left, std::uint8_t topLeft,
           int avail, int mode) {
  if (mode < 0 || mode > 8) return 1;
  if ((avail & kIntra4Needs[mode]) != kIntra4Needs[mode]) return 1;
  Neighbours4 n{};
  const bool hasTop = avail & kAvailTop, hasLeft = avail & kAvailLeft;
  if (hasTop) {
    for (int i = 0; i < 4; ++i) n.t[i] = top[i];
    for (int i = 4; i < 8; ++i) n.t[i] = (avail & kAvailTopRight) ? top[i] : top[3];
  }
  if (hasLeft) for (int i = 0; i < 4; ++i) n.l[i] = left[i];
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
          int st = 0, sl = 0;
          for (int i = 0; i < 4; ++i) {
            if (hasTop) st += top[4 * bx + i];
            if (hasLeft) sl += left[4 * by + i];
          }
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
      if (!hasTop || !hasLeft || !(avail & kAvailTopLeft)) return 1;
      auto p = [&](int x, int y) -> int { return y < 0 ? (x < 0 ? topLeft : top[x]) : left[y]; };
      int h = 0, v = 0;
      for (int i = 0; i < 4; ++i) {
        h += (i + 1) * (p(4 + i, -1) - p(2 - i, -1));
        v += (i + 1) * (p(-1, 4 + i) - p(-1, 2 - i));
      }
      const int a = 16 * (left[7] + top[7]), b = (34 * h + 32) >> 6, c = (34 * v + 32) >> 6;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) dst[y * stride + x] = Clip1((a + b * (x - 3) + c * (y - 3) + 16) >> 5);
      return 0;
    }
    default:
      return 1;
  }
}

constexpr KernelTable kScalarKernels = {
    ChromaInterpolate,    Residual,           ChromaHorizontalEdge, ChromaVerticalEdge,
    LumaHorizontalEdge,   LumaVerticalEdge,   LumaInterpolate,      Intra16,
    Intra4,               IntraChroma,        ChromaDc,             LumaDc,
};

// ---- CAVLC --------------------------------------------------------------

// The index of the code of `table` (n entries) that the next bits hold, or -1.
int ReadVlc(BitReader& r, const VlcCode* table, int n) {
  const std::uint32_t bits = ShowBits32(r);
  for (int i = 0; i < n; ++i) {
    const VlcCode& c = table[i];
    if (c.length != 0 && (bits >> (32 - c.length)) == c.code) {
      if (c.length > BitsLeft(r)) return -1;
      SkipBits(r, c.length);
      return i;
    }
  }
  return -1;
}

}  // namespace

const KernelTable& DecoderKernels() { return kScalarKernels; }

int ReadResidualBlock(BitReader& r, int nC, int maxNumCoeff, Coefficient* out, int& totalCoeff) {
  totalCoeff = 0;
  if (maxNumCoeff != 4 && maxNumCoeff != 15 && maxNumCoeff != 16) return 1;
  if ((nC < 0) != (maxNumCoeff == 4)) return 1;
  // coeff_token
  const auto& token = kCoeffToken.v[CoeffTokenClass(nC)];
  const int totals = nC < 0 ? 5 : 17;
  const std::uint32_t bits = ShowBits32(r);
  int total = -1, ones = 0;
  for (int t = 0; t < totals && total < 0; ++t) {
    for (int o = 0; o < 4 && o <= t; ++o) {
      const VlcCode& c = token[t][o];
      if (c.length != 0 && (bits >> (32 - c.length)) == c.code) {
        total = t;
        ones = o;
        if (c.length > BitsLeft(r)) return 1;
        SkipBits(r, c.length);
        break;
      }
    }
  }
  if (total < 0 || total > maxNumCoeff) return 1;
  if (total == 0) return 0;
  // levels
  int level[16];
  int suffixLength = (total > 10 && ones < 3) ? 1 : 0;
  for (int i = 0; i < total; ++i) {
    if (i < ones) {
      const std::uint32_t sign = ReadBits(r, 1);
      if (r.overrun) return 1;
      level[i] = sign ? -1 : 1;
      continue;
    }
    int prefix = 0;
    for (;;) {
      const std::uint32_t b = ReadBits(r, 1);
      if (r.overrun) return 1;
      if (b == 1) break;
      if (++prefix > 15) return 1;  // longer escapes are not in the profiles this decoder serves
    }
    int levelCode = (prefix < 15 ? prefix : 15) << suffixLength;
    int suffixSize = suffixLength;
    if (prefix == 14 && suffixLength == 0) suffixSize = 4;
    if (prefix >= 15) suffixSize = prefix - 3;
    if (suffixSize > 0) {
      const std::uint32_t suffix = ReadBits(r, suffixSize);
      if (r.overrun) return 1;
      levelCode += static_cast<int>(suffix);
    }
    if (prefix >= 15 && suffixLength == 0) levelCode += 15;
    if (i == ones && ones < 3) levelCode += 2;
    level[i] = (levelCode % 2 == 0) ? (levelCode + 2) >> 1 : (-levelCode - 1) >> 1;
    if (suffixLength == 0) suffixLength = 1;
    if (std::abs(level[i]) > (3 << (suffixLength - 1)) && suffixLength < 6) ++suffixLength;
  }
  // total_zeros and run_before
  int zerosLeft = 0;
  if (total < maxNumCoeff) {
    const int z = maxNumCoeff == 4 ? ReadVlc(r, kTotalZerosChromaDc[total - 1], 4)
                                   : ReadVlc(r, kTotalZeros4x4[total - 1], 16);
    if (z < 0 || z > maxNumCoeff - total) return 1;
    zerosLeft = z;
  }
  int run[16];
  for (int i = 0; i < total - 1; ++i) {
    run[i] = 0;
    if (zerosLeft > 0) {
      const int rb = ReadVlc(r, kRunBefore[(zerosLeft < 7 ? zerosLeft : 7) - 1], 15);
      if (rb < 0 || rb > zerosLeft) return 1;
      run[i] = rb;
      zerosLeft -= rb;
    }
  }
  run[total - 1] = zerosLeft;
  const int start = maxNumCoeff == 15 ? 1 : 0;
  int coeffNum = -1;
  for (int i = total - 1, k = 0; i >= 0; --i, ++k) {
    coeffNum += run[i] + 1;
    const int scanPos = start + coeffNum;
    out[k].level = level[i];
    out[k].pos = static_cast<std::uint8_t>(maxNumCoeff == 4 ? scanPos : kZigzag4x4[scanPos]);
    out[k].scaled = 0;
  }
  totalCoeff = total;
  return 0;
}

void WriteMacroblock(const std::uint8_t* scratch, std::uint8_t* picture, int widthInMbs, int heightInMbs, int mbX,
                     int mbY) {
  const int lumaStride = 16 * widthInMbs, chromaStride = 8 * widthInMbs;
  const std::size_t lumaSize = static_cast<std::size_t>(lumaStride) * 16 * heightInMbs;
  const std::size_t chromaSize = lumaSize / 4;
  std::uint8_t* y = picture + static_cast<std::size_t>(mbY) * 16 * lumaStride + mbX * 16;
  for (int i = 0; i < 16; ++i) std::memcpy(y + i * lumaStride, scratch + 16 * i, 16);
  for (int plane = 0; plane < 2; ++plane) {
    std::uint8_t* c = picture + lumaSize + plane * chromaSize + static_cast<std::size_t>(mbY) * 8 * chromaStride + mbX * 8;
    const std::uint8_t* s = scratch + 256 + 64 * plane;
    for (int i = 0; i < 8; ++i) std::memcpy(c + i * chromaStride, s + 8 * i, 8);
  }
}

void ClearBlock(void* p, std::size_t bytes) { std::memset(p, 0, bytes); }

void FillEdgeRow(std::uint8_t* dst, const std::uint8_t* row, int rowWidth, int x, int width) {
  for (int i = 0; i < width; ++i) {
    const int at = x + i;
    dst[i] = row[at < 0 ? 0 : at >= rowWidth ? rowWidth - 1 : at];
  }
}

}  // namespace vexa::h264
