#include "vexa/call/incoming_video_stream.h"

#include <algorithm>
#include <cmath>

#include "platform/clock/clock.h"

namespace webrtc {
namespace {

constexpr std::int64_t kDueSlackMs = 10;
constexpr std::int64_t kReleaseLeadMs = 10;
constexpr std::int64_t kNextMinMs = 5;
constexpr std::int64_t kNextMaxMs = 95;
constexpr std::int64_t kRenderJitterMs = 90;
// How far a render time may stray from the stream's timing (the clock offset,
// or the time stamp step from the picture just shown) and still stand.
constexpr std::int64_t kRenderToleranceMs = 2;
constexpr double kOffsetStep = 0.01;
constexpr double kOffsetReseedMs = 20000;
constexpr std::int64_t kFirstWaitMs = 10;

}  // namespace

// --- render queue ---

int RenderQueue::Add(RawVideoFrame& picture, std::int64_t now) {
  if (picture.renderTimeMs + kRenderMaxLateMs < now) return -1;
  if (picture.renderTimeMs > now + kRenderMaxEarlyMs) return -1;
  std::unique_ptr<RawVideoFrame> record;
  if (!free_.empty()) {
    record = std::move(free_.front());
    free_.pop_front();
  } else if (incoming_.size() >= kRenderQueueMaxPictures) {
    return -1;
  } else {
    record = std::make_unique<RawVideoFrame>();
  }
  record->Swap(picture);
  incoming_.push_back(std::move(record));
  return static_cast<int>(incoming_.size());
}

std::unique_ptr<RawVideoFrame> RenderQueue::Next(std::uint32_t newestRtp, std::int64_t targetDelayMs,
                                                 std::int64_t now, std::int64_t* nextRelease) {
  std::unique_ptr<RawVideoFrame> chosen;
  // A newest time stamp of 0 is the channel's "nothing received yet": there
  // is no stream timing to follow, so render times stand as the decoder gave
  // them. (Taken as a time stamp, a picture stamped 0 would count as the
  // newest one and be pulled to "now", ahead of its render time, and seed
  // the offset from it.)
  const bool timed = newestRtp != 0;
  while (!incoming_.empty()) {
    RawVideoFrame& p = *incoming_.front();
    const std::int32_t behind = static_cast<std::int32_t>(newestRtp - p.timeStamp);
    if (timed && behind >= 0) {
      const std::int64_t delay = std::max<std::int64_t>(0, targetDelayMs - behind / 90);
      const std::int64_t rtpMs = p.timeStamp / 90u;
      const auto expected = static_cast<std::int64_t>(static_cast<double>(rtpMs) + offset_);
      if (std::llabs(expected - p.renderTimeMs) > kRenderToleranceMs ||
          std::llabs(now + delay - p.renderTimeMs) >= kRenderJitterMs) {
        p.renderTimeMs = std::llabs(expected - now - delay) < kRenderJitterMs ? expected : now + delay;
        const double sample = static_cast<double>(now + delay - rtpMs);
        if (std::fabs(sample - offset_) > kOffsetReseedMs) {
          offset_ = sample;  // a time stamp jump: start over from here
        } else {
          offset_ += kOffsetStep * (sample - offset_);
        }
      }
    }
    if (p.renderTimeMs > now + kDueSlackMs) break;
    if (chosen != nullptr) {
      chosen->length = 0;
      chosen->timeStamp = 0;
      chosen->renderTimeMs = 0;
      free_.push_back(std::move(chosen));
    }
    chosen = std::move(incoming_.front());
    incoming_.pop_front();
  }
  if (incoming_.empty()) {
    *nextRelease = now + kRenderIdleWaitMs;
  } else {
    RawVideoFrame& q = *incoming_.front();
    if (chosen != nullptr) {
      // The next picture follows the one shown by the time stamp step. A
      // render time that already agrees with that step stands: the step is
      // whole milliseconds (33 for 3000 ticks, not 33.3), and pulling picture
      // after picture onto the last pulled one would add that up, releasing
      // a stream queued a frame or more ahead earlier and earlier.
      const std::int64_t step = static_cast<std::int32_t>(q.timeStamp - chosen->timeStamp) / 90;
      const std::int64_t followed = chosen->renderTimeMs + step;
      const std::int64_t at =
          std::llabs(followed - q.renderTimeMs) <= kRenderToleranceMs ? q.renderTimeMs : followed;
      q.renderTimeMs = std::clamp(at, now + kNextMinMs, now + kNextMaxMs);
    }
    *nextRelease = q.renderTimeMs - kReleaseLeadMs;
  }
  return chosen;
}

void RenderQueue::Recycle(std::unique_ptr<RawVideoFrame> record) {
  if (record != nullptr) free_.push_back(std::move(record));
}

void RenderQueue::Clear() {
  incoming_.clear();
  free_.clear();
}

// --- render buffer ---

IncomingVideoStreamBuf::IncomingVideoStreamBuf(IncomingVideoStreamBufCallback* callback, std::int32_t moduleId,
                                               Clock clock)
    : callback_(callback), moduleId_(moduleId), clock_(std::move(clock)), deliver_(EventWrapper::Create()) {
  if (!clock_) clock_ = [] { return static_cast<std::int64_t>(platform::Clock::TickCount64()); };
}

IncomingVideoStreamBuf::~IncomingVideoStreamBuf() { Stop(); }

std::int32_t IncomingVideoStreamBuf::Start() {
  std::lock_guard<std::mutex> stream(streamLock_);
  if (running_) return 0;
  std::lock_guard<std::mutex> guard(threadLock_);
  auto* thread = new ThreadWindows(&IncomingVideoStreamBuf::Run, this, kRealtimePriority, "VideoStream_Incoming");
  if (stopWaitMs_ != 0) thread->SetStopWaitMs(stopWaitMs_);
  if (!thread->Start()) {
    delete thread;
    return -1;
  }
  thread_ = thread;
  {
    std::lock_guard<std::mutex> buffer(bufferLock_);
    nextWaitMs_ = kFirstWaitMs;
  }
  running_ = true;
  return 0;
}

std::int32_t IncomingVideoStreamBuf::Stop() {
  std::lock_guard<std::mutex> stream(streamLock_);
  if (!running_) return 0;
  running_ = false;
  ThreadWindows* thread = nullptr;
  {
    std::lock_guard<std::mutex> guard(threadLock_);
    thread = thread_;
    thread_ = nullptr;
    if (thread != nullptr) thread->SetNotAlive();
  }
  deliver_->Set();
  // A thread that did not end within the layer's bound is left to the
  // layer, which keeps its shared state alive; freeing it under its run
  // would pull the object from under the thread.
  if (thread != nullptr && thread->Stop()) delete thread;
  std::lock_guard<std::mutex> buffer(bufferLock_);
  queue_.Clear();
  return 0;
}

std::int32_t IncomingVideoStreamBuf::AddFrame(RawVideoFrame& picture) {
  {
    std::lock_guard<std::mutex> stream(streamLock_);
    if (!running_) return -1;
  }
  std::lock_guard<std::mutex> buffer(bufferLock_);
  const int count = queue_.Add(picture, clock_());
  if (count == 1) deliver_->Set();
  return count < 0 ? -1 : 0;
}

bool IncomingVideoStreamBuf::Run(void* self) { return static_cast<IncomingVideoStreamBuf*>(self)->Pass(); }

bool IncomingVideoStreamBuf::Pass() {
  std::int64_t wait = 0;
  {
    std::lock_guard<std::mutex> buffer(bufferLock_);
    wait = std::clamp<std::int64_t>(nextWaitMs_, 0, kRenderIdleWaitMs);
  }
  if (deliver_->Wait(static_cast<unsigned long>(wait)) == kEventError) return true;
  std::lock_guard<std::mutex> guard(threadLock_);
  if (thread_ == nullptr) return false;
  std::unique_ptr<RawVideoFrame> picture;
  std::int64_t nextRelease = 0;
  {
    std::uint32_t newestRtp = 0;
    std::int64_t delay = 0, unused1 = 0, unused2 = 0;
    if (callback_ != nullptr) callback_->TimingInfo(&newestRtp, &delay, &unused1, &unused2);
    std::lock_guard<std::mutex> buffer(bufferLock_);
    picture = queue_.Next(newestRtp, delay, clock_(), &nextRelease);
  }
  if (picture != nullptr) {
    if (callback_ != nullptr) callback_->DeliverPicture(*picture);
    std::lock_guard<std::mutex> buffer(bufferLock_);
    queue_.Recycle(std::move(picture));
  }
  const std::int64_t now = clock_();
  std::lock_guard<std::mutex> buffer(bufferLock_);
  nextWaitMs_ = nextRelease > now ? nextRelease - now : 0;
  return true;
}

bool IncomingVideoStreamBuf::Running() const {
  std::lock_guard<std::mutex> stream(streamLock_);
  return running_;
}

std::int64_t IncomingVideoStreamBuf::NextWaitMs() const {
  std::lock_guard<std::mutex> buffer(bufferLock_);
  return nextWaitMs_;
}

std::size_t IncomingVideoStreamBuf::Queued() const {
  std::lock_guard<std::mutex> buffer(bufferLock_);
  return queue_.Queued();
}

}  // namespace webrtc
