// libFuzzer target: the H.264 decoder instance on arbitrary byte streams,
// fed the way a caller feeds it (DecodeStream until the input is used up,
// finished pictures taken from the output queue), with the first byte
// choosing the concealment method and whether the input comes in two parts.
// links: vexa_h264
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vexa/h264/decoder/decoder_instance.h"

using namespace vexa::h264;

namespace {

void Feed(DecoderInstance* dec, std::uint8_t* data, std::size_t size, int method) {
  StreamInput in;
  in.stream = data;
  in.length = size;
  in.concealmentMethod = method;
  for (int guard = 0; in.length > 0 && guard < 100000; ++guard) {
    std::uint8_t* next = nullptr;
    const int r = DecodeStream(dec, &in, &next);
    if (r == kStreamPictureDone || r == kStreamPictureMore) {
      StreamInfo info;
      GetStreamInfo(dec, &info);
      const std::uint32_t bytes = dec->storage.buffer.PictureBytes();
      volatile std::uint32_t sum = 0;
      while (const OutputEntry* e = dec->storage.buffer.NextOutput()) {
        sum = sum + e->data[0] + e->data[bytes - 1];  // the whole picture is readable
      }
    }
    if (r < 0 || r == kStreamConsumed || r == kStreamPictureDone) break;
    in.length -= static_cast<std::size_t>(next - in.stream);
    in.stream = next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int method = data[0] & 1;
  const bool split = (data[0] & 2) != 0;
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  DecoderInstance* dec = nullptr;
  if (CreateDecoderInstance(&dec, nullptr, 0) != 0) return 0;
  if (split && bytes.size() > 1) {
    const std::size_t half = bytes.size() / 2;
    std::vector<std::uint8_t> first(bytes.begin(), bytes.begin() + half), second(bytes.begin() + half, bytes.end());
    Feed(dec, first.data(), first.size(), method);
    Feed(dec, second.data(), second.size(), method);
  } else {
    Feed(dec, bytes.data(), bytes.size(), method);
  }
  DestroyDecoderStorage(&dec->storage);
  FreeDecoderInstance(dec);
  return 0;
}
