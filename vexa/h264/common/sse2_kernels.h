// SSE2 building blocks shared by the decoder's and the encoder's vector
// paths: the 4x4 inverse transform on 32-bit lanes, its reconstruction
// onto a prediction, and the luma edge filter over 16 lines. Each side
// keeps its portable code, which its tests compare these against.
#pragma once

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vexa::h264::sse2 {

// ---- Inverse transform ----

// Four vectors of four 32-bit lanes transposed in place.
inline void Transpose4x4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
  const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(ab0, cd0);
  b = _mm_unpackhi_epi64(ab0, cd0);
  c = _mm_unpacklo_epi64(ab1, cd1);
  d = _mm_unpackhi_epi64(ab1, cd1);
}

// One pass of the 4-point inverse transform over four vectors (element k
// of the pass in vector k).
inline void InversePass(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3) {
  const __m128i e0 = _mm_add_epi32(x0, x2), e1 = _mm_sub_epi32(x0, x2);
  const __m128i e2 = _mm_sub_epi32(_mm_srai_epi32(x1, 1), x3), e3 = _mm_add_epi32(x1, _mm_srai_epi32(x3, 1));
  x0 = _mm_add_epi32(e0, e3);
  x1 = _mm_add_epi32(e1, e2);
  x2 = _mm_sub_epi32(e1, e2);
  x3 = _mm_sub_epi32(e0, e3);
}

// The 4x4 inverse transform (rows, then columns) of `d` in raster order,
// before the final rounding: rows[i] holds output row i.
inline void InverseTransform4x4(const std::int32_t* d, __m128i (&rows)[4]) {
  __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4));
  __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 8));
  __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 12));
  Transpose4x4(r0, r1, r2, r3);  // r_k: element k of every row
  InversePass(r0, r1, r2, r3);   // the row transforms
  Transpose4x4(r0, r1, r2, r3);  // r_i: row i
  InversePass(r0, r1, r2, r3);   // the column transforms; r_i is output row i
  rows[0] = r0;
  rows[1] = r1;
  rows[2] = r2;
  rows[3] = r3;
}

// dst = Clip1(pred + ((rows + 32) >> 6)) for a 4x4 block; `dst` may be
// `pred`. The 16-bit saturation on the way gives the same clipped samples
// as sums on 32 bits would.
inline void AddResidual4x4(const __m128i (&rows)[4], const std::uint8_t* pred, int predStride, std::uint8_t* dst,
                           int dstStride) {
  const __m128i round = _mm_set1_epi32(32);
  auto scaled = [&](int i) { return _mm_srai_epi32(_mm_add_epi32(rows[i], round), 6); };
  const __m128i h01 = _mm_packs_epi32(scaled(0), scaled(1));
  const __m128i h23 = _mm_packs_epi32(scaled(2), scaled(3));
  const __m128i zero = _mm_setzero_si128();
  auto row = [&](int i) {
    std::uint32_t word;
    std::memcpy(&word, pred + i * predStride, 4);
    return _mm_cvtsi32_si128(static_cast<int>(word));
  };
  const __m128i p01 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(row(0), row(1)), zero);
  const __m128i p23 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(row(2), row(3)), zero);
  const __m128i out = _mm_packus_epi16(_mm_adds_epi16(p01, h01), _mm_adds_epi16(p23, h23));
  alignas(16) std::uint8_t bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), out);
  for (int i = 0; i < 4; ++i) std::memcpy(dst + i * dstStride, bytes + 4 * i, 4);
}

// ---- Deblocking ----

// Per-sample copies of four per-segment bytes, each repeated 4 times (16
// lanes of luma).
inline __m128i SegmentsToLanes4(const std::uint8_t* v) {
  std::uint32_t word;
  std::memcpy(&word, v, 4);
  const __m128i x = _mm_cvtsi32_si128(static_cast<int>(word));
  const __m128i twice = _mm_unpacklo_epi8(x, x);
  return _mm_unpacklo_epi16(twice, twice);
}

inline __m128i AbsDiff16(__m128i a, __m128i b) {
  const __m128i d = _mm_sub_epi16(a, b);
  return _mm_max_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), d));
}
inline __m128i Select16(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}
inline __m128i Clamp16(__m128i v, __m128i lo, __m128i hi) { return _mm_min_epi16(_mm_max_epi16(v, lo), hi); }

