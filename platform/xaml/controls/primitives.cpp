/*
 * Implements a scrolling viewer, an app bar, a web view and a popup, all driven by dependency
 * property changes. The viewer measures its content without limit on scrollable axes, then its
 * arrange pass publishes the viewport, extent and scrollable range that later offset requests are
 * clamped to. Popups and app bars enter a per-thread list when IsOpen turns true and leave it when
 * it turns false, and light dismissal works from those lists. An open popup registers its child as
 * a layout root of its own, placed through a callback that reads the popup's current offsets.
 */
#include "platform/xaml/controls/primitives.h"

#include <cctype>
#include <string>

#include <algorithm>
#include <cmath>

#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/script_notify_rule.h"
#include "platform/xaml/controls/layout_property_options.h"

namespace platform::xaml::controls {
namespace {

// Entries are weak, so being listed as open does not keep a popup or bar alive. Popups are
// appended as they open, which puts the newest last; LightDismiss depends on that order.
struct OpenState {
  std::vector<WeakRef<primitives::Popup>> popups;
  std::vector<WeakRef<AppBar>> app_bars;
};
OpenState& OpenLists() {
  // One state per thread: a popup or bar must be opened and closed on the same thread, or the
  // closing code searches a different list.
  thread_local OpenState s;
  return s;
}
// Prunes and collects in one pass: the predicate keeps a strong reference to each live entry and
// has dead ones erased. The result is a snapshot, so callers can close elements, which edits the
// list itself, while iterating over it.
template <class T>
std::vector<Ref<T>> Alive(std::vector<WeakRef<T>>& list) {
  std::vector<Ref<T>> out;
  std::erase_if(list, [&](const WeakRef<T>& w) {
    auto r = w.Resolve();
    if (r) out.push_back(r);
    return !r;
  });
  return out;
}
}  // namespace

// --- ScrollViewer ---

XAML_DEFINE_DP(ScrollViewer, HorizontalOffset, u"Double", box(0.0))
XAML_DEFINE_DP(ScrollViewer, VerticalOffset, u"Double", box(0.0))
XAML_DEFINE_DP(ScrollViewer, ViewportWidth, u"Double", box(0.0))
XAML_DEFINE_DP(ScrollViewer, ViewportHeight, u"Double", box(0.0))
XAML_DEFINE_DP(ScrollViewer, ExtentWidth, u"Double", box(0.0))
XAML_DEFINE_DP(ScrollViewer, ExtentHeight, u"Double", box(0.0))
XAML_DEFINE_DP(ScrollViewer, ScrollableWidth, u"Double", box(0.0))
XAML_DEFINE_DP(ScrollViewer, ScrollableHeight, u"Double", box(0.0))
XAML_DEFINE_DP_EX(ScrollViewer, HorizontalScrollBarVisibility, u"Windows.UI.Xaml.Controls.ScrollBarVisibility",
                  box(ScrollBarVisibility::Disabled), kAffectsMeasure, nullptr)
XAML_DEFINE_DP_EX(ScrollViewer, VerticalScrollBarVisibility, u"Windows.UI.Xaml.Controls.ScrollBarVisibility",
                  box(ScrollBarVisibility::Visible), kAffectsMeasure, nullptr)
XAML_DEFINE_DP(ScrollViewer, HorizontalScrollMode, u"Windows.UI.Xaml.Controls.ScrollMode", box(ScrollMode::Enabled))
XAML_DEFINE_DP(ScrollViewer, VerticalScrollMode, u"Windows.UI.Xaml.Controls.ScrollMode", box(ScrollMode::Enabled))
XAML_DEFINE_DP(ScrollViewer, ZoomFactor, u"Single", box(1.0f))

void ScrollViewer::Show() {
  // The old content is held in a local reference and shown_ is cleared before removal, so the
  // viewer no longer points at an element being detached. The parent test skips content that has
  // meanwhile moved under another parent.
  if (shown_) {
    Ref<UIElement> old = shown_;
    shown_ = nullptr;
    if (old->VisualParent() == this) RemoveContentChild(old);
  }
  PresentContent(this, &shown_, Content(), ContentTemplate());
}

void ScrollViewer::OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) {
  if (e.Property() == ContentProperty() || e.Property() == ContentTemplateProperty() ||
      e.Property() == TemplateProperty()) {
    Control::OnPropertyChanged(e);  // not ContentControl's: the viewer shows content itself
    if (e.Property() == ContentProperty()) {
      // Set here because the ContentControl handler, which is bypassed for these three properties,
      // does not run.
      if (auto now = as<FrameworkElement>(e.NewValue())) now->SetLogicalParent(this);
    }
    Show();
    return;
  }
  ContentControl::OnPropertyChanged(e);
}

