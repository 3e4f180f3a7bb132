// Decoding of the first frame of a GIF picture into 32-bit B, G, R, A rows,
// through giflib.
//
// The picture is the logical screen (transparent where the first frame
// does not cover it) with the first frame drawn at its place; the frame's
// own colour table or else the global one; the transparent index of a
// graphic control extension before the frame; interlaced rows put back in
// order. Pixels whose index lies outside the colour table are transparent.
// A screen of 0 x 0 takes the frame's extent.
//
// Contract: the input is untrusted; a damaged, cut or oversized picture
// gives nothing, never a crash. Screen and frame sizes are checked against
// the limits (kMaxImageSide, kMaxImagePixels) before anything is allocated
// for the pixels; later frames are never read.
// Threading: pure; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/imaging/png_decoder.h"

namespace platform::imaging {

std::optional<DecodedImage> DecodeGif(const std::uint8_t* data, std::size_t size);

}  // namespace platform::imaging
