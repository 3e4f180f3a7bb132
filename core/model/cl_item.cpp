/*
 * Gives contacts and groups their shared fields and three outside forms: value container, TLV
 * record and XML. The writers ask the virtual GetLogin and GetNick, so a derived class decides
 * what is stored, while the readers fill m_login and m_nick directly. A null container, record or
 * element makes a writer or reader return at once.
 */
#include "core/model/cl_item.h"

#include "core/model/model_values.h"
#include "core/runtime/xml/xml_tag.h"

using xobra_model::BoxText;

XOBRA_CCLItem::XOBRA_CCLItem() = default;

XOBRA_CCLItem::XOBRA_CCLItem(const std::shared_ptr<XOBRA_CIM>& owner) : m_owner(owner) {}

// A field added to the class must be listed here too, or copies get its default. The owner link
// stays weak, so a copy does not keep the session alive.
XOBRA_CCLItem::XOBRA_CCLItem(const XOBRA_CCLItem& other)
    : XOBRA_CObject(other),
      m_reserved(other.m_reserved),
      m_owner(other.m_owner),
      m_nick(other.m_nick),
      m_login(other.m_login),
      m_serverId(other.m_serverId),
      m_reserved2(other.m_reserved2),
      m_avatarUrl(other.m_avatarUrl),
      m_serverFlags(other.m_serverFlags) {}

XOBRA_CCLItem::~XOBRA_CCLItem() = default;

std::uint32_t XOBRA_CCLItem::GetReservedWord() const { return m_reserved; }

std::shared_ptr<XOBRA_CIM> XOBRA_CCLItem::GetIM() const { return m_owner.lock(); }

XOBRA_CString XOBRA_CCLItem::GetKey() const { return GetLogin(); }

XOBRA_CString XOBRA_CCLItem::GetAvatarUrl() const { return m_avatarUrl; }

std::int32_t XOBRA_CCLItem::GetServerId() const { return m_serverId; }

void XOBRA_CCLItem::SetServerId(std::int32_t id) { m_serverId = id; }

std::uint32_t XOBRA_CCLItem::GetItemFlags() const { return 0; }

bool XOBRA_CCLItem::HasItemFlag(int bit) const {
  // The range test comes first because shifting by a negative count is undefined. Bit 5 tests
  // 0x20; bit 6 answers false.
  return bit >= 0 && bit < 6 && (GetItemFlags() & (1u << bit)) != 0;
}

void XOBRA_CCLItem::WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) {
  if (!container) return;
  container->SetValue(u"login", BoxText(GetLogin()));
  container->SetValue(u"nick", BoxText(GetNick()));
}

void XOBRA_CCLItem::WriteToTLV(const std::shared_ptr<CTLV_Object>& record) {
  if (!record) return;
  record->WriteString(kTagLogin, GetLogin());
  record->WriteString(kTagNick, GetNick());
}

void XOBRA_CCLItem::WriteToXml(XMLTag* element) {
  if (element == nullptr) return;
  element->SetAttribute(u"login", GetLogin());
  element->SetAttribute(u"nick", GetNick());
}

void XOBRA_CCLItem::ReadFromTLV(const std::shared_ptr<CTLV_Object>& record) {
  if (!record) return;
  // Login and nick may come in either order, but an unknown tag uses up a round: with tags 99, 16,
  // 17 the nick is not read.
  for (int i = 0; i < 2; ++i) {
    auto child = xobra_model::NextChild(record);
    if (!child) return;
    if (child->GetTag() == kTagLogin) {
      m_login = xobra_model::ReadText(child);
    } else if (child->GetTag() == kTagNick) {
      m_nick = xobra_model::ReadText(child);
    }
  }
}

void XOBRA_CCLItem::ReadFromXml(XMLTag* element) {
  if (element == nullptr) return;
  // Unlike ReadFromTLV, which leaves a field alone when its record is missing, this overwrites
  // both.
  m_login = XOBRA_CString(element->GetAttributeText(u"login"));
  m_nick = XOBRA_CString(element->GetAttributeText(u"nick"));
}

void XOBRA_CCLItem::ApplyViewChange(const platform::Ref<GUI::CValueContainer>&) {}
