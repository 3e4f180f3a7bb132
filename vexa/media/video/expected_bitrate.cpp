/*
 * Turns a picture size and frame rate into the send codec's bit rates. ExpectedBitrate scales one
 * table row in proportion to the size; SendCodecBitrates asks it about the I420 samples of the
 * full picture for the maximum and of half the area for the start, then scales both from 20 fps.
 */
#include "vexa/media/video/expected_bitrate.h"

#include <algorithm>
#include <iterator>

namespace voip {

namespace {

struct RateRow {
  std::uint32_t pixels;
  std::uint32_t kbps;
};

// Searched in this order; the rates are those of 20 frames per second.
constexpr RateRow kRateTable[] = {
    {4800, 100},     // 80 x 60
    {19200, 180},    // 160 x 120
    {101376, 380},   // 352 x 288
    {307200, 800},   // 640 x 480
    {405504, 1000},  // 704 x 576
    {691200, 1500},  // 960 x 720
    {1228800, 2100}, // 1280 x 960
    {2073600, 2500}, // 1920 x 1080
};

constexpr std::uint32_t kTableFrameRate = 20;
constexpr std::uint32_t kMinFrameRate = 5;

}  // namespace

std::uint32_t ExpectedBitrate(std::uint32_t pixels) {
  // Takes the first row at least as large as the picture, or the last row, which larger pictures
  // scale beyond: 460800 samples use the 691200 row, so 460800 / 691200 * 1500 = 1000.
  const RateRow* row = std::begin(kRateTable);
  while (row != std::end(kRateTable) - 1 && row->pixels < pixels) ++row;
  const float rate = static_cast<float>(pixels) / static_cast<float>(row->pixels) * static_cast<float>(row->kbps);
  return static_cast<std::uint32_t>(rate + 0.5f);
}

SendBitrates SendCodecBitrates(std::uint16_t width, std::uint16_t height, std::uint32_t frameRate) {
  const std::uint32_t fps = std::max(frameRate, kMinFrameRate);
  const std::uint32_t area = std::uint32_t{width} * height;
  SendBitrates rates;
  // For 640 x 480 at 15 fps: 460800 samples give 1000, times 15 / 20 is 750; the start's 230400
  // samples give 600, so 450.
  const std::uint64_t maximum = std::uint64_t{ExpectedBitrate(3 * area / 2)} * fps / kTableFrameRate;
  rates.maximum = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(maximum, kMinSendBitrate, kMaxSendBitrate));
  const std::uint64_t start = std::uint64_t{ExpectedBitrate(3 * (area / 2) / 2)} * fps / kTableFrameRate;
  // Small sizes need the cap: 128 x 104 at 20 fps gives a start of 94 but a maximum of 75.
  rates.start = static_cast<std::uint32_t>(std::max<std::uint64_t>(std::min<std::uint64_t>(start, rates.maximum), kMinSendBitrate));
  rates.minimum = kMinSendBitrate;
  return rates;
}

}  // namespace voip
