// Input event arguments of the element tree: routed events, pointers, taps,
// keys and focus (Windows.UI.Xaml.Input and Windows.System.VirtualKey).
// Positions are carried in window coordinates and answered relative to any
// element. Plain records raised on the UI thread; no failures.
#pragma once

#include <cstdint>

#include "platform/xaml/dependency_object.h"
#include "platform/xaml/value_types.h"

namespace platform::xaml {

// Elements appear here by pointer only, so a forward declaration is enough. Code that looks inside
// an element needs its full definition.
class UIElement;

// Handlers receive the arguments through a Ref, so they share one object and a change made by one
// holder is visible to the others.
class RoutedEventArgs : public Object {
 public:
  Ref<Object> OriginalSource() const { return original_source_; }
  // The accessors follow one pattern: the overload without a parameter reads and the one with a
  // parameter writes. The source is held by a Ref and is null until it is set.
  void OriginalSource(Ref<Object> s) { original_source_ = std::move(s); }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.RoutedEventArgs"; }

 private:
  Ref<Object> original_source_;
};

using RoutedEventHandler = std::function<void(const Ref<Object>&, const Ref<RoutedEventArgs>&)>;

}  // namespace platform::xaml

namespace platform::xaml::input {

// Windows.System.VirtualKey (the values the platform defines).
enum class VirtualKey : std::int32_t {
  // Only some keys have names. The underlying type is fixed, so a key between them can still be
  // carried by a cast, for example 66 for B or 51 for the digit 3.
  None = 0, Back = 8, Tab = 9, Enter = 13, Shift = 16, Control = 17, Menu = 18, Escape = 27, Space = 32,
  PageUp = 33, PageDown = 34, End = 35, Home = 36, Left = 37, Up = 38, Right = 39, Down = 40, Delete = 46,
  Number0 = 48, Number9 = 57, A = 65, C = 67, S = 83, V = 86, X = 88, Z = 90, F1 = 112, F5 = 116,
};
// Each modifier is a separate bit, so a set of them fits in one value.
enum class VirtualKeyModifiers : std::uint32_t { None = 0, Control = 1, Menu = 2, Shift = 4, Windows = 8 };
// An enum class has no built-in bitwise operators. Control | Shift gives 1 | 4 = 5, a valid value
// although no enumerator has it.
inline VirtualKeyModifiers operator|(VirtualKeyModifiers a, VirtualKeyModifiers b) {
  return static_cast<VirtualKeyModifiers>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
// Tests for overlap, not for the whole set: with Control held (1) and Control | Shift asked for
// (5), 1 & 5 is 1 and the answer is true. Asking for None gives false.
inline bool HasModifier(VirtualKeyModifiers set, VirtualKeyModifiers m) {
  return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(m)) != 0;
}

enum class PointerDeviceType : std::int32_t { Touch = 0, Pen = 1, Mouse = 2 };
enum class HoldingState : std::int32_t { Started = 0, Completed = 1, Canceled = 2 };

// Positions relative to an element: the window point mapped through the
// element's place in the tree (null: the window itself).
Point WindowToElement(Point window_point, const UIElement* relative_to);

// The id and the device type are fixed at construction; only the contact state changes afterwards,
// and it starts as false.
class Pointer : public Object {
 public:
  Pointer(std::uint32_t id, PointerDeviceType type) : id_(id), type_(type) {}
  std::uint32_t PointerId() const { return id_; }
  // The method has the same name as the enum and hides it inside the class, so the type must be
  // written with its namespace here. The same holds for the other accessors named after their
  // types.
  xaml::input::PointerDeviceType PointerDeviceType() const { return type_; }
  bool IsInContact() const { return in_contact_; }
  void IsInContact(bool v) { in_contact_ = v; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Input.Pointer"; }

 private:
  std::uint32_t id_;
  xaml::input::PointerDeviceType type_;
  bool in_contact_ = false;
};

struct PointerPointProperties {
  bool IsLeftButtonPressed = false;
  bool IsRightButtonPressed = false;
  std::int32_t MouseWheelDelta = 0;
};
// A snapshot: there are no setters, and the position and properties are copies, so later changes
// to the event arguments do not reach it.
class PointerPoint : public Object {
 public:
  PointerPoint(Point p, PointerPointProperties props,
               xaml::input::PointerDeviceType device = xaml::input::PointerDeviceType::Mouse)
      : position_(p), props_(props), device_(device) {}
  Point Position() const { return position_; }
  // The kind of device behind the point (its pointer device's type).
  xaml::input::PointerDeviceType PointerDeviceType() const { return device_; }
  const PointerPointProperties& Properties() const { return props_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Input.PointerPoint"; }

 private:
  Point position_;
  PointerPointProperties props_;
  xaml::input::PointerDeviceType device_;
};

// Base of the routed arguments that can be marked handled and carry a point.
class PositionedRoutedEventArgs : public RoutedEventArgs {
 public:
  bool Handled() const { return handled_; }
  void Handled(bool h) { handled_ = h; }
  Point WindowPosition() const { return window_position_; }
  void WindowPosition(Point p) { window_position_ = p; }
  // Mapped anew on each call from the stored window point, so the answer follows the element's
  // place in the tree at the time of the call, not at the time of the event.
  Point GetPosition(const UIElement* relative_to) const { return WindowToElement(window_position_, relative_to); }
  xaml::input::PointerDeviceType PointerDeviceType() const { return device_; }
  void PointerDeviceType(xaml::input::PointerDeviceType d) { device_ = d; }

