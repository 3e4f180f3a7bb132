// GUI::CPhoneListCollection: the phone numbers of one contact, each with its
// kind word ("contact_phone_home", "contact_phone_work", "contact_phone_sms",
// "contact_phone_other"; empty when the source gave none), in source order.
// Only what the contact model uses so far:
// - Owner: the contact (held weakly);
// - FillFromContainer: replaces the entries with the pairs of the contact
//   record's "contact_phonelist" list (kind word, number); a missing list,
//   or one of another kind, empties it; items that are not pairs with a text
//   number are skipped;
// - FillFromNumbers: replaces the entries with the numbers of a profile's
//   phone list (no kind);
// - CopyFrom: replaces the entries with another collection's.
// The message input adds the rest. UI thread only; nothing throws but
// std::bad_alloc.
#pragma once

#include <vector>

#include "GUI/model/contact.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/box.h"
#include "platform/core/collections.h"
#include "platform/core/object.h"

namespace GUI {

class CPhoneListCollection : public platform::Object {
 public:
  struct Entry {
    platform::String kind;
    platform::String number;
    bool operator==(const Entry&) const = default;
  };

  CPhoneListCollection() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CPhoneListCollection"; }

  platform::Ref<CContact> Owner() const { return owner_.Resolve(); }
  void Owner(const platform::Ref<CContact>& owner) { owner_ = platform::WeakRef<CContact>(owner); }

  const std::vector<Entry>& Entries() const { return entries_; }
  std::size_t Size() const { return entries_.size(); }

  void FillFromContainer(const platform::Ref<CValueContainer>& contact) {
    entries_.clear();
    if (!contact) return;
    auto list = platform::as<CObjectsCustomList>(contact->GetValue(u"contact_phonelist"));
    if (!list) return;
    for (auto item = list->First(); item; item = list->Next()) {
      auto pair = platform::as<CValueContainerPair>(item);
      if (!pair) continue;
      auto number = platform::try_unbox<platform::String>(pair->Value());
      if (!number) continue;
      entries_.push_back({pair->Key(), *number});
    }
  }

  void FillFromNumbers(const platform::Ref<platform::Vector<platform::String>>& numbers) {
    entries_.clear();
    if (!numbers) return;
    for (std::uint32_t i = 0; i < numbers->Size(); ++i) entries_.push_back({platform::String(), numbers->GetAt(i)});
  }

  void CopyFrom(const CPhoneListCollection& other) {
    if (&other != this) entries_ = other.entries_;
  }

 private:
  platform::WeakRef<CContact> owner_;
  std::vector<Entry> entries_;
};

}  // namespace GUI
