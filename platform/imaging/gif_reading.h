// What the GIF readers share over giflib: bytes in memory as giflib's input,
// the closing of a giflib handle, the bounds on records and extension
// sub-blocks, and the row order of an interlaced frame. Internal to
// platform/imaging (includes giflib's header).
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::imaging::gif_reading {

// Records read between two frames, and sub-blocks of one extension.
inline constexpr int kMaxRecords = 4096;
inline constexpr int kMaxSubBlocks = 65536;

struct Source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

inline int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int wanted) {
  auto* s = static_cast<Source*>(gif->UserData);
  if (wanted <= 0) return 0;
  const std::size_t n = std::min(static_cast<std::size_t>(wanted), s->size - s->pos);
  std::memcpy(buffer, s->data + s->pos, n);
  s->pos += n;
  return static_cast<int>(n);
}

struct CloseGif {
  void operator()(GifFileType* g) const {
    int error = 0;
    DGifCloseFile(g, &error);
  }
};

// The frame's rows in the order the file stores them.
inline std::vector<std::uint32_t> RowOrder(std::uint32_t height, bool interlaced) {
  std::vector<std::uint32_t> rows;
  rows.reserve(height);
  if (!interlaced) {
    for (std::uint32_t y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  static constexpr std::uint32_t kStart[] = {0, 4, 2, 1};
  static constexpr std::uint32_t kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (std::uint32_t y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
  }
  return rows;
}

}  // namespace platform::imaging::gif_reading