// Eight lines of 16-bit samples across an edge (p3..q3), filtered in place.
struct EdgeLanes {
  __m128i p3, p2, p1, p0, q0, q1, q2, q3;
};

// The common sample test: bS nonzero and the alpha and beta thresholds.
inline __m128i FilterMask(const EdgeLanes& l, __m128i on, __m128i alpha, __m128i beta) {
  __m128i m = _mm_cmplt_epi16(AbsDiff16(l.p0, l.q0), alpha);
  m = _mm_and_si128(m, _mm_cmplt_epi16(AbsDiff16(l.p1, l.p0), beta));
  m = _mm_and_si128(m, _mm_cmplt_epi16(AbsDiff16(l.q1, l.q0), beta));
  return _mm_and_si128(m, on);
}

// bS below 4 (luma): p1, p0, q0, q1 may change; tc0 per lane.
inline void NormalLuma(EdgeLanes& l, __m128i on, __m128i tc0, __m128i alpha, __m128i beta) {
  const __m128i mask = FilterMask(l, on, alpha, beta);
  const __m128i ap = _mm_and_si128(mask, _mm_cmplt_epi16(AbsDiff16(l.p2, l.p0), beta));
  const __m128i aq = _mm_and_si128(mask, _mm_cmplt_epi16(AbsDiff16(l.q2, l.q0), beta));
  const __m128i tc = _mm_sub_epi16(_mm_sub_epi16(tc0, ap), aq);
  const __m128i zero = _mm_setzero_si128();
  __m128i delta = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(l.q0, l.p0), 2), _mm_sub_epi16(l.p1, l.q1));
  delta = _mm_srai_epi16(_mm_add_epi16(delta, _mm_set1_epi16(4)), 3);
  delta = _mm_and_si128(Clamp16(delta, _mm_sub_epi16(zero, tc), tc), mask);
  const __m128i mean = _mm_avg_epu16(l.p0, l.q0);  // (p0 + q0 + 1) >> 1
  const __m128i negTc0 = _mm_sub_epi16(zero, tc0);
  __m128i dp = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(l.p2, mean), _mm_slli_epi16(l.p1, 1)), 1);
  __m128i dq = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(l.q2, mean), _mm_slli_epi16(l.q1, 1)), 1);
  dp = _mm_and_si128(Clamp16(dp, negTc0, tc0), ap);
  dq = _mm_and_si128(Clamp16(dq, negTc0, tc0), aq);
  l.p0 = _mm_add_epi16(l.p0, delta);  // packing clips to 0..255
  l.q0 = _mm_sub_epi16(l.q0, delta);
  l.p1 = _mm_add_epi16(l.p1, dp);
  l.q1 = _mm_add_epi16(l.q1, dq);
}

// bS 4 (luma): up to three samples on each side change.
inline void StrongLuma(EdgeLanes& l, __m128i on, __m128i alpha, __m128i beta) {
  const __m128i mask = FilterMask(l, on, alpha, beta);
  const __m128i strong =
      _mm_and_si128(mask, _mm_cmplt_epi16(AbsDiff16(l.p0, l.q0), _mm_add_epi16(_mm_srai_epi16(alpha, 2), _mm_set1_epi16(2))));
  const __m128i ap = _mm_and_si128(strong, _mm_cmplt_epi16(AbsDiff16(l.p2, l.p0), beta));
  const __m128i aq = _mm_and_si128(strong, _mm_cmplt_epi16(AbsDiff16(l.q2, l.q0), beta));
  const __m128i two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);
  const __m128i p0q0 = _mm_add_epi16(l.p0, l.q0);
  auto add = [](__m128i x, __m128i y) { return _mm_add_epi16(x, y); };
  // (p2 + 2 p1 + 2 p0 + 2 q0 + q1 + 4) >> 3, (p2 + p1 + p0 + q0 + 2) >> 2, (2 p3 + 3 p2 + p1 + p0 + q0 + 4) >> 3
  const __m128i p0Strong = _mm_srai_epi16(add(add(l.p2, _mm_slli_epi16(add(l.p1, p0q0), 1)), add(l.q1, four)), 3);
  const __m128i p1Strong = _mm_srai_epi16(add(add(l.p2, l.p1), add(p0q0, two)), 2);
  const __m128i p2Strong =
      _mm_srai_epi16(add(add(_mm_slli_epi16(l.p3, 1), add(_mm_slli_epi16(l.p2, 1), l.p2)), add(add(l.p1, p0q0), four)), 3);
  // (2 p1 + p0 + q1 + 2) >> 2
  const __m128i p0Weak = _mm_srai_epi16(add(add(_mm_slli_epi16(l.p1, 1), l.p0), add(l.q1, two)), 2);
  const __m128i q0Strong = _mm_srai_epi16(add(add(l.q2, _mm_slli_epi16(add(l.q1, p0q0), 1)), add(l.p1, four)), 3);
  const __m128i q1Strong = _mm_srai_epi16(add(add(l.q2, l.q1), add(p0q0, two)), 2);
  const __m128i q2Strong =
      _mm_srai_epi16(add(add(_mm_slli_epi16(l.q3, 1), add(_mm_slli_epi16(l.q2, 1), l.q2)), add(add(l.q1, p0q0), four)), 3);
  const __m128i q0Weak = _mm_srai_epi16(add(add(_mm_slli_epi16(l.q1, 1), l.q0), add(l.p1, two)), 2);
  l.p0 = Select16(mask, Select16(ap, p0Strong, p0Weak), l.p0);
  l.p1 = Select16(ap, p1Strong, l.p1);
  l.p2 = Select16(ap, p2Strong, l.p2);
  l.q0 = Select16(mask, Select16(aq, q0Strong, q0Weak), l.q0);
  l.q1 = Select16(aq, q1Strong, l.q1);
  l.q2 = Select16(aq, q2Strong, l.q2);
}

