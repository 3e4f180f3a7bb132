// GUI::CContactListSortStrategy: how a group orders its members for the
// contact list. A group hands its member list to SortContacts, which
// reorders it in place (it keeps exactly the same entries) and answers
// true; the base orders nothing and answers false. The three orders are in
// contact_sort_strategies.h. A strategy has no settable state: a caller
// makes one, sorts once and drops it. UI thread only; no locks.
#pragma once

#include <vector>

#include "GUI/model/contact.h"
#include "platform/xaml/dependency_object.h"

namespace GUI {

class CContactListSortStrategy : public platform::xaml::DependencyObject {
 public:
  CContactListSortStrategy() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CContactListSortStrategy"; }
  // Leaves the list as it is and answers false.
  virtual bool SortContacts(std::vector<platform::Ref<CContact>>& members);
};

}  // namespace GUI
