// links: platform_imaging
// Pictures the user sends: the EXIF orientation read from a JPEG's APP1 and
// the picture turned and scaled for its preview.
#include <cstddef>
#include <cstdint>

#include "platform/imaging/image_decoder.h"
#include "platform/imaging/preview_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int orientation = platform::imaging::ReadJpegOrientation(data, size);
  if (orientation < 1 || orientation > 8) __builtin_trap();
  if (size > 64 * 1024) return 0;
  if (auto image = platform::imaging::DecodeImage(data, size)) {
    if (static_cast<std::uint64_t>(image->width) * image->height > 1'000'000) return 0;
    auto upright = platform::imaging::ApplyOrientation(*image, orientation);
    auto scaled = platform::imaging::ScaleImage(upright, 30, 17);
    if (scaled.bgra.size() != 30u * 17u * 4u) __builtin_trap();
  }
  return 0;
}
