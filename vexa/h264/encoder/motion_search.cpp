/*
 * Chooses the inter coding of one macroblock and leaves its type, vectors, vector differences,
 * cost and luma prediction in `s.mb`. DecideInter tests the P_Skip vector first and may stop
 * there; otherwise it scores whole-pixel candidates and runs RefineSearch on each marked
 * partitioning. RefineSearch walks whole pixels, then scores quarter-pixel probes, from a shared
 * window of half samples when the limits allow. PredictMv reads vectors of decided blocks through
 * `s.motion.grid` and `decided`, so partitions must be searched in table order. SetMotionLimits
 * must have set the position limits before a decision starts.
 */
#include "vexa/h264/encoder/motion_search.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vexa/h264/common/availability.h"
#include "vexa/h264/encoder/bit_writer.h"
#include "vexa/h264/encoder/intra_decision.h"
#include "vexa/h264/encoder/macroblock_layer.h"
#include "vexa/h264/encoder/transform.h"

namespace vexa::h264 {

namespace {

// Stands both for a cost not yet measured and for a position outside the search window. As the
// largest int it can't win a strict comparison, so such a position is not moved to.
constexpr int kUnknown = INT_MAX;
// Integer search directions: right, left, down, up (d ^ 1 is the opposite).
constexpr int kDirX[4] = {4, -4, 0, 0};
// Steps are in quarter pixels, so 4 is one whole pixel. The search also relies on `dir >> 1`
// giving the axis, 0 for horizontal and 1 for vertical, so the order of the entries can't be
// changed alone.
constexpr int kDirY[4] = {0, 0, 4, -4};

// Limits a filtered value to 0..255; the six-tap filter can overshoot at both ends.
std::uint8_t Clip(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
// The six-tap half-sample filter, left unscaled. The weights add up to 32, so a single pass is
// rounded with (sum + 16) >> 5, and two passes with (sum + 512) >> 10.
int Tap(int a, int b, int c, int d, int e, int f) { return a - 5 * b + 20 * c + 20 * d - 5 * e + f; }

// Partitions by type: 4x4-unit rectangles (x, y, w, h) in raster order.
struct Rect {
  int x, y, w, h;
};
// Indexed by macroblock type; kPartitionCount says how many entries of a row are in use. The order
// matters, because the predictor of a later partition reads the vectors of the earlier ones.
constexpr Rect kPartitions[4][4] = {{{0, 0, 4, 4}},
                                    {{0, 0, 4, 2}, {0, 2, 4, 2}},
                                    {{0, 0, 2, 4}, {2, 0, 2, 4}},
                                    {{0, 0, 2, 2}, {2, 0, 2, 2}, {0, 2, 2, 2}, {2, 2, 2, 2}}};

// A neighbouring 4x4 block: whether it exists, and its vector when it is inter.
struct Neighbour {
  bool available = false;
  bool inter = false;
  MotionVector mv;
};

// A block that is available but holds kNoVector counts as present without motion. PredictMv needs
// the difference: such a block still keeps the top-right position from being replaced by the
// top-left one.
Neighbour MakeNeighbour(bool available, std::uint32_t packed) {
  Neighbour n;
  n.available = available;
  n.inter = available && packed != kNoVector;
  if (n.inter) n.mv = UnpackMv(packed);
  return n;
}

// The 4x4 block at (bx, by) relative to the current macroblock (-1..4).
Neighbour NeighbourAt(const EncoderState& s, int bx, int by) {
  // Blocks outside the macroblock come from the saved context: the corner vector, the column
  // above, the column above and to the right, or the left macroblock. Blocks inside come from the
  // grid, and count only when their bit in `decided` is set.
  const int avail = s.mb.availability;
  if (by < 0) {
    if (bx < 0) return MakeNeighbour(avail & kAvailTopLeft, s.cornerMv);
    if (bx < 4) return MakeNeighbour(avail & kAvailTop, s.columns[s.mbX].mv[bx]);
    // The availability test is repeated inside the argument because arguments are evaluated before
    // the call. Without it, `columns[mbX + 1]` would be read even when there is no macroblock
    // above and to the right.
    return MakeNeighbour(avail & kAvailTopRight, (avail & kAvailTopRight) ? s.columns[s.mbX + 1].mv[0] : kNoVector);
  }
  if (bx < 0) return MakeNeighbour(avail & kAvailLeft, s.left.mv[by]);
  if (bx >= 4 || by >= 4) return {};  // not yet coded
  const int b = by * 4 + bx;
  return MakeNeighbour((s.motion.decided >> b) & 1, s.motion.grid[b]);
}

// For a = 3, b = -5, c = 8 the inner minimum is -5, the larger of a and b limited by c is 3, and
// the result is 3.
int Median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// Both ends are inclusive. Positions and limits are absolute quarter pixels of a block's top-left
// corner, not vectors.
bool Inside(int x, int y, int minX, int maxX, int minY, int maxY) {
  return x >= minX && x <= maxX && y >= minY && y <= maxY;
}

// The absolute quarter-pixel position of the macroblock's block (bx, by).
int BlockX(const EncoderState& s, int bx) { return 64 * s.mbX + 16 * bx; }
// A macroblock is 16 pixels or 64 quarter pixels wide and high, and a 4x4 unit is 16 quarter
// pixels. Adding a vector to this gives the position that the limits and LumaAt work on.
int BlockY(const EncoderState& s, int by) { return 64 * s.mbY + 16 * by; }

// Drops the quarter-pixel fraction, so the result is exact only for whole-pixel positions. The
// shift rounds down, so a negative position such as -56 leads to row or column -14, in the border
// around the picture.
const std::uint8_t* LumaAt(const EncoderState& s, int px, int py) {
  return s.ref.y + (py >> 2) * s.ref.strideY + (px >> 2);
}

// `candidateCount` keeps running, while `tried` holds at most the first 16 vectors since
// `triedCount` was last cleared; later ones are counted but not stored.
void Note(MotionState& m, MotionVector v) {
  ++m.candidateCount;
  if (m.triedCount < 16) m.tried[m.triedCount++] = v;
}

// Marks the partitionings worth a search from how unevenly the error is spread over the quadrants
// (0 and 1 on top, 2 and 3 below). `e` is the top/bottom difference less the left/right one. With
// {100, 100, 400, 400}, t = 1000 and e = 600, above 62, which marks 16x8. With {100, 300, 300,
// 700}, e = 0 and the diagonal measure is 600, above 1400 / 8 = 175, which marks 8x8. Marks are
// added to those already set.
void TextureTest(MotionState& m, const int q[4]) {
  const int t = q[0] + q[1] + q[2] + q[3];
  const int e = std::abs(q[0] + q[1] - q[2] - q[3]) - std::abs(q[0] + q[2] - q[1] - q[3]);
  if (e > t / 16) m.marks |= 1 << kP16x8;
  if (e < -(t / 16)) m.marks |= 1 << kP8x16;
  if (std::abs(q[3] - q[0]) - std::abs(q[2] - q[1]) > t / 8 && std::abs(e) <= t / 16) m.marks |= 1 << kP8x8;
}

// A vector is stored once for each 4x4 unit it covers, so neighbour lookups can index the grid
// directly without knowing how the macroblock was partitioned.
void SetBlocks(std::uint32_t* grid, const Rect& r, std::uint32_t v) {
  for (int y = r.y; y < r.y + r.h; ++y) {
    for (int x = r.x; x < r.x + r.w; ++x) grid[y * 4 + x] = v;
  }
}

}  // namespace

int QuadrantSad16(const std::uint8_t* a, int aStride, const std::uint8_t* b, int bStride, int q[4]) {
#if defined(__SSE2__)
  // The byte-wise SAD sums the left and the right eight columns apart: rows
  // 0..7 give quadrants 0 and 1, rows 8..15 quadrants 2 and 3.
  __m128i upper = _mm_setzero_si128(), lower = _mm_setzero_si128();
  for (int y = 0; y < 8; ++y) {
    upper = _mm_add_epi64(upper, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + y * aStride)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + y * bStride))));
  }
  for (int y = 8; y < 16; ++y) {
    lower = _mm_add_epi64(lower, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + y * aStride)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + y * bStride))));
  }
  // Each 64-bit half holds the sum of eight rows of eight samples, at most 64 * 255 = 16320, so
  // reading just its low 32 bits loses nothing.
  q[0] = _mm_cvtsi128_si32(upper);
  q[1] = _mm_cvtsi128_si32(_mm_unpackhi_epi64(upper, upper));
  q[2] = _mm_cvtsi128_si32(lower);
  q[3] = _mm_cvtsi128_si32(_mm_unpackhi_epi64(lower, lower));
