// libFuzzer target: received bytes cut into packets, fed in pieces whose
// sizes come from the first input byte, with a small body limit; after a
// failure nothing is left once the packets before it are taken.
// links: core_dwex core_model core_dispatcher
#include <cstddef>
#include <cstdint>

#include "core/dwex/dwex_frame_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  DwexFrameReader reader(4096);
  DwexFrameReader::Frame frame;
  for (std::size_t pos = 1; pos < size; pos += piece) {
    const std::size_t n = size - pos < piece ? size - pos : piece;
    const bool fed = reader.Feed(data + pos, n);
    // After a failure the packets completed before the bad header still
    // come out, then none.
    while (reader.Next(frame)) {
      if (frame.body.size() != frame.header->dlen) __builtin_trap();
    }
    if (!fed) {
      if (reader.Buffered() != 0 || reader.Next(frame)) __builtin_trap();
      break;
    }
  }
  return 0;
}
