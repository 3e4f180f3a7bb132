// GUI::ContactBlock: the contact header at the top of a chat. This part
// holds its Contact, kept weakly (the contact owns the chat that shows the
// block): it reads null once the contact is released. The header's view,
// buttons and layout belong to the contact list view. UI thread only.
#pragma once

#include "GUI/model/contact.h"
#include "platform/xaml/controls/control.h"

namespace GUI {

class ContactBlock : public platform::xaml::controls::UserControl {
 public:
  ContactBlock() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.ContactBlock"; }

  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  void Contact(const platform::Ref<CContact>& contact) { contact_ = platform::WeakRef<CContact>(contact); }

 private:
  platform::WeakRef<CContact> contact_;
};

}  // namespace GUI
