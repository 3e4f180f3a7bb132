// GUI::MainControl: the main screen, made on first use by the GUI
// dispatcher. Only the members that the GUI's present code uses are
// declared here; the main screen adds the rest. UI thread only.
#pragma once

#include "GUI/contactlist/contacts_list.h"
#include "platform/core/object.h"

namespace GUI {

class MainControl : public platform::Object {
 public:
  MainControl() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.MainControl"; }

  // Group-chat requests: the main screen's contact list (made on first use).
  platform::Ref<ContactsList> GetContactsList() {
    if (!contacts_list_) contacts_list_ = platform::make<ContactsList>();
    return contacts_list_;
  }

  // --- GUI dispatcher: releasing the main screen ---
  // Removes the main screen's handlers from the hub and the accounts; the
  // dispatcher calls it before it lets the main control go.
  virtual void DetachEvents() {}

 private:
  // Group-chat requests.
  platform::Ref<ContactsList> contacts_list_;
};

}  // namespace GUI
