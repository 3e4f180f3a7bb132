// The thread and event layer: thread objects (start handshake, stop bound,
// priorities, names), auto-reset events with their timers on the test
// clock, and the Win32-style thread calls with their storage slots.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/threading/sync.h"
#include "vexa/system/thread_wrapper.h"
#include "vexa/system/timer_queue.h"
#include "vexa/system/work_item_threads.h"

namespace {

using vexa::system::PoolPriority;
using webrtc::EventWindows;
using webrtc::ThreadWindows;

// The limit of ten seconds turns a thread that never ends into a failed check instead of a hung
// test run.
bool WaitFor(const vexa::system::ThreadHandle& handle) {
  return platform::sync::Wait(handle.get(), 10000) == platform::sync::kWaitObject0;
}

// What one pass of a run function saw.
struct Seen {
  // Only the counter is atomic. The plain fields are written before it is raised, and the tests
  // read them after Stop or WaitFor has shown that the run is over.
  std::atomic<int> passes{0};
  PoolPriority priority = PoolPriority::Normal;
  std::string comm;
};

// Returning false asks the thread object not to call again, so one start gives exactly one pass.
// The name is read from inside the running thread through Linux's /proc, which shows what the
// system holds and not what the object stored.
bool RunOnce(void* obj) {
  auto* seen = static_cast<Seen*>(obj);
  seen->priority = vexa::system::CurrentPoolPriority();
  std::ifstream("/proc/thread-self/comm") >> seen->comm;
  ++seen->passes;
  return false;
}

TEST(ThreadLayerTest, RunFunctionFalseAtOnceEndsTheLoopAndStopAnswersTrue) {
  Seen seen;
  ThreadWindows thread(&RunOnce, &seen, webrtc::kNormalPriority, "once");
  unsigned id = 0;
  ASSERT_TRUE(thread.Start(id));
  EXPECT_NE(id, 0u);
  EXPECT_TRUE(thread.Stop());
  EXPECT_EQ(seen.passes, 1);
  // A thread that died may be started again.
  ASSERT_TRUE(thread.Start());
  // Stop also succeeds on a loop that ended by itself. The second start runs one more pass on the
  // same Seen, which is why the total becomes 2.
  EXPECT_TRUE(thread.Stop());
  EXPECT_EQ(seen.passes, 2);
}

// Five priorities fold into three, with everything above normal becoming High. Each case is
// checked twice: on the object before it starts, and from inside the run function, which shows
// that the pool really received it.
TEST(ThreadLayerTest, PrioritiesMapToThreePoolPriorities) {
  const struct {
    webrtc::ThreadPriority priority;
    PoolPriority pool;
  } cases[] = {{webrtc::kLowPriority, PoolPriority::Low},
               {webrtc::kNormalPriority, PoolPriority::Normal},
               {webrtc::kHighPriority, PoolPriority::High},
               {webrtc::kHighestPriority, PoolPriority::High},
               {webrtc::kRealtimePriority, PoolPriority::High}};
  for (const auto& c : cases) {
    Seen seen;
    ThreadWindows thread(&RunOnce, &seen, c.priority, "prio");
    EXPECT_EQ(thread.PoolPriorityOf(), c.pool) << c.priority;
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.Stop());
    EXPECT_EQ(seen.priority, c.pool) << c.priority;
  }
}

TEST(ThreadLayerTest, NamesAreCutToTheFieldAndToTheSystemsFifteenBytes) {
  // The text is 21 + 70 = 91 characters. The object keeps the first 64, while Linux keeps 15 bytes
  // of a thread name, which leaves "VideoStream_Inc".
  const std::string longName = "VideoStream_Incoming_" + std::string(70, 'x');
  Seen seen;
  ThreadWindows thread(&RunOnce, &seen, webrtc::kRealtimePriority, longName.c_str());
  EXPECT_EQ(thread.Name(), longName.substr(0, 64));
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(thread.Stop());
  EXPECT_EQ(seen.comm, "VideoStream_Inc");
}

