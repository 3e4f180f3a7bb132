#include "platform/threading/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "platform/core/exception.h"
#include "platform/threading/sync.h"

namespace psync = platform::sync;
using platform::AsyncAction;
using platform::AsyncStatus;
using platform::Ref;
using platform::threading::ThreadPool;

namespace {

// Waits for an action's report through its completion handler.
struct Report {
  std::shared_ptr<psync::Event> done = psync::Event::Create(true, false);
  std::atomic<int> calls{0};
  std::atomic<AsyncStatus> status{AsyncStatus::Started};
  void Attach(const Ref<AsyncAction>& a) {
    // The handler holds its own reference to the event: the test may drop
    // the Report as soon as the event is set.
    a->Completed([this, done = done](const Ref<AsyncAction>&, AsyncStatus s) {
      status = s;
      calls.fetch_add(1);
      done->Set();
    });
  }
  AsyncStatus Wait() {
    psync::Wait(done, psync::kInfinite);
    return status.load();
  }
};

TEST(ThreadPoolTest, RunsTheHandlerWithItsOwnActionAndCompletes) {
  std::atomic<AsyncAction*> seen{nullptr};
  Report report;
  auto action = ThreadPool::RunAsync([&](const Ref<AsyncAction>& self) { seen = self.get(); });
  report.Attach(action);
  EXPECT_EQ(report.Wait(), AsyncStatus::Completed);
  EXPECT_EQ(seen.load(), action.get());
  EXPECT_EQ(report.calls.load(), 1);
  EXPECT_NO_THROW(action->GetResults());
}

// Work items that block for their whole life never keep a later item from
// starting: the item that opens the gate runs although every earlier one
// waits on it.
TEST(ThreadPoolTest, BlockingItemsNeverStarveLaterItems) {
  auto gate = psync::Event::Create(true, false);
  constexpr int kBlocked = 24;
  std::vector<Ref<AsyncAction>> actions;
  std::vector<std::unique_ptr<Report>> reports;
  for (int i = 0; i < kBlocked; ++i) {
    actions.push_back(ThreadPool::RunAsync([gate] { psync::Wait(gate, psync::kInfinite); }));
  }
  ThreadPool::RunAsync([gate] { gate->Set(); });
  for (auto& a : actions) {
    reports.push_back(std::make_unique<Report>());
    reports.back()->Attach(a);
  }
  for (auto& r : reports) EXPECT_EQ(r->Wait(), AsyncStatus::Completed);
}

TEST(ThreadPoolTest, ExceptionsEndTheActionWithError) {
  struct Case {
    std::function<void()> body;
    platform::HRESULT expected;
  } cases[] = {
      {[] { throw platform::AccessDeniedException(); }, platform::E_ACCESSDENIED},
      {[] { throw std::runtime_error("boom"); }, platform::E_FAIL},
      {[] { throw 42; }, platform::E_FAIL},
  };
  for (auto& c : cases) {
    Report report;
    auto action = ThreadPool::RunAsync(c.body);
    report.Attach(action);
    EXPECT_EQ(report.Wait(), AsyncStatus::Error);
    EXPECT_EQ(action->ErrorCode(), c.expected);
  }
  // The pool still runs work afterwards.
  Report report;
  report.Attach(ThreadPool::RunAsync([] {}));
  EXPECT_EQ(report.Wait(), AsyncStatus::Completed);
}

TEST(ThreadPoolTest, CancelWhileRunningReportsCanceledOnceAndTheHandlerSeesIt) {
  auto started = psync::Event::Create(true, false);
  auto release = psync::Event::Create(true, false);
  auto ended = psync::Event::Create(true, false);
  auto saw_cancel = std::make_shared<std::atomic<bool>>(false);
  auto action = ThreadPool::RunAsync([started, release, ended, saw_cancel](const Ref<AsyncAction>& self) {
    started->Set();
    psync::Wait(release, psync::kInfinite);
    *saw_cancel = self->IsCancellationRequested();
    ended->Set();
  });
  Report report;
  report.Attach(action);
  psync::Wait(started, psync::kInfinite);
  action->Cancel();
  EXPECT_EQ(report.Wait(), AsyncStatus::Canceled);
  auto finished = ThreadPool::RunAsync([] {});  // unrelated work keeps flowing
  release->Set();
  Report other;
  other.Attach(finished);
  other.Wait();
  // The handler ending later does not report a second time.
  psync::Wait(ended, psync::kInfinite);
  EXPECT_TRUE(saw_cancel->load());
  EXPECT_EQ(report.calls.load(), 1);
  EXPECT_EQ(action->Status(), AsyncStatus::Canceled);
}

TEST(ThreadPoolTest, EmptyHandlerIsRefused) {
  EXPECT_THROW(ThreadPool::RunAsync(std::function<void()>()), platform::InvalidArgumentException);
  EXPECT_THROW(ThreadPool::RunAsync(platform::threading::WorkItemHandler()), platform::InvalidArgumentException);
}

}  // namespace