 private:
  bool handled_ = false;
  Point window_position_;
  // Whoever raises the event must set the device for touch or pen input, otherwise the arguments
  // report a mouse.
  xaml::input::PointerDeviceType device_ = xaml::input::PointerDeviceType::Mouse;
};

class PointerRoutedEventArgs : public PositionedRoutedEventArgs {
 public:
  Ref<xaml::input::Pointer> Pointer() const { return pointer_; }
  void Pointer(Ref<xaml::input::Pointer> p) { pointer_ = std::move(p); }
  VirtualKeyModifiers KeyModifiers() const { return modifiers_; }
  void KeyModifiers(VirtualKeyModifiers m) { modifiers_ = m; }
  // Returns a reference so that the buttons and the wheel delta can be filled in place before the
  // event is raised.
  PointerPointProperties& Properties() { return props_; }
  // Builds a new point on each call, with the position relative to the given element and a copy of
  // the current properties. Two calls therefore return different objects.
  Ref<PointerPoint> GetCurrentPoint(const UIElement* relative_to) const {
    return make<PointerPoint>(GetPosition(relative_to), props_);
  }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Input.PointerRoutedEventArgs"; }

 private:
  Ref<xaml::input::Pointer> pointer_;
  VirtualKeyModifiers modifiers_ = VirtualKeyModifiers::None;
  PointerPointProperties props_;
};

// Adds no state to the base. The class itself and its runtime name are what tell a tap from the
// other positioned events.
class TappedRoutedEventArgs : public PositionedRoutedEventArgs {
 public:
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Input.TappedRoutedEventArgs"; }
};
class DoubleTappedRoutedEventArgs : public PositionedRoutedEventArgs {
 public:
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Input.DoubleTappedRoutedEventArgs"; }
};
class RightTappedRoutedEventArgs : public PositionedRoutedEventArgs {
 public:
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Input.RightTappedRoutedEventArgs"; }
};
class HoldingRoutedEventArgs : public PositionedRoutedEventArgs {
 public:
  xaml::input::HoldingState HoldingState() const { return state_; }
  void HoldingState(xaml::input::HoldingState s) { state_ = s; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Input.HoldingRoutedEventArgs"; }

 private:
  xaml::input::HoldingState state_ = xaml::input::HoldingState::Started;
};

// The defaults describe a first, single key press: one repeat, not released, and not down before.
struct CorePhysicalKeyStatus {
  std::uint32_t RepeatCount = 1;
  bool IsKeyReleased = false;
  bool WasKeyDown = false;
};
// Derives from the plain routed arguments because a key has no position, which is why it carries
// its own handled flag.
class KeyRoutedEventArgs : public RoutedEventArgs {
 public:
  bool Handled() const { return handled_; }
  void Handled(bool h) { handled_ = h; }
  VirtualKey Key() const { return key_; }
  void Key(VirtualKey k) { key_ = k; }
  VirtualKeyModifiers Modifiers() const { return modifiers_; }
  void Modifiers(VirtualKeyModifiers m) { modifiers_ = m; }
  CorePhysicalKeyStatus& KeyStatus() { return status_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Input.KeyRoutedEventArgs"; }

 private:
  bool handled_ = false;
  VirtualKey key_ = VirtualKey::None;
  VirtualKeyModifiers modifiers_ = VirtualKeyModifiers::None;
  CorePhysicalKeyStatus status_;
};

// The payload can be any object and is null until it is set, so a reader has to check it and cast
// it to the expected type.
class DragEventArgs : public PositionedRoutedEventArgs {
 public:
  Ref<Object> Data() const { return data_; }
  void Data(Ref<Object> d) { data_ = std::move(d); }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.DragEventArgs"; }

 private:
  Ref<Object> data_;
};

}  // namespace platform::xaml::input
