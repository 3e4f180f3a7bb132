#include "core/runtime/concurrency/message_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/core/sanitizers.h"
#include "test_support.h"

using conc_test::CountedMessage;

namespace {

struct QueueFixture : ::testing::Test {
  XOBRA_CMessageExecutor executor;
  XOBRA_EVENT stop = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  std::unique_ptr<XOBRA_CSemaphoreMessageQueue> queue =
      std::make_unique<XOBRA_CSemaphoreMessageQueue>(&executor, stop);
};

using SemaphoreMessageQueueTest = QueueFixture;

TEST_F(SemaphoreMessageQueueTest, MessagePostedBeforeTheFirstTakeIsDelivered) {
  EXPECT_EQ(queue->GetConsumerThreadId(), 0u);
  ASSERT_TRUE(queue->PostFunction([] { return 3; }));
  XOBRA_CMessage* m = nullptr;
  ASSERT_TRUE(queue->GetMessage(m, XOBRA_INFINITE));
  ASSERT_NE(m, nullptr);
  EXPECT_NE(queue->GetConsumerThreadId(), 0u);
  EXPECT_EQ(m->Execute(), 3);
  delete m;  // the taker owns it
}

// Three messages posted from three threads are taken in list order, each
// by one GetMessage.
TEST_F(SemaphoreMessageQueueTest, MessagesFromThreeThreadsComeInPostingOrder) {
  for (int i = 1; i <= 3; ++i) {
    std::thread producer([&, i] { queue->PostFunction([i] { return i; }); });
    producer.join();
  }
  for (int expected = 1; expected <= 3; ++expected) {
    XOBRA_CMessage* m = nullptr;
    ASSERT_TRUE(queue->GetMessage(m, 0));
    EXPECT_EQ(m->Execute(), expected);
    delete m;
  }
  XOBRA_CMessage* none = nullptr;
  EXPECT_FALSE(queue->GetMessage(none, 0));
}

TEST_F(SemaphoreMessageQueueTest, TimeOutZeroOnAnEmptyQueueAnswersFalse) {
  XOBRA_CMessage* m = reinterpret_cast<XOBRA_CMessage*>(0x1);
  EXPECT_FALSE(queue->GetMessage(m, 0));
  EXPECT_EQ(m, reinterpret_cast<XOBRA_CMessage*>(0x1));  // unchanged
}

TEST_F(SemaphoreMessageQueueTest, SetStopEventBeatsQueuedMessages) {
  std::atomic<int> destroyed{0};
  queue->PostMessage(new CountedMessage([] { return 1; }, &destroyed));
  queue->PostMessage(new CountedMessage([] { return 2; }, &destroyed));
  stop->Set();
  XOBRA_CMessage* m = nullptr;
  EXPECT_FALSE(queue->GetMessage(m, 0));
  EXPECT_FALSE(queue->GetMessage(m, XOBRA_INFINITE));  // and every later call
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(queue->GetCount(), 2u);
  queue.reset();  // left messages are deleted unrun
  EXPECT_EQ(destroyed.load(), 2);
}

TEST_F(SemaphoreMessageQueueTest, SecondConsumerIsRefusedAndTheBoundOneGetsEverything) {
  queue->PostFunction([] { return 1; });
  XOBRA_CMessage* m = nullptr;
  ASSERT_TRUE(queue->GetMessage(m, 0));  // binds this thread
  delete m;
  queue->PostFunction([] { return 2; });
  std::atomic<bool> other_got{true};
  std::thread other([&] {
    XOBRA_CMessage* mine = nullptr;
    other_got = queue->GetMessage(mine, 0);
  });
  other.join();
  EXPECT_FALSE(other_got.load());
  EXPECT_EQ(queue->GetCount(), 1u);  // nothing taken
  ASSERT_TRUE(queue->GetMessage(m, 0));
  EXPECT_EQ(m->Execute(), 2);
  delete m;
}

TEST_F(SemaphoreMessageQueueTest, NullMessageAndEmptyFunctionAreRefused) {
  EXPECT_FALSE(queue->PostMessage(nullptr));
  EXPECT_FALSE(queue->PostFunction(XOBRA_MessageFunction()));
  EXPECT_FALSE(queue->PostFunctionWithFlag(XOBRA_MessageFunction(), 1));
  EXPECT_EQ(queue->GetCount(), 0u);
  XOBRA_CMessage* m = nullptr;
  EXPECT_FALSE(queue->GetMessage(m, 0));
}

TEST_F(SemaphoreMessageQueueTest, PostFunctionWithFlagSetsTheFlag) {
  queue->PostFunctionWithFlag([] { return 0; }, 1);
  XOBRA_CMessage* m = nullptr;
  ASSERT_TRUE(queue->GetMessage(m, 0));
  EXPECT_EQ(m->GetFlag(), 1);
  delete m;
}

TEST_F(SemaphoreMessageQueueTest, DispatchRunsStoresTheResultAndDeletes) {
  std::atomic<int> destroyed{0};
  int runs = 0;
  auto* m = new CountedMessage(
      [&] {
        ++runs;
        return 11;
      },
      &destroyed);
  EXPECT_TRUE(queue->DispatchMessage(m));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_TRUE(queue->DispatchMessage(new CountedMessage(XOBRA_MessageFunction(), &destroyed)));
  EXPECT_EQ(destroyed.load(), 2);  // a message without a call is deleted too (result 0)
  EXPECT_FALSE(queue->DispatchMessage(nullptr));
}

TEST_F(SemaphoreMessageQueueTest, ResultIsStoredBeforeDeletion) {
  struct ResultProbe : XOBRA_CMessage {
    explicit ResultProbe(std::int32_t* out) : XOBRA_CMessage([] { return 42; }), out_(out) {}
    ~ResultProbe() override { *out_ = GetResult(); }
    std::int32_t* out_;
  };
  std::int32_t result = 0;
  queue->DispatchMessage(new ResultProbe(&result));
  EXPECT_EQ(result, 42);
}

TEST_F(SemaphoreMessageQueueTest, DestroyingAQueueDeletesItsMessagesUnrun) {
  std::atomic<int> destroyed{0};
  int runs = 0;
  for (int i = 0; i < 5; ++i) {
    queue->PostMessage(new CountedMessage(
        [&] {
          ++runs;
          return 0;
        },
        &destroyed));
  }
  queue.reset();
  EXPECT_EQ(destroyed.load(), 5);
  EXPECT_EQ(runs, 0);
}

TEST_F(SemaphoreMessageQueueTest, SerialNumbersCountThreadQueues) {
  XOBRA_CSemaphoreMessageQueue next(&executor, stop);
  EXPECT_EQ(next.GetSerialNumber(), queue->GetSerialNumber() + 1);
  EXPECT_EQ(queue->GetStopEvent(), stop);
  EXPECT_EQ(queue->GetExecutor(), &executor);
}

TEST_F(SemaphoreMessageQueueTest, WaitingConsumerWakesForAPostFromAnotherThread) {
  std::thread producer([&] { queue->PostFunction([] { return 9; }); });
  XOBRA_CMessage* m = nullptr;
  ASSERT_TRUE(queue->GetMessage(m, XOBRA_INFINITE));
  producer.join();
  EXPECT_EQ(m->Execute(), 9);
  delete m;
}

TEST_F(SemaphoreMessageQueueTest, StopWakesAWaitingConsumer) {
  std::atomic<bool> got{true};
  std::thread consumer([&] {
    XOBRA_CMessage* m = nullptr;
    got = queue->GetMessage(m, XOBRA_INFINITE);
  });
  stop->Set();
  consumer.join();
  EXPECT_FALSE(got.load());
}

// Hand-offs one at a time: every post meets a consumer that has just found
// the list empty and is about to wait, the moment where a wake-up can be
// lost. A lost one hangs the test.
TEST_F(SemaphoreMessageQueueTest, OneAtATimeHandOffsLoseNoWakeUp) {
  constexpr int kRounds = 20000;
  std::atomic<int> ran{0};
  std::thread consumer([&] {
    for (int i = 0; i < kRounds; ++i) {
      XOBRA_CMessage* m = nullptr;
      // Alternate waits without limit and polls, so that withdrawn waits
      // race with posts too.
      const std::uint32_t timeout = (i % 3 == 0) ? 0 : XOBRA_INFINITE;
      while (!queue->GetMessage(m, timeout)) {
      }
      queue->DispatchMessage(m);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    queue->PostFunction([&ran] {
      ran.fetch_add(1, std::memory_order_release);
      ran.notify_one();
      return 0;
    });
    for (int seen = ran.load(std::memory_order_acquire); seen != i + 1; seen = ran.load(std::memory_order_acquire)) {
      ran.wait(seen);
    }
  }
  consumer.join();
  EXPECT_EQ(ran.load(), kRounds);
  EXPECT_EQ(queue->GetCount(), 0u);
}

}  // namespace

namespace {

// The semaphore's maximum bounds the queue: a post beyond it is refused and
// the refused message deleted, and the count stays true to the list.
TEST_F(SemaphoreMessageQueueTest, PostBeyondTheMaximumIsRefusedWithoutLosingCount) {
#if VELKIN_TSAN
  GTEST_SKIP() << "a million single-threaded posts; nothing for the race detector";
#endif
  for (int i = 0; i < XOBRA_CSemaphoreMessageQueue::kMaximumCount; ++i) {
    ASSERT_TRUE(queue->PostMessage(new XOBRA_CMessage(static_cast<std::uint32_t>(i), nullptr, 0)));
  }
  std::atomic<int> destroyed{0};
  EXPECT_FALSE(queue->PostMessage(new CountedMessage(1u, &destroyed)));
  EXPECT_EQ(destroyed.load(), 1);
  XOBRA_CMessage* m = nullptr;
  ASSERT_TRUE(queue->GetMessage(m, 0));
  EXPECT_EQ(m->GetId(), 0u);
  delete m;
  EXPECT_TRUE(queue->PostMessage(new XOBRA_CMessage(7u, nullptr, 0)));  // room again
  EXPECT_EQ(queue->GetCount(), static_cast<std::size_t>(XOBRA_CSemaphoreMessageQueue::kMaximumCount));
}

}  // namespace

namespace {

// The list is emptied and filled again many times: the order, the count and
// the ownership stay right across each refill.
TEST_F(SemaphoreMessageQueueTest, DrainingAndRefillingKeepsOrderAndCount) {
  int next_expected = 0;
  int next_posted = 0;
  for (int round = 0; round < 50; ++round) {
    const int batch = round % 4;  // 0 to 3 messages, so the list is often left empty
    for (int i = 0; i < batch; ++i) {
      const int value = next_posted++;
      ASSERT_TRUE(queue->PostFunction([value] { return value; }));
    }
    EXPECT_EQ(queue->GetCount(), static_cast<std::size_t>(batch));
    for (int i = 0; i < batch; ++i) {
      XOBRA_CMessage* m = nullptr;
      ASSERT_TRUE(queue->GetMessage(m, 0));
      EXPECT_EQ(m->Execute(), next_expected++);
      delete m;
      EXPECT_EQ(queue->GetCount(), static_cast<std::size_t>(batch - i - 1));
    }
    XOBRA_CMessage* none = nullptr;
    EXPECT_FALSE(queue->GetMessage(none, 0));
    EXPECT_EQ(none, nullptr);
  }
  EXPECT_EQ(next_expected, next_posted);
}

// Messages left after the list was emptied and filled again are each
// deleted once, unrun, with the queue.
TEST_F(SemaphoreMessageQueueTest, MessagesLeftAfterARefillAreDeletedOnce) {
  std::atomic<int> destroyed{0};
  std::atomic<int> runs{0};
  auto post = [&] {
    return queue->PostMessage(new CountedMessage(
        [&] {
          runs.fetch_add(1);
          return 0;
        },
        &destroyed));
  };
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(post());
  for (int i = 0; i < 3; ++i) {
    XOBRA_CMessage* m = nullptr;
    ASSERT_TRUE(queue->GetMessage(m, 0));
    queue->DispatchMessage(m);
  }
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(post());
  XOBRA_CMessage* m = nullptr;
  ASSERT_TRUE(queue->GetMessage(m, 0));
  queue->DispatchMessage(m);
  EXPECT_EQ(runs.load(), 4);
  EXPECT_EQ(destroyed.load(), 4);
  EXPECT_EQ(queue->GetCount(), 3u);
  queue.reset();
  EXPECT_EQ(runs.load(), 4);
  EXPECT_EQ(destroyed.load(), 7);
}

TEST_F(SemaphoreMessageQueueTest, FiniteTimeOutOnAnEmptyQueueAnswersFalse) {
  XOBRA_CMessage* m = reinterpret_cast<XOBRA_CMessage*>(0x1);
  EXPECT_FALSE(queue->GetMessage(m, 2));
  EXPECT_EQ(m, reinterpret_cast<XOBRA_CMessage*>(0x1));  // unchanged
  ASSERT_TRUE(queue->PostFunction([] { return 4; }));
  ASSERT_TRUE(queue->GetMessage(m, 2));
  EXPECT_EQ(m->Execute(), 4);
  delete m;
}

// A stop event that resets itself is consumed by the take it stops, as a
// wait on it would consume it; the next take delivers again.
TEST(SemaphoreMessageQueueStopTest, AutoResetStopEventStopsOneTake) {
  XOBRA_CMessageExecutor executor;
  auto stop = XOBRA_CreateEvent(nullptr, false, false, nullptr);
  XOBRA_CSemaphoreMessageQueue queue(&executor, stop);
  ASSERT_TRUE(queue.PostFunction([] { return 6; }));
  stop->Set();
  XOBRA_CMessage* m = nullptr;
  EXPECT_FALSE(queue.GetMessage(m, 0));
  EXPECT_FALSE(stop->IsSet());
  ASSERT_TRUE(queue.GetMessage(m, 0));
  EXPECT_EQ(m->Execute(), 6);
  delete m;
}

// Without a stop event the queue still delivers and still times out.
TEST(SemaphoreMessageQueueStopTest, QueueWithoutAStopEvent) {
  XOBRA_CMessageExecutor executor;
  XOBRA_CSemaphoreMessageQueue queue(&executor, nullptr);
  XOBRA_CMessage* m = nullptr;
  EXPECT_FALSE(queue.GetMessage(m, 0));
  EXPECT_FALSE(queue.GetMessage(m, 1));
  std::thread producer([&] { queue.PostFunction([] { return 8; }); });
  ASSERT_TRUE(queue.GetMessage(m, XOBRA_INFINITE));
  producer.join();
  EXPECT_EQ(m->Execute(), 8);
  delete m;
}

// A copy of a queued message belongs to no list: both can be queued and
// each queue delivers its own.
TEST_F(SemaphoreMessageQueueTest, ACopyOfAQueuedMessageIsInNoList) {
  auto* original = new XOBRA_CMessage(5u, nullptr, 0);
  ASSERT_TRUE(queue->PostMessage(original));
  XOBRA_CSemaphoreMessageQueue other(&executor, stop);
  ASSERT_TRUE(other.PostMessage(new XOBRA_CMessage(*original)));
  XOBRA_CMessage* m = nullptr;
  ASSERT_TRUE(other.GetMessage(m, 0));
  EXPECT_EQ(m->GetId(), 5u);
  delete m;
  EXPECT_FALSE(other.GetMessage(m, 0));
  ASSERT_TRUE(queue->GetMessage(m, 0));
  EXPECT_EQ(m, original);
  delete m;
  EXPECT_FALSE(queue->GetMessage(m, 0));
}

// Several producers hand over one message at a time each, so posts meet
// each other and a consumer that keeps finding the list empty and going to
// sleep. A lost wake-up hangs the test.
TEST_F(SemaphoreMessageQueueTest, ConcurrentOneAtATimeHandOffsLoseNoWakeUp) {
  constexpr int kProducers = 4;
#if VELKIN_TSAN
  constexpr int kRounds = 1500;
#else
  constexpr int kRounds = 5000;
#endif
  std::atomic<int> ran{0};
  std::vector<std::unique_ptr<std::atomic<int>>> mine(kProducers);
  for (auto& m : mine) m = std::make_unique<std::atomic<int>>(0);
  std::thread consumer([&] {
    for (int i = 0; i < kProducers * kRounds; ++i) {
      XOBRA_CMessage* m = nullptr;
      // Every kind of take: without limit, polls and short time-outs.
      const std::uint32_t timeout = (i % 3 == 0) ? 0 : (i % 3 == 1 ? XOBRA_INFINITE : 1);
      while (!queue->GetMessage(m, timeout)) {
      }
      queue->DispatchMessage(m);
    }
  });
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      std::atomic<int>& count = *mine[p];
      for (int i = 0; i < kRounds; ++i) {
        queue->PostFunction([&count, &ran] {
          ran.fetch_add(1);
          count.fetch_add(1, std::memory_order_release);
          count.notify_one();
          return 0;
        });
        for (int seen = count.load(std::memory_order_acquire); seen != i + 1;
             seen = count.load(std::memory_order_acquire)) {
          count.wait(seen);
        }
      }
    });
  }
  for (auto& t : producers) t.join();
  consumer.join();
  EXPECT_EQ(ran.load(), kProducers * kRounds);
  EXPECT_EQ(queue->GetCount(), 0u);
  XOBRA_CMessage* none = nullptr;
  EXPECT_FALSE(queue->GetMessage(none, 0));
}

