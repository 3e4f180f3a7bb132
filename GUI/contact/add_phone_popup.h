// The full-window add-number pop-up of a contact's phone list (the phone
// list control, the SMS number control and the SMS number menu open the
// same one): a light-dismiss Popup with a PopupThemeTransition, the size of
// the window's bounds, Stretch alignment, Canvas.Left and Canvas.Top 0, and
// a new AddPhoneControl of the window's size as its child. The form's
// answer adds its number (when it carries one) through the contact's
// PhoneList and closes the pop-up. When the contact is gone by then, the
// pop-up closes only with `close_when_contact_gone` and nothing is added.
// The form's handler holds the contact weakly and the pop-up strongly (an
// open pop-up is not held by the window); a closed pop-up lets its form,
// and so that handler, go, so nothing outlives the close.
// UI thread only.
#pragma once

#include "GUI/model/contact.h"
#include "platform/xaml/controls/primitives.h"

namespace GUI {

platform::Ref<platform::xaml::controls::primitives::Popup> OpenAddPhonePopup(
    const platform::WeakRef<CContact>& contact, bool close_when_contact_gone);

}  // namespace GUI
