/*
 * Runs the deblocking filter over a small synthetic picture and looks only at whether samples
 * changed, not at their new values. Each test copies the planes, filters macroblock 0, in two
 * tests macroblock 1 after it, and compares with the copy. The same left_ and columns_ go into
 * each Run, so macroblocks are taken from left to right.
 */
#include "vexa/h264/encoder/deblocking.h"

#include <gtest/gtest.h>

#include <vector>

namespace vexa::h264 {
namespace {

// Two macroblocks side by side (and a row of padding above and to the left
// standing for "outside the picture") with a step between them.
class DeblockFixture : public ::testing::Test {
 protected:
  static constexpr int kStride = 64, kStrideC = 32;
  DeblockFixture() : y_(kStride * 48, 0), u_(kStrideC * 24, 0), v_(kStrideC * 24, 0) {
    // Macroblock 0 covers columns 16 to 31 and macroblock 1 columns 32 to 47, so the step from 90
    // to 100 lies exactly on their shared edge.
    for (int r = 0; r < 48; ++r)
      for (int c = 0; c < kStride; ++c) y_[r * kStride + c] = c < 32 ? 90 : 100;
    columns_.resize(2);
  }
  std::uint8_t* Y(int mbX) { return y_.data() + 16 * kStride + 16 + 16 * mbX; }
  std::uint8_t* U(int mbX) { return u_.data() + 8 * kStrideC + 8 + 8 * mbX; }
  std::uint8_t* V(int mbX) { return v_.data() + 8 * kStrideC + 8 + 8 * mbX; }
  void Run(int mbX, int mbY, const DeblockMacroblockInfo& mb) {
    DeblockMacroblock(columns_.data(), left_, mb, mbX, mbY, Y(mbX), U(mbX), V(mbX), kStride, kStrideC);
  }
  std::vector<std::uint8_t> y_, u_, v_;
  std::vector<DeblockEdge> columns_;
  DeblockEdge left_{};
  std::uint32_t mv_[16] = {};
};

TEST_F(DeblockFixture, NothingIsFilteredAtQp15) {
  const std::vector<std::uint8_t> before = y_;
  Run(0, 0, {true, 15, 0xFFFF, mv_});
  Run(1, 0, {true, 15, 0xFFFF, mv_});
  EXPECT_EQ(y_, before);
  // At QP 30 the standard's edge threshold is 25, so the step of 10 counts as a coding artefact;
  // at QP 15 the threshold is 0.
  Run(0, 0, {true, 30, 0xFFFF, mv_});
  Run(1, 0, {true, 30, 0xFFFF, mv_});
  EXPECT_NE(y_, before) << "at QP 30 the intra edge is smoothed";
}

TEST_F(DeblockFixture, SkippedMacroblocksWithEqualVectorsAreUnfiltered) {
  const std::vector<std::uint8_t> before = y_;
  std::uint32_t mv[16];
  std::fill(std::begin(mv), std::end(mv), 0x00080004u);
  Run(0, 0, {false, 30, 0, mv});
  Run(1, 0, {false, 30, 0, mv});
  EXPECT_EQ(y_, before);
  std::uint32_t other[16];
  std::fill(std::begin(other), std::end(other), 0x0008000Cu);  // 8 quarter pixels further right
  // The earlier runs used 0x00080004 for both macroblocks, so the left neighbour still differs by
  // 8 in the low half, the horizontal part.
  Run(1, 0, {false, 30, 0, other});
  EXPECT_NE(y_, before) << "vectors 2 pixels apart give strength 1";
}

TEST_F(DeblockFixture, LeftAndTopPictureEdgesAreNeverFiltered) {
  // Macroblock (0, 0) is flat; what lies left of and above it differs.
  for (int r = 0; r < 48; ++r)
    for (int c = 0; c < kStride; ++c) y_[r * kStride + c] = (r >= 16 && c >= 16) ? 100 : 95;
  std::fill(u_.begin(), u_.end(), 60);
  const std::vector<std::uint8_t> before = y_, beforeU = u_;
  // The macroblock is flat inside, so a changed luma sample could only come from its outer edges.
  Run(0, 0, {true, 40, 0xFFFF, mv_});
  EXPECT_EQ(y_, before);
  EXPECT_EQ(u_, beforeU);
}

}  // namespace
}  // namespace vexa::h264
