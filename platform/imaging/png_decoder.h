// Decoding of PNG pictures (packaged images such as the call screens' still
// picture) into 32-bit B, G, R, A rows, through libpng.
//
// Contract: the input is untrusted; a damaged, cut or oversized picture
// gives nothing, never a crash, and nothing is allocated for a picture
// larger than the limits before its header has been checked.
// Threading: pure; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::imaging {

// Largest side and pixel count accepted.
inline constexpr std::uint32_t kMaxImageSide = 8192;
inline constexpr std::uint64_t kMaxImagePixels = 16ull * 1024 * 1024;

struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bgra;  // width * 4 bytes per row, no padding
};

// The picture in `data`, or nothing when it is not a PNG this decoder reads
// or is larger than the limits.
std::optional<DecodedImage> DecodePng(const std::uint8_t* data, std::size_t size);

}  // namespace platform::imaging
