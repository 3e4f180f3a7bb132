/*
 * Writes one block of transform levels as CAVLC codes. WriteResidualBlock turns the levels into
 * level and run pairs, then emits the token with signs, the remaining levels, the total of zeros
 * and the runs, each choosing its table or suffix length from what was sent before. PredictCount
 * gives the nC that selects the token table.
 */
#include "vexa/h264/encoder/cavlc_writer.h"

#include <algorithm>
#include <cstdlib>

#include "vexa/h264/common/cavlc_tables.h"
#include "vexa/h264/encoder/encoder_state.h"

namespace vexa::h264 {

namespace {

void PutVlc(BitWriter& w, VlcCode code) { PutBits(w, code.length, code.code); }

// level_prefix and level_suffix of one level code (9.2.2.1, from the writer's side).
void PutLevelCode(BitWriter& w, std::uint32_t levelCode, int suffixLength) {
  // A prefix of n zeros and a 1 is the number 1 written in n + 1 bits.
  if (suffixLength == 0 && levelCode < 14) {
    PutBits(w, static_cast<int>(levelCode) + 1, 1);
    return;
  }
  if (suffixLength == 0 && levelCode < 30) {
    PutBits(w, 15, 1);  // prefix 14
    PutBits(w, 4, levelCode - 14);
    return;
  }
  if (suffixLength > 0 && levelCode < (15u << suffixLength)) {
    // The prefix's zeros and its 1, then the suffix: at most 21 bits at once.
    PutBits(w, static_cast<int>(levelCode >> suffixLength) + 1 + suffixLength,
            (1u << suffixLength) | (levelCode & ((1u << suffixLength) - 1)));
    return;
  }
  // First level code that needs prefix 15; the shorter forms above cover everything below it.
  const std::uint32_t escape = suffixLength == 0 ? 30 : (15u << suffixLength);
  std::uint32_t v = levelCode - escape;
  if (v < 4096) {
    PutBits(w, 16, 1);  // prefix 15
    PutBits(w, 12, v);
    return;
  }
  // Prefixes of 16 and more: a suffix of prefix - 3 bits above an offset.
  int prefix = 16;
  while (v >= (2u << (prefix - 3)) - 4096) ++prefix;
  // For v = 5000 the prefix is 16 and the offset 4096, so 904 goes out in 13 bits.
  v -= (1u << (prefix - 3)) - 4096;
  PutBits(w, 16, 0);
  PutBits(w, prefix - 15, 1);
  PutBits(w, prefix - 3, v);
}

}  // namespace

int PredictCount(int left, int top) {
  const bool hasLeft = left != kCountUnavailable, hasTop = top != kCountUnavailable;
  // Averages round up: 3 and 4 predict 4.
  if (hasLeft && hasTop) return (left + top + 1) >> 1;
  if (hasLeft) return left;
  if (hasTop) return top;
  return 0;
}

int WriteResidualBlock(BitWriter& w, const std::int16_t* levels, int maxNumCoeff, int nC) {
  // Non-zero levels from the highest frequency down, and the zeros before each.
  std::int32_t level[16];
  int run[16];
  int total = 0;
  int last = maxNumCoeff - 1;
  while (last >= 0 && levels[last] == 0) --last;
  for (int i = last; i >= 0; --i) {
    if (levels[i] != 0) {
      level[total] = levels[i];
      run[total] = 0;
      ++total;
    } else {
      // Never reached with total 0, since the scan starts at a non-zero level.
      ++run[total - 1];
    }
  }
  int trailingOnes = 0;
  while (trailingOnes < total && trailingOnes < 3 && std::abs(level[trailingOnes]) == 1) ++trailingOnes;

  // The token and the trailing ones' signs at once (at most 16 + 3 bits).
  const VlcCode token = kCoeffToken.v[CoeffTokenClass(nC)][total][trailingOnes];
  std::uint32_t signs = 0;
  for (int i = 0; i < trailingOnes; ++i) signs = (signs << 1) | (level[i] < 0 ? 1u : 0u);
  PutBits(w, token.length + trailingOnes, (static_cast<std::uint32_t>(token.code) << trailingOnes) | signs);
  if (total == 0) return 0;

  // Blocks with many levels tend to hold larger ones, so they start with a one-bit suffix.
  int suffixLength = total > 10 && trailingOnes < 3 ? 1 : 0;
  for (int i = trailingOnes; i < total; ++i) {
    const std::int32_t v = level[i];
    std::uint32_t levelCode = v > 0 ? 2u * static_cast<std::uint32_t>(v) - 2 : 2u * static_cast<std::uint32_t>(-v) - 1;
    // With fewer than three trailing ones, the first remaining level cannot be 1 or -1, so the
    // codes move down by two: 2 becomes 0 and -2 becomes 1.
    if (i == trailingOnes && trailingOnes < 3) levelCode -= 2;
    PutLevelCode(w, levelCode, suffixLength);
    if (suffixLength == 0) suffixLength = 1;
    // The suffix grows once a level passes 3, 6, 12, 24 or 48. A first level of 4 takes it from 0
    // to 2 at once.
    if (std::abs(v) > (3 << (suffixLength - 1)) && suffixLength < 6) ++suffixLength;
  }

  const int totalZeros = last + 1 - total;
  // A full block has no zeros, so nothing is coded.
  if (total < maxNumCoeff) {
    PutVlc(w, maxNumCoeff == 4 ? kTotalZerosChromaDc[total - 1][totalZeros] : kTotalZeros4x4[total - 1][totalZeros]);
  }
  int zerosLeft = totalZeros;
  // The lowest level's run is left out, as it equals the zeros that remain.
  for (int i = 0; i < total - 1 && zerosLeft > 0; ++i) {
    PutVlc(w, kRunBefore[std::min(zerosLeft, 7) - 1][run[i]]);
    zerosLeft -= run[i];
  }
  return total;
}

}  // namespace vexa::h264
