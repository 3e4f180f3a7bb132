// Helpers for the XAML type entries of GUI classes: a member of a type
// table made from a class's getter (and setter), values boxed and unboxed
// by their C++ type (object references pass as they are, a value of
// another kind reads as null), and an activator for classes made without
// arguments. Used by the Register...Types functions of the GUI folders,
// which the program's type table calls at start-up. Threading: start-up
// registration, member calls on the UI thread. Failures: a getter called
// on an object of another class answers null; a setter does nothing.
#pragma once

#include <functional>
#include <type_traits>

#include "platform/core/box.h"
#include "platform/core/object.h"
#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI::xaml_members {

template <class V>
platform::Ref<platform::Object> ToObject(const V& value) {
  if constexpr (std::is_convertible_v<V, platform::Ref<platform::Object>>) {
    return platform::Ref<platform::Object>(value);
  } else {
    return platform::box(value);
  }
}

template <class V>
V FromObject(const platform::Ref<platform::Object>& value) {
  if constexpr (std::is_convertible_v<V, platform::Ref<platform::Object>>) {
    return platform::as<typename V::element_type>(value);
  } else if constexpr (std::is_same_v<V, platform::String>) {
    return value ? value->ToString() : platform::String();
  } else {
    auto v = platform::try_unbox<V>(value);
    return v ? *v : V{};
  }
}

// A read-only member over a getter of T (const or, for values made on
// first read, not).
template <class T, class G>
platform::xaml::markup::XamlMember MemberOf(const char16_t* name, const char16_t* type, G getter) {
  platform::xaml::markup::XamlMember m{platform::String(name), platform::String(type), {}, {}};
  m.getter = [getter](const platform::Ref<platform::Object>& instance) -> platform::Ref<platform::Object> {
    auto self = platform::as<T>(instance);
    return self ? ToObject(std::invoke(getter, *self)) : nullptr;
  };
  return m;
}
template <class T, class R>
platform::xaml::markup::XamlMember Get(const char16_t* name, const char16_t* type, R (T::*getter)() const) {
  return MemberOf<T>(name, type, getter);
}
template <class T, class R>
platform::xaml::markup::XamlMember GetMutable(const char16_t* name, const char16_t* type, R (T::*getter)()) {
  return MemberOf<T>(name, type, getter);
}

// A read-write member.
template <class T, class V>
platform::xaml::markup::XamlMember WithSetter(platform::xaml::markup::XamlMember m, void (T::*setter)(V)) {
  m.setter = [setter](const platform::Ref<platform::Object>& instance, const platform::Ref<platform::Object>& value) {
    if (auto self = platform::as<T>(instance)) (self.get()->*setter)(FromObject<std::decay_t<V>>(value));
  };
  return m;
}
template <class T, class R, class V>
platform::xaml::markup::XamlMember GetSet(const char16_t* name, const char16_t* type, R (T::*getter)() const,
                                          void (T::*setter)(V)) {
  return WithSetter<T>(MemberOf<T>(name, type, getter), setter);
}
template <class T, class R, class V>
platform::xaml::markup::XamlMember GetSetMutable(const char16_t* name, const char16_t* type, R (T::*getter)(),
                                                 void (T::*setter)(V)) {
  return WithSetter<T>(MemberOf<T>(name, type, getter), setter);
}

// A member that a dependency property carries: markup bindings on it bind
// the property (plain values still go through the setter).
inline platform::xaml::markup::XamlMember WithProperty(platform::xaml::markup::XamlMember m,
                                                       const platform::Ref<platform::xaml::DependencyProperty>& p) {
  m.dependency_property = p;
  return m;
}

template <class T>
std::function<platform::Ref<platform::Object>()> Maker() {
  return [] { return platform::Ref<platform::Object>(platform::make<T>()); };
}

}  // namespace GUI::xaml_members
