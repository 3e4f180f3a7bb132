/*
 * Keeps a contact's phone rows, the pool of unused kinds, the chosen row and the unanswered adds
 * in step with each other. Reads replace one list and then look for the choice among the new rows.
 * Edits build a request from the current rows and pending adds, and its Started, Succeeded and
 * Failed events change or undo the rows later. A kind must leave both the rows and the pending
 * adds before it can return to the pool, which fixes the order of steps in the handlers.
 */
#include "GUI/input/phone_list_collection.h"

#include <algorithm>
#include <array>

#include "GUI/app/contact_group_requests.h"
#include "GUI/app/request_support.h"
#include "GUI/model/contact.h"
#include "platform/core/box.h"

namespace GUI {

namespace {

using platform::Ref;
using platform::String;
using platform::WeakRef;
using Item = CPhoneListDataItem;

constexpr std::array<const char16_t*, 4> kKinds = {u"contact_phone_home", u"contact_phone_work",
                                                   u"contact_phone_sms", u"contact_phone_other"};

bool IsKind(const String& kind) {
  return std::any_of(kKinds.begin(), kKinds.end(), [&](const char16_t* k) { return kind == k; });
}

std::vector<String> AllKinds() { return {kKinds.begin(), kKinds.end()}; }

String AsText(const Ref<platform::Object>& value) {
  if (!value) return String();
  if (auto text = platform::try_unbox<String>(value)) return *text;
  return value->ToString();
}

Ref<Item> NewItem(const String& number, const String& kind, bool editable) {
  auto item = platform::make<Item>();
  item->PhoneNumber(number);
  item->Type(kind);
  item->IsEditable(editable);
  return item;
}

}  // namespace

CPhoneListCollection::CPhoneListCollection() : free_kinds_(AllKinds()) {}

Ref<CContact> CPhoneListCollection::Contact() const { return contact_.Resolve(); }

void CPhoneListCollection::Contact(const Ref<CContact>& contact) { contact_ = WeakRef<CContact>(contact); }

Ref<CPhoneListCollection::ItemVector> CPhoneListCollection::Items() const {
  auto items = platform::make<ItemVector>();
  for (const auto& item : profile_) items->Append(item);
  for (const auto& item : own_) items->Append(item);
  return items;
}

// The default choice is stored without an announcement. Because it is made on demand, a cleared
// choice lasts only until the next read while a row remains, and HasSelectedItem is false only
// when both lists are empty.
Ref<Item> CPhoneListCollection::SelectedItem() {
  if (!selected_) {
    if (!profile_.empty()) {
      selected_ = profile_.front();
    } else if (!own_.empty()) {
      selected_ = own_.front();
    }
  }
  return selected_;
}

void CPhoneListCollection::SelectedItem(const Ref<Item>& item) {
  selected_ = item;
  Announce(u"HasSelectedItem");
  Announce(u"SelectedItem");
}

void CPhoneListCollection::AnnounceLists() {
  Announce(u"Items");
  Announce(u"HasAvalibleSlots");
  Announce(u"SelectedItem");
  Announce(u"HasSelectedItem");
}

bool CPhoneListCollection::IsListed(const Ref<Item>& item) const {
  return item && (std::find(own_.begin(), own_.end(), item) != own_.end() ||
                  std::find(profile_.begin(), profile_.end(), item) != profile_.end());
}

// Reads create new row objects, so a kept choice is matched by content: an old sms row with 123
// finds the new sms row with 123, but nothing if that slot now holds 456. Searching only the list
// of the same editability keeps an own number from turning into an equal profile number.
Ref<Item> CPhoneListCollection::ListedFor(const Ref<Item>& item) const {
  if (!item) return nullptr;
  if (IsListed(item)) return item;
  const auto same = [&](const Ref<Item>& row) {
    return row->Type() == item->Type() && row->PhoneNumber() == item->PhoneNumber();
  };
  const auto& rows = item->IsEditable() ? own_ : profile_;
  auto it = std::find_if(rows.begin(), rows.end(), same);
  return it == rows.end() ? nullptr : *it;
}

void CPhoneListCollection::KeepChoiceListed() {
  if (selected_) selected_ = ListedFor(selected_);
}

// An add is only a pending entry until it is written, then both a row and a pending entry until it
// is answered, so both places count.
bool CPhoneListCollection::IsKindUsed(const String& kind) const {
  if (pending_adds_.count(kind) != 0) return true;
  return std::any_of(own_.begin(), own_.end(), [&](const Ref<Item>& row) { return row->Type() == kind; });
}

void CPhoneListCollection::TakeKind(const String& kind) { std::erase(free_kinds_, kind); }

// The checks keep the pool free of duplicates and of foreign kinds, such as the empty one of
// profile rows; AddPhone takes the front kind without looking further.
void CPhoneListCollection::FreeKind(const String& kind) {
  if (!IsKind(kind) || IsKindUsed(kind)) return;
  if (std::find(free_kinds_.begin(), free_kinds_.end(), kind) == free_kinds_.end()) free_kinds_.push_back(kind);
}

void CPhoneListCollection::ReadFromContainer(const Ref<CValueContainer>& contact) {
  if (!Contact()) return;
  own_.clear();
  // The pool starts full, pending kinds included, so that a list which already holds an unanswered
  // add's number is read. Were those kinds taken out first, that pair would end the loop.
  free_kinds_ = AllKinds();
  auto list = contact ? platform::as<CObjectsCustomList>(contact->GetValue(u"contact_phonelist")) : nullptr;
  if (list) {
    const std::uint32_t count = list->GetCount();
    Ref<platform::Object> entry = list->First();
    for (std::uint32_t i = 0; i < count; ++i, entry = list->Next()) {
      auto pair = platform::as<CValueContainerPair>(entry);
      // A pair of an unknown or repeated kind (or no pair at all) ends the
      // reading: what was read before it stays.
      if (!pair) break;
      const String kind = pair->Key();
      // The pool doubles as the record of kinds seen in this read: home, work, home, sms keeps the
      // first two and never reaches sms.
      if (std::find(free_kinds_.begin(), free_kinds_.end(), kind) == free_kinds_.end()) break;
      own_.push_back(NewItem(AsText(pair->Value()), kind, true));
      TakeKind(kind);
    }
  }
  // Kinds of adds not yet answered stay reserved.
  for (const auto& [kind, number] : pending_adds_) TakeKind(kind);
  KeepChoiceListed();
  AnnounceLists();
}

// A null vector empties the profile list. Profile rows get an empty kind, so ListedFor tells them
// apart by number alone.
void CPhoneListCollection::SetInfoNumbers(const Ref<platform::Vector<String>>& numbers) {
  if (!Contact()) return;
  profile_.clear();
  if (numbers) {
    for (std::uint32_t i = 0; i < numbers->Size(); ++i) profile_.push_back(NewItem(numbers->GetAt(i), String(), false));
  }
  KeepChoiceListed();
  AnnounceLists();
}

Ref<CSetContactAttributeRequest> CPhoneListCollection::NewRequest(const Ref<CContact>& contact,
                                                                  std::int32_t operation) const {
  auto request = platform::make<CSetContactAttributeRequest>();
  request->Contact(contact);
  request->Operation(operation);
  request->SetPhones(Items());
  // Pending adds may have no row yet, so their slots are set on top of the rows. After adding 111
  // and then 222 to an empty list, the second request carries home 111 from here and work 222 from
  // AddPhone.
  for (const auto& [kind, number] : pending_adds_) request->SetPhone(kind, number);
  return request;
}

void CPhoneListCollection::AddPhone(const String& number) {
  Ref<CContact> contact = Contact();
  if (!contact || free_kinds_.empty()) return;
  const String kind = free_kinds_.front();
  auto request = NewRequest(contact, CSetContactAttributeRequest::kPhoneAdded);
  request->SetPhone(kind, number);
  // The kind is taken now, so that an add made before this one is written
  // takes the next kind.
  pending_adds_[kind] = number;
  TakeKind(kind);
  Announce(u"HasAvalibleSlots");

  struct AddState {
    Ref<Item> row;
    Ref<Item> previous;
  };
  // Started fills this and Failed undoes from it; a null row there means the add failed before it
  // was written, so there is no row or choice to undo.
  auto state = std::make_shared<AddState>();
  const WeakRef<CPhoneListCollection> weak(Ref<CPhoneListCollection>(this));
  request->Started.add([weak, state, kind, number](const auto&, const auto&) {
    auto self = weak.Resolve();
    if (!self) return;
    state->row = NewItem(number, kind, true);
    self->own_.push_back(state->row);
    state->previous = self->selected_;
    self->selected_ = state->row;
    self->TakeKind(kind);
    self->AnnounceLists();
  });
  request->Succeeded.add([weak, kind](const auto&, const auto&) {
    auto self = weak.Resolve();
    if (!self) return;
    self->pending_adds_.erase(kind);
    // A read in between that did not list the number leaves the kind free.
    if (!self->IsKindUsed(kind)) {
      self->FreeKind(kind);
      self->AnnounceLists();
    }
  });
  request->Failed.add([weak, state, kind](const auto&, const auto&) {
    auto self = weak.Resolve();
    if (!self) return;
    self->pending_adds_.erase(kind);
    if (state->row) {
      std::erase(self->own_, state->row);
      // The choice this add displaced comes back, unless the user has
      // chosen another number since.
      if (self->selected_ == state->row || !self->selected_) self->selected_ = self->ListedFor(state->previous);
    }
    self->FreeKind(kind);
    self->AnnounceLists();
    state->row = nullptr;
    state->previous = nullptr;
  });
  request_support::SendLater(request);
}

void CPhoneListCollection::RemovePhone(const Ref<Item>& item) {
  Ref<CContact> contact = Contact();
  if (!contact || !item) return;
  auto request = NewRequest(contact, CSetContactAttributeRequest::kPhoneRemoved);
  request->SetPhone(item->Type(), String());
  const WeakRef<CPhoneListCollection> weak(Ref<CPhoneListCollection>(this));
  // The row is held by the request's handlers: once it has left the list
  // nothing else may hold it, and a refused removal must bring it back.
  request->Started.add([weak, item](const auto&, const auto&) {
    auto self = weak.Resolve();
    if (!self) return;
    // The row leaves the list before the other steps: the getter could otherwise pick it as the
    // default, and FreeKind would still count its kind as used.
    std::erase(self->own_, item);
    if (self->SelectedItem() == item) self->SelectedItem(nullptr);
    self->FreeKind(item->Type());
    self->AnnounceLists();
  });
  request->Failed.add([weak, item](const auto&, const auto&) {
    auto self = weak.Resolve();
    if (!self) return;
    // The row is still listed when the removal fails before it was written; without this test it
    // would appear twice.
    if (std::find(self->own_.begin(), self->own_.end(), item) == self->own_.end()) self->own_.push_back(item);
    self->TakeKind(item->Type());
    self->AnnounceLists();
  });
  request_support::SendLater(request);
}

// The row must be listed and already hold the edited number, since the request takes it from
// Items. A row whose editing never began has an empty saved copy: a non-empty number then counts
// as changed, and a refusal leaves it in place.
void CPhoneListCollection::UpdatePhone(const Ref<Item>& item) {
  Ref<CContact> contact = Contact();
  if (!contact || !item || !item->IsPhoneNumberChanged()) return;
  auto request = NewRequest(contact, CSetContactAttributeRequest::kPhoneChanged);
  const WeakRef<Item> weak_item(item);
  request->Failed.add([weak_item](const auto&, const auto&) {
    if (auto row = weak_item.Resolve()) row->RestorePhoneNumber();
  });
  request_support::SendLater(request);
}

}  // namespace GUI
