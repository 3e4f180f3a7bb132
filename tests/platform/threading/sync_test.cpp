/*
 * Exercises events, semaphores, waits on one or several of them, and a recursive critical section.
 * A timeout of 0 turns a wait into a poll, which lets single-threaded cases check state step by
 * step; threaded cases wait without limit. A successful wait consumes an auto-reset event's signal
 * or one semaphore unit but leaves a manual-reset event set, and the tests depend on that
 * difference. The worker loops use a manual-reset stop event to end.
 */
#include "platform/threading/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/core/exception.h"

namespace psync = platform::sync;

namespace {

// The two flags are independent bits, so the table covers their four combinations; the streamed
// flags name the row that fails.
TEST(EventTest, CreateExFlagsGiveResetModeAndInitialState) {
  struct Case {
    std::uint32_t flags;
    bool manual;
    bool set;
  } cases[] = {
      {0, false, false},
      {psync::kCreateEventManualReset, true, false},
      {psync::kCreateEventInitialSet, false, true},
      {psync::kCreateEventManualReset | psync::kCreateEventInitialSet, true, true},
  };
  for (const Case& c : cases) {
    auto e = psync::Event::CreateEx(c.flags);
    EXPECT_EQ(e->IsManualReset(), c.manual) << c.flags;
    EXPECT_EQ(e->IsSet(), c.set) << c.flags;
  }
}

TEST(EventTest, ManualResetStaysSetUntilReset) {
  auto e = psync::Event::Create(true, false);
  EXPECT_EQ(psync::Wait(e, 0), psync::kWaitTimeout);
  e->Set();
  EXPECT_EQ(psync::Wait(e, 0), psync::kWaitObject0);
  EXPECT_EQ(psync::Wait(e, 0), psync::kWaitObject0);
  EXPECT_TRUE(e->IsSet());
  e->Reset();
  EXPECT_EQ(psync::Wait(e, 0), psync::kWaitTimeout);
}

TEST(EventTest, AutoResetIsConsumedByOneWait) {
  auto e = psync::Event::Create(false, true);
  EXPECT_EQ(psync::Wait(e, 0), psync::kWaitObject0);
  EXPECT_FALSE(e->IsSet());
  EXPECT_EQ(psync::Wait(e, 0), psync::kWaitTimeout);
}

// Set may come before or after the waiter blocks. Manual reset makes both orders work, because the
// signal stays until somebody resets it.
TEST(EventTest, SetWakesABlockedWaiter) {
  auto e = psync::Event::Create(true, false);
  std::atomic<std::uint32_t> result{12345};
  std::thread waiter([&] { result = psync::Wait(e, psync::kInfinite); });
  e->Set();
  waiter.join();
  EXPECT_EQ(result.load(), psync::kWaitObject0);
}

// Each Set of an auto-reset event lets exactly one of many blocked waiters
// through; a stop event ends the rest.
TEST(EventTest, AutoResetSetReleasesExactlyOneWaiter) {
  auto gate = psync::Event::Create(false, false);
  auto stop = psync::Event::Create(true, false);
  constexpr int kWaiters = 6;
  constexpr int kSets = 200;
  std::atomic<int> passed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&] {
      for (;;) {
        // stop is listed first and the lowest signalled index wins, so a thread leaves once stop
        // is set. An answer of kWaitObject0 + 1 means that this thread took the gate's signal.
        std::uint32_t r = psync::WaitAny({stop.get(), gate.get()}, psync::kInfinite);
        if (r != psync::kWaitObject0 + 1) return;
        passed.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < kSets; ++i) {
    // Each signal must be consumed before the next Set. Setting an event that is already set adds
    // nothing, so two Sets would merge and passed would never reach 200.
    gate->Set();
    while (gate->IsSet()) std::this_thread::yield();  // consumed
  }
  while (passed.load() < kSets) std::this_thread::yield();
  // One Set has to release all six threads, which is why stop is a manual-reset event.
  stop->Set();
  for (auto& t : threads) t.join();
  EXPECT_EQ(passed.load(), kSets);
}

// Starting at 1 of 3, Release(2) reports the previous count 1 and reaches 3. One more would make 4
// and is refused whole, as is a release of 0; the wait then takes one unit and leaves 2.
TEST(SemaphoreTest, CountsAndMaximum) {
  auto s = psync::Semaphore::Create(1, 3);
  ASSERT_TRUE(s);
  std::int32_t previous = -1;
  EXPECT_TRUE(s->Release(2, &previous));
  EXPECT_EQ(previous, 1);
  EXPECT_EQ(s->Count(), 3);
  // Past the maximum: refused, count unchanged.
  EXPECT_FALSE(s->Release(1));
  EXPECT_EQ(s->Count(), 3);
  EXPECT_FALSE(s->Release(0));
  EXPECT_EQ(psync::Wait(s, 0), psync::kWaitObject0);
  EXPECT_EQ(s->Count(), 2);
}

// Create answers bad counts with an empty reference, while the constructor throws. The rows are a
// negative initial count, one above the maximum, a zero maximum and a negative one.
TEST(SemaphoreTest, BadCountsAreRefused) {
  struct Case {
    std::int32_t initial, maximum;
  } cases[] = {{-1, 5}, {6, 5}, {0, 0}, {0, -1}};
  for (const Case& c : cases) {
    EXPECT_FALSE(psync::Semaphore::Create(c.initial, c.maximum)) << c.initial << "/" << c.maximum;
    EXPECT_THROW(psync::Semaphore(c.initial, c.maximum), platform::InvalidArgumentException);
  }
}

TEST(SemaphoreTest, EveryUnitIsTakenExactlyOnce) {
  // The maximum is far above the 5000 units released, so no Release can be refused for lack of
  // room.
  auto s = psync::Semaphore::Create(0, 1000000);
  auto stop = psync::Event::Create(true, false);
  constexpr int kUnits = 5000;
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      while (psync::WaitAny({stop.get(), s.get()}, psync::kInfinite) == 1) taken.fetch_add(1);
    });
  }
  for (int i = 0; i < kUnits; ++i) s->Release(1);
  while (s->Count() > 0 || taken.load() < kUnits) std::this_thread::yield();
  // stop wins over the semaphore when both are signalled, so setting it before every unit was
  // taken could leave units behind. The loop above also checks taken, because a unit leaves the
  // semaphore before its thread counts it.
  stop->Set();
  for (auto& t : threads) t.join();
  EXPECT_EQ(taken.load(), kUnits);
  EXPECT_EQ(s->Count(), 0);
}

