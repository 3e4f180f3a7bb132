/*
 * Checks how intra prediction modes are chosen and what samples they predict. The fixture places
 * the encoder state on one macroblock of a small picture, and its tests fill in source samples and
 * neighbours before running the 16x16, 4x4 and chroma candidates and reading the result from the
 * shared macroblock state. The remaining tests need no encoder: they pin table entries and compare
 * 4x4 predictions with values worked out by hand.
 */
#include "vexa/h264/encoder/intra_decision.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/vexa/h264/encoder/test_encoder.h"

namespace vexa_test {
namespace {

// Macroblock (x, y) of a 48 x 48 picture, ready for the intra candidates.
class IntraFixture : public ::testing::Test {
 protected:
  // 48 x 48 is 3 x 3 macroblocks, so macroblock (1, 1) has neighbours on every side.
  IntraFixture() : encoder_(48, 48) {}
  void Start(int qp, int x, int y, int availability) {
    encoder_.StartFrame(true, qp);
    EncoderState& s = encoder_.state();
    s.mbX = x;
    s.mbY = y;
    s.reconY = recon_.Y() + 16 * y * 48 + 16 * x;
    s.reconU = recon_.U() + 8 * y * 24 + 8 * x;
    s.reconV = recon_.V() + 8 * y * 24 + 8 * x;
    s.reconStrideY = 48;
    s.reconStrideC = 24;
    s.mb.availability = availability;
    // The highest possible cost lets the first candidate tried win, whatever it costs.
    s.mb.cost = INT_MAX;
  }
  // Sets the luma edges only: left column, top row and corner. Call it after Start, since the top
  // row is looked up by s.mbX.
  void Neighbours(std::uint8_t value) {
    EncoderState& s = encoder_.state();
    std::memset(s.left.pixY, value, 16);
    std::memset(s.columns[s.mbX].pixY, value, 16);
    s.cornerY = value;
  }
  EncoderState& s() { return encoder_.state(); }
  TestEncoder encoder_;
  Picture recon_{48, 48};
};

// All rows are alike, running from 0 to 15 * 17 = 255, so copying the top row down suits them
// best. With only the left available the answer is DC (2), not horizontal, because the samples
// change along each row.
TEST_F(IntraFixture, HorizontalRampWithATopNeighbourIsVertical) {
  std::uint8_t ramp[256];
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ramp[y * 16 + x] = static_cast<std::uint8_t>(x * 17);
  EXPECT_EQ(Intra16Mode(ramp, kAvailTop, 20), 0);
  EXPECT_EQ(Intra16Mode(ramp, kAvailLeft, 20), 2) << "vertical needs the top";
  EXPECT_EQ(Intra16Mode(ramp, 0, 20), 2);
}

TEST_F(IntraFixture, TopLeftMacroblockAllowsOnlyDc) {
  Start(28, 0, 0, 0);
  for (int i = 0; i < 256; ++i) s().mb.src[i] = static_cast<std::uint8_t>((i % 16) * 17);  // a ramp favours vertical
  TryIntra16(s(), s().left.pixY, s().columns[0].pixY, 0);
  EXPECT_EQ(s().mb.intraMode, 2);
  EXPECT_EQ(s().mb.pred[0], 128);
  PredictChromaIntra(s());
  EXPECT_EQ(s().mb.predU[0], 128);
  EXPECT_EQ(s().mb.predV[63], 128);
  // Reset so that the 4x4 candidate need not beat the cost left by the 16x16 one.
  s().mb.cost = INT_MAX;
  TryIntra4(s());
  ASSERT_EQ(s().mb.type, kIntra4x4);
  EXPECT_EQ(s().mb.intra4Mode[0], 2) << "block 0 has no neighbour at all";
}

// The values around 25 do not run in order (3, 50, 20), so an index off by one would show.
TEST(IntraTablesTest, Intra16BaseAroundQp25) {
  EXPECT_EQ(intra16Base[24], 3);
  EXPECT_EQ(intra16Base[25], 50);
  EXPECT_EQ(intra16Base[26], 20);
  EXPECT_EQ(intra4Silent[16], 7);
  EXPECT_EQ(intra4Silent[19], 7);
  EXPECT_EQ(lambdaMode[51], 1196);
}

TEST_F(IntraFixture, A4x4BlockWithinTheSilentCostCodesNoResidual) {
  Start(18, 1, 1, kAvailTop | kAvailLeft | kAvailTopLeft | kAvailTopRight);
  Neighbours(100);
  std::memset(s().mb.src, 100, 256);
  s().mb.src[0] = 106;     // block 0: SAD 6 against every flat prediction
  // The source is 16 samples wide and the reconstruction 48, so this sample, column 4 of row 1, is
  // read back below at 48 + 4.
  s().mb.src[4 + 16] = 250;  // block 1: far off, coded
  TryIntra4(s());
  ASSERT_EQ(s().mb.type, kIntra4x4);
  EXPECT_EQ(s().mb.totalCoeff[0], 0);
  EXPECT_EQ(s().reconY[0], 100);
  EXPECT_NE(s().mb.totalCoeff[1], 0);
  EXPECT_GT(s().reconY[48 + 4], 150);
}

TEST(Intra4PredictionTest, ModesFromHandWorkedEdges) {
  // The corner sample is 5, unlike any edge value, so a filter that picks the wrong neighbour
  // gives a different result. Down-right's first sample, for example, is (15 + 2 * 5 + 10 + 2) / 4
  // = 9.
  const std::uint8_t top[8] = {10, 20, 30, 40, 50, 60, 70, 80}, left[4] = {15, 25, 35, 45};
  std::uint8_t pred[16];
  PredictIntra4x4(3, top, left, 5, true, true, pred);  // diagonal down-left
  EXPECT_EQ(pred[0], (10 + 40 + 30 + 2) / 4);
  EXPECT_EQ(pred[15], (70 + 3 * 80 + 2) / 4);
  PredictIntra4x4(4, top, left, 5, true, true, pred);  // diagonal down-right
  EXPECT_EQ(pred[0], (15 + 10 + 10 + 2) / 4);
  EXPECT_EQ(pred[3], (20 + 60 + 40 + 2) / 4);
  PredictIntra4x4(8, top, left, 5, true, true, pred);  // horizontal-up
  EXPECT_EQ(pred[15], 45);
  EXPECT_EQ(pred[0], (15 + 25 + 1) / 2);
  // With both flags false the edges passed in must be ignored and DC falls back to mid-grey.
  PredictIntra4x4(2, top, left, 5, false, false, pred);
  EXPECT_EQ(pred[5], 128);
}

}  // namespace
}  // namespace vexa_test
