// The media engine's thread and event objects, as the library's own modules
// (the receive-side render thread, the audio and render threads) make them.
//
// A thread object calls its run function again and again on a thread of its
// own while the function answers true and the thread is alive; Start waits
// until the run has begun; Stop ends it, waiting at most 2000 ms for the
// pass under way. The object's state is shared with the running thread, so
// an object destroyed while its run still executes (after a Stop that timed
// out) frees nothing the run uses; the run finishes against the shared state.
//
// An event object is auto-reset. Wait answers kEventSignaled (1),
// kEventTimeout (3) or kEventError (2); a timer sets the event once after
// its time or every period. StopTimer and the destructor wait for a timer
// tick that is running, so no tick touches a destroyed event.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "vexa/system/work_item.h"

namespace platform::sync {
class Event;
}

namespace webrtc {

enum ThreadPriority {
  kLowPriority = 1,
  kNormalPriority = 2,
  kHighPriority = 3,
  kHighestPriority = 4,
  kRealtimePriority = 5,
};

// The run function: true to be called again.
using ThreadRunFunction = bool (*)(void* obj);

class ThreadWrapper {
 public:
  // The length of the name the object keeps.
  static constexpr std::size_t kThreadMaxNameLength = 64;

  static ThreadWrapper* CreateThread(ThreadRunFunction func, void* obj, ThreadPriority prio = kNormalPriority,
                                     const char* thread_name = nullptr);

  virtual ~ThreadWrapper() = default;
  virtual void SetNotAlive() = 0;
  // `id` receives the running thread's system id.
  virtual bool Start(unsigned int& id) = 0;
  virtual bool SetAffinity(const int* /*processor_numbers*/, unsigned int /*amount_of_processors*/) { return false; }
  virtual bool Stop() = 0;
  virtual bool Shutdown() { return false; }
};

class ThreadWindows : public ThreadWrapper {
 public:
  ThreadWindows(ThreadRunFunction func, void* obj, ThreadPriority prio, const char* thread_name);
  ~ThreadWindows() override;

  void SetNotAlive() override;
  bool Start(unsigned int& id) override;
  bool Start() {
    unsigned int id = 0;
    return Start(id);
  }
  bool Stop() override;

  // The pool priority the thread runs at (below 2 Low, 2 Normal, above High).
  vexa::system::PoolPriority PoolPriorityOf() const;
  // The name the object keeps (at most 64 bytes).
  const std::string& Name() const;
  // How long Stop waits (2000 ms unless a test shortens it).
  void SetStopWaitMs(std::uint32_t ms);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

enum EventTypeWrapper { kEventSignaled = 1, kEventError = 2, kEventTimeout = 3 };

// Wait without a limit.
inline constexpr unsigned long WEBRTC_EVENT_INFINITE = 0xFFFFFFFFul;

class EventWrapper {
 public:
  static EventWrapper* Create();

  virtual ~EventWrapper() = default;
  virtual bool Set() = 0;
  virtual bool Reset() = 0;
  virtual EventTypeWrapper Wait(unsigned long max_time_ms) = 0;
  virtual bool StartTimer(bool periodic, unsigned long time_ms) = 0;
  virtual bool StopTimer() = 0;
};

class EventWindows : public EventWrapper {
 public:
  EventWindows();
  ~EventWindows() override;

  bool Set() override;
  bool Reset() override;
  EventTypeWrapper Wait(unsigned long max_time_ms) override;
  bool StartTimer(bool periodic, unsigned long time_ms) override;
  bool StopTimer() override;

 private:
  std::shared_ptr<platform::sync::Event> event_;
  std::mutex timerLock_;
  std::uint64_t timer_ = 0;  // the running timer's id in the timer service, or 0
};

}  // namespace webrtc
