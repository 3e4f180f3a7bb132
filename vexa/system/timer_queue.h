// The call library's timer service: one-shot and periodic millisecond
// timers on one process-wide timer thread, timed by platform::Clock's
// monotonic reading (so tests drive them with the test clock).
//
// Cancel waits for a tick of that timer that is running on the timer thread,
// so once it returns no tick of the timer runs or will run: whatever the
// tick touches may be destroyed. Cancel from inside the timer's own tick does
// not wait.
#pragma once

#include <cstdint>
#include <functional>

namespace vexa::system {

class TimerQueue {
 public:
  using Id = std::uint64_t;

  // The process-wide service (started on first use, never stopped).
  static TimerQueue& Instance();

  // Calls `tick` on the timer thread after `ms`, and then every `ms` when
  // `periodic` (a periodic timer that falls behind skips the ticks it
  // missed). Answers the timer's id (never 0).
  Id Start(std::function<void()> tick, std::uint32_t ms, bool periodic);
  // Stops the timer; waits for its running tick (see above). Unknown ids do
  // nothing.
  void Cancel(Id id);

  // Tests: after platform::Clock::AdvanceForTest, runs every timer that is
  // due and returns once they have run.
  void RunDueForTest();

  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

 private:
  TimerQueue();
  struct State;
  State* state_;
};

}  // namespace vexa::system
