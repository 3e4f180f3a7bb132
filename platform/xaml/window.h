// The window and its views: Window (Current, Content, Bounds, SizeChanged,
// Activate, VisibilityChanged), CoreWindow with its pointer cursor and key
// events, ApplicationView (view state, TryUnsnap) and InputPane (the
// on-screen keyboard's occluded height).
//
// Window::Current() is the window of the calling UI thread, made on first
// use with the bounds 1366 x 768 (the smallest landscape screen the system
// was made for). Its Content is the root of layout: laid out at the window
// size on every pass. Nothing is drawn yet; the later window draws the same
// tree. The test driver changes the size, view state and input pane through
// the *ForTest / Set... calls. UI thread only.
#pragma once

#include "platform/xaml/ui_element.h"

namespace platform::xaml {
class Window;
}

namespace platform::ui {

enum class CoreCursorType : std::int32_t {
  Arrow = 0, Cross = 1, Custom = 2, Hand = 3, Help = 4, IBeam = 5, SizeAll = 6, SizeNortheastSouthwest = 7,
  SizeNorthSouth = 8, SizeNorthwestSoutheast = 9, SizeWestEast = 10, UniversalNo = 11, UpArrow = 12, Wait = 13,
};

class CoreCursor : public Object {
 public:
  CoreCursor(CoreCursorType type, std::uint32_t id) : type_(type), id_(id) {}
  CoreCursorType Type() const { return type_; }
  std::uint32_t Id() const { return id_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Core.CoreCursor"; }

 private:
  CoreCursorType type_;
  std::uint32_t id_;
};

class KeyEventArgs : public Object {
 public:
  KeyEventArgs(xaml::input::VirtualKey key, bool released) : key_(key) { status_.IsKeyReleased = released; }
  xaml::input::VirtualKey VirtualKey() const { return key_; }
  bool Handled() const { return handled_; }
  void Handled(bool h) { handled_ = h; }
  const xaml::input::CorePhysicalKeyStatus& KeyStatus() const { return status_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Core.KeyEventArgs"; }

 private:
  xaml::input::VirtualKey key_;
  bool handled_ = false;
  xaml::input::CorePhysicalKeyStatus status_;
};

// A pointer press on the core window: its current point (null when the
// press carries none).
class PointerEventArgs : public Object {
 public:
  explicit PointerEventArgs(Ref<xaml::input::PointerPoint> point) : point_(std::move(point)) {}
  const Ref<xaml::input::PointerPoint>& CurrentPoint() const { return point_; }
  bool Handled() const { return handled_; }
  void Handled(bool h) { handled_ = h; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Core.PointerEventArgs"; }

 private:
  Ref<xaml::input::PointerPoint> point_;
  bool handled_ = false;
};

// The state of a key as the core window's key-state query gives it.
enum class CoreVirtualKeyStates : std::uint32_t { None = 0, Down = 1, Locked = 2 };

class CoreWindow : public Object {
 public:
  // Control and Shift from the modifiers of the key event being handled
  // (the window's and the test driver's key input record them); Down or
  // None, never Locked. Other keys answer None.
  CoreVirtualKeyStates GetAsyncKeyState(xaml::input::VirtualKey key) const;
  static void SetKeyboardModifiers(xaml::input::VirtualKeyModifiers modifiers);
  String GetRuntimeClassName() const override { return u"Windows.UI.Core.CoreWindow"; }
  static Ref<CoreWindow> GetForCurrentThread();
  const Ref<CoreCursor>& PointerCursor() const { return cursor_; }
  void PointerCursor(Ref<CoreCursor> c) { cursor_ = std::move(c); }
  xaml::Rect Bounds() const;
  void Activate() {}
  const Ref<CoreDispatcher>& Dispatcher() const { return dispatcher_; }
  Event<Ref<CoreWindow>, Ref<KeyEventArgs>> KeyDown, KeyUp;
  // Every press on the window, before it is routed to an element.
  Event<Ref<CoreWindow>, Ref<PointerEventArgs>> PointerPressed;

