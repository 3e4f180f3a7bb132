// Message threads: Send waits for the handler, delayed re-arms replace the
// queued message of the same handler and id only, and a destroyed thread
// drops what is still queued.
#include "vexa/system/message_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

using talk_base::Message;
using talk_base::MessageHandler;
using talk_base::Thread;
using talk_base::TypedMessageData;

// Data that counts its destructions.
struct Counted : talk_base::MessageData {
  explicit Counted(std::atomic<int>* deleted) : deleted_(deleted) {}
  ~Counted() override { ++*deleted_; }
  std::atomic<int>* deleted_;
};

class RecordingHandler : public MessageHandler {
 public:
  void OnMessage(Message* msg) override {
    ids.push_back(msg->message_id);
    if (auto* result = dynamic_cast<TypedMessageData<int>*>(msg->pdata)) {
      result->data() = static_cast<int>(msg->message_id) * 10;
      onThread = true;
    } else {
      delete msg->pdata;
    }
  }
  std::vector<std::uint32_t> ids;  // touched only on the thread (read after Send)
  bool onThread = false;
};

TEST(MessageThreadTest, SendReturnsTheHandlersResultAfterItRan) {
  Thread thread;
  ASSERT_TRUE(thread.SetName("voip_worker"));
  ASSERT_TRUE(thread.Start());
  RecordingHandler handler;
  TypedMessageData<int> result(0);
  thread.Send(&handler, 7, &result);
  EXPECT_EQ(result.data(), 70);
  EXPECT_TRUE(handler.onThread);
  // Messages keep their ids, and posts run in order before a later send.
  thread.Post(&handler, 1);
  thread.Post(&handler, 2);
  TypedMessageData<int> again(0);
  thread.Send(&handler, 3, &again);
  EXPECT_EQ(handler.ids, (std::vector<std::uint32_t>{7, 1, 2, 3}));
}

TEST(MessageThreadTest, DelayedReArmDropsOnlyTheSameHandlersId) {
  std::atomic<int> deleted{0};
  Thread thread;  // not started: the queue only holds
  RecordingHandler a, b;
  thread.PostDelayed(60000, &a, 5, new Counted(&deleted));
  thread.Post(&a, 6, new Counted(&deleted));
  thread.PostDelayed(60000, &b, 5, new Counted(&deleted));
  thread.PostDelayed(60000, &a, 5, new Counted(&deleted));  // re-arm
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(thread.CountQueued(&a, 5), 1u);
  EXPECT_EQ(thread.CountQueued(&a, 6), 1u);
  EXPECT_EQ(thread.CountQueued(&b, 5), 1u);
  thread.Clear(&a);
  EXPECT_EQ(thread.CountQueued(&a), 0u);
  EXPECT_EQ(thread.CountQueued(&b), 1u);
  EXPECT_EQ(deleted, 3);
}

TEST(MessageThreadTest, DestroyingTheThreadDropsWhatIsQueued) {
  std::atomic<int> deleted{0};
  RecordingHandler handler;
  {
    Thread thread;
    ASSERT_TRUE(thread.Start());
    thread.PostDelayed(60000, &handler, 1, new Counted(&deleted));
    thread.PostDelayed(60000, &handler, 2, new Counted(&deleted));
  }
  EXPECT_EQ(deleted, 2);
  EXPECT_TRUE(handler.ids.empty());
}

TEST(MessageThreadTest, DestroyingAHandlerDropsItsMessages) {
  std::atomic<int> deleted{0};
  Thread thread;
  RecordingHandler keep;
  {
    RecordingHandler gone;
    thread.Post(&gone, 1, new Counted(&deleted));
    thread.Post(&keep, 1, new Counted(&deleted));
  }
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(thread.CountQueued(&keep), 1u);
}

TEST(MessageThreadTest, SendToAThreadThatDoesNotRunReturns) {
  Thread thread;
  RecordingHandler handler;
  TypedMessageData<int> result(-1);
  thread.Send(&handler, 4, &result);
  EXPECT_EQ(result.data(), -1);
  ASSERT_TRUE(thread.Start());
  thread.Stop();
  thread.Send(&handler, 4, &result);
  EXPECT_EQ(result.data(), -1);
}

TEST(MessageThreadTest, SendFromTheThreadItselfRunsAtOnce) {
  Thread thread;
  ASSERT_TRUE(thread.Start());
  struct Nested : MessageHandler {
    Thread* thread = nullptr;
    RecordingHandler inner;
    void OnMessage(Message*) override {
      TypedMessageData<int> result(0);
      thread->Send(&inner, 2, &result);
      got = result.data();
    }
    int got = 0;
  } nested;
  nested.thread = &thread;
  TypedMessageData<int> unused(0);
  thread.Send(&nested, 1, &unused);
  EXPECT_EQ(nested.got, 20);
}

// ClearAndWait drops the handler's queued messages and returns only after
// the one of that handler that is running has returned.
TEST(MessageThreadTest, ClearAndWaitWaitsForTheRunningMessage) {
  struct Blocking : MessageHandler {
    void OnMessage(Message* msg) override {
      delete msg->pdata;
      entered.set_value();
      release.get_future().wait();
      ++ran;
    }
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<int> ran{0};
  } handler;
  Thread thread;
  ASSERT_TRUE(thread.Start());
  std::atomic<int> deleted{0};
  thread.Post(&handler, 1);
  thread.Post(&handler, 2, new Counted(&deleted));
  handler.entered.get_future().wait();
  std::atomic<bool> cleared{false};
  std::thread clearing([&] {
    thread.ClearAndWait(&handler);
    cleared = true;
  });
  // The queued message goes at once; the running one is waited for.
  while (deleted.load() == 0) std::this_thread::yield();
  EXPECT_FALSE(cleared.load());
  handler.release.set_value();
  clearing.join();
  EXPECT_TRUE(cleared.load());
  EXPECT_EQ(handler.ran.load(), 1);
}

// On a thread never started, RunDueForTest runs what is due by the clock,
// in order, and what those messages post that is due too.
TEST(MessageThreadTest, RunDueForTestRunsWhatIsDue) {
  struct Poster : MessageHandler {
    void OnMessage(Message* msg) override {
      ids.push_back(msg->message_id);
      if (msg->message_id == 1) thread->Post(this, 3);
    }
    Thread* thread = nullptr;
    std::vector<std::uint32_t> ids;
  } handler;
  Thread thread;
  handler.thread = &thread;
  thread.PostDelayed(60000, &handler, 2);
  thread.Post(&handler, 1);
  EXPECT_EQ(thread.RunDueForTest(), 2u);
  EXPECT_EQ(handler.ids, (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(thread.CountQueued(&handler, 2), 1u);
}

}  // namespace
