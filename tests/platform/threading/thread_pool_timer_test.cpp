#include "platform/threading/thread_pool_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/core/exception.h"
#include "platform/threading/sync.h"

namespace psync = platform::sync;
using platform::Ref;
using platform::threading::ThreadPoolTimer;
using namespace std::chrono_literals;

namespace {

TEST(ThreadPoolTimerTest, OneShotCallsOnceThenReportsDestroyed) {
  std::atomic<int> calls{0};
  std::atomic<int> calls_when_destroyed{-1};
  auto destroyed = psync::Event::Create(true, false);
  auto timer = ThreadPoolTimer::CreateTimer([&](const Ref<ThreadPoolTimer>&) { calls.fetch_add(1); }, 1ms,
                                            [&, destroyed](const Ref<ThreadPoolTimer>&) {
                                              calls_when_destroyed = calls.load();
                                              destroyed->Set();
                                            });
  EXPECT_EQ(timer->Delay(), 1ms);
  EXPECT_EQ(timer->Period(), 0ns);
  psync::Wait(destroyed, psync::kInfinite);
  EXPECT_EQ(calls_when_destroyed.load(), 1);
  timer->Cancel();  // after the end: nothing more
  EXPECT_EQ(calls.load(), 1);
}

TEST(ThreadPoolTimerTest, PeriodicRunsUntilCanceled) {
  std::atomic<int> calls{0};
  auto third = psync::Event::Create(true, false);
  auto destroyed = psync::Event::Create(true, false);
  std::atomic<int> calls_when_destroyed{-1};
  auto timer = ThreadPoolTimer::CreatePeriodicTimer(
      [&, third](const Ref<ThreadPoolTimer>&) {
        if (calls.fetch_add(1) + 1 == 3) third->Set();
      },
      1ms,
      [&, destroyed](const Ref<ThreadPoolTimer>&) {
        calls_when_destroyed = calls.load();
        destroyed->Set();
      });
  EXPECT_EQ(timer->Period(), 1ms);
  psync::Wait(third, psync::kInfinite);
  timer->Cancel();
  psync::Wait(destroyed, psync::kInfinite);
  // Destroyed means no call runs and none will start.
  EXPECT_GE(calls_when_destroyed.load(), 3);
  EXPECT_EQ(calls.load(), calls_when_destroyed.load());
}

TEST(ThreadPoolTimerTest, CancelBeforeDueNeverCalls) {
  std::atomic<int> calls{0};
  std::atomic<bool> destroyed{false};
  auto timer = ThreadPoolTimer::CreateTimer([&](const Ref<ThreadPoolTimer>&) { calls.fetch_add(1); }, 1h,
                                            [&](const Ref<ThreadPoolTimer>&) { destroyed = true; });
  timer->Cancel();
  EXPECT_TRUE(destroyed.load());  // nothing was running, so at once
  EXPECT_EQ(calls.load(), 0);
}

TEST(ThreadPoolTimerTest, BadArgumentsAreRefused) {
  auto h = [](const Ref<ThreadPoolTimer>&) {};
  EXPECT_THROW(ThreadPoolTimer::CreateTimer(nullptr, 1ms), platform::InvalidArgumentException);
  EXPECT_THROW(ThreadPoolTimer::CreateTimer(h, -1ms), platform::InvalidArgumentException);
  EXPECT_THROW(ThreadPoolTimer::CreatePeriodicTimer(h, 0ms), platform::InvalidArgumentException);
}

}  // namespace
