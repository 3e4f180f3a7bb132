// Boxing of values into objects, and the checked casts.
//
// Kinds never convert: an Int32 box does not unbox as Int64. Boxing the empty
// string gives null. Unboxing null throws NullReferenceException; a box of
// another kind throws InvalidCastException.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/core/exception.h"
#include "platform/core/guid.h"
#include "platform/core/object.h"
#include "platform/core/string.h"

namespace platform {

// Value equality of two property values: boxes by value (IBox::ValueEquals),
// other objects by identity; null equals only null.
inline bool ValuesEqual(const Ref<Object>& a, const Ref<Object>& b);

// The value kinds a property can hold (numbered as the platform numbers them).
enum class PropertyType : std::int32_t {
  Empty = 0,
  UInt8 = 1,
  Int16 = 2,
  UInt16 = 3,
  Int32 = 4,
  UInt32 = 5,
  Int64 = 6,
  UInt64 = 7,
  Single = 8,
  Double = 9,
  Char16 = 10,
  Boolean = 11,
  String = 12,
  Inspectable = 13,
  Guid = 16,
  // A value of another value type (a structure or an enumeration).
  OtherType = 20,
  UInt8Array = 1025,
};

template <class T>
struct BoxTraits;
#define PLATFORM_BOX_KIND(T, Kind, Name)                                  \
  template <>                                                             \
  struct BoxTraits<T> {                                                   \
    static constexpr PropertyType kind = PropertyType::Kind;              \
    static constexpr const char16_t* name = Name;                         \
  };
PLATFORM_BOX_KIND(std::uint8_t, UInt8, u"Windows.Foundation.IReference`1<UInt8>")
PLATFORM_BOX_KIND(std::int16_t, Int16, u"Windows.Foundation.IReference`1<Int16>")
PLATFORM_BOX_KIND(std::uint16_t, UInt16, u"Windows.Foundation.IReference`1<UInt16>")
PLATFORM_BOX_KIND(std::int32_t, Int32, u"Windows.Foundation.IReference`1<Int32>")
PLATFORM_BOX_KIND(std::uint32_t, UInt32, u"Windows.Foundation.IReference`1<UInt32>")
PLATFORM_BOX_KIND(std::int64_t, Int64, u"Windows.Foundation.IReference`1<Int64>")
PLATFORM_BOX_KIND(std::uint64_t, UInt64, u"Windows.Foundation.IReference`1<UInt64>")
PLATFORM_BOX_KIND(float, Single, u"Windows.Foundation.IReference`1<Single>")
PLATFORM_BOX_KIND(double, Double, u"Windows.Foundation.IReference`1<Double>")
PLATFORM_BOX_KIND(char16_t, Char16, u"Windows.Foundation.IReference`1<Char16>")
PLATFORM_BOX_KIND(bool, Boolean, u"Windows.Foundation.IReference`1<Boolean>")
PLATFORM_BOX_KIND(String, String, u"Platform.String")
PLATFORM_BOX_KIND(Guid, Guid, u"Windows.Foundation.IReference`1<Guid>")
PLATFORM_BOX_KIND(std::vector<std::uint8_t>, UInt8Array, u"Windows.Foundation.IReferenceArray`1<UInt8>")
#undef PLATFORM_BOX_KIND

// Common base of all boxes, so the kind of any object can be asked.
class IBox : public Object {
 public:
  virtual PropertyType Kind() const = 0;
  // True when `other` boxes an equal value of the same type. Two NaNs are
  // equal here (an unset length stays unset); a type without == compares
  // only with itself.
  virtual bool ValueEquals(const IBox& other) const = 0;
};

template <class T>
class Box final : public IBox {
 public:
  explicit Box(T value) : value_(std::move(value)) {}
  const T& Value() const noexcept { return value_; }
  PropertyType Kind() const override { return BoxTraits<T>::kind; }
  bool ValueEquals(const IBox& other) const override {
    if (&other == this) return true;
    auto* o = dynamic_cast<const Box<T>*>(&other);
    if (o == nullptr) return false;
    if constexpr (std::is_floating_point_v<T>) {
      if (std::isnan(value_) && std::isnan(o->value_)) return true;
    }
    if constexpr (std::equality_comparable<T>) {
      return value_ == o->value_;
    } else {
      return false;
    }
  }
  String GetRuntimeClassName() const override { return String(BoxTraits<T>::name); }
  String ToString() const override;