#else
  for (int i = 0; i < 4; ++i) {
    q[i] = BlockSad(a + (i >> 1) * 8 * aStride + (i & 1) * 8, aStride, b + (i >> 1) * 8 * bStride + (i & 1) * 8, bStride, 8, 8);
  }
#endif
  return q[0] + q[1] + q[2] + q[3];
}

// The limits let a block lie partly outside the picture, so the reference needs a border. At
// `searchMaxX` a block starts at column codedWidth - 2, and one 16 wide then reads 14 columns past
// the edge; at -56 it starts 14 columns before it. The fractional limits are tighter because the
// filter reads two more samples before and three after the block, which keeps it within the same
// 14.
void SetMotionLimits(EncoderState& s) {
  MotionState& m = s.motion;
  m.searchMinX = m.searchMinY = -56;
  m.searchMaxX = 4 * s.codedWidth - 8;
  m.searchMaxY = 4 * s.codedHeight - 8;
  m.fracMinX = m.fracMinY = -40;
  m.fracMaxX = 4 * s.codedWidth - 24;
  m.fracMaxY = 4 * s.codedHeight - 24;
}

// Predicts from the left (a), top (b) and top-right (c) blocks, with units in 4x4 blocks. The
// blocks before this one must already be in the grid with their `decided` bits set.
MotionVector PredictMv(const EncoderState& s, int bx, int by, int bw, int bh) {
  Neighbour a = NeighbourAt(s, bx - 1, by);
  Neighbour b = NeighbourAt(s, bx, by - 1);
  Neighbour c = NeighbourAt(s, bx + bw, by - 1);
  // The top-right block is often undecided. For the last 8x8 partition, at (2, 2), it would be (4,
  // 1), which NeighbourAt reports as unavailable, so the top-left block (1, 1) is used.
  if (!c.available) c = NeighbourAt(s, bx - 1, by - 1);
  if (!b.available && !c.available && a.available) b = c = a;
  // The two-part shapes prefer one neighbour: 16x8 takes the top one for its upper half and the
  // left one for its lower half; 8x16 takes the left one, then the top-right one. If that block
  // has no vector, the general rule below applies.
  if (bw == 4 && bh == 2) {
    if (by == 0 && b.inter) return b.mv;
    if (by == 2 && a.inter) return a.mv;
  } else if (bw == 2 && bh == 4) {
    if (bx == 0 && a.inter) return a.mv;
    if (bx == 2 && c.inter) return c.mv;
  }
  // When exactly one neighbour has a vector it is taken whole. Otherwise the median is formed for
  // x and y separately, so the result need not equal the vector of any one neighbour.
  const int matches = a.inter + b.inter + c.inter;
  if (matches == 1) return a.inter ? a.mv : b.inter ? b.mv : c.mv;
  return {Median(a.mv.x, b.mv.x, c.mv.x), Median(a.mv.y, b.mv.y, c.mv.y)};
}

namespace {
// dst = (a + b + 1) >> 1 over a w x h block.
void Average(const std::uint8_t* a, int aStride, const std::uint8_t* b, int bStride, int w, int h, std::uint8_t* dst,
             int dstStride) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) dst[y * dstStride + x] = static_cast<std::uint8_t>((a[y * aStride + x] + b[y * bStride + x] + 1) >> 1);
  }
}
}  // namespace

// The general form for block sizes without a fixed-width version. `w` and `h` may be at most 16,
// since the local planes have room for that plus one extra row of b and one extra column of h.
void PredictLumaBlockPlain(const std::uint8_t* plane, int stride, int px, int py, int w, int h, std::uint8_t* dst,
                      int dstStride) {
  // Masking and shifting agree for negative positions too: px = -3 gives the whole column -1 and
  // the fraction 1, and -4 + 1 is -3 again.
  const int xf = px & 3, yf = py & 3;
  const std::uint8_t* g = plane + (py >> 2) * stride + (px >> 2);
  if (xf == 0 && yf == 0) {
    CopyBlock(g, stride, dst, dstStride, w, h);
    return;
  }
  // The half-sample planes the position needs: b (horizontal, rows 0..h),
  // h (vertical, columns 0..w) and j (centre), from the unrounded
  // horizontal sums b1 (rows -2..h+2 when j is needed).
  const bool needJ = (xf == 2 && yf != 0) || (yf == 2 && xf != 0);
  // Only the planes the position uses are filtered. For xf = 1, yf = 2 the centre plane and the
  // vertical plane are needed but not the horizontal one, and case 9 averages the two.
  const bool needB = xf != 0 && yf != 2;
  const bool needH = yf != 0 && xf != 2;
  constexpr int kB = 16, kH = 17, kJ = 16;
  std::uint8_t bp[17 * kB], hp[16 * kH], jp[16 * kJ];
  if (needB || needJ) {
    int b1[21][16];
    const int first = needJ ? -2 : 0, last = needJ ? h + 2 : h;
    for (int r = first; r <= last; ++r) {
      const std::uint8_t* row = g + r * stride;
      // Rows are stored two further down, so that row -2 lands at index 0. Row r of the centre
      // plane then takes its six inputs from b1[r] to b1[r + 5], which are the rows r - 2 to r +
      // 3.
      int* out = b1[r + 2];
      for (int x = 0; x < w; ++x) out[x] = Tap(row[x - 2], row[x - 1], row[x], row[x + 1], row[x + 2], row[x + 3]);
    }
    if (needB) {
      for (int r = 0; r <= h; ++r) {
        for (int x = 0; x < w; ++x) bp[r * kB + x] = Clip((b1[r + 2][x] + 16) >> 5);
      }
    }
    if (needJ) {
      for (int r = 0; r < h; ++r) {
        for (int x = 0; x < w; ++x) {
          jp[r * kJ + x] =
              Clip((Tap(b1[r][x], b1[r + 1][x], b1[r + 2][x], b1[r + 3][x], b1[r + 4][x], b1[r + 5][x]) + 512) >> 10);
        }
      }
    }
  }
  if (needH) {
    for (int r = 0; r < h; ++r) {
      const std::uint8_t* c = g + r * stride;
      for (int x = 0; x <= w; ++x) {
        hp[r * kH + x] = Clip((Tap(c[x - 2 * stride], c[x - stride], c[x], c[x + stride], c[x + 2 * stride],
                                   c[x + 3 * stride]) + 16) >> 5);
      }
    }
  }
  // Half positions copy one plane and quarter positions average the two nearest samples. An offset
  // of one row or column picks the neighbour on the far side: at xf = 3, yf = 1 (case 7) the
  // average is of b in the same row and h one column to the right, hence `hp + 1`.
  switch (yf * 4 + xf) {
    case 1: Average(g, stride, bp, kB, w, h, dst, dstStride); break;
    case 2: CopyBlock(bp, kB, dst, dstStride, w, h); break;
    case 3: Average(g + 1, stride, bp, kB, w, h, dst, dstStride); break;
    case 4: Average(g, stride, hp, kH, w, h, dst, dstStride); break;
    case 5: Average(bp, kB, hp, kH, w, h, dst, dstStride); break;
    case 6: Average(bp, kB, jp, kJ, w, h, dst, dstStride); break;
    case 7: Average(bp, kB, hp + 1, kH, w, h, dst, dstStride); break;
    case 8: CopyBlock(hp, kH, dst, dstStride, w, h); break;
    case 9: Average(hp, kH, jp, kJ, w, h, dst, dstStride); break;
    case 10: CopyBlock(jp, kJ, dst, dstStride, w, h); break;
    case 11: Average(jp, kJ, hp + 1, kH, w, h, dst, dstStride); break;
    case 12: Average(g + stride, stride, hp, kH, w, h, dst, dstStride); break;
    case 13: Average(hp, kH, bp + kB, kB, w, h, dst, dstStride); break;
    case 14: Average(jp, kJ, bp + kB, kB, w, h, dst, dstStride); break;
    default: Average(hp + 1, kH, bp + kB, kB, w, h, dst, dstStride); break;  // 15
  }
}

