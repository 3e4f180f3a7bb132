// The asynchronous operation model: AsyncAction (no result) and
// AsyncOperation<T> (a result of type T), each with an optional progress
// channel.
//
// An operation starts in Started and ends exactly once in Completed,
// Canceled or Error; that end is reported to the one completion handler.
// A handler set on a finished operation runs at once on the setting thread.
// Cancel ends a running operation at once with Canceled (and tells the
// producer through its cancel hook), so whoever waits for the report never
// hangs on a producer that does not finish; what the producer reports after
// that is dropped.
//
// Producer side: Complete(...), Fail(hr), ReportCanceled(), OnCancel(hook),
// ReportProgress(p) (on the progress variants).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/core/exception.h"
#include "platform/core/hresult.h"
#include "platform/core/object.h"

namespace platform {

enum class AsyncStatus : std::int32_t { Started = 0, Completed = 1, Canceled = 2, Error = 3 };

// Setting a second completion or progress handler.
inline constexpr HRESULT kErrorIllegalDelegateAssignment = static_cast<HRESULT>(0x80000018u);

// What every asynchronous operation offers (IAsyncInfo).
class AsyncInfo : public Object {
 public:
  ~AsyncInfo() override;

  std::uint32_t Id() const noexcept { return id_; }
  AsyncStatus Status() const;
  // The failure code when Status is Error, else S_OK.
  HRESULT ErrorCode() const;
  // Ends a running operation with Canceled; nothing for a finished one.
  void Cancel();
  // Drops the handlers; the status stays readable.
  void Close();

  // ---- Producer side ----
  // True once a consumer has canceled the operation.
  bool IsCancellationRequested() const;
  // Runs `hook` when a consumer cancels the running operation (before the
  // Canceled report). One hook; a later call replaces it. Runs at once when
  // the operation was already canceled.
  void OnCancel(std::function<void()> hook);
  // Ends the operation with Error and `error` (E_FAIL for a success code).
  // False when it had already ended.
  bool Fail(HRESULT error);
  // Ends the operation with Canceled. False when it had already ended.
  bool ReportCanceled();

 protected:
  AsyncInfo();

  // Installs the typed completion call. Throws kErrorIllegalDelegateAssignment
  // when one was set before; runs it at once for a finished operation.
  void SetCompletedInvoker(std::function<void(AsyncStatus)> invoker);

  // Ends the operation with `status`, running `store` under the lock first.
  template <class Store>
  bool Finish(AsyncStatus status, HRESULT error, Store&& store) {
    std::function<void(AsyncStatus)> invoker;
    {
      std::lock_guard<std::mutex> g(lock_);
      if (status_ != AsyncStatus::Started) return false;
      store();
      status_ = status;
      error_ = error;
      invoker = std::move(invoker_);
      invoker_ = nullptr;
      cancel_hook_ = nullptr;
    }
    Report(std::move(invoker), status);
    return true;
  }

  // Throws what GetResults throws when the status is not Completed.
  void ThrowUnlessCompletedLocked() const;

  mutable std::mutex lock_;

 private:
  void Report(std::function<void(AsyncStatus)> invoker, AsyncStatus status);

  const std::uint32_t id_;
  AsyncStatus status_ = AsyncStatus::Started;
  HRESULT error_ = S_OK;
  bool handler_set_ = false;
  bool cancel_requested_ = false;
  std::function<void(AsyncStatus)> invoker_;
  std::function<void()> cancel_hook_;
};

// An operation without a result (IAsyncAction).
class AsyncAction : public AsyncInfo {
 public:
  using CompletedHandler = std::function<void(const Ref<AsyncAction>&, AsyncStatus)>;

  AsyncAction() = default;

  static Ref<AsyncAction> Create() { return make<AsyncAction>(); }
  static Ref<AsyncAction> FromCompleted();
  static Ref<AsyncAction> FromError(HRESULT error);
  static Ref<AsyncAction> FromCanceled();

