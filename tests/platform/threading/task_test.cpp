/*
 * Runs chains of task continuations and checks which thread they run on, how values, failures and
 * cancellation pass along them, and how tasks connect to operations and completion events.
 * FakeContext models a thread with a work queue: a continuation attached while it is current is
 * posted there and runs when the test calls RunOne. ScopedContext makes it current for one scope.
 * Blocking on an unfinished task is refused on a context's thread, so tests there poll, finish the
 * task first or leave the scope before waiting.
 */
#include "platform/threading/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/threading/sync.h"
#include "platform/threading/thread_id.h"

using platform::AsyncAction;
using platform::AsyncOperation;
using platform::Ref;
using platform::task;
using platform::threading::CurrentThreadId;
using platform::threading::ExecutionContext;

namespace {

// A context run by the test's own thread.
class FakeContext : public ExecutionContext {
 public:
  // The constructing thread becomes the owner, so the context must be made on the thread that will
  // call RunOne.
  FakeContext() : owner_(CurrentThreadId()) {}
  // May be called from any thread, as the lock guards both the queue and the closed flag. False
  // means the work was not queued and will not run here.
  bool Post(std::function<void()> work) override {
    std::lock_guard<std::mutex> g(lock_);
    if (closed_) return false;
    queue_.push_back(std::move(work));
    return true;
  }
  bool IsCurrent() const override { return CurrentThreadId() == owner_; }
  // Runs the oldest item on the calling thread, or answers false at once when the queue is empty;
  // it does not wait for work.
  bool RunOne() {
    // The item is moved out under the lock but called after its release, because the work may
    // itself Post to this context and std::mutex is not recursive.
    std::function<void()> w;
    {
      std::lock_guard<std::mutex> g(lock_);
      if (queue_.empty()) return false;
      w = std::move(queue_.front());
      queue_.pop_front();
    }
    w();
    return true;
  }
  // Closing refuses later posts only; work already queued stays and RunOne can still run it.
  void Close() {
    std::lock_guard<std::mutex> g(lock_);
    closed_ = true;
  }

