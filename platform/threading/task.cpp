/*
 * Hands task work to the pool or a context, and runs the dropped callback on the calling thread
 * when the hand-off throws or is refused, so the task still ends.
 */
#include "platform/threading/task.h"

#include "platform/threading/thread_pool.h"

namespace platform::detail {

void RunOnPool(std::function<void()> work, std::function<void()> dropped) {
  try {
    threading::ThreadPool::RunAsync(std::move(work));
  } catch (...) {
    if (dropped) dropped();
  }
}

void ScheduleTaskWork(const Ref<threading::ExecutionContext>& where, std::function<void()> work,
                      std::function<void()> dropped) {
  if (!where) {
    RunOnPool(std::move(work), std::move(dropped));
    return;
  }
  if (!where->Post(std::move(work)) && dropped) dropped();
}

std::exception_ptr ExceptionFromHResult(HRESULT hr) {
  try {
    // Thrown and caught at once because current_exception captures only an exception being
    // handled.
    ThrowHResult(hr);
  } catch (...) {
    return std::current_exception();
  }
}

void ThrowIfWaitWouldBlockContext(const TaskStateBase& state) {
  // A finished state never returns to Pending, so waiting on it cannot block.
  if (state.Peek() != TaskStateBase::State::Pending) return;
  if (threading::ExecutionContext::CaptureCurrent()) {
    throw invalid_operation("waiting for an unfinished task on the thread of an execution context");
  }
}

}  // namespace platform::detail
