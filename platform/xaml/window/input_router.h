// What a person does to the window, routed into the element tree through
// the same doors the test driver uses: pointer moves, presses, releases,
// wheel and touchpad scrolling, keys with modifiers, focus moves and text
// from the input method. The GTK window calls it with window coordinates;
// tests may call it directly.
//
// Pointer events go to the topmost hit-test-visible element under the point
// (open popups before the page, the message dialog's buttons before all),
// then bubble as the layer routes them: PointerEntered/Exited as the element
// under the pointer changes, PointerPressed, PointerReleased and, when the
// release lands on the pressed element, Tapped (RightTapped for the right
// button, DoubleTapped for a second press). A press focuses the nearest
// control that takes focus and light-dismisses open popups it falls outside.
// The wheel is PointerWheelChanged (120 a notch); touchpad pixels become
// wheel units at the viewers' 48 pixels a notch.
//
// Keys raise KeyDown/KeyUp at the focused element, then at the core window.
// What no handler took: Tab and Shift+Tab move focus through the enabled,
// visible tab stops (TabIndex first, then tree order); Escape dismisses the
// message dialog and light-dismiss popups; in a focused TextBox,
// PasswordBox or RichEditBox the keys edit (see TextEditor).
//
// Threading: UI thread only. Failures: handler exceptions leave through the
// call, as with the driver.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/xaml/controls/text.h"
#include "platform/xaml/window.h"
#include "platform/xaml/text_editor.h"

namespace platform::xaml::window {

class InputRouter {
 public:
  explicit InputRouter(Ref<xaml::Window> window);
  ~InputRouter();

  // Pointer, in window coordinates.
  void PointerMoved(Point p, input::VirtualKeyModifiers mods = input::VirtualKeyModifiers::None);
  void PointerPressed(Point p, bool right_button, int press_count,
                      input::VirtualKeyModifiers mods = input::VirtualKeyModifiers::None);
  void PointerReleased(Point p, bool right_button, input::VirtualKeyModifiers mods = input::VirtualKeyModifiers::None);
  void PointerLeft();
  // `delta` in wheel units: 120 a notch, positive away from the user.
  void Wheel(Point p, std::int32_t delta);
  // Touchpad scrolling by pixels (positive dy: content moves up).
  void ScrollPixels(Point p, double dx, double dy);

  // Keys; KeyDown answers whether anything took the key.
  bool KeyDown(input::VirtualKey key, input::VirtualKeyModifiers mods);
  void KeyUp(input::VirtualKey key, input::VirtualKeyModifiers mods);
  // Text from the input method (a commit), and its pre-edit string.
  void CommitText(const String& text);
  void Preedit(const String& text) { preedit_ = text; }
  const String& PreeditText() const { return preedit_; }

  // Moves focus to the next (or previous) tab stop; false when there is none.
  bool MoveFocus(bool backwards);
  // The element under `p` that takes pointer input: the topmost hit, or the
  // control whose own drawing (template, generated text) was hit.
  Ref<UIElement> HitTest(Point p) const;

  TextEditor& Editor() { return editor_; }

 private:
  Ref<input::PointerRoutedEventArgs> Args(Point p, input::VirtualKeyModifiers mods);
  void Raise(const Ref<UIElement>& target, RoutedEventId id, const Ref<RoutedEventArgs>& args);
  void UpdateHover(const Ref<UIElement>& now, Point p, input::VirtualKeyModifiers mods);

  Ref<xaml::Window> window_;
  Ref<input::Pointer> mouse_ = make<input::Pointer>(1, input::PointerDeviceType::Mouse);
  WeakRef<UIElement> hover_;
  WeakRef<UIElement> pressed_;
  WeakRef<UIElement> dragging_text_;
  double scroll_rest_ = 0;
  String preedit_;
  TextEditor editor_;
};

}  // namespace platform::xaml::window
