// How many kilobits per second a picture size deserves (rates of 20 frames
// per second, interpolated within a table of sizes), and the send codec's
// start and maximum rates derived from it.
#pragma once

#include <cstdint>

namespace voip {

// kbit/s for a picture of `pixels` samples at 20 frames per second.
std::uint32_t ExpectedBitrate(std::uint32_t pixels);

// The rates handed to the RTP sender, in kbit/s.
struct SendBitrates {
  std::uint32_t start = 0;
  std::uint32_t minimum = 0;
  std::uint32_t maximum = 0;
};

inline constexpr std::uint32_t kMinSendBitrate = 30;
inline constexpr std::uint32_t kMaxSendBitrate = 800;

// For a send codec of `width` x `height` at `frameRate` (below 5 counts as 5).
SendBitrates SendCodecBitrates(std::uint16_t width, std::uint16_t height, std::uint32_t frameRate);

}  // namespace voip
