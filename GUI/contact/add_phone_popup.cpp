/*
 * Opens a window-sized popup around a new phone form and passes the form's answer to the contact,
 * if it still exists.
 */
#include "GUI/contact/add_phone_popup.h"

#include "GUI/contact/add_phone_control.h"
#include "GUI/contact/input_popup.h"
#include "GUI/input/phone_list_collection.h"

namespace GUI {

using platform::Ref;
using platform::WeakRef;
using platform::xaml::controls::primitives::Popup;
namespace xaml = platform::xaml;

Ref<Popup> OpenAddPhonePopup(const WeakRef<CContact>& contact, bool close_when_contact_gone) {
  xaml::Rect bounds;
  // Fills in bounds, which the form's size below depends on.
  auto popup = MakeWindowPopup(bounds);
  auto form = platform::make<AddPhoneControl>();
  form->Width(bounds.Width);
  form->Height(bounds.Height);
  form->AddContactPhone.add([popup, contact, close_when_contact_gone](
                                const Ref<platform::Object>&, const Ref<AddContactPhoneEventArgs>& args) {
    auto target = contact.Resolve();
    // Returning here leaves the popup open.
    if (!target && !close_when_contact_gone) return;
    popup->IsOpen(false);
    // Null arguments mean a discard or an invalid number: the popup has closed and nothing is
    // added.
    if (target && args) target->PhoneList()->AddPhone(args->PhoneNumber());
  });
  OpenPopupWith(popup, form);
  return popup;
}

}  // namespace GUI
