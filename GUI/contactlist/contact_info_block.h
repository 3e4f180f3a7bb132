// GUI::ContactInfoBlock: the profile block of one contact, made once per
// contact by its CContactActiveControls and kept. Only what the contact
// model uses so far: the owner contact (held weakly) and ReleaseSubscriptions, which
// drops the block's event subscriptions (the block stays). The contact-list
// view adds the rest. UI thread only; nothing throws.
#pragma once

#include "GUI/model/contact.h"
#include "platform/core/object.h"

namespace GUI {

class ContactInfoBlock : public platform::Object {
 public:
  explicit ContactInfoBlock(const platform::Ref<CContact>& contact) : contact_(contact) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.ContactInfoBlock"; }

  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  void ReleaseSubscriptions() { ++releases_; }
  int ReleaseSubscriptionsCount() const { return releases_; }

 private:
  platform::WeakRef<CContact> contact_;
  int releases_ = 0;
};

}  // namespace GUI
