// links: platform_imaging
// Fuzzes the GIF decoder (first frame) with arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "platform/imaging/gif_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = platform::imaging::DecodeGif(data, size);
  if (image && (image->width == 0 || image->height == 0 || image->width > platform::imaging::kMaxImageSide ||
                image->bgra.size() != static_cast<std::size_t>(image->width) * image->height * 4)) {
    __builtin_trap();
  }
  return 0;
}
