// Decoding of a picture file whatever its format: the first bytes choose
// the decoder (PNG, JPEG or GIF), never the file's name.
//
// Contract: as each decoder's; an unknown signature gives nothing, and so
// does anything larger than kMaxImageFileBytes (the bound every reader of
// picture files keeps).
// Threading: pure; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/imaging/png_decoder.h"

namespace platform::imaging {

inline constexpr std::size_t kMaxImageFileBytes = 16u * 1024 * 1024;

enum class ImageFormat { Unknown, Png, Jpeg, Gif };

ImageFormat SniffImageFormat(const std::uint8_t* data, std::size_t size);
std::optional<DecodedImage> DecodeImage(const std::uint8_t* data, std::size_t size);

}  // namespace platform::imaging