  // The completion handler (one per operation).
  void Completed(CompletedHandler handler);
  // Nothing when Completed; throws the error for Error, OperationCanceledException
  // for Canceled and E_ILLEGAL_METHOD_CALL while still running.
  void GetResults() const;

  // Producer: ends the action with Completed.
  bool Complete();
};

// An operation with a result (IAsyncOperation<T>).
template <class T>
class AsyncOperation : public AsyncInfo {
 public:
  using ResultType = T;
  using CompletedHandler = std::function<void(const Ref<AsyncOperation<T>>&, AsyncStatus)>;

  AsyncOperation() = default;

  static Ref<AsyncOperation<T>> Create() { return make<AsyncOperation<T>>(); }
  static Ref<AsyncOperation<T>> FromResult(T value) {
    auto op = Create();
    op->Complete(std::move(value));
    return op;
  }
  static Ref<AsyncOperation<T>> FromError(HRESULT error) {
    auto op = Create();
    op->Fail(error);
    return op;
  }

  void Completed(CompletedHandler handler) {
    if (!handler) return;
    SetCompletedInvoker([this, h = std::move(handler)](AsyncStatus s) { h(Ref<AsyncOperation<T>>(this), s); });
  }

  // The result when Completed; throws as AsyncAction::GetResults otherwise.
  T GetResults() const {
    std::lock_guard<std::mutex> g(lock_);
    ThrowUnlessCompletedLocked();
    return *result_;
  }

  // Producer: ends the operation with Completed and `value`.
  bool Complete(T value) {
    return Finish(AsyncStatus::Completed, S_OK, [&] { result_.emplace(std::move(value)); });
  }

 private:
  std::optional<T> result_;
};

namespace detail {

// The progress handler of an operation.
template <class Self, class P>
class ProgressChannel {
 public:
  using Handler = std::function<void(const Ref<Self>&, const P&)>;

  void Set(Handler h) {
    std::lock_guard<std::mutex> g(lock_);
    if (set_) throw Exception(kErrorIllegalDelegateAssignment);
    set_ = true;
    handler_ = std::move(h);
  }
  void Report(Self* self, const P& progress) {
    Handler h;
    {
      std::lock_guard<std::mutex> g(lock_);
      h = handler_;
    }
    if (h && self->Status() == AsyncStatus::Started) h(Ref<Self>(self), progress);
  }
  void Clear() {
    std::lock_guard<std::mutex> g(lock_);
    handler_ = nullptr;
  }

 private:
  std::mutex lock_;
  bool set_ = false;
  Handler handler_;
};

}  // namespace detail

// An action that reports progress of type P.
template <class P>
class AsyncActionWithProgress : public AsyncAction {
 public:
  using ProgressHandler = typename detail::ProgressChannel<AsyncActionWithProgress<P>, P>::Handler;

  static Ref<AsyncActionWithProgress<P>> Create() { return make<AsyncActionWithProgress<P>>(); }

  void Progress(ProgressHandler handler) { progress_.Set(std::move(handler)); }
  // Producer: reports progress while the action runs.
  void ReportProgress(const P& progress) { progress_.Report(this, progress); }

 private:
  detail::ProgressChannel<AsyncActionWithProgress<P>, P> progress_;
};

// An operation with a result of type T that reports progress of type P.
template <class T, class P>
class AsyncOperationWithProgress : public AsyncOperation<T> {
 public:
  using ProgressHandler = typename detail::ProgressChannel<AsyncOperationWithProgress<T, P>, P>::Handler;

  static Ref<AsyncOperationWithProgress<T, P>> Create() { return make<AsyncOperationWithProgress<T, P>>(); }

  void Progress(ProgressHandler handler) { progress_.Set(std::move(handler)); }
  void ReportProgress(const P& progress) { progress_.Report(this, progress); }

 private:
  detail::ProgressChannel<AsyncOperationWithProgress<T, P>, P> progress_;
};

}  // namespace platform
