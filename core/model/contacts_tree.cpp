/*
 * Keeps a session's groups and a login map over their contacts, and moves both to and from the
 * cache record. Each change to membership has to reach the group and the login map together, which
 * is why contacts are added and removed through the tree and not on a group alone. Loading first
 * checks the lengths in the whole record, then builds groups and contacts and files them through
 * InsertItem and AddContact, the same path that live changes take. Writing walks the groups map
 * and lets each group write its own contacts.
 */
#include "core/model/contacts_tree.h"

#include <vector>

#include "core/model/im_user_status.h"
#include "core/model/session_calls.h"
#include "core/model/model_values.h"
#include "core/runtime/containers/tlv_reader.h"
#include "platform/clock/clock.h"
#include "platform/storage/data_writer.h"

namespace {

// Which child records of a cache record hold further records. A record is
// damaged when a child header or a child's declared length does not fit in
// the payload that encloses it; only records that the loader reads as nested
// are looked into. The layout has a fixed depth, so checking needs no stack
// chosen by the data.
enum class Layout { Value, Root, Groups, Group, Contacts, Contact, Phones, Leaf, UserInfo };

// The meaning of a tag depends on its parent, so the same number under another parent is a plain
// value. A new nested record that the loader reads needs a case here, or its inside goes
// unchecked. The longest path is Root, Groups, Group, Contacts, Contact, Phones, Leaf, Value, so
// IsWellFormed goes at most eight calls deep.
Layout ChildLayout(Layout parent, std::int16_t tag) {
  switch (parent) {
    case Layout::Root: return tag == XOBRA_CContactsTree::kTagGroups ? Layout::Groups : Layout::Value;
    case Layout::Groups: return tag == XOBRA_CContactsTree::kTagGroup ? Layout::Group : Layout::Value;
    case Layout::Group: return tag == XOBRA_CCLGroup::kTagContacts ? Layout::Contacts : Layout::Value;
    case Layout::Contacts: return tag == CContactsList::kTagContact ? Layout::Contact : Layout::Value;
    case Layout::Contact:
      if (tag == XOBRA_CCLContact::kTagPhones) return Layout::Phones;
      if (tag == XOBRA_CCLContact::kTagMicroblog) return Layout::Leaf;
      if (tag == XOBRA_CCLContact::kTagUserInfo) return Layout::UserInfo;
      return Layout::Value;
    case Layout::Phones: return tag == XOBRA_CCLContact::kTagPhone ? Layout::Leaf : Layout::Value;
    case Layout::UserInfo: return tag == XOBRA_CUserInfo::kTagMailbox ? Layout::Leaf : Layout::Value;
    default: return Layout::Value;
  }
}

// Checks the child records in `bytes` laid out as `layout`.
bool IsWellFormed(xobra_tlv::ByteView bytes, Layout layout) {
  // Plain values and unknown tags are accepted without a look inside; their own length was already
  // checked by the reader of the enclosing record. An empty payload reaches kEnd at once and
  // counts as well formed.
  if (layout == Layout::Value) return true;
  xobra_tlv::Reader reader(bytes);
  xobra_tlv::Item item;
  for (;;) {
    switch (reader.Next(item)) {
      case xobra_tlv::Reader::Result::kEnd: return true;
      case xobra_tlv::Reader::Result::kDamaged: return false;
      case xobra_tlv::Reader::Result::kItem:
        if (!IsWellFormed(item.value(), ChildLayout(layout, item.tag))) return false;
        break;
    }
  }
}

}  // namespace

// The login map exists from the start, so the methods use m_index without a null test. The session
// is a raw pointer and must outlive any load.
XOBRA_CContactsTree::XOBRA_CContactsTree(XOBRA_IIMSessionCalls* session)
    : m_index(std::make_shared<CContactsIndex>()), m_session(session) {}

XOBRA_CContactsTree::~XOBRA_CContactsTree() = default;

void XOBRA_CContactsTree::InsertItem(const std::shared_ptr<XOBRA_CCLGroup>& group) {
  if (!group) return;
  // The key is fixed at this moment. A group already in the tree has to be renamed through
  // RenameGroup, or the map would still hold it under the old key.
  m_groups.emplace(group->GetLogin(), group);
}

std::shared_ptr<XOBRA_CCLGroup> XOBRA_CContactsTree::FindGroup(const XOBRA_CString& key) const {
  auto it = m_groups.find(key);
  return it == m_groups.end() ? nullptr : it->second;
}

void XOBRA_CContactsTree::AddContact(const std::shared_ptr<XOBRA_CCLContact>& contact,
                                     const std::shared_ptr<XOBRA_CCLGroup>& group) {
  if (!contact || !group) return;
  // The contact has one group id, so after being added to two groups it carries the server id of
  // the second.
  contact->SetGroupId(group->GetServerId());
  group->AddContact(contact);
  m_index->Insert(contact->GetLogin(), contact);
}

