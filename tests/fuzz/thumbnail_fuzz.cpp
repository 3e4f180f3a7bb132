// links: platform_imaging platform_storage platform_threading platform_core
// The thumbnail of a received file: any bytes give a PNG no larger than the
// box, or nothing; never a crash.
#include <cstddef>
#include <cstdint>

#include "platform/imaging/png_decoder.h"
#include "platform/imaging/storage_thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto png = platform::imaging::MakeThumbnailPng(data, size, 16);
  if (png) {
    auto back = platform::imaging::DecodePng(png->data(), png->size());
    if (!back || back->width > 16 || back->height > 16) __builtin_trap();
  }
  return 0;
}
