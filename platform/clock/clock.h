// platform::Clock: every reading of the current time goes through here, so
// tests can set and advance it.
#pragma once

#include <cstdint>

namespace platform {

class Clock {
 public:
  // 100-ns ticks between 1601-01-01 and 1970-01-01.
  static constexpr std::int64_t kUnixEpochTicks = 116444736000000000LL;
  static constexpr std::int64_t kTicksPerSecond = 10000000LL;

  // UTC now as 100-ns ticks since 1601-01-01 (a FILETIME value).
  static std::int64_t NowTicks();
  // UTC now as Unix seconds.
  static std::int64_t NowUnixSeconds();
  // UTC now as Unix milliseconds.
  static std::int64_t NowUnixMilliseconds();
  // Monotonic milliseconds since an arbitrary start (GetTickCount64).
  static std::uint64_t TickCount64();

  // Test control: while set, the wall clock reads `ticks` and the monotonic
  // clock reads its own set value; Advance moves both forward.
  static void SetForTest(std::int64_t ticks);
  static void SetUnixSecondsForTest(std::int64_t seconds);
  static void AdvanceForTest(std::int64_t ticks);
  // Back to the real clocks.
  static void ResetForTest();
  static bool IsSetForTest();
};

// Restores the real clock when it goes out of scope.
class ScopedTestClock {
 public:
  explicit ScopedTestClock(std::int64_t ticks) { Clock::SetForTest(ticks); }
  ~ScopedTestClock() { Clock::ResetForTest(); }
  ScopedTestClock(const ScopedTestClock&) = delete;
  ScopedTestClock& operator=(const ScopedTestClock&) = delete;
};

}  // namespace platform
