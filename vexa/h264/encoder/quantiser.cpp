/*
 * Turns transform coefficients into levels and levels back into samples or DC values. SetQp
 * prepares one record for luma and one for chroma, and the block functions read their multipliers,
 * scales, rounding offset and drop thresholds from the record passed to them. Inter luma and
 * chroma AC go through a threshold test first, so that a block of small coefficients becomes zero
 * without being quantised. DC values take separate paths with a longer shift and their own
 * rounding.
 */
#include "vexa/h264/encoder/quantiser.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vexa/h264/common/cavlc_tables.h"
#include "vexa/h264/encoder/transform.h"

namespace vexa::h264 {

namespace {

// The largest x in 0..65535 with q x <= limit, found bit by bit from bit 15 down.
std::int32_t LargestBelow(std::int32_t q, std::int32_t limit) {
  std::int32_t x = 0;
  for (int bit = 15; bit >= 0; --bit) {
    const std::int32_t candidate = x | (1 << bit);
    if (static_cast<std::int64_t>(q) * candidate <= limit) x = candidate;
  }
  return x;
}

// Levels are kept within what Baseline CAVLC can code (level_prefix at most
// 15): |level| <= 2063.
std::int16_t SaturateLevel(std::int64_t v) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -kMaxLevel, kMaxLevel));
}

}  // namespace

void BuildQuantRecord(QuantRecord& rec, int q, bool intraSlice) {
  const int shift = q / 6, m = q % 6;
  rec.qp = q;
  // The rounding and drop tables are tuned up to 40; their tail would zero
  // nearly everything, so higher values keep the entries of 40.
  const int t = q < 40 ? q : 40;
  for (int cls = 0; cls < 3; ++cls) {
    // Folding QP / 6 into the multiplier lets every block use the same shift of 16. For q = 28 in
    // a P slice, class 0 gets 2 * 8192 >> 4 = 1024, t1 = 46 (47836 / 1024) and t2 = 67 (68713 /
    // 1024).
    rec.q[cls] = (2 * kQuantMf[m][cls]) >> shift;
    rec.d[cls] = kQuantV[m][cls] << shift;
    rec.t1[cls] = LargestBelow(rec.q[cls], 98303 - dropBlock[t]);
    rec.t2[cls] = LargestBelow(rec.q[cls], 98303 - dropQuadrant[t]);
  }
  rec.r = intraSlice ? roundIntra[t] : roundInter[t];
}

void SetQp(EncoderState& s, int qp) {
  // Later clamps win: minQp prevails over a smaller maxQp, and 0..51 over both, which keeps the
  // table indices in range.
  qp = std::min(qp, s.control.maxQp);
  qp = std::max(qp, s.control.minQp);
  qp = std::min(qp, 51);
  qp = std::max(qp, 0);
  if (qp == s.rate.currentQp) return;
  s.rate.currentQp = qp;
  BuildQuantRecord(s.quantLuma, qp, s.sliceIntra);
  BuildQuantRecord(s.quantChroma, kChromaQp[qp], s.sliceIntra);
}

std::int16_t QuantiseCoefficient(std::int32_t c, std::int32_t q, std::int32_t r) {
  // The magnitude is rounded and the sign put back after the shift, so c and -c give opposite
  // levels.
  const std::int64_t level = (static_cast<std::int64_t>(std::abs(c)) * q + r) >> 16;
  return SaturateLevel(c < 0 ? -level : level);
}

