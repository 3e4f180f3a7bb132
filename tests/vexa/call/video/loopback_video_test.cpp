// Two engines' video channels joined by a loopback transport: the synthetic
// camera's card goes out as VP8 (or as H.264 from our encoder) and comes back
// on the other side's render module.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/vexa/call/video/video_test_support.h"
#include "vexa/call/video_render.h"
#include "vexa/call/vie_wrap.h"
#include "vexa/media/render/memory_render_module.h"
#include "vexa/media/video/picture_functions.h"
#include "vexa/media/video/synthetic_camera.h"

namespace voip {
namespace {

using video_test::LoopTransport;
using video_test::LumaPsnr;
using video_test::WaitFor;

// The sender's side of a call (camera, channel) and the receiver's side
// (channel, renderer), joined both ways.
class LoopbackVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    SyntheticCameraScript::Reset();
    sender_ = std::make_unique<ViEWrap>(vie::CreateVideoEngine());
    receiver_ = std::make_unique<ViEWrap>(vie::CreateVideoEngine());
    // These tests look at the engine's own receive path (its decode
    // counters, its decode-module seam); the call library's receive side
    // has its own suite.
    receiver_->UseEngineReceiveSide(EngineReceiveSide());
    render_ = VoIP_VideoRender::Create({});
    ASSERT_NE(render_, nullptr);
    render_->Start();
    module_ = dynamic_cast<MemoryRenderModule*>(render_->Module());
    module_->SetFrameHook([this](std::uint32_t, const RawVideoFrame& frame) { Check(frame); });
    ASSERT_EQ(sender_->CreateChannel(&sendChannel_, &toReceiver_, nullptr), 0);
    ASSERT_EQ(receiver_->CreateChannel(&receiveChannel_, &toSender_, render_), 0);
    toReceiver_.Join(receiver_.get(), receiveChannel_);
    toSender_.Join(sender_.get(), sendChannel_);
    ASSERT_EQ(sender_->SetSendCodec(sendChannel_, SendCodec(), 320, 240, Complexity(), 20), 0);
    ASSERT_EQ(receiver_->Engine()->Base()->StartReceive(receiveChannel_), 0);
    ASSERT_EQ(sender_->Engine()->Base()->StartReceive(sendChannel_), 0);
  }

  virtual const char* SendCodec() const { return "VP8"; }
  virtual bool EngineReceiveSide() const { return true; }
  virtual int Complexity() const { return -6; }

  void Start() {
    ASSERT_EQ(sender_->Engine()->Base()->StartSend(sendChannel_), 0);
    ASSERT_EQ(sender_->SetVideoDevice(kSyntheticCameraId), 0);
    ASSERT_EQ(sender_->StartCapture(), 0);
    ASSERT_EQ(sender_->Engine()->Capture()->ConnectCaptureDevice(sender_->CaptureId(), sendChannel_), 0);
  }

  void TearDown() override {
    if (module_ != nullptr) module_->SetFrameHook(nullptr);
    sender_.reset();
    receiver_.reset();
    if (render_ != nullptr) render_->Release(true);
  }

  // Compares each frame after the first second with the card it was made of.
  void Check(const RawVideoFrame& frame) {
    const std::uint32_t index = static_cast<std::uint32_t>(
        (static_cast<std::uint64_t>(frame.timeStamp) * kCaptureMaxFps + 45000) / 90000);
    std::vector<std::uint8_t> card(I420Size(320, 240));
    DrawTestCard(index, 320, 240, card.data());
    std::lock_guard<std::mutex> guard(lock_);
    ++frames_;
    if (frame.width != 320 || frame.height != 240 || frame.length < card.size()) {
      ++wrongSize_;
      return;
    }
    if (index < static_cast<std::uint32_t>(kCaptureMaxFps)) return;
    const double psnr = LumaPsnr(frame.buffer, card.data(), 320 * 240);
    worstPsnr_ = std::min(worstPsnr_, psnr);
    ++compared_;
  }