// The run function blocks on a future and returns true, so only a stop request can end its loop.
// The first Stop gives up after its 50 ms bound and answers false, leaving the thread running.
// Once the future is released, Stop is called again until it reports the end.
TEST(ThreadLayerTest, StopOfABlockedRunAnswersFalseThenTrueOnceItEnded) {
  struct Blocked {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> entered{false};
  };
  auto blocked = std::make_shared<Blocked>();
  auto run = [](void* obj) {
    auto* b = static_cast<Blocked*>(obj);
    b->entered = true;
    b->released.wait();
    return true;
  };
  ThreadWindows thread(run, blocked.get(), webrtc::kNormalPriority, "blocked");
  thread.SetStopWaitMs(50);
  ASSERT_TRUE(thread.Start());
  EXPECT_FALSE(thread.Stop());
  blocked->release.set_value();
  bool stopped = false;
  // One call may still come too early after the release, so Stop is repeated, with a pause of 5 ms
  // between tries and a cap of 1000 tries.
  for (int i = 0; i < 1000 && !stopped; ++i) {
    stopped = thread.Stop();
    if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(stopped);
}

// The promise, the counter and the argument live outside the inner block, so they outlast the
// thread object and stay valid for the late pass. The run function returns true, so a count of 1
// means that the stop request survived the object that made it.
TEST(ThreadLayerTest, ObjectDestroyedWhileItsRunExecutesFreesNothingTheRunUses) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> passes{0};
  struct Arg {
    std::shared_future<void>* released;
    std::atomic<int>* passes;
  } arg{&released, &passes};
  auto run = [](void* obj) {
    auto* a = static_cast<Arg*>(obj);
    a->released->wait();
    ++*a->passes;
    return true;
  };
  {
    ThreadWindows thread(run, &arg, webrtc::kNormalPriority, "orphan");
    thread.SetStopWaitMs(10);
    ASSERT_TRUE(thread.Start());
    EXPECT_FALSE(thread.Stop());
  }
  release.set_value();
  for (int i = 0; i < 2000 && passes == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(passes, 1);  // the loop ended after its pass, against its own state
}

// A successful Wait consumes the signal, so the second Wait(0) times out. Reset removes a signal
// nobody has waited for, and StopTimer answers true even when no timer was started.
TEST(EventLayerTest, WaitZeroAnswersSignalledOnceThenTimeout) {
  EventWindows event;
  EXPECT_EQ(event.Wait(0), webrtc::kEventTimeout);
  EXPECT_TRUE(event.Set());
  EXPECT_EQ(event.Wait(0), webrtc::kEventSignaled);
  EXPECT_EQ(event.Wait(0), webrtc::kEventTimeout);
  EXPECT_TRUE(event.Set());
  EXPECT_TRUE(event.Reset());
  EXPECT_EQ(event.Wait(0), webrtc::kEventTimeout);
  EXPECT_TRUE(event.StopTimer());  // no timer
}

// Replaces real time with a test clock, so the timer tests need no sleeping and their limits are
// exact to the millisecond. Time moves only through Advance, which must run the timer queue after
// moving the clock, since the move alone is not relied on to fire anything.
class EventTimerTest : public ::testing::Test {
 protected:
  // Moves the test clock and runs what fell due.
  void Advance(int ms) {
    platform::Clock::AdvanceForTest(ms * platform::Clock::kTicksPerMillisecond);
    vexa::system::TimerQueue::Instance().RunDueForTest();
  }
  platform::ScopedTestClock clock_{platform::Clock::UnixSecondsToTicks(1700000000)};
};

TEST_F(EventTimerTest, PeriodicTimerTicksEveryPeriod) {
  EventWindows event;
  ASSERT_TRUE(event.StartTimer(true, 10));
  int ticks = 0;
  // 100 steps of 10 ms make 1000 ms, so a period of 10 ms should give about 100 ticks. Each step
  // consumes at most one signal, because the event holds a single state and does not count its
  // sets.
  for (int step = 0; step < 100; ++step) {  // one second
    Advance(10);
    if (event.Wait(0) == webrtc::kEventSignaled) ++ticks;
  }
  EXPECT_GE(ticks, 90);
  EXPECT_LE(ticks, 110);
  EXPECT_TRUE(event.StopTimer());
  Advance(100);
  EXPECT_EQ(event.Wait(0), webrtc::kEventTimeout);
}

// The timer is silent at 9 ms, fires at 10 and stays silent for the next 100. In the second half,
// arming with 50 replaces the pending 10: nothing comes at 10 ms, and the signal comes at 10 + 40
// = 50.
TEST_F(EventTimerTest, OneShotFiresOnceAndReArmingCancels) {
  EventWindows event;
  ASSERT_TRUE(event.StartTimer(false, 10));
  Advance(9);
  EXPECT_EQ(event.Wait(0), webrtc::kEventTimeout);
  Advance(1);
  EXPECT_EQ(event.Wait(0), webrtc::kEventSignaled);
  Advance(100);
  EXPECT_EQ(event.Wait(0), webrtc::kEventTimeout);

  ASSERT_TRUE(event.StartTimer(false, 10));
  ASSERT_TRUE(event.StartTimer(false, 50));  // cancels the first
  Advance(10);
  EXPECT_EQ(event.Wait(0), webrtc::kEventTimeout);
  Advance(40);
  EXPECT_EQ(event.Wait(0), webrtc::kEventSignaled);
}

// Timers stopped and events destroyed while ticks run on the timer thread:
// no tick touches a destroyed event (ASan) and nothing races (ThreadSanitizer).
TEST(EventLayerTest, StopTimerAndDestructionWaitForARunningTick) {
  for (int i = 0; i < 200; ++i) {
    auto event = std::make_unique<EventWindows>();
    ASSERT_TRUE(event->StartTimer(true, 0));
    // Gives the timer thread a chance to tick first, so that the stop or destruction can meet a
    // tick in progress. The result is ignored because either outcome is a valid starting point.
    event->Wait(50);
    // Even rounds stop the timer and then destroy the event; odd rounds leave the stopping to the
    // destructor, so both paths are exercised 100 times.
    if (i % 2 == 0) event->StopTimer();
    event.reset();
  }
}

std::uint32_t MarkRan(void* parameter) {
  auto* seen = static_cast<Seen*>(parameter);
  seen->priority = vexa::system::CurrentPoolPriority();
  ++seen->passes;
  return 0;
}

// A thread created suspended does nothing until the first ResumeThread, which answers 0. The
// second resume must fail whether the routine is still running or has ended, and the priority can
// no longer be changed after that. The handle is waited on like an event and becomes set when the
// routine is done.
TEST(WorkItemThreadsTest, SuspendedThreadRunsOnlyWhenResumedOnce) {
  auto& threads = vexa::system::NetworkThreads();
  Seen seen;
  auto handle = threads.CreateThread(&MarkRan, &seen, vexa::system::kCreateSuspended);
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(handle->IsSet());
  EXPECT_EQ(seen.passes, 0);
  EXPECT_EQ(threads.ResumeThread(handle), 0u);
  EXPECT_EQ(threads.ResumeThread(handle), vexa::system::kResumeFailed);
  ASSERT_TRUE(WaitFor(handle));
  EXPECT_EQ(seen.passes, 1);
  EXPECT_FALSE(threads.SetThreadPriority(handle, 1));  // no longer suspended
}

TEST(WorkItemThreadsTest, PrioritySetWhileSuspendedSelectsThePoolPriority) {
  const struct {
    int win32;
    PoolPriority pool;
  } cases[] = {{-2, PoolPriority::Low}, {0, PoolPriority::Normal}, {2, PoolPriority::High}};
  auto& threads = vexa::system::NetworkThreads();
  for (const auto& c : cases) {
    Seen seen;
    auto handle = threads.CreateThread(&MarkRan, &seen, vexa::system::kCreateSuspended);
    // The priority must be set before the resume, as it is refused once the thread is no longer
    // suspended.
    ASSERT_TRUE(threads.SetThreadPriority(handle, c.win32));
    ASSERT_EQ(threads.ResumeThread(handle), 0u);
    ASSERT_TRUE(WaitFor(handle));
    EXPECT_EQ(seen.priority, c.pool) << c.win32;
  }
  // The codec workers' instance starts at once.
  Seen seen;
  auto handle = vexa::system::StartWorkItemThread(&MarkRan, &seen);
  ASSERT_TRUE(WaitFor(handle));
  EXPECT_EQ(seen.passes, 1);
}

// Two threads use the same slot index with different values. After the main thread frees the slot,
// the other thread must read null too, although it never cleared its own value.
TEST(WorkItemThreadsTest, StorageSlotsAreReusedAndFreedSlotsReadNullEverywhere) {
  // A separate instance keeps the slot numbers apart from those of the shared one, so the check
  // for the reused index depends on this test alone.
  vexa::system::WorkItemThreads threads(true);
  const std::uint32_t a = threads.TlsAlloc();
  const std::uint32_t b = threads.TlsAlloc();
  EXPECT_NE(a, b);
  EXPECT_EQ(threads.TlsGetValue(b), nullptr);  // never stored
  int value = 0;
  ASSERT_TRUE(threads.TlsSetValue(a, &value));
  EXPECT_EQ(threads.TlsGetValue(a), &value);

  // Another thread stores in the slot, waits until it is freed, reads again.
  struct Other {
    vexa::system::WorkItemThreads* threads;
    std::uint32_t slot;
    int mine = 0;
    std::shared_ptr<platform::sync::Event> stored = platform::sync::Event::Create(true, false);
    std::shared_ptr<platform::sync::Event> freed = platform::sync::Event::Create(true, false);
    void* before = nullptr;
    // Starts non-null, so a null found later must come from the read after the free.
    void* after = reinterpret_cast<void*>(1);
  } other{&threads, a};
  auto routine = [](void* p) -> std::uint32_t {
    auto* o = static_cast<Other*>(p);
    o->threads->TlsSetValue(o->slot, &o->mine);
    o->before = o->threads->TlsGetValue(o->slot);
    o->stored->Set();
    platform::sync::Wait(o->freed.get(), platform::sync::kInfinite);
    o->after = o->threads->TlsGetValue(o->slot);
    return 0;
  };
  auto handle = threads.CreateThread(routine, &other);
  // The slot may be freed only after the other thread has stored its value and read it back;
  // otherwise nothing would be left there for the free to invalidate.
  ASSERT_TRUE(platform::sync::Wait(other.stored.get(), 10000) == platform::sync::kWaitObject0);
  EXPECT_TRUE(threads.TlsFree(a));
  EXPECT_FALSE(threads.TlsFree(a));   // already free
  EXPECT_FALSE(threads.TlsFree(99));  // never handed out
  other.freed->Set();
  // The fields before and after are plain pointers, so they are read only once the routine has
  // ended.
  ASSERT_TRUE(WaitFor(handle));
  EXPECT_EQ(other.before, &other.mine);
  EXPECT_EQ(other.after, nullptr);
  EXPECT_EQ(threads.TlsGetValue(a), nullptr);
  EXPECT_EQ(threads.TlsAlloc(), a);  // the freed index comes back first
  threads.ReleaseThreadLocal();
}

}  // namespace