// A Disabled axis passes on the available length, so content must fit it; any other setting offers
// infinity, so content reports its full length. With 300x400 available and content wanting
// 300x1000, the viewer asks for 300x400, and the 1000 stays in the content's DesiredSize for the
// arrange pass.
Size ScrollViewer::MeasureOverride(Size available) {
  if (!shown_) return {};
  const bool h = HorizontalScrollBarVisibility() != ScrollBarVisibility::Disabled;
  const bool v = VerticalScrollBarVisibility() != ScrollBarVisibility::Disabled;
  shown_->Measure({h ? kInfinity : available.Width, v ? kInfinity : available.Height});
  Size d = shown_->DesiredSize();
  return {std::min(d.Width, available.Width), std::min(d.Height, available.Height)};
}

// Ranges are written before the offsets are clamped, because the clamp reads them back. With an
// extent of 1000 and a viewport of 400 the range is 600, so an offset of 700 left from longer
// content becomes 600. This correction does not raise ViewChanged.
Size ScrollViewer::ArrangeOverride(Size final_size) {
  Size extent = shown_ ? shown_->DesiredSize() : Size{};
  ViewportWidth(final_size.Width);
  ViewportHeight(final_size.Height);
  ExtentWidth(extent.Width);
  ExtentHeight(extent.Height);
  ScrollableWidth(std::max(0.0, extent.Width - final_size.Width));
  ScrollableHeight(std::max(0.0, extent.Height - final_size.Height));
  const double ho = std::clamp(HorizontalOffset(), 0.0, ScrollableWidth());
  const double vo = std::clamp(VerticalOffset(), 0.0, ScrollableHeight());
  if (ho != HorizontalOffset()) HorizontalOffset(ho);
  if (vo != VerticalOffset()) VerticalOffset(vo);
  if (shown_) {
    // Scrolling is done by position: an offset of 600 places the content at -600. The size is the
    // larger of extent and viewport, so content shorter than the viewer still fills it.
    shown_->Arrange({-ho, -vo, std::max(extent.Width, final_size.Width), std::max(extent.Height, final_size.Height)});
  }
  return final_size;
}

// Expects the scrollable range from the last arrange. The comparison comes after clamping, so a
// request beyond an end already reached changes nothing and raises no event.
void ScrollViewer::SetOffsets(double h, double v) {
  h = std::clamp(h, 0.0, ScrollableWidth());
  v = std::clamp(v, 0.0, ScrollableHeight());
  if (h == HorizontalOffset() && v == VerticalOffset()) return;
  HorizontalOffset(h);
  VerticalOffset(v);
  InvalidateArrange();
  ViewChanged.invoke(Ref<Object>(this), make<ScrollViewerViewChangedEventArgs>(false));
}

void ScrollViewer::ScrollToVerticalOffset(double offset) {
  // Brings the scrollable range up to date first; otherwise an offset into newly added content
  // would be clamped to the old range.
  if (!IsArrangeValid()) UpdateLayout();
  SetOffsets(HorizontalOffset(), offset);
}
void ScrollViewer::ScrollToHorizontalOffset(double offset) {
  if (!IsArrangeValid()) UpdateLayout();
  SetOffsets(offset, VerticalOffset());
}

