// platform::threading::ThreadPoolTimer: runs a handler on a pool thread once
// after a delay, or every period, until canceled.
//
// A periodic timer whose previous call is still running skips that tick
// rather than run two calls at once. The destroyed handler runs exactly once,
// when the timer will never call its handler again and no call is running:
// after a one-shot timer's call, or after Cancel.
//
// Cancel waits for a call that is running on another thread, so an owner may
// free what the handler uses as soon as Cancel returns. Called from inside
// the handler it does not wait (the call is the caller). So a Cancel must not
// be made while holding a lock the handler takes, nor from a thread the
// handler waits for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/core/object.h"

namespace platform::threading {

class ThreadPoolTimer : public Object {
 public:
  using TimeSpan = std::chrono::nanoseconds;
  using TimerElapsedHandler = std::function<void(const Ref<ThreadPoolTimer>& timer)>;
  using TimerDestroyedHandler = std::function<void(const Ref<ThreadPoolTimer>& timer)>;

  // Throws InvalidArgumentException for an empty handler or a negative
  // delay, and for a period that is not positive.
  static Ref<ThreadPoolTimer> CreateTimer(TimerElapsedHandler handler, TimeSpan delay,
                                          TimerDestroyedHandler destroyed = nullptr);
  static Ref<ThreadPoolTimer> CreatePeriodicTimer(TimerElapsedHandler handler, TimeSpan period,
                                                  TimerDestroyedHandler destroyed = nullptr);

  TimeSpan Delay() const { return periodic_ ? TimeSpan::zero() : interval_; }
  TimeSpan Period() const { return periodic_ ? interval_ : TimeSpan::zero(); }

  // No further calls start. A call already running on another thread has
  // ended when Cancel returns; from inside the handler, Cancel returns at once.
  void Cancel();

  // Used by the timer service.
  ThreadPoolTimer(TimerElapsedHandler handler, TimeSpan interval, bool periodic, TimerDestroyedHandler destroyed);
  void Fire();
  std::chrono::steady_clock::time_point Due() const;

 private:
  void Call();
  void CallEnded();
  void MaybeDestroyed(std::unique_lock<std::mutex>& lk);

  const TimerElapsedHandler handler_;
  const TimeSpan interval_;
  const bool periodic_;
  mutable std::mutex lock_;
  TimerDestroyedHandler destroyed_;
  std::chrono::steady_clock::time_point due_;
  bool canceled_ = false;
  bool finished_ = false;   // no further call will start
  bool queued_ = false;     // a call was handed to the pool and has not started
  bool running_ = false;    // the handler is running, on running_thread_
  std::thread::id running_thread_;
  std::condition_variable call_ended_;
  bool destroyed_reported_ = false;
};

}  // namespace platform::threading
