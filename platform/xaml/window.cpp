/*
 * Keeps one window per thread, together with that thread's view state, input pane and keyboard
 * modifiers, and reaches them through static accessors. The window registers its content as a
 * layout root whose placement reads the window's bounds, so a resize only has to store the new
 * size and invalidate the content. The core window and input pane take their bounds from the
 * current window. Content must leave the layout before the window lets go of it, which the setter,
 * Close and the destructor each see to.
 */
#include "platform/xaml/window.h"

namespace platform::ui {

Ref<CoreWindow> CoreWindow::GetForCurrentThread() { return xaml::Window::Current()->CoreWindow(); }

namespace {
xaml::input::VirtualKeyModifiers& KeyboardModifiers() {
  thread_local xaml::input::VirtualKeyModifiers modifiers = xaml::input::VirtualKeyModifiers::None;
  return modifiers;
}
}  // namespace

void CoreWindow::SetKeyboardModifiers(xaml::input::VirtualKeyModifiers modifiers) { KeyboardModifiers() = modifiers; }

// Tests the recorded modifiers, not the keyboard: with Control and Shift both recorded, asking for
// Shift answers Down.
CoreVirtualKeyStates CoreWindow::GetAsyncKeyState(xaml::input::VirtualKey key) const {
  using xaml::input::VirtualKey;
  using xaml::input::VirtualKeyModifiers;
  VirtualKeyModifiers flag = VirtualKeyModifiers::None;
  if (key == VirtualKey::Control) flag = VirtualKeyModifiers::Control;
  else if (key == VirtualKey::Shift) flag = VirtualKeyModifiers::Shift;
  else return CoreVirtualKeyStates::None;
  return (static_cast<std::uint32_t>(KeyboardModifiers()) & static_cast<std::uint32_t>(flag)) != 0
             ? CoreVirtualKeyStates::Down : CoreVirtualKeyStates::None;
}

xaml::Rect CoreWindow::Bounds() const { return xaml::Window::Current()->Bounds(); }

}  // namespace platform::ui

namespace platform::ui::viewmanagement {
namespace {
struct ViewState {
  ApplicationViewState state = ApplicationViewState::FullScreenLandscape;
  bool unsnap_allowed = true;
  int unsnap_tries = 0;
  Ref<InputPane> pane;
};
// Separate from the window, so ResetCurrentForTest leaves the view state, the unsnap count and the
// pane as they were.
ViewState& View() {
  thread_local ViewState v;
  return v;
}
}  // namespace

ApplicationViewState ApplicationView::Value() { return View().state; }
// The first match wins: 400 x 800 is Snapped although it is taller than wide, and 1024 x 1366 is
// portrait although it is under 1280. 1024 x 768 is Filled.
ApplicationViewState ApplicationView::StateForSize(double w, double h) {
  if (w < 500) return ApplicationViewState::Snapped;
  if (h > w) return ApplicationViewState::FullScreenPortrait;
  if (w < 1280) return ApplicationViewState::Filled;
  return ApplicationViewState::FullScreenLandscape;
}

bool ApplicationView::TryUnsnap() {
  // Counted before the checks, so refused and needless tries count too.
  ++View().unsnap_tries;
  if (View().state != ApplicationViewState::Snapped) return true;
  if (!View().unsnap_allowed) return false;
  // Set before the resize, so SizeChanged handlers already see the new state.
  View().state = ApplicationViewState::FullScreenLandscape;
  xaml::Window::Current()->SetSizeForTest(1366, 768);
  return true;
}

Ref<ApplicationView> ApplicationView::GetForCurrentView() { return make<ApplicationView>(); }
void ApplicationView::SetValueForTest(ApplicationViewState state) { View().state = state; }
void ApplicationView::SetUnsnapAllowedForTest(bool allowed) { View().unsnap_allowed = allowed; }
int ApplicationView::TryUnsnapCount() { return View().unsnap_tries; }

Ref<InputPane> InputPane::GetForCurrentView() {
  // One pane per thread, so handlers added through one call are there when a later call raises the
  // event.
  if (!View().pane) View().pane = make<InputPane>();
  return View().pane;
}

void InputPane::ShowForTest(double height) {
  auto b = xaml::Window::Current()->Bounds();
  // Measured up from the bottom edge: a height of 300 in a 768 high window gives Y = 468.
  occluded_ = {0, b.Height - height, b.Width, height};
  Showing.invoke(Ref<InputPane>(this), make<InputPaneVisibilityEventArgs>(occluded_));
}

void InputPane::HideForTest() {
  // Emptied before the event, so a handler reading OccludedRect finds no covered area.
  occluded_ = {};
  Hiding.invoke(Ref<InputPane>(this), make<InputPaneVisibilityEventArgs>(occluded_));
}

}  // namespace platform::ui::viewmanagement

namespace platform::xaml {
namespace {
Ref<Window>& CurrentSlot() {
  // The layout's per-thread state is made before the slot, so it outlives
  // the window at thread exit (thread-locals end in reverse order of
  // construction) and the window can still leave the layout then.
  (void)LayoutManager::PassCount();
  thread_local Ref<Window> w;
  return w;
}
}  // namespace

Window::Window() = default;

Window::~Window() {
  if (content_) LayoutManager::RemoveRoot(content_.get());
}

Ref<Window> Window::Current() {
  auto& w = CurrentSlot();
  if (!w) w = make<Window>();
  return w;
}

Ref<Window> Window::ResetCurrentForTest() {
  auto& w = CurrentSlot();
  // Others may still hold the old window; closing it takes its content out of the layout
  // regardless.
  if (w) w->Close();
  w = make<Window>();
  return w;
}

void Window::Close() {
  if (content_) LayoutManager::RemoveRoot(content_.get());
  content_ = nullptr;
}

void Window::Content(Ref<UIElement> content) {
  // Setting the same element again keeps its registration as a root.
  if (content_ == content) return;
  if (content_) LayoutManager::RemoveRoot(content_.get());
  content_ = std::move(content);
  if (content_) {
    // Weak, because a strong reference held by the layout would keep the window alive and its
    // destructor from removing the root.
    WeakRef<Window> weak(this);
    LayoutManager::AddRoot(content_, [weak] {
      auto self = weak.Resolve();
      return self ? self->bounds_ : Rect{0, 0, 1366, 768};
    });
  }
}

void Window::SetSizeForTest(double width, double height) {
  if (bounds_.Width == width && bounds_.Height == height) return;
  bounds_.Width = width;
  bounds_.Height = height;
  // Invalidated before the event; handlers see the new bounds, but element sizes stay old until a
  // layout pass runs.
  if (content_) content_->InvalidateMeasure();
  SizeChanged.invoke(Ref<Object>(this), make<WindowSizeChangedEventArgs>(Size{width, height}));
}

void Window::SetVisibleForTest(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  VisibilityChanged.invoke(Ref<Object>(this), make<VisibilityChangedEventArgs>(visible));
}

}  // namespace platform::xaml
