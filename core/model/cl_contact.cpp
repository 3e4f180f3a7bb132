/*
 * Moves a contact between its in-memory form and three outside forms: containers for the view,
 * tagged TLV records for the cache, and XML elements. Each of the full writers and readers lets
 * the base item handle its part first and then adds the contact's own fields. Status, profile and
 * microblog are separate shared objects that may be null, so they are tested before use and copied
 * one by one when a contact is cloned. Readers change only what they find for most fields, which
 * makes the values set by the constructor the defaults, and they append phones to the list already
 * held.
 */
#include "core/model/cl_contact.h"

#include "core/model/model_values.h"
#include "core/runtime/xml/xml_tag.h"

using xobra_model::AsValue;
using xobra_model::BoxText;

namespace {

// Kinds 2 and 4 share one word, so the view cannot tell them apart; the TLV and XML forms store
// the number and keep the difference. An unknown kind gives an empty string and not a null
// pointer, so the result can go straight into a platform string.
const char16_t* PhoneKindWord(std::int32_t kind) {
  switch (kind) {
    case XOBRA_CCLContact::kPhoneSms: return u"contact_phone_sms";
    case XOBRA_CCLContact::kPhoneWork: return u"contact_phone_work";
    case XOBRA_CCLContact::kPhoneOther: return u"contact_phone_other";
    case XOBRA_CCLContact::kPhoneHome: return u"contact_phone_home";
    case XOBRA_CCLContact::kPhoneOther2: return u"contact_phone_other";
    default: return u"";
  }
}

using xobra_model::ReadNumber;

// The flag keeps its earlier value when the attribute cannot be read. Any number other than zero
// counts as set, so 2 reads as true.
void ReadFlagAttribute(XMLTag* element, const char16_t* name, bool& flag) {
  std::int64_t value = 0;
  if (element->GetAttributeInt64(name, value)) flag = value != 0;
}

}  // namespace

// Creates all three sub-objects at once. For the status this matters later: ReadFromTLV fills an
// existing status but does not create one.
XOBRA_CCLContact::XOBRA_CCLContact(const std::shared_ptr<XOBRA_CIM>& owner)
    : XOBRA_CCLItem(owner),
      m_status(std::make_shared<XOBRA_CIMUserStatus>(XOBRA_CIMUserStatus::kOffline, XOBRA_CString(),
                                                     XOBRA_CString())),
      m_userInfo(std::make_shared<XOBRA_CUserInfo>()),
      m_microblog(std::make_shared<XOBRA_CMicroblog>(XOBRA_CString())) {}

// Status and microblog are duplicated so that a change made through the copy does not reach the
// source; a null one stays null. Members missing from this list take their in-class defaults, so
// the profile pointer of a plain copy is null until FinishClone sets it, and the group-chat flag
// is false. A new field that must survive cloning has to be added here.
XOBRA_CCLContact::XOBRA_CCLContact(const XOBRA_CCLContact& other)
    : XOBRA_CCLItem(other),
      m_status(other.m_status ? std::make_shared<XOBRA_CIMUserStatus>(*other.m_status) : nullptr),
      m_microblog(other.m_microblog ? std::make_shared<XOBRA_CMicroblog>(*other.m_microblog) : nullptr),
      m_service(other.m_service),
      m_unread(other.m_unread),
      m_temporary(other.m_temporary),
      m_invisible(other.m_invisible),
      m_alwaysVisible(other.m_alwaysVisible),
      m_ignored(other.m_ignored),
      m_suggestion(other.m_suggestion) {}

XOBRA_CCLContact::~XOBRA_CCLContact() = default;

// Builds an object of exactly this class. A derived class needs its own override, or its clone
// would be cut down to the contact part.
std::shared_ptr<XOBRA_CCLContact> XOBRA_CCLContact::Clone() const {
  auto clone = std::make_shared<XOBRA_CCLContact>(*this);
  FinishClone(*clone);
  return clone;
}

// Called on the source with the new object as argument. The profile is the part the copy
// constructor leaves null; replacing status and microblog as well means the clone shares none of
// the three with the source.
void XOBRA_CCLContact::FinishClone(XOBRA_CCLContact& clone) const {
  clone.m_userInfo = m_userInfo ? std::make_shared<XOBRA_CUserInfo>(*m_userInfo) : nullptr;
  clone.m_status = m_status ? std::make_shared<XOBRA_CIMUserStatus>(*m_status) : nullptr;
  clone.m_microblog = m_microblog ? std::make_shared<XOBRA_CMicroblog>(*m_microblog) : nullptr;
}

XOBRA_CString XOBRA_CCLContact::GetLogin() const { return m_login; }

XOBRA_CString XOBRA_CCLContact::GetNick() const { return m_nick; }

