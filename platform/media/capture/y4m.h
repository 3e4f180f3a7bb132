// YUV4MPEG2 files (4:2:0 only): the pictures of a file-backed camera.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::media::capture {

struct Y4mVideo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t rateNumerator = 0;
  std::uint32_t rateDenominator = 0;
  // Each a packed I420 picture of width x height.
  std::vector<std::vector<std::uint8_t>> frames;
};

// Reads a whole stream; none for anything but a well-formed 4:2:0 stream of
// sides 2..16384 (a cut last frame is an error). `error` names the fault.
std::optional<Y4mVideo> ParseY4m(std::string_view bytes, std::string* error = nullptr);
std::optional<Y4mVideo> ReadY4mFile(const std::string& path, std::string* error = nullptr);
// Writes `video` (C420jpeg) as a stream.
std::string WriteY4m(const Y4mVideo& video);

// Packed I420 into NV12 with rows `pitch` bytes apart (pitch >= width; the
// padding is left as it is). `nv12` holds pitch x height x 3 / 2 bytes.
void I420ToNV12(const std::uint8_t* i420, std::uint32_t width, std::uint32_t height, std::uint8_t* nv12,
                std::uint32_t pitch);

}  // namespace platform::media::capture
