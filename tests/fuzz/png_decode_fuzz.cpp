// links: platform_imaging
// Fuzzes the PNG decoder with arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "platform/imaging/png_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = platform::imaging::DecodePng(data, size);
  if (image && image->bgra.size() != static_cast<std::size_t>(image->width) * image->height * 4) __builtin_trap();
  return 0;
}
