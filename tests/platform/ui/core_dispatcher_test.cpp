/*
 * The tests queue handlers on a CoreDispatcher, pump it, and check the order they ran in, the
 * status their actions report and the thread they ran on. Where the test thread pumps with
 * RunUntilIdle, the result can be checked as soon as the call returns, and locals captured by
 * reference outlive the handlers. The test that gives the dispatcher a thread of its own uses Run
 * and Quit instead, with events as meeting points and a join before shared data is read. The last
 * test pumps in a loop, because the continuations it waits for need the waiting thread itself.
 */
#include "platform/ui/core_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/exception.h"
#include "platform/threading/sync.h"
#include "platform/threading/task.h"
#include "platform/threading/thread_id.h"

namespace psync = platform::sync;
using platform::AsyncAction;
using platform::AsyncStatus;
using platform::Ref;
using platform::threading::CurrentThreadId;
using platform::ui::CoreDispatcher;
using platform::ui::CoreDispatcherPriority;

namespace {

TEST(CoreDispatcherTest, RunsByPriorityThenInPostingOrder) {
  auto d = CoreDispatcher::Create();
  std::vector<std::string> order;
  auto post = [&](CoreDispatcherPriority p, std::string name) {
    // The name is copied because it is a parameter of post and is gone by the time the handler
    // runs; order outlives the pump and can be taken by reference.
    d->RunAsync(p, [&order, name] { order.push_back(name); });
  };
  post(CoreDispatcherPriority::Low, "low1");
  post(CoreDispatcherPriority::Idle, "idle");
  post(CoreDispatcherPriority::Normal, "normal1");
  post(CoreDispatcherPriority::High, "high");
  post(CoreDispatcherPriority::Low, "low2");
  post(CoreDispatcherPriority::Normal, "normal2");
  EXPECT_TRUE(order.empty());  // nothing runs until the thread pumps
  EXPECT_EQ(d->PendingCount(), 6u);
  EXPECT_EQ(d->RunUntilIdle(), 6u);
  // Priority beats posting order: "low1" was posted first and still comes fourth. Posting order
  // decides only between equals, so "normal1" precedes "normal2".
  EXPECT_EQ(order, (std::vector<std::string>{"high", "normal1", "normal2", "low1", "low2", "idle"}));
  // The result counts the items run by this call alone, so a drained queue gives 0 and not 6
  // again.
  EXPECT_EQ(d->RunUntilIdle(), 0u);
}

TEST(CoreDispatcherTest, WorkQueuedWhileRunningRunsInTheSamePass) {
  auto d = CoreDispatcher::Create();
  int runs = 0;
  d->RunAsync(CoreDispatcherPriority::Normal, [&] {
    ++runs;
    // The inner item has a lower priority than the one that queues it, and the pump must still
    // reach it before returning: one outer plus one inner makes the 2 below.
    d->RunAsync(CoreDispatcherPriority::Low, [&] { ++runs; });
  });
  EXPECT_EQ(d->RunUntilIdle(), 2u);
  EXPECT_EQ(runs, 2);
}

TEST(CoreDispatcherTest, ActionsReportHowTheHandlerEnded) {
  auto d = CoreDispatcher::Create();
  auto ok = d->RunAsync(CoreDispatcherPriority::Normal, [] {});
  auto bad = d->RunAsync(CoreDispatcherPriority::Normal, [] { throw platform::AccessDeniedException(); });
  bool canceled_ran = false;
  auto canceled = d->RunAsync(CoreDispatcherPriority::Normal, [&] { canceled_ran = true; });
  // Canceled while still queued, so the pump below has to pass over this handler; canceled_ran
  // would show it if it ran.
  canceled->Cancel();
  // Started is already the status of an action that is merely queued; it does not mean that the
  // handler has begun.
  EXPECT_EQ(ok->Status(), AsyncStatus::Started);
  d->RunUntilIdle();
  EXPECT_EQ(ok->Status(), AsyncStatus::Completed);
  EXPECT_EQ(bad->Status(), AsyncStatus::Error);
  // The exception does not leave RunUntilIdle. It ends up as the error code of its own action, and
  // the item queued after it is still dealt with.
  EXPECT_EQ(bad->ErrorCode(), platform::E_ACCESSDENIED);
  EXPECT_EQ(canceled->Status(), AsyncStatus::Canceled);
  EXPECT_FALSE(canceled_ran);
  // A null handler fails at the call itself, not later through an action.
  EXPECT_THROW(d->RunAsync(CoreDispatcherPriority::Normal, nullptr), platform::InvalidArgumentException);
}

TEST(CoreDispatcherTest, ThreadAccessBelongsToTheThreadThatRunsIt) {
  auto d = CoreDispatcher::Create();
  EXPECT_TRUE(d->HasThreadAccess());
  EXPECT_EQ(CoreDispatcher::GetForCurrentThread().get(), d.get());
  // Both flags start as true, so the false expected below can only come from the other thread
  // having written it.
  std::atomic<bool> other_access{true};
  std::atomic<bool> other_lookup{true};
  std::thread other([&] {
    other_access = d->HasThreadAccess();
    other_lookup = static_cast<bool>(CoreDispatcher::GetForCurrentThread());
  });
  other.join();
  EXPECT_FALSE(other_access.load());
  EXPECT_FALSE(other_lookup.load());
}

TEST(CoreDispatcherTest, RunsOnAThreadOfItsOwnUntilQuit) {
  auto d = CoreDispatcher::Create();
  std::uint32_t ui_thread = 0;
  auto ready = psync::Event::Create(true, false);
  std::thread ui([&, ready] {
    // Queued before Run begins, so once ready is set the new thread is known to be pumping, and
    // ui_thread was written before the main thread goes on.
    d->RunAsync(CoreDispatcherPriority::High, [&, ready] {
      ui_thread = CurrentThreadId();
      ready->Set();
    });
    d->Run();
  });
  psync::Wait(ready, psync::kInfinite);
  // This thread created the dispatcher, yet has no access now: access follows the thread that runs
  // it.
  EXPECT_FALSE(d->HasThreadAccess());
  // Work posted from here runs on the UI thread, in order.
  std::vector<std::uint32_t> ran_on;
  std::vector<int> order;
  auto last = d->RunAsync(CoreDispatcherPriority::Normal, [&] {
    ran_on.push_back(CurrentThreadId());
    order.push_back(1);
  });
  auto done = psync::Event::Create(true, false);
  auto second = d->RunAsync(CoreDispatcherPriority::Normal, [&] {
    ran_on.push_back(CurrentThreadId());
    order.push_back(2);
  });
  // The action may already have ended when this handler is attached. The wait below has no time
  // limit, so it relies on the handler being called in that case too.
  second->Completed([done](const Ref<AsyncAction>&, AsyncStatus) { done->Set(); });
  psync::Wait(done, psync::kInfinite);
  d->Quit();
  // The join comes before the vectors are read: they are plain objects that the UI thread wrote.
  ui.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(ran_on, (std::vector<std::uint32_t>{ui_thread, ui_thread}));
  EXPECT_NE(ui_thread, CurrentThreadId());
}

TEST(CoreDispatcherTest, ShutdownCancelsPendingAndLaterWork) {
  auto d = CoreDispatcher::Create();
  bool ran = false;
  auto pending = d->RunAsync(CoreDispatcherPriority::Normal, [&] { ran = true; });
  d->Shutdown();
  EXPECT_EQ(pending->Status(), AsyncStatus::Canceled);
  // Posting after Shutdown neither throws nor returns null; it gives an action that is already
  // canceled. Post has no action to report through, so it returns false instead.
  auto later = d->RunAsync(CoreDispatcherPriority::Normal, [&] { ran = true; });
  EXPECT_EQ(later->Status(), AsyncStatus::Canceled);
  EXPECT_FALSE(d->Post([] {}));
  d->RunUntilIdle();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(d->IsShutDown());
}

TEST(CoreDispatcherTest, AnotherThreadCannotPumpWhileOneRunsIt) {
  auto d = CoreDispatcher::Create();
  std::atomic<bool> refused{false};
  d->RunAsync(CoreDispatcherPriority::Normal, [&] {
    std::thread other([&] {
      // The catch has to sit inside the thread function, since an exception that leaves it would
      // end the process.
      try {
        d->RunUntilIdle();
      } catch (const platform::WrongThreadException&) {
        refused = true;
      }
    });
    // Joining inside the handler keeps the outer pump busy during the second thread's attempt. If
    // that attempt blocked instead of throwing, this join would never return.
    other.join();
  });
  d->RunUntilIdle();
  EXPECT_TRUE(refused.load());
}

// A continuation of a task started on the UI thread runs on the UI thread.
TEST(CoreDispatcherTest, TaskContinuationStartedOnTheUiThreadRunsThere) {
  auto d = CoreDispatcher::Create();
  const std::uint32_t ui = CurrentThreadId();
  std::atomic<std::uint32_t> first_on{0}, second_on{0};
  auto t = platform::create_task([] { return 1; })
               .then([&](int v) {
                 first_on = CurrentThreadId();
                 return v + 1;
               })
               .then([&](int v) {
                 second_on = CurrentThreadId();
                 return v + 1;
               });
  // Pumping comes before get: the continuations run on this thread, so blocking here first would
  // wait for work that only this thread can do.
  while (!t.is_done()) {
    d->RunUntilIdle();
    std::this_thread::yield();
  }
  EXPECT_EQ(t.get(), 3);
  EXPECT_EQ(first_on.load(), ui);
  EXPECT_EQ(second_on.load(), ui);
}

}  // namespace
