/*
 * Smooths block edges in the reconstructed picture, one macroblock at a time. DeblockMacroblock
 * derives a strength of 0 to 4 for every group of four luma lines from intra flags, non-zero
 * blocks and vectors, then filters the vertical edges before the horizontal ones. The strengths,
 * with thresholds looked up by QP, steer the edge filters, which run on SSE2 where available and
 * otherwise in FilterEdgePlain. What the right and lower neighbours will need is kept in `left`
 * and `columns`, so macroblocks have to come in raster order, each after its own samples are
 * complete.
 */
#include "vexa/h264/encoder/deblocking.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vexa/h264/common/cavlc_tables.h"
#include "vexa/h264/common/sse2_kernels.h"

namespace vexa::h264 {

// Indexed directly by a QP of 0 to 51; no caller here clamps it. At QP 40 the thresholds are alpha
// 80 and beta 13, and the clipping row is {4, 5, 7}.
const std::uint8_t kDeblockAlpha[52] = {0,  0,  0,  0,  0,  0,  0,  0,  0,   0,   0,   0,   0,   0,   0,   0,   4,   4,
                                        5,  6,  7,  8,  9,  10, 12, 13, 15,  17,  20,  22,  25,  28,  32,  36,  40,  45,
                                        50, 56, 63, 71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255};
const std::uint8_t kDeblockBeta[52] = {0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  2,  2,
                                       2, 3, 3, 3, 3, 4, 4,  4,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10,
                                       11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18};
// The column is bS - 1, so only strengths 1 to 3 may index it; bS 0 filters nothing and bS 4 uses
// fixed averages without clipping.
const std::uint8_t kDeblockTc0[52][3] = {
    {0, 0, 0},   {0, 0, 0},   {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},   {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},   {0, 0, 0},   {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},   {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},   {0, 0, 1},   {0, 0, 1},    {0, 0, 1},    {0, 0, 1},    {0, 1, 1},   {0, 1, 1},   {1, 1, 1},
    {1, 1, 1},   {1, 1, 1},   {1, 1, 1},    {1, 1, 2},    {1, 1, 2},    {1, 1, 2},   {1, 1, 2},   {1, 2, 3},
    {1, 2, 3},   {2, 2, 3},   {2, 2, 4},    {2, 3, 4},    {2, 3, 4},    {3, 3, 5},   {3, 4, 6},   {3, 4, 6},
    {4, 5, 7},   {4, 5, 8},   {4, 6, 9},    {5, 7, 10},   {6, 8, 11},   {6, 8, 13},  {7, 10, 14}, {8, 11, 16},
    {9, 12, 18}, {10, 13, 20}, {11, 15, 23}, {13, 17, 25}};

namespace {

std::uint8_t Clip255(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// A vector packs x in the low and y in the high 16 bits. The casts restore the signs: without them
// an x of -1 would read as 65535. The limit of 4 is one whole luma sample in quarter-sample units,
// so x = 3 against x = -1 differs, while 3 against 0 does not.
bool VectorsDiffer(std::uint32_t a, std::uint32_t b) {
  const int ax = static_cast<std::int16_t>(a & 0xFFFF), ay = static_cast<std::int16_t>(a >> 16);
  const int bx = static_cast<std::int16_t>(b & 0xFFFF), by = static_cast<std::int16_t>(b >> 16);
  return std::abs(ax - bx) >= 4 || std::abs(ay - by) >= 4;
}

// Boundary strength between two inter blocks (or intra sides given).
int Strength(bool intraP, bool intraQ, bool mbEdge, bool nonZeroP, bool nonZeroQ, std::uint32_t mvP,
             std::uint32_t mvQ) {
  // The tests run from strongest to weakest, and the first that holds decides. Only intra blocks
  // tell a macroblock edge (4) from an inner one (3).
  if (intraP || intraQ) return mbEdge ? 4 : 3;
  if (nonZeroP || nonZeroQ) return 2;
  return VectorsDiffer(mvP, mvQ) ? 1 : 0;
}

// Filters `n` sample lines across one edge: `pix` points at q0 of the first
// line, `step` goes from p0 to q0, `along` from one line to the next.
// bS[i] holds the strength of line i / (n / 4).
}  // namespace

void FilterEdgePlain(std::uint8_t* pix, int step, int along, int n, const int bS[4], int qp, bool chroma) {
  // One QP serves both tables because the filter offsets are 0.
  const int alpha = kDeblockAlpha[qp], beta = kDeblockBeta[qp];
  if (alpha == 0 || beta == 0) return;
  if ((bS[0] | bS[1] | bS[2] | bS[3]) == 0) return;
  for (int i = 0; i < n; ++i) {
    const int strength = bS[i * 4 / n];
    if (strength == 0) continue;
    std::uint8_t* q = pix + i * along;
    // The samples are copied before anything is written, so each formula below works on unfiltered
    // values, whatever the order of the stores.
    const int p0 = q[-step], p1 = q[-2 * step], q0 = q[0], q1 = q[step];
    // A step of alpha or more across the edge, or of beta or more beside it, is taken for picture
    // content and left alone.
    if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) continue;
    if (chroma) {
      if (strength < 4) {
        // Chroma uses tC0 + 1 and changes only p0 and q0, without looking at p2 or q2.
        const int tc = kDeblockTc0[qp][strength - 1] + 1;
        // At QP 40 with bS 1, p1 = p0 = 60 and q0 = q1 = 70 give (40 - 10 + 4) >> 3 = 4, inside
        // the limit of 5, so the edge becomes 64 | 66.
        const int delta = std::clamp((((q0 - p0) << 2) + (p1 - q1) + 4) >> 3, -tc, tc);
        q[-step] = Clip255(p0 + delta);
        q[0] = Clip255(q0 - delta);
      } else {
        q[-step] = static_cast<std::uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
        q[0] = static_cast<std::uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
      }
      continue;
    }
    const int p2 = q[-3 * step], q2 = q[2 * step];
    // Tells for each side whether it is flat up to its third sample. A flat side may have more of
    // its samples changed.
    const bool ap = std::abs(p2 - p0) < beta, aq = std::abs(q2 - q0) < beta;
    if (strength < 4) {
      const int tc0 = kDeblockTc0[qp][strength - 1];
      // Each flat side widens the clipping range for p0 and q0 by one; p1 and q1 below stay
      // limited by tC0 itself.
      const int tc = tc0 + (ap ? 1 : 0) + (aq ? 1 : 0);
      const int delta = std::clamp((((q0 - p0) << 2) + (p1 - q1) + 4) >> 3, -tc, tc);
      q[-step] = Clip255(p0 + delta);
      q[0] = Clip255(q0 - delta);
      // No Clip255 is needed: the change moves p1 at most to the mean of p2 and the rounded mean
      // of p0 and q0, which is already within 0 to 255.
      if (ap) q[-2 * step] = static_cast<std::uint8_t>(p1 + std::clamp((p2 + ((p0 + q0 + 1) >> 1) - (p1 << 1)) >> 1, -tc0, tc0));
      if (aq) q[step] = static_cast<std::uint8_t>(q1 + std::clamp((q2 + ((p0 + q0 + 1) >> 1) - (q1 << 1)) >> 1, -tc0, tc0));
      continue;
    }
    // For bS 4 the long filter also needs a small step across the edge: at alpha 80 the difference
    // must be below 22.
    const bool strong = std::abs(p0 - q0) < ((alpha >> 2) + 2);
    // The long filter changes three samples on this side and reads a fourth, p3, so `pix` needs
    // four valid samples on both sides of the edge. A side that fails the test changes only p0,
    // and the two sides decide independently.
    if (ap && strong) {
      const int p3 = q[-4 * step];
      q[-step] = static_cast<std::uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
      q[-2 * step] = static_cast<std::uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
      q[-3 * step] = static_cast<std::uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
      q[-step] = static_cast<std::uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (aq && strong) {
      const int q3 = q[3 * step];
      q[0] = static_cast<std::uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
      q[step] = static_cast<std::uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
      q[2 * step] = static_cast<std::uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
      q[0] = static_cast<std::uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    }
  }
}

namespace {

// A luma edge of 16 lines: rows across a horizontal edge, or columns across
// a vertical one. With SSE2 the 16 lines go at once; edges whose segments
// mix bS 4 with lower strengths take the plain loop, which the encoder's
// own edges never need (bS 4 only stands on a macroblock edge next to an
// intra macroblock, along the whole edge).
template <bool kVertical>
void FilterLuma16(std::uint8_t* pix, int stride, const int bS[4], int qp) {
  const int step = kVertical ? 1 : stride, along = kVertical ? stride : 1;
#if defined(__SSE2__)
  std::uint8_t strength[4], tc0[4];  // per 4 lines, as the vector filter reads them
  for (int k = 0; k < 4; ++k) {
    strength[k] = static_cast<std::uint8_t>(bS[k]);
    // The range test keeps bS 0 and 4 from indexing outside the three columns; their entry is 0.
    tc0[k] = bS[k] >= 1 && bS[k] <= 3 ? kDeblockTc0[qp][bS[k] - 1] : 0;
  }
  const int alpha = kDeblockAlpha[qp], beta = kDeblockBeta[qp];
  const sse2::EdgeKind kind = sse2::KindOf(bS, alpha, beta);
  if (kind == sse2::EdgeKind::kNone) return;
  if (kind == sse2::EdgeKind::kMixed) return FilterEdgePlain(pix, step, along, 16, bS, qp, false);
  if constexpr (kVertical) sse2::LumaVerticalEdge(pix, stride, kind, strength, tc0, alpha, beta);
  else sse2::LumaHorizontalEdge(pix, stride, kind, strength, tc0, alpha, beta);
#else
  FilterEdgePlain(pix, step, along, 16, bS, qp, false);
#endif
}

#if defined(__SSE2__)
// A chroma edge of 8 lines, p1, p0, q0 and q1 of each line in one 16-bit
// lane: p0 and q0 come back filtered, as the plain loop filters them.
void FilterChroma8(__m128i p1, __m128i& p0, __m128i& q0, __m128i q1, const int bS[4], int qp) {
  // Line i takes bS[i / 2].
  const __m128i strength = _mm_set_epi16(static_cast<short>(bS[3]), static_cast<short>(bS[3]), static_cast<short>(bS[2]),
                                         static_cast<short>(bS[2]), static_cast<short>(bS[1]), static_cast<short>(bS[1]),
                                         static_cast<short>(bS[0]), static_cast<short>(bS[0]));
  // The same tC0 + 1 as in the plain chroma branch. Lanes with bS 0 or 4 get 0, which does no harm
  // because the selects at the end discard their clipped result.
  auto tcOf = [&](int b) { return static_cast<short>(b >= 1 && b <= 3 ? kDeblockTc0[qp][b - 1] + 1 : 0); };
  // _mm_set_epi16 takes the highest lane first, hence the descending order here and in `strength`:
  // lanes 0 and 1 end up with bS[0].
  const __m128i tc = _mm_set_epi16(tcOf(bS[3]), tcOf(bS[3]), tcOf(bS[2]), tcOf(bS[2]), tcOf(bS[1]), tcOf(bS[1]), tcOf(bS[0]),
                                   tcOf(bS[0]));
  const __m128i zero = _mm_setzero_si128();
  // Chroma filtering uses no samples beyond p1 and q1, so the outer lanes are filled with zero.
  sse2::EdgeLanes l{zero, zero, p1, p0, q0, q1, zero, zero};
  const __m128i on = _mm_cmpgt_epi16(strength, zero);
  const __m128i mask = sse2::FilterMask(l, on, _mm_set1_epi16(kDeblockAlpha[qp]), _mm_set1_epi16(kDeblockBeta[qp]));
  const __m128i strong = _mm_cmpeq_epi16(strength, _mm_set1_epi16(4));
  // bS below 4: the clipped delta.
  const __m128i four = _mm_set1_epi16(4);
  // The sum stays within about 1280 either way, so 16-bit lanes cannot overflow. The shift that
  // follows must be arithmetic to round negative deltas as the plain loop does.
  __m128i delta = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1));
  delta = _mm_srai_epi16(_mm_add_epi16(delta, four), 3);
  delta = sse2::Clamp16(delta, _mm_sub_epi16(zero, tc), tc);
  const __m128i max = _mm_set1_epi16(255);
  const __m128i p0n = sse2::Clamp16(_mm_add_epi16(p0, delta), zero, max);
  const __m128i q0n = sse2::Clamp16(_mm_sub_epi16(q0, delta), zero, max);
  // bS 4.
  const __m128i two = _mm_set1_epi16(2);
  const __m128i p0s = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p1, 1), p0), _mm_add_epi16(q1, two)), 2);
  const __m128i q0s = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q1, 1), q0), _mm_add_epi16(p1, two)), 2);
  // Both results were computed for every lane from the unfiltered inputs; here each lane picks the
  // bS 4 or the clipped one, and lanes outside the mask keep their sample.
  p0 = sse2::Select16(mask, sse2::Select16(strong, p0s, p0n), p0);
  q0 = sse2::Select16(mask, sse2::Select16(strong, q0s, q0n), q0);
}

