// CContactsList: the contacts of one group, by login (exact, case-sensitive).
// It shares its contacts with the tree's login map and with other groups.
// Iteration follows the logins' order; no operation relies on it.
#pragma once

#include <cstddef>
#include <map>
#include <memory>

#include "core/model/cl_contact.h"

class CContactsList {
 public:
  // Cache record tag of one contact inside a group's contact list.
  static constexpr std::int16_t kTagContact = 10;

  using Map = std::map<XOBRA_CString, std::shared_ptr<XOBRA_CCLContact>>;

  CContactsList();
  virtual ~CContactsList();

  // For each contact a nested record of tag 10 filled by its WriteToTLV.
  virtual void WriteToTLV(const std::shared_ptr<CTLV_Object>& record) const;
  // For each contact a child element "Contact" filled by its WriteToXml.
  virtual void WriteToXml(XMLTag* element) const;
  // For each contact a container filled by its WriteToContainer, under its login.
  virtual void WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const;
  virtual void WriteToTLVWithInfo(const std::shared_ptr<CTLV_Object>& record) const;
  virtual void WriteToContainerWithInfo(const platform::Ref<GUI::CValueContainer>& container) const;

  // Inserts under the contact's login; an existing entry stays.
  void AddContact(const std::shared_ptr<XOBRA_CCLContact>& contact);
  void RemoveContact(const XOBRA_CString& login);
  std::shared_ptr<XOBRA_CCLContact> FindContact(const XOBRA_CString& login) const;
  // A new list with a clone of every contact under the same login.
  std::shared_ptr<CContactsList> Clone() const;

  std::size_t GetCount() const { return m_contacts.size(); }
  const Map& GetContacts() const { return m_contacts; }

 private:
  Map m_contacts;
};
