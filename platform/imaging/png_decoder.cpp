#include "platform/imaging/png_decoder.h"

#include <png.h>

#include <cstring>

namespace platform::imaging {

std::optional<DecodedImage> DecodePng(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size == 0) return std::nullopt;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // The simplified interface reports every failure (also libpng's own
  // errors, caught inside it) through its result and frees what it made.
  if (png_image_begin_read_from_memory(&image, data, size) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  if (image.width == 0 || image.height == 0 || image.width > kMaxImageSide || image.height > kMaxImageSide ||
      static_cast<std::uint64_t>(image.width) * image.height > kMaxImagePixels) {
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_BGRA;
  DecodedImage out;
  out.width = image.width;
  out.height = image.height;
  out.bgra.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.bgra.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  png_image_free(&image);
  return out;
}

}  // namespace platform::imaging
