// GIF files written out by hand in tests, piece by piece as the format lays
// them out: header and logical screen, colour tables, the graphic control
// and looping extensions, image descriptors and their data, trailer. The
// pixel data uses the smallest code size (2, four colours) and only literal
// codes, with a clear code after every two pixels, so every code stays 3 bits
// wide and each byte of the data can be checked against the format by eye:
// codes are packed from the low bit up, in sub-blocks of at most 255 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/hex_bytes.h"

namespace velkin_test::gif {

inline void Put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// "GIF89a", the screen size, a global table of four colours
// (packed 0x81), background 0, aspect 0, then the four colours (R, G, B).
inline Bytes Header(unsigned width, unsigned height, const Bytes& colors12) {
  Bytes b = Hex("47 49 46 38 39 61");
  Put16(b, width);
  Put16(b, height);
  b.push_back(0x81);
  b.push_back(0);
  b.push_back(0);
  b.insert(b.end(), colors12.begin(), colors12.end());
  return b;
}

// The palette most tests use: 0 red, 1 green, 2 blue, 3 black.
inline Bytes Palette() { return Hex("FF 00 00  00 FF 00  00 00 FF  00 00 00"); }

// A graphic control extension: 21 F9 04, packed (disposal << 2, bit 0 a
// transparent index), delay in hundredths, the index, block end.
inline Bytes Control(unsigned disposal, unsigned delay, int transparent = -1) {
  Bytes b = Hex("21 F9 04");
  b.push_back(static_cast<std::uint8_t>((disposal << 2) | (transparent >= 0 ? 1 : 0)));
  Put16(b, delay);
  b.push_back(static_cast<std::uint8_t>(transparent >= 0 ? transparent : 0));
  b.push_back(0);
  return b;
}

// The looping application extension ("NETSCAPE2.0", sub-block 01, count).
inline Bytes Loop(unsigned count) {
  Bytes b = Hex("21 FF 0B 4E 45 54 53 43 41 50 45 32 2E 30 03 01");
  Put16(b, count);
  b.push_back(0);
  return b;
}

// The image data of `indices` (each 0..3): code size 2, clear code 4,
// end code 5, every code 3 bits.
inline Bytes Data(const std::vector<std::uint8_t>& indices) {
  std::vector<unsigned> codes{4};
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (i > 0 && i % 2 == 0) codes.push_back(4);
    codes.push_back(indices[i] & 3);
  }
  codes.push_back(5);
  Bytes packed;
  unsigned acc = 0, bits = 0;
  for (unsigned c : codes) {
    acc |= c << bits;
    bits += 3;
    while (bits >= 8) {
      packed.push_back(static_cast<std::uint8_t>(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) packed.push_back(static_cast<std::uint8_t>(acc & 0xFF));
  Bytes b{0x02};
  for (std::size_t i = 0; i < packed.size(); i += 255) {
    const std::size_t n = std::min<std::size_t>(255, packed.size() - i);
    b.push_back(static_cast<std::uint8_t>(n));
    b.insert(b.end(), packed.begin() + static_cast<std::ptrdiff_t>(i),
             packed.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  b.push_back(0);
  return b;
}

// An image descriptor (2C, left, top, width, height, packed: 0x40
// interlaced) followed by its data.
inline Bytes Frame(unsigned left, unsigned top, unsigned width, unsigned height,
                   const std::vector<std::uint8_t>& indices, bool interlaced = false) {
  Bytes b{0x2C};
  Put16(b, left);
  Put16(b, top);
  Put16(b, width);
  Put16(b, height);
  b.push_back(interlaced ? 0x40 : 0x00);
  const Bytes d = Data(indices);
  b.insert(b.end(), d.begin(), d.end());
  return b;
}

inline Bytes Trailer() { return Bytes{0x3B}; }

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace velkin_test::gif
