#include "platform/threading/thread_pool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/core/exception.h"

namespace platform::threading {

namespace {

struct WorkItem {
  Ref<AsyncAction> action;
  WorkItemHandler handler;
};

void RunItem(WorkItem& item) {
  // Canceled before it started: it does not run.
  if (item.action->Status() != AsyncStatus::Started) return;
  try {
    item.handler(item.action);
    item.action->Complete();
  } catch (const Exception& e) {
    item.action->Fail(e.HResult());
  } catch (...) {
    item.action->Fail(E_FAIL);
  }
}

// The pool. Every queued item has a thread that will look at the queue:
// either an idle thread claimed for it (a pending wake-up) or a new thread.
class Pool {
 public:
  void Submit(WorkItem item) {
    std::unique_lock<std::mutex> lk(lock_);
    queue_.push_back(std::move(item));
    if (idle_ > 0) {
      --idle_;
      ++wakeups_;
      lk.unlock();
      cv_.notify_one();
      return;
    }
    ++threads_;
    try {
      std::thread([this] { Worker(); }).detach();
    } catch (const std::system_error&) {
      --threads_;
      WorkItem failed = std::move(queue_.back());
      queue_.pop_back();
      lk.unlock();
      failed.action->Fail(E_OUTOFMEMORY);
    }
  }

  std::size_t Threads() {
    std::lock_guard<std::mutex> g(lock_);
    return threads_;
  }
  std::size_t Idle() {
    std::lock_guard<std::mutex> g(lock_);
    return idle_;
  }

 private:
  static constexpr std::chrono::seconds kIdleLifetime{30};

  void Worker() {
    std::unique_lock<std::mutex> lk(lock_);
    for (;;) {
      while (!queue_.empty()) {
        WorkItem item = std::move(queue_.front());
        queue_.pop_front();
        lk.unlock();
        RunItem(item);
        item = WorkItem{};  // drop the handler outside the lock
        lk.lock();
      }
      ++idle_;
      if (!cv_.wait_for(lk, kIdleLifetime, [this] { return wakeups_ > 0; })) {
        --idle_;
        --threads_;
        return;
      }
      --wakeups_;  // the claimer already took this thread off idle_
    }
  }

  std::mutex lock_;
  std::condition_variable cv_;
  std::deque<WorkItem> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;     // threads waiting and not claimed
  std::size_t wakeups_ = 0;  // claims not yet taken up by a waiting thread
};

// Never destroyed: detached pool threads may outlive static destruction.
Pool& ThePool() {
  static Pool* pool = new Pool();
  return *pool;
}

}  // namespace

Ref<AsyncAction> ThreadPool::RunAsync(WorkItemHandler handler, WorkItemPriority, WorkItemOptions) {
  if (!handler) throw InvalidArgumentException();
  auto action = AsyncAction::Create();
  ThePool().Submit(WorkItem{action, std::move(handler)});
  return action;
}

Ref<AsyncAction> ThreadPool::RunAsync(std::function<void()> handler, WorkItemPriority priority,
                                      WorkItemOptions options) {
  if (!handler) throw InvalidArgumentException();
  return RunAsync(WorkItemHandler([h = std::move(handler)](const Ref<AsyncAction>&) { h(); }), priority, options);
}

std::size_t ThreadPool::ThreadCount() { return ThePool().Threads(); }
std::size_t ThreadPool::IdleThreadCount() { return ThePool().Idle(); }

}  // namespace platform::threading
