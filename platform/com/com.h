// Component objects as the call library's device code uses them: 32-bit
// result codes, 128-bit identifiers, atomically counted references, a counted
// pointer and a small variant. Interfaces are C++ classes deriving virtually
// from Unknown (one count per object); asking an object for another of its
// interfaces is ComPtr::As.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace platform::com {

using HRESULT = std::int32_t;

constexpr HRESULT MakeHresult(std::uint32_t v) { return static_cast<HRESULT>(v); }
constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHresult(0x80004003);
inline constexpr HRESULT E_FAIL = MakeHresult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057);

struct GUID {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::uint8_t data4[8] = {};
  friend bool operator==(const GUID&, const GUID&) = default;
  friend auto operator<=>(const GUID&, const GUID&) = default;
};
inline constexpr GUID GUID_NULL{};
inline constexpr GUID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IMarshal{0x00000003, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IAgileObject{0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};

// The base of every counted object: one atomic count, 1 at creation; the
// object deletes itself when it drops to 0.
class Unknown {
 public:
  Unknown() = default;
  Unknown(const Unknown&) = delete;
  Unknown& operator=(const Unknown&) = delete;

  std::uint32_t AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint32_t Release() {
    const std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  std::uint32_t RefCountForTesting() const { return refs_.load(); }

  // Asking by identifier, for classes that answer a fixed table of
  // interfaces: a class lists what it answers by overriding this. The
  // default answers IUnknown only. On success *out holds the interface
  // pointer (of the asked type) with one new reference; otherwise *out is
  // null and the answer is E_NOINTERFACE. A class may refuse even IUnknown
  // (and leave *out alone) where its callers rely on that.
  virtual HRESULT QueryInterface(const GUID& iid, void** out);

 protected:
  virtual ~Unknown() = default;

 private:
  std::atomic<std::uint32_t> refs_{1};
};

// A counted pointer. Attach adopts a reference; copies take one.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ComPtr(T* p) : p_(p) { AddRefIf(); }  // takes a new reference
  ComPtr(const ComPtr& o) : p_(o.p_) { AddRefIf(); }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  ComPtr(const ComPtr<U>& o) : p_(o.Get()) { AddRefIf(); }
  ~ComPtr() { Reset(); }
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  static ComPtr Adopt(T* p) {
    ComPtr r;
    r.p_ = p;
    return r;
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* Detach() { return std::exchange(p_, nullptr); }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) static_cast<Unknown*>(p)->Release();
  }
  // Another interface of the same object (a new reference), or null.
  template <class U>
  ComPtr<U> As() const {
    return ComPtr<U>(dynamic_cast<U*>(p_));
  }
  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }

 private:
  void AddRefIf() {
    if (p_) static_cast<Unknown*>(p_)->AddRef();
  }
  T* p_ = nullptr;
};

// Makes a counted object with one reference for the caller.
template <class T, class... Args>
ComPtr<T> MakeCom(Args&&... args) {
  return ComPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

// Hands a new reference out through an out-pointer.
template <class T, class U>
HRESULT CopyOut(const ComPtr<T>& p, U** out) {
  *out = p.Get();
  if (*out) static_cast<Unknown*>(*out)->AddRef();
  return S_OK;
}

// One answer of a QueryInterface table: hands out `self` as interface I.
template <class I, class T>
HRESULT HandOut(T* self, void** out) {
  I* p = self;
  static_cast<Unknown*>(p)->AddRef();
  *out = p;
  return S_OK;
}

// A variant value: empty, 32/64-bit integers, a string, an identifier, or a
// wide (UTF-16) string.
using PROPVARIANT = std::variant<std::monostate, std::uint32_t, std::uint64_t, std::int64_t,
                                 std::string, GUID, std::u16string>;
HRESULT PropVariantCopy(PROPVARIANT* dest, const PROPVARIANT* src);
HRESULT PropVariantClear(PROPVARIANT* value);

// The variant's type code, in the published numbering (VT_EMPTY 0, VT_UI4
// 19, VT_I8 20, VT_UI8 21, VT_LPSTR 30, VT_LPWSTR 31, VT_CLSID 72).
enum VarType : std::uint16_t {
  VT_EMPTY = 0, VT_UI4 = 19, VT_I8 = 20, VT_UI8 = 21, VT_LPSTR = 30, VT_LPWSTR = 31, VT_CLSID = 72
};
VarType PropVariantType(const PROPVARIANT& value);

// A property's key: format identifier and property identifier.
struct PROPERTYKEY {
  GUID fmtid;
  std::uint32_t pid = 0;
  friend bool operator==(const PROPERTYKEY&, const PROPERTYKEY&) = default;
};

// The task allocator: blocks handed to a caller, who frees them with
// CoTaskMemFree. CoTaskMemAlloc answers null when memory is short (or when a
// test made the next allocations fail).
void* CoTaskMemAlloc(std::size_t bytes);
void CoTaskMemFree(void* block);
// Tests: the next `count` allocations fail.
void FailNextCoTaskMemAllocsForTesting(int count);

}  // namespace platform::com
