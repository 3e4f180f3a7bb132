// Decoding of JPEG pictures (baseline and progressive; grey, YCbCr and RGB)
// into 32-bit B, G, R, A rows (alpha 255), through libjpeg.
//
// Contract: the input is untrusted; a damaged, cut or oversized picture
// gives nothing, never a crash. The header's size is checked against the
// limits (kMaxImageSide, kMaxImagePixels) before anything is allocated for
// the pixels. CMYK pictures are refused. libjpeg's fatal errors come back
// to the decoder's own C-style frame (no C++ frame is skipped), and a
// picture that keeps raising corrupt-data warnings is given up.
// Threading: pure; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/imaging/png_decoder.h"

namespace platform::imaging {

std::optional<DecodedImage> DecodeJpeg(const std::uint8_t* data, std::size_t size);

}  // namespace platform::imaging
