/*
 * Builds the window-sized popup that carries an input control and opens it in a second step, which
 * leaves the host time to place the control and add its handlers in between.
 */
#include "GUI/contact/input_popup.h"

#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/window.h"

namespace GUI {

namespace xaml = platform::xaml;
using platform::Ref;
using xaml::controls::primitives::Popup;

Ref<Popup> MakeWindowPopup(xaml::Rect& bounds) {
  auto popup = platform::make<Popup>();
  popup->IsLightDismissEnabled(true);
  auto transitions = platform::make<xaml::media::animation::TransitionCollection>();
  transitions->Append(platform::make<xaml::media::animation::PopupThemeTransition>());
  popup->ChildTransitions(transitions);
  auto window = xaml::Window::Current();
  // Without a current window the bounds are all 0, and the popup gets no size.
  bounds = window ? window->Bounds() : xaml::Rect{};
  popup->Width(bounds.Width);
  popup->Height(bounds.Height);
  popup->HorizontalAlignment(xaml::HorizontalAlignment::Stretch);
  popup->VerticalAlignment(xaml::VerticalAlignment::Stretch);
  xaml::controls::Canvas::SetLeft(popup.get(), 0);
  xaml::controls::Canvas::SetTop(popup.get(), 0);
  return popup;
}

// Meant for one call per popup, since each call adds another Closed handler. It is added before
// opening, so that even an immediate close releases the child.
void OpenPopupWith(const Ref<Popup>& popup, const Ref<xaml::UIElement>& control) {
  (void)popup->Closed.add_weak<Popup>(popup, [](const Ref<Popup>& p, const auto&, const auto&) { p->Child(nullptr); });
  popup->Child(control);
  popup->IsOpen(true);
}

}  // namespace GUI
