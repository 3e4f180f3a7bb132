// GUI::CSelectItemEventArgs: the argument of the contact list's row events
// (a contact selected, tapped, held ...): the row's contact, or for a group
// header its group, and where the gesture happened. Made empty; the raiser
// sets what applies. UI thread only.
#pragma once

#include "GUI/model/contact.h"
#include "GUI/model/group.h"
#include "platform/xaml/value_types.h"

namespace GUI {

class CSelectItemEventArgs : public platform::Object {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.CSelectItemEventArgs";
  CSelectItemEventArgs() = default;
  platform::String GetRuntimeClassName() const override { return kTypeName; }

  const platform::Ref<CContact>& Contact() const { return contact_; }
  void Contact(platform::Ref<CContact> contact) { contact_ = std::move(contact); }
  const platform::Ref<CGroup>& Group() const { return group_; }
  void Group(platform::Ref<CGroup> group) { group_ = std::move(group); }
  platform::xaml::Point Position() const { return position_; }
  void Position(platform::xaml::Point position) { position_ = position; }

 private:
  platform::Ref<CContact> contact_;
  platform::Ref<CGroup> group_;
  platform::xaml::Point position_{};
};

}  // namespace GUI