int QuantiseBlock(const std::int32_t coef[16], const QuantRecord& rec, int first, std::int16_t levels[16]) {
  // |c| q + r stays below 2^31 for every coefficient of a 4x4 block (|c| is
  // at most 16 x 255 x 3 / 2 and q at most 2 x 13107), so 32 bits do.
  const std::int32_t q[4] = {rec.q[0], rec.q[1], rec.q[0], rec.q[1]};
  const std::int32_t qOdd[4] = {rec.q[1], rec.q[2], rec.q[1], rec.q[2]};
  int count = 0;
  for (int i = first; i < 16; ++i) {
    const std::int32_t c = coef[i];
    // Bit 2 of i is the row's parity: i = 5 is row 1, column 1, and takes qOdd[1], the class 2
    // multiplier.
    const std::int32_t m = (i >> 2) & 1 ? qOdd[i & 3] : q[i & 3];
    const std::int32_t magnitude = c < 0 ? -c : c;
    if (magnitude > (1 << 16)) {  // never from the transform; kept exact all the same
      levels[i] = QuantiseCoefficient(c, m, rec.r);
    } else {
      std::int32_t level = (magnitude * m + rec.r) >> 16;
      level = level > kMaxLevel ? kMaxLevel : level;
      levels[i] = static_cast<std::int16_t>(c < 0 ? -level : level);
    }
    count += levels[i] != 0;
  }
  return count;
}

bool BlockBelow(const std::int32_t coef[16], const std::int32_t t[3], int first) {
#if defined(__SSE2__)
  // Rows 0 and 2 alternate classes 0 and 1, rows 1 and 3 classes 1 and 2.
  const __m128i even = _mm_setr_epi32(first > 0 ? INT32_MAX : t[0], t[1], t[0], t[1]);
  const __m128i evenRow2 = _mm_setr_epi32(t[0], t[1], t[0], t[1]);
  const __m128i odd = _mm_setr_epi32(t[1], t[2], t[1], t[2]);
  // The vectors can exempt position 0 only, by a limit no magnitude exceeds; a larger `first`
  // needs the plain loop.
  if (first <= 1) {
    __m128i over = _mm_setzero_si128();
    const __m128i limits[4] = {even, odd, evenRow2, odd};
    for (int k = 0; k < 4; ++k) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 4 * k));
      const __m128i sign = _mm_srai_epi32(c, 31);
      // Absolute value without a branch: for -5 the sign is -1, the xor gives 4, and subtracting
      // -1 gives 5.
      const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(c, sign), sign);
      over = _mm_or_si128(over, _mm_cmpgt_epi32(magnitude, limits[k]));
    }
    return _mm_movemask_epi8(over) == 0;
  }
#endif
  return BlockBelowPlain(coef, t, first);
}

bool BlockBelowPlain(const std::int32_t coef[16], const std::int32_t t[3], int first) {
  std::int32_t limit[16];
  for (int i = 0; i < 16; ++i) limit[i] = t[PositionClass(i)];
  for (int i = 0; i < first && i < 16; ++i) limit[i] = INT32_MAX;
  int over = 0;
  for (int i = 0; i < 16; ++i) over |= (coef[i] > limit[i]) | (-coef[i] > limit[i]);
  return over == 0;
}

void DequantiseBlock(const std::int16_t levels[16], const QuantRecord& rec, int first, std::int32_t d[16]) {
  for (int i = first; i < 16; ++i) d[i] = levels[i] * rec.d[PositionClass(i)];
}

void ReconstructBlock(const std::int16_t levels[16], const QuantRecord& rec, int first, std::int32_t dc,
                      const std::uint8_t* pred, int predStride, std::uint8_t* dst, int dstStride) {
  std::int32_t d[16];
  // Must precede the scaling, which overwrites position 0 when `first` is 0 and leaves `dc` there
  // when it is 1.
  d[0] = dc;
  DequantiseBlock(levels, rec, first, d);
  InverseTransformAdd4x4(d, pred, predStride, dst, dstStride);
}

