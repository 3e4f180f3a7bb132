// The test driver of the XAML layer: what a person does to the window,
// done by tests of the GUI. It owns a clean window, UI dispatcher and test
// clock for its lifetime (one driver at a time per thread).
//
// Input goes through the same paths as the later window's: pointer and key
// events are routed from the element (the window point is the element's
// centre unless given), taps follow a press and release, clicks come from
// the button's own handling, typing goes to the focused text box. Time moves
// only through AdvanceClock, which steps the clock to every timer tick and
// animation end on the way, pumping timers, animations, the dispatcher and
// the layout pass at each step. Dump gives a subtree as indented text:
//
//   Grid #root 300x200
//     TextBlock "Hello" 25x12
//     Button #ok "OK" 40x22 [Disabled]
//
// (short type name, #Name, the text or content or check state, the actual
// size, and [Collapsed] / [Disabled] / [Selected] / [Focused] marks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/dispatcher_timer.h"
#include "platform/xaml/navigation/frame.h"
#include "platform/xaml/popups.h"
#include "platform/xaml/controls/rich_edit_box.h"
#include "platform/xaml/text_editor.h"
#include "platform/xaml/window.h"

namespace platform::xaml::testing {

class XamlTestDriver {
 public:
  // Starts the test clock at `start_unix_seconds` unless it is set already.
  explicit XamlTestDriver(std::int64_t start_unix_seconds = 1700000000);
  ~XamlTestDriver();
  XamlTestDriver(const XamlTestDriver&) = delete;
  XamlTestDriver& operator=(const XamlTestDriver&) = delete;

  const Ref<xaml::Window>& Window() const { return window_; }
  const Ref<ui::CoreDispatcher>& Dispatcher() const { return dispatcher_; }
  // Shows `content` as the window's content and lays it out.
  void SetContent(const Ref<UIElement>& content);
  // Runs the queued UI work and layout until nothing is left.
  void RunIdle();

  // Window and view.
  void SetWindowSize(double width, double height);
  // The view state with the size it has on a 1366 x 768 screen (snapped 320
  // wide, filled 1024, portrait 768 x 1366).
  void SetViewState(ui::viewmanagement::ApplicationViewState state);
  void ShowInputPane(double height);
  void HideInputPane();

  // Pointer. Points are window coordinates; by default the element's centre.
  bool Click(const Ref<controls::ButtonBase>& button);
  void Tap(const Ref<UIElement>& element);
  void Tap(const Ref<UIElement>& element, Point window_point);
  void DoubleTap(const Ref<UIElement>& element);
  void RightTap(const Ref<UIElement>& element);
  void Hold(const Ref<UIElement>& element);
  void PointerEnter(const Ref<UIElement>& element, input::VirtualKeyModifiers mods = input::VirtualKeyModifiers::None);
  void PointerExit(const Ref<UIElement>& element, input::VirtualKeyModifiers mods = input::VirtualKeyModifiers::None);
  void PointerPress(const Ref<UIElement>& element, input::VirtualKeyModifiers mods = input::VirtualKeyModifiers::None,
                    bool right_button = false);
  // A press by a pen or touch (the element's centre), and a press on the
  // window that carries no point. Every press reaches the core window's
  // PointerPressed first.
  void DevicePress(const Ref<UIElement>& element, input::PointerDeviceType device);
  void PressWithoutPoint();
  void PointerRelease(const Ref<UIElement>& element, input::VirtualKeyModifiers mods = input::VirtualKeyModifiers::None);
  // A mouse press, move and release on `element` at a window point (the
  // point need not lie on the element: a captured pointer goes on
  // reporting to it).
  void PointerPressAt(const Ref<UIElement>& element, Point window_point);
  void PointerMoveTo(const Ref<UIElement>& element, Point window_point);
  void PointerReleaseAt(const Ref<UIElement>& element, Point window_point);
  void Wheel(const Ref<UIElement>& element, std::int32_t delta);
  // A row drag: press on the row, DragItemsStarting from the list, then the
  // row loses the pointer capture. Answers the starting arguments (null when
  // the list does not drag items).
  Ref<controls::DragItemsStartingEventArgs> DragItem(const Ref<controls::ListViewBase>& list, const Ref<UIElement>& row);
  // The running row drag (`drag`: the starting arguments, whose Data the
  // drag carries) leaves or re-enters `element` (DragLeave / DragEnter).
  void DragLeave(const Ref<UIElement>& element, const Ref<controls::DragItemsStartingEventArgs>& drag);
  void DragEnter(const Ref<UIElement>& element, const Ref<controls::DragItemsStartingEventArgs>& drag);
  // The drag's ends; each one ends with the list's EndDragItems (the root
  // frame's PointerCaptureLost): dropped on `target` (DragEnter, then Drop
  // bubbling up from it; answers the Drop's arguments), released outside
  // the list (DragLeave of the list first) or the window, or cancelled
  // (Escape: nothing but the end).
  Ref<input::DragEventArgs> DropOn(const Ref<controls::ListViewBase>& list, const Ref<UIElement>& target,
                                   const Ref<controls::DragItemsStartingEventArgs>& drag);
  void ReleaseDragOutside(const Ref<controls::ListViewBase>& list, const Ref<controls::DragItemsStartingEventArgs>& drag);
  void CancelDrag(const Ref<controls::ListViewBase>& list);

