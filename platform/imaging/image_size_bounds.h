// The size a decoder accepts a picture (or a frame of one) at: no side of
// zero, both sides within kMaxImageSide, at most kMaxImagePixels pixels.
// The GIF and JPEG decoders check every size their library reports with it.
#pragma once

#include <cstdint>

#include "platform/imaging/png_decoder.h"

namespace platform::imaging {

inline bool ImageSizeAccepted(std::uint64_t w, std::uint64_t h) {
  return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
}

}  // namespace platform::imaging
