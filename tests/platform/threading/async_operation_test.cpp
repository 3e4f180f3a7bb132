/*
 * Pins down how an asynchronous operation or action ends: it leaves Started once, for Completed,
 * Canceled or Error, and its handler hears of that end once. The single-threaded cases play
 * producer, through Complete, Fail and ReportProgress, and consumer, through Completed, Cancel and
 * GetResults, so a report can be checked straight after the call that causes it. The last two
 * cases move completion to a second thread and repeat the race a hundred times.
 */
#include "platform/threading/async_operation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/core/exception.h"

using platform::AsyncAction;
using platform::AsyncOperation;
using platform::AsyncStatus;
using platform::HRESULT;
using platform::Ref;

namespace {

// The casts check the numbers themselves, because a reordered enumeration would still compile
// wherever the names are used.
TEST(AsyncOperationTest, StatusValuesAreThePlatformsNumbers) {
  EXPECT_EQ(static_cast<int>(AsyncStatus::Started), 0);
  EXPECT_EQ(static_cast<int>(AsyncStatus::Completed), 1);
  EXPECT_EQ(static_cast<int>(AsyncStatus::Canceled), 2);
  EXPECT_EQ(static_cast<int>(AsyncStatus::Error), 3);
}

// The first end wins. After Complete(7) answers true, Complete(8), Fail and Cancel must change
// neither the result nor the error code and must not run the handler again.
TEST(AsyncOperationTest, CompletionReportsOnceWithTheResult) {
  auto op = AsyncOperation<int>::Create();
  EXPECT_EQ(op->Status(), AsyncStatus::Started);
  std::vector<std::pair<AsyncStatus, int>> reports;
  // The handler reads the result through the operation it is passed, so the result has to be
  // stored before the handler is called.
  op->Completed([&](const Ref<AsyncOperation<int>>& o, AsyncStatus s) { reports.emplace_back(s, o->GetResults()); });
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(op->Complete(7));
  EXPECT_FALSE(op->Complete(8));
  EXPECT_FALSE(op->Fail(platform::E_FAIL));
  op->Cancel();
  // ASSERT stops the test here on a wrong count, since reading reports[0] from an empty vector
  // would be undefined.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, AsyncStatus::Completed);
  EXPECT_EQ(reports[0].second, 7);
  EXPECT_EQ(op->GetResults(), 7);
  EXPECT_EQ(op->ErrorCode(), platform::S_OK);
}

// No later event will come for an operation that has already ended, so Completed itself must run
// the handler before it returns; seen is checked with no wait.
TEST(AsyncOperationTest, HandlerSetOnAFinishedOperationRunsAtOnce) {
  auto op = AsyncOperation<int>::FromResult(3);
  int seen = 0;
  op->Completed([&](const Ref<AsyncOperation<int>>& o, AsyncStatus s) {
    EXPECT_EQ(s, AsyncStatus::Completed);
    seen = o->GetResults();
  });
  EXPECT_EQ(seen, 3);
}

TEST(AsyncOperationTest, SecondHandlerIsRefused) {
  auto a = AsyncAction::Create();
  a->Completed([](const Ref<AsyncAction>&, AsyncStatus) {});
  // A try block is used instead of EXPECT_THROW because the code inside the exception is checked
  // too; FAIL ends the test if nothing is thrown.
  try {
    a->Completed([](const Ref<AsyncAction>&, AsyncStatus) {});
    FAIL() << "no exception";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.HResult(), platform::kErrorIllegalDelegateAssignment);
  }
}

// Reading results too early is an illegal call. After the end, GetResults either returns or throws
// the exception type that matches the cancellation or the stored error code.
TEST(AsyncOperationTest, GetResultsByStatus) {
  auto started = AsyncAction::Create();
  try {
    started->GetResults();
    FAIL();
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.HResult(), platform::E_ILLEGAL_METHOD_CALL);
  }
  EXPECT_NO_THROW(AsyncAction::FromCompleted()->GetResults());
  EXPECT_THROW(AsyncAction::FromCanceled()->GetResults(), platform::OperationCanceledException);
  EXPECT_THROW(AsyncAction::FromError(platform::E_ACCESSDENIED)->GetResults(), platform::AccessDeniedException);
  EXPECT_THROW(AsyncOperation<int>::FromError(platform::E_INVALIDARG)->GetResults(),
               platform::InvalidArgumentException);
}

