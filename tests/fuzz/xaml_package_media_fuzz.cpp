// libFuzzer target: the image-header and WAV readers of package media on
// arbitrary bytes (sizes stay bounded, nothing is read past the input).
// links: platform_xaml platform_resources
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/xaml/media/package_media.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::xaml::media;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto s = SniffImageSize(bytes)) {
    if (s->width <= 0 || s->height <= 0 || s->width > kMaxImageSide || s->height > kMaxImageSide) __builtin_trap();
  }
  if (auto w = ParseWaveSound(bytes)) {
    if (w->samples.size() > size) __builtin_trap();
  }
  return 0;
}
