// The contact orders of the contact list, each a CContactListSortStrategy
// whose SortContacts is one stable sort of the whole member list (contacts
// for which neither comes first keep their order) and answers true:
// - CContactListNickAndStatusSort (ordinary groups): larger status id
//   first (8 connecting, 6 online, 4, 3, 2, 1 offline, 0 not authorized),
//   then the name key;
// - CContactListNickStatusTimeSort (the open chats): larger status id
//   first, then the later LastEventTime, then the name key;
// - CContactListMutalSort (suggested contacts): more mutual friends first;
//   no second key.
// The name key is Nick (the login when the nick is empty) lower-cased unit
// by unit, compared as unsigned UTF-16 code units (a prefix comes first).
// The keys are read once per contact for one sort. A contact without a
// status (or a closed or null entry) ranks after every status; one without
// a last-event time counts as earlier than any time. UI thread only; the
// list must not change while it is sorted.
#pragma once

#include "GUI/model/contact_list_sort_strategy.h"

namespace GUI {

class CContactListNickAndStatusSort : public CContactListSortStrategy {
 public:
  CContactListNickAndStatusSort() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CContactListNickAndStatusSort"; }
  bool SortContacts(std::vector<platform::Ref<CContact>>& members) override;
};

class CContactListMutalSort : public CContactListSortStrategy {
 public:
  CContactListMutalSort() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CContactListMutalSort"; }
  bool SortContacts(std::vector<platform::Ref<CContact>>& members) override;
};

class CContactListNickStatusTimeSort : public CContactListSortStrategy {
 public:
  CContactListNickStatusTimeSort() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CContactListNickStatusTimeSort"; }
  bool SortContacts(std::vector<platform::Ref<CContact>>& members) override;
};

}  // namespace GUI
