#include "platform/xaml/window/input_router.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/navigation/frame.h"
#include "platform/xaml/popups.h"
#include "platform/xaml/window/tree_renderer.h"

namespace platform::xaml::window {

using controls::AppBar;
using controls::Control;
using controls::Page;
using controls::primitives::Popup;
using input::VirtualKey;
using input::VirtualKeyModifiers;

namespace {

constexpr int kMaxDepth = 1024;

// Whether `p` lies inside every ancestor that clips `e` (a scrolled-away
// row is not under the pointer).
bool InsideClips(const UIElement& e, Point p) {
  int depth = 0;
  for (const UIElement* a = e.VisualParent(); a && depth < kMaxDepth; a = a->VisualParent(), ++depth) {
    if (dynamic_cast<const controls::Canvas*>(a)) continue;
    const Point local = input::WindowToElement(p, a);
    const Size s = a->RenderSize();
    if (local.X < 0 || local.Y < 0 || local.X >= s.Width || local.Y >= s.Height) return false;
  }
  return true;
}

bool InAppBar(const UIElement& e) {
  int depth = 0;
  for (const UIElement* a = &e; a && depth < kMaxDepth; a = a->VisualParent(), ++depth) {
    if (dynamic_cast<const AppBar*>(a) != nullptr) return true;
  }
  return false;
}

// The topmost element under `p` as the window draws them: a page's app bars
// lie above the rest of the page.
Ref<UIElement> TopmostIn(const Ref<UIElement>& root, Point p) {
  if (!root) return nullptr;
  const auto hits = VisualTreeHelper::FindElementsInHostCoordinates(p, root);
  for (auto& e : hits) {
    if (InAppBar(*e) && InsideClips(*e, p)) return e;
  }
  for (auto& e : hits) {
    if (InsideClips(*e, p)) return e;
  }
  return nullptr;
}

// The nearest control at or above `e` that takes focus.
Ref<Control> FocusTarget(UIElement* e) {
  int depth = 0;
  for (; e && depth < kMaxDepth; e = e->VisualParent(), ++depth) {
    if (auto* c = dynamic_cast<Control*>(e); c && c->IsTabStop() && c->IsEffectivelyEnabled()) return Ref<Control>(c);
  }
  return nullptr;
}

// The element a pointer event is raised at. The layer's controls see only
// events raised at themselves (as the test driver raises them), so a hit on
// what a control draws for itself (its template's elements, or the text it
// made of non-element content) goes to the control; a hit on an element the
// program put there stays with that element and bubbles from it. The
// elements of a data template that shows a content control's content (a
// list row's template) are the program's too: their own handlers see the
// event first. A button takes the presses on everything it shows, the
// elements of its content included (a picture and a caption in a button).
Ref<UIElement> InputTarget(const Ref<UIElement>& hit) {
  if (!hit) return nullptr;
  int depth = 0;
  for (UIElement* e = hit.get(); e && depth < kMaxDepth; e = e->VisualParent(), ++depth) {
    auto* c = dynamic_cast<Control*>(e);
    if (!c) continue;
    if (e == hit.get()) return hit;
    if (dynamic_cast<controls::ButtonBase*>(c) != nullptr) return Ref<UIElement>(c);
    // Everything between the hit and the control must be the control's own.
    for (UIElement* m = hit.get(); m != e; m = m->VisualParent()) {
      auto* fe = dynamic_cast<FrameworkElement*>(m);
      if (!fe) return hit;
      const bool templated = fe->TemplatedParent() == static_cast<DependencyObject*>(c);
      auto* cc = dynamic_cast<controls::ContentControl*>(c);
      const bool generated =
          cc && !as<UIElement>(cc->Content()) && !cc->ContentTemplate() && !cc->ContentTemplateSelector();
      if (!templated && !generated) return hit;
    }
    return Ref<UIElement>(c);
  }
  return hit;
}

// As the system's shell does: a right click that no element handled opens
// the app bars of the page under the pointer, or closes them when one of
// them is open.
void ToggleAppBarsOf(UIElement* e) {
  int depth = 0;
  for (; e && depth < kMaxDepth; e = e->VisualParent(), ++depth) {
    auto* page = dynamic_cast<Page*>(e);
    if (!page) continue;
    const Ref<AppBar> bars[] = {page->BottomAppBar(), page->TopAppBar()};
    if (!bars[0] && !bars[1]) continue;  // an outer page may have some
    bool open = false;
    for (const auto& bar : bars) open = open || (bar && bar->IsOpen());
    for (const auto& bar : bars) {
      if (bar) bar->IsOpen(!open);
    }
    return;
  }
}

void CollectTabStops(UIElement& e, std::vector<Ref<Control>>& out, int depth) {
  if (depth > kMaxDepth || e.Visibility() == Visibility::Collapsed) return;
  if (auto* c = dynamic_cast<Control*>(&e); c && c->IsTabStop() && c->IsEffectivelyEnabled()) out.emplace_back(c);
  for (std::size_t i = 0; i < e.VisualChildCount(); ++i) CollectTabStops(*e.VisualChild(i), out, depth + 1);
}

// --- Text editing: where in a box's text a window point falls ---
std::int32_t EditIndexAt(const EditTarget& box, Point p) {
  const auto* c = dynamic_cast<const Control*>(&box.Element());
  if (!c) return 0;
  return EditTextIndexAt(*c, box.Text(), box.Wraps(), input::WindowToElement(p, c));
}

}  // namespace

InputRouter::InputRouter(Ref<xaml::Window> window) : window_(std::move(window)) {}
InputRouter::~InputRouter() = default;

Ref<UIElement> InputRouter::HitTest(Point p) const {
  auto popups = Popup::OpenPopups();
  for (auto it = popups.rbegin(); it != popups.rend(); ++it) {
    if (auto hit = TopmostIn((*it)->Child(), p)) return InputTarget(hit);
  }
  return InputTarget(TopmostIn(window_->Content(), p));
}

Ref<input::PointerRoutedEventArgs> InputRouter::Args(Point p, VirtualKeyModifiers mods) {
  auto a = make<input::PointerRoutedEventArgs>();
  a->WindowPosition(p);
  a->PointerDeviceType(input::PointerDeviceType::Mouse);
  a->Pointer(mouse_);
  a->KeyModifiers(mods);
  return a;
}

void InputRouter::Raise(const Ref<UIElement>& target, RoutedEventId id, const Ref<RoutedEventArgs>& args) {
  if (target) target->RaiseRoutedEvent(id, args);
}

void InputRouter::UpdateHover(const Ref<UIElement>& now, Point p, VirtualKeyModifiers mods) {
  auto old = hover_.Resolve();
  if (old == now) return;
  hover_ = WeakRef<UIElement>(now.get());
  if (old) Raise(old, RoutedEventId::PointerExited, Args(p, mods));
  if (now) Raise(now, RoutedEventId::PointerEntered, Args(p, mods));
}

void InputRouter::PointerMoved(Point p, VirtualKeyModifiers mods) {
  if (ui::popups::MessageDialog::Showing()) return;
  if (auto box = dragging_text_.Resolve(); box && mouse_->IsInContact()) {
    if (auto edit = EditTarget::Of(box)) editor_.DragTo(box, EditIndexAt(*edit, p));
  }
  auto target = HitTest(p);
  UpdateHover(target, p, mods);
  Raise(target, RoutedEventId::PointerMoved, Args(p, mods));
}

void InputRouter::PointerLeft() {
  if (auto old = hover_.Resolve()) {
    hover_ = WeakRef<UIElement>();
    Raise(old, RoutedEventId::PointerExited, Args({-1, -1}, VirtualKeyModifiers::None));
  }
}

void InputRouter::PointerPressed(Point p, bool right, int press_count, VirtualKeyModifiers mods) {
  if (auto dialog = ui::popups::MessageDialog::Showing()) {
    const Rect b = window_->Bounds();
    const auto layout = LayoutMessageDialog({b.Width, b.Height}, dialog->Commands()->Size());
    for (std::size_t i = 0; i < layout.commands.size(); ++i) {
      if (layout.commands[i].Contains(p)) {
        ui::popups::MessageDialog::Choose(static_cast<std::uint32_t>(i));
        return;
      }
    }
    return;  // the dialog is modal
  }
  {
    input::PointerPointProperties props;
    (right ? props.IsRightButtonPressed : props.IsLeftButtonPressed) = true;
    const auto& core = window_->CoreWindow();
    core->PointerPressed.invoke(core, make<ui::PointerEventArgs>(make<input::PointerPoint>(p, props)));
  }
  auto target = HitTest(p);
  // A press outside every open popup closes those that allow it.
  if (!Popup::OpenPopups().empty()) {
    bool inside = false;
    for (auto& pop : Popup::OpenPopups()) {
      for (UIElement* e = target.get(); e && !inside; e = e->VisualParent()) inside = e == pop->Child().get();
    }
    if (!inside) {
      Popup::LightDismiss();
      target = HitTest(p);
    }
  }
  UpdateHover(target, p, mods);
  pressed_ = WeakRef<UIElement>(target.get());
  mouse_->IsInContact(true);
  auto a = Args(p, mods);
  (right ? a->Properties().IsRightButtonPressed : a->Properties().IsLeftButtonPressed) = true;
  Raise(target, RoutedEventId::PointerPressed, a);
  if (auto control = FocusTarget(target.get())) {
    control->Focus(FocusState::Pointer);
    if (auto edit = EditTarget::Of(control); edit && !edit->Secret() && !right) {
      if (press_count >= 2) {
        edit->Select(0, static_cast<std::int32_t>(edit->Text().Length()));
      } else {
        editor_.PressAt(control, EditIndexAt(*edit, p), HasModifier(mods, VirtualKeyModifiers::Shift));
        dragging_text_ = WeakRef<UIElement>(control.get());
      }
    }
  }
  if (press_count == 2 && target) {
    auto d = make<input::DoubleTappedRoutedEventArgs>();
    d->WindowPosition(p);
    d->PointerDeviceType(input::PointerDeviceType::Mouse);
    Raise(target, RoutedEventId::DoubleTapped, d);
  }
}

void InputRouter::PointerReleased(Point p, bool right, VirtualKeyModifiers mods) {
  if (ui::popups::MessageDialog::Showing()) return;
  mouse_->IsInContact(false);
  dragging_text_ = WeakRef<UIElement>();
  auto target = HitTest(p);
  Raise(target, RoutedEventId::PointerReleased, Args(p, mods));
  auto pressed = pressed_.Resolve();
  pressed_ = WeakRef<UIElement>();
  if (!pressed || pressed != target) return;
  if (right) {
    auto r = make<input::RightTappedRoutedEventArgs>();
    r->WindowPosition(p);
    r->PointerDeviceType(input::PointerDeviceType::Mouse);
    Raise(target, RoutedEventId::RightTapped, r);
    if (!r->Handled()) ToggleAppBarsOf(target.get());
  } else {
    auto t = make<input::TappedRoutedEventArgs>();
    t->WindowPosition(p);
    t->PointerDeviceType(input::PointerDeviceType::Mouse);
    Raise(target, RoutedEventId::Tapped, t);
    // The list row under the pointer selects as well, whatever the
    // handlers of its template did with the tap.
    int depth = 0;
    for (UIElement* e = target.get(); e && depth < kMaxDepth; e = e->VisualParent(), ++depth) {
      if (auto* item = dynamic_cast<controls::SelectorItem*>(e)) {
        item->TakeTap(t);
        break;
      }
    }
  }
}

void InputRouter::Wheel(Point p, std::int32_t delta) {
  if (ui::popups::MessageDialog::Showing() || delta == 0) return;
  auto target = HitTest(p);
  auto a = Args(p, VirtualKeyModifiers::None);
  a->Properties().MouseWheelDelta = delta;
  Raise(target, RoutedEventId::PointerWheelChanged, a);
}

void InputRouter::ScrollPixels(Point p, double dx, double dy) {
  (void)dx;
  if (!std::isfinite(dy)) return;
  // 48 pixels are one notch of 120 units; fractions wait for the next event.
  scroll_rest_ += -dy * 120.0 / 48.0;
  const double whole = std::trunc(scroll_rest_);
  if (whole == 0) return;
  scroll_rest_ -= whole;
  Wheel(p, static_cast<std::int32_t>(std::clamp(whole, -1e6, 1e6)));
}

bool InputRouter::KeyDown(VirtualKey key, VirtualKeyModifiers mods) {
  if (ui::popups::MessageDialog::Showing()) {
    if (key == VirtualKey::Escape) return ui::popups::MessageDialog::Dismiss();
    if (key == VirtualKey::Enter) {
      return ui::popups::MessageDialog::Choose(ui::popups::MessageDialog::Showing()->DefaultCommandIndex());
    }
    return false;
  }
  ui::CoreWindow::SetKeyboardModifiers(mods);
  auto args = make<input::KeyRoutedEventArgs>();
  args->Key(key);
  args->Modifiers(mods);
  auto focused = as<UIElement>(FocusManager::GetFocusedElement());
  if (focused) focused->RaiseRoutedEvent(RoutedEventId::KeyDown, args);
  auto core_args = make<ui::KeyEventArgs>(key, false);
  window_->CoreWindow()->KeyDown.invoke(window_->CoreWindow(), core_args);
  if (args->Handled() || core_args->Handled()) return true;
  if (key == VirtualKey::Tab && !HasModifier(mods, VirtualKeyModifiers::Control)) {
    return MoveFocus(HasModifier(mods, VirtualKeyModifiers::Shift));
  }
  if (key == VirtualKey::Escape) return Popup::LightDismiss() > 0;
  return editor_.Key(focused, key, mods);
}

void InputRouter::KeyUp(VirtualKey key, VirtualKeyModifiers mods) {
  ui::CoreWindow::SetKeyboardModifiers(mods);
  auto args = make<input::KeyRoutedEventArgs>();
  args->Key(key);
  args->Modifiers(mods);
  args->KeyStatus().IsKeyReleased = true;
  if (auto focused = as<UIElement>(FocusManager::GetFocusedElement())) focused->RaiseRoutedEvent(RoutedEventId::KeyUp, args);
  window_->CoreWindow()->KeyUp.invoke(window_->CoreWindow(), make<ui::KeyEventArgs>(key, true));
}

void InputRouter::CommitText(const String& text) {
  preedit_ = String();
  if (text.IsEmpty() || ui::popups::MessageDialog::Showing()) return;
  editor_.Type(as<UIElement>(FocusManager::GetFocusedElement()), text);
}

bool InputRouter::MoveFocus(bool backwards) {
  std::vector<Ref<Control>> stops;
  auto popups = Popup::OpenPopups();
  if (!popups.empty() && popups.back()->Child()) CollectTabStops(*popups.back()->Child(), stops, 0);
  else if (window_->Content()) CollectTabStops(*window_->Content(), stops, 0);
  if (stops.empty()) return false;
  std::stable_sort(stops.begin(), stops.end(), [](const Ref<Control>& a, const Ref<Control>& b) {
    return a->TabIndex() < b->TabIndex();
  });
  auto focused = FocusManager::GetFocusedElement();
  auto it = std::find_if(stops.begin(), stops.end(), [&](const Ref<Control>& c) { return Ref<Object>(c) == focused; });
  std::size_t next;
  if (it == stops.end()) next = backwards ? stops.size() - 1 : 0;
  else {
    const auto i = static_cast<std::size_t>(it - stops.begin());
    next = backwards ? (i + stops.size() - 1) % stops.size() : (i + 1) % stops.size();
  }
  for (std::size_t tries = 0; tries < stops.size(); ++tries) {
    if (stops[next]->Focus(FocusState::Keyboard)) return true;
    next = backwards ? (next + stops.size() - 1) % stops.size() : (next + 1) % stops.size();
  }
  return false;
}

}  // namespace platform::xaml::window
