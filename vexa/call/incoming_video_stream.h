// The receive side's render queue: decoded pictures wait here until their
// render time and are then handed, from the queue's own thread
// "VideoStream_Incoming", to the channel for its renderer. Only the newest
// due picture is shown; older due pictures go back to the free list.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "vexa/media/video/raw_video_frame.h"
#include "vexa/system/thread_wrapper.h"

namespace webrtc {

using voip::RawVideoFrame;

inline constexpr std::size_t kRenderQueueMaxPictures = 301;
inline constexpr std::int64_t kRenderMaxLateMs = 2000;
inline constexpr std::int64_t kRenderMaxEarlyMs = 10000;
inline constexpr std::int64_t kRenderIdleWaitMs = 100;

// Pictures by arrival, with the clock offset that maps RTP milliseconds to
// local render times. Not locked: its owner locks.
class RenderQueue {
 public:
  // Moves the picture's content into a queue record (the caller's frame gets
  // the record's old buffer). The number of queued pictures, or -1 when the
  // picture is too late, too early, or the queue is full.
  int Add(RawVideoFrame& picture, std::int64_t now);
  // The newest due picture (or null) given the newest received RTP time
  // stamp (0: none received yet, render times stand) and the target delay;
  // *nextRelease gets when to look again.
  std::unique_ptr<RawVideoFrame> Next(std::uint32_t newestRtp, std::int64_t targetDelayMs, std::int64_t now,
                                      std::int64_t* nextRelease);
  // A record back to the free list.
  void Recycle(std::unique_ptr<RawVideoFrame> record);
  void Clear();
  std::size_t Queued() const { return incoming_.size(); }
  std::size_t Free() const { return free_.size(); }
  double Offset() const { return offset_; }

 private:
  std::list<std::unique_ptr<RawVideoFrame>> incoming_;
  std::list<std::unique_ptr<RawVideoFrame>> free_;
  double offset_ = 0;
};

// The channel's side of the render buffer.
class IncomingVideoStreamBufCallback {
 public:
  virtual std::int32_t DeliverPicture(RawVideoFrame& picture) = 0;  // 1
  // The newest received RTP time stamp and the synchronisation delay (ms);
  // the last two are not used here. All 0 until set.
  virtual void TimingInfo(std::uint32_t* newestRtp, std::int64_t* delayMs, std::int64_t* unused1,
                          std::int64_t* unused2) = 0;  // 2
  virtual ~IncomingVideoStreamBufCallback() = default;  // 3
};

class IncomingVideoStreamBuf {
 public:
  using Clock = std::function<std::int64_t()>;
  // `clock` gives milliseconds (default: the library's tick count).
  IncomingVideoStreamBuf(IncomingVideoStreamBufCallback* callback, std::int32_t moduleId, Clock clock = {});
  virtual ~IncomingVideoStreamBuf();  // 1
  IncomingVideoStreamBuf(const IncomingVideoStreamBuf&) = delete;
  IncomingVideoStreamBuf& operator=(const IncomingVideoStreamBuf&) = delete;

  virtual std::int32_t Start();                          // 2
  virtual std::int32_t Stop();                           // 3
  virtual std::int32_t AddFrame(RawVideoFrame& picture);  // 4

  bool Running() const;
  // The wait the thread chose last (tests).
  std::int64_t NextWaitMs() const;
  std::size_t Queued() const;
  // The stop bound of the thread (tests).
  void SetThreadStopWaitMs(std::uint32_t ms) { stopWaitMs_ = ms; }

 private:
  static bool Run(void* self);
  bool Pass();

  IncomingVideoStreamBufCallback* callback_;
  std::int32_t moduleId_;
  Clock clock_;
  mutable std::mutex streamLock_;
  std::mutex threadLock_;
  mutable std::mutex bufferLock_;
  ThreadWindows* thread_ = nullptr;
  std::unique_ptr<EventWrapper> deliver_;
  bool running_ = false;
  RenderQueue queue_;
  std::int64_t nextWaitMs_ = 0;
  std::uint32_t stopWaitMs_ = 0;
};

}  // namespace webrtc
