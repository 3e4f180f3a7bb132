// platform::ui::CoreDispatcher: the work queue of the UI thread.
//
// RunAsync queues a handler; the dispatcher's thread runs the handlers in
// priority order (High, Normal, Low, Idle) and in posting order within one
// priority. The program's UI thread runs the queue with Run(); tests pump it
// with RunUntilIdle() or run it on a thread of their own. The thread that
// created the dispatcher is its thread until another thread runs it.
// Task continuations started on that thread are posted back to it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/core/object.h"
#include "platform/threading/async_operation.h"
#include "platform/threading/execution_context.h"

namespace platform::ui {

enum class CoreDispatcherPriority : std::int32_t { Idle = -2, Low = -1, Normal = 0, High = 1 };

using DispatchedHandler = std::function<void()>;

class CoreDispatcher : public threading::ExecutionContext {
 public:
  // Binds the dispatcher to the calling thread.
  CoreDispatcher();
  ~CoreDispatcher() override;

  static Ref<CoreDispatcher> Create() { return make<CoreDispatcher>(); }
  // The dispatcher bound to the calling thread, or null.
  static Ref<CoreDispatcher> GetForCurrentThread();

  // Queues `handler`; its action completes after the handler ran (Error when
  // it threw), and reports Canceled when the dispatcher shuts down first or
  // the action is canceled before the handler starts. Throws
  // InvalidArgumentException for an empty handler.
  Ref<AsyncAction> RunAsync(CoreDispatcherPriority priority, DispatchedHandler handler);

  // True on the dispatcher's thread.
  bool HasThreadAccess() const;

  // Runs queued handlers on the calling thread (which becomes the
  // dispatcher's thread) until none is left, including those queued
  // meanwhile; answers how many ran. Throws WrongThreadException while
  // another thread runs the dispatcher.
  std::size_t RunUntilIdle();
  // Runs the first queued handler, if any; answers whether one ran.
  bool RunOne();
  // Runs queued handlers on the calling thread, waiting for more, until
  // Quit() or Shutdown().
  void Run();
  // Makes Run() return after the handler it is running.
  void Quit();
  // Takes no more work: pending handlers are dropped and their actions
  // report Canceled; Run() returns.
  void Shutdown();
  bool IsShutDown() const;

  std::size_t PendingCount() const;

  // ExecutionContext.
  bool Post(std::function<void()> work) override;
  bool IsCurrent() const override { return HasThreadAccess(); }
  String GetRuntimeClassName() const override { return String(u"Windows.UI.Core.CoreDispatcher"); }

  // --- Wake-up of a loop that waits elsewhere ---
  // Called from the posting thread, under the queue's lock, after each
  // handler is queued, so that a loop waiting on something else (the
  // window's GLib loop) wakes to run the queue. It must be quick, thread-safe
  // and must not call the dispatcher. Empty: none.
  void SetWakeHandler(std::function<void()> wake);

 private:
  struct Item {
    Ref<AsyncAction> action;  // null for posted continuations
    DispatchedHandler handler;
  };

  void BindToCurrentThread();
  bool TakeNext(Item& item);
  static void RunItem(Item& item);
  void EnterRun();
  void LeaveRun();

  mutable std::mutex lock_;
  std::condition_variable cv_;
  std::deque<Item> queues_[4];  // High, Normal, Low, Idle
  std::uint32_t thread_id_ = 0;
  std::uint32_t running_thread_ = 0;
  int run_depth_ = 0;
  bool quit_ = false;
  bool shut_down_ = false;
  // --- Wake-up of a loop that waits elsewhere ---
  std::function<void()> wake_;
};

}  // namespace platform::ui