 private:
  T value_;
};

// The kind of a value: Empty for null, Inspectable for any non-box object.
inline PropertyType KindOf(const Ref<Object>& o) {
  if (!o) return PropertyType::Empty;
  if (auto* b = dynamic_cast<const IBox*>(o.get())) return b->Kind();
  return PropertyType::Inspectable;
}

template <class T>
Ref<Object> box(T value) {
  using V = std::decay_t<T>;
  return Ref<Object>(make<Box<V>>(std::move(value)));
}
inline Ref<Object> box(const String& s) {
  if (s.IsEmpty()) return nullptr;
  return Ref<Object>(make<Box<String>>(s));
}
inline Ref<Object> box(const char16_t* s) { return box(String(s)); }

template <class T>
bool is_box_of(const Ref<Object>& o) {
  return o && dynamic_cast<const Box<T>*>(o.get()) != nullptr;
}

template <class T>
T unbox(const Ref<Object>& o) {
  if (!o) throw NullReferenceException();
  auto* b = dynamic_cast<const Box<T>*>(o.get());
  if (b == nullptr) throw InvalidCastException();
  return b->Value();
}

// The boxed value when `o` is a box of kind T; nothing for null or another
// kind (the guarded read of values from containers, settings and requests).
template <class T>
std::optional<T> try_unbox(const Ref<Object>& o) {
  auto* b = o ? dynamic_cast<const Box<T>*>(o.get()) : nullptr;
  if (b == nullptr) return std::nullopt;
  return b->Value();
}

namespace detail {
template <class T>
struct IsRefClass : std::is_base_of<Object, T> {};
}  // namespace detail

// Checked cast. For an object type: null passes as null, another type throws
// InvalidCastException. For a value kind: unbox (null throws NullReferenceException).
template <class T, class U>
auto safe_cast(const Ref<U>& o) {
  if constexpr (detail::IsRefClass<T>::value) {
    if (!o) return Ref<T>();
    auto* p = dynamic_cast<T*>(o.get());
    if (p == nullptr) throw InvalidCastException();
    return Ref<T>(p);
  } else {
    return unbox<T>(Ref<Object>(o));
  }
}

// The object as a T, or null when it is not one.
template <class T, class U>
Ref<T> as(const Ref<U>& o) {
  if (!o) return nullptr;
  return Ref<T>(dynamic_cast<T*>(o.get()));
}

inline bool ValuesEqual(const Ref<Object>& a, const Ref<Object>& b) {
  if (a.get() == b.get()) return true;
  if (!a || !b) return false;
  auto* x = dynamic_cast<const IBox*>(a.get());
  auto* y = dynamic_cast<const IBox*>(b.get());
  return x != nullptr && y != nullptr && x->ValueEquals(*y);
}

template <class T>
String Box<T>::ToString() const {
  if constexpr (std::is_same_v<T, String>) {
    return value_;
  } else if constexpr (std::is_same_v<T, Guid>) {
    return value_.ToString();
  } else if constexpr (std::is_same_v<T, bool>) {
    return String(value_ ? u"true" : u"false");
  } else if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, char16_t>) {
    return String::FromUtf8(std::to_string(value_));
  } else if constexpr (std::is_same_v<T, char16_t>) {
    return String(&value_, 1);
  } else {
    return GetRuntimeClassName();
  }
}

}  // namespace platform
