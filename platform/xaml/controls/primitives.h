// ScrollViewer, Popup, AppBar and WebView.
//
// ScrollViewer measures its content without a bound in each direction that
// scrolls (scroll-bar visibility not Disabled), keeps the offsets within
// [0, extent - viewport] and places the content shifted by them;
// ScrollToVerticalOffset / ScrollToHorizontalOffset move at once and raise
// ViewChanged. It always hosts its content itself (a Template is ignored).
//
// Popup: while IsOpen its Child is a layout root of its own, placed at the
// popup's position in the window plus its offsets, sized to its desired
// size, inheriting DataContext and resources from the popup. Open popups are
// kept in order; a light dismiss (a tap outside) closes the topmost open
// popups that allow it, and every open AppBar that is not sticky. Closing
// raises Closed.
//
// WebView is a record: it notes the addresses and scripts it was given and
// raises its events when the driver (or the later window) reports them.
// UI thread only.
#pragma once

#include <vector>

#include "platform/xaml/controls/control.h"
#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/navigation/navigation_args.h"

namespace platform::xaml::controls {

class ScrollViewerViewChangedEventArgs : public Object {
 public:
  explicit ScrollViewerViewChangedEventArgs(bool intermediate) : intermediate_(intermediate) {}
  bool IsIntermediate() const { return intermediate_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Controls.ScrollViewerViewChangedEventArgs"; }

 private:
  bool intermediate_;
};

class ScrollViewer : public ContentControl {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.ScrollViewer")
  XAML_DP(double, HorizontalOffset)
  XAML_DP(double, VerticalOffset)
  XAML_DP(double, ViewportWidth)
  XAML_DP(double, ViewportHeight)
  XAML_DP(double, ExtentWidth)
  XAML_DP(double, ExtentHeight)
  XAML_DP(double, ScrollableWidth)
  XAML_DP(double, ScrollableHeight)
  XAML_DP(controls::ScrollBarVisibility, HorizontalScrollBarVisibility)
  XAML_DP(controls::ScrollBarVisibility, VerticalScrollBarVisibility)
  XAML_DP(controls::ScrollMode, HorizontalScrollMode)
  XAML_DP(controls::ScrollMode, VerticalScrollMode)
  XAML_DP(float, ZoomFactor)
  void ScrollToVerticalOffset(double offset);
  void ScrollToHorizontalOffset(double offset);
  Event<Ref<Object>, Ref<ScrollViewerViewChangedEventArgs>> ViewChanged;
  const Ref<UIElement>& ContentElement() const { return shown_; }

 protected:
  Size MeasureOverride(Size available) override;
  Size ArrangeOverride(Size final_size) override;
  void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) override;
  void OnRoutedEvent(RoutedEventId id, const Ref<RoutedEventArgs>& args) override;

 private:
  void Show();
  void SetOffsets(double h, double v);
  Ref<UIElement> shown_;
};

}  // namespace platform::xaml::controls

namespace platform::xaml::controls::primitives {

class Popup : public FrameworkElement {
 public:
  Popup();
  ~Popup() override;
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.Primitives.Popup")
  XAML_DP_REF(UIElement, Child)
  XAML_DP(bool, IsOpen)
  XAML_DP(double, HorizontalOffset)
  XAML_DP(double, VerticalOffset)
  XAML_DP(bool, IsLightDismissEnabled)
  // The transitions the window plays as the child appears (a record here).
  XAML_DP_REF(media::animation::TransitionCollection, ChildTransitions)
  Event<Ref<Object>, Ref<Object>> Opened, Closed;

  // Open popups, first opened first.
  static std::vector<Ref<Popup>> OpenPopups();
  // Closes the topmost open popups that allow a light dismiss (up to the
  // first that does not) and the open app bars that are not sticky; answers
  // how many closed.
  static int LightDismiss();

  void ForEachInheritanceChild(const std::function<void(DependencyObject&)>& fn) override;
  void ForEachLogicalChild(const std::function<void(UIElement&)>& fn) override;
  // Where the child is placed in the window.
  Rect ChildPlacement() const;

 protected:
  Size MeasureOverride(Size) override { return {}; }
  void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) override;

