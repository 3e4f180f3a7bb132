#include "vexa/system/timer_queue.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/clock/clock.h"

namespace vexa::system {

namespace {

struct Timer {
  std::function<void()> tick;
  std::uint64_t due = 0;
  std::uint32_t period = 0;  // 0: one-shot
};

}  // namespace

struct TimerQueue::State {
  std::mutex lock;
  std::condition_variable wake;       // the timer thread: a new timer, a test pass
  std::condition_variable tickEnded;  // Cancel and tests wait here
  std::map<Id, Timer> timers;
  Id nextId = 1;
  Id running = 0;  // the timer whose tick runs now
  std::thread::id timerThread;
  std::uint64_t passesAsked = 0;
  std::uint64_t passesDone = 0;

  void Loop() {
    pthread_setname_np(pthread_self(), "voip_timers");
    std::unique_lock<std::mutex> lk(lock);
    timerThread = std::this_thread::get_id();
    for (;;) {
      const std::uint64_t asked = passesAsked;
      const std::uint64_t now = platform::Clock::TickCount64();
      // Run every due timer, earliest first; a tick runs without the lock.
      for (;;) {
        auto due = std::min_element(timers.begin(), timers.end(),
                                    [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
        if (due == timers.end() || due->second.due > now) break;
        const Id id = due->first;
        std::function<void()> tick = due->second.tick;
        if (due->second.period == 0) {
          timers.erase(due);
        } else {
          due->second.due += due->second.period;
          if (due->second.due <= now) due->second.due = now + due->second.period;
        }
        running = id;
        lk.unlock();
        tick();
        lk.lock();
        running = 0;
        tickEnded.notify_all();
      }
      passesDone = asked;
      tickEnded.notify_all();
      if (passesAsked != asked) continue;
      std::uint64_t earliest = UINT64_MAX;
      for (auto& [id, t] : timers) earliest = std::min(earliest, t.due);
      if (earliest == UINT64_MAX) {
        wake.wait(lk);
      } else {
        const std::uint64_t at = platform::Clock::TickCount64();
        // With the test clock frozen the real wait passes without the clock
        // moving; the loop then waits again until a test pass is asked for.
        const auto wait = std::chrono::milliseconds(earliest > at ? std::min<std::uint64_t>(earliest - at, 1000) : 0);
        if (wait.count() > 0) wake.wait_for(lk, wait);
      }
    }
  }
};

TimerQueue& TimerQueue::Instance() {
  // Never destroyed: timers may be cancelled from static destructors.
  static TimerQueue* queue = new TimerQueue();
  return *queue;
}

TimerQueue::TimerQueue() : state_(new State()) {
  std::thread([s = state_] { s->Loop(); }).detach();
}

TimerQueue::Id TimerQueue::Start(std::function<void()> tick, std::uint32_t ms, bool periodic) {
  std::lock_guard<std::mutex> guard(state_->lock);
  const Id id = state_->nextId++;
  Timer& t = state_->timers[id];
  t.tick = std::move(tick);
  t.due = platform::Clock::TickCount64() + ms;
  t.period = periodic ? std::max<std::uint32_t>(ms, 1) : 0;
  state_->wake.notify_all();
  return id;
}

void TimerQueue::Cancel(Id id) {
  std::unique_lock<std::mutex> lk(state_->lock);
  state_->timers.erase(id);
  if (std::this_thread::get_id() == state_->timerThread) return;
  state_->tickEnded.wait(lk, [&] { return state_->running != id; });
}

void TimerQueue::RunDueForTest() {
  std::unique_lock<std::mutex> lk(state_->lock);
  const std::uint64_t pass = ++state_->passesAsked;
  state_->wake.notify_all();
  state_->tickEnded.wait(lk, [&] { return state_->passesDone >= pass; });
}

}  // namespace vexa::system
