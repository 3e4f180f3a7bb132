// Bounded multi-producer runs of the core thread queue; they also run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "core/runtime/concurrency/message_queue_thread.h"
#include "platform/threading/thread_id.h"
#include "test_support.h"

using conc_test::CountedMessage;

namespace {

// Every message of every producer runs once, on the one consumer thread, in
// each producer's posting order.
TEST(MessageQueueStressTest, ManyProducersOneConsumerKeepEachProducersOrder) {
  constexpr int kProducers = 6;
  constexpr int kPerProducer = 3000;
  XOBRA_CMessageQueueThread t(nullptr);
  t.Start();
  std::vector<int> last(kProducers, -1);  // touched only by the consumer thread
  std::atomic<int> out_of_order{0};
  std::atomic<int> ran{0};
  std::atomic<std::uint32_t> consumer{0};
  std::atomic<int> wrong_thread{0};
  auto all_done = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        t.GetQueue()->PostFunction([&, p, i, all_done] {
          std::uint32_t me = platform::threading::CurrentThreadId();
          std::uint32_t expected = 0;
          if (!consumer.compare_exchange_strong(expected, me) && expected != me) wrong_thread.fetch_add(1);
          if (last[p] != i - 1) out_of_order.fetch_add(1);
          last[p] = i;
          if (ran.fetch_add(1) + 1 == kProducers * kPerProducer) all_done->Set();
          return 0;
        });
      }
    });
  }
  for (auto& th : producers) th.join();
  XOBRA_WaitForSingleObject(all_done, XOBRA_INFINITE);
  t.Stop();
  EXPECT_EQ(ran.load(), kProducers * kPerProducer);
  EXPECT_EQ(out_of_order.load(), 0);
  EXPECT_EQ(wrong_thread.load(), 0);
}

// Producers keep posting while the thread is stopped: every message is
// either run once or deleted unrun with the queue, and none runs after Stop
// has returned.
TEST(MessageQueueStressTest, StopWhileProducersPostLosesNothingAndRunsNothingLate) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 2000;
  std::atomic<int> destroyed{0};
  std::atomic<int> ran{0};
  std::atomic<bool> stopped{false};
  std::atomic<int> ran_after_stop{0};
  {
    XOBRA_CMessageQueueThread t(nullptr);
    t.Start();
    std::atomic<int> posted{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([&] {
        for (int i = 0; i < kPerProducer; ++i) {
          t.GetQueue()->PostMessage(new CountedMessage(
              [&] {
                if (stopped.load()) ran_after_stop.fetch_add(1);
                ran.fetch_add(1);
                return 0;
              },
              &destroyed));
          posted.fetch_add(1);
        }
      });
    }
    while (posted.load() < kProducers * kPerProducer / 2) std::this_thread::yield();
    t.Stop();
    stopped = true;
    for (auto& th : producers) th.join();
  }
  EXPECT_EQ(destroyed.load(), kProducers * kPerProducer);
  EXPECT_EQ(ran_after_stop.load(), 0);
  EXPECT_LE(ran.load(), kProducers * kPerProducer);
}

// Posting and taking straight on a semaphore queue from several producers
// while the consumer polls with short time-outs.
TEST(MessageQueueStressTest, DirectQueueWithTimedTakes) {
  constexpr int kProducers = 3;
  constexpr int kPerProducer = 4000;
  XOBRA_CMessageExecutor executor;
  auto stop = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  XOBRA_CSemaphoreMessageQueue queue(&executor, stop);
  std::atomic<int> sum{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&] {
      for (int i = 0; i < kPerProducer; ++i) queue.PostFunction([&] { return sum.fetch_add(1); });
    });
  }
  int taken = 0;
  while (taken < kProducers * kPerProducer) {
    XOBRA_CMessage* m = nullptr;
    if (queue.GetMessage(m, 1)) {
      queue.DispatchMessage(m);
      ++taken;
    }
  }
  for (auto& th : producers) th.join();
  EXPECT_EQ(sum.load(), kProducers * kPerProducer);
  EXPECT_EQ(queue.GetCount(), 0u);
}

// Running messages post to their own queue (from the consumer thread) while
// other threads post too: every message runs once and each poster's order
// holds, the consumer's own posts included.
TEST(MessageQueueStressTest, MessagesPostedFromTheConsumerMixWithOtherPosts) {
  constexpr int kProducers = 3;
  constexpr int kPerProducer = 2000;
  constexpr int kChain = 2000;
  XOBRA_CMessageQueueThread t(nullptr);
  t.Start();
  std::vector<int> last(kProducers, -1);  // touched only by the consumer thread
  int chain_last = -1;                    // likewise
  std::atomic<int> out_of_order{0};
  std::atomic<int> ran{0};
  auto all_done = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  const int total = kProducers * kPerProducer + kChain;
  auto count_one = [&] {
    if (ran.fetch_add(1) + 1 == total) all_done->Set();
  };
  std::function<std::int32_t(int)> link = [&](int i) -> std::int32_t {
    if (chain_last != i - 1) out_of_order.fetch_add(1);
    chain_last = i;
    if (i + 1 < kChain) t.GetQueue()->PostFunction([&, i] { return link(i + 1); });
    count_one();
    return 0;
  };
  t.GetQueue()->PostFunction([&] { return link(0); });
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        t.GetQueue()->PostFunction([&, p, i] {
          if (last[p] != i - 1) out_of_order.fetch_add(1);
          last[p] = i;
          count_one();
          return 0;
        });
      }
    });
  }
  for (auto& th : producers) th.join();
  XOBRA_WaitForSingleObject(all_done, XOBRA_INFINITE);
  t.Stop();
  EXPECT_EQ(ran.load(), total);
  EXPECT_EQ(out_of_order.load(), 0);
  EXPECT_EQ(t.GetQueue()->GetCount(), 0u);
}

}  // namespace