 private:
  void Open();
  void Close();
  bool rooted_ = false;
};

}  // namespace platform::xaml::controls::primitives

namespace platform::xaml::controls {

class AppBar : public ContentControl {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.AppBar")
  XAML_DP(bool, IsOpen)
  XAML_DP(bool, IsSticky)
  Event<Ref<Object>, Ref<Object>> Opened, Closed;
  static std::vector<Ref<AppBar>> OpenAppBars();

 protected:
  virtual void OnOpened(const Ref<Object>&) {}
  virtual void OnClosed(const Ref<Object>&) {}
  void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) override;
};

// Why a web view could not load a page. WebErrorStatusName gives a value's
// member name ("HostNameNotResolved"), or "Windows.Web.WebErrorStatus" for
// a value without one.
enum class WebErrorStatus : std::int32_t {
  Unknown = 0,
  ServerUnreachable = 6,
  ConnectionAborted = 9,
  ConnectionReset = 10,
  Disconnected = 11,
  CannotConnect = 14,
  Timeout = 15,
  OperationCanceled = 16,
  HostNameNotResolved = 17,
  NotFound = 404,
  InternalServerError = 500,
  ServiceUnavailable = 503,
};
String WebErrorStatusName(WebErrorStatus status);

class WebViewNavigationFailedEventArgs : public Object {
 public:
  WebViewNavigationFailedEventArgs(String uri, WebErrorStatus status) : uri_(std::move(uri)), status_(status) {}
  const String& Uri() const { return uri_; }
  controls::WebErrorStatus WebErrorStatus() const { return status_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Controls.WebViewNavigationFailedEventArgs"; }

 private:
  String uri_;
  controls::WebErrorStatus status_;
};

class NotifyEventArgs : public Object {
 public:
  NotifyEventArgs(String value, String calling_uri) : value_(std::move(value)), uri_(std::move(calling_uri)) {}
  const String& Value() const { return value_; }
  const String& CallingUri() const { return uri_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Controls.NotifyEventArgs"; }

 private:
  String value_, uri_;
};

class WebView : public FrameworkElement {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.WebView")
  XAML_DP(String, Source)
  // Throws E_INVALIDARG for an address it refuses (not an absolute http,
  // https or about address); nothing is recorded then.
  void Navigate(const String& uri);
  void NavigateToString(const String& html);
  // Runs a script function: recorded, answered by the script handler (tests).
  String InvokeScript(const String& name, const std::vector<String>& args);
  std::function<String(const String&, const std::vector<String>&)> ScriptHandler;

  const std::vector<String>& NavigatedUris() const { return navigated_; }
  const String& LastHtml() const { return html_; }
  const std::vector<std::pair<String, std::vector<String>>>& InvokedScripts() const { return scripts_; }

  Event<Ref<Object>, Ref<navigation::NavigationEventArgs>> LoadCompleted;
  Event<Ref<Object>, Ref<WebViewNavigationFailedEventArgs>> NavigationFailed;
  Event<Ref<Object>, Ref<NotifyEventArgs>> ScriptNotify;

  void RaiseLoadCompleted(const String& uri);
  void RaiseNavigationFailed(const String& uri, controls::WebErrorStatus status);
  void RaiseScriptNotify(const String& value);
  // A page's script notification as the window reports it: raised only when
  // the page at `calling_uri` may notify (IsScriptNotifyAllowed); answers
  // whether it was raised.
  bool RaiseScriptNotify(const String& value, const String& calling_uri);

  // The pages whose scripts may raise ScriptNotify: an address is allowed
  // when its origin (scheme, host and port, case-insensitive) matches one
  // of these, whose host may start with "*." for any subdomain (see
  // script_notify_rule.h; user information is refused). The empty address
  // is the view's own string content (NavigateToString), always allowed.
  std::vector<String>& AllowedScriptNotifyUris() { return allowed_notify_; }
  bool IsScriptNotifyAllowed(const String& calling_uri) const;

 private:
  std::vector<String> allowed_notify_;
  std::vector<String> navigated_;
  String html_;
  std::vector<std::pair<String, std::vector<String>>> scripts_;
};

}  // namespace platform::xaml::controls
