// Declaration helpers for the dependency properties of this layer's classes:
// a static accessor of the property and a typed getter and setter pair, and
// (in the .cpp) the registration, done while the program starts so that
// lookup by name (binding and animation paths) finds every property.
#pragma once

#include "platform/xaml/dependency_object.h"

// Value property (a boxed value type, or String).
#define XAML_DP(Type, Name)                                          \
  static const ::platform::Ref<::platform::xaml::DependencyProperty>& Name##Property(); \
  Type Name() const { return this->template Get<Type>(Name##Property()); } \
  void Name(Type v) { this->SetValue(Name##Property(), ::platform::box(std::move(v))); }

// Object property.
#define XAML_DP_REF(Type, Name)                                      \
  static const ::platform::Ref<::platform::xaml::DependencyProperty>& Name##Property(); \
  ::platform::Ref<Type> Name() const { return this->template GetRef<Type>(Name##Property()); } \
  void Name(::platform::Ref<Type> v) { this->SetValue(Name##Property(), ::platform::Ref<::platform::Object>(std::move(v))); }

// Attached property: static Get/Set taking the element.
#define XAML_ATTACHED(Type, Name)                                    \
  static const ::platform::Ref<::platform::xaml::DependencyProperty>& Name##Property(); \
  static Type Get##Name(const ::platform::xaml::DependencyObject* o) { return o->Get<Type>(Name##Property()); } \
  static void Set##Name(::platform::xaml::DependencyObject* o, Type v) { o->SetValue(Name##Property(), ::platform::box(std::move(v))); }

// Definitions (in a .cpp). OWNER is the runtime class name of Class.
#define XAML_DEFINE_DP_EX(Class, Name, TypeStr, Default, Options, Callback)                              \
  const ::platform::Ref<::platform::xaml::DependencyProperty>& Class::Name##Property() {                 \
    static auto dp = ::platform::xaml::DependencyProperty::Make<Class>(u## #Name, TypeStr, Class::kTypeName, \
                                                                        Default, Options, Callback);      \
    return dp;                                                                                           \
  }                                                                                                      \
  [[maybe_unused]] static const bool kRegistered_##Class##_##Name = (Class::Name##Property(), true);
#define XAML_DEFINE_DP(Class, Name, TypeStr, Default) XAML_DEFINE_DP_EX(Class, Name, TypeStr, Default, {}, nullptr)
#define XAML_DEFINE_DP_LAYOUT(Class, Name, TypeStr, Default) \
  XAML_DEFINE_DP_EX(Class, Name, TypeStr, Default, (::platform::xaml::DependencyProperty::Options{.effect = ::platform::xaml::PropertyEffect::Measure}), nullptr)
#define XAML_DEFINE_ATTACHED(Class, Name, TypeStr, Default, Effect)                                      \
  const ::platform::Ref<::platform::xaml::DependencyProperty>& Class::Name##Property() {                 \
    static auto dp = ::platform::xaml::DependencyProperty::RegisterInternal(                              \
        u## #Name, TypeStr, Class::kTypeName, Default,                                                    \
        ::platform::xaml::DependencyProperty::Options{.attached = true, .effect = Effect}, nullptr);      \
    return dp;                                                                                           \
  }                                                                                                      \
  [[maybe_unused]] static const bool kRegistered_##Class##_##Name = (Class::Name##Property(), true);

// A property any object may carry and that flows down the tree (font and
// foreground: shared by controls and text elements).
#define XAML_DEFINE_DP_SHARED(Class, Name, TypeStr, Default, Effect)                                   \
  const ::platform::Ref<::platform::xaml::DependencyProperty>& Class::Name##Property() {                 \
    static auto dp = ::platform::xaml::DependencyProperty::RegisterInternal(                              \
        u## #Name, TypeStr, Class::kTypeName, Default,                                                    \
        ::platform::xaml::DependencyProperty::Options{.inherits = true, .effect = Effect},                \
        [](const ::platform::xaml::DependencyObject*) { return true; });                                  \
    return dp;                                                                                           \
  }                                                                                                      \
  [[maybe_unused]] static const bool kRegistered_##Class##_##Name = (Class::Name##Property(), true);

// The runtime class name of a class of this layer.
#define XAML_TYPE_NAME(Name)                                                      \
  static constexpr const char16_t* kTypeName = Name;                               \
  ::platform::String GetRuntimeClassName() const override { return kTypeName; }
