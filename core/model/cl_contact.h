// XOBRA_CCLContact: one contact of an account's list (a person, a phone
// number or a group chat) with its list flags, unread counter, phones,
// presence status, profile and last microblog entry. The network classes
// CVelkinContact and CTazuContact derive from it.
#pragma once

#include <cstdint>
#include <memory>

#include "core/model/im_user_status.h"
#include "core/model/microblog.h"
#include "core/model/cl_item.h"
#include "core/model/user_info.h"

class XOBRA_CCLGroup;

class XOBRA_CCLContact : public XOBRA_CCLItem {
 public:
  // Network codes ("contact_service").
  static constexpr std::int32_t kServiceTazu = 0;
  static constexpr std::int32_t kServiceVelkin = 1;
  static constexpr std::int32_t kServicePhone = 8;

  // Cache record tags.
  static constexpr std::int16_t kTagIgnored = 11;
  static constexpr std::int16_t kTagInvisible = 12;
  static constexpr std::int16_t kTagAlwaysVisible = 13;
  static constexpr std::int16_t kTagService = 14;
  static constexpr std::int16_t kTagUnread = 15;
  static constexpr std::int16_t kTagPhones = 18;
  static constexpr std::int16_t kTagPhone = 19;
  static constexpr std::int16_t kTagPhoneNumber = 20;
  static constexpr std::int16_t kTagPhoneKind = 21;
  static constexpr std::int16_t kTagAvatar = 22;
  static constexpr std::int16_t kTagBigAvatar = 23;
  static constexpr std::int16_t kTagStatus = 24;
  static constexpr std::int16_t kTagMicroblog = 26;
  static constexpr std::int16_t kTagFeatures = 46;
  static constexpr std::int16_t kTagUserInfo = 47;
  static constexpr std::int16_t kTagTemporary = 68;
  static constexpr std::int16_t kTagSuggest = 69;
  static constexpr std::int16_t kTagMultichat = 71;

  // Phone kinds as the contact reports them.
  static constexpr std::int32_t kPhoneSms = 0;
  static constexpr std::int32_t kPhoneWork = 1;
  static constexpr std::int32_t kPhoneOther = 2;
  static constexpr std::int32_t kPhoneHome = 3;
  static constexpr std::int32_t kPhoneOther2 = 4;

  // Offline status, empty profile and microblog, service 8 (phone only).
  explicit XOBRA_CCLContact(const std::shared_ptr<XOBRA_CIM>& owner);
  // Copies the item part, service, unread counter and the flags temporary,
  // invisible, always visible, ignored and suggestion; the status and the
  // microblog are copies of the source's; profile, phones, group-chat
  // members and flag, group id and phones text start empty.
  XOBRA_CCLContact(const XOBRA_CCLContact& other);
  ~XOBRA_CCLContact() override;

  // A copy whose profile, status and microblog are copies of the source's
  // (so it has no phones and group id 0).
  virtual std::shared_ptr<XOBRA_CCLContact> Clone() const;

  XOBRA_CString GetLogin() const override;
  XOBRA_CString GetNick() const override;

  // Sets "contact" (the item's fields and phone list), "contact_status" and
  // "contact_microblog" in the outer container.
  void WriteToContainer(const platform::Ref<GUI::CValueContainer>& outer) override;
  void WriteToTLV(const std::shared_ptr<CTLV_Object>& record) override;
  void WriteToXml(XMLTag* element) override;
  void ReadFromTLV(const std::shared_ptr<CTLV_Object>& record) override;
  void ReadFromXml(XMLTag* element) override;
  // "contact_read_msg_ctr" (Int32) becomes the unread counter.
  void ApplyViewChange(const platform::Ref<GUI::CValueContainer>& change) override;

  // Bit n (0 to 11) of the status's feature flags; false without a status.
  virtual bool HasFeature0() const;
  virtual bool HasFeature1() const;
  virtual bool HasFeature2() const;
  virtual bool HasFeature3() const;
  virtual bool HasFeature4() const;
  virtual bool HasFeature5() const;
  virtual bool HasFeature6() const;
  virtual bool HasFeature7() const;
  virtual bool HasFeature8() const;
  virtual bool HasFeature9() const;
  virtual bool HasFeature10() const;
  virtual bool HasFeature11() const;
  virtual bool IsPhoneContact() const;
  virtual bool IsMultichat() const;
  // WriteToTLV, then the profile as a nested record of tag 47.
  virtual void WriteToTLVWithInfo(const std::shared_ptr<CTLV_Object>& record);
  // WriteToContainer, then the profile under "contact_info".
  virtual void WriteToContainerWithInfo(const platform::Ref<GUI::CValueContainer>& outer);

