#include "GUI/contact/add_phone_popup.h"

#include "GUI/contact/add_phone_control.h"
#include "GUI/input/phone_list_collection.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/window.h"

namespace GUI {

using platform::Ref;
using platform::WeakRef;
using platform::xaml::controls::primitives::Popup;
namespace xaml = platform::xaml;

Ref<Popup> OpenAddPhonePopup(const WeakRef<CContact>& contact, bool close_when_contact_gone) {
  auto popup = platform::make<Popup>();
  popup->IsLightDismissEnabled(true);
  auto transitions = platform::make<xaml::media::animation::TransitionCollection>();
  transitions->Append(platform::make<xaml::media::animation::PopupThemeTransition>());
  popup->ChildTransitions(transitions);
  const xaml::Rect bounds = xaml::Window::Current()->Bounds();
  popup->Width(bounds.Width);
  popup->Height(bounds.Height);
  popup->HorizontalAlignment(xaml::HorizontalAlignment::Stretch);
  popup->VerticalAlignment(xaml::VerticalAlignment::Stretch);
  xaml::controls::Canvas::SetLeft(popup.get(), 0);
  xaml::controls::Canvas::SetTop(popup.get(), 0);
  auto form = platform::make<AddPhoneControl>();
  form->Width(bounds.Width);
  form->Height(bounds.Height);
  form->AddContactPhone.add([popup, contact, close_when_contact_gone](
                                const Ref<platform::Object>&, const Ref<AddContactPhoneEventArgs>& args) {
    auto target = contact.Resolve();
    if (!target && !close_when_contact_gone) return;
    popup->IsOpen(false);
    if (target && args) target->PhoneList()->AddPhone(args->PhoneNumber());
  });
  popup->Closed.add_weak<Popup>(popup, [](const Ref<Popup>& p, const auto&, const auto&) { p->Child(nullptr); });
  popup->Child(form);
  popup->IsOpen(true);
  return popup;
}

}  // namespace GUI