void QuantiseInterLuma(const std::int32_t coef[16][16], const QuantRecord& rec, std::int16_t levels[16][16],
                       std::uint8_t counts[16]) {
  for (int b = 0; b < 16; ++b) {
    if (BlockBelow(coef[b], rec.t1, 0)) {
      std::fill_n(levels[b], 16, std::int16_t{0});
      counts[b] = 0;
    } else {
      counts[b] = static_cast<std::uint8_t>(QuantiseBlock(coef[b], rec, 0, levels[b]));
    }
  }
  // Runs after all blocks are quantised, because it needs their counts. With the q = 28 thresholds
  // above, a class 0 coefficient of 60 passes t1 and gets level 1, yet is dropped here if its
  // whole quadrant stays within t2.
  for (int quad = 0; quad < 4; ++quad) {
    const std::uint8_t* blocks = kLumaBlockRaster + 4 * quad;
    bool anyCoded = false, allBelow = true;
    for (int i = 0; i < 4; ++i) {
      anyCoded = anyCoded || counts[blocks[i]] != 0;
      allBelow = allBelow && BlockBelow(coef[blocks[i]], rec.t2, 0);
    }
    if (!anyCoded || !allBelow) continue;
    for (int i = 0; i < 4; ++i) {
      std::fill_n(levels[blocks[i]], 16, std::int16_t{0});
      counts[blocks[i]] = 0;
    }
  }
}

int QuantiseChromaAc(const std::int32_t coef[16], const QuantRecord& rec, std::int16_t levels[16]) {
  // Quantising from position 1 never writes this entry, so it is cleared here.
  levels[0] = 0;
  if (BlockBelow(coef, rec.t1, 1)) {
    std::fill_n(levels, 16, std::int16_t{0});
    return 0;
  }
  return QuantiseBlock(coef, rec, 1, levels);
}

void QuantiseLumaDc(const std::int32_t dc[16], const QuantRecord& rec, std::int16_t levels[16]) {
  // Adding half of 2^18 before an arithmetic shift rounds ties upwards: with a multiplier of 1024,
  // 128 gives 1 but -128 gives 0.
  for (int i = 0; i < 16; ++i) levels[i] = SaturateLevel((static_cast<std::int64_t>(dc[i]) * rec.q[0] + 131072) >> 18);
}

void DequantiseLumaDc(const std::int16_t levels[16], int qp, std::int32_t dcY[16]) {
  std::int32_t f[16];
  for (int i = 0; i < 16; ++i) f[i] = levels[i];
  Hadamard4x4(f);
  const int scale = LevelScale4x4(qp % 6, 0), shift = qp / 6;
  for (int i = 0; i < 16; ++i) {
    // Two forms keep the shift count from going negative: QP 28 adds 2 and shifts right by 2,
    // while QP 40 shifts left by 0.
    dcY[i] = qp >= 36 ? (f[i] * scale) << (shift - 6) : (f[i] * scale + (1 << (5 - shift))) >> (6 - shift);
  }
}

void QuantiseChromaDc(const std::int32_t dc[4], const QuantRecord& rec, std::int16_t levels[4]) {
  // The doubled class-0 multiplier can exceed 16 bits at the lowest QPc; it
  // is used at full width.
  const std::int64_t q2 = 2 * static_cast<std::int64_t>(rec.q[0]);
  for (int i = 0; i < 4; ++i) {
    const std::int64_t c = dc[i];
    // The offsets are about a sixth of 2^18 and its complement, since the shift rounds negative
    // values down. With q[0] = 1024, 106 and -106 both give 0, while 107 and -107 give 1 and -1.
    levels[i] = SaturateLevel((c * q2 + (c >= 0 ? 43690 : 218454)) >> 18);
  }
}

void DequantiseChromaDc(const std::int16_t levels[4], int qpc, std::int32_t dcC[4]) {
  std::int32_t f[4] = {levels[0], levels[1], levels[2], levels[3]};
  Hadamard2x2(f);
  const int scale = LevelScale4x4(qpc % 6, 0), shift = qpc / 6;
  // Scaling up before the right shift means that low bits are lost only once, at the end.
  for (int i = 0; i < 4; ++i) dcC[i] = ((f[i] * scale) << shift) >> 5;
}

}  // namespace vexa::h264