void XOBRA_CCLContact::WriteToContainer(const platform::Ref<GUI::CValueContainer>& outer) {
  if (!outer) return;
  auto c = platform::make<GUI::CValueContainer>();
  // Ten keys are set right below and the phone list at the end is the eleventh. Adjust the number
  // when a key is added.
  c->Reserve(13);  // the item's two keys and the eleven below
  // The item's fields go into the inner container, beside the contact's own, and not into the
  // outer one.
  XOBRA_CCLItem::WriteToContainer(c);
  c->SetValue(u"contact_temporary", platform::box(m_temporary));
  c->SetValue(u"contact_ignored", platform::box(m_ignored));
  c->SetValue(u"contact_invisible", platform::box(m_invisible));
  c->SetValue(u"contact_always_visible", platform::box(m_alwaysVisible));
  c->SetValue(u"contact_suggest", platform::box(m_suggestion));
  c->SetValue(u"contact_avatar", BoxText(m_avatarUrl));
  c->SetValue(u"contact_avatar_big", BoxText(m_bigAvatarUrl));
  c->SetValue(u"contact_service", platform::box<std::int32_t>(m_service));
  c->SetValue(u"contact_unread_msg_ctr", platform::box<std::int32_t>(m_unread));
  c->SetValue(u"contact_multichat", platform::box(m_multichat));
  // The phone list is put into c only at the end of the method, after this call, so outer has to
  // refer to the same object and not to a snapshot of it.
  outer->SetValue(u"contact", AsValue(c));

  // A missing status or microblog leaves its key out of the outer container altogether.
  if (m_status) {
    auto s = platform::make<GUI::CValueContainer>();
    m_status->WriteToContainer(s);
    outer->SetValue(u"contact_status", AsValue(s));
  }
  if (m_microblog) {
    auto m = platform::make<GUI::CValueContainer>();
    m_microblog->WriteToContainer(m);
    outer->SetValue(u"contact_microblog", AsValue(m));
  }

  // A list of pairs and not a keyed container, because words can repeat: phones of kinds 2 and 4
  // give two pairs with the same key.
  auto phones = platform::make<GUI::CObjectsCustomList>();
  for (const auto& entry : m_phones) {
    auto pair = platform::make<GUI::CValueContainerPair>();
    pair->Key(platform::String(PhoneKindWord(entry.kind)));
    pair->Value(BoxText(entry.number));
    phones->Add(AsValue(pair));
  }
  c->SetValue(u"contact_phonelist", AsValue(phones));
}

void XOBRA_CCLContact::WriteToContainerWithInfo(const platform::Ref<GUI::CValueContainer>& outer) {
  if (!outer) return;
  // A virtual call, so a derived class's version of the basic fields is used here too. The profile
  // then becomes a sibling of "contact", not a part of it.
  WriteToContainer(outer);
  if (m_userInfo) {
    auto info = platform::make<GUI::CValueContainer>();
    m_userInfo->WriteToContainer(info);
    outer->SetValue(u"contact_info", AsValue(info));
  }
}

void XOBRA_CCLContact::WriteToTLV(const std::shared_ptr<CTLV_Object>& record) {
  if (!record) return;
  // The item's part comes first in the record, and ReadFromTLV reads it back in the same order.
  XOBRA_CCLItem::WriteToTLV(record);
  record->WriteUInt32(kTagIgnored, m_ignored ? 1 : 0);
  record->WriteUInt32(kTagInvisible, m_invisible ? 1 : 0);
  record->WriteUInt32(kTagAlwaysVisible, m_alwaysVisible ? 1 : 0);
  record->WriteUInt32(kTagService, static_cast<std::uint32_t>(m_service));
  record->WriteUInt32(kTagUnread, static_cast<std::uint32_t>(m_unread));
  record->WriteString(kTagAvatar, m_avatarUrl);
  record->WriteString(kTagBigAvatar, m_bigAvatarUrl);
  // Without a status both tags are left out, and a reader then keeps the code and features it
  // already has.
  if (m_status) {
    record->WriteUInt32(kTagStatus, static_cast<std::uint32_t>(m_status->GetCode()));
    record->WriteUInt32(kTagFeatures, m_status->GetFeatureFlags());
  }
  record->WriteUInt32(kTagTemporary, m_temporary ? 1 : 0);
  record->WriteUInt32(kTagSuggest, m_suggestion ? 1 : 0);
  record->WriteUInt32(kTagMultichat, m_multichat ? 1 : 0);

  // Three levels: one list record, a phone record for each entry, and number and kind as fields of
  // that. The list record is added even when there are no phones.
  auto phones = std::make_shared<CTLV_Object>(kTagPhones);
  for (const auto& entry : m_phones) {
    auto phone = std::make_shared<CTLV_Object>(kTagPhone);
    phone->WriteString(kTagPhoneNumber, entry.number);
    phone->WriteUInt32(kTagPhoneKind, static_cast<std::uint32_t>(entry.kind));
    phones->AddChild(phone);
  }
  record->AddChild(phones);

  // Added even without a microblog, as an empty record; on reading, that still reaches the
  // microblog's own reader.
  auto blog = std::make_shared<CTLV_Object>(kTagMicroblog);
  if (m_microblog) m_microblog->WriteTlv(blog);
  record->AddChild(blog);
}

