// The group-chat (multichat) packets of the Velkin network: the requests
// about a chat, sent as message packets (0x1008: list, add and remove
// members) or add-contact packets (0x1019: create a chat, add a chat to the
// contact list), and the group-chat part that incoming messages with flag
// 0x400000 carry (read by DwexMessageMessageAck, built from an offline
// letter by DwexWriteOfflineMultichatPart).
//
// Group-chat part: one LPS holding u32 type, LPS-W title (received parts
// only), then by type: 0, 7, 9 the author; 3, 8 the author and an optional
// member list; 4, 5 one member; 2 a member list and an optional string; 1,
// 6 and types above 9 nothing. A member list is a packed block (lps_block.h)
// of LPS-8 logins; every 8-bit string of a group-chat part is in the ANSI
// code page, both ways.
//
// Requests (0x1008): u32 0x80; LPS-8 chat login; empty LPS; empty LPS;
// LPS {u32 type [, member list]}. Create (0x1019): u32 0x80; u32 0; empty
// LPS; LPS-W name; empty LPS; u32 0; u32 0; LPS {member list [, LPS-8
// creator]}. Add (0x1019): u32 0x80; u32 0; LPS-8 chat login; LPS-W name;
// empty LPS; u32 0; u32 0. Writers check none of their values; member
// logins are written in the order given. Nothing here takes a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/dwex/dwex_message.h"
#include "core/runtime/text/xobra_string.h"

class XOBRA_CPop3Letter;
class XOBRA_CIMMultichatSystemMessage;
class DwexMessageMessageAck;

// Group-chat message types.
namespace DwexMultichatType {
inline constexpr std::uint32_t kText = 0;
inline constexpr std::uint32_t kListRequest = 1;
inline constexpr std::uint32_t kMemberList = 2;
inline constexpr std::uint32_t kMembersAdded = 3;
inline constexpr std::uint32_t kMemberJoined = 4;
inline constexpr std::uint32_t kMemberDetached = 5;
inline constexpr std::uint32_t kDestroyed = 6;
inline constexpr std::uint32_t kInvited = 7;
inline constexpr std::uint32_t kMembersRemoved = 8;
inline constexpr std::uint32_t kTurnedOut = 9;
}  // namespace DwexMultichatType

// The Content-Type of the offline letter part that lists a chat's members.
inline constexpr const char16_t* kDwexMultichatMembersContentType = u"application/x-dwex+xml";

// A member list: the logins as LPS-8 (ANSI code page) in one packed block.
void DwexWriteMultichatMembers(XOBRA_COutputStream& out, const std::vector<XOBRA_CString>& logins);

// The group-chat part of an offline letter with flag 0x400000, as one LPS:
// type ("X-DWEX-Multichat-Type"), title (the UTF-16LE base64 word of the
// "Subject", else "From"), then by type the "Sender" and, for 2, 3 and 8,
// the members listed in the letter's "application/x-dwex+xml" part. False
// (nothing written) when the letter has no "Sender".
bool DwexWriteOfflineMultichatPart(XOBRA_COutputStream& out, const XOBRA_CPop3Letter& letter);

// The logins of a member document: for each child element of the root that
// has elements of its own, in document order, the text of its "id" element
// (entities decoded). False when the text does not parse or the root has no
// such child.
bool DwexParseMultichatMembers(const XOBRA_CString& xml, std::vector<XOBRA_CString>& logins);

// The system message of an incoming group-chat message of type 3, 5, 6, 7,
// 8 or 9 (incoming; chat login = the packet's sender, then its time, author
// and members); null for any other type or a packet without flag 0x400000.
std::shared_ptr<XOBRA_CIMMultichatSystemMessage> DwexMakeMultichatSystemMessage(const DwexMessageMessageAck& packet);

// Asks for a chat's member list (they arrive as a type-2 message).
class DwexMessageRequestMultichatContacts : public DwexMessage {
 public:
  DwexMessageRequestMultichatContacts();
  void WriteBody(XOBRA_COutputStream& out) override;

  void SetChatLogin(const XOBRA_CString& login) { chat_login_ = login; }
  const XOBRA_CString& GetChatLogin() const { return chat_login_; }

 private:
  XOBRA_CString chat_login_;
};

// Adds members to a chat (type 3); the answer is a message status.
class DwexMessageRequestMultichatAddContacts : public DwexMessage {
 public:
  DwexMessageRequestMultichatAddContacts();
  void WriteBody(XOBRA_COutputStream& out) override;

  void SetChatLogin(const XOBRA_CString& login) { chat_login_ = login; }
  const XOBRA_CString& GetChatLogin() const { return chat_login_; }
  void SetLogins(std::vector<XOBRA_CString> logins) { logins_ = std::move(logins); }
  const std::vector<XOBRA_CString>& GetLogins() const { return logins_; }

 protected:
  explicit DwexMessageRequestMultichatAddContacts(std::uint32_t type);

 private:
  std::uint32_t type_;
  XOBRA_CString chat_login_;
  std::vector<XOBRA_CString> logins_;
};

// Removes members from a chat (type 8); the answer is a message status.
class DwexMessageRequestMultichatRemoveContacts : public DwexMessageRequestMultichatAddContacts {
 public:
  DwexMessageRequestMultichatRemoveContacts();
};

// Creates a chat; the answer is an add-contact answer with the chat login.
class DwexMessageRequestMultichatCreate : public DwexMessage {
 public:
  DwexMessageRequestMultichatCreate();
  void WriteBody(XOBRA_COutputStream& out) override;

  void SetCreatorLogin(const XOBRA_CString& login) { creator_login_ = login; }
  const XOBRA_CString& GetCreatorLogin() const { return creator_login_; }
  void SetChatName(const XOBRA_CString& name) { chat_name_ = name; }
  const XOBRA_CString& GetChatName() const { return chat_name_; }
  void SetLogins(std::vector<XOBRA_CString> logins) { logins_ = std::move(logins); }
  const std::vector<XOBRA_CString>& GetLogins() const { return logins_; }
  // Whether the creator's login follows the member list.
  void SetAppendCreator(bool append) { append_creator_ = append; }
  bool GetAppendCreator() const { return append_creator_; }

 private:
  XOBRA_CString creator_login_;
  XOBRA_CString chat_name_;
  std::vector<XOBRA_CString> logins_;
  bool append_creator_ = false;
};

// Adds an existing chat to the contact list; the answer is an add-contact
// answer.
class DwexMessageRequestMultichatAdd : public DwexMessage {
 public:
  DwexMessageRequestMultichatAdd();
  void WriteBody(XOBRA_COutputStream& out) override;

  void SetChatLogin(const XOBRA_CString& login) { chat_login_ = login; }
  const XOBRA_CString& GetChatLogin() const { return chat_login_; }
  void SetChatName(const XOBRA_CString& name) { chat_name_ = name; }
  const XOBRA_CString& GetChatName() const { return chat_name_; }

 private:
  XOBRA_CString chat_login_;
  XOBRA_CString chat_name_;
};