  // Keys go to the focused element (then the core window).
  void KeyDown(input::VirtualKey key, input::VirtualKeyModifiers mods = input::VirtualKeyModifiers::None);
  void KeyUp(input::VirtualKey key, input::VirtualKeyModifiers mods = input::VirtualKeyModifiers::None);
  void PressKey(input::VirtualKey key, input::VirtualKeyModifiers mods = input::VirtualKeyModifiers::None);

  // Focus and typing.
  bool Focus(const Ref<controls::Control>& control);
  void TypeText(const Ref<controls::TextBox>& box, const String& text);
  // Typing at the caret of a rich edit box (its keys: KeyDown).
  void TypeText(const Ref<controls::RichEditBox>& box, const String& text);
  void TypeText(const Ref<controls::PasswordBox>& box, const String& text);

  // Popups, dialogs, charms.
  int LightDismiss();
  bool AnswerMessageDialog(std::uint32_t command_index);
  bool DismissMessageDialog();
  Ref<ui::popups::MessageDialog> ShowingMessageDialog() const;
  bool ChoosePopupMenu(std::uint32_t command_index);
  std::vector<Ref<ui::applicationsettings::SettingsCommand>> OpenSettingsCharm();
  bool InvokeSettingsCommand(const String& label);

  // Web views.
  void WebLoadCompleted(const Ref<controls::WebView>& view, const String& uri);
  void WebNavigationFailed(const Ref<controls::WebView>& view, const String& uri, controls::WebErrorStatus status);
  void WebScriptNotify(const Ref<controls::WebView>& view, const String& value);

  // Time: moves the clock by `ms`, running every tick and animation end due.
  void AdvanceClock(double ms);
  void AdvanceClockTicks(std::int64_t ticks);

  // The subtree as indented text (UTF-8).
  static std::string Dump(const Ref<UIElement>& root);

 private:
  Point Centre(const Ref<UIElement>& e) const;
  template <class Args>
  Ref<Args> Positioned(const Ref<UIElement>& e, Point p) const;
  Ref<input::PointerRoutedEventArgs> PointerArgs(const Ref<UIElement>& e, input::VirtualKeyModifiers mods);
  void CorePress(const Ref<input::PointerPoint>& point);
  void Step();

  Ref<ui::CoreDispatcher> dispatcher_;
  Ref<xaml::Window> window_;
  window::TextEditor editor_;
  Ref<input::Pointer> mouse_ = make<input::Pointer>(1, input::PointerDeviceType::Mouse);
  bool owns_clock_ = false;
};

}  // namespace platform::xaml::testing
