// GUI::ContactsList: the contact-list control of the main screen, reached
// through MainControl::GetContactsList. Only what the model uses so far:
// SelectContact, which here records the contact it was asked to select and
// whether to scroll it into view (the contact-list view replaces it with
// the row lookup). UI thread only; nothing throws.
#pragma once

#include "GUI/model/contact.h"
#include "platform/core/object.h"

namespace GUI {

class ContactsList : public platform::Object {
 public:
  ContactsList() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.ContactsList"; }

  // Selects the contact's row (scrolled into view when asked); answers
  // whether the row was found.
  bool SelectContact(const platform::Ref<CContact>& contact, bool scroll_into_view) {
    selected_ = platform::WeakRef<CContact>(contact);
    scrolled_ = scroll_into_view;
    ++selections_;
    return contact != nullptr;
  }
  platform::Ref<CContact> SelectedContact() const { return selected_.Resolve(); }
  bool ScrolledIntoView() const { return scrolled_; }
  int SelectionCount() const { return selections_; }

 private:
  platform::WeakRef<CContact> selected_;
  bool scrolled_ = false;
  int selections_ = 0;
};

}  // namespace GUI
