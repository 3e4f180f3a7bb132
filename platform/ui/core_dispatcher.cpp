/*
 * Posting threads append items to four deques under lock_, and the thread inside Run, RunUntilIdle
 * or RunOne takes them out one at a time and runs them with the lock released, so a handler may
 * itself post, pump or quit. EnterRun and LeaveRun bracket a pump: they bind the dispatcher to the
 * calling thread and keep a second thread out. Shutdown empties the queues and turns later work
 * away.
 */
#include "platform/ui/core_dispatcher.h"

#include <vector>

#include "platform/core/exception.h"
#include "platform/threading/thread_id.h"

namespace platform::ui {

namespace {

using threading::CurrentThreadId;

// TakeNext scans queues_ from index 0 up, so a smaller index runs first. A value outside the enum
// is queued as Normal.
std::size_t QueueIndex(CoreDispatcherPriority p) {
  switch (p) {
    case CoreDispatcherPriority::High: return 0;
    case CoreDispatcherPriority::Normal: return 1;
    case CoreDispatcherPriority::Low: return 2;
    case CoreDispatcherPriority::Idle: return 3;
  }
  return 1;
}

thread_local WeakRef<CoreDispatcher> t_dispatcher;

}  // namespace

CoreDispatcher::CoreDispatcher() { BindToCurrentThread(); }

CoreDispatcher::~CoreDispatcher() { Shutdown(); }

Ref<CoreDispatcher> CoreDispatcher::GetForCurrentThread() {
  Ref<CoreDispatcher> d = t_dispatcher.Resolve();
  // The slot is not cleared when another thread takes the dispatcher over, so the thread id
  // decides whether it is still this thread's.
  if (d && d->HasThreadAccess()) return d;
  return nullptr;
}

void CoreDispatcher::BindToCurrentThread() {
  {
    std::lock_guard<std::mutex> g(lock_);
    thread_id_ = CurrentThreadId();
  }
  t_dispatcher = WeakRef<CoreDispatcher>(this);
  ExecutionContext::SetCurrent(Ref<ExecutionContext>(this));
}

bool CoreDispatcher::HasThreadAccess() const {
  std::lock_guard<std::mutex> g(lock_);
  return thread_id_ == CurrentThreadId();
}

Ref<AsyncAction> CoreDispatcher::RunAsync(CoreDispatcherPriority priority, DispatchedHandler handler) {
  if (!handler) throw InvalidArgumentException();
  auto action = AsyncAction::Create();
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!shut_down_) {
      queues_[QueueIndex(priority)].push_back(Item{action, std::move(handler)});
      cv_.notify_all();
      if (wake_) wake_();
      return action;
    }
  }
  // lock_ is released by now, so whatever the report sets off can call the dispatcher without
  // deadlock.
  action->ReportCanceled();
  return action;
}

bool CoreDispatcher::Post(std::function<void()> work) {
  if (!work) return false;
  std::lock_guard<std::mutex> g(lock_);
  if (shut_down_) return false;
  queues_[QueueIndex(CoreDispatcherPriority::Normal)].push_back(Item{nullptr, std::move(work)});
  cv_.notify_all();
  if (wake_) wake_();
  return true;
}

bool CoreDispatcher::TakeNext(Item& item) {
  std::lock_guard<std::mutex> g(lock_);
  // The scan starts at High for each item, so a High handler queued while a Low one runs goes
  // before the remaining Low ones.
  for (auto& q : queues_) {
    if (!q.empty()) {
      item = std::move(q.front());
      q.pop_front();
      return true;
    }
  }
  return false;
}

void CoreDispatcher::RunItem(Item& item) {
  // Posted work has no action to record an error, so what it throws leaves through the pump to its
  // caller.
  if (!item.action) {
    item.handler();
    return;
  }
  if (item.action->Status() != AsyncStatus::Started) return;  // canceled before it ran
  try {
    item.handler();
    item.action->Complete();
  } catch (const Exception& e) {
    item.action->Fail(e.HResult());
  } catch (...) {
    item.action->Fail(E_FAIL);
  }
}

