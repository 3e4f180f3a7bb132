#include "vexa/h264/encoder/cavlc_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vexa/h264/encoder/written_bits.h"

namespace vexa::h264 {
namespace {

// Residual blocks in scan order, with their bits worked out by hand from the
// standard's tables.
TEST(CavlcWriterTest, ResidualBlocks) {
  struct Case {
    const char* name;
    std::vector<std::int16_t> levels;
    int nC;
    const char* bits;
  } const cases[] = {
      {"empty, nC 0", std::vector<std::int16_t>(16, 0), 0, "1"},
      // TotalCoeff 5, TrailingOnes 3 (1, 1, -1 from the end), then -1 and 3;
      // total_zeros 4; runs 1, 0, 2, 0.
      {"five levels", {0, 3, -1, 0, 0, -1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 0,
       "0000100" "001" "01" "0010" "110" "10" "11" "01" "1"},
      // Chroma DC: TotalCoeff 2, TrailingOnes 1, level 2 (first after a
      // trailing one: code 2*2-2-2 = 0), total_zeros 1, run 1.
      {"chroma DC", {2, 0, -1, 0}, -1, "000110" "1" "1" "01" "0"},
      // One level of 3000: level_prefix 16 with a 13-bit suffix (1870).
      {"escape", {3000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0,
       "000101" "00000000000000001" "0011101001110" "1"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> buffer(64);
    BitWriter w;
    BitsStart(w, buffer.data(), buffer.size());
    const int total = WriteResidualBlock(w, c.levels.data(), static_cast<int>(c.levels.size()), c.nC);
    int expectedTotal = 0;
    for (std::int16_t l : c.levels) expectedTotal += l != 0;
    EXPECT_EQ(total, expectedTotal) << c.name;
    EXPECT_EQ(vexa_test::WrittenBits(w), c.bits) << c.name;
  }
}

TEST(CavlcWriterTest, PredictedCount) {
  EXPECT_EQ(PredictCount(64, 64), 0);
  EXPECT_EQ(PredictCount(3, 64), 3);
  EXPECT_EQ(PredictCount(64, 5), 5);
  EXPECT_EQ(PredictCount(3, 4), 4);
  EXPECT_EQ(PredictCount(0, 0), 0);
}

}  // namespace
}  // namespace vexa::h264
