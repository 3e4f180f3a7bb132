// The bits a BitWriter holds, as a string of '0' and '1', from bit `from`
// on; the writer itself is left as it is.
#pragma once

#include <cstdint>
#include <string>

#include "vexa/h264/encoder/bit_writer.h"

namespace vexa_test {

inline std::string WrittenBits(vexa::h264::BitWriter w, std::uint32_t from = 0) {
  const std::uint32_t n = vexa::h264::BitCount(w);
  vexa::h264::FlushCache(w);
  std::string bits;
  for (std::uint32_t i = from; i < n; ++i) bits.push_back((w.start[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0');
  return bits;
}

}  // namespace vexa_test