void CoreDispatcher::EnterRun() {
  std::uint32_t me = CurrentThreadId();
  {
    std::lock_guard<std::mutex> g(lock_);
    // The same thread may enter again: a handler under Run that calls RunUntilIdle raises the
    // depth to 2, and running_thread_ is cleared only when it is back at 0.
    if (run_depth_ > 0 && running_thread_ != me) throw WrongThreadException();
    ++run_depth_;
    running_thread_ = me;
    if (thread_id_ == me) return;
  }
  // Called after lock_ is released, because BindToCurrentThread takes it again.
  BindToCurrentThread();
}

void CoreDispatcher::LeaveRun() {
  std::lock_guard<std::mutex> g(lock_);
  if (--run_depth_ == 0) running_thread_ = 0;
}

std::size_t CoreDispatcher::RunUntilIdle() {
  // A handler may drop the last outside reference while the loop still uses the members.
  Ref<CoreDispatcher> keep(this);
  EnterRun();
  std::size_t ran = 0;
  Item item;
  try {
    while (TakeNext(item)) {
      RunItem(item);
      // Frees the handler and its captures before looking for the next item.
      item = Item{};
      ++ran;
    }
  } catch (...) {
    LeaveRun();
    throw;
  }
  LeaveRun();
  return ran;
}

bool CoreDispatcher::RunOne() {
  Ref<CoreDispatcher> keep(this);
  EnterRun();
  Item item;
  bool ran = false;
  try {
    if (TakeNext(item)) {
      RunItem(item);
      ran = true;
    }
  } catch (...) {
    LeaveRun();
    throw;
  }
  LeaveRun();
  return ran;
}

void CoreDispatcher::Run() {
  Ref<CoreDispatcher> keep(this);
  EnterRun();
  try {
    for (;;) {
      Item item;
      {
        std::unique_lock<std::mutex> lk(lock_);
        cv_.wait(lk, [&] {
          if (quit_ || shut_down_) return true;
          for (auto& q : queues_) {
            if (!q.empty()) return true;
          }
          return false;
        });
        // Checked before taking work, so Quit leaves queued items in place. Clearing quit_ lets a
        // later Run work, and one Quit ends only the innermost of nested Runs.
        if (quit_ || shut_down_) {
          quit_ = false;
          break;
        }
      }
      // The lock was released after the wait, so a Shutdown on another thread may have emptied the
      // queues.
      if (TakeNext(item)) RunItem(item);
    }
  } catch (...) {
    LeaveRun();
    throw;
  }
  LeaveRun();
}

void CoreDispatcher::Quit() {
  std::lock_guard<std::mutex> g(lock_);
  quit_ = true;
  cv_.notify_all();
}

void CoreDispatcher::Shutdown() {
  // Items are moved out so that their actions report after the lock is released.
  std::vector<Item> dropped;
  {
    std::lock_guard<std::mutex> g(lock_);
    shut_down_ = true;
    for (auto& q : queues_) {
      for (auto& item : q) dropped.push_back(std::move(item));
      q.clear();
    }
    cv_.notify_all();
  }
  for (auto& item : dropped) {
    if (item.action) item.action->ReportCanceled();
  }
}

bool CoreDispatcher::IsShutDown() const {
  std::lock_guard<std::mutex> g(lock_);
  return shut_down_;
}

std::size_t CoreDispatcher::PendingCount() const {
  std::lock_guard<std::mutex> g(lock_);
  std::size_t n = 0;
  for (auto& q : queues_) n += q.size();
  return n;
}

// --- Wake-up of a loop that waits elsewhere ---
void CoreDispatcher::SetWakeHandler(std::function<void()> wake) {
  std::lock_guard<std::mutex> g(lock_);
  wake_ = std::move(wake);
}

}  // namespace platform::ui
