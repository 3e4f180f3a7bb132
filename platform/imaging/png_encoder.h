// Encoding of 32-bit B, G, R, A pixel rows as a PNG file (8-bit RGBA),
// through libpng; and reading of uncompressed Windows bitmap files (BMP with
// a BITMAPINFOHEADER, 24 or 32 bits per pixel, bottom-up or top-down).
//
// Contract: EncodePng gives nothing for an image whose pixel buffer does not
// match its size or is larger than the decoders' limits. DecodeBmp takes
// untrusted bytes: anything else (other depths, compression, palettes, a
// cut file, sizes past the limits) gives nothing, never a crash.
// Threading: pure; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/imaging/png_decoder.h"

namespace platform::imaging {

std::optional<std::vector<std::uint8_t>> EncodePng(const DecodedImage& image);
std::optional<DecodedImage> DecodeBmp(const std::uint8_t* data, std::size_t size);

}  // namespace platform::imaging