 private:
  const std::uint32_t owner_;
  std::mutex lock_;
  std::deque<std::function<void()>> queue_;
  bool closed_ = false;
};

// Makes `ctx` the test thread's context for the scope.
struct ScopedContext {
  explicit ScopedContext(const Ref<ExecutionContext>& ctx) { ExecutionContext::SetCurrent(ctx); }
  // Clears the context instead of restoring an earlier one, so these scopes must not be nested.
  // Without the reset, later tests on this thread would still see the context.
  ~ScopedContext() { ExecutionContext::SetCurrent(nullptr); }
};

// The value and its type change along the chain: 20 becomes 21, then the string 42.
TEST(TaskTest, ValueContinuationsChainOnThePool) {
  auto t = platform::create_task([] { return 20; }).then([](int v) { return v + 1; }).then([](int v) {
    return std::to_string(v * 2);
  });
  EXPECT_EQ(t.get(), "42");
  EXPECT_TRUE(t.is_done());
  EXPECT_EQ(t.wait(), platform::task_status::completed);
}

// A continuation that takes the value is skipped when its antecedent fails. One that takes the
// task itself still runs, and the exception reappears when it calls get, where it can be handled.
TEST(TaskTest, FailurePassesValueContinuationsAndReachesTaskBasedOnes) {
  std::atomic<bool> value_ran{false};
  auto t = platform::create_task([]() -> int { throw std::runtime_error("bad"); })
               .then([&](int) {
                 value_ran = true;
                 return 0;
               })
               .then([](task<int> prev) {
                 try {
                   prev.get();
                   return std::string("no error");
                 } catch (const std::runtime_error& e) {
                   return std::string(e.what());
                 }
               });
  EXPECT_EQ(t.get(), "bad");
  EXPECT_FALSE(value_ran.load());
}

TEST(TaskTest, OperationErrorBecomesThePlatformException) {
  auto op = AsyncOperation<int>::Create();
  auto t = platform::create_task(op);
  op->Fail(platform::E_ACCESSDENIED);
  EXPECT_THROW(t.get(), platform::AccessDeniedException);
}

TEST(TaskTest, CanceledOperationCancelsTheTaskAndSkipsValueContinuations) {
  auto action = AsyncAction::Create();
  std::atomic<bool> ran{false};
  auto t = platform::create_task(action).then([&] { ran = true; });
  action->Cancel();
  EXPECT_THROW(t.get(), platform::task_canceled);
  EXPECT_EQ(t.wait(), platform::task_status::canceled);
  EXPECT_FALSE(ran.load());
}

// A continuation that returns a task or an operation yields a task of the inner result, not a task
// wrapped in another. The static assertions check this at compile time, and the values show that
// the outer task waits for the inner one.
TEST(TaskTest, ContinuationsAnsweringTasksOrOperationsAreUnwrapped) {
  auto op = AsyncOperation<int>::Create();
  auto t1 = platform::task_from_result(1).then([op](int) { return op; });
  static_assert(std::is_same_v<decltype(t1), task<int>>);
  op->Complete(5);
  EXPECT_EQ(t1.get(), 5);

  auto t2 = platform::task_from_result().then([] { return platform::task_from_result(std::string("x")); });
  static_assert(std::is_same_v<decltype(t2), task<std::string>>);
  EXPECT_EQ(t2.get(), "x");

  auto t3 = platform::task_from_result(2).then([](int) { return AsyncAction::FromCompleted(); });
  static_assert(std::is_same_v<decltype(t3), task<void>>);
  EXPECT_NO_THROW(t3.get());
}

TEST(TaskTest, CancelCurrentTaskCancels) {
  // The return type is spelled out because the body has no return statement and would otherwise be
  // deduced as void.
  auto t = platform::task_from_result(1).then([](int) -> int { platform::cancel_current_task(); });
  EXPECT_EQ(t.wait(), platform::task_status::canceled);
}

// The first set wins: 4 gives 12 through the continuation, and the later 5 is refused. An
// exception set on the event reaches get with its type kept.
TEST(TaskTest, CompletionEventFeedsTasks) {
  platform::task_completion_event<int> tce;
  auto t = platform::create_task(tce).then([](int v) { return v * 3; });
  EXPECT_FALSE(t.is_done());
  EXPECT_TRUE(tce.set(4));
  EXPECT_FALSE(tce.set(5));
  EXPECT_EQ(t.get(), 12);

  platform::task_completion_event<void> failing;
  auto f = platform::create_task(failing);
  failing.set_exception(std::logic_error("nope"));
  EXPECT_THROW(f.get(), std::logic_error);
}

TEST(TaskTest, ContinuationStartedOnAContextThreadRunsThere) {
  auto ctx = platform::make<FakeContext>();
  ScopedContext scope(ctx);
  const std::uint32_t me = CurrentThreadId();
  std::atomic<std::uint32_t> ran_on{0};
  std::atomic<std::uint32_t> arbitrary_on{0};
  auto op = AsyncOperation<int>::Create();
  auto t = platform::create_task(op).then([&](int) { ran_on = CurrentThreadId(); });
  // The operation completes on another thread, yet the continuation must come back to the context
  // that was current when it was attached.
  std::thread producer([op] { op->Complete(1); });
  producer.join();
  // The continuation waits in the context until its thread runs it.
  while (!t.is_done()) {
    // The test runs the queue by hand instead of calling get, which would be refused on this
    // thread while the task is unfinished.
    ctx->RunOne();
    std::this_thread::yield();
  }
  EXPECT_EQ(ran_on.load(), me);

  // With use_arbitrary the continuation ignores the context: although this thread completes the
  // operation, it runs elsewhere, and the final RunOne finds nothing queued.
  auto op2 = AsyncOperation<int>::Create();
  auto t2 = platform::create_task(op2).then([&](int) { arbitrary_on = CurrentThreadId(); },
                                            platform::task_continuation_context::use_arbitrary());
  op2->Complete(2);
  while (!t2.is_done()) std::this_thread::yield();
  EXPECT_NE(arbitrary_on.load(), me);
  EXPECT_FALSE(ctx->RunOne());
}

// Blocking here would stop the very thread that has to run the context's work, so get throws
// instead of risking a deadlock. Once the task has finished there is nothing to wait for, and get
// returns 1.
TEST(TaskTest, WaitingOnTheContextThreadForAnUnfinishedTaskIsRefused) {
  auto ctx = platform::make<FakeContext>();
  ScopedContext scope(ctx);
  platform::task_completion_event<int> tce;
  auto t = platform::create_task(tce);
  EXPECT_THROW(t.get(), platform::invalid_operation);
  tce.set(1);
  EXPECT_EQ(t.get(), 1);  // finished: fine
}

TEST(TaskTest, ContinuationWhoseContextIsClosedIsCanceled) {
  auto ctx = platform::make<FakeContext>();
  platform::task_completion_event<int> tce;
  task<void> t;
  {
    // The continuation keeps the context that was current when then was called. The scope ends
    // before the wait below, so this thread has no context by then and may block.
    ScopedContext scope(ctx);
    t = platform::create_task(tce).then([](int) {});
  }
  // From here Post answers false, and the continuation must end canceled; otherwise the wait would
  // hang on work that nobody runs.
  ctx->Close();
  tce.set(1);
  EXPECT_EQ(t.wait(), platform::task_status::canceled);
}

TEST(TaskTest, CreateAsyncReportsThroughAnOperation) {
  // A manual-reset event stays set, so the wait succeeds even if the operation ends, and its
  // handler runs, before the wait begins.
  auto done = platform::sync::Event::Create(true, false);
  auto op = platform::create_async([] { return 9; });
  static_assert(std::is_same_v<decltype(op), Ref<AsyncOperation<int>>>);
  op->Completed([done](const Ref<AsyncOperation<int>>&, platform::AsyncStatus) { done->Set(); });
  platform::sync::Wait(done, platform::sync::kInfinite);
  EXPECT_EQ(op->GetResults(), 9);

  auto failed = platform::sync::Event::Create(true, false);
  // A body without a result gives an action instead of an operation, and the exception it throws
  // is turned into the action's error code.
  auto action = platform::create_async([] { throw platform::AccessDeniedException(); });
  static_assert(std::is_same_v<decltype(action), Ref<AsyncAction>>);
  action->Completed([failed](const Ref<AsyncAction>&, platform::AsyncStatus) { failed->Set(); });
  platform::sync::Wait(failed, platform::sync::kInfinite);
  EXPECT_EQ(action->Status(), platform::AsyncStatus::Error);
  EXPECT_EQ(action->ErrorCode(), platform::E_ACCESSDENIED);
}

}  // namespace
