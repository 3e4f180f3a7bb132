/*
 * Exercises a process-wide clock through its static test hooks. It has two sides: wall time in 100
 * ns ticks counted from 1601, and a monotonic count that TickCount64 gives in milliseconds.
 * Setting the clock replaces wall time and freezes both sides, and advancing it forward moves both
 * by the same amount. The set value is shared between threads and outlives a test body, so it has
 * to be reset before another test can read real time.
 */
#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace platform {
namespace {

class ClockTest : public ::testing::Test {
 protected:
  // Runs even when a test stops early, so a frozen clock can't leak into RealClockIsNow, which
  // starts by requiring that none is set.
  void TearDown() override { Clock::ResetForTest(); }
};

TEST_F(ClockTest, EpochRelation) {
  // 1601-01-01 to 1970-01-01: 369 years with 89 leap days.
  EXPECT_EQ(Clock::kUnixEpochTicks, (369LL * 365 + 89) * 86400 * Clock::kTicksPerSecond);
  EXPECT_EQ(Clock::UnixSecondsToTicks(0), Clock::kUnixEpochTicks);
  EXPECT_EQ(Clock::TicksToUnixSeconds(Clock::kUnixEpochTicks), 0);
  // 2001-09-09T01:46:40Z.
  EXPECT_EQ(Clock::UnixSecondsToTicks(1000000000), 126444736000000000LL);
  // Before 1970 seconds round toward the past.
  EXPECT_EQ(Clock::TicksToUnixSeconds(Clock::kUnixEpochTicks - 1), -1);
  // One tick before 1970 is -0.0001 ms. Rounding down gives -1, where plain integer division would
  // give 0.
  EXPECT_EQ(Clock::TicksToUnixMilliseconds(Clock::kUnixEpochTicks - 1), -1);
  // Tick 0 is the start of 1601: 134774 days * 86400 = 11644473600 seconds before 1970.
  EXPECT_EQ(Clock::TicksToUnixSeconds(0), -11644473600LL);
}

TEST_F(ClockTest, RealClockIsNow) {
  EXPECT_FALSE(Clock::IsSetForTest());
  const auto sys = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  const std::int64_t now = Clock::NowUnixSeconds();
  // The two clocks are read at different moments, so the check allows some seconds of drift.
  EXPECT_LE(std::abs(now - sys), 5);
  EXPECT_GT(now, 1600000000);  // after 2020
  EXPECT_LE(std::abs(Clock::TicksToUnixSeconds(Clock::NowTicks()) - now), 5);
  const std::uint64_t t1 = Clock::TickCount64();
  const std::uint64_t t2 = Clock::TickCount64();
  // Equality is allowed because both reads can fall within the same millisecond.
  EXPECT_LE(t1, t2);
}

TEST_F(ClockTest, SetAndAdvance) {
  Clock::SetUnixSecondsForTest(1700000000);
  EXPECT_TRUE(Clock::IsSetForTest());
  EXPECT_EQ(Clock::NowUnixSeconds(), 1700000000);
  EXPECT_EQ(Clock::NowUnixMilliseconds(), 1700000000000LL);
  EXPECT_EQ(Clock::NowTicks(), 1700000000LL * Clock::kTicksPerSecond + Clock::kUnixEpochTicks);

  const std::uint64_t mono = Clock::TickCount64();
  EXPECT_EQ(Clock::TickCount64(), mono);  // frozen while set

  Clock::AdvanceForTest(1500 * Clock::kTicksPerMillisecond);
  EXPECT_EQ(Clock::NowUnixMilliseconds(), 1700000001500LL);
  // The wall clock stands at 1700000001.5 s and the half second is rounded down.
  EXPECT_EQ(Clock::NowUnixSeconds(), 1700000001);
  EXPECT_EQ(Clock::TickCount64(), mono + 1500);

  // Setting the wall clock again does not move the monotonic clock.
  Clock::SetForTest(Clock::kUnixEpochTicks);
  EXPECT_EQ(Clock::NowUnixSeconds(), 0);
  EXPECT_EQ(Clock::TickCount64(), mono + 1500);

  // A step back moves only the wall clock.
  Clock::AdvanceForTest(-Clock::kTicksPerSecond);
  EXPECT_EQ(Clock::NowUnixSeconds(), -1);
  EXPECT_EQ(Clock::TickCount64(), mono + 1500);
}

TEST_F(ClockTest, ResetReturnsToRealClockWithoutGoingBack) {
  Clock::SetUnixSecondsForTest(100);
  const std::uint64_t mono = Clock::TickCount64();
  // A test jumps far ahead; after the reset the monotonic clock must not
  // read less than it did.
  Clock::AdvanceForTest(3600 * Clock::kTicksPerSecond);
  const std::uint64_t advanced = Clock::TickCount64();
  EXPECT_EQ(advanced, mono + 3600 * 1000);
  Clock::ResetForTest();
  EXPECT_FALSE(Clock::IsSetForTest());
  // Not an equality, since the real clock runs on after the reset.
  EXPECT_GE(Clock::TickCount64(), advanced);
  EXPECT_GT(Clock::NowUnixSeconds(), 1600000000);
  Clock::ResetForTest();  // resetting twice is harmless
  EXPECT_FALSE(Clock::IsSetForTest());
}

TEST_F(ClockTest, AdvanceWithoutSetStartsFromNow) {
  const std::int64_t before = Clock::NowUnixSeconds();
  // With no time set, the advance takes the present as its base and leaves the clock frozen 10
  // seconds ahead. The upper bound below leaves 5 seconds for a slow run.
  Clock::AdvanceForTest(10 * Clock::kTicksPerSecond);
  EXPECT_TRUE(Clock::IsSetForTest());
  const std::int64_t after = Clock::NowUnixSeconds();
  EXPECT_GE(after, before + 10);
  EXPECT_LE(after, before + 15);
}

TEST_F(ClockTest, ScopedTestClock) {
  {
    // The inner block matters: the clock is released when this object is destroyed, and the check
    // after the block looks for that.
    ScopedTestClock clock(Clock::UnixSecondsToTicks(42));
    EXPECT_EQ(Clock::NowUnixSeconds(), 42);
  }
  EXPECT_FALSE(Clock::IsSetForTest());
}

TEST_F(ClockTest, ConcurrentAdvanceAndRead) {
  // Starting at 0 makes the final tick value equal to the sum of the advances.
  Clock::SetForTest(0);
  const std::uint64_t mono0 = Clock::TickCount64();
  constexpr int kThreads = 4;
  constexpr int kSteps = 1000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      std::int64_t last = 0;
      for (int i = 0; i < kSteps; ++i) {
        Clock::AdvanceForTest(Clock::kTicksPerMillisecond);
        const std::int64_t now = Clock::NowTicks();
        // Strict growth holds however the threads interleave, because this thread's own advance
        // adds 10000 ticks between two of its reads.
        EXPECT_GT(now, last);
        last = now;
      }
    });
  }
  for (auto& th : threads) th.join();
  // 4 threads * 1000 steps * 10000 ticks = 40000000. A lost update in any thread would leave the
  // total short.
  EXPECT_EQ(Clock::NowTicks(), kThreads * kSteps * Clock::kTicksPerMillisecond);
  EXPECT_EQ(Clock::TickCount64(), mono0 + kThreads * kSteps);
}

}  // namespace
}  // namespace platform

TEST(ClockMonotonicTest, TicksFollowTheTestClock) {
  // This test has no fixture to reset the clock, so the scoped object does it.
  platform::ScopedTestClock c(platform::Clock::UnixSecondsToTicks(1000));
  const auto t0 = platform::Clock::MonotonicTicks();
  // 1234 ticks are less than a millisecond, so the next check would fail if the monotonic ticks
  // were derived from whole milliseconds.
  platform::Clock::AdvanceForTest(1234);
  EXPECT_EQ(platform::Clock::MonotonicTicks() - t0, 1234);
  EXPECT_EQ(static_cast<std::int64_t>(platform::Clock::TickCount64()), platform::Clock::MonotonicTicks() / 10000);
}