namespace {

// The luma prediction for blocks `W` samples wide (16, 8 or 4), the same
// sums as the plain path with the widths fixed so the compiler keeps the
// rows in vector registers; the horizontal sums are 16-bit (they lie in
// -2550..10710).
template <int W>
void AverageRows(const std::uint8_t* a, int aStride, const std::uint8_t* b, int bStride, int h, std::uint8_t* dst,
                 int dstStride) {
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* ra = a + y * aStride;
    const std::uint8_t* rb = b + y * bStride;
    std::uint8_t* out = dst + y * dstStride;
    for (int x = 0; x < W; ++x) out[x] = static_cast<std::uint8_t>((ra[x] + rb[x] + 1) >> 1);
  }
}

template <int W>
void CopyRows(const std::uint8_t* src, int srcStride, int h, std::uint8_t* dst, int dstStride) {
  for (int y = 0; y < h; ++y) std::memcpy(dst + y * dstStride, src + y * srcStride, W);
}

// `g` already points at the whole-pixel position, so only the fractions are passed. `h` must be 1
// to 16, as the local planes have fixed sizes.
template <int W>
void PredictLumaFixed(const std::uint8_t* g, int stride, int xf, int yf, int h, std::uint8_t* dst, int dstStride) {
  if (xf == 0 && yf == 0) {
    CopyRows<W>(g, stride, h, dst, dstStride);
    return;
  }
  const bool needJ = (xf == 2 && yf != 0) || (yf == 2 && xf != 0);
  const bool needB = xf != 0 && yf != 2;
  const bool needH = yf != 0 && xf != 2;
  constexpr int kH = W + 16;  // room for the extra column the three-quarter positions read
  alignas(16) std::uint8_t bp[17 * W];
  alignas(16) std::uint8_t hp[16 * kH];
  alignas(16) std::uint8_t jp[16 * W];
  if (needB || needJ) {
    alignas(16) std::int16_t b1[21 * W];
    // Row h of b is read only by the positions a quarter below a half row.
    const int lastB = yf == 3 ? h : h - 1;
    // Without the centre plane just the rows of b that will be read are filtered. With it, two
    // rows above and three below the last block row are added, because the vertical pass runs over
    // these sums.
    const int first = needJ ? -2 : 0, last = needJ ? h + 2 : lastB;
    for (int r = first; r <= last; ++r) {
      const std::uint8_t* row = g + r * stride;
      std::int16_t* out = b1 + (r + 2) * W;
      for (int x = 0; x < W; ++x) {
        out[x] = static_cast<std::int16_t>(row[x - 2] + row[x + 3] - 5 * (row[x - 1] + row[x + 2]) +
                                           20 * (row[x] + row[x + 1]));
      }
    }
    if (needB) {
      for (int r = 0; r <= lastB; ++r) {
        const std::int16_t* in = b1 + (r + 2) * W;
        std::uint8_t* out = bp + r * W;
        for (int x = 0; x < W; ++x) out[x] = Clip((in[x] + 16) >> 5);
      }
    }
    if (needJ) {
      for (int r = 0; r < h; ++r) {
        const std::int16_t* c = b1 + r * W;
        std::uint8_t* out = jp + r * W;
        for (int x = 0; x < W; ++x) {
          const int v = c[x] + c[x + 5 * W] - 5 * (c[x + W] + c[x + 4 * W]) + 20 * (c[x + 2 * W] + c[x + 3 * W]);
          out[x] = Clip((v + 512) >> 10);
        }
      }
    }
  }
  if (needH) {
    for (int r = 0; r < h; ++r) {
      const std::uint8_t* c = g + r * stride;
      std::uint8_t* out = hp + r * kH;
      for (int x = 0; x < W; ++x) {
        const int v = c[x - 2 * stride] + c[x + 3 * stride] - 5 * (c[x - stride] + c[x + 2 * stride]) +
                      20 * (c[x] + c[x + stride]);
        out[x] = Clip((v + 16) >> 5);
      }
      // Only the positions with xf = 3 read the column right of the block, so it is filtered
      // separately and the main loop keeps its fixed width.
      if (xf == 3) {
        const std::uint8_t* e = c + W;
        out[W] = Clip((Tap(e[-2 * stride], e[-stride], e[0], e[stride], e[2 * stride], e[3 * stride]) + 16) >> 5);
      }
    }
  }
  switch (yf * 4 + xf) {
    case 1: AverageRows<W>(g, stride, bp, W, h, dst, dstStride); break;
    case 2: CopyRows<W>(bp, W, h, dst, dstStride); break;
    case 3: AverageRows<W>(g + 1, stride, bp, W, h, dst, dstStride); break;
    case 4: AverageRows<W>(g, stride, hp, kH, h, dst, dstStride); break;
    case 5: AverageRows<W>(bp, W, hp, kH, h, dst, dstStride); break;
    case 6: AverageRows<W>(bp, W, jp, W, h, dst, dstStride); break;
    case 7: AverageRows<W>(bp, W, hp + 1, kH, h, dst, dstStride); break;
    case 8: CopyRows<W>(hp, kH, h, dst, dstStride); break;
    case 9: AverageRows<W>(hp, kH, jp, W, h, dst, dstStride); break;
    case 10: CopyRows<W>(jp, W, h, dst, dstStride); break;
    case 11: AverageRows<W>(jp, W, hp + 1, kH, h, dst, dstStride); break;
    case 12: AverageRows<W>(g + stride, stride, hp, kH, h, dst, dstStride); break;
    case 13: AverageRows<W>(hp, kH, bp + W, W, h, dst, dstStride); break;
    case 14: AverageRows<W>(jp, W, bp + W, W, h, dst, dstStride); break;
    default: AverageRows<W>(hp + 1, kH, bp + W, W, h, dst, dstStride); break;  // 15
  }
}

}  // namespace

// Sends the widths 16, 8 and 4 to the versions compiled for them and the rest to the plain path.
// Both give the same samples, so a change to the filter or to its rounding has to be made in both,
// and in the window functions below.
void PredictLumaBlock(const std::uint8_t* plane, int stride, int px, int py, int w, int h, std::uint8_t* dst,
                      int dstStride) {
  const std::uint8_t* g = plane + (py >> 2) * stride + (px >> 2);
  if (h >= 1 && h <= 16) {
    switch (w) {
      case 16: PredictLumaFixed<16>(g, stride, px & 3, py & 3, h, dst, dstStride); return;
      case 8: PredictLumaFixed<8>(g, stride, px & 3, py & 3, h, dst, dstStride); return;
      case 4: PredictLumaFixed<4>(g, stride, px & 3, py & 3, h, dst, dstStride); return;
      default: break;
    }
  }
  PredictLumaBlockPlain(plane, stride, px, py, w, h, dst, dstStride);
}