 private:
  friend class xaml::Window;
  Ref<CoreCursor> cursor_ = make<CoreCursor>(CoreCursorType::Arrow, 0);
  Ref<CoreDispatcher> dispatcher_ = CoreDispatcher::GetForCurrentThread();
};

}  // namespace platform::ui

namespace platform::ui::viewmanagement {

enum class ApplicationViewState : std::int32_t { FullScreenLandscape = 0, Filled = 1, Snapped = 2, FullScreenPortrait = 3 };

class ApplicationView : public Object {
 public:
  String GetRuntimeClassName() const override { return u"Windows.UI.ViewManagement.ApplicationView"; }
  // The view state of the current view.
  static ApplicationViewState Value();
  // The state a window of this size is in when the system names none:
  // narrower than 500 snapped, taller than wide portrait, narrower than
  // 1280 filled, otherwise full screen landscape.
  static ApplicationViewState StateForSize(double width, double height);
  // Leaves the snapped state (to full screen); false when the system does
  // not allow it now. True when the view is not snapped.
  static bool TryUnsnap();
  static Ref<ApplicationView> GetForCurrentView();
  // Test control: the state (the driver also resizes the window), whether
  // unsnapping succeeds, and how often it was tried.
  static void SetValueForTest(ApplicationViewState state);
  static void SetUnsnapAllowedForTest(bool allowed);
  static int TryUnsnapCount();
};

class InputPaneVisibilityEventArgs : public Object {
 public:
  explicit InputPaneVisibilityEventArgs(xaml::Rect occluded) : occluded_(occluded) {}
  xaml::Rect OccludedRect() const { return occluded_; }
  bool EnsuredFocusedElementInView() const { return ensured_; }
  void EnsuredFocusedElementInView(bool v) { ensured_ = v; }
  String GetRuntimeClassName() const override { return u"Windows.UI.ViewManagement.InputPaneVisibilityEventArgs"; }

 private:
  xaml::Rect occluded_;
  bool ensured_ = false;
};

class InputPane : public Object {
 public:
  String GetRuntimeClassName() const override { return u"Windows.UI.ViewManagement.InputPane"; }
  static Ref<InputPane> GetForCurrentView();
  xaml::Rect OccludedRect() const { return occluded_; }
  Event<Ref<InputPane>, Ref<InputPaneVisibilityEventArgs>> Showing, Hiding;
  // The keyboard appears with `height` at the bottom of the window, or goes.
  void ShowForTest(double height);
  void HideForTest();

 private:
  xaml::Rect occluded_;
};

}  // namespace platform::ui::viewmanagement

namespace platform::xaml {

class WindowSizeChangedEventArgs : public Object {
 public:
  explicit WindowSizeChangedEventArgs(xaml::Size s) : size_(s) {}
  xaml::Size Size() const { return size_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Core.WindowSizeChangedEventArgs"; }

 private:
  xaml::Size size_;
};

class VisibilityChangedEventArgs : public Object {
 public:
  explicit VisibilityChangedEventArgs(bool visible) : visible_(visible) {}
  bool Visible() const { return visible_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Core.VisibilityChangedEventArgs"; }

 private:
  bool visible_;
};

class Window : public Object {
 public:
  Window();
  ~Window() override;
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Window"; }
  static Ref<Window> Current();
  // Replaces the thread's window with a fresh one (tests start clean).
  static Ref<Window> ResetCurrentForTest();

  const Ref<UIElement>& Content() const { return content_; }
  void Content(Ref<UIElement> content);
  Rect Bounds() const { return bounds_; }
  bool Visible() const { return visible_; }
  const Ref<ui::CoreWindow>& CoreWindow() const { return core_; }
  const Ref<ui::CoreDispatcher>& Dispatcher() const { return core_->Dispatcher(); }
  void Activate() { ++activations_; }
  int ActivationCount() const { return activations_; }
  void Close();

  Event<Ref<Object>, Ref<WindowSizeChangedEventArgs>> SizeChanged;
  Event<Ref<Object>, Ref<VisibilityChangedEventArgs>> VisibilityChanged;
  Event<Ref<Object>, Ref<Object>> Activated;

  // Test and window control: a new size (raises SizeChanged, lays out
  // again) and visibility.
  void SetSizeForTest(double width, double height);
  void SetVisibleForTest(bool visible);

 private:
  Ref<UIElement> content_;
  Rect bounds_{0, 0, 1366, 768};
  bool visible_ = true;
  int activations_ = 0;
  Ref<ui::CoreWindow> core_ = make<ui::CoreWindow>();
};

}  // namespace platform::xaml
