#include "vexa/h264/encoder/deblocking.h"

#include <algorithm>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vexa/h264/common/cavlc_tables.h"

namespace vexa::h264 {

const std::uint8_t kDeblockAlpha[52] = {0,  0,  0,  0,  0,  0,  0,  0,  0,   0,   0,   0,   0,   0,   0,   0,   4,   4,
                                        5,  6,  7,  8,  9,  10, 12, 13, 15,  17,  20,  22,  25,  28,  32,  36,  40,  45,
                                        50, 56, 63, 71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255};
const std::uint8_t kDeblockBeta[52] = {0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  2,  2,
                                       2, 3, 3, 3, 3, 4, 4,  4,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10,
                                       11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18};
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

bool VectorsDiffer(std::uint32_t a, std::uint32_t b) {
  const int ax = static_cast<std::int16_t>(a & 0xFFFF), ay = static_cast<std::int16_t>(a >> 16);
  const int bx = static_cast<std::int16_t>(b & 0xFFFF), by = static_cast<std::int16_t>(b >> 16);
  return std::abs(ax - bx) >= 4 || std::abs(ay - by) >= 4;
}

// Boundary strength between two inter blocks (or intra sides given).
int Strength(bool intraP, bool intraQ, bool mbEdge, bool nonZeroP, bool nonZeroQ, std::uint32_t mvP,
             std::uint32_t mvQ) {
  if (intraP || intraQ) return mbEdge ? 4 : 3;
  if (nonZeroP || nonZeroQ) return 2;
  return VectorsDiffer(mvP, mvQ) ? 1 : 0;
}

// Filters `n` sample lines across one edge: `pix` points at q0 of the first
// line, `step` goes from p0 to q0, `along` from one line to the next.
// bS[i] holds the strength of line i / (n / 4).
}  // namespace

