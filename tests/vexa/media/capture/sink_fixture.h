// A recording frame target and a sink made for it, shared by the sink suites.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/media/mf/pipeline_driver.h"
#include "vexa/media/capture/media_sink_mf.h"

namespace webrtc::testing_sink {

namespace com = platform::com;
using mf::PictureLayout;
using mf::PipelineDriver;
using mf::RecordedEvent;

// Holds its own copy of the bytes, because the buffer belongs to the caller of IncomingFrame.
struct Frame {
  std::vector<std::uint8_t> bytes;
  std::int32_t length;
  VideoCaptureCapability capability;
  std::int32_t stride;
};

// Frames arrive on the stream's work queue while the test thread reads, so the mutex guards all
// the recorded state.
class RecordingTarget : public VideoCaptureExternal {
 public:
  std::int32_t IncomingFrame(const std::uint8_t* frame, std::int32_t length,
                             const VideoCaptureCapability& capability, std::int64_t,
                             std::int32_t stride) override {
    // Reading every byte handed over lets the sanitizer see a length that
    // runs past the buffer.
    Frame f{std::vector<std::uint8_t>(frame, frame + length), length, capability, stride};
    // The copy above is made before locking, which keeps the lock short.
    std::lock_guard lock(mutex_);
    if (afterShutdown_) ++framesAfterShutdown_;
    frames_.push_back(std::move(f));
    cv_.notify_all();
    return 0;
  }
  // Returns a copy, so a test can walk the frames while more arrive.
  std::vector<Frame> Frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return frames_.size();
  }
  // Waits (bounded) until `n` frames arrived.
  bool WaitFor(std::size_t n) {
    std::unique_lock lock(mutex_);
    // False means that 60 s passed without enough frames. A count of 0 returns true at once.
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return frames_.size() >= n; });
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    frames_.clear();
    afterShutdown_ = false;
    framesAfterShutdown_ = 0;
  }
  // To be called once the sink's Shutdown has returned. Frames recorded from then on are counted
  // separately, and a correct sink leaves that count at 0.
  void MarkShutdown() {
    std::lock_guard lock(mutex_);
    afterShutdown_ = true;
  }
  int FramesAfterShutdown() {
    std::lock_guard lock(mutex_);
    return framesAfterShutdown_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Frame> frames_;
  bool afterShutdown_ = false;
  int framesAfterShutdown_ = 0;
};

inline VideoCaptureCapability Capability(int w, int h, int fps, int raw = kVideoNV12) {
  VideoCaptureCapability c;
  c.width = w;
  c.height = h;
  c.maxFPS = fps;
  c.rawType = raw;
  return c;
}

// A work item that holds the stream's serial queue until released.
class QueueBlocker : public mf::IMFAsyncCallback {
 public:
  HRESULT GetParameters(std::uint32_t*, std::uint32_t*) override { return com::E_NOTIMPL; }
  HRESULT Invoke(mf::IMFAsyncResult*) override {
    std::unique_lock lock(mutex_);
    // The flag stays set, so Open may come before the queue even reaches this item.
    cv_.wait(lock, [this] { return released_; });
    return com::S_OK;
  }
  void Open() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
};

// Owns the target, the sink, its stream and the driver that plays the pipeline. Make only builds
// them, while Start also negotiates, starts the clock and reads the two start events, so that a
// test begins with an empty event list.
class SinkTest : public ::testing::Test {
 protected:
  void Make(const VideoCaptureCapability& cap) {
    CMediaSinkMF* raw = nullptr;
    ASSERT_EQ(CreateMediaSink(&target_, cap, &raw), com::S_OK);
    sink_ = ComPtr<CMediaSinkMF>::Adopt(raw);
    // The driver works on the finished sink, so it comes after the sink is created.
    driver_ = std::make_unique<PipelineDriver>(sink_.Get());
    mf::IMFStreamSink* stream = nullptr;
    ASSERT_EQ(sink_->GetStreamSinkById(1, &stream), com::S_OK);
    stream_ = ComPtr<mf::IMFStreamSink>::Adopt(stream);
    handler_ = stream_.As<mf::IMFMediaTypeHandler>();
    // The same stream object seen as its class, which gives the tests its work queue id and its
    // own Shutdown.
    streamImpl_ = stream_.As<CStreamSinkMF>();
  }
  void TearDown() override {
    // The result is ignored because a test may already have shut the sink down. The pointer is
    // null if no sink was made or the test released it.
    if (sink_) sink_->Shutdown();
  }
  // Negotiated and started; the start's two events read.
  void Start(const VideoCaptureCapability& cap) {
    Make(cap);
    ASSERT_EQ(driver_->Negotiate(), com::S_OK);
    ASSERT_EQ(driver_->StartClock(), com::S_OK);
    ExpectEvent(mf::MEStreamSinkStarted, com::S_OK);
    ExpectEvent(mf::MEStreamSinkRequestSample, com::S_FALSE);
  }
  // Reads the next event, whatever it is, so a test has to account for events in the exact order
  // they were raised. The event is returned for checks on its value.
  RecordedEvent ExpectEvent(std::uint32_t type, HRESULT status) {
    RecordedEvent e;
    EXPECT_EQ(driver_->NextEvent(&e), com::S_OK);
    EXPECT_EQ(e.type, type);
    EXPECT_EQ(e.status, status);
    return e;
  }
  // The queue is serial, so whatever is queued after this item waits until the test calls Open on
  // the returned blocker.
  ComPtr<QueueBlocker> BlockQueue() {
    auto blocker = com::MakeCom<QueueBlocker>();
    EXPECT_EQ(mf::MFPutWorkItem2(streamImpl_->WorkQueueId(), 0, blocker.Get(), nullptr), com::S_OK);
    return blocker;
  }

  // Declared first and so destroyed last, since the sink is given its address.
  RecordingTarget target_;
  ComPtr<CMediaSinkMF> sink_;
  std::unique_ptr<PipelineDriver> driver_;
  ComPtr<mf::IMFStreamSink> stream_;
  ComPtr<mf::IMFMediaTypeHandler> handler_;
  ComPtr<CStreamSinkMF> streamImpl_;
};

}  // namespace webrtc::testing_sink