void ScrollViewer::OnRoutedEvent(RoutedEventId id, const Ref<RoutedEventArgs>& args) {
  if (id != RoutedEventId::PointerWheelChanged) return;
  // The cast relies on the id test above it.
  auto* p = static_cast<input::PointerRoutedEventArgs*>(args.get());
  if (p->Handled()) return;
  // 120 units of wheel move one 48-pixel step (three lines of 16).
  SetOffsets(HorizontalOffset(), VerticalOffset() - p->Properties().MouseWheelDelta * 48.0 / 120.0);
  // Marked handled even when the offset was already at its limit, so another viewer receiving the
  // same args ignores them.
  p->Handled(true);
}

// --- AppBar ---

XAML_DEFINE_DP(AppBar, IsOpen, u"Boolean", box(false))
XAML_DEFINE_DP(AppBar, IsSticky, u"Boolean", box(false))

std::vector<Ref<AppBar>> AppBar::OpenAppBars() { return Alive(OpenLists().app_bars); }

// The list is updated before the callbacks run, so a handler asking for the open bars sees the new
// state. The local reference keeps the bar alive should a handler drop the last other one.
void AppBar::OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) {
  ContentControl::OnPropertyChanged(e);
  if (e.Property() != IsOpenProperty()) return;
  Ref<Object> self(this);
  if (IsOpen()) {
    OpenLists().app_bars.emplace_back(this);
    OnOpened(nullptr);
    Opened.invoke(self, nullptr);
  } else {
    std::erase_if(OpenLists().app_bars, [this](const WeakRef<AppBar>& w) { auto r = w.Resolve(); return !r || r.get() == this; });
    OnClosed(nullptr);
    Closed.invoke(self, nullptr);
  }
}

// --- WebView ---

XAML_DEFINE_DP(WebView, Source, u"Windows.Foundation.Uri", nullptr)

String WebErrorStatusName(WebErrorStatus status) {
  switch (status) {
    case WebErrorStatus::Unknown: return u"Unknown";
    case WebErrorStatus::ServerUnreachable: return u"ServerUnreachable";
    case WebErrorStatus::ConnectionAborted: return u"ConnectionAborted";
    case WebErrorStatus::ConnectionReset: return u"ConnectionReset";
    case WebErrorStatus::Disconnected: return u"Disconnected";
    case WebErrorStatus::CannotConnect: return u"CannotConnect";
    case WebErrorStatus::Timeout: return u"Timeout";
    case WebErrorStatus::OperationCanceled: return u"OperationCanceled";
    case WebErrorStatus::HostNameNotResolved: return u"HostNameNotResolved";
    case WebErrorStatus::NotFound: return u"NotFound";
    case WebErrorStatus::InternalServerError: return u"InternalServerError";
    case WebErrorStatus::ServiceUnavailable: return u"ServiceUnavailable";
  }
  // Reached only by a value outside the cases above, which yields the type's name.
  return u"Windows.Web.WebErrorStatus";
}

namespace {

// An absolute http, https or about address (scheme case-insensitive) with
// no control characters or spaces.
bool IsNavigableAddress(const String& uri) {
  const std::u16string_view v = uri.View();
  for (char16_t c : v) {
    // One comparison covers the space and every control character below it; 0x7F is the remaining
    // ASCII control.
    if (c <= u' ' || c == 0x7F) return false;
  }
  const auto colon = v.find(u':');
  if (colon == std::u16string_view::npos) return false;
  std::u16string scheme(v.substr(0, colon));
  for (auto& c : scheme) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  const std::u16string_view rest = v.substr(colon + 1);
  if (scheme == u"about") return !rest.empty();
  if (scheme != u"http" && scheme != u"https") return false;
  return rest.size() > 2 && rest.substr(0, 2) == u"//" && rest[2] != u'/';
}

}  // namespace

