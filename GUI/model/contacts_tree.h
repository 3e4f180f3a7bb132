// GUI::CContactsTree: the index of one list of an account (its contact list,
// ignore list or suggested contacts): every group by the login it had when
// it was added, every contact by its login (exact, case-sensitive). Shared
// through std::shared_ptr; it holds its groups and contacts strongly.
// - SetContact(group login, contact) is the one way a contact enters both
//   the index and its group; a contact whose group is not indexed still
//   enters the index (and no group).
// - AddGroupWithMembers re-adds the group's members (order and repetitions
//   kept) through SetContact, so each becomes the group's and is indexed.
// - GetGroups lists the suggested-contacts group(s) after all others.
// - RemoveContact needs the contact's login indexed; it then also leaves the
//   first group (index order) that finds its login. MoveContact needs both
//   the destination and the current group. RemoveGroup removes the group's
//   members from the tree, then the group (found by its login).
// - Swap exchanges both indexes with another tree.
// - GetContacts and ForEachContact list the contacts in the order they were
//   indexed (a removal moves the last one into the freed place).
//   ForEachContact walks a dense array in place (no reference copied, no
//   allocation); its callback must not change the tree.
// A group whose login changes after it was added keeps its old key until it
// is added again. Lookups of absent logins answer null; nothing reports an
// error. UI thread only; no locks.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "GUI/model/contact.h"
#include "GUI/model/group.h"

namespace GUI {

class CContactsTree {
 public:
  CContactsTree() = default;
  CContactsTree(const CContactsTree&) = delete;
  CContactsTree& operator=(const CContactsTree&) = delete;

  platform::Ref<CGroup> FindGroup(const platform::String& login) const;
  // The same, but null for the empty login without a lookup.
  platform::Ref<CGroup> FindNamedGroup(const platform::String& login) const;
  void AddGroup(const platform::Ref<CGroup>& group);
  void AddGroupWithMembers(const platform::Ref<CGroup>& group);
  void SetContact(const platform::String& group_login, const platform::Ref<CContact>& contact);
  platform::Ref<CContact> FindContact(const platform::String& login) const;
  // FindContact for logins asked in about the order they were indexed (a
  // list read again): `next` is where that walk stands. The contact indexed
  // there is tried first, then the index; `next` moves past the contact
  // found and stays where it was when none is.
  platform::Ref<CContact> FindContactInOrder(const platform::String& login, std::size_t& next) const;
  platform::Ref<CContact> FindContactByNick(const platform::String& nick) const;
  std::vector<platform::Ref<CGroup>> GetGroups() const;
  std::vector<platform::Ref<CContact>> GetContacts() const;
  template <class F>
  void ForEachContact(F&& visit) const {
    for (const Dense& d : dense_) visit(*d.contact);
  }
  platform::Ref<CGroup> FindGroupOfContact(const platform::Ref<CContact>& contact) const;
  void RemoveContact(const platform::Ref<CContact>& contact);
  void MoveContact(const platform::Ref<CContact>& contact, const platform::String& destination);
  void RemoveGroup(const platform::Ref<CGroup>& group);
  void Swap(const std::shared_ptr<CContactsTree>& other);

  std::size_t GroupCount() const { return groups_.size(); }
  std::size_t ContactCount() const { return contacts_.size(); }
  // Room for `count` contacts in all, so a list loaded at once is indexed
  // without rehashing.
  void ReserveContacts(std::size_t count);

  // Group rename: files `group`, indexed under `old_login`, under its
  // present login instead. Nothing when it is not indexed under the old
  // login; another group already indexed under the new login keeps its
  // place (the renamed group then stays under the old key).
  void RekeyGroup(const platform::String& old_login, const platform::Ref<CGroup>& group);

 private:
  struct Indexed {
    platform::Ref<CContact> contact;
    std::size_t pos = 0;  // its place in dense_
  };
  struct Dense {
    CContact* contact;
    Indexed* entry;              // map nodes keep their address
    const platform::String* key;  // the key of that node
  };
  // Looked up by views of the logins; contacts keyed by their own login
  // strings (shared, not copied).
  using GroupIndex = std::unordered_map<std::u16string, platform::Ref<CGroup>, LoginKeyHash, LoginKeyEqual>;
  using ContactIndex = std::unordered_map<platform::String, Indexed, LoginKeyHash, LoginKeyEqual>;
  void IndexContact(const platform::String& login, const platform::Ref<CContact>& contact);
  void EraseContact(ContactIndex::iterator it);

  GroupIndex groups_;
  ContactIndex contacts_;
  std::vector<Dense> dense_;
};

}  // namespace GUI