// Fail(S_OK) is accepted and ends in Error, but stores E_FAIL, so a failed operation never carries
// a success code.
TEST(AsyncOperationTest, ErrorCarriesItsCodeAndASuccessCodeBecomesEFail) {
  struct Case {
    HRESULT given, expected;
  } cases[] = {{platform::E_ACCESSDENIED, platform::E_ACCESSDENIED}, {platform::S_OK, platform::E_FAIL}};
  for (const Case& c : cases) {
    auto a = AsyncAction::Create();
    EXPECT_TRUE(a->Fail(c.given));
    EXPECT_EQ(a->Status(), AsyncStatus::Error);
    EXPECT_EQ(a->ErrorCode(), c.expected);
  }
}

TEST(AsyncOperationTest, CancelRunsTheHookThenReportsCanceledOnce) {
  auto a = AsyncAction::Create();
  // Hook and handler append to the same vector, so one comparison checks both order and count: a
  // second Cancel that ran either again would leave a third entry.
  std::vector<std::string> order;
  a->OnCancel([&] { order.push_back("hook"); });
  a->Completed([&](const Ref<AsyncAction>&, AsyncStatus s) {
    EXPECT_EQ(s, AsyncStatus::Canceled);
    order.push_back("report");
  });
  a->Cancel();
  a->Cancel();
  EXPECT_FALSE(a->Complete());  // the producer's late end is dropped
  EXPECT_EQ(order, (std::vector<std::string>{"hook", "report"}));
  EXPECT_TRUE(a->IsCancellationRequested());
  EXPECT_EQ(a->Status(), AsyncStatus::Canceled);
  bool hook_now = false;
  a->OnCancel([&] { hook_now = true; });  // already canceled: at once
  EXPECT_TRUE(hook_now);
}

// A hook set after normal completion is dropped, neither run at once nor by the later Cancel,
// unlike one set on an action that is already canceled.
TEST(AsyncOperationTest, CancelOnAFinishedOperationDoesNothing) {
  auto a = AsyncAction::FromCompleted();
  bool hook = false;
  a->OnCancel([&] { hook = true; });
  a->Cancel();
  EXPECT_FALSE(hook);
  EXPECT_FALSE(a->IsCancellationRequested());
  EXPECT_EQ(a->Status(), AsyncStatus::Completed);
}

TEST(AsyncOperationTest, ProgressIsReportedOnlyWhileRunning) {
  auto op = platform::AsyncOperationWithProgress<int, double>::Create();
  std::vector<double> seen;
  op->Progress([&](const auto&, const double& p) { seen.push_back(p); });
  op->ReportProgress(0.5);
  op->Complete(1);
  // This report comes after the end and must vanish, so seen keeps only 0.5.
  op->ReportProgress(1.0);
  EXPECT_EQ(seen, std::vector<double>{0.5});
  EXPECT_THROW(op->Progress([](const auto&, const double&) {}), platform::Exception);
  auto action = platform::AsyncActionWithProgress<int>::Create();
  int last = 0;
  action->Progress([&](const auto&, const int& p) { last = p; });
  action->ReportProgress(42);
  EXPECT_EQ(last, 42);
}

// Both temporaries live until the end of the full expression, so the ids compared belong to two
// objects that exist at the same time.
TEST(AsyncOperationTest, IdsAreDistinct) {
  EXPECT_NE(AsyncAction::Create()->Id(), AsyncAction::Create()->Id());
}

// A handler set while another thread completes the operation runs exactly
// once, whichever comes first.
TEST(AsyncOperationTest, HandlerAndCompletionRacingReportExactlyOnce) {
  // One round might always fall the same way, so the race is repeated with a fresh operation each
  // time.
  for (int i = 0; i < 100; ++i) {
    auto op = AsyncOperation<int>::Create();
    std::atomic<int> calls{0};
    // The thread captures op by value and so holds its own reference while it completes the
    // operation.
    std::thread completer([op] { op->Complete(1); });
    op->Completed([&](const Ref<AsyncOperation<int>>&, AsyncStatus) { calls.fetch_add(1); });
    completer.join();
    EXPECT_EQ(calls.load(), 1);
  }
}

// Either side may win, so the test does not name the final status; it asks only that the operation
// ended and that one report was made.
TEST(AsyncOperationTest, CancelAndCompletionRacingReportExactlyOnce) {
  for (int i = 0; i < 100; ++i) {
    auto op = AsyncOperation<int>::Create();
    std::atomic<int> calls{0};
    op->Completed([&](const Ref<AsyncOperation<int>>&, AsyncStatus) { calls.fetch_add(1); });
    std::thread completer([op] { op->Complete(1); });
    op->Cancel();
    completer.join();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_NE(op->Status(), AsyncStatus::Started);
  }
}

}  // namespace
