// XOBRA_CContactsTree: one contact list of a session: its groups by key and
// a login map (CContactsIndex) of all its contacts. Groups and contacts are
// shared, not owned: a contact may sit in several groups and in other trees.
// The tree writes itself to value containers for the GUI and to TLV records
// for the per-account contact-list cache, and loads that cache back through
// its session's contact and status factories.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "core/model/cl_contact.h"
#include "core/model/cl_group.h"

class XOBRA_IIMSessionCalls;

// The login map of a tree: login (exact) to contact.
class CContactsIndex {
 public:
  using Map = std::map<XOBRA_CString, std::shared_ptr<XOBRA_CCLContact>>;

  // Inserts under `login`; an existing entry stays.
  void Insert(const XOBRA_CString& login, const std::shared_ptr<XOBRA_CCLContact>& contact) {
    m_contacts.emplace(login, contact);
  }
  void Erase(const XOBRA_CString& login) { m_contacts.erase(login); }
  std::shared_ptr<XOBRA_CCLContact> Find(const XOBRA_CString& login) const {
    auto it = m_contacts.find(login);
    return it == m_contacts.end() ? nullptr : it->second;
  }
  std::size_t GetCount() const { return m_contacts.size(); }
  const Map& GetContacts() const { return m_contacts; }

 private:
  Map m_contacts;
};

class XOBRA_CContactsTree {
 public:
  // Cache record tags of a tree.
  static constexpr std::int16_t kTagGroup = 3;
  static constexpr std::int16_t kTagGroups = 4;
  static constexpr std::int16_t kTagSaveTime = 25;
  // A saved tree is fresh for this many whole seconds.
  static constexpr std::uint64_t kFreshSeconds = 360;

  using GroupMap = std::map<XOBRA_CString, std::shared_ptr<XOBRA_CCLGroup>>;

  // `session` (not owned, may be null) makes the contacts when a cache is loaded.
  explicit XOBRA_CContactsTree(XOBRA_IIMSessionCalls* session);
  XOBRA_CContactsTree(const XOBRA_CContactsTree&) = delete;
  XOBRA_CContactsTree& operator=(const XOBRA_CContactsTree&) = delete;
  ~XOBRA_CContactsTree();

  // Inserts the group under its GetLogin; an existing entry stays.
  void InsertItem(const std::shared_ptr<XOBRA_CCLGroup>& group);
  std::shared_ptr<XOBRA_CCLGroup> FindGroup(const XOBRA_CString& key) const;
  // Sets the contact's group id to the group's server id, adds it to the
  // group and to the login map (an existing login stays in both).
  void AddContact(const std::shared_ptr<XOBRA_CCLContact>& contact, const std::shared_ptr<XOBRA_CCLGroup>& group);
  std::shared_ptr<XOBRA_CCLContact> FindContactByLogin(const XOBRA_CString& login) const;
  // The contact whose login is `number`, else the first whose phone entries
  // (then whose profile's phone entries) hold exactly `number`.
  std::shared_ptr<XOBRA_CCLContact> FindContactByPhone(const XOBRA_CString& number) const;
  // Erases the login from every group that holds it (and then from the
  // login map). Always true.
  bool RemoveContact(const XOBRA_CString& login);
  // Erases the group under `key` and drops its contacts from the login map
  // (those that no other group holds); false when there is no such group.
  bool RemoveGroup(const XOBRA_CString& key);
  // Gives the group under `oldKey` the name and key `newKey` (nickname and
  // login); false when there is no such group or `newKey` is taken.
  bool RenameGroup(const XOBRA_CString& oldKey, const XOBRA_CString& newKey);
  // RemoveContact with the contact's login, then AddContact. Always true.
  bool MoveContact(const std::shared_ptr<XOBRA_CCLContact>& contact, const std::shared_ptr<XOBRA_CCLGroup>& group);
  // Contacts over all groups (a contact in two groups counts twice).
  std::size_t CountContacts() const;
  std::size_t CountUserGroups() const;
  // Saved or loaded no more than 360 seconds ago (by platform::Clock).
  bool IsFresh() const;
  // Takes a copy of the other tree's groups map (the same groups) and shares
  // its login map; the session and the save time stay.
  void Assign(const std::shared_ptr<XOBRA_CContactsTree>& other);

  // Appends tag 25 (the save time, set to now) and tag 4 with one tag-3
  // record per group; the suggestion group is written with its contacts'
  // profiles.
  void WriteToTLV(const std::shared_ptr<CTLV_Object>& record);
  // Loads groups and contacts from a record written by WriteToTLV, adding
  // them to this tree. Answers false, leaving the tree unchanged, when the
  // record is damaged (a length that runs past its enclosing record) or the
  // tree has no session; true otherwise.
  bool ReadFromTLV(const std::shared_ptr<CTLV_Object>& record);
  // Group key -> the group's container (the suggestion group with profiles).
  void WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const;
  // The same with every group written with its contacts' profiles.
  void WriteToContainerWithInfo(const platform::Ref<GUI::CValueContainer>& container) const;

  XOBRA_IIMSessionCalls* GetSession() const { return m_session; }
  std::int64_t GetSaveTime() const { return m_saveTime; }
  const GroupMap& GetGroups() const { return m_groups; }
  std::shared_ptr<CContactsIndex> GetIndex() const { return m_index; }

 private:
  GroupMap m_groups;
  std::shared_ptr<CContactsIndex> m_index;
  XOBRA_IIMSessionCalls* m_session;
  std::int64_t m_saveTime = 0;
};
