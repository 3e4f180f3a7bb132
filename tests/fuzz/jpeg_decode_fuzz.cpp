// links: platform_imaging
// Fuzzes the JPEG decoder (and the choice by signature) with arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "platform/imaging/image_decoder.h"
#include "platform/imaging/jpeg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = platform::imaging::DecodeJpeg(data, size);
  if (image && (image->width == 0 || image->height == 0 || image->width > platform::imaging::kMaxImageSide ||
                image->bgra.size() != static_cast<std::size_t>(image->width) * image->height * 4)) {
    __builtin_trap();
  }
  auto any = platform::imaging::DecodeImage(data, size);
  if (any && any->bgra.size() != static_cast<std::size_t>(any->width) * any->height * 4) __builtin_trap();
  return 0;
}