__m128i LoadRow8(const std::uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}
void StoreRow8(std::uint8_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
}
#endif

// The same early exits as in FilterEdgePlain, taken before any samples are loaded. They also let
// DeblockMacroblock call the chroma filters without testing the strengths first.
bool ChromaEdgeIdle(const int bS[4], int qp) {
  return kDeblockAlpha[qp] == 0 || kDeblockBeta[qp] == 0 || (bS[0] | bS[1] | bS[2] | bS[3]) == 0;
}

}  // namespace

void FilterChromaRows(std::uint8_t* pix, int stride, const int bS[4], int qp) {
  if (ChromaEdgeIdle(bS, qp)) return;
#if defined(__SSE2__)
  __m128i p0 = LoadRow8(pix - stride), q0 = LoadRow8(pix);
  FilterChroma8(LoadRow8(pix - 2 * stride), p0, q0, LoadRow8(pix + stride), bS, qp);
  StoreRow8(pix - stride, p0);
  StoreRow8(pix, q0);
#else
  FilterEdgePlain(pix, stride, 1, 8, bS, qp, true);
#endif
}

void FilterChromaColumns(std::uint8_t* pix, int stride, const int bS[4], int qp) {
  if (ChromaEdgeIdle(bS, qp)) return;
#if defined(__SSE2__)
  // The four samples p1 p0 q0 q1 of each row, turned into four rows of 8.
  __m128i w[8];
  for (int i = 0; i < 8; ++i) {
    std::uint32_t word;
    // Reads exactly the four bytes from p1 to q1; memcpy allows any alignment.
    std::memcpy(&word, pix + i * stride - 2, 4);
    w[i] = _mm_cvtsi32_si128(static_cast<int>(word));
  }
  const __m128i zero = _mm_setzero_si128();
  // Bytes of rows 0..7 interleaved: a holds rows 0-3, b rows 4-7, sample by sample.
  const __m128i r01 = _mm_unpacklo_epi8(w[0], w[1]), r23 = _mm_unpacklo_epi8(w[2], w[3]);
  const __m128i r45 = _mm_unpacklo_epi8(w[4], w[5]), r67 = _mm_unpacklo_epi8(w[6], w[7]);
  const __m128i a = _mm_unpacklo_epi16(r01, r23), b = _mm_unpacklo_epi16(r45, r67);
  // a: p1 of rows 0-3, p0 of rows 0-3, q0..., q1...; the same in b for rows 4-7.
  const __m128i lo = _mm_unpacklo_epi32(a, b), hi = _mm_unpackhi_epi32(a, b);
  // lo: p1 rows 0-7 (bytes 0-7), p0 rows 0-7 (bytes 8-15); hi: q0, q1.
  const __m128i p1 = _mm_unpacklo_epi8(lo, zero), q1 = _mm_unpackhi_epi8(hi, zero);
  __m128i p0 = _mm_unpackhi_epi8(lo, zero), q0 = _mm_unpacklo_epi8(hi, zero);
  FilterChroma8(p1, p0, q0, q1, bS, qp);
  // Interleaves p0 and q0 so that bytes 2i and 2i + 1 are the pair of row i. Only these two go
  // back, at pix - 1, since p1 and q1 are unchanged.
  const __m128i pairs = _mm_unpacklo_epi8(_mm_packus_epi16(p0, p0), _mm_packus_epi16(q0, q0));
  alignas(16) std::uint8_t out[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(out), pairs);
  for (int i = 0; i < 8; ++i) std::memcpy(pix + i * stride - 1, out + 2 * i, 2);
#else
  FilterEdgePlain(pix, 1, stride, 8, bS, qp, true);
#endif
}