// How the four segments of an edge are filtered: all with bS 4, all below
// 4 (some may be 0), or a mix the vector code leaves to the portable filter.
enum class EdgeKind { kNone, kNormal, kStrong, kMixed };
template <typename Strength>
inline EdgeKind KindOf(const Strength* bS, int alpha, int beta) {
  if (alpha <= 0 || beta <= 0) return EdgeKind::kNone;  // no line passes the thresholds
  int strong = 0, normal = 0;
  for (int k = 0; k < 4; ++k) {
    strong += bS[k] >= 4;
    normal += bS[k] > 0 && bS[k] < 4;
  }
  if (strong == 0 && normal == 0) return EdgeKind::kNone;
  if (strong == 4) return EdgeKind::kStrong;
  if (strong == 0) return EdgeKind::kNormal;
  return EdgeKind::kMixed;
}

// Filters 16 luma lines held as 8 rows of 16 bytes (p3 .. q3) with bS and
// tC0 given per 4 lines; rows 1-6 change. `kind` is kStrong or kNormal.
inline void LumaRows(__m128i (&rows)[8], EdgeKind kind, const std::uint8_t* bS, const std::uint8_t* tc0, int alpha,
                     int beta) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i onBytes = _mm_xor_si128(_mm_cmpeq_epi8(SegmentsToLanes4(bS), zero), _mm_set1_epi8(-1));
  const __m128i tcBytes = SegmentsToLanes4(tc0);
  const __m128i a = _mm_set1_epi16(static_cast<short>(alpha)), b = _mm_set1_epi16(static_cast<short>(beta));
  EdgeLanes halves[2];
  for (int half = 0; half < 2; ++half) {
    auto widen = [&](__m128i v) { return half == 0 ? _mm_unpacklo_epi8(v, zero) : _mm_unpackhi_epi8(v, zero); };
    const __m128i on = half == 0 ? _mm_unpacklo_epi8(onBytes, onBytes) : _mm_unpackhi_epi8(onBytes, onBytes);
    EdgeLanes& l = halves[half];
    l = EdgeLanes{widen(rows[0]), widen(rows[1]), widen(rows[2]), widen(rows[3]),
                  widen(rows[4]), widen(rows[5]), widen(rows[6]), widen(rows[7])};
    if (kind == EdgeKind::kStrong) StrongLuma(l, on, a, b);
    else NormalLuma(l, on, widen(tcBytes), a, b);
  }
  rows[1] = _mm_packus_epi16(halves[0].p2, halves[1].p2);
  rows[2] = _mm_packus_epi16(halves[0].p1, halves[1].p1);
  rows[3] = _mm_packus_epi16(halves[0].p0, halves[1].p0);
  rows[4] = _mm_packus_epi16(halves[0].q0, halves[1].q0);
  rows[5] = _mm_packus_epi16(halves[0].q1, halves[1].q1);
  rows[6] = _mm_packus_epi16(halves[0].q2, halves[1].q2);
}

