// Navigation event arguments (Windows.UI.Xaml.Navigation): what a page and a
// web view are told when they are navigated to, from, or away from. Plain
// records; UI thread.
#pragma once

#include "platform/xaml/dependency_object.h"
#include "platform/xaml/value_types.h"

namespace platform::xaml::navigation {

enum class NavigationMode : std::int32_t { New = 0, Back = 1, Forward = 2, Refresh = 3 };
// The numbers are no ranking: MakePage may evict an Enabled (2) page but not a Required (1) one,
// so test for equality, not order.
enum class NavigationCacheMode : std::int32_t { Disabled = 0, Required = 1, Enabled = 2 };

// Go gives one instance to the old page, the Navigated handlers and the new page in turn. Content
// is the page arrived at, even when the old page reads it in OnNavigatedFrom.
class NavigationEventArgs : public Object {
 public:
  NavigationEventArgs(Ref<Object> content, Ref<Object> parameter, TypeName page_type, NavigationMode mode, String uri = {})
      : content_(std::move(content)), parameter_(std::move(parameter)), type_(std::move(page_type)), mode_(mode),
        uri_(std::move(uri)) {}
  const Ref<Object>& Content() const { return content_; }
  const Ref<Object>& Parameter() const { return parameter_; }
  const TypeName& SourcePageType() const { return type_; }
  // The return type is qualified because the method's own name hides the enum inside the class.
  navigation::NavigationMode NavigationMode() const { return mode_; }
  const String& Uri() const { return uri_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Navigation.NavigationEventArgs"; }

 private:
  Ref<Object> content_, parameter_;
  TypeName type_;
  navigation::NavigationMode mode_;
  String uri_;
};

// One object passes through the Navigating handlers and then the old page's OnNavigatingFrom, so a
// later reader sees what an earlier one set.
class NavigatingCancelEventArgs : public Object {
 public:
  NavigatingCancelEventArgs(TypeName page_type, NavigationMode mode) : type_(std::move(page_type)), mode_(mode) {}
  bool Cancel() const { return cancel_; }
  // A plain flag: a later handler can withdraw a cancel by setting false, since Go looks only
  // after the whole event has been raised.
  void Cancel(bool c) { cancel_ = c; }
  const TypeName& SourcePageType() const { return type_; }
  navigation::NavigationMode NavigationMode() const { return mode_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Navigation.NavigatingCancelEventArgs"; }

 private:
  TypeName type_;
  navigation::NavigationMode mode_;
  bool cancel_ = false;
};

class NavigationFailedEventArgs : public Object {
 public:
  NavigationFailedEventArgs(TypeName page_type, String message) : type_(std::move(page_type)), message_(std::move(message)) {}
  const TypeName& SourcePageType() const { return type_; }
  // This is the message text, not an exception object.
  const String& Exception() const { return message_; }
  bool Handled() const { return handled_; }
  void Handled(bool h) { handled_ = h; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Navigation.NavigationFailedEventArgs"; }

 private:
  TypeName type_;
  String message_;
  bool handled_ = false;
};

}  // namespace platform::xaml::navigation

// The name matches the type string under which frame.cpp defines the NavigationCacheMode property;
// change both together.
PLATFORM_XAML_VALUE_TYPE(platform::xaml::navigation::NavigationCacheMode, u"Windows.UI.Xaml.Navigation.NavigationCacheMode")