namespace {

// Rows of the half-sample filter, `n` samples each; the pointers never
// overlap, which lets the compiler run them as vectors.
void HorizontalSums(const std::uint8_t* __restrict row, std::int16_t* __restrict out, int n) {
  for (int c = 0; c < n; ++c) {
    out[c] = static_cast<std::int16_t>(row[c - 2] + row[c + 3] - 5 * (row[c - 1] + row[c + 2]) + 20 * (row[c] + row[c + 1]));
  }
}

void RoundSums(const std::int16_t* __restrict in, std::uint8_t* __restrict out, int n) {
  for (int c = 0; c < n; ++c) out[c] = Clip((in[c] + 16) >> 5);
}

// `in` is the first of six rows of unrounded sums, two rows above the output row. Rounding happens
// once, at the end; starting from already rounded b samples would give different values from those
// a decoder makes.
void CentreRow(const std::int16_t* __restrict in, int stride, std::uint8_t* __restrict out, int n) {
  const std::int16_t* __restrict r0 = in;
  const std::int16_t* __restrict r1 = in + stride;
  const std::int16_t* __restrict r2 = in + 2 * stride;
  const std::int16_t* __restrict r3 = in + 3 * stride;
  const std::int16_t* __restrict r4 = in + 4 * stride;
  const std::int16_t* __restrict r5 = in + 5 * stride;
  for (int c = 0; c < n; ++c) {
    const int t = r0[c] + r5[c] - 5 * (r1[c] + r4[c]) + 20 * (r2[c] + r3[c]);
    out[c] = Clip((t + 512) >> 10);
  }
}

void VerticalRow(const std::uint8_t* __restrict col, int stride, std::uint8_t* __restrict out, int n) {
  const std::uint8_t* __restrict r0 = col - 2 * stride;
  const std::uint8_t* __restrict r1 = col - stride;
  const std::uint8_t* __restrict r2 = col;
  const std::uint8_t* __restrict r3 = col + stride;
  const std::uint8_t* __restrict r4 = col + 2 * stride;
  const std::uint8_t* __restrict r5 = col + 3 * stride;
  for (int c = 0; c < n; ++c) {
    const int t = r0[c] + r5[c] - 5 * (r1[c] + r4[c]) + 20 * (r2[c] + r3[c]);
    out[c] = Clip((t + 16) >> 5);
  }
}

#if defined(__SSE2__)
// Sixteen columns at once of the filters above (SSE2 is part of every
// x86-64 processor); the sums are formed as a + 5 (4c - b), which stays
// within 16 bits, and the centre taps in 32 bits.
inline __m128i Taps16(__m128i p0, __m128i p1, __m128i p2, __m128i p3, __m128i p4, __m128i p5) {
  // With outer samples 10, next 20 and inner 100, a = 20, b = 40 and c = 200, so d = 800 - 40 =
  // 760 and the result is 20 + 5 * 760 = 3820. That equals the direct sum 10 - 100 + 2000 + 2000 -
  // 100 + 10.
  const __m128i a = _mm_add_epi16(p0, p5), b = _mm_add_epi16(p1, p4), c = _mm_add_epi16(p2, p3);
  const __m128i d = _mm_sub_epi16(_mm_slli_epi16(c, 2), b);
  return _mm_add_epi16(a, _mm_add_epi16(_mm_slli_epi16(d, 2), d));
}

void HorizontalSums16(const std::uint8_t* row, std::int16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  __m128i p[6];
  for (int k = 0; k < 6; ++k) p[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k - 2));
  const __m128i lo = Taps16(_mm_unpacklo_epi8(p[0], zero), _mm_unpacklo_epi8(p[1], zero), _mm_unpacklo_epi8(p[2], zero),
                            _mm_unpacklo_epi8(p[3], zero), _mm_unpacklo_epi8(p[4], zero), _mm_unpacklo_epi8(p[5], zero));
  const __m128i hi = Taps16(_mm_unpackhi_epi8(p[0], zero), _mm_unpackhi_epi8(p[1], zero), _mm_unpackhi_epi8(p[2], zero),
                            _mm_unpackhi_epi8(p[3], zero), _mm_unpackhi_epi8(p[4], zero), _mm_unpackhi_epi8(p[5], zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), hi);
}

void RoundSums16(const std::int16_t* in, std::uint8_t* out) {
  const __m128i r = _mm_set1_epi16(16);
  const __m128i lo = _mm_srai_epi16(_mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), r), 5);
  const __m128i hi = _mm_srai_epi16(_mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8)), r), 5);
  // Packing with unsigned saturation limits the values to 0..255, which does the work of Clip in
  // the scalar version.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(lo, hi));
}

void VerticalRow16(const std::uint8_t* col, int stride, std::uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  __m128i p[6];
  for (int k = 0; k < 6; ++k) p[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + (k - 2) * stride));
  const __m128i r = _mm_set1_epi16(16);
  __m128i lo = Taps16(_mm_unpacklo_epi8(p[0], zero), _mm_unpacklo_epi8(p[1], zero), _mm_unpacklo_epi8(p[2], zero),
                      _mm_unpacklo_epi8(p[3], zero), _mm_unpacklo_epi8(p[4], zero), _mm_unpacklo_epi8(p[5], zero));
  __m128i hi = Taps16(_mm_unpackhi_epi8(p[0], zero), _mm_unpackhi_epi8(p[1], zero), _mm_unpackhi_epi8(p[2], zero),
                      _mm_unpackhi_epi8(p[3], zero), _mm_unpackhi_epi8(p[4], zero), _mm_unpackhi_epi8(p[5], zero));
  lo = _mm_srai_epi16(_mm_add_epi16(lo, r), 5);
  hi = _mm_srai_epi16(_mm_add_epi16(hi, r), 5);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(lo, hi));
}

// Eight centre samples from eight columns of six rows of horizontal sums:
// a + 20 c - 5 b + 512 as two pairwise multiply-adds, then >> 10.
__m128i Centre8(const std::int16_t* in, int stride) {
  auto load = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k * stride)); };
  const __m128i a = _mm_add_epi16(load(0), load(5)), b = _mm_add_epi16(load(1), load(4)),
                c = _mm_add_epi16(load(2), load(3));
  const __m128i ac = _mm_set_epi16(20, 1, 20, 1, 20, 1, 20, 1);
  const __m128i bk = _mm_set_epi16(1, -5, 1, -5, 1, -5, 1, -5);
  const __m128i k512 = _mm_set1_epi16(512);
  // Interleaving puts a next to c and b next to 512, so one multiply-add gives a + 20c and the
  // other -5b + 512, both in 32 bits. The input sums reach at most 2 * 10710 = 21420, which still
  // fits the 16-bit lanes.
  const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, c), ac), _mm_madd_epi16(_mm_unpacklo_epi16(b, k512), bk));
  const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, c), ac), _mm_madd_epi16(_mm_unpackhi_epi16(b, k512), bk));
  return _mm_packs_epi32(_mm_srai_epi32(lo, 10), _mm_srai_epi32(hi, 10));
}

void CentreRow16(const std::int16_t* in, int stride, std::uint8_t* out) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(Centre8(in, stride), Centre8(in + 8, stride)));
}
#endif

}  // namespace

