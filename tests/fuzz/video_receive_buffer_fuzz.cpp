// links: vexa_call
// The received-video decode module fed arbitrary packets: sequence numbers,
// time stamps, frame types, first/last flags and payloads all from the
// input, with decodes, retransmission lists and key-frame decisions in
// between. Nothing may crash, read outside a payload or grow without bound.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vexa/call/video_stream_decoder.h"

namespace {

// Feeds the input out in order. Byte answers 0 once the input is used up, so a packet header cut
// short is filled with zeros instead of stopping the run.
class Reader {
 public:
  Reader(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  std::uint8_t Byte() { return i_ < n_ ? d_[i_++] : 0; }
  std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() << 8 | Byte()); }
  std::size_t Left() const { return n_ - i_; }
  // Does no bounds check: the caller must first cut count to Left(), or i_ would pass n_ and
  // Left() would wrap to a huge value.
  const std::uint8_t* Take(std::size_t count) {
    const std::uint8_t* at = d_ + i_;
    i_ += count;
    return at;
  }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
  std::size_t i_ = 0;
};

class Channel : public webrtc::VCMReceiveCallback {
 public:
  std::int32_t RequestKeyFrame() override { return 0; }
  std::int32_t RequestKeyFrameForm2(int) override { return -1; }
  std::int32_t ReceivedReferencePicture(std::uint64_t) override { return 0; }
  // Summing reads each listed number, so a count larger than the list shows up as a read outside
  // it.
  std::int32_t ResendPackets(const std::uint16_t* seqs, std::uint16_t count) override {
    for (std::uint16_t i = 0; i < count; ++i) sum_ += seqs[i];
    return 0;
  }
  std::int32_t FrameToRender(voip::RawVideoFrame& picture) override {
    sum_ += picture.length;
    return 0;
  }

 private:
  std::uint64_t sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  std::int64_t now = 100000;
  Channel channel;
  // The clock captures now by reference, so the steps added in the loop reach the module.
  webrtc::VideoStreamDecoderImpl module(1, [&now] { return now; });
  module.InitializeReceiver();
  module.RegisterReceiveCallback(&channel);
  webrtc::ReceiveCodec vp8;
  vp8.codecType = voip::kVideoCodecVp8;
  vp8.plType = 120;
  module.RegisterReceiveCodec(vp8);
  while (in.Left() > 0) {
    const std::uint8_t op = in.Byte();
    if (op < 200) {
      webrtc::ReceivedPacketHeader h;
      h.sequenceNumber = in.Word();
      h.timestamp = static_cast<std::uint32_t>(in.Word()) * 90;
      h.payloadType = (op & 1) != 0 ? 120 : in.Byte();
      h.markerBit = (op & 2) != 0;
      h.firstPacketOfFrame = (op & 4) != 0;
      // The header flags come from the bits of op, and the frame type stays within 3 to 5. For op
      // 13 the payload type is 120, the marker is off, the first-packet flag is on and the frame
      // type is 3 + 1 % 3 = 4.
      h.frameType = 3 + (op >> 3) % 3;
      h.pictureId = static_cast<std::int16_t>(in.Word());
      h.referencePictureId = static_cast<std::int16_t>(in.Word());
      std::size_t length = in.Byte();
      if (length > in.Left()) length = in.Left();
      module.IncomingPacket(in.Take(length), length, h);
    } else if (op < 230) {
      module.Decode(now, 0);
    } else if (op < 250) {
      // Here op is 230 to 249, so time moves forward by 30 to 49 and never back.
      now += op - 200;
      module.Process();
    } else if (op == 250) {
      module.ResetDecoder();
    } else {
      module.SetReceiveChannelParameters(in.Byte());
    }
  }
  return 0;
}
