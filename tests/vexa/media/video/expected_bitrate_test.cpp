// Expected bit rates by picture size and the send codec's rates.
#include <gtest/gtest.h>

#include "vexa/media/video/expected_bitrate.h"

namespace voip {
namespace {

TEST(ExpectedBitrateTest, TableRowsAndInterpolation) {
  const struct {
    std::uint32_t pixels;
    std::uint32_t kbps;
  } cases[] = {
      {307200, 800},   // a row exactly
      {153600, 400},   // half the 640 x 480 row
      {1, 0},          // 0.02 before the half is added
      {4800, 100},     // the first row
      {4147200, 5000}, // twice the last row: the last row, extrapolated
      {460800, 1000},  // 3/2 of 640 x 480 falls in the 960 x 720 row
      {28800, 108},
      {14400, 135},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpectedBitrate(c.pixels), c.kbps) << c.pixels;
}

TEST(ExpectedBitrateTest, SendCodecRates) {
  const struct {
    std::uint16_t width, height;
    std::uint32_t fps;
    std::uint32_t start, maximum;
  } cases[] = {
      {640, 480, 15, 450, 750},
      {160, 120, 30, 162, 162},  // the start (202) lowered to the maximum
      {1280, 720, 30, 800, 800}, // the ceiling
      {160, 120, 2, 30, 30},     // 2 counts as 5: 27 raised to 30, the start (33) held to it
      {16, 16, 30, 30, 30},
  };
  for (const auto& c : cases) {
    const SendBitrates rates = SendCodecBitrates(c.width, c.height, c.fps);
    EXPECT_EQ(rates.maximum, c.maximum) << c.width << "x" << c.height << "@" << c.fps;
    EXPECT_EQ(rates.start, c.start) << c.width << "x" << c.height << "@" << c.fps;
    EXPECT_EQ(rates.minimum, 30u);
  }
  // Rates below 5 frames per second are those of 5.
  EXPECT_EQ(SendCodecBitrates(640, 480, 2).maximum, SendCodecBitrates(640, 480, 5).maximum);
  EXPECT_EQ(SendCodecBitrates(640, 480, 0).start, SendCodecBitrates(640, 480, 5).start);
}

}  // namespace
}  // namespace voip
