// The pending-request list's tick against its root queue: a list released
// while its timer thread is posting the sweep waits for that post, so the
// queue's owner may release the queue as soon as the list is gone (a session
// torn down right after a tick once posted into a freed queue).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/runtime/concurrency/message_executor.h"
#include "core/runtime/concurrency/message_queue.h"
#include "core/velkin/velkin_pending_requests.h"

namespace velkin_pending_requests_test {
namespace {

using namespace std::chrono_literals;

// A root queue whose posts wait at the door until the test opens it.
class DoorQueue : public XOBRA_CSemaphoreMessageQueue {
 public:
  using XOBRA_CSemaphoreMessageQueue::XOBRA_CSemaphoreMessageQueue;

  bool PostFunction(const XOBRA_MessageFunction& call) override {
    {
      std::unique_lock<std::mutex> guard(lock_);
      ++arrived_;
      changed_.notify_all();
      changed_.wait(guard, [this] { return open_; });
    }
    return XOBRA_CSemaphoreMessageQueue::PostFunction(call);
  }
  bool WaitArrived(int n) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, 10s, [&] { return arrived_ >= n; });
  }
  int Arrived() {
    std::lock_guard<std::mutex> guard(lock_);
    return arrived_;
  }
  void Open() {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

TEST(VelkinPendingRequestsTest, ReleasingTheListWaitsForATickThatIsPosting) {
  XOBRA_CMessageExecutor executor;
  XOBRA_EVENT stop = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  DoorQueue queue(&executor, stop);
  auto list = std::make_shared<CVelkinIMPendingRequests>(&queue);
  list->Start(1, [](const std::shared_ptr<CVelkinIMPendingRequests>&) {});
  // A tick is inside the queue's post, held at the door.
  ASSERT_TRUE(queue.WaitArrived(1));

  std::atomic<bool> released{false};
  std::thread releaser([&] {
    list.reset();
    released = true;
  });
  // The release cannot end while that post still reaches the queue.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(released) << "the list was released while its tick was posting into the queue";
  queue.Open();
  releaser.join();
  EXPECT_TRUE(released);

  // Released: no tick posts any more, over many periods.
  const int posts = queue.Arrived();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(queue.Arrived(), posts);
}

}  // namespace
}  // namespace velkin_pending_requests_test