void XOBRA_CCLContact::WriteToTLVWithInfo(const std::shared_ptr<CTLV_Object>& record) {
  if (!record) return;
  WriteToTLV(record);
  auto info = std::make_shared<CTLV_Object>(kTagUserInfo);
  if (m_userInfo) m_userInfo->WriteToTLV(info);
  record->AddChild(info);
}

void XOBRA_CCLContact::ReadFromTLV(const std::shared_ptr<CTLV_Object>& record) {
  if (!record) return;
  XOBRA_CCLItem::ReadFromTLV(record);
  // Dispatch goes by tag, so the order of the remaining children does not matter, unknown tags are
  // skipped, and a field whose tag is absent keeps its value.
  while (auto child = xobra_model::NextChild(record)) {
    switch (child->GetTag()) {
      case kTagIgnored: m_ignored = ReadNumber(child, 0) != 0; break;
      case kTagInvisible: m_invisible = ReadNumber(child, 0) != 0; break;
      case kTagAlwaysVisible: m_alwaysVisible = ReadNumber(child, 0) != 0; break;
      case kTagTemporary: m_temporary = ReadNumber(child, 0) != 0; break;
      case kTagSuggest: m_suggestion = ReadNumber(child, 0) != 0; break;
      case kTagMultichat: m_multichat = ReadNumber(child, 0) != 0; break;
      case kTagService: m_service = static_cast<std::int32_t>(ReadNumber(child, kServicePhone)); break;
      case kTagUnread: m_unread = static_cast<std::int32_t>(ReadNumber(child, 0)); break;
      case kTagAvatar: {
        m_avatarUrl = xobra_model::ReadText(child);
        break;
      }
      case kTagBigAvatar: {
        m_bigAvatarUrl = xobra_model::ReadText(child);
        break;
      }
      // A null status is not created here, so its code and features are dropped, unlike the
      // microblog and profile cases below.
      case kTagStatus:
        if (m_status) m_status->SetCode(static_cast<std::int32_t>(ReadNumber(child, 0)));
        break;
      case kTagFeatures:
        if (m_status) m_status->SetFeatureFlags(ReadNumber(child, 0));
        break;
      case kTagPhones:
        while (auto phone = xobra_model::NextChild(child)) {
          if (phone->GetTag() != kTagPhone) continue;
          XOBRA_CPhoneEntry entry;
          // Preset for a phone record that has no kind field. Number and kind may come in either
          // order, and the entry is stored even if the number is missing.
          entry.kind = kPhoneOther;
          while (auto field = xobra_model::NextChild(phone)) {
            if (field->GetTag() == kTagPhoneNumber) {
              entry.number = xobra_model::ReadText(field);
            } else if (field->GetTag() == kTagPhoneKind) {
              entry.kind = static_cast<std::int32_t>(ReadNumber(field, kPhoneOther));
            }
          }
          m_phones.push_back(entry);
        }
        break;
      case kTagMicroblog:
        if (!m_microblog) m_microblog = std::make_shared<XOBRA_CMicroblog>(XOBRA_CString());
        m_microblog->ReadTlv(child);
        break;
      case kTagUserInfo:
        // The profile can be null here, for example in a contact made by the copy constructor
        // alone.
        if (!m_userInfo) m_userInfo = std::make_shared<XOBRA_CUserInfo>();
        m_userInfo->ReadFromTLV(child);
        break;
      default: break;
    }
  }
}

// Narrower than the TLV form: this method does not write status, profile, microblog or the
// temporary flag, so they do not survive a round trip through XML by way of this class.
void XOBRA_CCLContact::WriteToXml(XMLTag* element) {
  if (element == nullptr) return;
  XOBRA_CCLItem::WriteToXml(element);
  element->SetAttribute(u"contact_avatar", m_avatarUrl);
  element->SetAttribute(u"contact_avatar_big", m_bigAvatarUrl);
  element->SetAttributeInt64(u"contact_ignored", m_ignored ? 1 : 0);
  element->SetAttributeInt64(u"contact_suggest", m_suggestion ? 1 : 0);
  element->SetAttributeInt64(u"contact_invisible", m_invisible ? 1 : 0);
  element->SetAttributeInt64(u"contact_always_visible", m_alwaysVisible ? 1 : 0);
  element->SetAttributeInt(u"contact_service", m_service);
  element->SetAttributeInt64(u"contact_unread_msg_ctr", m_unread);
  element->SetAttributeInt64(u"contact_multichat", m_multichat ? 1 : 0);
  XMLTag* list = element->AddChild(u"contact_phonelist");
  for (const auto& entry : m_phones) {
    XMLTag* phone = list->AddChild(u"p");
    phone->SetAttribute(u"n", entry.number);
    phone->SetAttributeInt(u"t", entry.kind);
  }
}

