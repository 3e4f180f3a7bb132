// ContactsList: contact-list changes applied section by section. Only the
// rows a change concerns are taken out or laid in; every other shown row
// keeps its row object. An update without arguments, one before the first
// rebuild, one in whole-list mode and code 2 rebuild the whole list.
#include <string>
#include <unordered_map>
#include <vector>

#include "GUI/contactlist/contacts_list.h"
#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/model/active_chat_group.h"
#include "GUI/model/event_args.h"
#include "GUI/model/group.h"
#include "GUI/settings/settings.h"

namespace GUI {

using platform::Ref;
using platform::String;

namespace {

bool IsOpenChats(const Ref<CGroup>& group) { return platform::as<CActiveChatGroup>(group) != nullptr; }

}  // namespace

Ref<CGroupDataItem> ContactsList::GroupRow(const Ref<CGroup>& group) const {
  if (!group || !shown_rows_) return nullptr;
  return platform::as<CGroupDataItem>(shown_rows_->Find(CGroupDataItem::GetGroupKey(group)));
}

void ContactsList::ApplyUpdate(const Ref<CContactListUpdateArgs>& args) {
  auto settings = GetGUISettings();
  if (!args || !shown_rows_ || (settings && !settings->ShowInGroups())) {
    Rebuild();
    return;
  }
  if (drag_in_progress_ || IsSearchShown()) {
    rebuild_pending_ = true;
    return;
  }
  ReleaseRowPointers(false);
  using Code = ContactListUpdateType;
  switch (static_cast<Code>(args->UpdateType())) {
    case Code::ContactLeft:
      ApplyContactRemoved(args->Group(), args->Contact());
      break;
    case Code::ContactJoined:
      ApplyContactAdded(args->Group(), args->Contact());
      break;
    case Code::GroupAdded:
      Rebuild();
      break;
    case Code::GroupRemoved:
      ApplyGroupRemoved(args->Group());
      break;
    case Code::GroupCollapsed:
      if (auto group = args->Group()) {
        if (group->IsCollapsed()) {
          RemoveGroupRows(group);
        } else {
          InsertGroupRows(group);
        }
      }
      break;
    case Code::ContactMoved:
      ApplyContactMoved(args->Group(), args->Contact());
      break;
    case Code::ContactsChanged:
      ApplyContactsChanged(args->Group(), args->Contacts);
      break;
    case Code::GroupEmptied:
      ApplyGroupReset(args->Group());
      break;
    default:
      // New nicks and group names reach the rows by binding; other codes
      // are not raised.
      break;
  }
  if (auto contact = remembered_contact_.Resolve()) SelectContact(contact, false);
  mpContactsListControl->UpdateLayout();
  mpContactsListControl->InvalidateArrange();
  mpContactsListControl->InvalidateMeasure();
}

void ContactsList::ApplyContactRemoved(const Ref<CGroup>& group, const Ref<CContact>& contact) {
  if (!contact) return;
  shown_rows_->Remove(CContactDataItem::GetContactKey(contact));
  if (IsOpenChats(group)) {
    auto open_chats = ActiveChat();
    auto scratch = platform::make<ContactsCollection>();
    open_chats->AddRows(scratch, true);
    if (scratch->Size() == 0) {
      shown_rows_->Remove(open_chats->GetKey());
      mpActiveChatTopBlock->AnimateHeightBack();
    }
    if (auto row = GroupRow(contact->Group())) {
      const CGroupDataItem::ContactList one{contact};
      row->PlaceContactRows(shown_rows_, &one);
    }
    return;
  }
  if (contact->Group()) {
    if (auto row = GroupRow(contact->Group())) row->RefreshCounts();
    RemoveListedContact(contact);
  }
}

void ContactsList::ApplyContactAdded(const Ref<CGroup>& group, const Ref<CContact>& contact) {
  if (!contact) return;
  const CGroupDataItem::ContactList one{contact};
  if (IsOpenChats(group)) {
    // The contact leaves its group's section first: the section laid in
    // below skips a row whose key is shown already.
    shown_rows_->Remove(CContactDataItem::GetContactKey(contact));
    auto open_chats = ActiveChat();
    if (!shown_rows_->Contains(open_chats->GetKey())) {
      RemoveGroupRows(group);
      InsertGroupRows(group);
    } else {
      open_chats->PlaceContactRows(shown_rows_, &one);
    }
    if (auto row = GroupRow(contact->Group())) row->RefreshCounts();
    return;
  }
  auto own = contact->Group();
  if (!own) return;
  if (auto row = GroupRow(own)) {
    if (own->IsCollapsed()) {
      row->RefreshCounts();
    } else {
      row->PlaceContactRows(shown_rows_, &one);
    }
  }
  AddListedContact(contact);
}

void ContactsList::ApplyGroupRemoved(const Ref<CGroup>& group) {
  if (!group) return;
  RemoveGroupRows(group);
  if (!IsOpenChats(group)) shown_rows_->Remove(CGroupDataItem::GetGroupKey(group));
  RebuildListedContacts();
}

void ContactsList::ApplyContactMoved(const Ref<CGroup>& previous, const Ref<CContact>& contact) {
  if (!contact || !contact->Group()) return;
  auto group = contact->Group();
  shown_rows_->Remove(CContactDataItem::GetContactKey(contact));
  if (auto row = GroupRow(previous)) row->RefreshCounts();
  RemoveGroupRows(group);
  InsertGroupRows(group);
}

void ContactsList::ApplyContactsChanged(const Ref<CGroup>& group,
                                        const Ref<platform::Vector<Ref<CContact>>>& contacts) {
  if (!contacts) return;
  if (IsOpenChats(group)) {
    CGroupDataItem::ContactList all(contacts->begin(), contacts->end());
    ActiveChat()->PlaceContactRows(shown_rows_, &all);
    return;
  }
  CGroupDataItem::ContactList open_chats;
  std::unordered_map<String, CGroupDataItem::ContactList> buckets;
  // A collapsed group shows no contact rows, but its "(online/total)"
  // follows the batch: one recount per collapsed group met.
  std::unordered_map<String, Ref<CGroup>> collapsed;
  for (const auto& contact : *contacts) {
    if (!contact) continue;
    if (contact->IsInActiveChatGroup()) {
      open_chats.push_back(contact);
      continue;
    }
    auto own = contact->Group();
    if (!own) continue;
    if (own->IsCollapsed()) {
      collapsed.emplace(CGroupDataItem::GetGroupKey(own), own);
      continue;
    }
    buckets[CGroupDataItem::GetGroupKey(own)].push_back(contact);
  }
  for (const auto& [key, bucket] : buckets) {
    if (auto row = platform::as<CGroupDataItem>(shown_rows_->Find(key))) row->PlaceContactRows(shown_rows_, &bucket);
  }
  for (const auto& [key, own] : collapsed) {
    if (auto row = platform::as<CGroupDataItem>(shown_rows_->Find(key))) row->RefreshCounts();
  }
  if (!open_chats.empty()) ActiveChat()->PlaceContactRows(shown_rows_, &open_chats);
}

void ContactsList::ApplyGroupReset(const Ref<CGroup>& group) {
  if (!group) return;
  RemoveGroupRows(group);
  if (IsOpenChats(group)) {
    InsertGroupRows(group);
  } else if (!group->IsCollapsed()) {
    InsertGroupRows(group);
    RebuildListedContacts();
  }
}

void ContactsList::RemoveGroupRows(const Ref<CGroup>& group) {
  if (!group || !shown_rows_) return;
  // The header lays its section out once more (its counts and, for the open
  // chats, its items follow the model); what goes is the section as shown:
  // the contact rows behind the header, up to the next header. A group
  // being deleted lays out nothing, and a contact that already left the
  // group is no longer in its layout, yet both rows are still shown.
  Ref<CGroupDataItem> header;
  if (IsOpenChats(group)) {
    header = ActiveChat();
  } else {
    header = GroupRow(group);
    if (!header) return;
  }
  auto scratch = platform::make<ContactsCollection>();
  header->AddRows(scratch, true);
  std::uint32_t at = 0;
  if (!shown_rows_->IndexOf(header->GetKey(), &at)) return;
  std::vector<ContactsCollection::Row> section;
  if (IsOpenChats(group)) section.push_back(shown_rows_->GetAt(at));  // the open chats go whole
  for (std::uint32_t i = at + 1; i < shown_rows_->Size(); ++i) {
    auto row = shown_rows_->GetAt(i);
    if (!platform::as<CContactDataItem>(row)) break;
    section.push_back(row);
  }
  if (!section.empty()) shown_rows_->RemoveRange(section.begin(), section.end());
}

void ContactsList::InsertGroupRows(const Ref<CGroup>& group) {
  if (!group || !shown_rows_) return;
  if (IsOpenChats(group)) {
    ActiveChat()->InsertRowsAt(shown_rows_, 0, false);
    return;
  }
  if (group->IsCollapsed()) return;
  std::uint32_t index = 0;
  if (!shown_rows_->IndexOf(CGroupDataItem::GetGroupKey(group), &index)) return;
  if (auto row = GroupRow(group)) row->InsertRowsAt(shown_rows_, index + 1, false);
}

}  // namespace GUI