// Filters all half samples that the probes around one whole-pixel position can need. `sx` and `sy`
// give the side the probes lie on, and only that side is filled: a later offset must be at most
// two quarters long and not point the other way, or it reads samples that were not written. `w`
// and `h` are at most 16.
void BuildSubpelWindow(const std::uint8_t* block, int stride, int w, int h, int sx, int sy, SubpelWindow& win) {
  constexpr int S = SubpelWindow::kSide;
  win.w = w;
  win.h = h;
  // Window column (row) 1 is the block's first; the half samples left of
  // (above) it start at column (row) 0 when the moves go that way.
  const int cx = sx < 0 ? 0 : 1, cy = sy < 0 ? 0 : 1;
  const std::uint8_t* origin = block - stride - 1;  // the window's (0, 0)
  // Unrounded horizontal sums from column cx for window rows cy - 2 ..
  // cy + h + 2 (the centre samples need three rows either side); b1 row k
  // is window row cy - 2 + k.
  alignas(16) std::int16_t b1[(16 + 5) * 16];
  // The first filtered row lies two above the first centre row. With `sy` negative, cy is 0 and
  // the filtering starts three rows above the block; otherwise it starts two above.
  const std::uint8_t* first = origin + (cy - 2) * stride + cx;
  std::uint8_t* bOut = win.b + S + cx;   // b rows 1..h
  // The b plane is needed only in rows 1 to h, where the whole samples lie, so its input starts at
  // index 3 when cy is 0 and at index 2 when cy is 1.
  const std::int16_t* bIn = b1 + (3 - cy) * 16;  // window row 1 in b1
  std::uint8_t* jOut = win.j + cy * S + cx;
  std::uint8_t* vOut = win.v + cy * S + 1;
  const std::uint8_t* vIn = origin + cy * stride + 1;
#if defined(__SSE2__)
  // The vector versions handle sixteen samples at a time, so they serve only the full width;
  // narrower blocks use the loops below, which fill the same cells.
  if (w == 16) {
    for (int r = 1; r <= h; ++r) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(win.g + r * S + 1),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(origin + r * stride + 1)));
    }
    for (int k = 0; k < h + 5; ++k) HorizontalSums16(first + k * stride, b1 + k * 16);
    for (int r = 0; r < h; ++r) RoundSums16(bIn + r * 16, bOut + r * S);
    for (int r = 0; r < h; ++r) CentreRow16(b1 + r * 16, 16, jOut + r * S);
    for (int r = 0; r < h; ++r) VerticalRow16(vIn + r * stride, stride, vOut + r * S);
    return;
  }
#endif
  for (int r = 1; r <= h; ++r) std::memcpy(win.g + r * S + 1, origin + r * stride + 1, static_cast<std::size_t>(w));
  for (int k = 0; k < h + 5; ++k) HorizontalSums(first + k * stride, b1 + k * 16, w);
  for (int r = 0; r < h; ++r) RoundSums(bIn + r * 16, bOut + r * S, w);
  for (int r = 0; r < h; ++r) CentreRow(b1 + r * 16, 16, jOut + r * S, w);
  for (int r = 0; r < h; ++r) VerticalRow(vIn + r * stride, stride, vOut + r * S, w);
}

namespace {

// The one or two window planes (`q` null for one) whose copy or average is
// the prediction moved by (`dx`, `dy`).
void WindowSources(const SubpelWindow& win, int dx, int dy, const std::uint8_t*& p, const std::uint8_t*& q) {
  constexpr int S = SubpelWindow::kSide;
  // The shift rounds down, so a move of -1 selects column 0 with fraction 3. Case 3 then averages
  // `g + 1`, the block's own first column, with the half sample to its left at column 0. A move of
  // +1 stays at column 1 with fraction 1.
  const int offset = ((dy >> 2) + 1) * S + (dx >> 2) + 1;
  const std::uint8_t* g = win.g + offset;
  const std::uint8_t* b = win.b + offset;
  const std::uint8_t* v = win.v + offset;
  const std::uint8_t* j = win.j + offset;
  q = nullptr;
  switch ((dy & 3) * 4 + (dx & 3)) {
    case 0: p = g; break;
    case 1: p = g, q = b; break;
    case 2: p = b; break;
    case 3: p = g + 1, q = b; break;
    case 4: p = g, q = v; break;
    case 5: p = b, q = v; break;
    case 6: p = b, q = j; break;
    case 7: p = b, q = v + 1; break;
    case 8: p = v; break;
    case 9: p = v, q = j; break;
    case 10: p = j; break;
    case 11: p = j, q = v + 1; break;
    case 12: p = g + S, q = v; break;
    case 13: p = v, q = b + S; break;
    case 14: p = j, q = b + S; break;
    default: p = v + 1, q = b + S; break;  // 15
  }
}

}  // namespace

void PredictFromWindow(const SubpelWindow& win, int dx, int dy, std::uint8_t* dst, int dstStride) {
  constexpr int S = SubpelWindow::kSide;
  const std::uint8_t *p, *q;
  WindowSources(win, dx, dy, p, q);
  const int w = win.w, h = win.h;
  if (q == nullptr) {
    CopyBlock(p, S, dst, dstStride, w, h);
  } else if (w == 16) {
    AverageRows<16>(p, S, q, S, h, dst, dstStride);
  } else if (w == 8) {
    AverageRows<8>(p, S, q, S, h, dst, dstStride);
  } else {
    Average(p, S, q, S, w, h, dst, dstStride);
  }
}

// Gives the same error as building the block with PredictFromWindow and comparing it, but at width
// 16 it does so without storing the block.
int SadFromWindow(const SubpelWindow& win, int dx, int dy, const std::uint8_t* src, int srcStride) {
  constexpr int S = SubpelWindow::kSide;
  const std::uint8_t *p, *q;
  WindowSources(win, dx, dy, p, q);
#if defined(__SSE2__)
  if (win.w == 16) {
    // The average rounds up, as the byte-wise average instruction does.
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < win.h; ++y) {
      __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + y * S));
      if (q != nullptr) r = _mm_avg_epu8(r, _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + y * S)));
      sum = _mm_add_epi64(sum, _mm_sad_epu8(r, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + y * srcStride))));
    }
    return _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sum, sum));
  }
#endif
  std::uint8_t block[16 * 16];
  PredictFromWindow(win, dx, dy, block, 16);
  return BlockSad(src, srcStride, block, 16, win.w, win.h);
}

// `mv` is in quarter luma pixels, which are eighths of a chroma sample, while `cx` and `cy` are
// whole chroma samples. For mv.x = -3 the base moves one sample left and xf is 5; with samples 40
// and 80 and yf = 0, v = 24 * 40 + 40 * 80 = 4160, which rounds to 65.
void PredictChromaBlock(const std::uint8_t* plane, int stride, int cx, int cy, MotionVector mv, int w, int h,
                        std::uint8_t* dst, int dstStride) {
  const int xf = mv.x & 7, yf = mv.y & 7;
  const std::uint8_t* a = plane + (cy + (mv.y >> 3)) * stride + cx + (mv.x >> 3);
  if (xf == 0 && yf == 0) {
    CopyBlock(a, stride, dst, dstStride, w, h);
    return;
  }
  // Samples right of or below the block are read only when they carry weight.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = a + y * stride + x;
      int v = (8 - xf) * (8 - yf) * p[0];
      if (xf) v += xf * (8 - yf) * p[1];
      if (yf) v += (8 - xf) * yf * p[stride];
      if (xf && yf) v += xf * yf * p[stride + 1];
      dst[y * dstStride + x] = static_cast<std::uint8_t>((v + 32) >> 6);
    }
  }
}

void PredictChromaInter(EncoderState& s) {
  MacroblockWork& mb = s.mb;
  // P_Skip has no row in the partition table and is predicted as a single 16x16 block. The type
  // and `mb.mv` must be set before the call; the vector is read at the first 4x4 unit of each
  // partition.
  const int type = mb.type == kPSkip ? kP16x16 : mb.type;
  for (int p = 0; p < kPartitionCount[type]; ++p) {
    const Rect& r = kPartitions[type][p];
    const MotionVector mv = UnpackMv(mb.mv[r.y * 4 + r.x]);
    const int cx = 8 * s.mbX + 2 * r.x, cy = 8 * s.mbY + 2 * r.y;
    // A 4x4 luma unit covers 2x2 chroma samples in a buffer 8 wide, so the last 8x8 partition, at
    // (2, 2), starts at 4 * 8 + 4 = 36.
    const int off = 2 * r.y * 8 + 2 * r.x;
    PredictChromaBlock(s.ref.u, s.ref.strideU, cx, cy, mv, 2 * r.w, 2 * r.h, mb.predU + off, 8);
    PredictChromaBlock(s.ref.v, s.ref.strideV, cx, cy, mv, 2 * r.w, 2 * r.h, mb.predV + off, 8);
  }
}

