// GUI::UserSearchResultList: the control that shows the results of a user
// search inside the add-contact forms. This part holds its two events for
// the form, AddContactClicked (add this row's contact) and ContactSelected
// (a row was selected), both raised with the control as sender. Its view,
// result list (Items) and the handling of the rows' buttons belong to the
// search screen's logic. UI thread only; no failures of its own.
#pragma once

#include "GUI/app/typed_event.h"
#include "GUI/model/event_args.h"
#include "platform/xaml/controls/control.h"

namespace GUI {

class UserSearchResultList : public platform::xaml::controls::UserControl {
 public:
  UserSearchResultList() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.UserSearchResultList"; }

  TypedEvent<platform::Ref<CAddContactEventArgs>> AddContactClicked;
  TypedEvent<platform::Ref<CContactSelectionArgs>> ContactSelected;
};

}  // namespace GUI