void FilterEdgePlain(std::uint8_t* pix, int step, int along, int n, const int bS[4], int qp, bool chroma) {
  const int alpha = kDeblockAlpha[qp], beta = kDeblockBeta[qp];
  if (alpha == 0 || beta == 0) return;
  if ((bS[0] | bS[1] | bS[2] | bS[3]) == 0) return;
  for (int i = 0; i < n; ++i) {
    const int strength = bS[i * 4 / n];
    if (strength == 0) continue;
    std::uint8_t* q = pix + i * along;
    const int p0 = q[-step], p1 = q[-2 * step], q0 = q[0], q1 = q[step];
    if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) continue;
    if (chroma) {
      if (strength < 4) {
        const int tc = kDeblockTc0[qp][strength - 1] + 1;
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
    const bool ap = std::abs(p2 - p0) < beta, aq = std::abs(q2 - q0) < beta;
    if (strength < 4) {
      const int tc0 = kDeblockTc0[qp][strength - 1];
      const int tc = tc0 + (ap ? 1 : 0) + (aq ? 1 : 0);
      const int delta = std::clamp((((q0 - p0) << 2) + (p1 - q1) + 4) >> 3, -tc, tc);
      q[-step] = Clip255(p0 + delta);
      q[0] = Clip255(q0 - delta);
      if (ap) q[-2 * step] = static_cast<std::uint8_t>(p1 + std::clamp((p2 + ((p0 + q0 + 1) >> 1) - (p1 << 1)) >> 1, -tc0, tc0));
      if (aq) q[step] = static_cast<std::uint8_t>(q1 + std::clamp((q2 + ((p0 + q0 + 1) >> 1) - (q1 << 1)) >> 1, -tc0, tc0));
      continue;
    }
    const bool strong = std::abs(p0 - q0) < ((alpha >> 2) + 2);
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

#if defined(__SSE2__)
namespace {

// Eight lines of the luma filter on 16-bit lanes: p[0..3] are p0..p3 and
// q[0..3] q0..q3 of each line, bS and tC0 per lane; the filtered p0..p2 and
// q0..q2 replace them.
void FilterLuma8(__m128i p[4], __m128i q[4], __m128i bS, __m128i tc0, int alpha, int beta) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi16(1), two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);
  const __m128i vAlpha = _mm_set1_epi16(static_cast<short>(alpha)), vBeta = _mm_set1_epi16(static_cast<short>(beta));
  auto absdiff = [](__m128i a, __m128i b) { return _mm_max_epi16(_mm_sub_epi16(a, b), _mm_sub_epi16(b, a)); };
  auto below = [](__m128i v, __m128i limit) { return _mm_cmplt_epi16(v, limit); };
  auto select = [](__m128i mask, __m128i a, __m128i b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); };
  auto clamp = [](__m128i v, __m128i lo, __m128i hi) { return _mm_min_epi16(_mm_max_epi16(v, lo), hi); };
  const __m128i p0 = p[0], p1 = p[1], p2 = p[2], p3 = p[3], q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3];
  const __m128i d00 = absdiff(p0, q0);
  const __m128i filter = _mm_and_si128(_mm_andnot_si128(_mm_cmpeq_epi16(bS, zero), below(d00, vAlpha)),
                                       _mm_and_si128(below(absdiff(p1, p0), vBeta), below(absdiff(q1, q0), vBeta)));
  const __m128i ap = below(absdiff(p2, p0), vBeta), aq = below(absdiff(q2, q0), vBeta);
  const __m128i strongEdge = _mm_cmpeq_epi16(bS, four);

  // bS below 4.
  const __m128i tc = _mm_sub_epi16(_mm_sub_epi16(tc0, ap), aq);  // the masks are -1 where set
  const __m128i delta = clamp(_mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2),
                                                                         _mm_sub_epi16(p1, q1)), four), 3),
                              _mm_sub_epi16(zero, tc), tc);
  const __m128i max255 = _mm_set1_epi16(255);
  const __m128i np0 = clamp(_mm_add_epi16(p0, delta), zero, max255);
  const __m128i nq0 = clamp(_mm_sub_epi16(q0, delta), zero, max255);
  const __m128i avg = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(p0, q0), one), 1);
  const __m128i ntc0 = _mm_sub_epi16(zero, tc0);
  const __m128i np1 = _mm_add_epi16(p1, clamp(_mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(p2, avg), _mm_slli_epi16(p1, 1)), 1), ntc0, tc0));
  const __m128i nq1 = _mm_add_epi16(q1, clamp(_mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(q2, avg), _mm_slli_epi16(q1, 1)), 1), ntc0, tc0));

  // bS 4.
  const __m128i strong = below(d00, _mm_set1_epi16(static_cast<short>((alpha >> 2) + 2)));
  const __m128i sp = _mm_and_si128(ap, strong), sq = _mm_and_si128(aq, strong);
  const __m128i sum = _mm_add_epi16(_mm_add_epi16(p1, p0), q0);  // p1 + p0 + q0
  const __m128i sumQ = _mm_add_epi16(_mm_add_epi16(q1, q0), p0);
  const __m128i sp0 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(sum, 1), _mm_add_epi16(p2, q1)), four), 3);
  const __m128i sp1 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(p2, sum), two), 2);
  const __m128i sp2 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(p3, p2), 1), _mm_add_epi16(p2, sum)), four), 3);
  const __m128i wp0 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p1, 1), _mm_add_epi16(p0, q1)), two), 2);
  const __m128i sq0 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(sumQ, 1), _mm_add_epi16(q2, p1)), four), 3);
  const __m128i sq1 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(q2, sumQ), two), 2);
  const __m128i sq2 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(q3, q2), 1), _mm_add_epi16(q2, sumQ)), four), 3);
  const __m128i wq0 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q1, 1), _mm_add_epi16(q0, p1)), two), 2);

  const __m128i weak = _mm_andnot_si128(strongEdge, filter), hard = _mm_and_si128(strongEdge, filter);
  p[0] = select(weak, np0, select(hard, select(sp, sp0, wp0), p0));
  q[0] = select(weak, nq0, select(hard, select(sq, sq0, wq0), q0));
  p[1] = select(_mm_and_si128(weak, ap), np1, select(_mm_and_si128(hard, sp), sp1, p1));
  q[1] = select(_mm_and_si128(weak, aq), nq1, select(_mm_and_si128(hard, sq), sq1, q1));
  p[2] = select(_mm_and_si128(hard, sp), sp2, p2);
  q[2] = select(_mm_and_si128(hard, sq), sq2, q2);
}