// Improves a whole-pixel start vector for one partition and writes the winning prediction to its
// place in the 16-wide buffer `pred`. `startCost` must be measured as `cost` does, SAD plus vector
// cost against the same `predictor`, since later positions are compared with it directly. The
// start should lie inside `window`, which is not checked again for it.
SearchResult RefineSearch(EncoderState& s, MotionVector start, int startCost, MotionVector predictor, int bx, int by,
                          int bw, int bh, const SearchWindow& window, std::uint8_t* pred) {
  MotionState& m = s.motion;
  ++m.searchCount;
  const int qp = s.rate.currentQp;
  const int w = 4 * bw, h = 4 * bh;
  const int baseX = BlockX(s, bx), baseY = BlockY(s, by);
  const std::uint8_t* src = s.mb.src + 4 * by * 16 + 4 * bx;
  auto sad = [&](const std::uint8_t* p, int stride) {
    return w == 16 ? BlockSad16(src, 16, p, stride, h) : BlockSad(src, 16, p, stride, w, h);
  };
  auto cost = [&](int px, int py) {
    return sad(LumaAt(s, px, py), s.ref.strideY) + VectorCost({px - baseX, py - baseY}, predictor, qp);
  };
  auto inWindow = [&](int px, int py) { return Inside(px, py, window.minX, window.maxX, window.minY, window.maxY); };

  // Integer stage.
  int cx = baseX + start.x, cy = baseY + start.y, cc = startCost;
  int cache[4] = {kUnknown, kUnknown, kUnknown, kUnknown};
  int previousCache[4] = {kUnknown, kUnknown, kUnknown, kUnknown};
  int previousMove = -1;
  int dir = 0;
  // Descends over whole pixels. The walk moves only when the cost falls strictly, so it can't
  // cycle between equal positions and must end.
  for (;;) {
    int visits = 0;
    // Leaves the loop only after four directions in a row failed to improve on the same centre, so
    // by then each neighbour inside the window has a cost in `cache`. After a move `dir` is kept,
    // so the walk goes on the same way first.
    while (visits < 4) {
      const int nx = cx + kDirX[dir], ny = cy + kDirY[dir];
      if (cache[dir] == kUnknown && inWindow(nx, ny)) cache[dir] = cost(nx, ny);
      if (cache[dir] < cc) {
        int next[4] = {kUnknown, kUnknown, kUnknown, kUnknown};
        next[dir ^ 1] = cc;
        // After a turn, the block behind the previous move is a neighbour seen from the centre before.
        if (previousMove >= 0 && (previousMove >> 1) != (dir >> 1)) next[previousMove ^ 1] = previousCache[dir];
        // The order matters: the line above still needs the costs seen from the centre before this
        // one, and `cc` below takes the new centre's cost from the copy, because `cache` no longer
        // holds it. For a step right and then down, the block left of the new centre is the one
        // that was below the first centre.
        std::memcpy(previousCache, cache, sizeof cache);
        std::memcpy(cache, next, sizeof next);
        previousMove = dir;
        cx = nx;
        cy = ny;
        cc = previousCache[dir];
        visits = 0;
        continue;
      }
      dir = (dir + 1) & 3;
      ++visits;
    }
    // When no straight step helps, one diagonal is tried, between the cheaper horizontal and the
    // cheaper vertical neighbour. If both neighbours on an axis are outside the window, the
    // diagonal is too, and the stage ends.
    const int hd = cache[0] <= cache[1] ? 0 : 1;
    const int vd = cache[2] <= cache[3] ? 2 : 3;
    const int nx = cx + kDirX[hd], ny = cy + kDirY[vd];
    if (!inWindow(nx, ny)) break;
    const int dc = cost(nx, ny);
    if (dc >= cc) break;
    int next[4] = {kUnknown, kUnknown, kUnknown, kUnknown};
    // After a diagonal step two neighbours are already known. Moving right and up from (0, 0) to
    // (4, -4), the block below is (4, 0), held in cache[0], and the one to the left is (0, -4),
    // held in cache[3].
    next[vd ^ 1] = cache[hd];
    next[hd ^ 1] = cache[vd];
    std::memcpy(cache, next, sizeof next);
    // `previousCache` does not describe the centre left by a diagonal step, so it must not be used
    // at the next turn.
    previousMove = -1;
    cx = nx;
    cy = ny;
    cc = dc;
  }

  // Fractional stage around the integer centre.
  SearchResult best{{cx - baseX, cy - baseY}, cc};
  const std::uint8_t* bestPred = nullptr;
  // The fractional probes go only towards the cheaper neighbour on each axis, and `p` is the axis
  // whose cheaper neighbour costs less. With stepH = 1, stepV = -1 and the vertical side cheaper,
  // the probes are (0, -2), (0, -1), (2, 0), (1, 0), (1, -1), (2, -2) and (1, -2).
  const int stepV = cache[2] <= cache[3] ? 1 : -1;
  const int stepH = cache[0] <= cache[1] ? 1 : -1;
  const int minV = std::min(cache[2], cache[3]), minH = std::min(cache[0], cache[1]);
  MotionVector p{0, stepV}, q{stepH, 0};
  if (minH < minV) std::swap(p, q);
  const MotionVector probes[7] = {{2 * p.x, 2 * p.y},
                                  p,
                                  {2 * q.x, 2 * q.y},
                                  q,
                                  {p.x + q.x, p.y + q.y},
                                  {2 * p.x + 2 * q.x, 2 * p.y + 2 * q.y},
                                  {2 * p.x + q.x, 2 * p.y + q.y}};
  // With every probe two quarter samples either side inside the limits, the
  // half samples are filtered once for all of them.
  const bool useWindow = Inside(cx - 2, cy - 2, m.fracMinX, m.fracMaxX, m.fracMinY, m.fracMaxY) &&
                         Inside(cx + 2, cy + 2, m.fracMinX, m.fracMaxX, m.fracMinY, m.fracMaxY);
  SubpelWindow win;
  if (useWindow) BuildSubpelWindow(LumaAt(s, cx, cy), s.ref.strideY, w, h, stepH, stepV, win);
  int slot = 0;
  const MotionVector* bestProbe = nullptr;
  for (const MotionVector& d : probes) {
    const int fx = cx + d.x, fy = cy + d.y;
    if (!Inside(fx, fy, m.fracMinX, m.fracMaxX, m.fracMinY, m.fracMaxY)) continue;
    const MotionVector v{fx - baseX, fy - baseY};
    if (useWindow) {
      // Scored straight from the window; only the winner is made below.
      const int c = SadFromWindow(win, d.x, d.y, src, 16) + VectorCost(v, predictor, qp);
      if (c < best.cost) {
        best = {v, c};
        bestProbe = &d;
      }
      continue;
    }
    std::uint8_t* buffer = m.probe[slot];
    PredictLumaBlock(s.ref.y, s.ref.strideY, fx, fy, w, h, buffer, 16);
    const int c = sad(buffer, 16) + VectorCost(v, predictor, qp);
    if (c < best.cost) {
      best = {v, c};
      bestPred = buffer;
      // Switching buffers after a win keeps the best prediction intact while the next probe
      // overwrites the other one. A losing probe's buffer is used again.
      slot ^= 1;
    }
  }
  // The winner is a window probe, a separately filtered probe or, if no fraction did better, the
  // whole-pixel block itself. The returned vector and cost belong to the prediction written here.
  std::uint8_t* out = pred + 4 * by * 16 + 4 * bx;
  if (bestProbe != nullptr) {
    PredictFromWindow(win, bestProbe->x, bestProbe->y, out, 16);
  } else if (bestPred != nullptr) {
    CopyBlock(bestPred, 16, out, 16, w, h);
  } else {
    CopyBlock(LumaAt(s, cx, cy), s.ref.strideY, out, 16, w, h);
  }
  return best;
}

