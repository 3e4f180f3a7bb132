/*
 * Keeps a named group of contacts and converts it to view containers, TLV records and XML. Writing
 * has two steps: a head with name, service and collapsed state, then the contact list, which
 * writes itself into a nested object. Reading restores only the head, so the contacts have to be
 * read separately. The list pointer is used without a null check throughout, which relies on both
 * constructors creating a list.
 */
#include "core/model/cl_group.h"

#include "core/model/model_values.h"
#include "core/runtime/xml/xml_tag.h"

using xobra_model::AsValue;
using xobra_model::BoxText;

XOBRA_CCLGroup::XOBRA_CCLGroup() : m_contacts(std::make_shared<CContactsList>()) {}

// The copy gets its list from Clone, and a source without one gives an empty list, so the pointer
// is set in either case.
XOBRA_CCLGroup::XOBRA_CCLGroup(const XOBRA_CCLGroup& other)
    : XOBRA_CCLItem(other),
      m_contacts(other.m_contacts ? other.m_contacts->Clone() : std::make_shared<CContactsList>()),
      m_service(other.m_service),
      m_collapsed(other.m_collapsed) {}

XOBRA_CCLGroup::~XOBRA_CCLGroup() = default;

// A group is identified by its name, so a new name also changes the key. The m_login that the
// readers fill is not what this returns.
XOBRA_CString XOBRA_CCLGroup::GetLogin() const { return GetNick(); }

XOBRA_CString XOBRA_CCLGroup::GetNick() const { return m_nick; }

// Shared by both container writers, which have already checked the container for null.
void XOBRA_CCLGroup::WriteContainerHead(const platform::Ref<GUI::CValueContainer>& container) {
  XOBRA_CCLItem::WriteToContainer(container);
  container->SetValue(u"group_service", platform::box<std::int32_t>(m_service));
  container->SetValue(u"group_collapsed", platform::box(m_collapsed));
}

void XOBRA_CCLGroup::WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) {
  if (!container) return;
  WriteContainerHead(container);
  auto contacts = platform::make<GUI::CValueContainer>();
  m_contacts->WriteToContainer(contacts);
  container->SetValue(u"contacts", AsValue(contacts));
}

void XOBRA_CCLGroup::WriteToContainerWithInfo(const platform::Ref<GUI::CValueContainer>& container) {
  if (!container) return;
  WriteContainerHead(container);
  auto contacts = platform::make<GUI::CValueContainer>();
  // The only difference from WriteToContainer: the list also writes the contacts' profiles.
  m_contacts->WriteToContainerWithInfo(contacts);
  container->SetValue(u"contacts", AsValue(contacts));
}

// Writes exactly four children, the number ReadFromTLV takes. A fifth head field needs a change in
// both places.
void XOBRA_CCLGroup::WriteTLVHead(const std::shared_ptr<CTLV_Object>& record) {
  record->WriteString(kTagKey, GetLogin());
  record->WriteString(kTagName, GetNick());
  record->WriteUInt32(kTagService, static_cast<std::uint32_t>(m_service));
  record->WriteUInt32(kTagCollapsed, m_collapsed ? 1 : 0);
}

void XOBRA_CCLGroup::WriteToTLV(const std::shared_ptr<CTLV_Object>& record) {
  if (!record) return;
  WriteTLVHead(record);
  auto contacts = std::make_shared<CTLV_Object>(kTagContacts);
  m_contacts->WriteToTLV(contacts);
  // Must follow the head: ReadFromTLV stops after four children, which leaves this fifth one
  // unread in the record.
  record->AddChild(contacts);
}

void XOBRA_CCLGroup::WriteToTLVWithInfo(const std::shared_ptr<CTLV_Object>& record) {
  if (!record) return;
  WriteTLVHead(record);
  auto contacts = std::make_shared<CTLV_Object>(kTagContacts);
  m_contacts->WriteToTLVWithInfo(contacts);
  record->AddChild(contacts);
}

void XOBRA_CCLGroup::ReadFromTLV(const std::shared_ptr<CTLV_Object>& record) {
  if (!record) return;
  // The four may come in any order, but an unknown tag uses up one of the turns. A shorter record
  // ends the loop early and the other fields keep their values.
  for (int i = 0; i < 4; ++i) {
    auto child = xobra_model::NextChild(record);
    if (!child) return;
    switch (child->GetTag()) {
      case kTagKey: {
        m_login = xobra_model::ReadText(child);
        break;
      }
      case kTagName: {
        m_nick = xobra_model::ReadText(child);
        break;
      }
      case kTagService: {
        std::uint32_t value = 8;
        // An unreadable number gives service 8, the value of XOBRA_CCLContact::kServicePhone,
        // which IsUserGroup does not accept.
        if (!child->ReadUInt32(value)) value = 8;
        m_service = static_cast<std::int32_t>(value);
        break;
      }
      case kTagCollapsed: {
        std::uint32_t value = 0;
        if (!child->ReadUInt32(value)) value = 0;
        m_collapsed = value != 0;
        break;
      }
      default: break;
    }
  }
}

// Does not call the base writer; login and nick are written here and both hold the group's name.
void XOBRA_CCLGroup::WriteToXml(XMLTag* element) {
  if (element == nullptr) return;
  element->SetAttribute(u"login", GetLogin());
  element->SetAttribute(u"nick", GetNick());
  element->SetAttributeInt(u"group_service", m_service);
  element->SetAttributeInt64(u"group_collapsed", m_collapsed ? 1 : 0);
  m_contacts->WriteToXml(element->AddChild(u"Contacts"));
}

void XOBRA_CCLGroup::ReadFromXml(XMLTag* element) {
  if (element == nullptr) return;
  m_nick = XOBRA_CString(element->GetAttributeText(u"nick"));
  m_login = XOBRA_CString(element->GetAttributeText(u"login"));
  std::int32_t service = 0;
  // A missing service or collapsed attribute keeps the present value.
  if (element->GetAttributeInt(u"group_service", service)) m_service = service;
  std::int64_t collapsed = 0;
  if (element->GetAttributeInt64(u"group_collapsed", collapsed)) m_collapsed = collapsed != 0;
}

void XOBRA_CCLGroup::ApplyViewChange(const platform::Ref<GUI::CValueContainer>& change) {
  bool collapsed = false;
  // The collapsed state is the one thing the view can change here; other keys are ignored.
  if (xobra_model::ReadBoxed<bool>(change, u"group_collapsed", collapsed)) m_collapsed = collapsed;
}

bool XOBRA_CCLGroup::IsUserGroup() const {
  XOBRA_CString key = GetLogin();
  // MakeLower changes the string in place, so it works on a copy. "Not In List" is thus matched in
  // any letter case, while the three names below are compared with the key as it is.
  XOBRA_CString lower = key;
  lower.MakeLower();
  if (lower == XOBRA_CString(u"not in list")) return false;
  // Services other than 0, 1 and 5 are refused whatever the group's name is.
  if (m_service != 0 && m_service != 1 && m_service != 5) return false;
  if (key == kTemporaryGroup || key == kNotAuthorizedGroup || key == kSuggestGroup) return false;
  return true;
}

// Adding, removing and counting all go to the list; the group keeps no count of its own that could
// fall out of step.
void XOBRA_CCLGroup::AddContact(const std::shared_ptr<XOBRA_CCLContact>& contact) {
  m_contacts->AddContact(contact);
}

void XOBRA_CCLGroup::RemoveContact(const XOBRA_CString& login) { m_contacts->RemoveContact(login); }

std::size_t XOBRA_CCLGroup::GetContactCount() const { return m_contacts->GetCount(); }
