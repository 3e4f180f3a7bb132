// platform::sync: events, semaphores, waits on one or several objects, and
// recursive critical sections, with the semantics of the Win32 calls that the
// core was written against.
//
// Objects are held by shared pointers ("handles"); dropping the last one
// closes the object. A wait on several objects either answers the lowest
// index among the signalled ones (wait-any) or waits until all of them are
// signalled (wait-all). Waiting consumes what the wait was satisfied by: one
// unit of a semaphore, the set state of an auto-reset event; a manual-reset
// event stays set. Only the waiter that wins consumes anything.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <vector>

namespace platform::sync {

// Tells the processor that this thread spins (for short busy waits).
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield");
#endif
}

// Wait results and time-outs.
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;      // time-out: no limit
inline constexpr std::uint32_t kWaitObject0 = 0;             // first object; +i for the i-th
inline constexpr std::uint32_t kWaitTimeout = 258;           // the time-out passed
inline constexpr std::uint32_t kWaitFailed = 0xFFFFFFFFu;    // bad arguments
inline constexpr std::size_t kMaximumWaitObjects = 64;

// Flags of Event::CreateEx.
inline constexpr std::uint32_t kCreateEventManualReset = 1;
inline constexpr std::uint32_t kCreateEventInitialSet = 2;

namespace detail {
struct Waiter;
class WaitEngine;
}  // namespace detail

// Something a thread can wait on.
class WaitObject {
 public:
  WaitObject(const WaitObject&) = delete;
  WaitObject& operator=(const WaitObject&) = delete;
  virtual ~WaitObject();

  // True when a wait on this object alone would be satisfied now (nothing is
  // consumed).
  virtual bool IsSignaled() const = 0;

 protected:
  WaitObject() = default;
  // Takes what a satisfied wait consumes, without blocking; false when the
  // object is not signalled.
  virtual bool TryAcquire() = 0;
  // Gives back what TryAcquire took (a wait-all that could not take all).
  virtual void Unacquire() = 0;
  // Wakes every thread that waits on this object so it looks again. Cheap
  // when nobody waits.
  void WakeWaiters();

 private:
  friend class detail::WaitEngine;
  // Apart from the derived object's state, which other threads change far
  // more often.
  alignas(64) std::atomic<int> waiter_count_{0};  // size of waiters_, readable without the lock
  std::mutex waiters_lock_;
  std::vector<detail::Waiter*> waiters_;  // guarded by waiters_lock_
};

// An event: manual-reset (stays set until Reset) or auto-reset (a satisfied
// wait resets it).
class Event final : public WaitObject {
 public:
  Event(bool manual_reset, bool initially_set);

  static std::shared_ptr<Event> Create(bool manual_reset, bool initially_set);
  // kCreateEventManualReset and kCreateEventInitialSet bits.
  static std::shared_ptr<Event> CreateEx(std::uint32_t flags);

  void Set();
  void Reset();
  bool IsSet() const { return IsSignaled(); }
  bool IsManualReset() const { return manual_; }
  bool IsSignaled() const override;

 protected:
  bool TryAcquire() override;
  void Unacquire() override;

 private:
  const bool manual_;
  std::atomic<bool> state_;
};

// A counting semaphore with a maximum count.
class Semaphore final : public WaitObject {
 public:
  // Throws platform::InvalidArgumentException unless 0 <= initial <= maximum
  // and maximum > 0.
  Semaphore(std::int32_t initial_count, std::int32_t maximum_count);

  // Null for bad counts (as the Win32 call fails).
  static std::shared_ptr<Semaphore> Create(std::int32_t initial_count, std::int32_t maximum_count);

  // Adds `count` (> 0). Fails and changes nothing when the count would pass
  // the maximum. `previous` receives the count before the release.
  bool Release(std::int32_t count = 1, std::int32_t* previous = nullptr);
  std::int32_t Count() const;
  std::int32_t MaximumCount() const { return max_; }
  bool IsSignaled() const override;

 protected:
  bool TryAcquire() override;
  void Unacquire() override;

 private:
  const std::int32_t max_;
  alignas(64) std::atomic<std::int32_t> count_;
};

using Handle = std::shared_ptr<WaitObject>;
using EventHandle = std::shared_ptr<Event>;
using SemaphoreHandle = std::shared_ptr<Semaphore>;

// Waits on one object. Answers kWaitObject0, kWaitTimeout, or kWaitFailed
// for a null object.
std::uint32_t Wait(WaitObject* object, std::uint32_t timeout_ms);
inline std::uint32_t Wait(const Handle& object, std::uint32_t timeout_ms) { return Wait(object.get(), timeout_ms); }

// Waits until one of the objects is signalled and answers kWaitObject0 + the
// lowest signalled index; kWaitTimeout; kWaitFailed for no objects, more than
// kMaximumWaitObjects or a null entry.
std::uint32_t WaitAny(std::span<WaitObject* const> objects, std::uint32_t timeout_ms);
inline std::uint32_t WaitAny(std::initializer_list<WaitObject*> objects, std::uint32_t timeout_ms) {
  return WaitAny(std::span<WaitObject* const>(objects.begin(), objects.size()), timeout_ms);
}

// Waits until all objects are signalled at once and consumes all of them;
// answers kWaitObject0, kWaitTimeout, or kWaitFailed (also for an object
// named twice).
std::uint32_t WaitAll(std::span<WaitObject* const> objects, std::uint32_t timeout_ms);
inline std::uint32_t WaitAll(std::initializer_list<WaitObject*> objects, std::uint32_t timeout_ms) {
  return WaitAll(std::span<WaitObject* const>(objects.begin(), objects.size()), timeout_ms);
}

// WaitAll or WaitAny by flag (WaitForMultipleObjects).
std::uint32_t WaitMultiple(std::span<WaitObject* const> objects, bool wait_all, std::uint32_t timeout_ms);
// The same on handles.
std::uint32_t WaitMultiple(std::span<const Handle> objects, bool wait_all, std::uint32_t timeout_ms);

// A recursive critical section (usable with std::lock_guard / unique_lock).
// The short sections that guard queues are entered by many threads at once:
// a thread that finds the section taken spins briefly before it sleeps, so a
// section held for a few instructions costs no sleep and wake-up.
class alignas(64) CriticalSection {  // a cache line of its own: no false sharing
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter();
  void Leave();
  bool TryEnter();

  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

 private:
  void LockSlow();
  void Unlock();

  std::atomic<std::uint32_t> state_{0};  // 0 free, 1 taken, 2 taken with sleepers
  std::atomic<std::uint32_t> owner_{0};  // the owning thread's id, 0 when free
  std::uint32_t recursion_ = 0;          // touched by the owner only
};

// Slim reader/writer lock.
using SlimReaderWriterLock = std::shared_mutex;

}  // namespace platform::sync
