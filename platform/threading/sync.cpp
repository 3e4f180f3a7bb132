#include "platform/threading/sync.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

#include "platform/core/exception.h"
#include "platform/threading/thread_id.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::sync {

namespace detail {

// One blocked wait. Lives on the waiting thread's stack while it is listed
// in the objects it waits on; signallers only touch it while they hold the
// object's waiter lock, and the waiter unlists itself under that same lock
// before it returns.
struct Waiter {
  std::mutex lock;
  std::condition_variable wake;
  bool notified = false;
};

// How a wait works: state changes are atomic on the objects themselves, so a
// wait that can be satisfied at once takes no lock. A wait that must block
// first lists itself in each object (raising the object's waiter count),
// then looks at the states again; a signaller changes the state first and
// then looks at the waiter count. With sequentially consistent operations on
// both sides, either the waiter sees the new state or the signaller sees the
// waiter, so no wake-up is lost. Woken waiters race to take the object; the
// atomic take decides the single winner.
class WaitEngine {
 public:
  static void List(WaitObject* o, Waiter* w) {
    std::lock_guard<std::mutex> g(o->waiters_lock_);
    o->waiters_.push_back(w);
    o->waiter_count_.fetch_add(1);
  }

  static void Unlist(WaitObject* o, Waiter* w) {
    std::lock_guard<std::mutex> g(o->waiters_lock_);
    auto it = std::find(o->waiters_.begin(), o->waiters_.end(), w);
    if (it != o->waiters_.end()) {
      o->waiters_.erase(it);
      o->waiter_count_.fetch_sub(1);
    }
  }

  // Wakes every waiter of `o` except `self`.
  static void Wake(WaitObject* o, Waiter* self) {
    if (o->waiter_count_.load() == 0) return;
    std::lock_guard<std::mutex> g(o->waiters_lock_);
    for (Waiter* w : o->waiters_) {
      if (w == self) continue;
      {
        std::lock_guard<std::mutex> wg(w->lock);
        w->notified = true;
      }
      w->wake.notify_one();
    }
  }

  static bool TryAcquire(WaitObject* o) { return o->TryAcquire(); }
  // A wait on `o` alone that may not block.
  static std::uint32_t Poll(WaitObject* o) { return o->TryAcquire() ? kWaitObject0 : kWaitTimeout; }
  static void Unacquire(WaitObject* o, Waiter* self) {
    o->Unacquire();
    Wake(o, self);
  }

  static std::uint32_t Wait(std::span<WaitObject* const> objects, bool wait_all, std::uint32_t timeout_ms);
};

namespace {

constexpr int kSpinRounds = 64;

// One attempt to satisfy the wait without blocking. Answers the index for
// wait-any (0 for wait-all), or -1.
long Attempt(std::span<WaitObject* const> objects, WaitObject* const* distinct, std::size_t distinct_count,
             bool wait_all, Waiter* self) {
  if (!wait_all) {
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (WaitEngine::TryAcquire(objects[i])) return static_cast<long>(i);
    }
    return -1;
  }
  // Look before taking, so waiters that cannot all be satisfied never take
  // and give back (which would wake each other for nothing).
  for (std::size_t i = 0; i < distinct_count; ++i) {
    if (!distinct[i]->IsSignaled()) return -1;
  }
  std::size_t taken = 0;
  for (; taken < distinct_count; ++taken) {
    if (!WaitEngine::TryAcquire(distinct[taken])) break;
  }
  if (taken == distinct_count) return 0;
  // Another thread took one in between: give back what this wait took.
  for (std::size_t j = 0; j < taken; ++j) WaitEngine::Unacquire(distinct[j], self);
  return -1;
}

}  // namespace