std::shared_ptr<XOBRA_CCLContact> XOBRA_CContactsTree::FindContactByLogin(const XOBRA_CString& login) const {
  return m_index->Find(login);
}

std::shared_ptr<XOBRA_CCLContact> XOBRA_CContactsTree::FindContactByPhone(const XOBRA_CString& number) const {
  // A login match is a map lookup and wins over any phone match. Otherwise the contacts are
  // scanned in login order, and both phone lists of one contact are tried before the next contact.
  if (auto contact = m_index->Find(number)) return contact;
  for (const auto& entry : m_index->GetContacts()) {
    const auto& contact = entry.second;
    if (!contact) continue;
    for (const auto& phone : contact->GetPhones()) {
      if (phone.number == number) return contact;
    }
    if (auto info = contact->GetUserInfo()) {
      for (const auto& phone : info->GetPhones()) {
        if (phone.number == number) return contact;
      }
    }
  }
  return nullptr;
}

bool XOBRA_CContactsTree::RemoveContact(const XOBRA_CString& login) {
  for (const auto& entry : m_groups) {
    const auto& group = entry.second;
    // The login map is touched only when some group held the login; an entry that no group holds
    // stays there.
    if (group && group->GetContacts()->FindContact(login)) {
      group->RemoveContact(login);
      m_index->Erase(login);
    }
  }
  return true;
}

bool XOBRA_CContactsTree::RemoveGroup(const XOBRA_CString& key) {
  auto it = m_groups.find(key);
  if (it == m_groups.end()) return false;
  // This reference keeps the group alive once its map entry is erased. Erasing first also means
  // that the search below sees only the remaining groups.
  const std::shared_ptr<XOBRA_CCLGroup> group = it->second;
  m_groups.erase(it);
  if (!group) return true;
  std::vector<XOBRA_CString> logins;
  for (const auto& entry : group->GetContacts()->GetContacts()) logins.push_back(entry.first);
  for (const XOBRA_CString& login : logins) {
    bool elsewhere = false;
    for (const auto& other : m_groups) {
      if (other.second && other.second->GetContacts()->FindContact(login)) elsewhere = true;
    }
    // With a login in groups A and B, removing A keeps it in the login map; removing B afterwards
    // drops it.
    if (!elsewhere) m_index->Erase(login);
  }
  return true;
}

bool XOBRA_CContactsTree::RenameGroup(const XOBRA_CString& oldKey, const XOBRA_CString& newKey) {
  auto it = m_groups.find(oldKey);
  if (it == m_groups.end() || !it->second) return false;
  // Renaming to the same key is allowed and just puts the group back.
  if (oldKey != newKey && m_groups.count(newKey) != 0) return false;
  const std::shared_ptr<XOBRA_CCLGroup> group = it->second;
  // A map key cannot be changed in place, so the entry is taken out and inserted again. Both nick
  // and login are set, because the group's GetLogin must answer the new key.
  m_groups.erase(it);
  group->SetNick(newKey);
  group->SetLogin(newKey);
  m_groups.emplace(newKey, group);
  return true;
}

bool XOBRA_CContactsTree::MoveContact(const std::shared_ptr<XOBRA_CCLContact>& contact,
                                      const std::shared_ptr<XOBRA_CCLGroup>& group) {
  if (!contact) return true;
  RemoveContact(contact->GetLogin());
  AddContact(contact, group);
  return true;
}

std::size_t XOBRA_CContactsTree::CountContacts() const {
  std::size_t count = 0;
  for (const auto& entry : m_groups) {
    if (entry.second) count += entry.second->GetContactCount();
  }
  return count;
}

std::size_t XOBRA_CContactsTree::CountUserGroups() const {
  std::size_t count = 0;
  for (const auto& entry : m_groups) {
    if (entry.second && entry.second->IsUserGroup()) ++count;
  }
  return count;
}

bool XOBRA_CContactsTree::IsFresh() const {
  // The save time comes from the cache file: subtract as unsigned numbers,
  // so that no stored value can overflow the signed difference.
  const std::uint64_t elapsed =
      static_cast<std::uint64_t>(platform::Clock::NowTicks()) - static_cast<std::uint64_t>(m_saveTime);
  // The division drops the fraction, so 360.9 seconds still count as fresh and 361 do not. A save
  // time slightly ahead of the clock wraps to a huge number and counts as stale.
  return elapsed / static_cast<std::uint64_t>(platform::Clock::kTicksPerSecond) <= kFreshSeconds;
}

void XOBRA_CContactsTree::Assign(const std::shared_ptr<XOBRA_CContactsTree>& other) {
  if (!other || other.get() == this) return;
  // After this the two trees have separate group maps but one login map: a group inserted in one
  // is not seen by the other, while a contact added through either appears in the login lookups of
  // both.
  m_groups = other->m_groups;
  m_index = other->m_index;
}

