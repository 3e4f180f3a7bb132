/*
 * Drives a window of elements from a test, without real input. A gesture builds its event args,
 * raises them on the given element or the core window, and then calls RunIdle, so that queued work
 * and layout have settled before the test looks at the result. Elements are addressed directly and
 * no hit test is made here. AdvanceClockTicks moves the test clock and stops at each due timer on
 * the way. The constructor resets state that outlives a driver (timers, view state, focus,
 * window), so two drivers on one thread would disturb each other.
 */
#include "platform/xaml/testing/xaml_test_driver.h"

#include <cmath>
#include <sstream>

#include "platform/clock/clock.h"

namespace platform::xaml::testing {

using ui::viewmanagement::ApplicationView;
using ui::viewmanagement::ApplicationViewState;

XamlTestDriver::XamlTestDriver(std::int64_t start_unix_seconds) {
  // A clock that the test has set already is kept, and the destructor then leaves it alone too.
  if (!Clock::IsSetForTest()) {
    Clock::SetUnixSecondsForTest(start_unix_seconds);
    owns_clock_ = true;
  }
  dispatcher_ = ui::CoreDispatcher::GetForCurrentThread();
  if (!dispatcher_) dispatcher_ = ui::CoreDispatcher::Create();
  UiTimePump::StopAllForTest();
  ApplicationView::SetValueForTest(ApplicationViewState::FullScreenLandscape);
  ApplicationView::SetUnsnapAllowedForTest(true);
  FocusManager::SetFocusedElement(nullptr, FocusState::Unfocused);
  window_ = xaml::Window::ResetCurrentForTest();
}

XamlTestDriver::~XamlTestDriver() {
  while (ui::popups::MessageDialog::Showing()) ui::popups::MessageDialog::Dismiss();
  while (ui::popups::PopupMenu::Showing()) ui::popups::PopupMenu::Choose(UINT32_MAX);
  for (auto& p : controls::primitives::Popup::OpenPopups()) p->IsOpen(false);
  UiTimePump::StopAllForTest();
  window_->Close();
  FocusManager::SetFocusedElement(nullptr, FocusState::Unfocused);
  try {
    // The last drain comes after popups, timers, window and focus are put away, so that callbacks
    // they posted do not wait for a later driver that picks up the same thread's dispatcher.
    dispatcher_->RunUntilIdle();
  } catch (...) {
    // A handler's failure at teardown must not escape a destructor.
  }
  if (owns_clock_) Clock::ResetForTest();
}

// Layout can post new work and that work can invalidate layout, so the two alternate until nothing
// is pending after a layout pass. The 64 rounds bound work that keeps posting itself.
void XamlTestDriver::RunIdle() {
  for (int i = 0; i < 64; ++i) {
    dispatcher_->RunUntilIdle();
    LayoutManager::UpdateLayout();
    if (dispatcher_->PendingCount() == 0) break;
  }
}

void XamlTestDriver::SetContent(const Ref<UIElement>& content) {
  window_->Content(content);
  RunIdle();
}

void XamlTestDriver::SetWindowSize(double width, double height) {
  // The view state goes first, so that a handler of the size change reads the state that belongs
  // to the new size.
  ApplicationView::SetValueForTest(ApplicationView::StateForSize(width, height));
  window_->SetSizeForTest(width, height);
  RunIdle();
}

void XamlTestDriver::SetViewState(ApplicationViewState state) {
  ApplicationView::SetValueForTest(state);
  switch (state) {
    case ApplicationViewState::FullScreenLandscape: window_->SetSizeForTest(1366, 768); break;
    case ApplicationViewState::Filled: window_->SetSizeForTest(1024, 768); break;
    case ApplicationViewState::Snapped: window_->SetSizeForTest(320, 768); break;
    case ApplicationViewState::FullScreenPortrait: window_->SetSizeForTest(768, 1366); break;
  }
  RunIdle();
}

void XamlTestDriver::ShowInputPane(double height) { ui::viewmanagement::InputPane::GetForCurrentView()->ShowForTest(height); }
void XamlTestDriver::HideInputPane() { ui::viewmanagement::InputPane::GetForCurrentView()->HideForTest(); }

// Half the rendered size, carried into window coordinates (the null visual). An element of 100x40
// placed at (200, 300) gives (50, 20) and so (250, 320). The answer is only as fresh as the last
// layout pass.
Point XamlTestDriver::Centre(const Ref<UIElement>& e) const {
  const Size s = e->RenderSize();
  return e->TransformToVisual(nullptr)->TransformPoint({s.Width / 2, s.Height / 2});
}

// The device type starts as the mouse; a caller that acts as another device overwrites it
// afterwards, as DevicePress does.
template <class Args>
Ref<Args> XamlTestDriver::Positioned(const Ref<UIElement>& e, Point p) const {
  auto a = make<Args>();
  a->WindowPosition(p);
  a->PointerDeviceType(input::PointerDeviceType::Mouse);
  (void)e;
  return a;
}

// Sets no button or wheel values: the caller adds those before raising. The one mouse_ serves the
// pointer gestures, so its contact flag carries over from a press to later moves.
Ref<input::PointerRoutedEventArgs> XamlTestDriver::PointerArgs(const Ref<UIElement>& e, input::VirtualKeyModifiers mods) {
  auto a = Positioned<input::PointerRoutedEventArgs>(e, Centre(e));
  a->Pointer(mouse_);
  a->KeyModifiers(mods);
  return a;
}

void XamlTestDriver::PointerPress(const Ref<UIElement>& e, input::VirtualKeyModifiers mods, bool right_button) {
  auto a = PointerArgs(e, mods);
  (right_button ? a->Properties().IsRightButtonPressed : a->Properties().IsLeftButtonPressed) = true;
  // The button must be set by now, because the core window's point is built from these properties.
  // Core window handlers run before the element's own, and before the contact flag goes up.
  CorePress(make<input::PointerPoint>(a->WindowPosition(), a->Properties()));
  mouse_->IsInContact(true);
  e->RaiseRoutedEvent(RoutedEventId::PointerPressed, a);
  RunIdle();
}

// Raises both halves of a press like PointerPress but leaves the contact flag of mouse_ alone, so
// this press does not make a following PointerMoveTo report a held button.
void XamlTestDriver::DevicePress(const Ref<UIElement>& e, input::PointerDeviceType device) {
  auto a = PointerArgs(e, input::VirtualKeyModifiers::None);
  a->PointerDeviceType(device);
  a->Properties().IsLeftButtonPressed = true;
  CorePress(make<input::PointerPoint>(a->WindowPosition(), a->Properties(), device));
  e->RaiseRoutedEvent(RoutedEventId::PointerPressed, a);
  RunIdle();
}

// Only the core window hears this press, with args that carry a null point; no element gets a
// routed event.
void XamlTestDriver::PressWithoutPoint() {
  CorePress(nullptr);
  RunIdle();
}

// Does not call RunIdle: the callers raise the routed event first, so both halves of a press are
// delivered before any queued work runs.
void XamlTestDriver::CorePress(const Ref<input::PointerPoint>& point) {
  const auto& core = window_->CoreWindow();
  core->PointerPressed.invoke(core, make<ui::PointerEventArgs>(point));
}

void XamlTestDriver::PointerRelease(const Ref<UIElement>& e, input::VirtualKeyModifiers mods) {
  // Contact ends before the event is raised, so a handler that looks at the pointer finds it
  // already up.
  mouse_->IsInContact(false);
  e->RaiseRoutedEvent(RoutedEventId::PointerReleased, PointerArgs(e, mods));
  RunIdle();
}

// The point is in window coordinates and may lie outside the element, which gets the event all the
// same.
void XamlTestDriver::PointerPressAt(const Ref<UIElement>& e, Point p) {
  auto a = Positioned<input::PointerRoutedEventArgs>(e, p);
  a->Pointer(mouse_);
  a->Properties().IsLeftButtonPressed = true;
  CorePress(make<input::PointerPoint>(a->WindowPosition(), a->Properties()));
  mouse_->IsInContact(true);
  e->RaiseRoutedEvent(RoutedEventId::PointerPressed, a);
  RunIdle();
}

void XamlTestDriver::PointerMoveTo(const Ref<UIElement>& e, Point p) {
  auto a = Positioned<input::PointerRoutedEventArgs>(e, p);
  a->Pointer(mouse_);
  // The held button follows from the contact flag: a move between press and release reads as a
  // drag, a move after the release as a hover.
  a->Properties().IsLeftButtonPressed = mouse_->IsInContact();
  e->RaiseRoutedEvent(RoutedEventId::PointerMoved, a);
  RunIdle();
}

void XamlTestDriver::PointerReleaseAt(const Ref<UIElement>& e, Point p) {
  auto a = Positioned<input::PointerRoutedEventArgs>(e, p);
  a->Pointer(mouse_);
  mouse_->IsInContact(false);
  e->RaiseRoutedEvent(RoutedEventId::PointerReleased, a);
  RunIdle();
}

void XamlTestDriver::PointerEnter(const Ref<UIElement>& e, input::VirtualKeyModifiers mods) {
  e->RaiseRoutedEvent(RoutedEventId::PointerEntered, PointerArgs(e, mods));
  RunIdle();
}

void XamlTestDriver::PointerExit(const Ref<UIElement>& e, input::VirtualKeyModifiers mods) {
  e->RaiseRoutedEvent(RoutedEventId::PointerExited, PointerArgs(e, mods));
  RunIdle();
}

void XamlTestDriver::Wheel(const Ref<UIElement>& e, std::int32_t delta) {
  auto a = PointerArgs(e, input::VirtualKeyModifiers::None);
  a->Properties().MouseWheelDelta = delta;
  e->RaiseRoutedEvent(RoutedEventId::PointerWheelChanged, a);
  RunIdle();
}

// Answers false, and raises nothing, for a button that is null, disabled or itself collapsed; a
// collapsed ancestor is not looked for. Press, release and tap each settle the window and take the
// centre anew, so a button that moves on press is still hit in its middle.
bool XamlTestDriver::Click(const Ref<controls::ButtonBase>& button) {
  if (!button || !button->IsEffectivelyEnabled() || button->Visibility() == Visibility::Collapsed) return false;
  PointerPress(button);
  PointerRelease(button);
  Tap(button);
  return true;
}

void XamlTestDriver::Tap(const Ref<UIElement>& e) { Tap(e, Centre(e)); }

void XamlTestDriver::Tap(const Ref<UIElement>& e, Point p) {
  e->RaiseRoutedEvent(RoutedEventId::Tapped, Positioned<input::TappedRoutedEventArgs>(e, p));
  RunIdle();
}

// The first Tapped is raised and its work drained before DoubleTapped, so a handler sees whatever
// the single tap has already changed.
void XamlTestDriver::DoubleTap(const Ref<UIElement>& e) {
  Tap(e);
  e->RaiseRoutedEvent(RoutedEventId::DoubleTapped, Positioned<input::DoubleTappedRoutedEventArgs>(e, Centre(e)));
  RunIdle();
}

void XamlTestDriver::RightTap(const Ref<UIElement>& e) {
  e->RaiseRoutedEvent(RoutedEventId::RightTapped, Positioned<input::RightTappedRoutedEventArgs>(e, Centre(e)));
  RunIdle();
}

void XamlTestDriver::Hold(const Ref<UIElement>& e) {
  auto a = Positioned<input::HoldingRoutedEventArgs>(e, Centre(e));
  a->HoldingState(input::HoldingState::Started);
  e->RaiseRoutedEvent(RoutedEventId::Holding, a);
  // New args for the second event, so that a handler marking the first as handled does not silence
  // the completion. Nothing is drained between the two.
  auto done = Positioned<input::HoldingRoutedEventArgs>(e, Centre(e));
  done->HoldingState(input::HoldingState::Completed);
  e->RaiseRoutedEvent(RoutedEventId::Holding, done);
  RunIdle();
}

// Begins a drag and answers the list's args, which the test passes on to DragEnter, DragLeave,
// DropOn or ReleaseDragOutside. The drag stays open until one of DropOn, ReleaseDragOutside or
// CancelDrag calls EndDragItems.
Ref<controls::DragItemsStartingEventArgs> XamlTestDriver::DragItem(const Ref<controls::ListViewBase>& list,
                                                                   const Ref<UIElement>& row) {
  PointerPress(row);
  auto args = list->StartDragItems(row);
  // However the drag ends, the row loses the pointer.
  auto lost = PointerArgs(row, input::VirtualKeyModifiers::None);
  mouse_->IsInContact(false);
  row->RaiseRoutedEvent(RoutedEventId::PointerCaptureLost, lost);
  RunIdle();
  return args;
}

namespace {

// Fresh args for each event, sharing the drag's data. A null drag is accepted and leaves Data as
// make created it.
Ref<input::DragEventArgs> DragArgs(const Ref<controls::DragItemsStartingEventArgs>& drag) {
  auto args = make<input::DragEventArgs>();
  if (drag) args->Data(drag->Data());
  return args;
}

}  // namespace

void XamlTestDriver::DragLeave(const Ref<UIElement>& element, const Ref<controls::DragItemsStartingEventArgs>& drag) {
  element->RaiseRoutedEvent(RoutedEventId::DragLeave, DragArgs(drag));
  RunIdle();
}

void XamlTestDriver::DragEnter(const Ref<UIElement>& element, const Ref<controls::DragItemsStartingEventArgs>& drag) {
  element->RaiseRoutedEvent(RoutedEventId::DragEnter, DragArgs(drag));
  RunIdle();
}

Ref<input::DragEventArgs> XamlTestDriver::DropOn(const Ref<controls::ListViewBase>& list, const Ref<UIElement>& target,
                                                 const Ref<controls::DragItemsStartingEventArgs>& drag) {
  target->RaiseRoutedEvent(RoutedEventId::DragEnter, DragArgs(drag));
  // Kept apart from the DragEnter args and returned, so that the test can read what the Drop
  // handler wrote into it.
  auto drop = DragArgs(drag);
  target->RaiseRoutedEvent(RoutedEventId::Drop, drop);
  // Ends the drag only after the Drop handlers have run, so they still find the list in its
  // dragging state. The list is the drag's source; the target may be another element.
  list->EndDragItems();
  RunIdle();
  return drop;
}

// The list is told that the drag left it and then the drag ends, with no Drop raised anywhere.
// CancelDrag ends it without even the DragLeave.
void XamlTestDriver::ReleaseDragOutside(const Ref<controls::ListViewBase>& list,
                                        const Ref<controls::DragItemsStartingEventArgs>& drag) {
  list->RaiseRoutedEvent(RoutedEventId::DragLeave, DragArgs(drag));
  list->EndDragItems();
  RunIdle();
}

void XamlTestDriver::CancelDrag(const Ref<controls::ListViewBase>& list) {
  list->EndDragItems();
  RunIdle();
}

void XamlTestDriver::KeyDown(input::VirtualKey key, input::VirtualKeyModifiers mods) {
  // Set before the events, so that a handler asking the core window for the modifiers gets the
  // same answer as from the args.
  ui::CoreWindow::SetKeyboardModifiers(mods);
  auto args = make<input::KeyRoutedEventArgs>();
  args->Key(key);
  args->Modifiers(mods);
  // Looked up once: if a handler moves the focus, the edit at the end still goes to the element
  // that had it when the key went down. Without focus only the core window hears the key.
  auto focused = as<UIElement>(FocusManager::GetFocusedElement());
  if (focused) focused->RaiseRoutedEvent(RoutedEventId::KeyDown, args);
  auto core_args = make<ui::KeyEventArgs>(key, false);
  window_->CoreWindow()->KeyDown.invoke(window_->CoreWindow(), core_args);
  // A rich edit box edits by the keys no handler took, as in the window.
  if (!args->Handled() && !core_args->Handled() && as<controls::RichEditBox>(focused)) editor_.Key(focused, key, mods);
  RunIdle();
}

void XamlTestDriver::KeyUp(input::VirtualKey key, input::VirtualKeyModifiers mods) {
  ui::CoreWindow::SetKeyboardModifiers(mods);
  auto args = make<input::KeyRoutedEventArgs>();
  args->Key(key);
  args->Modifiers(mods);
  args->KeyStatus().IsKeyReleased = true;
  if (auto focused = as<UIElement>(FocusManager::GetFocusedElement())) {
    focused->RaiseRoutedEvent(RoutedEventId::KeyUp, args);
  }
  window_->CoreWindow()->KeyUp.invoke(window_->CoreWindow(), make<ui::KeyEventArgs>(key, true));
  RunIdle();
}

// KeyUp looks the focus up again, so when the KeyDown handler moves it, the release goes to the
// newly focused element.
void XamlTestDriver::PressKey(input::VirtualKey key, input::VirtualKeyModifiers mods) {
  KeyDown(key, mods);
  KeyUp(key, mods);
}

bool XamlTestDriver::Focus(const Ref<controls::Control>& control) {
  // A null control answers false; the window is settled either way.
  const bool ok = control && control->Focus(FocusState::Keyboard);
  RunIdle();
  return ok;
}

void XamlTestDriver::TypeText(const Ref<controls::RichEditBox>& box, const String& text) {
  // Focus moves only when it is elsewhere, so typing twice in a row does not focus the box again.
  // Rich text goes through editor_, the same one that KeyDown uses; the other two boxes take the
  // text themselves.
  if (FocusManager::GetFocusedElement().get() != box.get()) box->Focus(FocusState::Keyboard);
  editor_.Type(box, text);
  RunIdle();
}

void XamlTestDriver::TypeText(const Ref<controls::TextBox>& box, const String& text) {
  if (FocusManager::GetFocusedElement().get() != box.get()) box->Focus(FocusState::Keyboard);
  box->TypeText(text);
  RunIdle();
}

void XamlTestDriver::TypeText(const Ref<controls::PasswordBox>& box, const String& text) {
  if (FocusManager::GetFocusedElement().get() != box.get()) box->Focus(FocusState::Keyboard);
  box->TypeText(text);
  RunIdle();
}

int XamlTestDriver::LightDismiss() {
  const int n = controls::primitives::Popup::LightDismiss();
  RunIdle();
  return n;
}

bool XamlTestDriver::AnswerMessageDialog(std::uint32_t index) {
  // The answer is taken before RunIdle, because the work that waits on the dialog runs there and
  // may show another one.
  const bool ok = ui::popups::MessageDialog::Choose(index);
  RunIdle();
  return ok;
}

bool XamlTestDriver::DismissMessageDialog() {
  const bool ok = ui::popups::MessageDialog::Dismiss();
  RunIdle();
  return ok;
}

Ref<ui::popups::MessageDialog> XamlTestDriver::ShowingMessageDialog() const { return ui::popups::MessageDialog::Showing(); }

bool XamlTestDriver::ChoosePopupMenu(std::uint32_t index) {
  const bool ok = ui::popups::PopupMenu::Choose(index);
  RunIdle();
  return ok;
}

std::vector<Ref<ui::applicationsettings::SettingsCommand>> XamlTestDriver::OpenSettingsCharm() {
  auto commands = ui::applicationsettings::SettingsPane::GetForCurrentView()->OpenForTest();
  RunIdle();
  return commands;
}

// Opens the pane anew on each call, so the commands are those offered at this moment. The first
// one with the label is taken, and it counts as found even when it has no handler; false means
// that no label matched.
bool XamlTestDriver::InvokeSettingsCommand(const String& label) {
  for (auto& c : OpenSettingsCharm()) {
    if (c->Label() == label) {
      if (c->Invoked()) c->Invoked()(c);
      RunIdle();
      return true;
    }
  }
  return false;
}

// This and the two calls below raise the view's events directly, so the test decides when a load
// ends, fails or sends a message.
void XamlTestDriver::WebLoadCompleted(const Ref<controls::WebView>& view, const String& uri) {
  view->RaiseLoadCompleted(uri);
  RunIdle();
}
void XamlTestDriver::WebNavigationFailed(const Ref<controls::WebView>& view, const String& uri,
                                         controls::WebErrorStatus status) {
  view->RaiseNavigationFailed(uri, status);
  RunIdle();
}
void XamlTestDriver::WebScriptNotify(const Ref<controls::WebView>& view, const String& value) {
  view->RaiseScriptNotify(value);
  RunIdle();
}

// Runs the timers due at the present clock reading; time itself does not move.
void XamlTestDriver::Step() {
  UiTimePump::Pump();
  RunIdle();
}

void XamlTestDriver::AdvanceClockTicks(std::int64_t ticks) {
  if (ticks < 0) throw InvalidArgumentException();
  // The target is fixed before anything runs, so work done on the way does not lengthen the
  // advance.
  const std::int64_t target = Clock::MonotonicTicks() + ticks;
  RunIdle();
  // Bounded: a timer of a tiny interval cannot hold the test for ever.
  for (int guard = 0; guard < 1000000; ++guard) {
    const std::int64_t now = Clock::MonotonicTicks();
    std::int64_t next = UiTimePump::NextDueTicks();
    // A negative answer means that no timer waits. One due exactly at the target still runs inside
    // the loop.
    if (next < 0 || next > target) break;
    // Stops at each due time, so handlers read the time they were due. From 1000, advancing 100
    // with a timer every 40 steps at 1040 and 1080; 1120 lies past 1100, so the rest is covered
    // below. An overdue timer runs without moving the clock.
    if (next > now) Clock::AdvanceForTest(next - now);
    Step();
  }
  const std::int64_t now = Clock::MonotonicTicks();
  // A handler may have moved the clock itself, so it is only ever moved forward here. The last
  // Step settles the window at the target time.
  if (target > now) Clock::AdvanceForTest(target - now);
  Step();
}

// A tick is 100 ns, so 16.7 ms becomes 167000. Rounding keeps a product that falls just below a
// whole number from losing a tick.
void XamlTestDriver::AdvanceClock(double ms) { AdvanceClockTicks(static_cast<std::int64_t>(std::llround(ms * 10000.0))); }

namespace {

// "Windows.UI.Xaml.Controls.Button" becomes "Button"; a name without a dot stays whole.
std::string ShortName(const String& full) {
  auto v = full.View();
  auto dot = v.rfind(u'.');
  return Utf16ToUtf8(dot == std::u16string_view::npos ? v : v.substr(dot + 1));
}

// Stream formatting gives six significant digits and no trailing zeros: 100 prints as "100" and
// 33.333333 as "33.3333", so tiny layout differences do not change a dump.
std::string Number(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// Writes one line for the element and then its visual children in order, two spaces deeper,
// collapsed ones included. A line looks like: Button #ok "OK" 80x32 [Focused]. Below depth 256
// nothing is written, which bounds the recursion.
void DumpInto(const Ref<UIElement>& e, int depth, std::string& out) {
  if (depth > 256) return;
  std::string line(static_cast<std::size_t>(depth) * 2, ' ');
  line += ShortName(e->GetRuntimeClassName());
  auto fe = as<FrameworkElement>(e);
  auto quoted = [&line](const String& text) {
    line.append(" \"").append(text.ToUtf8()).append("\"");
  };
  if (fe && !fe->Name().IsEmpty()) line.append(" #").append(fe->Name().ToUtf8());
  // The first matching kind supplies the text. Content that is itself an element is not quoted
  // here, since ToString is meant for plain values such as a string.
  if (auto t = as<controls::TextBlock>(e)) quoted(t->ShownText());
  else if (auto tb = as<controls::TextBox>(e)) quoted(tb->Text());
  else if (auto cc = as<controls::ContentControl>(e); cc && cc->Content() && !as<UIElement>(cc->Content())) {
    quoted(cc->Content()->ToString());
  }
  if (auto tg = as<controls::ToggleButton>(e)) {
    // IsChecked holds a boxed bool; when no bool can be unboxed, the third state is shown.
    auto v = try_unbox<bool>(tg->IsChecked());
    line += !v ? " (indeterminate)" : *v ? " (checked)" : " (unchecked)";
  }
  if (auto sw = as<controls::ToggleSwitch>(e)) line += sw->IsOn() ? " (on)" : " (off)";
  line.append(" ").append(Number(e->RenderSize().Width)).append("x").append(Number(e->RenderSize().Height));
  if (e->Visibility() == Visibility::Collapsed) line += " [Collapsed]";
  if (auto c = as<controls::Control>(e); c && !c->IsEnabled()) line += " [Disabled]";
  if (auto s = as<controls::SelectorItem>(e); s && s->IsSelected()) line += " [Selected]";
  // Compares object identity, so at most one element of a tree carries the mark.
  if (FocusManager::GetFocusedElement().get() == static_cast<Object*>(e.get())) line += " [Focused]";
  out.append(line).append("\n");
  for (std::size_t i = 0; i < e->VisualChildCount(); ++i) DumpInto(e->VisualChild(i), depth + 1, out);
}

}  // namespace

// A null root gives an empty string.
std::string XamlTestDriver::Dump(const Ref<UIElement>& root) {
  std::string out;
  if (root) DumpInto(root, 0, out);
  return out;
}

}  // namespace platform::xaml::testing
