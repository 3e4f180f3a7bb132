#include "platform/threading/thread_pool_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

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

// The timer thread sleeps until its first due timer and is woken only for
// an earlier one: a timer due sooner than the one it waits for must still
// fire on time, and one due later must fire even when the earlier one is
// cancelled in between (the thread then wakes at the cancelled one's time).
TEST(ThreadPoolTimerTest, TimersScheduledAroundTheOneTheThreadWaitsForFire) {
  auto fired = [](const std::shared_ptr<psync::Event>& e) {
    return [e](const Ref<ThreadPoolTimer>&) { e->Set(); };
  };
  {
    auto late = psync::Event::Create(true, false);
    auto soon = psync::Event::Create(true, false);
    auto a = ThreadPoolTimer::CreateTimer(fired(late), 1h);
    std::this_thread::sleep_for(5ms);  // the thread now sleeps until the hour
    const auto start = std::chrono::steady_clock::now();
    auto b = ThreadPoolTimer::CreateTimer(fired(soon), 5ms);
    EXPECT_EQ(psync::Wait(soon, 5000), psync::kWaitObject0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    a->Cancel();
    EXPECT_FALSE(late->IsSignaled());
  }
  {
    auto first = psync::Event::Create(true, false);
    auto second = psync::Event::Create(true, false);
    auto a = ThreadPoolTimer::CreateTimer(fired(first), 50ms);
    auto b = ThreadPoolTimer::CreateTimer(fired(second), 100ms);
    a->Cancel();
    EXPECT_EQ(psync::Wait(second, 5000), psync::kWaitObject0);
    EXPECT_FALSE(first->IsSignaled());
  }
}

// The owner's state goes right after Cancel, as an owner's destructor does;
// the call that was running must have ended by then (under ASan a late
// write is a use after free, and the flag shows it without ASan too).
TEST(ThreadPoolTimerTest, CancelWaitsForARunningCallSoTheOwnerMayGoRightAfter) {
  struct Owner {
    std::atomic<bool> callEnded{false};
    int counter = 0;
  };
  auto owner = std::make_unique<Owner>();
  Owner* raw = owner.get();
  auto started = psync::Event::Create(true, false);
  auto timer = ThreadPoolTimer::CreateTimer(
      [raw, started](const Ref<ThreadPoolTimer>&) {
        started->Set();
        // Long enough for the other thread to cancel while this runs.
        std::this_thread::sleep_for(200ms);
        ++raw->counter;
        raw->callEnded = true;
      },
      0ms);
  ASSERT_EQ(psync::Wait(started, 10000), psync::kWaitObject0);
  bool endedWhenCancelReturned = false;
  std::thread owner_thread([&] {
    timer->Cancel();
    endedWhenCancelReturned = raw->callEnded.load();
    owner.reset();
  });
  owner_thread.join();
  EXPECT_TRUE(endedWhenCancelReturned);
}

// A handler that cancels its own timer neither waits for itself nor runs
// again; the destroyed handler comes once that call has ended.
TEST(ThreadPoolTimerTest, CancelFromInsideTheHandlerReturnsAtOnce) {
  struct Shared {
    std::atomic<int> calls{0};
    std::atomic<bool> returned{false};
    std::atomic<bool> returnedBeforeDestroyed{false};
  };
  auto shared = std::make_shared<Shared>();
  auto destroyed = psync::Event::Create(true, false);
  auto timer = ThreadPoolTimer::CreatePeriodicTimer(
      [shared](const Ref<ThreadPoolTimer>& self) {
        shared->calls.fetch_add(1);
        self->Cancel();
        shared->returned = true;
      },
      1ms,
      [shared, destroyed](const Ref<ThreadPoolTimer>&) {
        shared->returnedBeforeDestroyed = shared->returned.load();
        destroyed->Set();
      });
  ASSERT_EQ(psync::Wait(destroyed, 10000), psync::kWaitObject0) << "the handler's own Cancel waited for itself";
  EXPECT_TRUE(shared->returnedBeforeDestroyed);
  timer->Cancel();  // from outside, after the end: nothing to wait for
  EXPECT_EQ(shared->calls.load(), 1);
}

TEST(ThreadPoolTimerTest, BadArgumentsAreRefused) {
  auto h = [](const Ref<ThreadPoolTimer>&) {};
  EXPECT_THROW(ThreadPoolTimer::CreateTimer(nullptr, 1ms), platform::InvalidArgumentException);
  EXPECT_THROW(ThreadPoolTimer::CreateTimer(h, -1ms), platform::InvalidArgumentException);
  EXPECT_THROW(ThreadPoolTimer::CreatePeriodicTimer(h, 0ms), platform::InvalidArgumentException);
}

}  // namespace
