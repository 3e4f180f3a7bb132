// Writes a B, G, R, A picture as a PNG file for a human look at a failed
// picture check (stored next to the test binary's working folder).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace vexa_render_test {

// PNG stores integers with the most significant byte first, so 40 is written as 0, 0, 0, 40. The
// shift counter must be signed, as the loop ends when it drops below zero.
inline void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

// The length counts the data alone, while the checksum covers the four type letters and the data.
// An empty chunk such as IEND therefore still has a checksum over its letters.
inline void PutChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  PutBig32(out, std::uint32_t(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  PutBig32(out, std::uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

inline std::string DumpPng(const std::string& name, std::uint32_t w, std::uint32_t h,
                           const std::vector<std::uint8_t>& bgra) {
  std::vector<std::uint8_t> raw;
  for (std::uint32_t y = 0; y < h; ++y) {
    // Each PNG row starts with a filter byte, 0 for unfiltered, so a 40 x 30 picture gives 30 * (1
    // + 160) = 4830 raw bytes.
    raw.push_back(0);
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = bgra.data() + (std::size_t(y) * w + x) * 4;
      raw.insert(raw.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<std::uint8_t> packed(size);
  // On entry size is the room available; afterwards it is the length really used, to which the
  // buffer is cut.
  compress(packed.data(), &size, raw.data(), uLong(raw.size()));
  packed.resize(size);
  std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  PutBig32(header, w);
  PutBig32(header, h);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  PutChunk(file, "IHDR", header);
  PutChunk(file, "IDAT", packed);
  PutChunk(file, "IEND", {});
  const std::string path = name + ".png";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  return path;
}

}  // namespace vexa_render_test
