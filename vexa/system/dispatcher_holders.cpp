/*
 * Keeps one dispatcher reference under a mutex, filled either by the first offer or by the latest
 * replacement.
 */
#include "vexa/system/dispatcher_holders.h"

namespace voip {

DispatcherHolder g_coreDispatcher;
DispatcherHolder g_captureDispatcher;

platform::Ref<platform::Object> DispatcherHolder::Get() const {
  std::lock_guard<std::mutex> guard(lock_);
  return held_;
}

int DispatcherHolder::Offer(const SystemObjects* objects) {
  if (objects == nullptr) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  // Test and store share one lock, so only one of two racing offers is kept.
  if (held_) return -1;
  if (objects->dispatcher) held_ = objects->dispatcher;
  return 0;
}

int DispatcherHolder::Replace(const SystemObjects* objects) {
  if (objects == nullptr) return 0;
  platform::Ref<platform::Object> old;
  {
    std::lock_guard<std::mutex> guard(lock_);
    old = std::move(held_);
    held_ = objects->dispatcher;
  }
  return 0;  // the old reference is released here, outside the lock
}

void DispatcherHolder::ResetForTest() {
  // Declared before the guard, so it is destroyed after the unlock.
  platform::Ref<platform::Object> old;
  std::lock_guard<std::mutex> guard(lock_);
  old = std::move(held_);
  held_ = nullptr;
}

}  // namespace voip