void WebView::Navigate(const String& uri) {
  // Thrown before anything is recorded, so a refused address leaves the history and Source as they
  // were.
  if (!IsNavigableAddress(uri)) throw InvalidArgumentException("WebView: address refused");
  navigated_.push_back(uri);
  Source(uri);
}
void WebView::NavigateToString(const String& html) { html_ = html; }

String WebView::InvokeScript(const String& name, const std::vector<String>& args) {
  // Recorded whether or not a handler is set; without one the result is an empty string.
  scripts_.emplace_back(name, args);
  return ScriptHandler ? ScriptHandler(name, args) : String();
}

void WebView::RaiseLoadCompleted(const String& uri) {
  LoadCompleted.invoke(Ref<Object>(this), make<navigation::NavigationEventArgs>(nullptr, nullptr, TypeName{},
                                                                                navigation::NavigationMode::New, uri));
}
void WebView::RaiseNavigationFailed(const String& uri, controls::WebErrorStatus status) {
  NavigationFailed.invoke(Ref<Object>(this), make<WebViewNavigationFailedEventArgs>(uri, status));
}
void WebView::RaiseScriptNotify(const String& value) {
  ScriptNotify.invoke(Ref<Object>(this), make<NotifyEventArgs>(value, Source()));
}

bool WebView::IsScriptNotifyAllowed(const String& calling_uri) const {
  if (calling_uri.IsEmpty()) return true;
  const std::string page = calling_uri.ToUtf8();
  // One matching rule is enough.
  for (const auto& a : allowed_notify_) {
    if (ScriptNotifyRuleMatches(a.ToUtf8(), page)) return true;
  }
  return false;
}

bool WebView::RaiseScriptNotify(const String& value, const String& calling_uri) {
  if (!IsScriptNotifyAllowed(calling_uri)) return false;
  ScriptNotify.invoke(Ref<Object>(this), make<NotifyEventArgs>(value, calling_uri));
  return true;
}

}  // namespace platform::xaml::controls

