// CCallTimer: one of a call's four timers (ring time-out, reconnect
// time-out, keep-alive, level sampling). It fires on a thread of the
// platform's pool, once or every period, and calls its handler there; the
// handler only posts work to the root thread.
//
// States: 0 idle, 1 running, 2 paused, 3 finished. Start runs an idle or
// paused timer (marks it running); Stop pauses a running repeating timer
// and finishes a running one-shot timer; Finish ends it for good.
// Threading: Start, Stop and Finish come from the root thread; the state is
// readable from any thread. After Finish returns no handler call is running
// and none starts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/core/object.h"

namespace platform::threading {
class ThreadPoolTimer;
}

namespace p2p {

class CCallTimer {
 public:
  enum State : std::int32_t { Idle = 0, Running = 1, Paused = 2, Finished = 3 };

  CCallTimer(std::int64_t periodMs, bool repeating, std::function<void()> handler);
  ~CCallTimer();
  CCallTimer(const CCallTimer&) = delete;
  CCallTimer& operator=(const CCallTimer&) = delete;

  // Starts an idle or paused timer; nothing otherwise.
  void Start();
  // Stops a running timer (repeating: paused; one-shot: finished).
  void Stop();
  // Stops it for good and waits for a handler call running on another thread.
  void Finish();
  State GetState() const { return state_.load(); }
  std::int64_t PeriodMs() const { return periodMs_; }
  bool Repeating() const { return repeating_; }

 private:
  // Shared with the platform timer's handler: the handler runs only while
  // the call timer still wants it.
  struct Target {
    std::mutex lock;
    std::function<void()> handler;  // empty once finished
    std::uint64_t generation = 0;   // bumps at every stop
  };
  void CancelPlatformTimer();

  const std::int64_t periodMs_;
  const bool repeating_;
  std::shared_ptr<Target> target_;
  platform::Ref<platform::threading::ThreadPoolTimer> timer_;
  std::atomic<State> state_{Idle};
};

}  // namespace p2p
