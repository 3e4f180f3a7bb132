// The video engine's packet input: RTP (VP8 and H.264 payloads, frame
// assembly, decoding) and RTCP (reports, key-frame requests, NACK) from the
// network. Input: records of [kind byte: even RTP, odd RTCP][16-bit
// big-endian length][bytes].
// links: vexa_engine vexa_media
#include <cstddef>
#include <cstdint>
#include <memory>

#include "vexa/engine/video_engine.h"

namespace {

class NullTransport : public vie::TransportExt {
 public:
  int SendPacket(int, const void*, std::size_t length) override { return static_cast<int>(length); }
  int SendRTCPPacket(int, const void*, std::size_t length) override { return static_cast<int>(length); }
};

class NullSink : public voip::ViEFrameCallback {
 public:
  void DeliverFrame(voip::RawVideoFrame& frame) override { last = frame.length; }
  std::uint32_t last = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static NullTransport transport;
  static NullSink sink;
  std::unique_ptr<vie::VideoEngine> engine = vie::CreateVideoEngine();
  int channel = -1;
  engine->Base()->CreateChannel(channel);
  engine->Base()->RegisterSendTransport(channel, transport);
  engine->Base()->RegisterFrameCallback(channel, &sink);
  engine->Base()->StartReceive(channel);
  std::size_t at = 0;
  while (at + 3 <= size) {
    const std::uint8_t kind = data[at];
    std::size_t length = static_cast<std::size_t>(data[at + 1]) << 8 | data[at + 2];
    at += 3;
    if (length > size - at) length = size - at;
    if ((kind & 1) == 0) {
      engine->Base()->ReceivedRTPPacket(channel, data + at, length);
    } else {
      engine->Base()->ReceivedRTCPPacket(channel, data + at, length);
    }
    at += length;
  }
  engine->Base()->DeleteChannel(channel);
  return 0;
}
