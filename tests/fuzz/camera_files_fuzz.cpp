// links: platform_media
// The file-backed cameras' readers: a YUV4MPEG2 stream and the camera list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/media/capture/media_capture.h"
#include "platform/media/capture/y4m.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto video = platform::media::capture::ParseY4m(text)) {
    // A stream that reads well writes and reads back the same.
    auto again = platform::media::capture::ParseY4m(platform::media::capture::WriteY4m(*video));
    if (!again || again->frames != video->frames) __builtin_trap();
  }
  platform::media::capture::ParseCameraList(std::string(text), "/cameras");
  return 0;
}
