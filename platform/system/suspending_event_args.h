// The arguments of the application's Suspending event and their deferral.
//
// A suspension is complete once the handlers that saw it have returned and
// every deferral a handler took (GetDeferral) has been completed; then the
// completion handler given at construction runs, once, on the thread that
// completed last. A handler that has work to finish after it returns takes
// a deferral and completes it when done; one that takes none lets the
// suspension complete as soon as it returns.
// Threading: any thread; Complete of one deferral twice counts once.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "platform/core/object.h"

namespace platform::system {

namespace detail {
// What the args, their operation and their deferrals share.
struct SuspensionCount {
  explicit SuspensionCount(std::function<void()> done) : on_done(std::move(done)) {}
  // One for the raise itself (released by HandlersReturned), one per deferral.
  std::atomic<int> outstanding{1};
  std::function<void()> on_done;
  void Release() {
    if (outstanding.fetch_sub(1, std::memory_order_acq_rel) == 1 && on_done) {
      auto done = std::move(on_done);
      on_done = nullptr;
      done();
    }
  }
};
}  // namespace detail

class SuspendingDeferral : public Object {
 public:
  explicit SuspendingDeferral(std::shared_ptr<detail::SuspensionCount> count) : count_(std::move(count)) {}
  String GetRuntimeClassName() const override { return u"Windows.ApplicationModel.SuspendingDeferral"; }
  // Says that the work this deferral held back is done.
  void Complete() {
    if (!completed_.exchange(true)) count_->Release();
  }

 private:
  std::shared_ptr<detail::SuspensionCount> count_;
  std::atomic<bool> completed_{false};
};

class SuspendingOperation : public Object {
 public:
  explicit SuspendingOperation(std::shared_ptr<detail::SuspensionCount> count) : count_(std::move(count)) {}
  String GetRuntimeClassName() const override { return u"Windows.ApplicationModel.SuspendingOperation"; }
  // Holds the suspension back until the deferral is completed.
  Ref<SuspendingDeferral> GetDeferral() {
    count_->outstanding.fetch_add(1, std::memory_order_acq_rel);
    return make<SuspendingDeferral>(count_);
  }

 private:
  std::shared_ptr<detail::SuspensionCount> count_;
};

class SuspendingEventArgs : public Object {
 public:
  // `done` runs once the suspension is complete.
  explicit SuspendingEventArgs(std::function<void()> done)
      : count_(std::make_shared<detail::SuspensionCount>(std::move(done))),
        operation_(make<platform::system::SuspendingOperation>(count_)) {}
  String GetRuntimeClassName() const override { return u"Windows.ApplicationModel.SuspendingEventArgs"; }
  const Ref<platform::system::SuspendingOperation>& SuspendingOperation() const { return operation_; }
  // Called by whoever raised the event once every handler has returned.
  void HandlersReturned() {
    if (!raised_.exchange(true)) count_->Release();
  }

 private:
  std::shared_ptr<detail::SuspensionCount> count_;
  Ref<platform::system::SuspendingOperation> operation_;
  std::atomic<bool> raised_{false};
};

}  // namespace platform::system
