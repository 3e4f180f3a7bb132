#include "platform/core/object.h"

namespace platform {

Object::~Object() {
  // A weak control block left here (object destroyed without its count
  // reaching zero, as for stack objects) must no longer point at us.
  detail::WeakControl* ctl = weak_.load(std::memory_order_acquire);
  if (ctl != nullptr) {
    {
      std::lock_guard<std::mutex> g(ctl->lock);
      ctl->target = nullptr;
    }
    ctl->Release();
  }
}

String Object::GetRuntimeClassName() const { return String(u"Platform.Object"); }

std::int32_t Object::GetHashCode() const {
  auto v = reinterpret_cast<std::uintptr_t>(this);
  return static_cast<std::int32_t>(v ^ (v >> 32));
}

String Object::ToString() const { return GetRuntimeClassName(); }

void Object::Release() const noexcept {
  detail::WeakControl* ctl = weak_.load(std::memory_order_acquire);
  if (ctl == nullptr) {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    return;
  }
  // With weak references around, the drop to zero and the detachment of the
  // control block happen under its lock, so a concurrent Resolve either gets
  // in before (and keeps the object alive) or sees the object gone.
  std::unique_lock<std::mutex> g(ctl->lock);
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    ctl->target = nullptr;
    g.unlock();
    delete this;
  }
}

bool Object::TryAddRef() const noexcept {
  int n = refs_.load(std::memory_order_relaxed);
  while (n > 0) {
    if (refs_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) return true;
  }
  return false;
}

detail::WeakControl* Object::WeakControlBlock() const {
  detail::WeakControl* ctl = weak_.load(std::memory_order_acquire);
  if (ctl != nullptr) return ctl;
  auto* fresh = new detail::WeakControl();
  fresh->target = const_cast<Object*>(this);
  if (weak_.compare_exchange_strong(ctl, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) return fresh;
  delete fresh;
  return ctl;
}

}  // namespace platform