std::uint32_t WaitEngine::Wait(std::span<WaitObject* const> objects, bool wait_all, std::uint32_t timeout_ms) {
  const std::size_t n = objects.size();
  if (n == 0 || n > kMaximumWaitObjects) return kWaitFailed;
  WaitObject* distinct[kMaximumWaitObjects];
  for (std::size_t i = 0; i < n; ++i) {
    if (objects[i] == nullptr) return kWaitFailed;
    distinct[i] = objects[i];
  }
  std::size_t distinct_count = n;
  if (n == 2) {
    if (distinct[1] < distinct[0]) std::swap(distinct[0], distinct[1]);
    if (distinct[0] == distinct[1]) distinct_count = 1;
  } else if (n > 2) {
    std::sort(distinct, distinct + n);
    distinct_count = static_cast<std::size_t>(std::unique(distinct, distinct + n) - distinct);
  }
  if (wait_all && distinct_count != n) return kWaitFailed;

  long r = Attempt(objects, distinct, distinct_count, wait_all, nullptr);
  if (r >= 0) return kWaitObject0 + static_cast<std::uint32_t>(r);
  if (timeout_ms == 0) return kWaitTimeout;

  // A short spin before blocking: work handed over by another thread within
  // a few microseconds is taken without the cost of sleeping and waking.
  for (int spin = 0; spin < kSpinRounds; ++spin) {
    CpuRelax();
    r = Attempt(objects, distinct, distinct_count, wait_all, nullptr);
    if (r >= 0) return kWaitObject0 + static_cast<std::uint32_t>(r);
  }

  const bool infinite = timeout_ms == kInfinite;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);

  Waiter self;
  for (std::size_t i = 0; i < distinct_count; ++i) List(distinct[i], &self);
  std::uint32_t result = kWaitTimeout;
  for (;;) {
    {
      std::lock_guard<std::mutex> g(self.lock);
      self.notified = false;
    }
    r = Attempt(objects, distinct, distinct_count, wait_all, &self);
    if (r >= 0) {
      result = kWaitObject0 + static_cast<std::uint32_t>(r);
      break;
    }
    std::unique_lock<std::mutex> lk(self.lock);
    if (infinite) {
      self.wake.wait(lk, [&] { return self.notified; });
    } else if (!self.wake.wait_until(lk, deadline, [&] { return self.notified; })) {
      break;  // time-out
    }
  }
  for (std::size_t i = 0; i < distinct_count; ++i) Unlist(distinct[i], &self);
  return result;
}

}  // namespace detail

WaitObject::~WaitObject() = default;

void WaitObject::WakeWaiters() { detail::WaitEngine::Wake(this, nullptr); }

// ---- Event ----

Event::Event(bool manual_reset, bool initially_set) : manual_(manual_reset), state_(initially_set) {}

std::shared_ptr<Event> Event::Create(bool manual_reset, bool initially_set) {
  return std::make_shared<Event>(manual_reset, initially_set);
}

std::shared_ptr<Event> Event::CreateEx(std::uint32_t flags) {
  return Create((flags & kCreateEventManualReset) != 0, (flags & kCreateEventInitialSet) != 0);
}

void Event::Set() {
  state_.store(true);
  WakeWaiters();
}

void Event::Reset() { state_.store(false); }

bool Event::IsSignaled() const { return state_.load(); }

bool Event::TryAcquire() {
  if (manual_) return state_.load();
  if (!state_.load()) return false;
  bool expected = true;
  return state_.compare_exchange_strong(expected, false);
}

void Event::Unacquire() {
  if (!manual_) state_.store(true);
}

// ---- Semaphore ----

Semaphore::Semaphore(std::int32_t initial_count, std::int32_t maximum_count)
    : max_(maximum_count), count_(initial_count) {
  if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count) {
    throw InvalidArgumentException();
  }
}

std::shared_ptr<Semaphore> Semaphore::Create(std::int32_t initial_count, std::int32_t maximum_count) {
  if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count) return nullptr;
  return std::make_shared<Semaphore>(initial_count, maximum_count);
}

bool Semaphore::Release(std::int32_t count, std::int32_t* previous) {
  if (count <= 0) return false;
  std::int32_t c = count_.load();
  for (;;) {
    if (c > max_ - count) return false;
    if (count_.compare_exchange_weak(c, c + count)) break;
  }
  if (previous != nullptr) *previous = c;
  WakeWaiters();
  return true;
}

