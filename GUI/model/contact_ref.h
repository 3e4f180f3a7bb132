// GUI::ContactRef: a weak handle to one contact, the navigation parameter of
// the pages that show one contact, so that a page never keeps a contact
// alive. Contact reads null once the contact is gone or when none was set;
// setting another contact releases the first handle only. UI thread only;
// nothing throws.
#pragma once

#include "GUI/model/contact.h"
#include "platform/core/object.h"

namespace GUI {

class ContactRef final : public platform::Object {
 public:
  explicit ContactRef(const platform::Ref<CContact>& contact) { Contact(contact); }
  platform::String GetRuntimeClassName() const override { return u"GUI.ContactRef"; }

  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  void Contact(const platform::Ref<CContact>& contact) { contact_ = platform::WeakRef<CContact>(contact); }

 private:
  platform::WeakRef<CContact> contact_;
};

}  // namespace GUI