// Keeps two running averages of vectors that DecideInter uses as candidates: `g1` follows vectors
// shorter than `g2`, and `g2` those at least as long as `g1`, so a vector in between moves both.
// The lengths and old values are taken first, so the second test doesn't see the first update.
// Each update adds (v - g + 32) >> 6: from 0, a value of 100 moves the average by 2, and
// differences from -32 to 31 leave it as it is.
void UpdateGlobalMotion(MotionState& m, MotionVector v) {
  auto norm = [](MotionVector a) { return static_cast<std::int64_t>(a.x) * a.x + static_cast<std::int64_t>(a.y) * a.y; };
  const std::int64_t n = norm(v), n1 = norm(m.g1), n2 = norm(m.g2);
  const MotionVector g1 = m.g1, g2 = m.g2;
  if (n < n2) m.g1 = {(v.x + 63 * g1.x + 32) >> 6, (v.y + 63 * g1.y + 32) >> 6};
  if (n >= n1) m.g2 = {(v.x + 63 * g2.x + 32) >> 6, (v.y + 63 * g2.y + 32) >> 6};
}

namespace {

// Whether every 4x4 block of `a` - `b` (`blocksWide` blocks square, 4 or 2)
// is sure to quantise to nothing: a coefficient is at most the block's SAD
// times the largest product of the two transform rows it comes from (1, 2
// or 4 by position class), so a SAD within each class's drop threshold `t`
// drops the block whatever its coefficients.
bool BlocksBelow(const std::uint8_t* a, int aStride, const std::uint8_t* b, int bStride, int blocksWide,
                 const std::int32_t t[3]) {
  // The SAD is held against the tightest class after dividing by that class's factor. With
  // thresholds 100, 240 and 500 the values are 100, 120 and 125, so the limit is 100.
  const int limit = std::min(t[0], std::min(t[1] / 2, t[2] / 4));
#if defined(__SSE2__)
  // Two rows of two blocks side by side make one vector whose halves are
  // the two blocks' SADs (SSE2 is part of every x86-64 processor).
  auto pairs = [](const std::uint8_t* p, int stride, int r) {
    return _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + r * stride)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + (r + 1) * stride)));
  };
  for (int by = 0; by < blocksWide; ++by) {
    for (int bx = 0; bx < blocksWide; bx += 2) {
      const std::uint8_t* pa = a + 4 * by * aStride + 4 * bx;
      const std::uint8_t* pb = b + 4 * by * bStride + 4 * bx;
      // Rows 0 and 1 and rows 2 and 3 are added, so each half holds the SAD of one 4x4 block.
      // Blocks are taken in pairs, so `blocksWide` must be even.
      const __m128i sad = _mm_add_epi64(_mm_sad_epu8(pairs(pa, aStride, 0), pairs(pb, bStride, 0)),
                                        _mm_sad_epu8(pairs(pa, aStride, 2), pairs(pb, bStride, 2)));
      if (_mm_cvtsi128_si32(sad) > limit || _mm_cvtsi128_si32(_mm_unpackhi_epi64(sad, sad)) > limit) return false;
    }
  }
  return true;
#else
  for (int by = 0; by < blocksWide; ++by) {
    for (int bx = 0; bx < blocksWide; ++bx) {
      const int sad = BlockSadPlain(a + 4 * by * aStride + 4 * bx, aStride, b + 4 * by * bStride + 4 * bx, bStride, 4, 4);
      if (sad > limit) return false;
    }
  }
  return true;
#endif
}

// Whether the macroblock predicted at the P_Skip vector (luma `pred`) would
// code no residual at all, so that the P_Skip is as good as any vector the
// search could find: luma and chroma blocks within their drop thresholds
// and each chroma DC below its first level. Leaves the P_Skip type and
// vectors, and the chroma prediction, in the macroblock record.
bool SkipLeavesNothing(EncoderState& s, const std::uint8_t* pred) {
  MacroblockWork& mb = s.mb;
  // The luma test comes first because it needs no further prediction. From the next line on the
  // record is changed even if a chroma test then fails, so after false its type, vectors and
  // chroma prediction are provisional.
  if (!BlocksBelow(mb.src, 16, pred, 16, 4, s.quantLuma.t1)) return false;
  mb.type = kPSkip;
  for (auto& v : mb.mv) v = mb.skipMv;
  PredictChromaInter(s);
  const QuantRecord& c = s.quantChroma;
  // The product is formed in 64 bits. If q[0] were 10000, q2 would be 20000: a SAD of 10 gives
  // 200000 and passes, while 11 gives 220000 and fails.
  const std::int64_t q2 = 2 * static_cast<std::int64_t>(c.q[0]);
  for (int comp = 0; comp < 2; ++comp) {
    const std::uint8_t* src = comp == 0 ? mb.srcU : mb.srcV;
    const std::uint8_t* p = comp == 0 ? mb.predU : mb.predV;
    // A chroma DC level is 0 while |dc| 2q < 218454, and |dc| is at most the 8x8 SAD.
    if (BlockSad(src, 8, p, 8, 8, 8) * q2 >= 218454) return false;
    if (!BlocksBelow(src, 8, p, 8, 2, c.t1)) return false;
  }
  return true;
}

}  // namespace

