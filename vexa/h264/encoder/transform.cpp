/*
 * Turns the difference between a 4x4 source block and its prediction into integer coefficients,
 * and turns scaled coefficients back into clipped pixels. The forward and inverse entry points
 * choose between SSE2 and the plain loops at compile time; the plain versions are built either
 * way, so the two paths can be compared. The results are not normalised: a flat difference of 1
 * gives a DC coefficient of 16, and scaling is left to the caller. The functions keep no state and
 * touch only the buffers passed in.
 */
#include "vexa/h264/encoder/transform.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vexa/h264/common/sse2_kernels.h"

namespace vexa::h264 {

#if defined(__SSE2__)
namespace {
// One pass of the core transform over four vectors of 16-bit lanes.
inline void Butterfly(const __m128i x[4], __m128i out[4]) {
  // The four outputs weigh the inputs by 1 1 1 1, 2 1 -1 -2, 1 -1 -1 1 and 1 -2 2 -1. The absolute
  // weights add up to 4 or 6, so two passes enlarge a residual by 36 at most: 36 x 255 = 9180
  // still fits a 16-bit lane, and the wrapping adds lose nothing. Doubling is done by adding a
  // value to itself.
  const __m128i s03 = _mm_add_epi16(x[0], x[3]), s12 = _mm_add_epi16(x[1], x[2]);
  const __m128i d03 = _mm_sub_epi16(x[0], x[3]), d12 = _mm_sub_epi16(x[1], x[2]);
  out[0] = _mm_add_epi16(s03, s12);
  out[1] = _mm_add_epi16(_mm_add_epi16(d03, d03), d12);
  out[2] = _mm_sub_epi16(s03, s12);
  out[3] = _mm_sub_epi16(d03, _mm_add_epi16(d12, d12));
}
}  // namespace
#endif

void ForwardTransform4x4(const std::uint8_t* src, int srcStride, const std::uint8_t* pred, int predStride,
                         std::int32_t coef[16]) {
#if defined(__SSE2__)
  // The same sums on 16-bit lanes (the largest magnitude, 16 x 255 for the DC
  // of a flat block, fits): the columns first, then the rows, each after a
  // transposition, since the integer transform is exact in either order.
  auto row = [](const std::uint8_t* s, const std::uint8_t* p) {
    // Copying through a 32-bit integer reads exactly four bytes at any alignment, so the load
    // never reaches past the block's last column.
    std::uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, p, 4);
    const __m128i zero = _mm_setzero_si128();
    // Interleaving with zero widens the unsigned bytes to 16 bits before the subtraction, which
    // keeps differences of -255..255 signed.
    return _mm_sub_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(a)), zero),
                         _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(b)), zero));
  };
  // Four rows of four lanes to the four columns (low lanes of each result).
  auto transpose = [](const __m128i r[4], __m128i c[4]) {
    const __m128i a = _mm_unpacklo_epi16(r[0], r[1]), b = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i lo = _mm_unpacklo_epi32(a, b), hi = _mm_unpackhi_epi32(a, b);
    c[0] = lo;
    c[1] = _mm_unpackhi_epi64(lo, lo);
    c[2] = hi;
    c[3] = _mm_unpackhi_epi64(hi, hi);
  };
  __m128i r[4], t[4], c[4], u[4];
  for (int y = 0; y < 4; ++y) r[y] = row(src + y * srcStride, pred + y * predStride);
  Butterfly(r, t);  // t[k] lane x: column transform, output row k
  transpose(t, c);  // c[x] lane k
  Butterfly(c, u);  // u[j] lane k: coefficient (k, j)
  transpose(u, c);                       // c[k] lane j
  for (int k = 0; k < 4; ++k) {
    // Pairing each lane with itself puts the value in the upper half of a 32-bit lane; the
    // arithmetic shift by 16 then brings it down with its sign. For example 0xFFFE becomes
    // 0xFFFEFFFE and then -2.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(coef + 4 * k), _mm_srai_epi32(_mm_unpacklo_epi16(c[k], c[k]), 16));
  }
