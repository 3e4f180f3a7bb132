// Rate control driven by simulated byte counts: no pictures are coded.
#include "vexa/h264/encoder/rate_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "vexa/h264/encoder/quantiser.h"

namespace vexa::h264 {
namespace {

// Frame plays one coded frame: it starts the rate control, sets the output length to the bytes to
// be spent and ends the frame, so the buffer and QP state in s_.rate move without any coding.
// Tests that look inside a frame set the state first, call StartFrameRate themselves and go on
// with macroblock updates or EndFrameRate. State carries over between the frames of a test, but
// GoogleTest builds a new fixture for each test. s_ points into the two vectors, which must
// therefore keep their size.
class RateFixture : public ::testing::Test {
 protected:
  RateFixture() : staging_(1 << 16), output_(1 << 16) {
    s_.config.width = 176;
    s_.config.height = 144;
    s_.config.bitrate32 = 384000 / 32;
    s_.config.mbRateControl = 1;
    // Needs the configured size, so it follows the lines above; 176 x 144 makes 11 x 9 = 99
    // macroblocks.
    SetGeometry(s_);
    // In bytes: 12800 bits, a thirtieth of 384000.
    s_.control.frameBudget = 1600;
    s_.control.minQp = 16;
    s_.control.maxQp = 36;
    s_.staging = staging_.data();
    s_.stagingCapacity = staging_.size();
  }
  // One frame that spends `bytes`.
  void Frame(bool intra, int bytes) {
    s_.sliceIntra = intra;
    s_.out = OutputArea{output_.data(), output_.size(), 0, false};
    StartRbsp(s_);
    StartFrameRate(s_, intra, false);
    // Set only after StartFrameRate, standing in for the bytes a coded frame would have added.
    s_.out.length = static_cast<std::size_t>(bytes);
    EndFrameRate(s_, intra, false, false);
    // An IDR leaves 1 here, which marks the next P frame as the first after it.
    s_.frameNum = intra ? 1 : s_.frameNum + 1;
  }
  EncoderState s_;
  std::vector<std::uint8_t> staging_, output_;
};

TEST_F(RateFixture, ZeroBitrateKeepsTheBufferEmptyAndNeverSkips) {
  s_.config.bitrate32 = 0;
  Frame(true, 9000);
  for (int i = 0; i < 4; ++i) {
    Frame(false, 5000);
    EXPECT_EQ(s_.rate.bufferBits, 0);
    EXPECT_FALSE(ShouldSkipFrame(s_, 0, 0));
  }
}

TEST_F(RateFixture, OverspendingFillsTheBufferUntilFramesAreSkipped) {
  Frame(true, 1600);
  int frames = 0;
  // The limit of 100 ends the loop should the buffer never fill.
  while (!ShouldSkipFrame(s_, 0, 0) && frames < 100) {
    Frame(false, 4000);
    ++frames;
  }
  EXPECT_LT(frames, 100);
  // Less one frame's budget, the fill must exceed 8 * 12000 = 96000 bits, a quarter of a second at
  // this rate; the fill itself is then above 108800.
  EXPECT_GT(s_.rate.bufferBits - 8 * s_.control.frameBudget, 8 * s_.config.bitrate32);
  EXPECT_FALSE(ShouldSkipFrame(s_, 1, 0)) << "a frame predicting from a long-term slot is never skipped";
  EXPECT_FALSE(ShouldSkipFrame(s_, 0, 1)) << "nor one stored into a slot";
}

TEST_F(RateFixture, TheFirstPAfterAnIdrTakesItsAverageQp) {
  Frame(true, 1600);
  // In steps of 1/256 QP: 33 and 100/256 must give QP 33, and the average itself loses the
  // fraction too.
  s_.rate.avgQp256 = 256 * 33 + 100;
  s_.sliceIntra = false;
  StartFrameRate(s_, false, false);
  EXPECT_EQ(s_.rate.currentQp, 33);
  EXPECT_EQ(s_.rate.lastQp, 33);
  EXPECT_EQ(s_.rate.avgQp256, 256 * 33);
}

TEST_F(RateFixture, AFrameOfExactlyTheBudgetLeavesTheBufferAsItWas) {
  s_.rate.bufferBits = 5000;
  s_.sliceIntra = false;
  s_.frameNum = 3;
  StartFrameRate(s_, false, false);
  s_.out.length = static_cast<std::size_t>(s_.control.frameBudget);
  EndFrameRate(s_, false, false, false);
  EXPECT_EQ(s_.rate.bufferBits, 5000);
}

TEST_F(RateFixture, MacroblockQpsMoveAtMostThreeAndStayInRange) {
  for (int bitsPerMacroblock : {4000, 0}) {  // far over, then far under the target
    s_.out = OutputArea{output_.data(), output_.size(), 0, false};
    s_.sliceIntra = false;
    s_.frameNum = 2;
    StartRbsp(s_);
    s_.rate.avgQp256 = 256 * 26;
    StartFrameRate(s_, false, false);
    int moved = 0;
    for (int k = 1; k <= s_.mbCount; ++k) {
      // 4000 bits are 125 words, and 99 macroblocks of them take 49500 bytes, which fits a buffer
      // of 65536.
      for (int b = 0; b < bitsPerMacroblock; b += 32) PutBits(s_.bits, 32, 0x5A5A5A5A);
      const int last = s_.rate.lastQp;
      UpdateMacroblockRate(s_, k);
      EXPECT_LE(std::abs(s_.rate.currentQp - last), 3);
      EXPECT_GE(s_.rate.currentQp, s_.control.minQp);
      EXPECT_LE(s_.rate.currentQp, s_.control.maxQp);
      moved += s_.rate.currentQp != last;
      s_.rate.lastQp = s_.rate.currentQp;  // as a macroblock with residual would
    }
    // Without this, a QP that never changed would pass all the limits above.
    EXPECT_GT(moved, 0);
  }
}

TEST_F(RateFixture, AnIntraSearchFindingNothingGivesQp51PlusTheOffsetThenTheClamp) {
  s_.control.frameBudget = 1;  // a target of 2 bits: no table entry fits
  s_.control.maxQp = 51;
  s_.rate.qpOffset = -3;
  s_.sliceIntra = true;
  StartFrameRate(s_, true, false);
  // 51 - 3 = 48 lies within the limits. Below, 51 + 2 = 53 is cut to maxQp, first 51 and then 36.
  EXPECT_EQ(s_.rate.currentQp, 48);
  s_.rate.qpOffset = 2;
  s_.rate.lastQp = 0;
  StartFrameRate(s_, true, false);
  EXPECT_EQ(s_.rate.currentQp, 51);
  s_.control.maxQp = 36;
  StartFrameRate(s_, true, false);
  EXPECT_EQ(s_.rate.currentQp, 36);
}

TEST_F(RateFixture, APFrameSetsTheNextPFramesQpByItsBitsAgainstTheTarget) {
  // Bits halve about every six QP steps: twice the target moves the next
  // frame about six up, half of it about six down, on target it stays.
  struct Case {
    double spent;  // of the frame's target
    // Bounds on the next frame's QP, from a start of 26. Eight times the target would ask for
    // about 18 steps, but the change stops at six, giving 32.
    int low, high;
  } const cases[] = {{2.0, 31, 32}, {0.5, 20, 21}, {1.0, 26, 26}, {8.0, 32, 32}};
  for (const Case& c : cases) {
    Frame(true, 1600);
    s_.rate.avgQp256 = 256 * 26;
    s_.sliceIntra = false;
    StartFrameRate(s_, false, false);
    ASSERT_EQ(s_.rate.currentQp, 26);
    // The target is in bits and the length in bytes, hence the division by 8.
    s_.out.length = static_cast<std::size_t>(c.spent * s_.rate.frameTargetBits / 8);
    EndFrameRate(s_, false, false, false);
    s_.frameNum += 1;
    EXPECT_EQ(s_.rate.lastPQp256, 256 * 26);
    StartFrameRate(s_, false, false);
    EXPECT_GE(s_.rate.currentQp, c.low) << c.spent;
    EXPECT_LE(s_.rate.currentQp, c.high) << c.spent << " (six steps at most)";
  }
}

TEST_F(RateFixture, AKeyFrameTakesAtMostFourFramesOfTheRate) {
  // 384 kbit/s at 30 frames/s (frame rate 0): four frames are 51200 bits.
  s_.sliceIntra = true;
  s_.control.frameBudget = 6000;  // a key-frame budget far above the rate's share
  StartFrameRate(s_, true, false);
  EXPECT_EQ(s_.rate.frameTargetBits, 51200);
  s_.config.frameRate = 15;
  // At 15 frames/s the cap doubles to 4 * 25600 = 102400 bits, so the budget is raised to stay
  // above it.
  s_.control.frameBudget = 12000;
  StartFrameRate(s_, true, false);
  EXPECT_EQ(s_.rate.frameTargetBits, 102400);
  s_.control.frameBudget = 1000;  // below the cap: the budget's own target
  StartFrameRate(s_, true, false);
  EXPECT_LT(s_.rate.frameTargetBits, 102400);
  EXPECT_GT(s_.rate.frameTargetBits, 8 * 1000);
}

TEST_F(RateFixture, MacroblockQpsStayNearTheFrameQp) {
  for (int bitsPerMacroblock : {4000, 0}) {
    s_.out = OutputArea{output_.data(), output_.size(), 0, false};
    s_.sliceIntra = false;
    s_.frameNum = 2;
    StartRbsp(s_);
    s_.rate.avgQp256 = 256 * 26;
    StartFrameRate(s_, false, false);
    int lowest = 51, highest = 0;
    for (int k = 1; k <= s_.mbCount; ++k) {
      for (int b = 0; b < bitsPerMacroblock; b += 32) PutBits(s_.bits, 32, 0x5A5A5A5A);
      UpdateMacroblockRate(s_, k);
      lowest = std::min(lowest, s_.rate.currentQp);
      highest = std::max(highest, s_.rate.currentQp);
      s_.rate.lastQp = s_.rate.currentQp;
    }
    // Both limits lie inside minQp 16 and maxQp 36, so it is the distance from the frame QP of 26
    // that stops the movement.
    if (bitsPerMacroblock > 0) {
      EXPECT_EQ(highest, 30) << "four above the frame QP at most";
    } else {
      EXPECT_EQ(lowest, 24) << "two below the frame QP at most";
    }
    // Holds in both passes, so the count starts afresh with each frame.
    EXPECT_EQ(s_.rate.qpCount, s_.mbCount);
  }
}

TEST(FixedPointTest, DivisionAgainstDoubleArithmetic) {
  struct Case {
    std::uint32_t a, b;
    double quotient;
  } const cases[] = {
      {3u << 16, 2u << 16, 1.5},  {1u << 16, 1u << 16, 1.0},   {1u << 16, 10u << 16, 0.1},
      {65535u << 16, 1u << 16, 65535.0}, {1057, 664, 1057.0 / 664}, {24u << 16, 1u << 16, 24.0},
  };
  for (const Case& c : cases) {
    // The result has 16 fractional bits, and one unit of error is allowed. The operands' own scale
    // cancels out, so plain 1057 / 664 works as well.
    EXPECT_NEAR(FixedDiv(c.a, c.b) / 65536.0, c.quotient, 1.0 / 65536) << c.a << " / " << c.b;
  }
  // A zero divisor gives the largest value instead of trapping.
  EXPECT_EQ(FixedDiv(5, 0), UINT32_MAX);
  // 3 << 15 is 1.5 with 16 fractional bits, and 1.5 * 4 = 6.
  EXPECT_EQ(FixedMul(3u << 15, 4u << 16), 6u << 16);
}

}  // namespace
}  // namespace vexa::h264