void XOBRA_CContactsTree::WriteToTLV(const std::shared_ptr<CTLV_Object>& record) {
  if (!record) return;
  auto groups = std::make_shared<CTLV_Object>(kTagGroups);
  for (const auto& entry : m_groups) {
    const auto& group = entry.second;
    if (!group) continue;
    auto item = std::make_shared<CTLV_Object>(kTagGroup);
    if (group->GetLogin() == XOBRA_CCLGroup::kSuggestGroup) {
      group->WriteToTLVWithInfo(item);
    } else {
      group->WriteToTLV(item);
    }
    groups->AddChild(item);
  }
  // Writing also updates the member, so IsFresh counts from this save.
  m_saveTime = platform::Clock::NowTicks();
  record->WriteUInt64(kTagSaveTime, static_cast<std::uint64_t>(m_saveTime));
  record->AddChild(groups);
}

bool XOBRA_CContactsTree::ReadFromTLV(const std::shared_ptr<CTLV_Object>& record) {
  if (!record || m_session == nullptr) return false;

  // Check the whole record before anything is taken from it: take its bytes
  // out (header, then payload), look at them, and put them back for reading.
  std::vector<std::uint8_t> bytes = xobra_tlv::TakeRecordBytes(record);
  if (bytes.empty()) return true;  // a record never written holds nothing
  // The size test guards the subspan, which must not start past the end. A record with a header
  // alone has an empty payload and passes.
  const bool wellFormed = bytes.size() >= xobra_tlv::kHeaderSize &&
                          IsWellFormed(xobra_tlv::ByteView(bytes).subspan(xobra_tlv::kHeaderSize), Layout::Root);
  // The bytes go back even when the check failed, so the caller's record keeps its content. The
  // check must be finished by now, since the move gives the bytes away.
  if (!record->ReadFromBytes(std::move(bytes))) return false;
  if (!wellFormed) return false;

  std::int64_t saveTime = m_saveTime;
  while (auto child = xobra_model::NextChild(record)) {
    if (child->GetTag() == kTagSaveTime) {
      std::uint64_t value = 0;
      if (child->ReadUInt64(value)) saveTime = static_cast<std::int64_t>(value);
    } else if (child->GetTag() == kTagGroups) {
      std::shared_ptr<CTLV_Object> groupRecord;
      for (child->ReadChild(groupRecord); groupRecord; child->ReadChild(groupRecord)) {
        if (groupRecord->GetTag() != kTagGroup) continue;
        auto group = std::make_shared<XOBRA_CCLGroup>();
        group->ReadFromTLV(groupRecord);
        InsertItem(group);
        // Contacts of a group whose key is already in the tree join that group.
        auto target = FindGroup(group->GetLogin());
        // InsertItem keeps an existing group, so for a repeated key the new object is dropped and
        // only its contacts are used.
        if (!target) target = group;
        std::shared_ptr<CTLV_Object> contacts;
        // This relies on the read position that the group's ReadFromTLV left behind: the contacts
        // record must come right after the group's own fields. If another tag is found, the group
        // stays without contacts from this record.
        groupRecord->ReadChild(contacts);
        if (!contacts || contacts->GetTag() != XOBRA_CCLGroup::kTagContacts) continue;
        const bool suggest = group->GetLogin() == XOBRA_CCLGroup::kSuggestGroup;
        std::shared_ptr<CTLV_Object> contactRecord;
        for (contacts->ReadChild(contactRecord); contactRecord; contacts->ReadChild(contactRecord)) {
          if (contactRecord->GetTag() != CContactsList::kTagContact) continue;
          auto status = m_session->CreateUserStatus(suggest ? XOBRA_CIMUserStatus::kGray : XOBRA_CIMUserStatus::kOffline);
          auto contact = m_session->CreateContact(status);
          if (!contact) continue;
          // The login has to be read before AddContact, which files the contact under it.
          contact->ReadFromTLV(contactRecord);
          AddContact(contact, target);
        }
      }
    }
  }
  // The stored time replaces the member only at the end; without a readable tag 25 the earlier
  // value stays.
  m_saveTime = saveTime;
  return true;
}

void XOBRA_CContactsTree::WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const {
  if (!container) return;
  for (const auto& [key, group] : m_groups) {
    if (!group) continue;
    auto c = platform::make<GUI::CValueContainer>();
    // The suggestion group is recognised by its key, here and in WriteToTLV, so both forms carry
    // its profiles.
    if (group->GetLogin() == XOBRA_CCLGroup::kSuggestGroup) {
      group->WriteToContainerWithInfo(c);
    } else {
      group->WriteToContainer(c);
    }
    container->SetValue(key.ToPlatformString(), xobra_model::AsValue(c));
  }
}

void XOBRA_CContactsTree::WriteToContainerWithInfo(const platform::Ref<GUI::CValueContainer>& container) const {
  if (!container) return;
  for (const auto& [key, group] : m_groups) {
    if (!group) continue;
    auto c = platform::make<GUI::CValueContainer>();
    group->WriteToContainerWithInfo(c);
    container->SetValue(key.ToPlatformString(), xobra_model::AsValue(c));
  }
}