#else
  ForwardTransform4x4Plain(src, srcStride, pred, predStride, coef);
#endif
}

void ForwardTransform4x4Pair(const std::uint8_t* src, int srcStride, const std::uint8_t* pred, int predStride,
                             std::int32_t coef[32]) {
#if defined(__SSE2__)
  // As ForwardTransform4x4 with the two blocks in the two halves of each
  // vector: eight 16-bit lanes, the first block's four, then the second's.
  const __m128i zero = _mm_setzero_si128();
  auto row = [&](const std::uint8_t* s, const std::uint8_t* p) {
    // Eight bytes are read per row from both planes, so the prediction of the second block must
    // also lie directly right of the first one's.
    return _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)), zero),
                         _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero));
  };
  // Each half's 4x4 transposed in place.
  auto transpose = [](const __m128i r[4], __m128i c[4]) {
    const __m128i a = _mm_unpacklo_epi16(r[0], r[1]), b = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i e = _mm_unpackhi_epi16(r[0], r[1]), f = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i lo = _mm_unpacklo_epi32(a, b), hi = _mm_unpackhi_epi32(a, b);
    const __m128i lo2 = _mm_unpacklo_epi32(e, f), hi2 = _mm_unpackhi_epi32(e, f);
    // The low 64 bits come from the first block and the high 64 bits from the second, so the two
    // never mix and the next Butterfly can treat all eight lanes alike.
    c[0] = _mm_unpacklo_epi64(lo, lo2);
    c[1] = _mm_unpackhi_epi64(lo, lo2);
    c[2] = _mm_unpacklo_epi64(hi, hi2);
    c[3] = _mm_unpackhi_epi64(hi, hi2);
  };
  __m128i r[4], t[4];
  for (int y = 0; y < 4; ++y) r[y] = row(src + y * srcStride, pred + y * predStride);
  Butterfly(r, t);
  transpose(t, r);
  Butterfly(r, t);
  transpose(t, r);
  for (int k = 0; k < 4; ++k) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(coef + 4 * k), _mm_srai_epi32(_mm_unpacklo_epi16(r[k], r[k]), 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(coef + 16 + 4 * k), _mm_srai_epi32(_mm_unpackhi_epi16(r[k], r[k]), 16));
  }
#else
  ForwardTransform4x4Plain(src, srcStride, pred, predStride, coef);
  ForwardTransform4x4Plain(src + 4, srcStride, pred + 4, predStride, coef + 16);
#endif
}

void ForwardTransform4x4Plain(const std::uint8_t* src, int srcStride, const std::uint8_t* pred, int predStride,
                              std::int32_t coef[16]) {
  // Rows go first here and columns first in the vector path. Neither pass rounds or shifts right,
  // so both orders give identical integers.
  std::int32_t t[16];
  for (int y = 0; y < 4; ++y) {
    const std::int32_t d0 = src[y * srcStride + 0] - pred[y * predStride + 0];
    const std::int32_t d1 = src[y * srcStride + 1] - pred[y * predStride + 1];
    const std::int32_t d2 = src[y * srcStride + 2] - pred[y * predStride + 2];
    const std::int32_t d3 = src[y * srcStride + 3] - pred[y * predStride + 3];
    const std::int32_t s03 = d0 + d3, s12 = d1 + d2, d03 = d0 - d3, d12 = d1 - d2;
    t[y * 4 + 0] = s03 + s12;
    t[y * 4 + 1] = 2 * d03 + d12;
    t[y * 4 + 2] = s03 - s12;
    t[y * 4 + 3] = d03 - 2 * d12;
  }
  for (int x = 0; x < 4; ++x) {
    const std::int32_t s03 = t[x] + t[12 + x], s12 = t[4 + x] + t[8 + x];
    const std::int32_t d03 = t[x] - t[12 + x], d12 = t[4 + x] - t[8 + x];
    coef[x] = s03 + s12;
    coef[4 + x] = 2 * d03 + d12;
    coef[8 + x] = s03 - s12;
    coef[12 + x] = d03 - 2 * d12;
  }
}