// The stop event set while the consumer waits on an empty list, with posts
// racing it, still ends the wait; the messages stay queued for the
// destructor.
TEST(SemaphoreMessageQueueStopTest, StopRacingPostsEndsEveryWait) {
  for (int round = 0; round < 200; ++round) {
    XOBRA_CMessageExecutor executor;
    auto stop = XOBRA_CreateEvent(nullptr, true, false, nullptr);
    std::atomic<int> destroyed{0};
    std::atomic<int> runs{0};
    {
      XOBRA_CSemaphoreMessageQueue queue(&executor, stop);
      std::thread consumer([&] {
        XOBRA_CMessage* m = nullptr;
        while (queue.GetMessage(m, XOBRA_INFINITE)) queue.DispatchMessage(m);
      });
      std::thread producer([&] {
        for (int i = 0; i < 20; ++i) {
          queue.PostMessage(new CountedMessage(
              [&] {
                runs.fetch_add(1);
                return 0;
              },
              &destroyed));
        }
      });
      if (round % 2 == 0) std::this_thread::yield();
      stop->Set();
      consumer.join();
      producer.join();
      EXPECT_EQ(queue.GetCount(), static_cast<std::size_t>(20 - runs.load()));
    }
    EXPECT_EQ(destroyed.load(), 20);
  }
}

}  // namespace
