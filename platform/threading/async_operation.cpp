/*
 * Keeps the status, error and callbacks of an asynchronous operation behind one mutex.
 * Cancellation and late handler registration take what they need under the lock and call back
 * after releasing it, so a callback may use the object again without deadlock. A handler set while
 * the operation is Started is stored; one set afterwards runs at once on the setting thread.
 */
#include "platform/threading/async_operation.h"

#include <atomic>

namespace platform {

namespace {
std::uint32_t NextAsyncId() {
  static std::atomic<std::uint32_t> next{1};
  // The atomic increment alone keeps ids distinct until 32 bits wrap; no other data is ordered by
  // it, so relaxed is enough.
  return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

AsyncInfo::AsyncInfo() : id_(NextAsyncId()) {}

AsyncInfo::~AsyncInfo() = default;

AsyncStatus AsyncInfo::Status() const {
  std::lock_guard<std::mutex> g(lock_);
  return status_;
}

HRESULT AsyncInfo::ErrorCode() const {
  std::lock_guard<std::mutex> g(lock_);
  return error_;
}

bool AsyncInfo::IsCancellationRequested() const {
  std::lock_guard<std::mutex> g(lock_);
  return cancel_requested_;
}

// Only a Started operation gets past the status test, so a second call does nothing. The status is
// already Canceled when the hook runs, and the hook runs before the completion handler.
void AsyncInfo::Cancel() {
  std::function<void()> hook;
  std::function<void(AsyncStatus)> invoker;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (status_ != AsyncStatus::Started) return;
    cancel_requested_ = true;
    status_ = AsyncStatus::Canceled;
    hook = std::move(cancel_hook_);
    cancel_hook_ = nullptr;
    invoker = std::move(invoker_);
    invoker_ = nullptr;
  }
  Ref<AsyncInfo> keep(this);  // a handler may drop the last outside reference
  if (hook) hook();
  if (invoker) invoker(AsyncStatus::Canceled);
}

// Drops both callbacks uncalled and leaves the status alone. handler_set_ is not reset, so an
// operation that had a handler still refuses another.
void AsyncInfo::Close() {
  std::function<void(AsyncStatus)> invoker;
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> g(lock_);
    invoker = std::move(invoker_);
    invoker_ = nullptr;
    hook = std::move(cancel_hook_);
    cancel_hook_ = nullptr;
  }
  // Destroyed here, outside the lock.
}

// After a cancel request the hook runs at once on the calling thread; while Started it is stored,
// replacing any earlier one; otherwise it is dropped.
void AsyncInfo::OnCancel(std::function<void()> hook) {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!cancel_requested_) {
      if (status_ == AsyncStatus::Started) cancel_hook_ = std::move(hook);
      return;
    }
  }
  if (hook) hook();
}

bool AsyncInfo::Fail(HRESULT error) {
  // Keeps a success code from being reported with an Error status: Fail(S_OK) passes on E_FAIL.
  if (SUCCEEDED(error)) error = E_FAIL;
  return Finish(AsyncStatus::Error, error, [] {});
}

bool AsyncInfo::ReportCanceled() { return Finish(AsyncStatus::Canceled, S_OK, [] {}); }

void AsyncInfo::SetCompletedInvoker(std::function<void(AsyncStatus)> invoker) {
  AsyncStatus finished;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (handler_set_) throw Exception(kErrorIllegalDelegateAssignment);
    handler_set_ = true;
    if (status_ == AsyncStatus::Started) {
      invoker_ = std::move(invoker);
      return;
    }
    finished = status_;
  }
  Report(std::move(invoker), finished);
}

void AsyncInfo::Report(std::function<void(AsyncStatus)> invoker, AsyncStatus status) {
  if (!invoker) return;
  Ref<AsyncInfo> keep(this);
  invoker(status);
}

// The caller must hold lock_. The mutex is not recursive, so reading through Status() here would
// deadlock.
void AsyncInfo::ThrowUnlessCompletedLocked() const {
  switch (status_) {
    case AsyncStatus::Completed: return;
    case AsyncStatus::Error: ThrowHResult(error_);
    case AsyncStatus::Canceled: throw OperationCanceledException();
    case AsyncStatus::Started: break;
  }
  throw COMException(E_ILLEGAL_METHOD_CALL);
}

// ---- AsyncAction ----

Ref<AsyncAction> AsyncAction::FromCompleted() {
  auto a = Create();
  a->Complete();
  return a;
}

Ref<AsyncAction> AsyncAction::FromError(HRESULT error) {
  auto a = Create();
  a->Fail(error);
  return a;
}

Ref<AsyncAction> AsyncAction::FromCanceled() {
  auto a = Create();
  a->ReportCanceled();
  return a;
}

void AsyncAction::Completed(CompletedHandler handler) {
  if (!handler) return;
  // The lambda may be stored in this very object, so it captures a plain this; a captured Ref
  // would form a cycle. Cancel and Report hold their own reference while it runs.
  SetCompletedInvoker([this, h = std::move(handler)](AsyncStatus s) { h(Ref<AsyncAction>(this), s); });
}

void AsyncAction::GetResults() const {
  std::lock_guard<std::mutex> g(lock_);
  ThrowUnlessCompletedLocked();
}

bool AsyncAction::Complete() { return Finish(AsyncStatus::Completed, S_OK, [] {}); }

}  // namespace platform
