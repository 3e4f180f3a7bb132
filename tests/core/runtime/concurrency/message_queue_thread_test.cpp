/*
 * Checks that XOBRA_CMessageQueueThread runs the messages of its queue one after another on a
 * single thread of its own, and what becomes of them when it is stopped. The thread owns the queue
 * and shares its stop event and executor with it. Messages can be posted before Start and even
 * after Stop: the first wait for the loop, the others stay unrun until the queue is destroyed.
 */
#include "core/runtime/concurrency/message_queue_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/threading/thread_id.h"
#include "test_support.h"

using conc_test::CountedMessage;

namespace {

TEST(XobraMessageQueueThreadTest, RunsMessagesInOrderOnItsOwnThread) {
  int context = 0;
  XOBRA_CMessageQueueThread t(&context);
  EXPECT_EQ(t.GetContext(), &context);
  ASSERT_NE(t.GetQueue(), nullptr);
  EXPECT_EQ(t.GetQueue()->GetExecutor(), t.GetExecutor());
  EXPECT_EQ(t.GetQueue()->GetStopEvent(), t.GetStopEvent());
  // Neither vector has a lock: the messages write them on the worker thread, and the test reads
  // them only after Stop has waited for that thread to end.
  std::vector<int> order;
  std::vector<std::uint32_t> threads;
  auto done = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  for (int i = 0; i < 20; ++i) {
    t.GetQueue()->PostFunction([&, i] {
      order.push_back(i);
      threads.push_back(platform::threading::CurrentThreadId());
      return 0;
    });
  }
  // Posted last, so when this message sets the event the 20 before it have run.
  t.GetQueue()->PostFunction([done] {
    done->Set();
    return 0;
  });
  t.Start();
  XOBRA_WaitForSingleObject(done, XOBRA_INFINITE);
  t.Stop();
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
  for (auto id : threads) EXPECT_EQ(id, threads[0]);
  EXPECT_NE(threads[0], platform::threading::CurrentThreadId());
  EXPECT_EQ(t.GetQueue()->GetConsumerThreadId(), threads[0]);
}

TEST(XobraMessageQueueThreadTest, StopEndsALoopWaitingOnAnEmptyQueue) {
  XOBRA_CMessageQueueThread t(nullptr);
  auto ran = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  t.GetQueue()->PostFunction([ran] {
    ran->Set();
    return 0;
  });
  t.Start();
  XOBRA_WaitForSingleObject(ran, XOBRA_INFINITE);  // the loop now waits on an empty queue
  t.Stop();
  EXPECT_FALSE(t.GetStopEvent());
}

TEST(XobraMessageQueueThreadTest, NothingPostedAfterStopRunsAndItIsDeletedWithTheQueue) {
  // Both counters live outside the inner scope because the messages are destroyed with the
  // thread's queue, at the end of that scope, and still count then.
  std::atomic<int> destroyed{0};
  std::atomic<int> runs{0};
  {
    XOBRA_CMessageQueueThread t(nullptr);
    t.Start();
    t.Stop();
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(t.GetQueue()->PostMessage(new CountedMessage(
          [&] {
            runs.fetch_add(1);
            return 0;
          },
          &destroyed)));
    }
    EXPECT_EQ(destroyed.load(), 0);
  }
  EXPECT_EQ(runs.load(), 0);
  EXPECT_EQ(destroyed.load(), 3);
}

// The body tests the stop event after each take: a message taken while the
// thread is being stopped is deleted without running.
TEST(XobraMessageQueueThreadTest, StopRequestedWhileAMessageRunsDropsTheRest) {
  std::atomic<int> destroyed{0};
  std::atomic<int> runs{0};
  XOBRA_CMessageQueueThread t(nullptr);
  auto in_first = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  auto release = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  t.GetQueue()->PostMessage(new CountedMessage(
      [&, in_first, release] {
        runs.fetch_add(1);
        in_first->Set();
        // Holds the loop inside the first message, so that it cannot take the second before the
        // stop event is set.
        XOBRA_WaitForSingleObject(release, XOBRA_INFINITE);
        return 0;
      },
      &destroyed));
  for (int i = 0; i < 4; ++i) {
    t.GetQueue()->PostMessage(new CountedMessage(
        [&] {
          runs.fetch_add(1);
          return 0;
        },
        &destroyed));
  }
  t.Start();
  XOBRA_WaitForSingleObject(in_first, XOBRA_INFINITE);
  // The event is set directly because Stop would wait for the body, which is itself blocked until
  // release is set: calling it here would deadlock.
  t.GetStopEvent()->Set();
  release->Set();
  t.Stop();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(destroyed.load(), 1);  // the rest wait in the queue...
  EXPECT_EQ(t.GetQueue()->GetCount(), 4u);
}

}  // namespace
