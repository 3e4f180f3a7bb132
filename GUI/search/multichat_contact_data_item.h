// GUI::MultichatContactDataItem: the tile of one member (or candidate
// member) of a group chat in the group-chat pages' member grid. It is a
// contact row made with the member's contact, always drawn with
// "GridViewContactItemTemplate"; everything else (key, selection,
// DefaultColor read and write, colour animation) is the contact row's.
// UI thread only.
#pragma once

#include "GUI/contactlist/contact_data_item.h"

namespace GUI {

class MultichatContactDataItem : public CContactDataItem {
 public:
  static constexpr const char16_t* kStyleName = u"GridViewContactItemTemplate";

  MultichatContactDataItem() = default;
  explicit MultichatContactDataItem(const platform::Ref<CContact>& member) { Contact(member); }
  platform::String GetRuntimeClassName() const override { return u"GUI.MultichatContactDataItem"; }

 protected:
  platform::String StyleFor(bool, bool) const override { return kStyleName; }
};

}  // namespace GUI
