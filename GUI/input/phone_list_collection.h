// GUI::CPhoneListCollection: the phone numbers of one contact for the GUI,
// with the number chosen among them (the SMS number).
//
// Two lists: the contact's own numbers, one per slot kind
// ("contact_phone_home", "contact_phone_work", "contact_phone_sms",
// "contact_phone_other"), editable; and the numbers of the contact's
// profile, shown but not editable. Items is a new vector on every read:
// profile numbers first, then own numbers. The kinds not in use are kept in
// order (home, work, sms, other at first); a kind that comes free again goes
// to the end, so with home and work used and home removed the next add
// takes sms.
//
// Every change of the lists announces, in this order, "Items",
// "HasAvalibleSlots", "SelectedItem", "HasSelectedItem".
//
//  - ReadFromContainer (the contact's record, "contact_phonelist": pairs of
//    kind and number) replaces the own numbers; a pair of an unknown or
//    repeated kind ends the reading there (the pairs before it stay).
//  - SetInfoNumbers replaces the profile numbers.
//  - SelectedItem: the getter chooses the first profile number, else the
//    first own number, when nothing is chosen, and keeps that choice. A
//    choice that a read no longer lists moves to the listed row of the
//    same kind and number, or is dropped.
//  - AddPhone / RemovePhone / UpdatePhone each send one set-attribute
//    request carrying all four slots (operation 1, 2, 3), and change the
//    rows when the request is written, before the core answers:
//      add: the kind is reserved at once (a second add before the first is
//        written takes the next kind, and each request carries the numbers
//        of the adds before it); when written, the row is added and chosen;
//        refused, that row goes, its kind is free again and the choice it
//        displaced comes back. Without a free kind nothing is sent.
//      remove: the row goes (and the choice, when it was chosen); refused,
//        it comes back at the end.
//      update: sent only when the row's number differs from the one kept
//        when editing began; refused, the kept number comes back.
//    The requests show their own failure messages.
// Nothing happens without a Contact (held weakly). Request handlers hold
// the collection and the rows weakly. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "GUI/input/phone_list_data_item.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/collections.h"
#include "platform/core/object.h"
#include "platform/xaml/data/binding.h"

namespace GUI {

class CContact;
class CSetContactAttributeRequest;

class CPhoneListCollection : public platform::Object, public platform::xaml::data::INotifyPropertyChanged {
 public:
  using ItemVector = platform::Vector<platform::Ref<CPhoneListDataItem>>;
  static constexpr const char16_t* kTypeName = u"GUI.CPhoneListCollection";

  CPhoneListCollection();
  platform::String GetRuntimeClassName() const override { return kTypeName; }

  platform::Ref<CContact> Contact() const;
  void Contact(const platform::Ref<CContact>& contact);

  void AddPhone(const platform::String& number);
  void RemovePhone(const platform::Ref<CPhoneListDataItem>& item);
  void UpdatePhone(const platform::Ref<CPhoneListDataItem>& item);

  platform::Ref<ItemVector> Items() const;
  platform::Ref<CPhoneListDataItem> SelectedItem();
  void SelectedItem(const platform::Ref<CPhoneListDataItem>& item);
  bool HasSelectedItem() { return SelectedItem() != nullptr; }
  bool HasAvalibleSlots() const { return !free_kinds_.empty(); }

  void ReadFromContainer(const platform::Ref<CValueContainer>& contact);
  void SetInfoNumbers(const platform::Ref<platform::Vector<platform::String>>& numbers);

 private:
  void Announce(const char16_t* name) { RaisePropertyChanged(platform::Ref<platform::Object>(this), name); }
  void AnnounceLists();
  bool IsListed(const platform::Ref<CPhoneListDataItem>& item) const;
  // The listed row that stands for `item` after a read (the same row, or
  // the row of the same kind and number), or null.
  platform::Ref<CPhoneListDataItem> ListedFor(const platform::Ref<CPhoneListDataItem>& item) const;
  void KeepChoiceListed();
  void TakeKind(const platform::String& kind);
  // Puts `kind` back at the end of the free kinds, unless an own number or
  // a pending add holds it.
  void FreeKind(const platform::String& kind);
  bool IsKindUsed(const platform::String& kind) const;
  // A request for the contact with the slots of the rows and pending adds.
  platform::Ref<CSetContactAttributeRequest> NewRequest(const platform::Ref<CContact>& contact,
                                                        std::int32_t operation) const;

  platform::WeakRef<CContact> contact_;
  std::vector<platform::Ref<CPhoneListDataItem>> own_;
  std::vector<platform::Ref<CPhoneListDataItem>> profile_;
  std::vector<platform::String> free_kinds_;
  // Adds sent but not yet answered: kind -> number.
  std::map<platform::String, platform::String> pending_adds_;
  platform::Ref<CPhoneListDataItem> selected_;
};

}  // namespace GUI
