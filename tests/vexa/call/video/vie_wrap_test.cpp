// The video wrapper over the real engine and the synthetic camera: camera
// opening and closing, camera events, the preview fan-out, channels and
// their packet relays, codecs and the option byte.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "tests/vexa/call/video/video_test_support.h"
#include "vexa/call/video_render.h"
#include "vexa/call/vie_wrap.h"
#include "vexa/media/render/memory_render_module.h"
#include "vexa/media/video/picture_functions.h"
#include "vexa/media/video/synthetic_camera.h"

namespace voip {
namespace {

using video_test::FrameRecorder;
using video_test::ObserverRecorder;
using video_test::WaitFor;

// Each test gets its own wrapper around a newly created engine, but SyntheticCameraScript is
// reached through static calls and so shared by the whole process. It is therefore reset on both
// sides of a test: a forced open or start failure left set by one test must not reach the next.
class ViEWrapTest : public ::testing::Test {
 protected:
  ViEWrapTest() : wrap_(std::make_unique<ViEWrap>(vie::CreateVideoEngine())) {
    SyntheticCameraScript::Reset();
    wrap_->RegisterCaptureObserver();
  }
  ~ViEWrapTest() override {
    // The wrapper goes before the script is reset, so a camera the test left open is dealt with
    // under the script state the test ran with.
    wrap_.reset();
    SyntheticCameraScript::Reset();
  }
  std::unique_ptr<ViEWrap> wrap_;
};

// Counts what a call's transport was asked to send.
class CountingTransport : public IExternalTransport {
 public:
  // Records the kind and channel before choosing the answer, so a send that is answered with 0 is
  // logged too. The vectors have no lock: read them while no other thread sends.
  int SendPacket(int streamKind, int channel, const void*, std::size_t length) override {
    kinds.push_back(streamKind);
    channels.push_back(channel);
    // With the default -1 a 3-byte packet is answered with 3; with answer set to 0 the same packet
    // is answered with 0.
    return answer < 0 ? static_cast<int>(length) : answer;
  }
  void OnApplicationData(int, int, std::uint8_t, std::uint32_t, const std::uint8_t*, std::uint16_t) override {}
  int answer = -1;  // -1: the length
  std::vector<int> kinds;
  std::vector<int> channels;
};

TEST_F(ViEWrapTest, CameraTable) {
  std::string name, id;
  ASSERT_EQ(wrap_->GetVideoDeviceName(0, &name, &id), 0);
  EXPECT_EQ(name, kSyntheticCameraName);
  EXPECT_EQ(id, kSyntheticCameraId);
  EXPECT_EQ(wrap_->GetVideoDeviceName(1, &name, &id), -1);
  EXPECT_EQ(wrap_->NumberOfCaptureDevices(), 1);

  // The initial id names no camera: opening fails and nothing stays open.
  EXPECT_EQ(wrap_->CameraDeviceId(), "unknown");
  EXPECT_EQ(wrap_->StartCapture(), -5);
  EXPECT_EQ(wrap_->CaptureId(), -1);
  EXPECT_EQ(SyntheticCameraScript::Running(), 0);

  // An empty id is device 0's; wanted from the failed start, it runs now.
  ASSERT_EQ(wrap_->SetVideoDevice(""), 0);
  EXPECT_EQ(wrap_->CameraDeviceId(), kSyntheticCameraId);
  const int captureId = wrap_->CaptureId();
  EXPECT_NE(captureId, -1);
  EXPECT_EQ(SyntheticCameraScript::Running(), 1);

  // The same id again: 0 and nothing else.
  SyntheticCameraScript::FailOpen(true);
  // Opening is made to fail beforehand, so a needless reopen would show up as -5 or a lost capture
  // id. Getting 0 and the old id back proves the camera was left alone.
  EXPECT_EQ(wrap_->SetVideoDevice(kSyntheticCameraId), 0);
  EXPECT_EQ(wrap_->CaptureId(), captureId);
  EXPECT_EQ(SyntheticCameraScript::Running(), 1);
  // Starting an open camera does nothing.
  EXPECT_EQ(wrap_->StartCapture(), 0);
  EXPECT_EQ(wrap_->CaptureId(), captureId);

  // Another camera that fails to open: -5, capture id -1, nothing running.
  EXPECT_EQ(wrap_->SetVideoDevice("other"), -5);
  // A failed switch does not fall back to the camera that ran before: that one is closed as well.
  EXPECT_EQ(wrap_->CaptureId(), -1);
  EXPECT_EQ(SyntheticCameraScript::Running(), 0);
  SyntheticCameraScript::FailOpen(false);

  // A camera that opens but fails to start: -5 and released again.
  wrap_->StopCapture();
  SyntheticCameraScript::FailStart(true);
  EXPECT_EQ(wrap_->StartCapture(), -5);
  EXPECT_EQ(wrap_->CaptureId(), -1);
  SyntheticCameraScript::FailStart(false);

  // Not wanted: the device is chosen but not left open.
  wrap_->StopCapture();
  // Earlier the same kind of call opened the camera at once, because a start was still wanted.
  // After StopCapture it just stores the choice, and the StartCapture below acts on it.
  EXPECT_EQ(wrap_->SetVideoDevice(kSyntheticCameraId), 0);
  EXPECT_EQ(wrap_->CaptureId(), -1);
  EXPECT_EQ(wrap_->StartCapture(), 0);
  EXPECT_NE(wrap_->CaptureId(), -1);
  wrap_->StopCapture();
  EXPECT_EQ(wrap_->CaptureId(), -1);
  EXPECT_EQ(SyntheticCameraScript::Running(), 0);
  EXPECT_EQ(wrap_->SetCaptureDeviceParams(kSyntheticCameraId, 11, "title", 0, 0, 0), -1);
}

// Without devices, the name lookup and the device choice report -3, unlike the -1 that CameraTable
// gets for an index past the end. StartCapture still answers 0 although nothing opens, so a caller
// has to look at CaptureId to know whether a camera runs.
TEST_F(ViEWrapTest, NoDevices) {
  wrap_->SetNoDevices(true);
  EXPECT_FALSE(wrap_->HasDevices());
  std::string name, id;
  EXPECT_EQ(wrap_->GetVideoDeviceName(0, &name, &id), -3);
  EXPECT_EQ(wrap_->SetVideoDevice(kSyntheticCameraId), -3);
  EXPECT_EQ(wrap_->StartCapture(), 0);
  EXPECT_EQ(wrap_->CaptureId(), -1);
  EXPECT_EQ(wrap_->NumberOfCaptureDevices(), 0);
}

TEST_F(ViEWrapTest, CameraEventCodes) {
  ObserverRecorder observer;
  // The observer is a local, while wrap_ lives until the fixture is destroyed, so it has to be
  // detached before the test body ends.
  wrap_->SetDeviceObserver(&observer);
  ASSERT_EQ(wrap_->SetVideoDevice(kSyntheticCameraId), 0);
  ASSERT_EQ(wrap_->StartCapture(), 0);
  // Each row pairs a raised code with the text ObserverRecorder stores: the callback's label, then
  // its two arguments. Code 1002, for example, must arrive as OnVideoDeviceState(1, 1) and reads
  // "video-state 1 1".
  const struct {
    int code;
    const char* call;  // null: ignored
  } cases[] = {
      {900, "event 0 0"},         {1000, "video-state 0 1"}, {1001, "video-state 0 0"},
      {1002, "video-state 1 1"},  {1003, "video-state 0 1"}, {1004, "video-event 0 0"},
      {1005, "video-event 0 0"},  {1006, nullptr},           {1007, nullptr},
      {1008, "video-event 0 0"},  {1009, "video-event 0 0"}, {1010, nullptr},
      {0, nullptr},               {-1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const std::size_t before = observer.Calls().size();
    // The calls are read right after this without waiting, so the test relies on the event being
    // forwarded before RaiseEvent returns.
    SyntheticCameraScript::RaiseEvent(c.code);
    const auto calls = observer.Calls();
    if (c.call == nullptr) {
      EXPECT_EQ(calls.size(), before);
    } else {
      ASSERT_EQ(calls.size(), before + 1);
      EXPECT_EQ(calls.back(), c.call);
    }
  }
  // Without an observer nothing is forwarded.
  wrap_->SetDeviceObserver(nullptr);
  SyntheticCameraScript::RaiseEvent(900);
  // Nine rows of the table name a call and five are ignored. A total of 9 also shows that opening
  // the camera reported nothing and that the last 900 went nowhere.
  EXPECT_EQ(observer.Calls().size(), 9u);
}

TEST_F(ViEWrapTest, PreviewFanOut) {
  for (int renderers = 1; renderers <= 3; ++renderers) {
    SCOPED_TRACE(renderers);
    // A wrapper of its own for each round starts with an empty preview list; the frames are handed
    // in directly, so no camera is needed.
    ViEWrap wrap(vie::CreateVideoEngine());
    std::vector<std::unique_ptr<FrameRecorder>> sinks;
    for (int i = 0; i < renderers; ++i) {
      sinks.push_back(std::make_unique<FrameRecorder>());
      wrap.AddPreview(sinks.back().get());
      wrap.AddPreview(sinks.back().get());  // never twice
    }
    RawVideoFrame frame;
    ASSERT_EQ(ReserveFrameBuffer(&frame, static_cast<std::uint32_t>(I420Size(64, 48))), 0);
    // An I420 picture of 64x48 takes 64*48 + 2*(32*24) = 4608 bytes. The length must be set as
    // well as the buffer, since FrameRecorder notes 0 as the first byte of a frame of length 0.
    frame.length = static_cast<std::uint32_t>(I420Size(64, 48));
    frame.width = 64;
    frame.height = 48;
    for (std::uint8_t n = 1; n <= 3; ++n) {
      frame.buffer[0] = n;
      wrap.DeliverFrame(frame);
    }
    for (int i = 0; i < renderers; ++i) {
      FrameRecorder& sink = *sinks[i];
      // Three frames must give three entries; a renderer registered twice would hold six.
      ASSERT_EQ(sink.buffers.size(), 3u) << "renderer " << i;
      EXPECT_EQ(sink.firstBytes, (std::vector<std::uint8_t>{1, 2, 3}));
      // With one renderer, that one gets the original and no copy is expected. With three, sinks 0
      // and 1 get copies and sink 2 the original. Only the recorded addresses are compared.
      if (i + 1 == renderers) {
        // The last renderer gets the frame itself.
        EXPECT_EQ(sink.buffers[0], frame.buffer);
      } else {
        // The others a copy, in a buffer kept from the first frame on.
        EXPECT_NE(sink.buffers[0], frame.buffer);
        EXPECT_EQ(sink.buffers[1], sink.buffers[0]);
        EXPECT_EQ(sink.buffers[2], sink.buffers[0]);
      }
    }
    // In the round with one renderer this empties the list, so the next DeliverFrame also covers a
    // frame that nobody takes.
    wrap.RemovePreview(sinks.front().get());
    wrap.DeliverFrame(frame);
    EXPECT_EQ(sinks.front()->buffers.size(), 3u);
  }
}

TEST_F(ViEWrapTest, CameraFramesReachALocalRenderer) {
  auto* render = VoIP_VideoRender::Create({});
  ASSERT_NE(render, nullptr);
  render->Start();
  wrap_->AddLocalRender(render);
  wrap_->AddLocalRender(render);
  ASSERT_EQ(wrap_->SetVideoDevice(kSyntheticCameraId), 0);
  ASSERT_EQ(wrap_->StartCapture(), 0);
  auto* module = dynamic_cast<MemoryRenderModule*>(render->Module());
  // Frames arrive at the camera's own pace, so the count is polled until it reaches 3 or WaitFor's
  // 20-second bound runs out.
  EXPECT_TRUE(WaitFor([&] { return module->Find(render->GetStreamId())->frames >= 3; }));
  const auto layer = module->Find(render->GetStreamId());
  EXPECT_EQ(layer->width, 320u);
  EXPECT_EQ(layer->height, 240u);
  // The renderer is detached before it is released, so that the wrapper has no frame left to hand
  // to a renderer that is gone.
  wrap_->RemoveLocalRender(render);
  wrap_->StopCapture();
  render->Release(true);
}

TEST_F(ViEWrapTest, ChannelsAndRelays) {
  CountingTransport transport;
  int a = -1, b = -1;
  ASSERT_EQ(wrap_->CreateChannel(&a, &transport, nullptr), 0);
  ASSERT_EQ(wrap_->CreateChannel(&b, &transport, nullptr), 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(wrap_->SendPacket(a, "rtp", 3), 3);
  EXPECT_EQ(wrap_->SendRTCPPacket(b, "rtcp", 4), 4);
  EXPECT_EQ(transport.kinds, (std::vector<int>{kStreamVideoRtp, kStreamVideoRtcp}));
  EXPECT_EQ(transport.channels, (std::vector<int>{a, b}));
  transport.answer = 0;  // nothing sent
  // The wrapper does not pass the transport's 0 on: a packet of which nothing was sent is reported
  // to the engine side as -1.
  EXPECT_EQ(wrap_->SendPacket(a, "rtp", 3), -1);
  EXPECT_EQ(wrap_->SendPacket(99, "rtp", 3), -1);  // not in the table

  // The camera runs while a channel is left; the last one closes it.
  ASSERT_EQ(wrap_->SetVideoDevice(kSyntheticCameraId), 0);
  ASSERT_EQ(wrap_->StartCapture(), 0);
  // Deleting a leaves b, so the camera must stay open. The repeated delete gets -2 and must not
  // count as removing the last channel.
  EXPECT_EQ(wrap_->DeleteChannel(a), 0);
  EXPECT_EQ(wrap_->DeleteChannel(a), -2);
  EXPECT_NE(wrap_->CaptureId(), -1);
  EXPECT_EQ(SyntheticCameraScript::Running(), 1);
  EXPECT_EQ(wrap_->DeleteChannel(b), 0);
  EXPECT_EQ(wrap_->CaptureId(), -1);
  EXPECT_EQ(SyntheticCameraScript::Running(), 0);
  EXPECT_EQ(wrap_->SendPacket(b, "rtp", 3), -1);
}

// One thread is parked inside the transport's SendPacket while another deletes the channel.
// DeleteChannel may return only once that relay has left the transport; otherwise a caller could
// destroy the transport while it is still in use.
TEST_F(ViEWrapTest, DeleteWaitsForRelaysInFlight) {
  // A transport that holds the relay until told, and a delete racing it.
  class HeldTransport : public IExternalTransport {
   public:
    int SendPacket(int, int, const void*, std::size_t length) override {
      std::unique_lock<std::mutex> guard(lock);
      entered = true;
      changed.notify_all();
      // Waiting gives up the lock, which lets the test thread take it and set release. The
      // predicate covers spurious wake-ups and a release that was set before the wait began.
      changed.wait(guard, [&] { return release; });
      // Set as the last step before returning, so a delete that truly waited finds it true. It is
      // atomic because the deleter reads it without the lock.
      finished = true;
      return static_cast<int>(length);
    }
    void OnApplicationData(int, int, std::uint8_t, std::uint32_t, const std::uint8_t*, std::uint16_t) override {}
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    std::atomic<bool> finished{false};
  } transport;
  int channel = -1;
  ASSERT_EQ(wrap_->CreateChannel(&channel, &transport, nullptr), 0);
  std::thread sender([&] { wrap_->SendPacket(channel, "x", 1); });
  {
    std::unique_lock<std::mutex> guard(transport.lock);
    // The delete must not start before the relay is inside the transport: if the channel went
    // first, the packet would find no channel and entered would never become true.
    transport.changed.wait(guard, [&] { return transport.entered; });
  }
  bool finishedAtDelete = false;
  std::thread deleter([&] {
    wrap_->DeleteChannel(channel);
    // Read on the deleting thread straight after DeleteChannel returns, since a later look would
    // find true in any case. The plain bool is enough because the test reads it after the join.
    finishedAtDelete = transport.finished;
  });
  // Gives the deleter time to get into DeleteChannel while the relay is still held.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    std::lock_guard<std::mutex> guard(transport.lock);
    transport.release = true;
  }
  transport.changed.notify_all();
  sender.join();
  deleter.join();
  EXPECT_TRUE(finishedAtDelete);
}

TEST_F(ViEWrapTest, CodecsAndTheOptionByte) {
  // Names match in either case, so "VP8" and "vp8" both give 120. A payload type of -1 marks a
  // name that must not be found.
  const struct {
    const char* name;
    int payloadType;
  } cases[] = {{"VP8", 120}, {"vp8", 120}, {"H264", 122}, {"h264", 122}, {"RED", 96}, {"ulpfec", 97}, {"opus", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vie::VideoCodec codec;
    const int result = wrap_->FindCodec(c.name, &codec);
    if (c.payloadType < 0) {
      EXPECT_EQ(result, -1);
    } else {
      ASSERT_EQ(result, 0);
      EXPECT_EQ(codec.plType, c.payloadType);
    }
  }
  EXPECT_EQ(EncoderOptionForPeer(0x800), 1);
  EXPECT_EQ(EncoderOptionForPeer(0x307), 0);

  CountingTransport transport;
  int withOption = -1, without = -1;
  ASSERT_EQ(wrap_->CreateChannel(&withOption, &transport, nullptr, EncoderOptionForPeer(0xF07)), 0);
  ASSERT_EQ(wrap_->CreateChannel(&without, &transport, nullptr, EncoderOptionForPeer(0x307)), 0);
  ASSERT_EQ(wrap_->SetSendCodec(withOption, "vp8", 320, 240, -6, 20), 0);
  ASSERT_EQ(wrap_->SetSendCodec(without, "VP8", 640, 480, -6, 15), 0);
  // A refused codec name must leave the channel's earlier choice in place: GetSendCodec below
  // still finds width 640 and 15 frames per second.
  EXPECT_EQ(wrap_->SetSendCodec(without, "opus", 320, 240, -6, 20), -1);
  EXPECT_EQ(wrap_->SetSendCodec(99, "VP8", 320, 240, -6, 20), -1);
  // Starts at 9, which is neither expected value, so a getter that wrote nothing would be noticed.
  // The second read is covered the same way, as option then holds 1 and 0 is expected.
  std::uint8_t option = 9;
  wrap_->Engine()->Codec()->GetEncoderOption(withOption, option);
  EXPECT_EQ(option, 1);
  wrap_->Engine()->Codec()->GetEncoderOption(without, option);
  EXPECT_EQ(option, 0);
  vie::VideoCodec sent;
  ASSERT_EQ(wrap_->Engine()->Codec()->GetSendCodec(without, sent), 0);
  EXPECT_EQ(sent.width, 640);
  EXPECT_EQ(sent.maxFramerate, 15u);
  EXPECT_EQ(sent.complexity, -6);
}

}  // namespace
}  // namespace voip
