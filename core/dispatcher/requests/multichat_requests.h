// The group-chat (multichat) request records: XOBRA_CMultichatRequestContacts
// (fetch a chat's members), XOBRA_CMultichatRequestCreate (create a chat)
// and XOBRA_CMultichatRequestAddContacts (add members, and also remove
// them: the two requests differ only in the session operation called).
// Only the Velkin session carries them out; the member list itself reaches
// the GUI through the session's own group-chat event.
//
// A member list is a list of texts (contact logins) kept in list order,
// duplicates included. A list with an item that is not a text is refused
// whole: no member is taken and the record is failed, so the network code
// does not act on part of a list.
#pragma once

#include <vector>

#include "core/model/operation/base_operation_data.h"
#include "core/runtime/text/xobra_string.h"

using XOBRA_CMultichatMembers = std::vector<XOBRA_CString>;

class XOBRA_CMultichatRequestContacts : public XOBRA_CBaseOperationData {
 public:
  explicit XOBRA_CMultichatRequestContacts(const platform::Guid& requestId);
  ~XOBRA_CMultichatRequestContacts() override;

  // "gui_request_id" only, whatever the error code.
  void WriteToContainer(const ContainerRef& container) const override;
  // "operation_contact_target" (text) when present. The container is not
  // kept.
  void ReadControl(const ContainerRef& container) override;

  const XOBRA_CString& GetChatLogin() const { return m_chatLogin; }

 private:
  XOBRA_CString m_chatLogin;
};

class XOBRA_CMultichatRequestCreate : public XOBRA_CBaseOperationData {
 public:
  explicit XOBRA_CMultichatRequestCreate(const platform::Guid& requestId);
  ~XOBRA_CMultichatRequestCreate() override;

  // The base result (id, then progress or the generic error by state), then
  // "gui_request_id" again, "multichat_login", "contact_avatar" and
  // "contact_avatar_big" (texts, also when empty).
  void WriteToContainer(const ContainerRef& container) const override;
  // Nothing at all without "multichat_contacts"; otherwise its members, then
  // "multichat_name" (absent reads as empty) and "multichat_owner" (false
  // when absent). The container is not kept.
  void ReadControl(const ContainerRef& container) override;

  const XOBRA_CString& GetName() const { return m_name; }
  bool IsOwner() const { return m_owner; }
  const XOBRA_CMultichatMembers& GetMembers() const { return m_members; }
  // Set by the network code once the chat exists.
  const XOBRA_CString& GetChatLogin() const { return m_chatLogin; }
  void SetChatLogin(const XOBRA_CString& login) { m_chatLogin = login; }
  const XOBRA_CString& GetAvatarUrl() const { return m_avatarUrl; }
  void SetAvatarUrl(const XOBRA_CString& url) { m_avatarUrl = url; }
  const XOBRA_CString& GetBigAvatarUrl() const { return m_bigAvatarUrl; }
  void SetBigAvatarUrl(const XOBRA_CString& url) { m_bigAvatarUrl = url; }

 private:
  XOBRA_CString m_chatLogin;
  XOBRA_CString m_name;
  bool m_owner = false;
  XOBRA_CMultichatMembers m_members;
  XOBRA_CString m_avatarUrl;
  XOBRA_CString m_bigAvatarUrl;
};

class XOBRA_CMultichatRequestAddContacts : public XOBRA_CBaseOperationData {
 public:
  explicit XOBRA_CMultichatRequestAddContacts(const platform::Guid& requestId);
  ~XOBRA_CMultichatRequestAddContacts() override;

  // The base result, then "gui_request_id" again and "multichat_login".
  void WriteToContainer(const ContainerRef& container) const override;
  // "multichat_login" (absent reads as empty), then the members of
  // "multichat_contacts" when present. The container is not kept.
  void ReadControl(const ContainerRef& container) override;

  const XOBRA_CString& GetChatLogin() const { return m_chatLogin; }
  const XOBRA_CMultichatMembers& GetMembers() const { return m_members; }

 private:
  XOBRA_CString m_chatLogin;
  XOBRA_CMultichatMembers m_members;
};
