// Two engines' video over a loopback transport that loses 5% of the RTP
// packets (seeded); the receiving channel's receive side is the call
// library's decode module and render queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "tests/vexa/call/video/video_test_support.h"
#include "vexa/call/external_transport.h"
#include "vexa/call/video_receive_side.h"
#include "vexa/call/vie_wrap.h"
#include "vexa/media/video/synthetic_camera.h"

namespace voip {
namespace {

// Hands each packet straight to the peer engine on the sending thread. Only video RTP can be lost;
// RTCP always gets through, so requests for retransmission are not lost themselves.
class LossyTransport : public IExternalTransport {
 public:
  explicit LossyTransport(unsigned seed) : random_(seed) {}
  // Must be called before any packet flows, since SendPacket uses peer_ unchecked. It cannot be a
  // constructor argument because creating a channel already needs its transport.
  void Join(ViEWrap* peer, int peerChannel) {
    peer_ = peer;
    peerChannel_ = peerChannel;
  }
  int SendPacket(int streamKind, int, const void* data, std::size_t length) override {
    if (streamKind == kStreamVideoRtp) {
      bool lose = false;
      {
        // The lock covers only the random generator. Delivery happens outside it, so a peer that
        // sends while receiving cannot block on it.
        std::lock_guard<std::mutex> guard(lock_);
        // The draw is 0 to 99, so with 5 the values 0 to 4 are lost, which is 5%. At zero nothing
        // is drawn.
        lose = lossPercent > 0 && std::uniform_int_distribution<int>(0, 99)(random_) < lossPercent;
      }
      if (lose) {
        ++lost;
        // A lost packet is reported as sent, so only the receiver can notice the gap.
        return static_cast<int>(length);
      }
      peer_->Engine()->Base()->ReceivedRTPPacket(peerChannel_, data, length);
    } else if (streamKind == kStreamVideoRtcp) {
      peer_->Engine()->Base()->ReceivedRTCPPacket(peerChannel_, data, length);
    }
    return static_cast<int>(length);
  }
  void OnApplicationData(int, int, std::uint8_t, std::uint32_t, const std::uint8_t*, std::uint16_t) override {}
  // A plain int, so set it before sending starts; lost is atomic because the test polls it
  // meanwhile.
  int lossPercent = 0;
  std::atomic<int> lost{0};

 private:
  std::mutex lock_;
  std::mt19937 random_;
  ViEWrap* peer_ = nullptr;
  int peerChannel_ = -1;
};

class CountingSink : public ViEFrameCallback {
 public:
  void DeliverFrame(RawVideoFrame& frame) override {
    // Pictures of another size are not counted, so the total proves full-size decoding.
    if (frame.width == 320 && frame.height == 240) ++pictures;
  }
  std::atomic<int> pictures{0};
};

TEST(LossyLoopbackTest, ReceiverKeepsProducingPictures) {
  SyntheticCameraScript::Reset();
  auto sender = std::make_unique<ViEWrap>(vie::CreateVideoEngine());
  auto receiver = std::make_unique<ViEWrap>(vie::CreateVideoEngine());
  LossyTransport toReceiver(20261218), toSender(7);
  toReceiver.lossPercent = 5;
  CountingSink sink;
  int sendChannel = -1, receiveChannel = -1;
  ASSERT_EQ(sender->CreateChannel(&sendChannel, &toReceiver, nullptr), 0);
  ASSERT_EQ(receiver->CreateChannel(&receiveChannel, &toSender, &sink), 0);
  toReceiver.Join(receiver.get(), receiveChannel);
  toSender.Join(sender.get(), sendChannel);
  ASSERT_EQ(sender->SetSendCodec(sendChannel, "VP8", 320, 240, -6, 20), 0);
  ASSERT_EQ(receiver->Engine()->Base()->StartReceive(receiveChannel), 0);
  // The sender receives too, because the RTCP coming back through toSender carries the
  // retransmission requests.
  ASSERT_EQ(sender->Engine()->Base()->StartReceive(sendChannel), 0);

  // The wrapper's channel runs the call library's receive side.
  VideoReceiveSide* side = receiver->ReceiveSide(receiveChannel);
  ASSERT_NE(side, nullptr);
  ASSERT_EQ(sender->Engine()->Base()->StartSend(sendChannel), 0);
  ASSERT_EQ(sender->SetVideoDevice(kSyntheticCameraId), 0);
  ASSERT_EQ(sender->StartCapture(), 0);
  // Comes after StartCapture, which is what gives the wrapper the capture id used here.
  ASSERT_EQ(sender->Engine()->Capture()->ConnectCaptureDevice(sender->CaptureId(), sendChannel), 0);

  // Pictures keep coming although packets are lost, and losses are repaired
  // by retransmission.
  ASSERT_TRUE(voip::video_test::WaitFor([&] { return sink.pictures.load() >= 60 && toReceiver.lost.load() >= 5; }));
  // Counting on from here shows that the stream survived the first losses: 60 pictures now would
  // require at least 100 later.
  const int halfway = sink.pictures.load();
  ASSERT_TRUE(voip::video_test::WaitFor([&] { return sink.pictures.load() >= halfway + 40; }));
  EXPECT_GT(side->NacksSent(), 0);
  vie::ChannelStats stats;
  ASSERT_EQ(sender->Engine()->GetChannelStats(sendChannel, stats), 0);
  EXPECT_GT(stats.packetsResent, 0u);
  EXPECT_GT(side->PicturesDelivered(), 0);

  sender->StopCapture();
  const std::vector<std::int64_t> times = side->KeyRequestTimes();
  // Key picture requests must lie more than 500 apart on the side's clock. With none or one there
  // is nothing to compare, which also passes.
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i] - times[i - 1], 500) << i;
  EXPECT_EQ(receiver->DeleteChannel(receiveChannel), 0);
  // The side belonged to the deleted channel, so the pointer taken earlier must not be used from
  // here on.
  EXPECT_EQ(receiver->ReceiveSide(receiveChannel), nullptr);
  // The engines go while the transports and sink still exist; as locals declared later, those
  // would otherwise be destroyed first.
  sender.reset();
  receiver.reset();
  SyntheticCameraScript::Reset();
}

}  // namespace
}  // namespace voip
