/*
 * Checks the waiters that block a thread until an asynchronous action or operation ends, a stop
 * event is set or time runs out. A waiter registers for the end of its action and signals a done
 * event; Wait answers true once that event ends the wait, whatever the outcome, and GetStatus
 * tells the outcome. XOBRA_WaitAsyncAction is stricter and answers true only for a successful
 * completion. Stop and time-out both answer false and cancel the action.
 */
#include "core/runtime/concurrency/waiters.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/threading/thread_pool.h"

using platform::AsyncAction;
using platform::AsyncOperation;
using platform::AsyncStatus;
using platform::Ref;

namespace {

// Manual-reset, so a stop once set stays set for later waits too.
XOBRA_EVENT NewStop(bool set = false) { return XOBRA_CreateEvent(nullptr, true, set, nullptr); }

// Unchecked downcast: use it only on waiters that XOBRA_CreateAsyncActionWaiter made.
XOBRA_CWaiterAsyncAction* AsAction(const Ref<XOBRA_CWaiter>& w) { return static_cast<XOBRA_CWaiterAsyncAction*>(w.get()); }

TEST(XobraWaiterTest, ActionAlreadyCompletedAnswersTrueAtOnce) {
  auto action = AsyncAction::FromCompleted();
  auto waiter = XOBRA_CreateAsyncActionWaiter(action, NewStop());
  EXPECT_TRUE(waiter->Wait(0));
  // Status values of an action waiter in these tests: 1 completed, 2 canceled, 3 failed.
  EXPECT_EQ(AsAction(waiter)->GetStatus(), 1);
  EXPECT_EQ(AsAction(waiter)->GetCompletedAction(), action);
  EXPECT_TRUE(XOBRA_WaitAsyncAction(AsyncAction::FromCompleted(), NewStop(), 1, XOBRA_INFINITE));
}

TEST(XobraWaiterTest, TimeOutZeroOnARunningActionCancelsItAndFails) {
  auto action = AsyncAction::Create();
  auto waiter = XOBRA_CreateAsyncActionWaiter(action, NewStop());
  // A time-out of 0 still counts as a time-out: the action is canceled, not just polled, so it
  // cannot be waited for again.
  EXPECT_FALSE(waiter->Wait(0));
  EXPECT_EQ(action->Status(), AsyncStatus::Canceled);
  auto other = AsyncAction::Create();
  EXPECT_FALSE(XOBRA_WaitAsyncAction(other, NewStop(), 1, 0));
  EXPECT_TRUE(other->IsCancellationRequested());
}

TEST(XobraWaiterTest, StopSetFirstCancelsAndWaitsForTheReport) {
  auto action = AsyncAction::Create();
  bool hook_ran = false;
  action->OnCancel([&] { hook_ran = true; });
  auto waiter = XOBRA_CreateAsyncActionWaiter(action, NewStop(true));
  EXPECT_FALSE(waiter->Wait(XOBRA_INFINITE));
  EXPECT_TRUE(hook_ran);
  EXPECT_EQ(action->Status(), AsyncStatus::Canceled);
  EXPECT_EQ(AsAction(waiter)->GetStatus(), 2);
  // The done event is set although Wait answered false: after a stop the waiter cancels and then
  // waits for the action to report its end. The answer thus tells why the wait ended, not whether
  // the action is finished.
  EXPECT_TRUE(waiter->GetDoneEvent()->IsSet());
}

TEST(XobraWaiterTest, StopAndDoneBothSetLetDoneWin) {
  // With both events signalled the finished action counts, so a stop does not turn a completed
  // result into a failure.
  auto waiter = XOBRA_CreateAsyncActionWaiter(AsyncAction::FromCompleted(), NewStop(true));
  EXPECT_TRUE(waiter->Wait(XOBRA_INFINITE));
  EXPECT_TRUE(XOBRA_WaitAsyncAction(AsyncAction::FromCompleted(), NewStop(true), 1, XOBRA_INFINITE));
}

TEST(XobraWaiterTest, ErrorEndsTheWaitWithStatusThree) {
  auto action = AsyncAction::Create();
  auto waiter = XOBRA_CreateAsyncActionWaiter(action, NewStop());
  std::thread producer([action] { action->Fail(platform::E_ACCESSDENIED); });
  // True although the action failed: Wait only reports that the action ended. The caller has to
  // read the status, while XOBRA_WaitAsyncAction below folds the failure into false.
  EXPECT_TRUE(waiter->Wait(XOBRA_INFINITE));
  producer.join();
  EXPECT_EQ(AsAction(waiter)->GetStatus(), 3);
  EXPECT_FALSE(XOBRA_WaitAsyncAction(AsyncAction::FromError(platform::E_FAIL), NewStop(), 1, XOBRA_INFINITE));
  // Canceled by the platform: the wait ends, the status says so.
  auto canceled = AsyncAction::FromCanceled();
  auto w2 = XOBRA_CreateAsyncActionWaiter(canceled, NewStop());
  EXPECT_TRUE(w2->Wait(0));
  EXPECT_EQ(AsAction(w2)->GetStatus(), 2);
  EXPECT_FALSE(XOBRA_WaitAsyncAction(AsyncAction::FromCanceled(), NewStop(), 1, 0));
}

TEST(XobraWaiterTest, CompletionFromAnotherThreadEndsAnUnlimitedWait) {
  auto action = AsyncAction::Create();
  std::thread producer([action] { action->Complete(); });
  EXPECT_TRUE(XOBRA_WaitAsyncAction(action, NewStop(), 1, XOBRA_INFINITE));
  producer.join();
}

TEST(XobraWaiterTest, StopFromAnotherThreadEndsABlockedWait) {
  auto action = AsyncAction::Create();
  auto stop = NewStop();
  std::thread stopper([stop] { stop->Set(); });
  // The answer is the same whether the stop is set before the wait begins or while it blocks.
  EXPECT_FALSE(XOBRA_WaitAsyncAction(action, stop, 1, XOBRA_INFINITE));
  stopper.join();
  EXPECT_EQ(action->Status(), AsyncStatus::Canceled);
}

// A completion that arrives after the waiter is gone finds nothing and does
// no harm.
TEST(XobraWaiterTest, LateCompletionAfterTheWaiterIsGoneIsHarmless) {
  auto action = AsyncAction::Create();
  {
    auto waiter = XOBRA_CreateAsyncActionWaiter(action, NewStop());
    // A count of 1 is what lets the waiter die at the end of this block while the action is still
    // running; a handler holding a reference would keep it alive.
    EXPECT_EQ(waiter->RefCount(), 1);  // the handler does not hold it
  }
  EXPECT_TRUE(action->Complete());
  auto op = AsyncOperation<std::uint32_t>::Create();
  {
    auto waiter = platform::make<XOBRA_CWaiterAsyncOperation<std::uint32_t>>(op, NewStop());
  }
  EXPECT_TRUE(op->Complete(5));
  // And after a time-out: the operation was canceled; its producer's late
  // end is dropped.
  auto timed = AsyncAction::Create();
  EXPECT_FALSE(XOBRA_WaitAsyncAction(timed, NewStop(), 1, 0));
  // Complete answers false because the cancel has already ended the action, and an action ends
  // only once.
  EXPECT_FALSE(timed->Complete());
}

// An operation waiter uses other codes than an action waiter: cancellation gives 3, the same as an
// error. The two differ in the record: a failed operation is kept for the caller to look at, a
// canceled one is not.
TEST(XobraWaiterTest, OperationWaiterRecordsTheOperationByStatus) {
  struct Case {
    const char* name;
    std::function<void(const Ref<AsyncOperation<std::uint32_t>>&)> end;
    std::int32_t status;
    bool recorded;
  } cases[] = {
      {"completed", [](auto& op) { op->Complete(1234); }, 1, true},
      {"canceled", [](auto& op) { op->ReportCanceled(); }, 3, false},
      {"error", [](auto& op) { op->Fail(platform::E_FAIL); }, 3, true},
  };
  for (auto& c : cases) {
    auto op = AsyncOperation<std::uint32_t>::Create();
    auto waiter = platform::make<XOBRA_CWaiterAsyncOperation<std::uint32_t>>(op, NewStop());
    // The operation ends after the waiter has registered, so the result arrives through the
    // handler, and the Wait(0) below finds it already there.
    c.end(op);
    EXPECT_TRUE(waiter->Wait(0)) << c.name;
    EXPECT_EQ(waiter->GetStatus(), c.status) << c.name;
    EXPECT_EQ(static_cast<bool>(waiter->GetCompletedOperation()), c.recorded) << c.name;
  }
  auto op = AsyncOperation<std::uint32_t>::Create();
  auto waiter = platform::make<XOBRA_CWaiterAsyncOperation<std::uint32_t>>(op, NewStop());
  // The lambda holds its own reference to the operation, so the pool thread can complete it
  // whatever this scope does.
  platform::threading::ThreadPool::RunAsync([op] { op->Complete(77); });
  ASSERT_TRUE(waiter->Wait(XOBRA_INFINITE));
  EXPECT_EQ(waiter->GetCompletedOperation()->GetResults(), 77u);
}

TEST(XobraWaiterTest, OperationWaiterTimeOutAndStopCancel) {
  auto op = AsyncOperation<std::uint32_t>::Create();
  auto waiter = platform::make<XOBRA_CWaiterAsyncOperation<std::uint32_t>>(op, NewStop());
  EXPECT_FALSE(waiter->Wait(0));
  EXPECT_EQ(op->Status(), AsyncStatus::Canceled);
  auto op2 = AsyncOperation<std::uint32_t>::Create();
  auto w2 = platform::make<XOBRA_CWaiterAsyncOperation<std::uint32_t>>(op2, NewStop(true));
  EXPECT_FALSE(w2->Wait(XOBRA_INFINITE));
  EXPECT_EQ(op2->Status(), AsyncStatus::Canceled);
  // Here the cancel that followed the stop is recorded as 3, where the action waiter gives 2.
  EXPECT_EQ(w2->GetStatus(), 3);
}

TEST(XobraWaiterTest, UnusableActionsAnswerFalse) {
  EXPECT_FALSE(XOBRA_WaitAsyncAction(nullptr, NewStop(), 1, 0));
  auto taken = AsyncAction::Create();
  taken->Completed([](const Ref<AsyncAction>&, AsyncStatus) {});
  // An action takes one completion handler. With that place occupied the waiter could not learn of
  // the end, so the call answers false.
  EXPECT_FALSE(XOBRA_WaitAsyncAction(taken, NewStop(), 1, 0));  // its one handler is taken
  auto w = XOBRA_CreateAsyncActionWaiter(nullptr, NewStop());
  // A waiter without an action counts as ended with an error from the start, so Wait does not
  // block even though nothing will ever signal it.
  EXPECT_TRUE(w->Wait(0));
  EXPECT_EQ(AsAction(w)->GetStatus(), 3);
}

TEST(XobraWaiterTest, WaiterWithoutStopEventWaitsForCompletionOrTimeOut) {
  auto action = AsyncAction::Create();
  auto waiter = XOBRA_CreateAsyncActionWaiter(action, nullptr);
  // Without a stop event, completion and time-out are the only ends left, and the time-out still
  // cancels.
  EXPECT_FALSE(waiter->Wait(0));
  EXPECT_EQ(action->Status(), AsyncStatus::Canceled);
  EXPECT_TRUE(XOBRA_WaitAsyncAction(AsyncAction::FromCompleted(), nullptr, 1, 0));
}

TEST(XobraWaiterTest, BaseWaiterHooksAnswerFalse) {
  auto w = platform::make<XOBRA_CWaiter>(NewStop());
  EXPECT_FALSE(w->OnStop());
  EXPECT_FALSE(w->OnTimeout());
  // The base class has no action behind it, so this wait can only time out. NotifyError then
  // signals the done event, and the same wait succeeds.
  EXPECT_FALSE(w->Wait(0));
  w->NotifyError();
  EXPECT_TRUE(w->Wait(0));
  auto holder = platform::make<XOBRA_CAutoPtrManaged<XOBRA_CWaiter>>(w);
  EXPECT_EQ(holder->Get(), w);
}

}  // namespace
