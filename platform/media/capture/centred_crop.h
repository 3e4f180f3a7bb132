// The largest part of a picture with a given ratio, about its centre: what
// a photo cropped to a ratio keeps (the camera's module and its dialog's
// preview both use it). Header only, without dependencies.
#pragma once

#include <algorithm>
#include <cmath>

namespace platform::media::capture {

struct CropRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The whole picture when either ratio side is not above 0 (or their
// quotient is not finite); never empty for a picture that is not.
inline CropRect CentredCrop(int width, int height, double ratio_width, double ratio_height) {
  CropRect r{0, 0, width, height};
  if (width <= 0 || height <= 0 || !(ratio_width > 0) || !(ratio_height > 0)) return r;
  const double ratio = ratio_width / ratio_height;
  if (!std::isfinite(ratio) || ratio <= 0) return r;
  if (static_cast<double>(width) / height > ratio) {
    r.width = static_cast<int>(std::clamp(std::lround(height * ratio), 1L, static_cast<long>(width)));
  } else {
    r.height = static_cast<int>(std::clamp(std::lround(width / ratio), 1L, static_cast<long>(height)));
  }
  r.x = (width - r.width) / 2;
  r.y = (height - r.height) / 2;
  return r;
}

}  // namespace platform::media::capture