// Sixteen lines of the luma filter on byte vectors p3, p2, p1, p0, q0, q1, q2, q3 (in place).
void FilterLuma16(__m128i rows[8], const int bS[4], int qp, int alpha, int beta) {
  auto tc0Of = [&](int b) { return b >= 1 && b <= 3 ? kDeblockTc0[qp][b - 1] : 0; };
  const __m128i zero = _mm_setzero_si128();
  __m128i out[2][8];
  for (int half = 0; half < 2; ++half) {
    const int b0 = bS[2 * half], b1 = bS[2 * half + 1];
    const __m128i vbS = _mm_setr_epi16(static_cast<short>(b0), static_cast<short>(b0), static_cast<short>(b0), static_cast<short>(b0),
                                       static_cast<short>(b1), static_cast<short>(b1), static_cast<short>(b1), static_cast<short>(b1));
    const short t0 = static_cast<short>(tc0Of(b0)), t1 = static_cast<short>(tc0Of(b1));
    const __m128i vtc0 = _mm_setr_epi16(t0, t0, t0, t0, t1, t1, t1, t1);
    __m128i p[4], q[4];
    for (int k = 0; k < 4; ++k) {
      const __m128i pr = rows[3 - k], qr = rows[4 + k];
      p[k] = half == 0 ? _mm_unpacklo_epi8(pr, zero) : _mm_unpackhi_epi8(pr, zero);
      q[k] = half == 0 ? _mm_unpacklo_epi8(qr, zero) : _mm_unpackhi_epi8(qr, zero);
    }
    FilterLuma8(p, q, vbS, vtc0, alpha, beta);
    for (int k = 0; k < 3; ++k) {
      out[half][k] = p[k];
      out[half][4 + k] = q[k];
    }
  }
  for (int k = 0; k < 3; ++k) {
    rows[3 - k] = _mm_packus_epi16(out[0][k], out[1][k]);
    rows[4 + k] = _mm_packus_epi16(out[0][4 + k], out[1][4 + k]);
  }
}
}  // namespace
#endif

void FilterLumaRows(std::uint8_t* pix, int stride, const int bS[4], int qp) {
#if defined(__SSE2__)
  const int alpha = kDeblockAlpha[qp], beta = kDeblockBeta[qp];
  if (alpha == 0 || beta == 0) return;
  if ((bS[0] | bS[1] | bS[2] | bS[3]) == 0) return;
  __m128i rows[8];  // p3, p2, p1, p0, q0, q1, q2, q3
  for (int k = 0; k < 8; ++k) rows[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pix + (k - 4) * stride));
  FilterLuma16(rows, bS, qp, alpha, beta);
  for (int k = 1; k < 7; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(pix + (k - 4) * stride), rows[k]);
#else
  FilterEdgePlain(pix, stride, 1, 16, bS, qp, false);
#endif
}

void FilterLumaColumns(std::uint8_t* pix, int stride, const int bS[4], int qp) {
#if defined(__SSE2__)
  const int alpha = kDeblockAlpha[qp], beta = kDeblockBeta[qp];
  if (alpha == 0 || beta == 0) return;
  if ((bS[0] | bS[1] | bS[2] | bS[3]) == 0) return;
  // The eight samples p3..q3 of each of the 16 rows, turned into eight
  // vectors of 16 lines, filtered, and turned back.
  __m128i a[16];
  for (int n = 0; n < 16; ++n) a[n] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pix + n * stride - 4));
  __m128i t1[8], t2[8], cols[8];
  for (int i = 0; i < 8; ++i) t1[i] = _mm_unpacklo_epi8(a[2 * i], a[2 * i + 1]);
  for (int g = 0; g < 4; ++g) {
    t2[2 * g] = _mm_unpacklo_epi16(t1[2 * g], t1[2 * g + 1]);
    t2[2 * g + 1] = _mm_unpackhi_epi16(t1[2 * g], t1[2 * g + 1]);
  }
  for (int half = 0; half < 2; ++half) {  // columns 0..3, then 4..7
    const __m128i top0 = _mm_unpacklo_epi32(t2[half], t2[2 + half]), top1 = _mm_unpackhi_epi32(t2[half], t2[2 + half]);
    const __m128i bot0 = _mm_unpacklo_epi32(t2[4 + half], t2[6 + half]), bot1 = _mm_unpackhi_epi32(t2[4 + half], t2[6 + half]);
    cols[4 * half + 0] = _mm_unpacklo_epi64(top0, bot0);
    cols[4 * half + 1] = _mm_unpackhi_epi64(top0, bot0);
    cols[4 * half + 2] = _mm_unpacklo_epi64(top1, bot1);
    cols[4 * half + 3] = _mm_unpackhi_epi64(top1, bot1);
  }
  FilterLuma16(cols, bS, qp, alpha, beta);
  for (int half = 0; half < 2; ++half) {  // rows 0..7, then 8..15
    auto pair = [&](int k) {
      return half == 0 ? _mm_unpacklo_epi8(cols[k], cols[k + 1]) : _mm_unpackhi_epi8(cols[k], cols[k + 1]);
    };
    const __m128i c01 = pair(0), c23 = pair(2), c45 = pair(4), c67 = pair(6);
    const __m128i lo03 = _mm_unpacklo_epi16(c01, c23), hi03 = _mm_unpackhi_epi16(c01, c23);
    const __m128i lo47 = _mm_unpacklo_epi16(c45, c67), hi47 = _mm_unpackhi_epi16(c45, c67);
    const __m128i r[4] = {_mm_unpacklo_epi32(lo03, lo47), _mm_unpackhi_epi32(lo03, lo47), _mm_unpacklo_epi32(hi03, hi47),
                          _mm_unpackhi_epi32(hi03, hi47)};
    for (int k = 0; k < 4; ++k) {
      std::uint8_t* row = pix + (8 * half + 2 * k) * stride - 4;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row), r[k]);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row + stride), _mm_unpackhi_epi64(r[k], r[k]));
    }
  }
