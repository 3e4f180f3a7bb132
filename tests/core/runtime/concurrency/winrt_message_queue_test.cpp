/*
 * Checks the queue that hands its messages to a UI dispatcher instead of keeping them for a
 * polling consumer. Posting wraps a message as low-priority dispatcher work, and RunUntilIdle,
 * called by the test thread, plays the UI thread. The tests follow who deletes a message when it
 * is run, when the queue dies first, and when the dispatcher drops or refuses it.
 */
#include "core/runtime/concurrency/winrt_message_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/threading/thread_id.h"
#include "test_support.h"

using conc_test::CountedMessage;
using platform::ui::CoreDispatcher;
using platform::ui::CoreDispatcherPriority;

namespace {

// The member order matters: the queue is built from the executor and the dispatcher, and as the
// last member it is destroyed before them.
struct WinRTQueueTest : ::testing::Test {
  XOBRA_CMessageExecutor executor;
  platform::Ref<CoreDispatcher> dispatcher = CoreDispatcher::Create();
  std::unique_ptr<XOBRA_CWinRTMessageQueue> queue = std::make_unique<XOBRA_CWinRTMessageQueue>(&executor, dispatcher);
};

TEST_F(WinRTQueueTest, PostsRunOnTheUiThreadAtLowPriorityInOrder) {
  std::vector<std::string> order;
  std::vector<std::uint32_t> threads;
  std::thread producer([&] {
    queue->PostFunction([&] {
      order.push_back("queued1");
      threads.push_back(platform::threading::CurrentThreadId());
      return 0;
    });
    queue->PostFunction([&] {
      order.push_back("queued2");
      return 0;
    });
  });
  producer.join();
  // Posted last but run first, because Normal goes ahead of the low priority that the queue uses.
  dispatcher->RunAsync(CoreDispatcherPriority::Normal, [&] { order.push_back("normal"); });
  EXPECT_TRUE(order.empty());
  dispatcher->RunUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"normal", "queued1", "queued2"}));
  EXPECT_EQ(threads, std::vector<std::uint32_t>{platform::threading::CurrentThreadId()});
}

TEST_F(WinRTQueueTest, DispatchStoresTheResultAndDeletes) {
  std::atomic<int> destroyed{0};
  // Dispatching deletes the message, so its destructor is the last place to read the stored
  // result; the base part still exists while this destructor runs.
  struct ResultProbe : CountedMessage {
    ResultProbe(std::atomic<int>* d, std::int32_t* out) : CountedMessage([] { return 17; }, d), out_(out) {}
    ~ResultProbe() override { *out_ = GetResult(); }
    std::int32_t* out_;
  };
  std::int32_t result = 0;
  EXPECT_TRUE(queue->PostMessage(new ResultProbe(&destroyed, &result)));
  dispatcher->RunUntilIdle();
  EXPECT_EQ(result, 17);
  EXPECT_EQ(destroyed.load(), 1);
}

TEST_F(WinRTQueueTest, IsNeverPolledAndRefusesNothingToPost) {
  XOBRA_CMessage* m = nullptr;
  queue->PostFunction([] { return 0; });
  EXPECT_FALSE(queue->GetMessage(m, 0));
  EXPECT_EQ(m, nullptr);
  EXPECT_FALSE(queue->PostMessage(nullptr));
  EXPECT_FALSE(queue->PostFunction(XOBRA_MessageFunction()));
  EXPECT_FALSE(queue->DispatchMessage(nullptr));
  // Only the first PostFunction reached the dispatcher; the three refused calls left nothing
  // behind.
  EXPECT_EQ(dispatcher->PendingCount(), 1u);
  dispatcher->RunUntilIdle();
}

TEST_F(WinRTQueueTest, MessagesPendingWhenTheQueueIsDestroyedAreDeletedUnrun) {
  std::atomic<int> destroyed{0};
  int runs = 0;
  queue->PostMessage(new CountedMessage(
      [&] {
        ++runs;
        return 0;
      },
      &destroyed));
  // The message outlives its queue inside the dispatcher, so it is not deleted yet. When its turn
  // comes, it is deleted without being run.
  queue.reset();
  EXPECT_EQ(destroyed.load(), 0);
  dispatcher->RunUntilIdle();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(destroyed.load(), 1);
}

TEST_F(WinRTQueueTest, MessagesDroppedByTheDispatcherAreDeleted) {
  std::atomic<int> destroyed{0};
  queue->PostMessage(new CountedMessage([] { return 0; }, &destroyed));
  dispatcher->Shutdown();
  EXPECT_EQ(destroyed.load(), 1);
  // PostMessage owns the message even when posting fails, so the caller must not delete it.
  queue->PostMessage(new CountedMessage([] { return 0; }, &destroyed));  // refused by the dispatcher
  EXPECT_EQ(destroyed.load(), 2);
}

TEST_F(WinRTQueueTest, AMessageMayDestroyItsQueue) {
  int after = 0;
  queue->PostFunction([&] {
    // Destroys the queue in the middle of its own dispatch, so the code after the call may not
    // touch the queue. The second message, posted before this ran, is dropped.
    queue.reset();
    return 0;
  });
  queue->PostFunction([&] {
    ++after;
    return 0;
  });
  dispatcher->RunUntilIdle();
  EXPECT_EQ(after, 0);
}

}  // namespace
