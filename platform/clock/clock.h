// platform::Clock: every reading of the current time goes through here, so
// tests can set and advance it. All functions are thread-safe.
#pragma once

#include <cstdint>

namespace platform {

class Clock {
 public:
  // 100-ns ticks between 1601-01-01 and 1970-01-01.
  static constexpr std::int64_t kUnixEpochTicks = 116444736000000000LL;
  static constexpr std::int64_t kTicksPerSecond = 10000000LL;
  static constexpr std::int64_t kTicksPerMillisecond = 10000LL;

  // Conversions between FILETIME ticks and Unix time (seconds round toward
  // the past, also before 1970).
  static constexpr std::int64_t UnixSecondsToTicks(std::int64_t seconds) {
    return seconds * kTicksPerSecond + kUnixEpochTicks;
  }
  static constexpr std::int64_t TicksToUnixSeconds(std::int64_t ticks) {
    return FloorDiv(ticks - kUnixEpochTicks, kTicksPerSecond);
  }
  static constexpr std::int64_t TicksToUnixMilliseconds(std::int64_t ticks) {
    return FloorDiv(ticks - kUnixEpochTicks, kTicksPerMillisecond);
  }

  // UTC now as 100-ns ticks since 1601-01-01 (a FILETIME value).
  static std::int64_t NowTicks();
  // UTC now as Unix seconds.
  static std::int64_t NowUnixSeconds();
  // UTC now as Unix milliseconds.
  static std::int64_t NowUnixMilliseconds();
  // Monotonic milliseconds since an arbitrary start (GetTickCount64). Never
  // goes back, also across SetForTest / ResetForTest.
  static std::uint64_t TickCount64();
  // The same monotonic clock in 100-ns ticks (animation and timer time).
  static std::int64_t MonotonicTicks();

  // Test control: while set, the wall clock reads `ticks` and the monotonic
  // clock reads its own set value (frozen where it was when the clock was
  // first set); AdvanceForTest moves both forward (a negative step moves only
  // the wall clock back). Setting again changes only the wall clock.
  // Advancing a clock that is not set first sets it to the real time.
  static void SetForTest(std::int64_t ticks);
  static void SetUnixSecondsForTest(std::int64_t seconds);
  static void AdvanceForTest(std::int64_t ticks);
  // Back to the real clocks.
  static void ResetForTest();
  static bool IsSetForTest();

 private:
  static constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
  }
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