// Requires the left, top, top-right and corner context to be that of the current macroblock. The
// chroma prediction is made here only for P_Skip tests; after a search, `predU` and `predV` are
// not rebuilt for the chosen vectors.
void DecideInter(EncoderState& s) {
  MacroblockWork& mb = s.mb;
  MotionState& m = s.motion;
  const int qp = s.rate.currentQp;
  const int mbX = BlockX(s, 0), mbY = BlockY(s, 0);
  const int avail = mb.availability;
  m.decided = 0;
  m.triedCount = 0;
  m.marks = 0;

  // The predictor and the P_Skip vector.
  const MotionVector p16 = PredictMv(s, 0, 0, 4, 4);
  MotionVector skip{0, 0};
  // The P_Skip vector is the 16x16 predictor only if both the left and top macroblocks exist and
  // neither has a first packed vector of 0; otherwise it is zero. A decoder derives the same
  // vector without being told, so this rule can't be tuned.
  if ((avail & kAvailLeft) && (avail & kAvailTop) && s.left.mv[0] != 0 && s.columns[s.mbX].mv[0] != 0) skip = p16;
  mb.skipMv = PackMv(skip);

  // The early P_Skip test at the P_Skip vector.
  bool skipTested = false;
  int skipSad = 0;
  // This start is kept if no candidate lies inside the limits; the clamp before the search then
  // brings it into range.
  MotionVector best = RoundToPixel(skip);
  int bestCost = INT_MAX;
  int bestQuadrants[4] = {};
  bool skipTried = false;
  if (Inside(mbX + skip.x, mbY + skip.y, m.fracMinX, m.fracMaxX, m.fracMinY, m.fracMaxY)) {
    skipTested = true;
    PredictLumaBlock(s.ref.y, s.ref.strideY, mbX + skip.x, mbY + skip.y, 16, 16, m.skipPred, 16);
    int q[4];
    skipSad = QuadrantSad16(mb.src, 16, m.skipPred, 16, q);
    const int threshold = SkipThreshold(qp);
    // Each quadrant is tested by itself, so a strong error in one corner isn't hidden by a good
    // match elsewhere. Type and vectors are set before the chroma check because PredictChromaInter
    // reads them; if that check fails, later code overwrites them.
    if (std::max(std::max(q[0], q[1]), std::max(q[2], q[3])) < threshold) {
      for (auto& v : mb.mv) v = mb.skipMv;
      mb.type = kPSkip;
      mb.cost = 0;
      std::memcpy(mb.pred, m.skipPred, sizeof mb.pred);
      PredictChromaInter(s);
      if (BlockSad(mb.srcU, 8, mb.predU, 8, 8, 8) < threshold && BlockSad(mb.srcV, 8, mb.predV, 8, 8, 8) < threshold) {
        std::memset(mb.mvd, 0, sizeof mb.mvd);
        return;
      }
    }
    // What the search could find would cost more than this P_Skip.
    if (SkipLeavesNothing(s, m.skipPred)) {
      mb.cost = 0;
      std::memcpy(mb.pred, m.skipPred, sizeof mb.pred);
      std::memset(mb.mvd, 0, sizeof mb.mvd);
      return;
    }
    // Only speed level 0 sets marks, so at other levels just the 16x16 type is searched.
    if (s.control.speedLevel == 0) TextureTest(m, q);
    // If the P_Skip vector is a whole-pixel one, its SAD is already the candidate's SAD, so it
    // enters the contest here and is left out of the loop below.
    if (RoundToPixel(skip) == skip) {
      bestCost = skipSad + VectorCost(skip, p16, qp);
      std::memcpy(bestQuadrants, q, sizeof q);
      skipTried = true;
      Note(m, skip);
    }
  }

  // Candidates, rounded to whole pixels, each evaluated once.
  MotionVector list[10];
  int count = 0;
  auto add = [&](MotionVector v) {
    v = RoundToPixel(v);
    for (int i = 0; i < count; ++i) {
      if (list[i] == v) return;
    }
    list[count++] = v;
  };
  if (skipTested) add(skip);
  add(p16);
  add({0, 0});
  if ((avail & kAvailLeft) && s.left.mv[0] != kNoVector) add(UnpackMv(s.left.mv[0]));
  if ((avail & kAvailTop) && s.columns[s.mbX].mv[0] != kNoVector) add(UnpackMv(s.columns[s.mbX].mv[0]));
  if ((avail & kAvailTopRight) && s.columns[s.mbX + 1].mv[0] != kNoVector) add(UnpackMv(s.columns[s.mbX + 1].mv[0]));
  if (s.mbX == 0) add({32, 0});
  if (s.mbY == 0) add({0, 32});
  add(m.g1);
  add(m.g2);
  bool candidateWon = false;
  for (int i = 0; i < count; ++i) {
    const MotionVector v = list[i];
    if (skipTried && v == skip) continue;
    // Candidates outside the limits are dropped, not clamped, so they are neither measured nor
    // noted.
    if (!Inside(mbX + v.x, mbY + v.y, m.searchMinX, m.searchMaxX, m.searchMinY, m.searchMaxY)) continue;
    Note(m, v);
    int q[4];
    const int cost = QuadrantSad16(mb.src, 16, LumaAt(s, mbX + v.x, mbY + v.y), s.ref.strideY, q) + VectorCost(v, p16, qp);
    if (cost < bestCost) {
      bestCost = cost;
      best = v;
      std::memcpy(bestQuadrants, q, sizeof q);
      candidateWon = true;
    }
  }
  // The candidates' winner adds its own marks to those of the P_Skip test. If none won, the
  // quadrants are still those already tested, or zeros, and there is nothing new to learn.
  if (s.control.speedLevel == 0 && candidateWon) TextureTest(m, bestQuadrants);

  // The partitionings.
  int bestPartCost = 16777215, bestType = kP16x16;
  // RefineSearch fills `trial`, and a type that wins swaps the two, so `current` keeps the best
  // prediction. The partitions of a type tile the macroblock, so nothing from an earlier type
  // stays in a finished buffer.
  std::uint8_t* current = m.predA;
  std::uint8_t* trial = m.predB;
  std::uint32_t bestMv[16] = {}, bestMvd[16] = {};
  for (int type = kP16x16; type <= kP8x8; ++type) {
    if (type != kP16x16 && !(m.marks & (1 << type))) continue;
    // Every type starts with a charge for its syntax, scaled by a weight in sixteenths: a decision
    // weight of 20 and a partition weight of 24 would add 480 >> 4 = 30.
    int total = (DecisionWeight(lambdaMode, qp) * kPartitionWeight[type]) >> 4;
    std::uint32_t mvd[16] = {};
    // Vectors of the type tried before are still in the grid; clearing the bits keeps PredictMv
    // from taking them for neighbours.
    m.decided = 0;
    for (int p = 0; p < kPartitionCount[type]; ++p) {
      const Rect& r = kPartitions[type][p];
      const MotionVector pred = PredictMv(s, r.x, r.y, r.w, r.h);
      MotionVector startV = type == kP16x16 ? best : RoundToPixel(pred);
      const int bx = BlockX(s, r.x), by = BlockY(s, r.y);
      // The vertical reach is measured from the block's own position, not from the start vector,
      // so it limits the length of the final vector at whole-pixel precision.
      const int minY = std::max(m.searchMinY, by - kVerticalReach), maxY = std::min(m.searchMaxY, by + kVerticalReach);
      // A predicted vector can point outside the limits. Clamping the position and then deriving
      // the vector again keeps `startV`, its cost and the window in agreement.
      const int sx = std::clamp(bx + startV.x, m.searchMinX, m.searchMaxX);
      const int sy = std::clamp(by + startV.y, minY, maxY);
      startV = {sx - bx, sy - by};
      const SearchWindow window{std::max(m.searchMinX, sx - kSearchWindow), std::min(m.searchMaxX, sx + kSearchWindow),
                                std::max(minY, sy - kSearchWindow), std::min(maxY, sy + kSearchWindow)};
      const int startCost = BlockSad(mb.src + 4 * r.y * 16 + 4 * r.x, 16, LumaAt(s, sx, sy), s.ref.strideY, 4 * r.w, 4 * r.h) +
                            VectorCost(startV, pred, qp);
      const SearchResult found = RefineSearch(s, startV, startCost, pred, r.x, r.y, r.w, r.h, window, trial);
      total += found.cost;
      // The vector has to be stored and its bits set before the next partition is reached, because
      // that partition's predictor may read it. The difference uses the predictor as it stood for
      // this partition.
      SetBlocks(m.grid, r, PackMv(found.v));
      SetBlocks(mvd, r, PackMv({found.v.x - pred.x, found.v.y - pred.y}));
      for (int y = r.y; y < r.y + r.h; ++y) {
        for (int x = r.x; x < r.x + r.w; ++x) m.decided |= static_cast<std::uint16_t>(1u << (y * 4 + x));
      }
    }
    if (total < bestPartCost) {
      bestPartCost = total;
      bestType = type;
      std::swap(current, trial);
      std::memcpy(bestMv, m.grid, sizeof bestMv);
      std::memcpy(bestMvd, mvd, sizeof bestMvd);
    }
  }
  m.decided = 0;

  mb.type = bestType;
  mb.cost = bestPartCost;
  std::memcpy(mb.mv, bestMv, sizeof bestMv);
  std::memcpy(mb.mvd, bestMvd, sizeof bestMvd);
  std::memcpy(mb.pred, current, sizeof mb.pred);
  // The P_Skip vector as a P 16x16 when its plain SAD beats the search.
  if (skipTested && skipSad < bestPartCost) {
    mb.type = kP16x16;
    mb.cost = skipSad + VectorCost(skip, p16, qp);
    for (auto& v : mb.mv) v = mb.skipMv;
    for (auto& v : mb.mvd) v = PackMv({skip.x - p16.x, skip.y - p16.y});
    std::memcpy(mb.pred, m.skipPred, sizeof mb.pred);
  }
}

}  // namespace vexa::h264
