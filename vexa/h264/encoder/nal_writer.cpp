#include "vexa/h264/encoder/nal_writer.h"

namespace vexa::h264 {

bool FinishNal(BitWriter& rbsp, OutputArea& out) {
  PutBits(rbsp, 1, 1);
  AlignZero(rbsp);
  FlushCache(rbsp);
  if (rbsp.overflow || out.failed) {
    out.failed = true;
    return false;
  }
  const std::size_t n = BitCount(rbsp) / 8;
  static constexpr std::uint8_t kStartCode[4] = {0, 0, 0, 1};
  std::size_t pos = out.length;
  auto put = [&](std::uint8_t b) {
    if (pos >= out.capacity) return false;
    out.data[pos++] = b;
    return true;
  };
  for (std::uint8_t b : kStartCode) {
    if (!put(b)) {
      out.failed = true;
      return false;
    }
  }
  int zeros = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = rbsp.start[i];
    if (zeros == 2 && b <= 3) {
      if (!put(3)) {
        out.failed = true;
        return false;
      }
      zeros = 0;
    }
    if (!put(b)) {
      out.failed = true;
      return false;
    }
    zeros = b == 0 ? zeros + 1 : 0;
  }
  out.length = pos;
  return true;
}

}  // namespace vexa::h264