  bool HasFeature(int bit) const;

  std::shared_ptr<XOBRA_CIMUserStatus> GetStatus() const { return m_status; }
  void SetStatus(std::shared_ptr<XOBRA_CIMUserStatus> status) { m_status = std::move(status); }
  std::shared_ptr<XOBRA_CUserInfo> GetUserInfo() const { return m_userInfo; }
  void SetUserInfo(std::shared_ptr<XOBRA_CUserInfo> info) { m_userInfo = std::move(info); }
  std::shared_ptr<XOBRA_CMicroblog> GetMicroblog() const { return m_microblog; }
  void SetMicroblog(std::shared_ptr<XOBRA_CMicroblog> blog) { m_microblog = std::move(blog); }
  std::int32_t GetService() const { return m_service; }
  void SetService(std::int32_t service) { m_service = service; }
  const XOBRA_CPhoneList& GetPhones() const { return m_phones; }
  void SetPhones(const XOBRA_CPhoneList& phones) { m_phones = phones; }
  void AddPhone(std::int32_t kind, const XOBRA_CString& number) {
    m_phones.push_back(XOBRA_CPhoneEntry{kind, number});
  }
  std::shared_ptr<XOBRA_CCLGroup> GetMultichatMembers() const { return m_members; }
  void SetMultichatMembers(std::shared_ptr<XOBRA_CCLGroup> members) { m_members = std::move(members); }
  std::int32_t GetUnreadCounter() const { return m_unread; }
  void SetUnreadCounter(std::int32_t count) { m_unread = count; }
  bool IsTemporary() const { return m_temporary; }
  void SetTemporary(bool v) { m_temporary = v; }
  bool IsInvisible() const { return m_invisible; }
  void SetInvisible(bool v) { m_invisible = v; }
  bool IsAlwaysVisible() const { return m_alwaysVisible; }
  void SetAlwaysVisible(bool v) { m_alwaysVisible = v; }
  bool IsIgnored() const { return m_ignored; }
  void SetIgnored(bool v) { m_ignored = v; }
  bool IsSuggestion() const { return m_suggestion; }
  void SetSuggestion(bool v) { m_suggestion = v; }
  bool HasServerMark() const { return m_serverMark; }
  void SetServerMark(bool v) { m_serverMark = v; }
  void SetMultichat(bool v) { m_multichat = v; }
  bool HasMultichatMark() const { return m_multichatMark; }
  void SetMultichatMark(bool v) { m_multichatMark = v; }
  std::int32_t GetGroupId() const { return m_groupId; }
  void SetGroupId(std::int32_t id) { m_groupId = id; }
  XOBRA_CString GetPhonesText() const { return m_phonesText; }
  void SetPhonesText(const XOBRA_CString& text) { m_phonesText = text; }

 protected:
  // Gives a copy-constructed clone its own copies of profile, status and
  // microblog (the last step of every Clone).
  void FinishClone(XOBRA_CCLContact& clone) const;

  std::shared_ptr<XOBRA_CIMUserStatus> m_status;
  std::shared_ptr<XOBRA_CUserInfo> m_userInfo;
  std::shared_ptr<XOBRA_CMicroblog> m_microblog;
  std::int32_t m_service = kServicePhone;
  XOBRA_CPhoneList m_phones;
  std::shared_ptr<XOBRA_CCLGroup> m_members;
  std::int32_t m_unread = 0;
  bool m_temporary = false;
  bool m_invisible = false;
  bool m_alwaysVisible = false;
  bool m_ignored = false;
  bool m_suggestion = false;
  bool m_serverMark = false;
  bool m_multichat = false;
  bool m_multichatMark = false;
  std::int32_t m_groupId = 0;
  XOBRA_CString m_phonesText;
};
