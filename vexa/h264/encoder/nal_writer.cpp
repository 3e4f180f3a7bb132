/*
 * Closes one RBSP and copies it byte by byte behind a start code, moving a local write position so
 * that the output length changes only when the whole unit has fitted.
 */
#include "vexa/h264/encoder/nal_writer.h"

namespace vexa::h264 {

bool FinishNal(BitWriter& rbsp, OutputArea& out) {
  PutBits(rbsp, 1, 1);
  AlignZero(rbsp);
  FlushCache(rbsp);
  std::size_t pos = out.length;
  auto put = [&](std::uint8_t b) {
    if (pos >= out.capacity) return false;
    out.data[pos++] = b;
    return true;
  };
  bool ok = !rbsp.overflow && !out.failed;
  for (int i = 0; ok && i < 4; ++i) ok = put(i == 3 ? 1 : 0);  // start code 00 00 00 01
  const std::size_t n = BitCount(rbsp) / 8;
  int zeros = 0;
  for (std::size_t i = 0; ok && i < n; ++i) {
    const std::uint8_t b = rbsp.start[i];
    // 00 00 01 becomes 00 00 03 01; the inserted byte restarts the zero count.
    if (zeros == 2 && b <= 3) {
      ok = put(3);
      zeros = 0;
    }
    ok = ok && put(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  if (!ok) {
    out.failed = true;
    return false;
  }
  out.length = pos;
  return true;
}

}  // namespace vexa::h264
