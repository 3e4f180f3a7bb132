/*
 * Keeps contacts in a map sorted by login and writes the whole map out as TLV, XML or value
 * containers. Each writer makes one nested record, element or container per contact and lets the
 * contact fill it. The key is the login a contact had when it was added; a later change of login
 * does not move the entry. AddContact and Clone put in no null, and the loops skip nulls as well.
 */
#include "core/model/contacts_list.h"

#include "core/model/model_values.h"
#include "core/runtime/xml/xml_tag.h"

CContactsList::CContactsList() = default;

CContactsList::~CContactsList() = default;

void CContactsList::AddContact(const std::shared_ptr<XOBRA_CCLContact>& contact) {
  if (!contact) return;
  m_contacts.emplace(contact->GetLogin(), contact);
}

void CContactsList::RemoveContact(const XOBRA_CString& login) { m_contacts.erase(login); }

// The tree also uses this as a membership test: null means that the group does not hold the login.
std::shared_ptr<XOBRA_CCLContact> CContactsList::FindContact(const XOBRA_CString& login) const {
  auto it = m_contacts.find(login);
  return it == m_contacts.end() ? nullptr : it->second;
}

std::shared_ptr<CContactsList> CContactsList::Clone() const {
  auto copy = std::make_shared<CContactsList>();
  for (const auto& [login, contact] : m_contacts) {
    // The key comes from the source map, so it stays the same whatever login the clone answers.
    if (contact) copy->m_contacts.emplace(login, contact->Clone());
  }
  return copy;
}

void CContactsList::WriteToTLV(const std::shared_ptr<CTLV_Object>& record) const {
  if (!record) return;
  for (const auto& entry : m_contacts) {
    if (!entry.second) continue;
    auto item = std::make_shared<CTLV_Object>(kTagContact);
    entry.second->WriteToTLV(item);
    record->AddChild(item);
  }
}

void CContactsList::WriteToTLVWithInfo(const std::shared_ptr<CTLV_Object>& record) const {
  if (!record) return;
  for (const auto& entry : m_contacts) {
    if (!entry.second) continue;
    // The tag is the same as in WriteToTLV, because the tree's loader accepts only this one for a
    // contact.
    auto item = std::make_shared<CTLV_Object>(kTagContact);
    entry.second->WriteToTLVWithInfo(item);
    record->AddChild(item);
  }
}

void CContactsList::WriteToXml(XMLTag* element) const {
  if (element == nullptr) return;
  for (const auto& entry : m_contacts) {
    if (entry.second) entry.second->WriteToXml(element->AddChild(u"Contact"));
  }
}

void CContactsList::WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const {
  if (!container) return;
  container->Reserve(m_contacts.size());
  for (const auto& [login, contact] : m_contacts) {
    if (!contact) continue;
    auto c = platform::make<GUI::CValueContainer>();
    contact->WriteToContainer(c);
    container->SetValue(login.ToPlatformString(), xobra_model::AsValue(c));
  }
}

void CContactsList::WriteToContainerWithInfo(const platform::Ref<GUI::CValueContainer>& container) const {
  if (!container) return;
  container->Reserve(m_contacts.size());
  for (const auto& [login, contact] : m_contacts) {
    if (!contact) continue;
    auto c = platform::make<GUI::CValueContainer>();
    contact->WriteToContainerWithInfo(c);
    container->SetValue(login.ToPlatformString(), xobra_model::AsValue(c));
  }
}
