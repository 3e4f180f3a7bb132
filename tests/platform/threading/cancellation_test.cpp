/*
 * Follows a cancellation request from its source through tokens to callbacks, tasks and
 * asynchronous operations, and checks how when_any chooses between two tasks. The token cases call
 * cancel and inspect the callbacks directly. The task cases pass a token to create_task or then
 * and read the outcome through wait, which answers canceled as a status but throws a failure, or
 * through get, which throws for both. Completion events act as unfinished work, so a test decides
 * when a task ends.
 */
#include "platform/threading/cancellation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/threading/sync.h"
#include "platform/threading/task.h"

using platform::AsyncOperation;
using platform::AsyncStatus;
using platform::cancellation_token;
using platform::cancellation_token_source;
using platform::create_task;
using platform::task;
using platform::task_canceled;
using platform::task_completion_event;
using platform::task_status;

namespace {

// Callbacks run in the order they were registered, and the second cancel does nothing; if it ran
// them again, order would hold 1, 2, 1, 2.
TEST(CancellationTokenTest, CancelRunsCallbacksOnceInOrder) {
  cancellation_token_source cts;
  auto token = cts.get_token();
  std::vector<int> order;
  token.register_callback([&] { order.push_back(1); });
  token.register_callback([&] { order.push_back(2); });
  EXPECT_FALSE(token.is_canceled());
  EXPECT_TRUE(token.is_cancelable());
  cts.cancel();
  cts.cancel();
  EXPECT_TRUE(token.is_canceled());
  EXPECT_TRUE(cts.is_canceled());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// The callback has to run before register_callback returns, since ran is checked on the next line.
TEST(CancellationTokenTest, CallbackRegisteredAfterCancelRunsAtOnce) {
  cancellation_token_source cts;
  cts.cancel();
  bool ran = false;
  cts.get_token().register_callback([&] { ran = true; });
  EXPECT_TRUE(ran);
}

// The total of 10 shows that just the named registration was removed: 11 would mean it still ran,
// 0 that both were lost.
TEST(CancellationTokenTest, DeregisteredCallbackDoesNotRun) {
  cancellation_token_source cts;
  auto token = cts.get_token();
  int runs = 0;
  auto reg = token.register_callback([&] { ++runs; });
  token.register_callback([&] { runs += 10; });
  token.deregister_callback(reg);
  cts.cancel();
  EXPECT_EQ(runs, 10);
}

// The none token accepts a registration but never calls it, so code can register without first
// asking is_cancelable.
TEST(CancellationTokenTest, NoneIsNeverCancelled) {
  auto none = cancellation_token::none();
  EXPECT_FALSE(none.is_cancelable());
  bool ran = false;
  none.register_callback([&] { ran = true; });
  EXPECT_FALSE(none.is_canceled());
  EXPECT_FALSE(ran);
}

// Deregistering must wait for a callback already running on another thread. Only then may the
// caller destroy what the callback captured, as with the locals captured by reference here.
TEST(CancellationTokenTest, DeregisterWaitsForARunningCallback) {
  cancellation_token_source cts;
  auto token = cts.get_token();
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
  auto reg = token.register_callback([&] {
    entered = true;
    // The sleep keeps the callback running while the main thread deregisters it; if
    // deregister_callback returned without waiting, finished would still be false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  });
  std::thread canceller([&] { cts.cancel(); });
  // Waits, for at most 2000 sleeps of a millisecond, until the callback has begun, so that
  // deregister_callback meets a running callback and not one that has yet to start.
  for (int i = 0; i < 2000 && !entered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(entered.load());
  token.deregister_callback(reg);
  EXPECT_TRUE(finished.load());
  canceller.join();
}

// Here cancel and the callback share one thread, so waiting for the running callback to finish
// would mean waiting for itself forever.
TEST(CancellationTokenTest, DeregisterFromInsideTheCallbackDoesNotHang) {
  cancellation_token_source cts;
  auto token = cts.get_token();
  // The callback needs its own registration, which exists only once register_callback has
  // returned. The shared slot is captured first and filled afterwards, in time for cancel.
  auto reg = std::make_shared<platform::cancellation_token_registration>();
  bool ran = false;
  *reg = token.register_callback([&, reg] {
    token.deregister_callback(*reg);
    ran = true;
  });
  cts.cancel();
  EXPECT_TRUE(ran);
}

// The same end shows in two ways: wait answers canceled, while get has no value to give and throws
// task_canceled.
TEST(TaskCancellationTest, TaskStartedWithCancelledTokenDoesNotRun) {
  cancellation_token_source cts;
  cts.cancel();
  std::atomic<bool> ran{false};
  auto t = create_task([&] { ran = true; return 1; }, cts.get_token());
  EXPECT_EQ(t.wait(), task_status::canceled);
  EXPECT_FALSE(ran.load());
  EXPECT_THROW(t.get(), task_canceled);
}

TEST(TaskCancellationTest, FailureWhileCancelledEndsCanceledNotFailed) {
  cancellation_token_source cts;
  auto t = create_task(
      [&]() -> int {
        // The body cancels its own source before it throws, so the state of the token, not the
        // exception, decides how the task ends.
        cts.cancel();
        throw std::runtime_error("the work saw its operation cancelled");
      },
      cts.get_token());
  EXPECT_EQ(t.wait(), task_status::canceled);
}

// The counterpart of the case above: with the token still live, the same kind of exception stays a
// failure and wait rethrows it.
TEST(TaskCancellationTest, FailureWithoutCancelStaysAFailure) {
  cancellation_token_source cts;
  auto t = create_task([]() -> int { throw std::runtime_error("broken"); }, cts.get_token());
  EXPECT_THROW(t.wait(), std::runtime_error);
}

TEST(TaskCancellationTest, ContinuationWithCancelledTokenIsSkipped) {
  cancellation_token_source cts;
  task_completion_event<int> tce;
  std::atomic<bool> ran{false};
  // The token belongs to the continuation alone. Its antecedent still completes with 1, yet the
  // continuation is skipped because cancel came before set.
  auto t = task<int>(tce).then([&](int v) { ran = true; return v + 1; }, cts.get_token());
  cts.cancel();
  tce.set(1);
  EXPECT_EQ(t.wait(), task_status::canceled);
  EXPECT_FALSE(ran.load());
}

TEST(TaskCancellationTest, ContinuationWithLiveTokenRuns) {
  cancellation_token_source cts;
  auto t = platform::task_from_result(2).then([](int v) { return v * 3; }, cts.get_token());
  EXPECT_EQ(t.get(), 6);
}

// The request passes through the token to the operation, which runs its hook and ends Canceled,
// and that end in turn cancels the task.
TEST(TaskCancellationTest, TokenCancelsTheOperationItWasGiven) {
  cancellation_token_source cts;
  auto op = AsyncOperation<int>::Create();
  std::atomic<bool> hook{false};
  op->OnCancel([&] { hook = true; });
  auto t = create_task(op, cts.get_token());
  EXPECT_FALSE(t.is_done());
  cts.cancel();
  EXPECT_EQ(t.wait(), task_status::canceled);
  EXPECT_EQ(op->Status(), AsyncStatus::Canceled);
  EXPECT_TRUE(hook.load());
}

TEST(TaskCancellationTest, OperationCompletedBeforeCancelKeepsItsResult) {
  cancellation_token_source cts;
  auto op = AsyncOperation<int>::Create();
  auto t = create_task(op, cts.get_token());
  op->Complete(7);
  // Getting the result first proves that the task has ended, so the cancel that follows is
  // certainly late and must leave the operation Completed.
  EXPECT_EQ(t.get(), 7);
  cts.cancel();
  EXPECT_EQ(op->Status(), AsyncStatus::Completed);
}

// The result pairs the winner's value with its zero-based position: b is the second argument, so
// index 1 comes with 20. Completing a later does not replace it.
TEST(WhenAnyTest, FirstCompletionWinsWithItsIndex) {
  task_completion_event<int> a;
  task_completion_event<int> b;
  auto any = platform::when_any(task<int>(a), task<int>(b));
  b.set(20);
  auto r = any.get();
  EXPECT_EQ(r.first, 20);
  EXPECT_EQ(r.second, 1u);
  a.set(10);
  EXPECT_EQ(any.get().second, 1u);
}

// A canceled task does not win while the other can still complete; the combined task ends canceled
// only when both are.
TEST(WhenAnyTest, CanceledOnlyWhenBothAre) {
  task_completion_event<int> a;
  auto canceled = create_task([]() -> int { platform::cancel_current_task(); });
  auto any = platform::when_any(canceled, task<int>(a));
  // Without this wait, is_done might be false merely because the cancellation had not happened
  // yet.
  canceled.wait();
  EXPECT_FALSE(any.is_done());
  a.set(5);
  EXPECT_EQ(any.get().first, 5);

  auto c1 = create_task([]() -> int { platform::cancel_current_task(); });
  auto c2 = create_task([]() -> int { platform::cancel_current_task(); });
  EXPECT_EQ(platform::when_any(c1, c2).wait(), task_status::canceled);
}

// Unlike a cancellation, a failure ends the combined task at once, although the other task is
// still open.
TEST(WhenAnyTest, FailureThatComesFirstPassesOn) {
  task_completion_event<void> a;
  auto failed = create_task([] { throw std::runtime_error("x"); });
  auto any = platform::when_any(task<void>(a), failed);
  EXPECT_THROW(any.wait(), std::runtime_error);
  a.set();
}

// Void tasks have no value to pair, so the result is the index alone.
TEST(WhenAnyTest, VoidTasksGiveTheIndex) {
  task_completion_event<void> a;
  task_completion_event<void> b;
  auto any = platform::when_any(task<void>(a), task<void>(b));
  a.set();
  EXPECT_EQ(any.get(), 0u);
  b.set();
}

}  // namespace
