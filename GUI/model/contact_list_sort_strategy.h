// GUI::CContactListSortStrategy: how a group orders its members for the
// contact list. A group hands its member list to SortContacts, which
// reorders it in place (it must keep exactly the same entries). Only what
// the groups use so far is declared here; the sort strategies add the rest.
// UI thread only.
#pragma once

#include <vector>

#include "GUI/model/contact.h"
#include "platform/core/object.h"

namespace GUI {

class CContactListSortStrategy : public platform::Object {
 public:
  platform::String GetRuntimeClassName() const override { return u"GUI.CContactListSortStrategy"; }
  virtual void SortContacts(std::vector<platform::Ref<CContact>>& members) = 0;
};

}  // namespace GUI
