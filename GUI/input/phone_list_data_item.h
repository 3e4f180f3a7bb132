// GUI::CPhoneListDataItem: one phone number of a contact's phone list. This
// part holds its Type (the type key: "contact_phone_home",
// "contact_phone_work", "contact_phone_sms" or "contact_phone_other"),
// which only stores (no change notice); the phone-list model adds the
// number and the row's list behaviour (style "PhoneListItemStyle").
// UI thread only.
#pragma once

#include "platform/core/object.h"
#include "platform/core/string.h"

namespace GUI {

class CPhoneListDataItem : public platform::Object {
 public:
  CPhoneListDataItem() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CPhoneListDataItem"; }

  platform::String Type() const { return type_; }
  void Type(platform::String v) { type_ = std::move(v); }

  // GUI requests: the number, which the contact-attribute request reads
  // beside the type key (stores only, no change notice).
  platform::String Number() const { return number_; }
  void Number(platform::String v) { number_ = std::move(v); }

 private:
  platform::String type_;
  // GUI requests: the number.
  platform::String number_;
};

}  // namespace GUI
