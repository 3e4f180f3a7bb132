// Reading the boxes of an MP4 (ISO base media) file in tests: the top-level
// box types in order and the sample entry types of every track
// (moov/trak/mdia/minf/stbl/stsd), so a test can check that a recording is
// an MP4 file with, say, one H.264 ("avc1") track. A box that does not fit
// its parent ends the walk of that parent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velkin_test {

struct Mp4Box {
  std::string type;
  std::size_t body = 0;  // offset of the body in the file
  std::size_t end = 0;   // offset after the box
};

inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The boxes between `begin` and `end` of `bytes`.
inline std::vector<Mp4Box> Mp4Boxes(const std::vector<std::uint8_t>& bytes, std::size_t begin, std::size_t end) {
  std::vector<Mp4Box> boxes;
  auto be = [&bytes](std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | bytes[at + static_cast<std::size_t>(i)];
    return v;
  };
  std::size_t at = begin;
  while (at + 8 <= end) {
    std::uint64_t size = be(at, 4);
    std::size_t header = 8;
    if (size == 1) {
      if (at + 16 > end) break;
      size = be(at + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = end - at;
    }
    if (size < header || size > end - at) break;
    boxes.push_back({std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(at + 8)),
                     at + header, at + static_cast<std::size_t>(size)});
    at += static_cast<std::size_t>(size);
  }
  return boxes;
}

inline std::vector<std::string> Mp4TopLevelTypes(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::string> types;
  for (const Mp4Box& box : Mp4Boxes(bytes, 0, bytes.size())) types.push_back(box.type);
  return types;
}

// The sample entry types of every track, in track order.
inline std::vector<std::string> Mp4SampleEntryTypes(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::string> entries;
  auto child = [&bytes](const Mp4Box& parent, const char* type, Mp4Box* found) {
    for (const Mp4Box& box : Mp4Boxes(bytes, parent.body, parent.end)) {
      if (box.type == type) {
        *found = box;
        return true;
      }
    }
    return false;
  };
  for (const Mp4Box& moov : Mp4Boxes(bytes, 0, bytes.size())) {
    if (moov.type != "moov") continue;
    for (const Mp4Box& trak : Mp4Boxes(bytes, moov.body, moov.end)) {
      if (trak.type != "trak") continue;
      Mp4Box mdia, minf, stbl, stsd;
      if (!child(trak, "mdia", &mdia) || !child(mdia, "minf", &minf) || !child(minf, "stbl", &stbl) ||
          !child(stbl, "stsd", &stsd)) {
        continue;
      }
      // stsd: version and flags (4), entry count (4), then the entries.
      for (const Mp4Box& entry : Mp4Boxes(bytes, stsd.body + 8, stsd.end)) entries.push_back(entry.type);
    }
  }
  return entries;
}

}  // namespace velkin_test
