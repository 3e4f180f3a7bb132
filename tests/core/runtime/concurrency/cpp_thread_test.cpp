/*
 * Checks the life cycle of XOBRA_CCppThread: the two manual-reset events it exposes, and what
 * Start and Stop do before, during and after a run. The tests drive it through a subclass that
 * counts its runs and hands itself to a lambda, so that a body can wait on the stop event of its
 * own thread. Stop sets that event and waits for the body, so a body that blocks on it is released
 * by Stop itself.
 */
#include "core/runtime/concurrency/cpp_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>

#include "platform/core/exception.h"

namespace {

// A thread whose body the test gives.
class TestThread : public XOBRA_CCppThread {
 public:
  explicit TestThread(std::function<void(TestThread&)> body) : body_(std::move(body)) {}
  std::atomic<int> runs{0};

 protected:
  std::uint32_t Run() override {
    // Counted before the body is called, so a body that throws still shows as one run.
    runs.fetch_add(1);
    body_(*this);
    return 0;
  }

 private:
  std::function<void(TestThread&)> body_;
};

void WaitForStop(TestThread& t) { XOBRA_WaitForSingleObject(t.GetStopEvent(), XOBRA_INFINITE); }

TEST(XobraCppThreadTest, NewThreadCountsAsFinishedAndStopsAtOnce) {
  TestThread t([](TestThread&) {});
  ASSERT_TRUE(t.GetFinishedEvent());
  EXPECT_TRUE(t.GetFinishedEvent()->IsSet());
  EXPECT_TRUE(t.GetFinishedEvent()->IsManualReset());
  EXPECT_FALSE(t.GetStopEvent()->IsSet());
  EXPECT_TRUE(t.GetStopEvent()->IsManualReset());
  EXPECT_FALSE(t.GetAction());
  t.Stop();
  EXPECT_FALSE(t.GetStopEvent());  // closed
  EXPECT_FALSE(t.GetFinishedEvent());
  EXPECT_EQ(t.runs.load(), 0);
}

TEST(XobraCppThreadTest, StopOnABodyThatHasReturnedComesBackAtOnce) {
  TestThread t([](TestThread&) {});
  t.Start();
  // Waiting here first makes sure the body is over when Stop is called, which is the case under
  // test.
  XOBRA_WaitForSingleObject(t.GetFinishedEvent(), XOBRA_INFINITE);
  t.Stop();
  EXPECT_EQ(t.runs.load(), 1);
}

TEST(XobraCppThreadTest, StopSetsTheStopEventAndWaitsForTheBody) {
  std::atomic<bool> body_saw_stop{false};
  TestThread t([&](TestThread& self) {
    WaitForStop(self);
    body_saw_stop = true;
  });
  t.Start();
  t.Stop();
  // The flag is written only after the wait on the stop event returns, so true here means that
  // Stop both set the event and waited for the body to end.
  EXPECT_TRUE(body_saw_stop.load());
}

TEST(XobraCppThreadTest, ThrowingBodiesStillFinish) {
  struct Case {
    const char* name;
    std::function<void(TestThread&)> body;
    platform::AsyncStatus action_status;
  } cases[] = {
      {"platform exception", [](TestThread&) { throw platform::FailureException(); }, platform::AsyncStatus::Completed},
      {"other exception", [](TestThread&) { throw std::runtime_error("x"); }, platform::AsyncStatus::Error},
  };
  for (auto& c : cases) {
    TestThread t(c.body);
    t.Start();
    XOBRA_WaitForSingleObject(t.GetFinishedEvent(), XOBRA_INFINITE);
    auto action = t.GetAction();
    t.Stop();  // returns: the thread counts as finished
    EXPECT_EQ(t.runs.load(), 1) << c.name;
    while (action->Status() == platform::AsyncStatus::Started) std::this_thread::yield();
    // The finished event can be set while the action still reads Started, which is why the loop
    // above yields until the status has moved on.
    EXPECT_EQ(action->Status(), c.action_status) << c.name;
  }
}

TEST(XobraCppThreadTest, NotStartedAgainAfterStop) {
  TestThread t([](TestThread&) {});
  t.Start();
  t.Stop();
  // A stopped thread ignores this Start, and the Stop after it has to return although nothing is
  // running.
  t.Start();
  t.Stop();
  EXPECT_EQ(t.runs.load(), 1);
}

TEST(XobraCppThreadTest, SecondStartWhileRunningStartsNoSecondBody) {
  // The body cannot end before Stop, so the second Start surely meets an unfinished thread.
  TestThread t([](TestThread& self) { WaitForStop(self); });
  t.Start();
  t.Start();
  t.Stop();
  EXPECT_EQ(t.runs.load(), 1);
}

TEST(XobraCppThreadTest, SharedThreadIsKeptAliveByItsBody) {
  auto release = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  auto finished_copy = XOBRA_EVENT();
  std::atomic<int> destroyed{0};
  struct Owned : TestThread {
    Owned(std::function<void(TestThread&)> b, std::atomic<int>* d) : TestThread(std::move(b)), d_(d) {}
    ~Owned() override { d_->fetch_add(1); }
    std::atomic<int>* d_;
  };
  {
    auto t = std::make_shared<Owned>([release](TestThread&) { XOBRA_WaitForSingleObject(release, XOBRA_INFINITE); },
                                     &destroyed);
    t->Start();
    // The handle has to be copied while t is in scope. The wait below happens after the thread
    // object is gone, so it needs an event handle of its own.
    finished_copy = t->GetFinishedEvent();
  }
  EXPECT_EQ(destroyed.load(), 0);  // the running body holds it
  release->Set();
  XOBRA_WaitForSingleObject(finished_copy, XOBRA_INFINITE);
  EXPECT_EQ(destroyed.load(), 1);  // released before the finished event was set
}

}  // namespace
