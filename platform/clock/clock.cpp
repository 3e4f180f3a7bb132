#include "platform/clock/clock.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace platform {
namespace {

// Test state. Readers use only atomics; writers (tests) serialise on a mutex
// so that set, advance and reset each move the whole state together.
std::atomic<bool> g_set{false};
std::atomic<std::int64_t> g_wall_ticks{0};
// Monotonic clock while set, in 100-ns ticks.
std::atomic<std::int64_t> g_mono_ticks{0};
// Added to the real monotonic clock so that it never reads less than a value
// handed out while the clock was set.
std::atomic<std::int64_t> g_mono_offset{0};
std::mutex g_write_mutex;

std::int64_t RealWallTicks() {
  using namespace std::chrono;
  const auto since_1970 = duration_cast<duration<std::int64_t, std::ratio<1, 10000000>>>(
      system_clock::now().time_since_epoch());
  return since_1970.count() + Clock::kUnixEpochTicks;
}

std::int64_t RealMonoTicks() {
  using namespace std::chrono;
  const auto t = duration_cast<duration<std::int64_t, std::ratio<1, 10000000>>>(
      steady_clock::now().time_since_epoch());
  return t.count() + g_mono_offset.load(std::memory_order_acquire);
}

// Caller holds g_write_mutex.
void SetLocked(std::int64_t ticks) {
  if (!g_set.load(std::memory_order_relaxed)) g_mono_ticks.store(RealMonoTicks(), std::memory_order_relaxed);
  g_wall_ticks.store(ticks, std::memory_order_relaxed);
  g_set.store(true, std::memory_order_release);
}

}  // namespace

std::int64_t Clock::NowTicks() {
  if (g_set.load(std::memory_order_acquire)) return g_wall_ticks.load(std::memory_order_acquire);
  return RealWallTicks();
}

std::int64_t Clock::NowUnixSeconds() { return TicksToUnixSeconds(NowTicks()); }

std::int64_t Clock::NowUnixMilliseconds() { return TicksToUnixMilliseconds(NowTicks()); }

std::uint64_t Clock::TickCount64() {
  const std::int64_t t = g_set.load(std::memory_order_acquire) ? g_mono_ticks.load(std::memory_order_acquire)
                                                                : RealMonoTicks();
  return t <= 0 ? 0 : static_cast<std::uint64_t>(t / kTicksPerMillisecond);
}

std::int64_t Clock::MonotonicTicks() {
  const std::int64_t t = g_set.load(std::memory_order_acquire) ? g_mono_ticks.load(std::memory_order_acquire)
                                                                : RealMonoTicks();
  return t <= 0 ? 0 : t;
}

void Clock::SetForTest(std::int64_t ticks) {
  std::lock_guard<std::mutex> lock(g_write_mutex);
  SetLocked(ticks);
}

void Clock::SetUnixSecondsForTest(std::int64_t seconds) { SetForTest(UnixSecondsToTicks(seconds)); }

void Clock::AdvanceForTest(std::int64_t ticks) {
  std::lock_guard<std::mutex> lock(g_write_mutex);
  if (!g_set.load(std::memory_order_relaxed)) SetLocked(RealWallTicks());
  g_wall_ticks.fetch_add(ticks, std::memory_order_acq_rel);
  if (ticks > 0) g_mono_ticks.fetch_add(ticks, std::memory_order_acq_rel);
}

void Clock::ResetForTest() {
  std::lock_guard<std::mutex> lock(g_write_mutex);
  if (!g_set.load(std::memory_order_relaxed)) return;
  // Keep the monotonic clock from going back below what it read while set.
  const std::int64_t behind = g_mono_ticks.load(std::memory_order_relaxed) - RealMonoTicks();
  if (behind > 0) g_mono_offset.fetch_add(behind, std::memory_order_acq_rel);
  g_set.store(false, std::memory_order_release);
}

bool Clock::IsSetForTest() { return g_set.load(std::memory_order_acquire); }

}  // namespace platform
