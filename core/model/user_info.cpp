/*
 * Carries a user's profile in two forms: WriteToContainer fills the keys for the GUI, while
 * WriteToTLV and ReadFromTLV form a pair for the cache, matched by tag and not by order. Phone
 * numbers go only into the container; login and status code go into neither. A new field has to be
 * added by hand to the copy constructor and to each writer or reader that should carry it.
 */
#include "core/model/user_info.h"

#include "core/model/model_values.h"

using xobra_model::AsValue;
using xobra_model::BoxText;

XOBRA_CUserInfo::XOBRA_CUserInfo() = default;

// A member left out of this list would compile and silently start at its default in the copy. The
// phone list is copied entry by entry, so later changes to one profile do not reach the other.
XOBRA_CUserInfo::XOBRA_CUserInfo(const XOBRA_CUserInfo& other)
    : XOBRA_CObject(other),
      m_login(other.m_login),
      m_nick(other.m_nick),
      m_imageUrl(other.m_imageUrl),
      m_bigImageUrl(other.m_bigImageUrl),
      m_firstName(other.m_firstName),
      m_lastName(other.m_lastName),
      m_email(other.m_email),
      m_homeCity(other.m_homeCity),
      m_homeState(other.m_homeState),
      m_homeCountry(other.m_homeCountry),
      m_phones(other.m_phones),
      m_mailboxUnread(other.m_mailboxUnread),
      m_mailboxTotal(other.m_mailboxTotal),
      m_gender(other.m_gender),
      m_birthDate(other.m_birthDate),
      m_mutualCount(other.m_mutualCount),
      m_statusCode(other.m_statusCode) {}

XOBRA_CUserInfo::~XOBRA_CUserInfo() = default;

// Appends without looking for duplicates or empty numbers; the order of calls is the order the GUI
// list gets.
void XOBRA_CUserInfo::AddPhone(std::int32_t kind, const XOBRA_CString& number) {
  m_phones.push_back(XOBRA_CPhoneEntry{kind, number});
}

void XOBRA_CUserInfo::SetPhones(const XOBRA_CPhoneList& phones) {
  // The argument may be this profile's own list, as handed out by GetPhones; then there is nothing
  // to do.
  if (&phones == &m_phones) return;
  m_phones = phones;
}

void XOBRA_CUserInfo::WriteToContainer(const platform::Ref<GUI::CValueContainer>& c) const {
  if (!c) return;
  // Matches the number of keys set below, so keep the two in step when adding one.
  c->Reserve(15);
  c->SetValue(u"info_nick", BoxText(m_nick));
  c->SetValue(u"info_imgurl", BoxText(m_imageUrl));
  c->SetValue(u"info_big_imgurl", BoxText(m_bigImageUrl));
  c->SetValue(u"info_fname", BoxText(m_firstName));
  c->SetValue(u"info_lname", BoxText(m_lastName));
  c->SetValue(u"info_gender", platform::box<std::int32_t>(m_gender));
  c->SetValue(u"info_birthdate", platform::box<std::int32_t>(m_birthDate));
  c->SetValue(u"info_email", BoxText(m_email));
  c->SetValue(u"info_homecity", BoxText(m_homeCity));
  c->SetValue(u"info_homestate", BoxText(m_homeState));
  c->SetValue(u"info_homecountry", BoxText(m_homeCountry));
  c->SetValue(u"info_mutal", platform::box<std::int32_t>(m_mutualCount));
  auto phones = platform::make<GUI::CObjectsCustomList>();
  // Only the number goes out; the kind is dropped. Without phones the key holds an empty list and
  // is not missing.
  for (const auto& entry : m_phones) phones->Add(BoxText(entry.number));
  c->SetValue(u"info_phonelist", AsValue(phones));
  c->SetValue(u"info_mailbox_total", platform::box<std::uint32_t>(m_mailboxTotal));
  c->SetValue(u"info_mailbox_unread", platform::box<std::uint32_t>(m_mailboxUnread));
}

void XOBRA_CUserInfo::WriteToTLV(const std::shared_ptr<CTLV_Object>& record) const {
  if (!record) return;
  record->WriteString(kTagNick, m_nick);
  record->WriteString(kTagImageUrl, m_imageUrl);
  record->WriteString(kTagBigImageUrl, m_bigImageUrl);
  record->WriteString(kTagFirstName, m_firstName);
  record->WriteString(kTagLastName, m_lastName);
  // Signed fields travel as unsigned and are cast back in ReadFromTLV: -1 is written as 4294967295
  // and read as -1 again.
  record->WriteUInt32(kTagGender, static_cast<std::uint32_t>(m_gender));
  record->WriteUInt32(kTagBirthDate, static_cast<std::uint32_t>(m_birthDate));
  record->WriteString(kTagEmail, m_email);
  record->WriteString(kTagHomeCity, m_homeCity);
  record->WriteString(kTagHomeState, m_homeState);
  record->WriteString(kTagHomeCountry, m_homeCountry);
  record->WriteUInt32(kTagMutualCount, static_cast<std::uint32_t>(m_mutualCount));
  // The counters sit one level deeper, in a record of their own that ReadFromTLV passes to
  // ReadMailbox. It is filled before being attached, so nothing relies on changing it afterwards.
  auto mailbox = std::make_shared<CTLV_Object>(kTagMailbox);
  mailbox->WriteUInt32(kTagMailboxUnread, m_mailboxUnread);
  mailbox->WriteUInt32(kTagMailboxTotal, m_mailboxTotal);
  record->AddChild(mailbox);
}

namespace {

using xobra_model::ReadNumber;
using xobra_model::ReadText;

}  // namespace

// Each counter is read by its own tag, so a mailbox record holding only the total leaves the
// unread count unchanged.
void XOBRA_CUserInfo::ReadMailbox(const std::shared_ptr<CTLV_Object>& record) {
  while (auto child = xobra_model::NextChild(record)) {
    switch (child->GetTag()) {
      case kTagMailboxUnread: m_mailboxUnread = ReadNumber(child); break;
      case kTagMailboxTotal: m_mailboxTotal = ReadNumber(child); break;
      default: break;
    }
  }
}

void XOBRA_CUserInfo::ReadFromTLV(const std::shared_ptr<CTLV_Object>& record) {
  if (!record) return;
  // A record that is present always overwrites its field: if its text or number can't be read, the
  // field becomes empty or 0. Of two records with the same tag, the later wins. Start from a new
  // profile when old values must not survive a missing record.
  while (auto child = xobra_model::NextChild(record)) {
    switch (child->GetTag()) {
      case kTagNick: m_nick = ReadText(child); break;
      case kTagImageUrl: m_imageUrl = ReadText(child); break;
      case kTagBigImageUrl: m_bigImageUrl = ReadText(child); break;
      case kTagFirstName: m_firstName = ReadText(child); break;
      case kTagLastName: m_lastName = ReadText(child); break;
      case kTagEmail: m_email = ReadText(child); break;
      case kTagHomeCity: m_homeCity = ReadText(child); break;
      case kTagHomeState: m_homeState = ReadText(child); break;
      case kTagHomeCountry: m_homeCountry = ReadText(child); break;
      case kTagGender: m_gender = static_cast<std::int32_t>(ReadNumber(child)); break;
      case kTagBirthDate: m_birthDate = static_cast<std::int32_t>(ReadNumber(child)); break;
      case kTagMutualCount: m_mutualCount = static_cast<std::int32_t>(ReadNumber(child)); break;
      case kTagMailbox: ReadMailbox(child); break;
      default: break;
    }
  }
}