void Hadamard4x4(std::int32_t v[16]) {
  std::int32_t t[16];
  for (int y = 0; y < 4; ++y) {
    const std::int32_t* r = v + 4 * y;
    // The sign patterns are ++++, ++--, +--+ and +-+-, which form a symmetric matrix. Running the
    // whole function twice multiplies the input by 16: a lone 1 in v[0] spreads to sixteen ones,
    // and these sum back to 16 in v[0].
    const std::int32_t a = r[0] + r[1], b = r[2] + r[3], c = r[0] - r[1], d = r[2] - r[3];
    t[4 * y + 0] = a + b;
    t[4 * y + 1] = a - b;
    t[4 * y + 2] = c - d;
    t[4 * y + 3] = c + d;
  }
  for (int x = 0; x < 4; ++x) {
    const std::int32_t a = t[x] + t[4 + x], b = t[8 + x] + t[12 + x];
    const std::int32_t c = t[x] - t[4 + x], d = t[8 + x] - t[12 + x];
    v[x] = a + b;
    v[4 + x] = a - b;
    v[8 + x] = c - d;
    v[12 + x] = c + d;
  }
}

void Hadamard2x2(std::int32_t v[4]) {
  // All four inputs are read before the first write, which is what makes working in place
  // possible. Applied twice, the transform returns the input times 4.
  const std::int32_t a = v[0] + v[1], b = v[2] + v[3], c = v[0] - v[1], d = v[2] - v[3];
  v[0] = a + b;
  v[1] = c + d;
  v[2] = a - b;
  v[3] = c - d;
}

void InverseTransformAdd4x4(const std::int32_t d[16], const std::uint8_t* pred, int predStride, std::uint8_t* dst,
                            int dstStride) {
#if defined(__SSE2__)
  __m128i rows[4];
  sse2::InverseTransform4x4(d, rows);
  sse2::AddResidual4x4(rows, pred, predStride, dst, dstStride);
#else
  InverseTransformAdd4x4Plain(d, pred, predStride, dst, dstStride);
#endif
}

void InverseTransformAdd4x4Plain(const std::int32_t d[16], const std::uint8_t* pred, int predStride, std::uint8_t* dst,
                                 int dstStride) {
  std::int32_t f[16];
  for (int y = 0; y < 4; ++y) {  // rows first
    const std::int32_t* r = d + 4 * y;
    const std::int32_t e0 = r[0] + r[2], e1 = r[0] - r[2];
    // The halving shifts drop the low bit of odd values (3 >> 1 is 1), so unlike the forward
    // transform the pass order affects the result: rows must stay before columns.
    const std::int32_t e2 = (r[1] >> 1) - r[3], e3 = r[1] + (r[3] >> 1);
    f[4 * y + 0] = e0 + e3;
    f[4 * y + 1] = e1 + e2;
    f[4 * y + 2] = e1 - e2;
    f[4 * y + 3] = e0 - e3;
  }
  for (int x = 0; x < 4; ++x) {  // then columns
    const std::int32_t g0 = f[x] + f[8 + x], g1 = f[x] - f[8 + x];
    const std::int32_t g2 = (f[4 + x] >> 1) - f[12 + x], g3 = f[4 + x] + (f[12 + x] >> 1);
    const std::int32_t h[4] = {g0 + g3, g1 + g2, g1 - g2, g0 - g3};
    for (int y = 0; y < 4; ++y) {
      // Adding 32 before the shift by 6 rounds to the nearest integer. With only d[0] set, 32
      // gives (32 + 32) >> 6 = 1 for every sample, while 31 gives 63 >> 6 = 0. Clipping comes
      // after the prediction is added, since the residual alone may be negative.
      const std::int32_t v = pred[y * predStride + x] + ((h[y] + 32) >> 6);
      dst[y * dstStride + x] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    }
  }
}

}  // namespace vexa::h264