void FilterLumaRows(std::uint8_t* pix, int stride, const int bS[4], int qp) { FilterLuma16<false>(pix, stride, bS, qp); }

void FilterLumaColumns(std::uint8_t* pix, int stride, const int bS[4], int qp) { FilterLuma16<true>(pix, stride, bS, qp); }

void DeblockMacroblock(DeblockEdge* columns, DeblockEdge& left, const DeblockMacroblockInfo& mb, int mbX, int mbY,
                       std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int strideY, int strideC) {
  // Stands in for the vectors of an intra macroblock, so mb.mv is not read for one and its
  // neighbours record zero vectors.
  static constexpr std::uint32_t kZero[16] = {};
  const std::uint32_t* mv = mb.intra ? kZero : mb.mv;
  auto nz = [&](int b) { return ((mb.nonZero >> b) & 1) != 0; };
  // Strengths: [edge][line group], vertical edges (x = 0, 4, 8, 12) then horizontal.
  int vertical[4][4] = {}, horizontal[4][4] = {};
  // Until the end of this call the entry still describes the macroblock above, just as `left`
  // describes the one before.
  DeblockEdge& top = columns[mbX];
  // An inter macroblock with one vector everywhere has inner strengths from
  // its non-zero blocks alone.
  bool oneVector = !mb.intra;
  for (int b = 1; b < 16 && oneVector; ++b) oneVector = mv[b] == mv[0];
  // Without levels, the inner edges of such a macroblock are all 0.
  const int edges = oneVector && mb.nonZero == 0 ? 1 : 4;
  for (int e = 0; e < edges; ++e) {
    for (int k = 0; k < 4; ++k) {
      // For k = 2 and e = 1, qv is block 9 with block 8 to its left, and qh is block 6 with block
      // 2 above it.
      const int qv = k * 4 + e, qh = e * 4 + k;  // the q block of line group k
      if (e == 0) {
        if (mbX > 0)
          vertical[e][k] = Strength(left.intra, mb.intra, true, (left.nonZero >> k) & 1, nz(qv), left.mv[k], mv[qv]);
        if (mbY > 0)
          horizontal[e][k] = Strength(top.intra, mb.intra, true, (top.nonZero >> k) & 1, nz(qh), top.mv[k], mv[qh]);
      } else if (oneVector) {
        // Equal vectors can never give strength 1, so only the levels matter.
        vertical[e][k] = (nz(qv - 1) || nz(qv)) ? 2 : 0;
        horizontal[e][k] = (nz(qh - 4) || nz(qh)) ? 2 : 0;
      } else {
        vertical[e][k] = Strength(mb.intra, mb.intra, false, nz(qv - 1), nz(qv), mv[qv - 1], mv[qv]);
        horizontal[e][k] = Strength(mb.intra, mb.intra, false, nz(qh - 4), nz(qh), mv[qh - 4], mv[qh]);
      }
    }
  }
  const int qpLeft = (left.qp + mb.qp + 1) >> 1, qpTop = (top.qp + mb.qp + 1) >> 1;
  // Each QP is mapped to its chroma value before averaging; mapping the average instead could give
  // another result. The neighbours' QPs index the table even at picture edges, where the result
  // goes unused, so they must be valid there too.
  const int qpcLeft = (kChromaQp[left.qp] + kChromaQp[mb.qp] + 1) >> 1;
  const int qpcTop = (kChromaQp[top.qp] + kChromaQp[mb.qp] + 1) >> 1;
  const int qpc = kChromaQp[mb.qp];
  auto any = [](const int bS[4]) { return (bS[0] | bS[1] | bS[2] | bS[3]) != 0; };
  // Vertical edges go first, from left to right, then horizontal ones from top to bottom. Later
  // edges read samples that earlier ones changed, so another order would give a picture that
  // differs from the decoder's.
  for (int e = 0; e < 4; ++e) {
    if ((e > 0 || mbX > 0) && any(vertical[e])) FilterLumaColumns(y + 4 * e, strideY, vertical[e], e == 0 ? qpLeft : mb.qp);
  }
  for (int e = 0; e < 4; ++e) {
    if ((e > 0 || mbY > 0) && any(horizontal[e]))
      FilterLumaRows(y + 4 * e * strideY, strideY, horizontal[e], e == 0 ? qpTop : mb.qp);
  }
  for (std::uint8_t* plane : {u, v}) {
    // Chroma edges 0 and 4 take the strengths of luma edges 0 and 8.
    if (mbX > 0) FilterChromaColumns(plane, strideC, vertical[0], qpcLeft);
    FilterChromaColumns(plane + 4, strideC, vertical[2], qpc);
    if (mbY > 0) FilterChromaRows(plane, strideC, horizontal[0], qpcTop);
    FilterChromaRows(plane + 4 * strideC, strideC, horizontal[2], qpc);
  }
  // This macroblock for its neighbours.
  top.intra = left.intra = mb.intra;
  top.qp = left.qp = static_cast<std::uint8_t>(mb.qp);
  // Cleared first because the loop only ORs bits in. `top` keeps the bottom row, blocks 12 to 15,
  // and `left` the right column, blocks 3, 7, 11 and 15.
  top.nonZero = left.nonZero = 0;
  for (int k = 0; k < 4; ++k) {
    top.nonZero |= static_cast<std::uint8_t>(nz(12 + k) << k);
    left.nonZero |= static_cast<std::uint8_t>(nz(4 * k + 3) << k);
    top.mv[k] = mv[12 + k];
    left.mv[k] = mv[4 * k + 3];
  }
}

void DeblockMacroblock(EncoderState& s) {
  const MacroblockWork& mb = s.mb;
  DeblockMacroblockInfo info;
  info.intra = mb.type == kIntra4x4 || mb.type == kIntra16x16;
  // The QP comes from the rate state, so this has to run before lastQp moves on to another
  // macroblock.
  info.qp = s.rate.lastQp;
  info.nonZero = 0;
  // Packs the level counts into one bit per block: a count of 3 in block 5 sets bit 5, value 32.
  for (int b = 0; b < 16; ++b) info.nonZero |= static_cast<std::uint16_t>((mb.totalCoeff[b] != 0) << b);
  info.mv = mb.mv;
  DeblockMacroblock(s.deblockColumns, s.deblockLeft, info, s.mbX, s.mbY, s.reconY, s.reconU, s.reconV,
                    s.reconStrideY, s.reconStrideC);
}

}  // namespace vexa::h264
