// XOBRA_CUserInfo: the profile of one user of either network (the account's
// own, a contact's, a search result's): names, avatar addresses, e-mail,
// home address, phone numbers, gender, birth date and mailbox counters. It
// stores, copies, reports (value container) and caches (TLV record) the
// profile; the network readers fill it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/runtime/containers/tlv_object.h"
#include "core/runtime/containers/value_container.h"
#include "core/runtime/concurrency/xobra_object.h"
#include "core/runtime/text/xobra_string.h"

// One phone number with its kind (the meaning of the kind belongs to the
// list that holds it).
struct XOBRA_CPhoneEntry {
  std::int32_t kind = 0;
  XOBRA_CString number;
};
using XOBRA_CPhoneList = std::vector<XOBRA_CPhoneEntry>;

class XOBRA_CUserInfo : public XOBRA_CObject {
 public:
  // Cache record tags.
  static constexpr std::int16_t kTagNick = 0x30;
  static constexpr std::int16_t kTagImageUrl = 0x31;
  static constexpr std::int16_t kTagBigImageUrl = 0x32;
  static constexpr std::int16_t kTagFirstName = 0x34;
  static constexpr std::int16_t kTagLastName = 0x35;
  static constexpr std::int16_t kTagGender = 0x36;
  static constexpr std::int16_t kTagBirthDate = 0x37;
  static constexpr std::int16_t kTagEmail = 0x38;
  static constexpr std::int16_t kTagHomeCity = 0x39;
  static constexpr std::int16_t kTagHomeState = 0x40;
  static constexpr std::int16_t kTagHomeCountry = 0x41;
  static constexpr std::int16_t kTagMutualCount = 0x43;
  static constexpr std::int16_t kTagMailbox = 0x48;
  static constexpr std::int16_t kTagMailboxUnread = 0x49;
  static constexpr std::int16_t kTagMailboxTotal = 0x4a;

  XOBRA_CUserInfo();
  // Copies every field, login, status code and phone list included.
  XOBRA_CUserInfo(const XOBRA_CUserInfo& other);
  XOBRA_CUserInfo& operator=(const XOBRA_CUserInfo&) = delete;
  ~XOBRA_CUserInfo() override;

  // The fifteen "info_*" keys, always all of them (empty texts as null).
  void WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const;
  // Appends the cached fields to `record` (no phones, login or status code).
  void WriteToTLV(const std::shared_ptr<CTLV_Object>& record) const;
  // Reads the nested records of `record` into the profile; unknown tags are
  // skipped, fields without a record keep their value.
  void ReadFromTLV(const std::shared_ptr<CTLV_Object>& record);

  void AddPhone(std::int32_t kind, const XOBRA_CString& number);
  void SetPhones(const XOBRA_CPhoneList& phones);
  const XOBRA_CPhoneList& GetPhones() const { return m_phones; }

  XOBRA_CString GetLogin() const { return m_login; }
  void SetLogin(const XOBRA_CString& v) { m_login = v; }
  XOBRA_CString GetNick() const { return m_nick; }
  void SetNick(const XOBRA_CString& v) { m_nick = v; }
  XOBRA_CString GetImageUrl() const { return m_imageUrl; }
  void SetImageUrl(const XOBRA_CString& v) { m_imageUrl = v; }
  XOBRA_CString GetBigImageUrl() const { return m_bigImageUrl; }
  void SetBigImageUrl(const XOBRA_CString& v) { m_bigImageUrl = v; }
  XOBRA_CString GetFirstName() const { return m_firstName; }
  void SetFirstName(const XOBRA_CString& v) { m_firstName = v; }
  XOBRA_CString GetLastName() const { return m_lastName; }
  void SetLastName(const XOBRA_CString& v) { m_lastName = v; }
  XOBRA_CString GetEmail() const { return m_email; }
  void SetEmail(const XOBRA_CString& v) { m_email = v; }
  XOBRA_CString GetHomeCity() const { return m_homeCity; }
  void SetHomeCity(const XOBRA_CString& v) { m_homeCity = v; }
  XOBRA_CString GetHomeState() const { return m_homeState; }
  void SetHomeState(const XOBRA_CString& v) { m_homeState = v; }
  XOBRA_CString GetHomeCountry() const { return m_homeCountry; }
  void SetHomeCountry(const XOBRA_CString& v) { m_homeCountry = v; }
  std::uint32_t GetMailboxUnread() const { return m_mailboxUnread; }
  void SetMailboxUnread(std::uint32_t v) { m_mailboxUnread = v; }
  std::uint32_t GetMailboxTotal() const { return m_mailboxTotal; }
  void SetMailboxTotal(std::uint32_t v) { m_mailboxTotal = v; }
  std::int32_t GetGender() const { return m_gender; }
  void SetGender(std::int32_t v) { m_gender = v; }
  std::int32_t GetBirthDate() const { return m_birthDate; }
  void SetBirthDate(std::int32_t v) { m_birthDate = v; }
  std::int32_t GetMutualCount() const { return m_mutualCount; }
  void SetMutualCount(std::int32_t v) { m_mutualCount = v; }
  std::int32_t GetStatusCode() const { return m_statusCode; }
  void SetStatusCode(std::int32_t v) { m_statusCode = v; }

 private:
  void ReadMailbox(const std::shared_ptr<CTLV_Object>& record);

  XOBRA_CString m_login;
  XOBRA_CString m_nick;
  XOBRA_CString m_imageUrl;
  XOBRA_CString m_bigImageUrl;
  XOBRA_CString m_firstName;
  XOBRA_CString m_lastName;
  XOBRA_CString m_email;
  XOBRA_CString m_homeCity;
  XOBRA_CString m_homeState;
  XOBRA_CString m_homeCountry;
  XOBRA_CPhoneList m_phones;
  std::uint32_t m_mailboxUnread = 0;
  std::uint32_t m_mailboxTotal = 0;
  std::int32_t m_gender = 0;
  std::int32_t m_birthDate = 0;
  std::int32_t m_mutualCount = 0;
  std::int32_t m_statusCode = 0;
};
