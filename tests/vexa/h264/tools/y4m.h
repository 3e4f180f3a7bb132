// YUV4MPEG2 files of 4:2:0 pictures: the codec tests' raw input and output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vexa_test {

// One I420 picture: Y, then U and V at half width and height, rows packed.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> data;

  Picture() = default;
  Picture(int w, int h) : width(w), height(h), data(static_cast<std::size_t>(w) * h * 3 / 2) {}
  std::uint8_t* Y() { return data.data(); }
  std::uint8_t* U() { return data.data() + static_cast<std::size_t>(width) * height; }
  std::uint8_t* V() { return U() + static_cast<std::size_t>(width / 2) * (height / 2); }
  const std::uint8_t* Y() const { return data.data(); }
  const std::uint8_t* U() const { return data.data() + static_cast<std::size_t>(width) * height; }
  const std::uint8_t* V() const { return U() + static_cast<std::size_t>(width / 2) * (height / 2); }
};

struct Video {
  int width = 0;
  int height = 0;
  int rateNum = 30;
  int rateDen = 1;
  std::vector<Picture> frames;
};

// Parses a YUV4MPEG2 stream (4:2:0 only, even sizes up to 4096 x 4096).
// Answers false, with a reason in `error`, for anything else or a cut frame.
bool ParseY4m(const std::string& bytes, Video& video, std::string& error);
bool ReadY4m(const std::filesystem::path& path, Video& video, std::string& error);
// The YUV4MPEG2 form of `video` (C420jpeg, progressive, square pixels).
std::string FormatY4m(const Video& video);
bool WriteY4m(const std::filesystem::path& path, const Video& video);

}  // namespace vexa_test
