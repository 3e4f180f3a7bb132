// platform::threading::ThreadPool: runs work items on pool threads.
//
// Core threads are work items that block for their whole life, so the pool
// never makes a work item wait for a free thread: when no pool thread is
// idle, a new one starts. Threads that stay idle for a while end.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/core/object.h"
#include "platform/threading/async_operation.h"

namespace platform::threading {

enum class WorkItemPriority : std::int32_t { Low = -1, Normal = 0, High = 1 };
enum class WorkItemOptions : std::uint32_t { None = 0, TimeSliced = 1 };

// The work item; it gets its own action (to look at IsCancellationRequested
// or Status).
using WorkItemHandler = std::function<void(const Ref<AsyncAction>& operation)>;

class ThreadPool {
 public:
  // Starts `handler` on a pool thread and answers its action: Completed when
  // the handler returns, Error when it throws (the platform exception's
  // HRESULT, E_FAIL for any other exception). Canceling the action before
  // the handler starts keeps it from running. Throws
  // InvalidArgumentException for an empty handler. Priority and options are
  // accepted and have no further effect (every item gets a thread at once).
  static Ref<AsyncAction> RunAsync(WorkItemHandler handler,
                                   WorkItemPriority priority = WorkItemPriority::Normal,
                                   WorkItemOptions options = WorkItemOptions::None);
  // The same for a handler that does not look at its action.
  static Ref<AsyncAction> RunAsync(std::function<void()> handler,
                                   WorkItemPriority priority = WorkItemPriority::Normal,
                                   WorkItemOptions options = WorkItemOptions::None);

  // Diagnostics: pool threads alive, and those of them waiting for work.
  static std::size_t ThreadCount();
  static std::size_t IdleThreadCount();
};

}  // namespace platform::threading