namespace platform::xaml::controls::primitives {

XAML_DEFINE_DP(Popup, Child, u"Windows.UI.Xaml.UIElement", nullptr)
XAML_DEFINE_DP(Popup, IsOpen, u"Boolean", box(false))
XAML_DEFINE_DP(Popup, HorizontalOffset, u"Double", box(0.0))
XAML_DEFINE_DP(Popup, VerticalOffset, u"Double", box(0.0))
XAML_DEFINE_DP(Popup, IsLightDismissEnabled, u"Boolean", box(false))
XAML_DEFINE_DP(Popup, ChildTransitions, u"Windows.UI.Xaml.Media.Animation.TransitionCollection", nullptr)

Popup::Popup() = default;
Popup::~Popup() {
  auto c = Child();
  // The layout manager was given this child as a root, so a popup destroyed while open must
  // withdraw it. The logical parent is cleared only if it is still this popup, since the child may
  // have been adopted elsewhere.
  if (rooted_ && c) LayoutManager::RemoveRoot(c.get());
  if (auto fe = as<FrameworkElement>(c); fe && fe->Parent() == this) fe->SetLogicalParent(nullptr);
}

std::vector<Ref<Popup>> Popup::OpenPopups() { return Alive(OpenLists().popups); }

// Walks from the newest popup down and stops at the first that does not allow light dismissal,
// leaving it and everything opened before it. With A dismissible, B not and C dismissible, opened
// in that order, only C closes. Non-sticky app bars close regardless of where the popup walk
// stopped.
int Popup::LightDismiss() {
  int closed = 0;
  auto popups = OpenPopups();
  for (auto it = popups.rbegin(); it != popups.rend(); ++it) {
    if (!(*it)->IsLightDismissEnabled()) break;
    (*it)->IsOpen(false);
    ++closed;
  }
  for (auto& bar : AppBar::OpenAppBars()) {
    if (!bar->IsSticky()) {
      bar->IsOpen(false);
      ++closed;
    }
  }
  return closed;
}

// Gives a position only; the infinite size sets no limit on the child. A popup outside any tree
// with Canvas.Left 100 and HorizontalOffset 20 places its child at x 120; a coordinate that is not
// finite counts as 0.
Rect Popup::ChildPlacement() const {
  Point origin = IsLive() ? ToRootMatrix().Transform({0, 0}) : Point{};
  // A popup in no tree stands at its Canvas.Left / Canvas.Top.
  if (!VisualParent() && !IsLive()) {
    const double left = Canvas::GetLeft(this), top = Canvas::GetTop(this);
    origin = {std::isfinite(left) ? left : 0.0, std::isfinite(top) ? top : 0.0};
  }
  return {origin.X + HorizontalOffset(), origin.Y + VerticalOffset(), kInfinity, kInfinity};
}

void Popup::ForEachInheritanceChild(const std::function<void(DependencyObject&)>& fn) {
  FrameworkElement::ForEachInheritanceChild(fn);
  if (auto c = Child()) fn(*c);
}

void Popup::ForEachLogicalChild(const std::function<void(UIElement&)>& fn) {
  if (auto c = Child()) fn(*c);
}

// Without a child the popup still counts as open and raises Opened; a child assigned later is
// rooted by OnPropertyChanged. The callback holds a weak reference, so the registered root does
// not keep the popup alive.
void Popup::Open() {
  OpenLists().popups.emplace_back(this);
  if (auto c = Child()) {
    WeakRef<Popup> weak(this);
    LayoutManager::AddRoot(c, [weak] {
      auto self = weak.Resolve();
      return self ? self->ChildPlacement() : Rect{0, 0, kInfinity, kInfinity};
    });
    rooted_ = true;
  }
  Opened.invoke(Ref<Object>(this), nullptr);
}

void Popup::Close() {
  std::erase_if(OpenLists().popups, [this](const WeakRef<Popup>& w) { auto r = w.Resolve(); return !r || r.get() == this; });
  // rooted_ records whether the current child is registered as a root, so removal is paired with
  // an earlier AddRoot.
  if (rooted_) {
    if (auto c = Child()) LayoutManager::RemoveRoot(c.get());
    rooted_ = false;
  }
  Closed.invoke(Ref<Object>(this), nullptr);
}

void Popup::OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) {
  FrameworkElement::OnPropertyChanged(e);
  if (e.Property() == ChildProperty()) {
    if (auto old = as<FrameworkElement>(e.OldValue())) {
      if (rooted_) LayoutManager::RemoveRoot(old.get());
      old->SetLogicalParent(nullptr);
      old->InheritFrom(nullptr);
    }
    // Cleared for every child change, after the old child's removal has read it; it turns true
    // again only if a new child arrives while the popup is open.
    rooted_ = false;
    if (auto now = as<UIElement>(e.NewValue())) {
      if (auto fe = as<FrameworkElement>(now)) fe->SetLogicalParent(this);
      now->InheritFrom(this);
      if (IsOpen()) {
        WeakRef<Popup> weak(this);
        LayoutManager::AddRoot(now, [weak] {
          auto self = weak.Resolve();
          return self ? self->ChildPlacement() : Rect{0, 0, kInfinity, kInfinity};
        });
        rooted_ = true;
      }
    }
  } else if (e.Property() == IsOpenProperty()) {
    if (IsOpen()) Open();
    else Close();
  } else if (e.Property() == HorizontalOffsetProperty() || e.Property() == VerticalOffsetProperty() ||
             e.Property() == Canvas::LeftProperty() || e.Property() == Canvas::TopProperty()) {
    // Arranging again is enough, as the placement callback reads the new offsets. An unrooted
    // child needs nothing, because its placement is computed when it is rooted.
    if (auto c = Child(); c && rooted_) c->InvalidateArrange();
  }
}

}  // namespace platform::xaml::controls::primitives
