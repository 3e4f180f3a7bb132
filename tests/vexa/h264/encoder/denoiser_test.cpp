/*
 * Checks the temporal denoiser, which blends a source plane with a memory plane in place: the
 * memory goes in as the previous output and comes out as the new one. The logarithm table turns
 * sample differences into blend weights. Some tests pick inputs whose result follows by hand, and
 * one recomputes the interior of a random plane from the formula. The last covers the switch that
 * decides whether the denoiser runs.
 */
#include "vexa/h264/encoder/denoiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace vexa::h264 {
namespace {

constexpr int kW = 24, kH = 12;

std::vector<std::uint8_t> Noise(unsigned seed) {
  std::vector<std::uint8_t> v(kW * kH);
  // The C++ standard fixes the sequence of mt19937, so a seed gives the same plane on every
  // platform.
  std::mt19937 random(seed);
  for (auto& x : v) x = static_cast<std::uint8_t>(random());
  return v;
}

TEST(DenoiserTest, LogTableMatchesFloatingLog2) {
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(kDenoiseLog[v], static_cast<int>(std::floor(16.0 * std::log2(v + 1.0)))) << "v " << v;
  }
  EXPECT_EQ(kDenoiseLog[0], 0);
  EXPECT_EQ(kDenoiseLog[1], 16);
  // 16 * log2(3) is 25.36, which the table rounds down.
  EXPECT_EQ(kDenoiseLog[2], 25);
  EXPECT_EQ(kDenoiseLog[15], 64);
  EXPECT_EQ(kDenoiseLog[255], 128);
}

TEST(DenoiserTest, AStaticPictureComesOutUnchanged) {
  const std::vector<std::uint8_t> src = Noise(1);
  std::vector<std::uint8_t> p = src;
  DenoisePlane(src.data(), kW, p.data(), kW, kW, kH);
  EXPECT_EQ(p, src);
}

// Here a = L(255) = 128, and b = 4 * 128 is clamped to 255, so the memory's weight (255 - b) *
// (255 - a) is 0.
TEST(DenoiserTest, AFullStepWhoseNeighboursChangedAlikeKeepsTheSource) {
  const std::vector<std::uint8_t> src(kW * kH, 255);
  std::vector<std::uint8_t> p(kW * kH, 0);
  DenoisePlane(src.data(), kW, p.data(), kW, kW, kH);
  EXPECT_EQ(p, src);
}

TEST(DenoiserTest, TheFirstFrameBlendsWithZero) {
  const std::vector<std::uint8_t> src(kW * kH, 1);
  std::vector<std::uint8_t> p(kW * kH, 0);
  DenoisePlane(src.data(), kW, p.data(), kW, kW, kH);
  // The memory's weight is (255 - 64) * (255 - 16) = 45649, so the sample is (19886 + 32768) /
  // 65536, which truncates to 0. The corner is a border sample and takes the source's 1.
  EXPECT_EQ(p[5 * kW + 5], 0) << "a = L(1) = 16, b = 64: the blend leans on the zero memory";
  EXPECT_EQ(p[0], 1);
}

TEST(DenoiserTest, BordersEqualTheSourceAndSmallPlanesAreLeftAlone) {
  const std::vector<std::uint8_t> src = Noise(2);
  std::vector<std::uint8_t> p = Noise(3);
  const std::vector<std::uint8_t> before = p;
  DenoisePlane(src.data(), kW, p.data(), kW, kW, kH);
  for (int x = 0; x < kW; ++x) {
    EXPECT_EQ(p[x], src[x]);
    EXPECT_EQ(p[(kH - 1) * kW + x], src[(kH - 1) * kW + x]);
  }
  for (int y = 0; y < kH; ++y) {
    EXPECT_EQ(p[y * kW], src[y * kW]);
    EXPECT_EQ(p[y * kW + kW - 1], src[y * kW + kW - 1]);
  }
  // A plane 2 samples wide has no interior, and not even its borders are copied.
  std::vector<std::uint8_t> small = before;
  DenoisePlane(src.data(), kW, small.data(), kW, 2, kH);
  EXPECT_EQ(small, before);
}

// Every interior sample against the formula evaluated on copies.
TEST(DenoiserTest, InteriorFollowsTheBlendOfThePreviousValues) {
  const std::vector<std::uint8_t> src = Noise(4);
  std::vector<std::uint8_t> prev = Noise(5);
  // Squeezes the memory into 96 to 159, so that differences vary in size and sign.
  for (auto& v : prev) v = static_cast<std::uint8_t>(v / 4 + 96);
  std::vector<std::uint8_t> p = prev;
  DenoisePlane(src.data(), kW, p.data(), kW, kW, kH);
  for (int y = 1; y < kH - 1; ++y) {
    for (int x = 1; x < kW - 1; ++x) {
      // Differences use the untouched copy: the filter writes in place, yet a sample already
      // blended must not influence its right and lower neighbours.
      auto d = [&](int xx, int yy) { return src[yy * kW + xx] - prev[yy * kW + xx]; };
      const int a = kDenoiseLog[std::abs(d(x, y))];
      const int e = d(x - 1, y) + d(x + 1, y) + d(x, y - 1) + d(x, y + 1);
      const int b = std::min(255, 4 * kDenoiseLog[std::abs(e) / 4]);
      const long w = static_cast<long>(255 - b) * (255 - a);
      const int expected = static_cast<int>((src[y * kW + x] * (65535 - w) + prev[y * kW + x] * w + 32768) / 65536);
      ASSERT_EQ(p[y * kW + x], expected) << x << "," << y;
    }
  }
}

TEST(DenoiserTest, RunsOnlyWhenAskedAndBelowSpeedTwo) {
  EncoderState s;
  s.config.denoise = 1;
  s.control.speedLevel = 1;
  EXPECT_TRUE(DenoiseEnabled(s));
  s.control.speedLevel = 2;
  EXPECT_FALSE(DenoiseEnabled(s));
  s.config.denoise = 0;
  s.control.speedLevel = 0;
  EXPECT_FALSE(DenoiseEnabled(s));
}

}  // namespace
}  // namespace vexa::h264
