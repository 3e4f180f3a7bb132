// Page navigation: Page and Frame, and the activation of types by name.
//
// Frame::Navigate(type, parameter) makes the page through the type
// activator (the program's XAML type table installs one; code and tests
// register factories by name), asks the current page (OnNavigatingFrom, which
// may cancel), shows the new page as the frame's content, tells the old page
// (OnNavigatedFrom), raises Navigated and tells the new page
// (OnNavigatedTo). A new navigation pushes the old entry on the back stack
// and clears the forward stack; GoBack / GoForward move between them (the
// page is made again unless its NavigationCacheMode keeps it). An unknown
// type raises NavigationFailed and answers false. UI thread only.
#pragma once

#include <functional>
#include <vector>

#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/navigation/navigation_args.h"

namespace platform::xaml {

// Makes objects of the program's types by full type name.
class TypeActivator {
 public:
  using Factory = std::function<Ref<Object>()>;
  static void Register(const String& type_name, Factory factory);
  // The program's fallback (its XAML type table) for names not registered.
  static void SetFallback(std::function<Ref<Object>(const String&)> fallback);
  // Null when the type is unknown.
  static Ref<Object> Activate(const String& type_name);
};

}  // namespace platform::xaml

namespace platform::xaml::controls {

class Frame;

class Page : public UserControl {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.Page")
  XAML_DP(navigation::NavigationCacheMode, NavigationCacheMode)
  XAML_DP_REF(AppBar, TopAppBar)
  XAML_DP_REF(AppBar, BottomAppBar)
  // The frame showing the page (null when none).
  Ref<controls::Frame> Frame() const;

 protected:
  friend class controls::Frame;
  virtual void OnNavigatedTo(const Ref<navigation::NavigationEventArgs>& e) { (void)e; }
  virtual void OnNavigatingFrom(const Ref<navigation::NavigatingCancelEventArgs>& e) { (void)e; }
  virtual void OnNavigatedFrom(const Ref<navigation::NavigationEventArgs>& e) { (void)e; }
  Size MeasureOverride(Size available) override;
  Size ArrangeOverride(Size final_size) override;
  void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) override;

 private:
  WeakRef<controls::Frame> frame_;
};

struct PageStackEntry {
  TypeName SourcePageType;
  Ref<Object> Parameter;
};

class Frame : public ContentControl {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.Frame")
  bool Navigate(const TypeName& page_type, const Ref<Object>& parameter = nullptr);
  bool Navigate(const String& page_type_name, const Ref<Object>& parameter = nullptr) {
    return Navigate(TypeName{page_type_name}, parameter);
  }
  bool CanGoBack() const { return !back_.empty(); }
  bool CanGoForward() const { return !forward_.empty(); }
  void GoBack();
  void GoForward();
  std::int32_t BackStackDepth() const { return static_cast<std::int32_t>(back_.size()); }
  const std::vector<PageStackEntry>& BackStack() const { return back_; }
  const std::vector<PageStackEntry>& ForwardStack() const { return forward_; }
  const TypeName& CurrentSourcePageType() const { return current_.SourcePageType; }
  const TypeName& SourcePageType() const { return current_.SourcePageType; }
  std::int32_t CacheSize() const { return cache_size_; }
  void CacheSize(std::int32_t n) { cache_size_ = n; }

  Event<Ref<Object>, Ref<navigation::NavigationEventArgs>> Navigated;
  Event<Ref<Object>, Ref<navigation::NavigatingCancelEventArgs>> Navigating;
  Event<Ref<Object>, Ref<navigation::NavigationFailedEventArgs>> NavigationFailed;

 private:
  bool Go(PageStackEntry to, navigation::NavigationMode mode);  // by value: the stacks change
  Ref<Object> MakePage(const TypeName& type);
  PageStackEntry current_;
  std::vector<PageStackEntry> back_, forward_;
  std::vector<std::pair<String, Ref<Page>>> cache_;
  std::int32_t cache_size_ = 10;
  bool navigating_ = false;
};

}  // namespace platform::xaml::controls

PLATFORM_XAML_VALUE_TYPE(platform::xaml::navigation::NavigationMode, u"Windows.UI.Xaml.Navigation.NavigationMode")
