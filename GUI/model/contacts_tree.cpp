/*
 * Keeps an account list's groups and contacts findable by login. Contacts sit in a hash map and
 * also in a dense array: each map entry records its place in the array, and each array element
 * points back into the map node, so both must change together, which IndexContact and EraseContact
 * see to. Which group a contact belongs to is not stored here; it is found by asking the groups.
 */
#include "GUI/model/contacts_tree.h"

namespace GUI {

using platform::Ref;
using platform::String;

namespace {
std::u16string Key(const String& login) { return std::u16string(login.View()); }
}  // namespace

Ref<CGroup> CContactsTree::FindGroup(const String& login) const {
  auto it = groups_.find(login.View());
  return it == groups_.end() ? nullptr : it->second;
}

Ref<CGroup> CContactsTree::FindNamedGroup(const String& login) const {
  if (login.IsEmpty()) return nullptr;
  return FindGroup(login);
}

void CContactsTree::AddGroup(const Ref<CGroup>& group) {
  if (!group) return;
  const String login = group->Login();
  if (auto it = groups_.find(login.View()); it != groups_.end()) {
    // The group replaced here leaves the index, but contacts indexed through it stay in contacts_.
    it->second = group;
  } else {
    groups_.emplace(Key(login), group);
  }
}

void CContactsTree::AddGroupWithMembers(const Ref<CGroup>& group) {
  if (!group) return;
  AddGroup(group);
  auto members = group->GetContacts();
  // The members are taken first and the group emptied, because SetContact adds each one again and
  // they would otherwise be there twice. This relies on GetContacts giving a list that Clear
  // leaves alone.
  group->Clear();
  const String login = group->Login();
  for (const auto& contact : members->Items()) SetContact(login, contact);
}

void CContactsTree::SetContact(const String& group_login, const Ref<CContact>& contact) {
  if (!contact) return;
  const String login = contact->Login();
  IndexContact(login, contact);
  if (Ref<CGroup> group = FindGroup(group_login)) group->AddContact(contact);
}

Ref<CContact> CContactsTree::FindContact(const String& login) const {
  auto it = contacts_.find(login.View());
  return it == contacts_.end() ? nullptr : it->second.contact;
}

Ref<CContact> CContactsTree::FindContactInOrder(const String& login, std::size_t& next) const {
  // The next contact of the walk is compared by its key, which (keys being
  // unique) finds the same entry the index would.
  if (next < dense_.size() && dense_[next].key->View() == login.View()) return dense_[next++].entry->contact;
  auto it = contacts_.find(login.View());
  if (it == contacts_.end()) return nullptr;
  // With a, b, c indexed and next at 1, asking for c misses b, finds place 2 through the index and
  // sets next to 3.
  next = it->second.pos + 1;
  return it->second.contact;
}

Ref<CContact> CContactsTree::FindContactByNick(const String& nick) const {
  for (const Dense& d : dense_) {
    if (d.contact->Nick() == nick) return d.entry->contact;
  }
  return nullptr;
}

std::vector<Ref<CGroup>> CContactsTree::GetGroups() const {
  std::vector<Ref<CGroup>> out;
  std::vector<Ref<CGroup>> suggested;
  out.reserve(groups_.size());
  for (const auto& [login, group] : groups_) {
    (group->Login() == kSuggestGroupId ? suggested : out).push_back(group);
  }
  out.insert(out.end(), suggested.begin(), suggested.end());
  return out;
}

std::vector<Ref<CContact>> CContactsTree::GetContacts() const {
  std::vector<Ref<CContact>> out;
  out.reserve(dense_.size());
  for (const Dense& d : dense_) out.push_back(d.entry->contact);
  return out;
}

Ref<CGroup> CContactsTree::FindGroupOfContact(const Ref<CContact>& contact) const {
  if (!contact) return nullptr;
  const String login = contact->Login();
  for (const auto& [key, group] : groups_) {
    if (group->FindContact(login)) return group;
  }
  return nullptr;
}

void CContactsTree::RemoveContact(const Ref<CContact>& contact) {
  if (!contact) return;
  const String login = contact->Login();
  auto it = contacts_.find(login.View());
  if (it == contacts_.end()) return;
  EraseContact(it);
  if (Ref<CGroup> group = FindGroupOfContact(contact)) group->RemoveContact(contact);
}

void CContactsTree::MoveContact(const Ref<CContact>& contact, const String& destination) {
  // Both groups are looked up before anything changes, so a failed move leaves the contact where
  // it was.
  Ref<CGroup> target = FindGroup(destination);
  if (!target) return;
  Ref<CGroup> current = FindGroupOfContact(contact);
  if (!current) return;
  current->RemoveContact(contact);
  target->AddContact(contact);
}

void CContactsTree::RemoveGroup(const Ref<CGroup>& group) {
  if (!group) return;
  const String login = group->Login();
  auto entry = groups_.end();
  for (auto it = groups_.begin(); it != groups_.end(); ++it) {
    // Compares present logins, not keys: a group added as "a" and since renamed "b" is still found
    // for "b", under its old key.
    if (it->second->Login() == login) {
      entry = it;
      break;
    }
  }
  if (entry == groups_.end()) return;
  const std::u16string key = entry->first;
  const Ref<CGroup> found = entry->second;
  auto members = found->GetContacts();
  for (const auto& contact : members->Items()) RemoveContact(contact);
  // By key: a notice handler of the removals may have changed the index.
  if (auto again = groups_.find(key); again != groups_.end() && again->second == found) groups_.erase(again);
}

void CContactsTree::Swap(const std::shared_ptr<CContactsTree>& other) {
  if (!other || other.get() == this) return;
  // Swapping the maps keeps their nodes in place, so the pointers in dense_ stay valid as long as
  // it is swapped along with contacts_.
  groups_.swap(other->groups_);
  contacts_.swap(other->contacts_);
  dense_.swap(other->dense_);
}

void CContactsTree::ReserveContacts(std::size_t count) {
  contacts_.reserve(count);
  dense_.reserve(count);
}

void CContactsTree::IndexContact(const String& login, const Ref<CContact>& contact) {
  auto [it, added] = contacts_.try_emplace(login);
  Indexed& entry = it->second;
  entry.contact = contact;
  if (added) {
    entry.pos = dense_.size();
    dense_.push_back({contact.get(), &entry, &it->first});
  } else {
    // The entry keeps its place, but the raw pointer must follow the new object, as the old one
    // may just have been released.
    dense_[entry.pos].contact = contact.get();
  }
}

void CContactsTree::EraseContact(ContactIndex::iterator it) {
  const std::size_t pos = it->second.pos;
  // The last element fills the gap: removing place 1 of 4 moves place 3 to 1 and corrects its
  // entry. When the last one itself goes, nothing moves.
  if (pos + 1 != dense_.size()) {
    dense_[pos] = dense_.back();
    dense_[pos].entry->pos = pos;
  }
  dense_.pop_back();
  contacts_.erase(it);
}

}  // namespace GUI
