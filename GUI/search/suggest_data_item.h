// GUI::CSuggestDataItem: the row of a suggested contact, a contact-list row
// with three texts of its own and its own row style.
//  - FullName: the contact's full name, else its login, else "".
//  - Nick: " (" + the profile's nick + ")" when there is one; else "" when
//    the contact has a full name; else its login.
//  - MutalFriends: "" for no friends in common; else the count, a space and
//    the counted word ("SuggestBlock_MutalValueName_one" / "_two" /
//    "_five", chosen by GetPluralForm).
//  - Style: "ContactListItemNoImageStyle" while avatars are off, else
//    "ContactListSuggestItemStyle" for a contact of the suggestions group,
//    else "ContactListItemStyle"; chosen anew on every request.
// A row without a contact (or whose contact is gone) reads "" everywhere.
// UI thread only.
#pragma once

#include "GUI/contactlist/contact_data_item.h"

namespace GUI {

class CSuggestDataItem : public CContactDataItem {
 public:
  // The login of the suggestions group.
  static constexpr const char16_t* kSuggestGroupLogin = u"{743A1E3C-3AD8-11E2-A647-A5BF6188709B}";

  CSuggestDataItem() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CSuggestDataItem"; }

  platform::String FullName() const;
  platform::String Nick() const;
  platform::String MutalFriends() const;

  platform::String GetStyleName() override;
};

}  // namespace GUI