// A horizontal luma edge of 16 columns, `e` at q0 of the first; an edge of
// kind kNone or kMixed is the caller's to handle.
inline void LumaHorizontalEdge(std::uint8_t* e, int stride, EdgeKind kind, const std::uint8_t* bS,
                               const std::uint8_t* tc0, int alpha, int beta) {
  __m128i rows[8];
  for (int i = 0; i < 8; ++i) rows[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + (i - 4) * stride));
  LumaRows(rows, kind, bS, tc0, alpha, beta);
  for (int i = 1; i < 7; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(e + (i - 4) * stride), rows[i]);
}

// 16 rows of 8 bytes (in the low halves) into 8 columns of 16 bytes.
inline void Transpose16x8(const __m128i (&r)[16], __m128i (&c)[8]) {
  __m128i a[8], b[8], d[8];
  for (int i = 0; i < 8; ++i) a[i] = _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
  for (int i = 0; i < 4; ++i) {
    b[2 * i] = _mm_unpacklo_epi16(a[2 * i], a[2 * i + 1]);      // columns 0-3 of 4 rows
    b[2 * i + 1] = _mm_unpackhi_epi16(a[2 * i], a[2 * i + 1]);  // columns 4-7
  }
  // d[0..3]: rows 0-7, column pairs (0,1), (2,3), (4,5), (6,7); d[4..7]: rows 8-15.
  for (int h = 0; h < 2; ++h) {
    const __m128i* s = b + 4 * h;
    d[4 * h + 0] = _mm_unpacklo_epi32(s[0], s[2]);
    d[4 * h + 1] = _mm_unpackhi_epi32(s[0], s[2]);
    d[4 * h + 2] = _mm_unpacklo_epi32(s[1], s[3]);
    d[4 * h + 3] = _mm_unpackhi_epi32(s[1], s[3]);
  }
  for (int k = 0; k < 4; ++k) {
    c[2 * k] = _mm_unpacklo_epi64(d[k], d[4 + k]);
    c[2 * k + 1] = _mm_unpackhi_epi64(d[k], d[4 + k]);
  }
}

// 8 columns of 16 bytes back into 16 rows of 8 bytes, stored at `p`.
inline void StoreTransposed8x16(const __m128i (&c)[8], std::uint8_t* p, int stride) {
  __m128i a[8], b[8];
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = _mm_unpacklo_epi8(c[2 * i], c[2 * i + 1]);      // rows 0-7, two columns
    a[2 * i + 1] = _mm_unpackhi_epi8(c[2 * i], c[2 * i + 1]);  // rows 8-15
  }
  for (int h = 0; h < 2; ++h) {
    b[4 * h + 0] = _mm_unpacklo_epi16(a[h], a[2 + h]);  // rows 0-3 (or 8-11), columns 0-3
    b[4 * h + 1] = _mm_unpackhi_epi16(a[h], a[2 + h]);  // rows 4-7, columns 0-3
    b[4 * h + 2] = _mm_unpacklo_epi16(a[4 + h], a[6 + h]);  // rows 0-3, columns 4-7
    b[4 * h + 3] = _mm_unpackhi_epi16(a[4 + h], a[6 + h]);
  }
  for (int h = 0; h < 2; ++h) {
    const __m128i* s = b + 4 * h;
    const __m128i pairs[4] = {_mm_unpacklo_epi32(s[0], s[2]), _mm_unpackhi_epi32(s[0], s[2]),
                              _mm_unpacklo_epi32(s[1], s[3]), _mm_unpackhi_epi32(s[1], s[3])};
    for (int k = 0; k < 4; ++k) {
      std::uint8_t* row = p + static_cast<std::ptrdiff_t>(8 * h + 2 * k) * stride;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row), pairs[k]);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row + stride), _mm_unpackhi_epi64(pairs[k], pairs[k]));
    }
  }
}

// A vertical luma edge of 16 rows, `e` at q0 of the first; kinds as above.
inline void LumaVerticalEdge(std::uint8_t* e, int stride, EdgeKind kind, const std::uint8_t* bS,
                             const std::uint8_t* tc0, int alpha, int beta) {
  __m128i r[16];
  for (int i = 0; i < 16; ++i) r[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(e - 4 + i * stride));
  __m128i cols[8];
  Transpose16x8(r, cols);
  LumaRows(cols, kind, bS, tc0, alpha, beta);
  StoreTransposed8x16(cols, e - 4, stride);
}

}  // namespace vexa::h264::sse2

#endif  // __SSE2__
