// Small reading helpers shared by the decoder's header parsers.
#pragma once

#include <cstdint>

#include "vexa/h264/decoder/bit_reader.h"

namespace vexa::h264 {

// A fixed-length field of at most 8 bits (0xFF past the end; the reader
// remembers the overrun).
inline std::uint8_t U8(BitReader& r, int n) { return static_cast<std::uint8_t>(ReadBits(r, n)); }

// Ceil(Log2(v)) for v >= 1.
inline int CeilLog2(std::uint32_t v) {
  int bits = 0;
  while (bits < 32 && (std::uint64_t{1} << bits) < v) ++bits;
  return bits;
}

}  // namespace vexa::h264
