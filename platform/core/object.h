// The object model: reference-counted objects, strong and weak handles.
//
// Every object starts life with one reference that its creator owns;
// make<T>() adopts it, so a constructor may hand `this` out as a Ref without
// the object being destroyed when that temporary Ref goes away. An object
// built on the stack or as a member is never deleted by its references.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

#include "platform/core/string.h"

namespace platform {

class Object;

namespace detail {

// Shared between an object and its weak references; outlives the object.
struct WeakControl {
  std::atomic<int> refs{1};
  std::mutex lock;
  Object* target = nullptr;

  void AddRef() noexcept { refs.fetch_add(1, std::memory_order_relaxed); }
  void Release() noexcept {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
};

}  // namespace detail

class Object {
 public:
  Object() noexcept = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();

  // The runtime class name, such as "GUI.CValueContainer".
  virtual String GetRuntimeClassName() const;
  // Identity hash of this object.
  virtual std::int32_t GetHashCode() const;
  // Text form; by default the runtime class name.
  virtual String ToString() const;

  void AddRef() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() const noexcept;
  // Number of strong references (for diagnostics and tests).
  int RefCount() const noexcept { return refs_.load(std::memory_order_relaxed); }

  // Weak-reference support: the control block, created on first use.
  detail::WeakControl* WeakControlBlock() const;
  // Takes a strong reference unless the count already reached zero.
  bool TryAddRef() const noexcept;

 private:
  template <class T, class... A>
  friend class MakeAccess;
  mutable std::atomic<int> refs_{1};
  mutable std::atomic<detail::WeakControl*> weak_{nullptr};
};

struct AdoptRef {};

// A nullable strong handle to an Object (the `^` of the original platform).
template <class T>
class Ref {
 public:
  using element_type = T;

  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  Ref(T* p) noexcept : p_(p) {
    if (p_) p_->AddRef();
  }
  Ref(T* p, AdoptRef) noexcept : p_(p) {}
  Ref(const Ref& o) noexcept : Ref(o.p_) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) noexcept : Ref(static_cast<T*>(o.get())) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(Ref<U>&& o) noexcept : p_(static_cast<T*>(o.detach())) {}
  ~Ref() {
    if (p_) p_->Release();
  }

  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  T* detach() noexcept { return std::exchange(p_, nullptr); }
  void reset() noexcept { Ref().swap(*this); }
  void swap(Ref& o) noexcept { std::swap(p_, o.p_); }

  template <class U>
  bool operator==(const Ref<U>& o) const noexcept {
    return static_cast<const void*>(p_) == static_cast<const void*>(o.get());
  }
  bool operator==(std::nullptr_t) const noexcept { return p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

// Creates an object and adopts the reference it was born with.
template <class T, class... A>
Ref<T> make(A&&... args) {
  static_assert(std::is_base_of_v<Object, T>, "make<T> needs a platform::Object");
  return Ref<T>(new T(std::forward<A>(args)...), AdoptRef{});
}

// A weak handle: resolves to null once the object is gone. Safe to resolve
// from any thread while another drops the last strong reference.
template <class T>
class WeakRef {
 public:
  WeakRef() noexcept = default;
  WeakRef(std::nullptr_t) noexcept {}
  WeakRef(const T* p) : ctl_(p ? p->WeakControlBlock() : nullptr), p_(const_cast<T*>(p)) {
    if (ctl_) ctl_->AddRef();
  }
  WeakRef(const Ref<T>& r) : WeakRef(r.get()) {}
  WeakRef(const WeakRef& o) noexcept : ctl_(o.ctl_), p_(o.p_) {
    if (ctl_) ctl_->AddRef();
  }
  WeakRef(WeakRef&& o) noexcept : ctl_(std::exchange(o.ctl_, nullptr)), p_(std::exchange(o.p_, nullptr)) {}
  ~WeakRef() {
    if (ctl_) ctl_->Release();
  }
  WeakRef& operator=(WeakRef o) noexcept {
    std::swap(ctl_, o.ctl_);
    std::swap(p_, o.p_);
    return *this;
  }

  // A strong reference, or null when the object is gone.
  Ref<T> Resolve() const {
    if (!ctl_) return nullptr;
    std::lock_guard<std::mutex> g(ctl_->lock);
    if (ctl_->target == nullptr || !ctl_->target->TryAddRef()) return nullptr;
    return Ref<T>(p_, AdoptRef{});
  }
  Ref<T> lock() const { return Resolve(); }
  bool expired() const { return !Resolve(); }

 private:
  detail::WeakControl* ctl_ = nullptr;
  T* p_ = nullptr;
};

// Hash and equality for Ref keys (identity).
struct RefHash {
  template <class T>
  std::size_t operator()(const Ref<T>& r) const noexcept {
    return std::hash<const void*>()(r.get());
  }
};

}  // namespace platform

template <class T>
struct std::hash<platform::Ref<T>> {
  std::size_t operator()(const platform::Ref<T>& r) const noexcept {
    return std::hash<const void*>()(r.get());
  }
};