std::int32_t Semaphore::Count() const { return count_.load(); }

bool Semaphore::IsSignaled() const { return count_.load() > 0; }

bool Semaphore::TryAcquire() {
  std::int32_t c = count_.load();
  while (c > 0) {
    if (count_.compare_exchange_weak(c, c - 1)) return true;
  }
  return false;
}

void Semaphore::Unacquire() { count_.fetch_add(1); }

// ---- Waits ----

std::uint32_t Wait(WaitObject* object, std::uint32_t timeout_ms) {
  // A look without time (a stop test per message, say) needs none of the
  // wait's set-up.
  if (object != nullptr && timeout_ms == 0) return detail::WaitEngine::Poll(object);
  WaitObject* one[1] = {object};
  return detail::WaitEngine::Wait(std::span<WaitObject* const>(one, 1), false, timeout_ms);
}

std::uint32_t WaitAny(std::span<WaitObject* const> objects, std::uint32_t timeout_ms) {
  return detail::WaitEngine::Wait(objects, false, timeout_ms);
}

std::uint32_t WaitAll(std::span<WaitObject* const> objects, std::uint32_t timeout_ms) {
  return detail::WaitEngine::Wait(objects, true, timeout_ms);
}

std::uint32_t WaitMultiple(std::span<WaitObject* const> objects, bool wait_all, std::uint32_t timeout_ms) {
  return detail::WaitEngine::Wait(objects, wait_all, timeout_ms);
}

std::uint32_t WaitMultiple(std::span<const Handle> objects, bool wait_all, std::uint32_t timeout_ms) {
  if (objects.empty() || objects.size() > kMaximumWaitObjects) return kWaitFailed;
  WaitObject* raw[kMaximumWaitObjects];
  for (std::size_t i = 0; i < objects.size(); ++i) raw[i] = objects[i].get();
  return detail::WaitEngine::Wait(std::span<WaitObject* const>(raw, objects.size()), wait_all, timeout_ms);
}

// ---- CriticalSection ----
//
// The lock word follows the three-state futex mutex: 0 free, 1 taken, 2
// taken with possible sleepers; the releasing thread wakes one sleeper only
// when the word was 2.

namespace {

void FutexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWakeOne(std::atomic<std::uint32_t>* word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

constexpr int kLockSpinRounds = 100;

}  // namespace

void CriticalSection::Enter() {
  const std::uint32_t me = threading::CurrentThreadId();
  if (owner_.load(std::memory_order_relaxed) == me) {
    ++recursion_;
    return;
  }
  std::uint32_t expected = 0;
  if (!state_.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) LockSlow();
  owner_.store(me, std::memory_order_relaxed);
  recursion_ = 1;
}

bool CriticalSection::TryEnter() {
  const std::uint32_t me = threading::CurrentThreadId();
  if (owner_.load(std::memory_order_relaxed) == me) {
    ++recursion_;
    return true;
  }
  std::uint32_t expected = 0;
  if (!state_.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) return false;
  owner_.store(me, std::memory_order_relaxed);
  recursion_ = 1;
  return true;
}

void CriticalSection::Leave() {
  if (--recursion_ != 0) return;
  owner_.store(0, std::memory_order_relaxed);
  Unlock();
}

void CriticalSection::LockSlow() {
  for (int spin = 0; spin < kLockSpinRounds; ++spin) {
    CpuRelax();
    std::uint32_t expected = 0;
    if (state_.load(std::memory_order_relaxed) == 0 &&
        state_.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
      return;
    }
  }
  // Mark the word as having sleepers, and sleep until it is free.
  while (state_.exchange(2, std::memory_order_acquire) != 0) FutexWait(&state_, 2);
}

void CriticalSection::Unlock() {
  if (state_.exchange(0, std::memory_order_release) == 2) FutexWakeOne(&state_);
}

}  // namespace platform::sync
