// The RTP packets of a video channel, read byte by byte: the VP8 payload
// descriptor and the H.264 aggregation and fragmentation units.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "tests/vexa/call/video/video_test_support.h"
#include "vexa/call/vie_wrap.h"
#include "vexa/engine/video_engine.h"
#include "vexa/h264/decoder/h264_decoder.h"
#include "vexa/media/video/synthetic_camera.h"

namespace voip {
namespace {

using video_test::WaitFor;

class PacketKeeper : public IExternalTransport {
 public:
  int SendPacket(int streamKind, int, const void* data, std::size_t length) override {
    if (streamKind != kStreamVideoRtp) return static_cast<int>(length);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::lock_guard<std::mutex> guard(lock);
    packets.emplace_back(bytes, bytes + length);
    return static_cast<int>(length);
  }
  void OnApplicationData(int, int, std::uint8_t, std::uint32_t, const std::uint8_t*, std::uint16_t) override {}
  std::vector<std::vector<std::uint8_t>> Packets() {
    std::lock_guard<std::mutex> guard(lock);
    return packets;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> guard(lock);
    return packets.size();
  }
  std::mutex lock;
  std::vector<std::vector<std::uint8_t>> packets;
};

bool Marker(const std::vector<std::uint8_t>& p) { return (p[1] & 0x80) != 0; }
int PayloadType(const std::vector<std::uint8_t>& p) { return p[1] & 0x7F; }
std::uint16_t Seq(const std::vector<std::uint8_t>& p) { return static_cast<std::uint16_t>(p[2] << 8 | p[3]); }

// Sends the synthetic camera's frames through one channel until `enough`.
std::vector<std::vector<std::uint8_t>> Capture(const char* codec, int width, int height,
                                               const std::function<bool(PacketKeeper&)>& enough) {
  ViEWrap wrap(vie::CreateVideoEngine());
  PacketKeeper keeper;
  int channel = -1;
  EXPECT_EQ(wrap.CreateChannel(&channel, &keeper, nullptr), 0);
  EXPECT_EQ(wrap.SetSendCodec(channel, codec, width, height, -6, 20), 0);
  wrap.Engine()->Base()->StartSend(channel);
  EXPECT_EQ(wrap.SetVideoDevice(kSyntheticCameraId), 0);
  EXPECT_EQ(wrap.StartCapture(), 0);
  wrap.Engine()->Capture()->ConnectCaptureDevice(wrap.CaptureId(), channel);
  EXPECT_TRUE(WaitFor([&] { return enough(keeper); }));
  wrap.StopCapture();
  return keeper.Packets();
}

TEST(RtpPayloadTest, Vp8PayloadDescriptor) {
  // 640 x 480 (scaled from the camera's 320 x 240): a key frame needs
  // several packets.
  auto packets = Capture("VP8", 640, 480, [](PacketKeeper& k) {
    int frames = 0;
    for (const auto& p : k.Packets()) frames += Marker(p) ? 1 : 0;
    return frames >= 2;
  });
  ASSERT_GE(packets.size(), 3u);
  bool startOfFrame = true;
  int frames = 0;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const auto& p = packets[i];
    SCOPED_TRACE(i);
    ASSERT_GT(p.size(), 13u);
    EXPECT_LE(p.size(), kVideoMtu);
    EXPECT_EQ(p[0], 0x80);  // version 2, no padding, extension or CSRC
    EXPECT_EQ(PayloadType(p), 120);
    if (i > 0) EXPECT_EQ(Seq(p), static_cast<std::uint16_t>(Seq(packets[i - 1]) + 1));
    // Descriptor: no extension, S set on a frame's first packet, partition 0.
    EXPECT_EQ(p[12], startOfFrame ? 0x10 : 0x00);
    if (startOfFrame && frames == 0) {
      // The first frame is a key frame: P bit 0 and the start code 9d 01 2a.
      EXPECT_EQ(p[13] & 0x01, 0);
      EXPECT_EQ(p[16], 0x9d);
      EXPECT_EQ(p[17], 0x01);
      EXPECT_EQ(p[18], 0x2a);
      // Then 14 bits of width and of height, little-endian.
      EXPECT_EQ((p[19] | p[20] << 8) & 0x3FFF, 640);
      EXPECT_EQ((p[21] | p[22] << 8) & 0x3FFF, 480);
    }
    startOfFrame = Marker(p);
    frames += Marker(p) ? 1 : 0;
  }
}

// Our H.264 encoder's first frame: SPS and PPS aggregated in one STAP-A,
// the IDR slice in FU-A fragments; the payloads, as the receive side frames
// them, decode to the sent size.
TEST(RtpPayloadTest, H264AggregatesParameterSetsAndFragmentsTheSlice) {
  auto packets = Capture("H264", 320, 240, [](PacketKeeper& k) {
    for (const auto& p : k.Packets()) {
      if (Marker(p)) return true;
    }
    return false;
  });
  std::vector<std::vector<std::uint8_t>> unit;
  for (const auto& p : packets) {
    unit.push_back(p);
    if (Marker(p)) break;
  }
  ASSERT_GE(unit.size(), 3u);
  const auto& stap = unit[0];
  EXPECT_EQ(PayloadType(stap), 122);
  ASSERT_GT(stap.size(), 16u);
  EXPECT_EQ(stap[12] & 0x1F, 24);  // STAP-A
  const std::size_t spsSize = stap[13] << 8 | stap[14];
  EXPECT_EQ(stap[15], 0x67);  // SPS, nal_ref_idc 3
  ASSERT_GT(stap.size(), 15 + spsSize + 2);
  const std::size_t ppsSize = stap[15 + spsSize] << 8 | stap[16 + spsSize];
  EXPECT_EQ(stap[17 + spsSize], 0x68);  // PPS
  EXPECT_EQ(stap.size(), 12u + 1 + 2 + spsSize + 2 + ppsSize);
  std::vector<std::uint8_t> records;
  auto record = [&records](const std::vector<std::uint8_t>& packet) {
    const std::size_t n = packet.size() - 12;
    records.push_back(static_cast<std::uint8_t>(n >> 8));
    records.push_back(static_cast<std::uint8_t>(n));
    records.insert(records.end(), packet.begin() + 12, packet.end());
  };
  record(stap);
  for (std::size_t i = 1; i < unit.size(); ++i) {
    const auto& fu = unit[i];
    SCOPED_TRACE(i);
    EXPECT_LE(fu.size(), kVideoMtu);
    EXPECT_EQ(fu[12], 0x60 | 28);  // FU indicator: NRI of the slice, type 28
    const bool first = i == 1;
    const bool last = i + 1 == unit.size();
    EXPECT_EQ(fu[13], (first ? 0x80 : 0) | (last ? 0x40 : 0) | 5);  // S, E, type 5
    record(fu);
  }
  H264Decoder decoder;
  ASSERT_EQ(decoder.InitDecode(nullptr, 1), 0);
  EncodedImage image;
  image.buffer = records.data();
  image.length = image.size = static_cast<std::uint32_t>(records.size());
  image.completeFrame = true;
  RawVideoFrame* picture = nullptr;
  DecodeInfo info;
  ASSERT_EQ(decoder.Decode(image, &picture, &info, false, nullptr), 0);
  EXPECT_EQ(picture->width, 320u);
  EXPECT_EQ(picture->height, 240u);
}

}  // namespace
}  // namespace voip
