// libFuzzer target: the engine's H.264 decoder on arbitrary payload-record
// buffers (16-bit big-endian lengths, each followed by an RTP H.264
// payload), as the receive side hands them over. The first byte chooses
// whether the input is cut into two encoded images (fragments then straddle
// the cut) and whether a Reset comes between them.
// links: vexa_h264
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vexa/h264/decoder/h264_decoder.h"

namespace {

void DecodeOnce(voip::H264Decoder& decoder, std::vector<std::uint8_t> bytes, std::uint32_t timeStamp) {
  voip::EncodedImage image;
  image.buffer = bytes.empty() ? nullptr : bytes.data();
  image.length = static_cast<std::uint32_t>(bytes.size());
  image.size = image.length;
  image.timeStamp = timeStamp;
  image.completeFrame = true;
  voip::RawVideoFrame* picture = nullptr;
  voip::DecodeInfo info;
  if (decoder.Decode(image, &picture, &info, false, nullptr) == 0 && picture != nullptr && picture->length > 0) {
    volatile std::uint8_t sum = picture->buffer[0];
    sum = static_cast<std::uint8_t>(sum + picture->buffer[picture->length - 1]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool split = (data[0] & 1) != 0;
  const bool reset = (data[0] & 2) != 0;
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  voip::H264Decoder decoder;
  if (decoder.InitDecode(nullptr, 1) != 0) return 0;
  if (split && bytes.size() > 1) {
    const std::size_t half = bytes.size() / 2;
    DecodeOnce(decoder, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(half)), 1);
    if (reset) decoder.Reset();
    DecodeOnce(decoder, std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(half), bytes.end()), 2);
  } else {
    DecodeOnce(decoder, std::move(bytes), 1);
  }
  return 0;
}