void XOBRA_CCLContact::ReadFromXml(XMLTag* element) {
  if (element == nullptr) return;
  XOBRA_CCLItem::ReadFromXml(element);
  // Both addresses are assigned without a test, unlike the flags and numbers below, which keep
  // their values when the attribute cannot be read.
  m_avatarUrl = XOBRA_CString(element->GetAttributeText(u"contact_avatar"));
  m_bigAvatarUrl = XOBRA_CString(element->GetAttributeText(u"contact_avatar_big"));
  ReadFlagAttribute(element, u"contact_ignored", m_ignored);
  ReadFlagAttribute(element, u"contact_suggest", m_suggestion);
  ReadFlagAttribute(element, u"contact_invisible", m_invisible);
  ReadFlagAttribute(element, u"contact_always_visible", m_alwaysVisible);
  ReadFlagAttribute(element, u"contact_multichat", m_multichat);
  // Read into a local first, because 0 is a real network code and cannot stand for a missing
  // attribute.
  std::int32_t service = 0;
  if (element->GetAttributeInt(u"contact_service", service)) m_service = service;
  std::int64_t unread = 0;
  if (element->GetAttributeInt64(u"contact_unread_msg_ctr", unread)) {
    // Keeps the low 32 bits of the 64-bit attribute: 4294967297 becomes 1, and 4294967295 becomes
    // -1.
    m_unread = static_cast<std::int32_t>(static_cast<std::uint32_t>(unread & 0xFFFFFFFFu));
  }
  if (XMLTag* list = element->FindChildTag(u"contact_phonelist")) {
    for (XMLTag* phone : list->GetChildTags()) {
      if (phone == nullptr) continue;
      XOBRA_CPhoneEntry entry;
      std::int32_t kind = kPhoneOther;
      // Set again in case the failed call has changed the variable.
      if (!phone->GetAttributeInt(u"t", kind)) kind = kPhoneOther;
      entry.kind = kind;
      entry.number = XOBRA_CString(phone->GetAttributeText(u"n"));
      m_phones.push_back(entry);
    }
  }
}

void XOBRA_CCLContact::ApplyViewChange(const platform::Ref<GUI::CValueContainer>& change) {
  std::int32_t count = 0;
  // The number replaces the counter and is not subtracted from it: with 5 unread, a change
  // carrying 2 leaves 2. Without a readable Int32 under this key nothing changes.
  if (xobra_model::ReadBoxed<std::int32_t>(change, u"contact_read_msg_ctr", count)) m_unread = count;
}

bool XOBRA_CCLContact::HasFeature(int bit) const { return m_status && m_status->HasFeature(bit); }

// These twelve are virtual, while HasFeature(int) is not and reads the status directly. An
// override of HasFeature3 therefore does not alter what HasFeature(3) returns.
bool XOBRA_CCLContact::HasFeature0() const { return HasFeature(0); }
bool XOBRA_CCLContact::HasFeature1() const { return HasFeature(1); }
bool XOBRA_CCLContact::HasFeature2() const { return HasFeature(2); }
bool XOBRA_CCLContact::HasFeature3() const { return HasFeature(3); }
bool XOBRA_CCLContact::HasFeature4() const { return HasFeature(4); }
bool XOBRA_CCLContact::HasFeature5() const { return HasFeature(5); }
bool XOBRA_CCLContact::HasFeature6() const { return HasFeature(6); }
bool XOBRA_CCLContact::HasFeature7() const { return HasFeature(7); }
bool XOBRA_CCLContact::HasFeature8() const { return HasFeature(8); }
bool XOBRA_CCLContact::HasFeature9() const { return HasFeature(9); }
bool XOBRA_CCLContact::HasFeature10() const { return HasFeature(10); }
bool XOBRA_CCLContact::HasFeature11() const { return HasFeature(11); }

// The answer depends on the class and not on m_service: a plain contact with the default service 8
// still returns false.
bool XOBRA_CCLContact::IsPhoneContact() const { return false; }

bool XOBRA_CCLContact::IsMultichat() const { return m_multichat; }