  // Waits (bounded) until `count` pictures were compared with their cards.
  bool WaitForCompared(int count, std::chrono::seconds bound = std::chrono::seconds(20)) {
    return WaitFor(
        [&] {
          std::lock_guard<std::mutex> guard(lock_);
          return compared_ >= count;
        },
        bound);
  }

  int Frames() {
    std::lock_guard<std::mutex> guard(lock_);
    return frames_;
  }

  vie::ChannelStats SenderStats() {
    vie::ChannelStats stats;
    sender_->Engine()->GetChannelStats(sendChannel_, stats);
    return stats;
  }
  vie::ChannelStats ReceiverStats() {
    vie::ChannelStats stats;
    receiver_->Engine()->GetChannelStats(receiveChannel_, stats);
    return stats;
  }

  std::unique_ptr<ViEWrap> sender_;
  std::unique_ptr<ViEWrap> receiver_;
  VoIP_VideoRender* render_ = nullptr;
  MemoryRenderModule* module_ = nullptr;
  LoopTransport toReceiver_;
  LoopTransport toSender_;
  int sendChannel_ = -1;
  int receiveChannel_ = -1;

  std::mutex lock_;
  int frames_ = 0;
  int wrongSize_ = 0;
  int compared_ = 0;
  double worstPsnr_ = 1000;
};

TEST_F(LoopbackVideo, CardArrivesIntactWithinTheMtu) {
  toReceiver_.dropRtpPacket = 40;  // one packet lost: asked for again
  Start();
  ASSERT_TRUE(WaitForCompared(20)) << "frames " << Frames();
  EXPECT_LE(toReceiver_.largestRtp.load(), kVideoMtu);
  EXPECT_LE(SenderStats().largestPacket, kVideoMtu);
  {
    std::lock_guard<std::mutex> guard(lock_);
    EXPECT_EQ(wrongSize_, 0);
    EXPECT_GT(worstPsnr_, 30.0);
  }
  const auto layer = module_->Find(render_->GetStreamId());
  EXPECT_EQ(layer->width, 320u);
  EXPECT_EQ(layer->height, 240u);
  // The lost packet was asked for and sent again.
  EXPECT_GE(SenderStats().nacksReceived, 1u);
  EXPECT_GE(SenderStats().packetsResent, 1u);
  // Sender and receiver reports gave the sender a round-trip time.
  EXPECT_TRUE(WaitFor([&] {
    int rtt = -1;
    sender_->Engine()->RtpRtcp()->GetRTT(sendChannel_, rtt);
    return rtt >= 0;
  }));
  unsigned kbps = 0;
  receiver_->Engine()->Codec()->GetReceivedBitrate(receiveChannel_, kbps);
  EXPECT_GT(kbps, 0u);
}

TEST_F(LoopbackVideo, LostPacketWithoutResendEndsInAKeyFrame) {
  // The sender keeps no packets for resending: frames after the gap wait,
  // then the receiver asks for a key frame; nothing broken is shown.
  ASSERT_EQ(sender_->Engine()->RtpRtcp()->SetNACKStatus(sendChannel_, false), 0);
  toReceiver_.dropRtpPacket = 40;
  Start();
  ASSERT_TRUE(WaitFor([&] { return SenderStats().keyFramesSent >= 2 && ReceiverStats().keyFramesDecoded >= 2; }));
  ASSERT_TRUE(WaitForCompared(10));
  EXPECT_EQ(SenderStats().packetsResent, 0u);
  EXPECT_GE(SenderStats().keyFrameRequestsReceived, 1u);
  std::lock_guard<std::mutex> guard(lock_);
  EXPECT_GT(worstPsnr_, 30.0);
}