// The order of the arguments decides. With stop first, the semaphore keeps its 2 units; with the
// semaphore first, it wins and drops to 1. Once stop is reset, the semaphore wins from second
// place and drops to 0, and the next poll times out.
TEST(WaitTest, WaitAnyAnswersTheLowestSignalledIndexAndConsumesOnlyIt) {
  auto stop = psync::Event::Create(true, true);
  auto sem = psync::Semaphore::Create(2, 10);
  EXPECT_EQ(psync::WaitAny({stop.get(), sem.get()}, psync::kInfinite), 0u);
  EXPECT_EQ(sem->Count(), 2);  // the semaphore did not win, so nothing was taken
  EXPECT_EQ(psync::WaitAny({sem.get(), stop.get()}, 0), 0u);
  EXPECT_EQ(sem->Count(), 1);
  stop->Reset();
  EXPECT_EQ(psync::WaitAny({stop.get(), sem.get()}, 0), 1u);
  EXPECT_EQ(sem->Count(), 0);
  EXPECT_EQ(psync::WaitAny({stop.get(), sem.get()}, 0), psync::kWaitTimeout);
}

// Wait-all takes everything or nothing. While b is at 0 the wait fails and a keeps its signal;
// after Release(2) it consumes a and one unit of b, leaving 1, and m stays set because it is
// manual-reset.
TEST(WaitTest, WaitAllNeedsEveryObjectAndConsumesAll) {
  auto a = psync::Event::Create(false, true);
  auto b = psync::Semaphore::Create(0, 5);
  auto m = psync::Event::Create(true, true);
  EXPECT_EQ(psync::WaitAll({a.get(), b.get(), m.get()}, 0), psync::kWaitTimeout);
  EXPECT_TRUE(a->IsSet());  // nothing taken by the failed wait
  b->Release(2);
  EXPECT_EQ(psync::WaitAll({a.get(), b.get(), m.get()}, 0), psync::kWaitObject0);
  EXPECT_FALSE(a->IsSet());
  EXPECT_EQ(b->Count(), 1);
  EXPECT_TRUE(m->IsSet());
}

