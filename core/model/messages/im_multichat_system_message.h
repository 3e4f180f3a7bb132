// XOBRA_CIMMultichatSystemMessage: a system event of a group chat (members
// added, removed or detached, the user invited or turned out, the chat
// destroyed) as the Velkin session reads it from an incoming group-chat
// message. It is delivered like the other incoming messages: the base's
// Deliver stores its history record (a group-chat system record) and then
// Report hands its container to XOBRA_IIMMessageSink::OnMultichatSystemMessage.
//
// Container keys: the session's login data, "multichat_login",
// "multichat_system_message_type" (Int32), "multichat_action_author",
// "time" (Int64, FILETIME ticks) and "multichat_contacts" (a list of login
// texts, in order). Incoming only: it is never sent and reads nothing from a
// GUI request. No locks; used on the session's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/model/messages/base_im_message.h"
#include "core/runtime/text/xobra_string.h"

class XOBRA_CIMMultichatSystemMessage : public XOBRA_CBaseIMMessage {
 public:
  explicit XOBRA_CIMMultichatSystemMessage(std::int32_t direction);
  ~XOBRA_CIMMultichatSystemMessage() override;

  // 0: a system message is never sent.
  std::int32_t SendToNetwork(XOBRA_IIMSessionCalls* session) override;
  // Writes the container (with the session's login data) and hands it to
  // XOBRA_IIMMessageSink::OnMultichatSystemMessage; 1, or 0 for a null root
  // dispatcher.
  std::int32_t Report(XOBRA_IIMMessageSink* rootDispatcher, XOBRA_IIMSessionCalls* session) override;
  // Reads nothing; 0.
  std::int32_t ReadFromContainer(const ContainerRef& container) override;
  // A group-chat system record in the chat's conversation, from the author.
  std::shared_ptr<XOBRA_CHistoryMessage> MakeHistoryRecord(XOBRA_IIMSessionCalls* session) override;
  // The keys above but the login data; false for a null container.
  bool WriteToContainer(const ContainerRef& container, XOBRA_IIMSessionCalls* session) override;

  std::uint32_t GetType() const { return m_type; }
  void SetType(std::uint32_t type) { m_type = type; }
  const XOBRA_CString& GetChatLogin() const { return m_chatLogin; }
  void SetChatLogin(const XOBRA_CString& login) { m_chatLogin = login; }
  const XOBRA_CString& GetActionAuthor() const { return m_actionAuthor; }
  void SetActionAuthor(const XOBRA_CString& author) { m_actionAuthor = author; }
  const std::vector<XOBRA_CString>& GetMembers() const { return m_members; }
  void SetMembers(std::vector<XOBRA_CString> members) { m_members = std::move(members); }
  // FILETIME ticks (100 ns since 1601, UTC).
  std::int64_t GetTime() const { return m_time; }
  void SetTime(std::int64_t time) { m_time = time; }

 private:
  std::uint32_t m_type = 0;
  XOBRA_CString m_chatLogin;
  XOBRA_CString m_actionAuthor;
  std::vector<XOBRA_CString> m_members;
  std::int64_t m_time = 0;
};