TEST_F(LoopbackVideo, KeyFrameFollowsARequest) {
  Start();
  ASSERT_TRUE(WaitFor([&] { return ReceiverStats().framesDecoded >= 5; }));
  const vie::ChannelStats before = SenderStats();
  const std::uint32_t decodedKeys = ReceiverStats().keyFramesDecoded;
  EXPECT_EQ(before.keyFramesSent, 1u);  // only the first, until asked
  ASSERT_EQ(receiver_->Engine()->RtpRtcp()->RequestKeyFrame(receiveChannel_), 0);
  EXPECT_TRUE(WaitFor([&] { return ReceiverStats().keyFramesDecoded > decodedKeys; }));
  const vie::ChannelStats after = SenderStats();
  EXPECT_EQ(after.keyFrameRequestsReceived, before.keyFrameRequestsReceived + 1);
  EXPECT_GE(after.keyFramesSent, 2u);
}

TEST_F(LoopbackVideo, DeleteWhileSending) {
  Start();
  ASSERT_TRUE(WaitFor([&] { return Frames() >= 3; }));
  EXPECT_EQ(sender_->DeleteChannel(sendChannel_), 0);
  EXPECT_EQ(sender_->CaptureId(), -1);
  const int sent = toReceiver_.rtpPackets.load();
  EXPECT_EQ(sender_->SendPacket(sendChannel_, "x", 1), -1);
  EXPECT_EQ(toReceiver_.rtpPackets.load(), sent);
}

// A decode module installed on the receiving channel gets the complete
// frames instead of the engine's own decoder.
class CountingDecodeModule : public vie::DecodeModule {
 public:
  int Decode(const voip::EncodedImage& image, int payloadType, RawVideoFrame* picture, bool* wantKeyFrame) override {
    ++frames;
    if (image.frameType == voip::kKeyFrame) ++keyFrames;
    lastPayloadType = payloadType;
    *wantKeyFrame = false;
    ReserveFrameBuffer(picture, static_cast<std::uint32_t>(I420Size(16, 16)));
    std::memset(picture->buffer, 0x10, I420Size(16, 16));
    picture->length = static_cast<std::uint32_t>(I420Size(16, 16));
    picture->width = 16;
    picture->height = 16;
    return 0;
  }
  std::atomic<int> frames{0};
  std::atomic<int> keyFrames{0};
  std::atomic<int> lastPayloadType{-1};
};

TEST_F(LoopbackVideo, DecodeModuleTakesTheFrames) {
  CountingDecodeModule decoder;
  ASSERT_EQ(receiver_->Engine()->Base()->SetDecodeModule(receiveChannel_, &decoder), 0);
  Start();
  ASSERT_TRUE(WaitFor([&] { return decoder.frames >= 3; }));
  EXPECT_EQ(decoder.keyFrames.load(), 1);
  EXPECT_EQ(decoder.lastPayloadType.load(), 120);
  EXPECT_EQ(ReceiverStats().framesDecoded, 0u);
  EXPECT_TRUE(WaitFor([&] { return module_->Find(render_->GetStreamId())->width == 16; }));
  sender_->StopCapture();
  receiver_->Engine()->Base()->SetDecodeModule(receiveChannel_, nullptr);
}

// Our H.264 encoder's pictures through the engine's own decode step and
// through the call library's receive side.
class LoopbackH264 : public LoopbackVideo, public ::testing::WithParamInterface<bool> {
 protected:
  const char* SendCodec() const override { return "H264"; }
  bool EngineReceiveSide() const override { return GetParam(); }
  // The encoder's fastest level: a sanitizer build codes slowly.
  int Complexity() const override { return -12; }
};

TEST_P(LoopbackH264, CardArrivesAsH264) {
  Start();
  ASSERT_TRUE(WaitForCompared(10, std::chrono::seconds(120))) << "frames " << Frames();
  EXPECT_LE(toReceiver_.largestRtp.load(), kVideoMtu);
  EXPECT_GT(toReceiver_.h264Packets.load(), 0);
  EXPECT_EQ(toReceiver_.otherPackets.load(), 0);
  std::lock_guard<std::mutex> guard(lock_);
  EXPECT_EQ(wrongSize_, 0);
  EXPECT_GT(worstPsnr_, 30.0);
}

INSTANTIATE_TEST_SUITE_P(ReceiveSides, LoopbackH264, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Engine") : std::string("CallLibrary");
                         });

}  // namespace
}  // namespace voip
