/*
 * Repeats a caller's function on a detached thread until it answers false or is told to stop, and
 * wraps an auto-reset event that a timer can set. Object and thread share one State: Start returns
 * after the loop has reported itself, Stop clears the alive flag and waits a limited time on a
 * per-run finished event, and the loop records its end under stopLock. The event object hands its
 * timing to the timer queue, whose ticks call Set.
 */
#include "vexa/system/thread_wrapper.h"

#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/threading/sync.h"
#include "vexa/system/timer_queue.h"

namespace webrtc {

namespace {

vexa::system::PoolPriority PoolPriorityFor(ThreadPriority prio) {
  if (prio < kNormalPriority) return vexa::system::PoolPriority::Low;
  if (prio == kNormalPriority) return vexa::system::PoolPriority::Normal;
  return vexa::system::PoolPriority::High;
}

}  // namespace

// Shared by the object and its running thread.
struct ThreadWindows::State {
  ThreadRunFunction run = nullptr;
  void* obj = nullptr;
  ThreadPriority priority = kNormalPriority;
  std::string name;
  bool named = false;
  std::uint32_t stopWaitMs = 2000;

  std::mutex stopLock;
  std::atomic<bool> alive{false};
  bool dead = true;         // guarded by stopLock
  bool keepHandle = false;  // guarded by stopLock
  std::shared_ptr<platform::sync::Event> finished;  // guarded by stopLock
  std::shared_ptr<platform::sync::Event> started = platform::sync::Event::Create(false, false);
  std::atomic<unsigned> threadId{0};

  void Loop() {
    // This and dead come before started is set: Start returns only afterwards, so a later
    // SetNotAlive or Stop is not overwritten and Stop sees a run to wait for.
    alive = true;
    {
      std::lock_guard<std::mutex> guard(stopLock);
      dead = false;
    }
    threadId = vexa::system::CurrentThreadId();
    started->Set();
    if (named) vexa::system::SetCurrentThreadName(name);
    do {
      // A true answer leaves alive untouched, so a stop requested during the pass still ends the
      // loop.
      if (run == nullptr || !run(obj)) alive = false;
    } while (alive);
    std::lock_guard<std::mutex> guard(stopLock);
    if (finished && !keepHandle) finished.reset();
    dead = true;
  }
};

ThreadWrapper* ThreadWrapper::CreateThread(ThreadRunFunction func, void* obj, ThreadPriority prio,
                                           const char* thread_name) {
  return new ThreadWindows(func, obj, prio, thread_name);
}

ThreadWindows::ThreadWindows(ThreadRunFunction func, void* obj, ThreadPriority prio, const char* thread_name)
    : state_(std::make_shared<State>()) {
  state_->run = func;
  state_->obj = obj;
  state_->priority = prio;
  if (thread_name != nullptr) {
    // Reads at most 64 bytes, so the text need not end within them; the system name is cut further
    // to 15.
    state_->name.assign(thread_name, strnlen(thread_name, kThreadMaxNameLength));
    state_->named = true;
  }
}

ThreadWindows::~ThreadWindows() {
  std::lock_guard<std::mutex> guard(state_->stopLock);
  state_->finished.reset();
}

void ThreadWindows::SetNotAlive() { state_->alive = false; }

bool ThreadWindows::Start(unsigned int& id) {
  std::shared_ptr<platform::sync::Event> done;
  {
    std::lock_guard<std::mutex> guard(state_->stopLock);
    state_->keepHandle = false;
    state_->finished = platform::sync::Event::Create(true, false);
    done = state_->finished;  // the running thread's own reference
  }
  const auto pool = PoolPriorityFor(state_->priority);
  try {
    std::thread([state = state_, done, pool] {
      vexa::system::SetCurrentPoolPriority(pool);
      try {
        state->Loop();
      } catch (...) {
      }
      // Set even when the run function threw, so Stop need not wait out its limit.
      done->Set();
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> guard(state_->stopLock);
    state_->finished.reset();
    return false;
  }
  platform::sync::Wait(state_->started.get(), platform::sync::kInfinite);
  id = state_->threadId;
  return true;
}

bool ThreadWindows::Stop() {
  std::unique_lock<std::mutex> lk(state_->stopLock);
  state_->keepHandle = true;
  state_->alive = false;
  bool signalled = false;
  if (state_->finished && !state_->dead) {
    // Keeps the event alive while unlocked; the loop needs stopLock to finish, so waiting with it
    // held would use up the whole timeout.
    auto finished = state_->finished;
    lk.unlock();
    signalled = platform::sync::Wait(finished.get(), state_->stopWaitMs) == platform::sync::kWaitObject0;
    lk.lock();
  }
  state_->finished.reset();
  // The signalled flag covers a run that ended by an exception, which skips setting dead.
  return state_->dead || signalled;
}

vexa::system::PoolPriority ThreadWindows::PoolPriorityOf() const { return PoolPriorityFor(state_->priority); }

const std::string& ThreadWindows::Name() const { return state_->name; }

void ThreadWindows::SetStopWaitMs(std::uint32_t ms) { state_->stopWaitMs = ms; }

EventWrapper* EventWrapper::Create() { return new EventWindows(); }

EventWindows::EventWindows() : event_(platform::sync::Event::Create(false, false)) {}

EventWindows::~EventWindows() { EventWindows::StopTimer(); }

bool EventWindows::Set() {
  event_->Set();
  return true;
}

bool EventWindows::Reset() {
  event_->Reset();
  return true;
}

EventTypeWrapper EventWindows::Wait(unsigned long max_time_ms) {
  // Where unsigned long has 64 bits, a plain cast would turn 0x100000005 into a 5 ms wait; such
  // values wait without limit.
  const auto timeout = max_time_ms >= platform::sync::kInfinite ? platform::sync::kInfinite
                                                                 : static_cast<std::uint32_t>(max_time_ms);
  switch (platform::sync::Wait(event_.get(), timeout)) {
    case platform::sync::kWaitObject0:
      return kEventSignaled;
    case platform::sync::kWaitTimeout:
      return kEventTimeout;
    default:
      return kEventError;
  }
}

bool EventWindows::StartTimer(bool periodic, unsigned long time_ms) {
  // Called before the lock is taken, because StopTimer locks the same mutex.
  StopTimer();
  std::lock_guard<std::mutex> guard(timerLock_);
  const auto ms = static_cast<std::uint32_t>(std::min<unsigned long>(time_ms, 0xFFFFFFFFul));
  timer_ = vexa::system::TimerQueue::Instance().Start([this] { Set(); }, ms, periodic);
  return timer_ != 0;
}

bool EventWindows::StopTimer() {
  std::lock_guard<std::mutex> guard(timerLock_);
  if (timer_ != 0) {
    // Cancel may wait for a running tick while timerLock_ is held; this does not deadlock because
    // the tick only calls Set, which does not take that lock.
    vexa::system::TimerQueue::Instance().Cancel(timer_);
    timer_ = 0;
  }
  return true;
}

}  // namespace webrtc
