// XOBRA_CCLGroup: one group of a contact list, holding its contacts in a
// CContactsList. Its name doubles as its key (GetLogin answers the name);
// special groups carry a fixed GUID text as both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/model/cl_item.h"
#include "core/model/contacts_list.h"

class XOBRA_CCLGroup : public XOBRA_CCLItem {
 public:
  // Cache record tags of a group.
  static constexpr std::int16_t kTagKey = 5;
  static constexpr std::int16_t kTagName = 6;
  static constexpr std::int16_t kTagService = 7;
  static constexpr std::int16_t kTagCollapsed = 8;
  static constexpr std::int16_t kTagContacts = 9;

  // Special group keys.
  static constexpr const char16_t* kTemporaryGroup = u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}";
  static constexpr const char16_t* kNotAuthorizedGroup = u"{533322EE-AA23-4574-9A9F-FDF0DA6B4E58}";
  static constexpr const char16_t* kSuggestGroup = u"{743A1E3C-3AD8-11E2-A647-A5BF6188709B}";
  static constexpr const char16_t* kMultichatGroup = u"{EE998B21-4CF5-4DF4-8644-0859B43FBE43}";
  static constexpr const char16_t* kIgnoreGroup = u"{C504CC90-0BAD-11E2-892E-0800200C9A66}";
  static constexpr const char16_t* kServerMarkGroup = u"{EFCF04C4-E7C6-4388-9137-5779600B7048}";
  static constexpr const char16_t* kPermitGroup1 = u"{E901C9F3-E3FB-483C-BA33-4B70FD660FDF}";
  static constexpr const char16_t* kPermitGroup2 = u"{82A73DCA-1D97-407F-BA22-8FE00AA68130}";

  // Empty contact map, not collapsed, no owner session. The service is 8
  // until the creator sets the group's network.
  XOBRA_CCLGroup();
  // Copies the item part, service and collapsed flag; the copy's contact map
  // holds clones of the source's contacts.
  XOBRA_CCLGroup(const XOBRA_CCLGroup& other);
  ~XOBRA_CCLGroup() override;

  // The group's name (key and name are the same in every group the sessions build).
  XOBRA_CString GetLogin() const override;
  XOBRA_CString GetNick() const override;

  // "login", "nick", "group_service", "group_collapsed" and "contacts".
  void WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) override;
  // Tags 5, 6, 7, 8, then the contacts as a nested record of tag 9.
  void WriteToTLV(const std::shared_ptr<CTLV_Object>& record) override;
  // Attributes and a child element "Contacts" with one "Contact" per contact.
  void WriteToXml(XMLTag* element) override;
  // Reads at most four records (tags 5 to 8); the contacts are left to the tree.
  void ReadFromTLV(const std::shared_ptr<CTLV_Object>& record) override;
  // Reads the attributes only, not the contacts.
  void ReadFromXml(XMLTag* element) override;
  // "group_collapsed" (Boolean) becomes the collapsed flag.
  void ApplyViewChange(const platform::Ref<GUI::CValueContainer>& change) override;

  // An ordinary group of the user (not "not in list", service 0, 1 or 5, and
  // none of the temporary, not-authorised and suggestion groups).
  virtual bool IsUserGroup() const;
  virtual void WriteToTLVWithInfo(const std::shared_ptr<CTLV_Object>& record);
  virtual void WriteToContainerWithInfo(const platform::Ref<GUI::CValueContainer>& container);

  void AddContact(const std::shared_ptr<XOBRA_CCLContact>& contact);
  void RemoveContact(const XOBRA_CString& login);
  std::size_t GetContactCount() const;

  // The key field as read or set (the maps use GetLogin).
  XOBRA_CString GetGroupKey() const { return m_login; }
  std::shared_ptr<CContactsList> GetContacts() const { return m_contacts; }
  std::int32_t GetService() const { return m_service; }
  void SetService(std::int32_t service) { m_service = service; }
  bool IsCollapsed() const { return m_collapsed; }
  void SetCollapsed(bool collapsed) { m_collapsed = collapsed; }

 private:
  void WriteTLVHead(const std::shared_ptr<CTLV_Object>& record);
  void WriteContainerHead(const platform::Ref<GUI::CValueContainer>& container);

  std::shared_ptr<CContactsList> m_contacts;
  std::int32_t m_service = 8;
  bool m_collapsed = false;
};
