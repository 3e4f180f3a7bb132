#include "platform/threading/thread_pool_timer.h"

#include <condition_variable>
#include <map>
#include <thread>

#include "platform/core/exception.h"
#include "platform/threading/thread_pool.h"

namespace platform::threading {

namespace {

using Clock = std::chrono::steady_clock;

// One thread that keeps the due timers in order and hands each due call to
// the pool.
//
// The thread is woken only for a timer due before the time it already sleeps
// until: a timer that replaces one just cancelled (a time-out per read, say)
// is found when the thread wakes for the old one's time, without a wake-up
// per timer.
class TimerService {
 public:
  void Schedule(const Ref<ThreadPoolTimer>& timer, Clock::time_point due) {
    std::unique_lock<std::mutex> lk(lock_);
    if (!started_) {
      started_ = true;
      std::thread([this] { Loop(); }).detach();
    }
    due_.emplace(due, timer);
    if (due >= wake_at_) return;
    // Set here, so that a second timer scheduled before the thread runs
    // does not wake it again for nothing.
    wake_at_ = due;
    lk.unlock();
    cv_.notify_one();
  }

  void Unschedule(ThreadPoolTimer* timer) {
    Ref<ThreadPoolTimer> dropped;  // released outside the lock
    std::lock_guard<std::mutex> g(lock_);
    for (auto it = due_.begin(); it != due_.end(); ++it) {
      if (it->second.get() == timer) {
        dropped = std::move(it->second);
        due_.erase(it);
        return;
      }
    }
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lk(lock_);
    for (;;) {
      if (due_.empty()) {
        wake_at_ = Clock::time_point::max();
        cv_.wait(lk);
        continue;
      }
      auto first = due_.begin();
      // A copy: the entry may be removed while this thread waits.
      const Clock::time_point due = first->first;
      if (due > Clock::now()) {
        wake_at_ = due;
        cv_.wait_until(lk, due);
        continue;
      }
      // Running: any new timer is seen before the thread sleeps again.
      wake_at_ = Clock::time_point::min();
      Ref<ThreadPoolTimer> timer = std::move(first->second);
      due_.erase(first);
      lk.unlock();
      timer->Fire();
      timer.reset();
      lk.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable cv_;
  std::multimap<Clock::time_point, Ref<ThreadPoolTimer>> due_;
  // When the thread wakes on its own: max while it waits for a first timer,
  // min while it runs (it looks at the list before it sleeps again).
  Clock::time_point wake_at_ = Clock::time_point::max();
  bool started_ = false;
};

TimerService& Service() {
  static TimerService* service = new TimerService();  // never destroyed (detached thread)
  return *service;
}

}  // namespace

ThreadPoolTimer::ThreadPoolTimer(TimerElapsedHandler handler, TimeSpan interval, bool periodic,
                                 TimerDestroyedHandler destroyed)
    : handler_(std::move(handler)),
      interval_(interval),
      periodic_(periodic),
      destroyed_(std::move(destroyed)),
      due_(Clock::now() + std::chrono::duration_cast<Clock::duration>(interval)) {}

Ref<ThreadPoolTimer> ThreadPoolTimer::CreateTimer(TimerElapsedHandler handler, TimeSpan delay,
                                                  TimerDestroyedHandler destroyed) {
  if (!handler || delay < TimeSpan::zero()) throw InvalidArgumentException();
  auto t = make<ThreadPoolTimer>(std::move(handler), delay, false, std::move(destroyed));
  Service().Schedule(t, t->Due());
  return t;
}

Ref<ThreadPoolTimer> ThreadPoolTimer::CreatePeriodicTimer(TimerElapsedHandler handler, TimeSpan period,
                                                          TimerDestroyedHandler destroyed) {
  if (!handler || period <= TimeSpan::zero()) throw InvalidArgumentException();
  auto t = make<ThreadPoolTimer>(std::move(handler), period, true, std::move(destroyed));
  Service().Schedule(t, t->Due());
  return t;
}

Clock::time_point ThreadPoolTimer::Due() const {
  std::lock_guard<std::mutex> g(lock_);
  return due_;
}

void ThreadPoolTimer::Fire() {
  std::unique_lock<std::mutex> lk(lock_);
  if (finished_) return;
  if (periodic_) {
    // Next tick; a timer that fell behind does not fire a burst to catch up.
    auto now = Clock::now();
    due_ += std::chrono::duration_cast<Clock::duration>(interval_);
    if (due_ <= now) due_ = now + std::chrono::duration_cast<Clock::duration>(interval_);
    Service().Schedule(Ref<ThreadPoolTimer>(this), due_);
    if (queued_ || running_) return;  // the previous call still runs: skip this tick
  } else {
    finished_ = true;
  }
  queued_ = true;
  lk.unlock();
  Ref<ThreadPoolTimer> self(this);
  try {
    ThreadPool::RunAsync([self] { self->Call(); });
  } catch (...) {
    lk.lock();
    queued_ = false;
    MaybeDestroyed(lk);
  }
}

void ThreadPoolTimer::Call() {
  {
    std::unique_lock<std::mutex> lk(lock_);
    queued_ = false;
    // Canceled while it waited for a pool thread: the call never starts.
    if (canceled_) {
      MaybeDestroyed(lk);
      return;
    }
    running_ = true;
    running_thread_ = std::this_thread::get_id();
  }
  try {
    handler_(Ref<ThreadPoolTimer>(this));
  } catch (...) {
    // A failing call does not stop the timer.
  }
  CallEnded();
}

void ThreadPoolTimer::CallEnded() {
  std::unique_lock<std::mutex> lk(lock_);
  running_ = false;
  running_thread_ = std::thread::id();
  call_ended_.notify_all();
  MaybeDestroyed(lk);
}

void ThreadPoolTimer::Cancel() {
  std::unique_lock<std::mutex> lk(lock_);
  if (!canceled_) {
    canceled_ = true;
    finished_ = true;
    lk.unlock();
    Service().Unschedule(this);
    lk.lock();
  }
  // A call running on another thread ends first; the handler itself may
  // cancel without waiting for itself.
  call_ended_.wait(lk, [this] { return !running_ || running_thread_ == std::this_thread::get_id(); });
  MaybeDestroyed(lk);
}

void ThreadPoolTimer::MaybeDestroyed(std::unique_lock<std::mutex>& lk) {
  if (!finished_ || queued_ || running_ || destroyed_reported_) return;
  destroyed_reported_ = true;
  TimerDestroyedHandler h = std::move(destroyed_);
  destroyed_ = nullptr;
  lk.unlock();
  if (h) {
    Ref<ThreadPoolTimer> self(this);
    h(self);
  }
}

}  // namespace platform::threading