TEST(WaitTest, WaitAllBlocksUntilTheLastObjectIsSignalled) {
  auto a = psync::Event::Create(true, true);
  auto b = psync::Event::Create(true, false);
  std::atomic<std::uint32_t> result{12345};
  std::thread waiter([&] { result = psync::WaitAll({a.get(), b.get()}, psync::kInfinite); });
  b->Set();
  waiter.join();
  EXPECT_EQ(result.load(), psync::kWaitObject0);
}

TEST(WaitTest, BadArgumentsFail) {
  auto e = psync::Event::Create(true, true);
  EXPECT_EQ(psync::Wait(static_cast<psync::WaitObject*>(nullptr), 0), psync::kWaitFailed);
  EXPECT_EQ(psync::WaitAny({e.get(), nullptr}, 0), psync::kWaitFailed);
  EXPECT_EQ(psync::WaitAny(std::span<psync::WaitObject* const>(), 0), psync::kWaitFailed);
  EXPECT_EQ(psync::WaitAll({e.get(), e.get()}, 0), psync::kWaitFailed);  // named twice
  EXPECT_EQ(psync::WaitAny({e.get(), e.get()}, 0), psync::kWaitObject0);  // allowed for wait-any
  // One object over the limit fails. After pop_back the count is exactly the limit and the wait
  // succeeds, since wait-any allows the same object more than once.
  std::vector<psync::WaitObject*> many(psync::kMaximumWaitObjects + 1, e.get());
  EXPECT_EQ(psync::WaitAny(many, 0), psync::kWaitFailed);
  many.pop_back();
  EXPECT_EQ(psync::WaitAny(many, 0), psync::kWaitObject0);
}

// A limit of 1 checks that a wait which is allowed to block also gives up by itself, which a poll
// with 0 cannot show.
TEST(WaitTest, FiniteTimeOutOnUnsignalledObjectAnswersTimeout) {
  auto e = psync::Event::Create(true, false);
  EXPECT_EQ(psync::Wait(e, 1), psync::kWaitTimeout);
  EXPECT_EQ(psync::WaitAll({e.get()}, 1), psync::kWaitTimeout);
}

TEST(WaitTest, HandleSpanOverload) {
  psync::Handle handles[2] = {psync::Event::Create(true, false), psync::Semaphore::Create(1, 1)};
  // The boolean chooses wait-all. With false the unset event is passed over and the semaphore at
  // index 1 gives its only unit; with true both are needed, so the call times out.
  EXPECT_EQ(psync::WaitMultiple(std::span<const psync::Handle>(handles, 2), false, 0), 1u);
  EXPECT_EQ(psync::WaitMultiple(std::span<const psync::Handle>(handles, 2), true, 0), psync::kWaitTimeout);
}

TEST(CriticalSectionTest, IsRecursiveAndExclusive) {
  psync::CriticalSection cs;
  cs.Enter();
  cs.Enter();
  // Starts as true so that the false checked below must come from TryEnter.
  std::atomic<bool> other_entered{true};
  // The attempt needs another thread, because the owner would simply be let in again.
  std::thread t([&] { other_entered = cs.TryEnter(); });
  t.join();
  EXPECT_FALSE(other_entered.load());
  // Each Enter needs its own Leave; after just one, the section would still be held and the
  // threads below would block.
  cs.Leave();
  cs.Leave();
  int counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 1000; ++k) {
        // counter is a plain int, so 4 times 1000 increments reach 4000 reliably only if the
        // section lets one thread in at a time.
        std::lock_guard<psync::CriticalSection> g(cs);
        ++counter;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, 4000);
}

}  // namespace