#else
  FilterEdgePlain(pix, 1, stride, 16, bS, qp, false);
#endif
}


void DeblockMacroblock(DeblockEdge* columns, DeblockEdge& left, const DeblockMacroblockInfo& mb, int mbX, int mbY,
                       std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int strideY, int strideC) {
  static constexpr std::uint32_t kZero[16] = {};
  const std::uint32_t* mv = mb.intra ? kZero : mb.mv;
  auto nz = [&](int b) { return ((mb.nonZero >> b) & 1) != 0; };
  // Strengths: [edge][line group], vertical edges (x = 0, 4, 8, 12) then horizontal.
  int vertical[4][4] = {}, horizontal[4][4] = {};
  DeblockEdge& top = columns[mbX];
  // An inter macroblock with one vector everywhere has inner strengths from
  // its non-zero blocks alone.
  bool oneVector = !mb.intra;
  for (int b = 1; b < 16 && oneVector; ++b) oneVector = mv[b] == mv[0];
  for (int e = 0; e < 4; ++e) {
    for (int k = 0; k < 4; ++k) {
      const int qv = k * 4 + e, qh = e * 4 + k;  // the q block of line group k
      if (e == 0) {
        if (mbX > 0)
          vertical[e][k] = Strength(left.intra, mb.intra, true, (left.nonZero >> k) & 1, nz(qv), left.mv[k], mv[qv]);
        if (mbY > 0)
          horizontal[e][k] = Strength(top.intra, mb.intra, true, (top.nonZero >> k) & 1, nz(qh), top.mv[k], mv[qh]);
      } else if (oneVector) {
        vertical[e][k] = (nz(qv - 1) || nz(qv)) ? 2 : 0;
        horizontal[e][k] = (nz(qh - 4) || nz(qh)) ? 2 : 0;
      } else {
        vertical[e][k] = Strength(mb.intra, mb.intra, false, nz(qv - 1), nz(qv), mv[qv - 1], mv[qv]);
        horizontal[e][k] = Strength(mb.intra, mb.intra, false, nz(qh - 4), nz(qh), mv[qh - 4], mv[qh]);
      }
    }
  }
  const int qpLeft = (left.qp + mb.qp + 1) >> 1, qpTop = (top.qp + mb.qp + 1) >> 1;
  const int qpcLeft = (kChromaQp[left.qp] + kChromaQp[mb.qp] + 1) >> 1;
  const int qpcTop = (kChromaQp[top.qp] + kChromaQp[mb.qp] + 1) >> 1;
  const int qpc = kChromaQp[mb.qp];
  for (int e = 0; e < 4; ++e) {
    if (e > 0 || mbX > 0) FilterLumaColumns(y + 4 * e, strideY, vertical[e], e == 0 ? qpLeft : mb.qp);
  }
  for (int e = 0; e < 4; ++e) {
    if (e > 0 || mbY > 0) FilterLumaRows(y + 4 * e * strideY, strideY, horizontal[e], e == 0 ? qpTop : mb.qp);
  }
  for (std::uint8_t* plane : {u, v}) {
    // Chroma edges 0 and 4 take the strengths of luma edges 0 and 8.
    if (mbX > 0) FilterEdgePlain(plane, 1, strideC, 8, vertical[0], qpcLeft, true);
    FilterEdgePlain(plane + 4, 1, strideC, 8, vertical[2], qpc, true);
    if (mbY > 0) FilterEdgePlain(plane, strideC, 1, 8, horizontal[0], qpcTop, true);
    FilterEdgePlain(plane + 4 * strideC, strideC, 1, 8, horizontal[2], qpc, true);
  }
  // This macroblock for its neighbours.
  top.intra = left.intra = mb.intra;
  top.qp = left.qp = static_cast<std::uint8_t>(mb.qp);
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
  info.qp = s.rate.lastQp;
  info.nonZero = 0;
  for (int b = 0; b < 16; ++b) info.nonZero |= static_cast<std::uint16_t>((mb.totalCoeff[b] != 0) << b);
  info.mv = mb.mv;
  DeblockMacroblock(s.deblockColumns, s.deblockLeft, info, s.mbX, s.mbY, s.reconY, s.reconU, s.reconV,
                    s.reconStrideY, s.reconStrideC);
}

}  // namespace vexa::h264
