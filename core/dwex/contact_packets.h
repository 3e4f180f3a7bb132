// The packets that change the server-side contact list and carry
// authorization: add contact (0x1019) with its answer (0x101A); the modify
// family sharing code 0x101B (remove, rename or move, phones, ignore,
// invisible, visible) with its answer (0x101C); the group operations (add
// 0x1019, remove and rename 0x101B); the authorization request (sent as a
// message, 0x1008), the grant (0x1020) and the notice (0x1021).
//
// Bodies (little-endian; LPS-8 = u32 byte count then 8-bit text in the ANSI
// code page; LPS-W = the same with UTF-16LE):
//   modify family: u32 contact id, u32 flags, u32 group, LPS-8 login, LPS-W
//     nickname, LPS-8 phones. Ignore: set -> flags | 0x10, off -> flags &
//     ~0x30; invisible: set -> (flags & ~0x8) | 0x4, off -> flags & ~0x4;
//     visible: set -> (flags & ~0x4) | 0x8, off -> flags & ~0x8.
//   add contact: u32 flags, u32 group, LPS-8 login, LPS-W nickname, LPS-8
//     phones, authorization block, u32 0.
//   authorization block: a packed block written Base64 (flag 4) of two
//     LPS-W items, the sender's nickname and the request text.
//   add group: u32 (index << 24) | 0x2, u32 0, LPS-8 "", LPS-W name, LPS-8
//     "", authorization block of two empty texts, u32 0.
//   remove group: u32 id, u32 0x3, u32 0, LPS-8 "", LPS-W name, LPS-8 "".
//   rename group: u32 id, u32 flags, u32 0, LPS-8 "", LPS-W name, LPS-8 "".
//   re-authorization: u32 0xC, LPS-8 target, authorization block, u32 0.
//   authorize: LPS-8 target. Authorization notice: LPS-8 login.
//   add answer: u32 status; when 0: u32 contact id, LPS-8 text (not used).
//   modify answer: u32 status.
// Answer status 0 is success, anything else a refusal. An answer body too
// short for its status word (or, for a successful add answer, for its
// contact id) is a failure: it reads as kStatusMalformed, never as success.
//
// Built and read on the session's thread; no locks.
#pragma once

#include <cstdint>
#include <memory>

#include "core/dwex/dwex_message.h"
#include "core/runtime/text/xobra_string.h"

class IIMRootDispatcher;
class XOBRA_CContactOperationData;

// Writes the authorization block (sender's nickname and request text).
void DwexWriteAuthorizationBlock(XOBRA_COutputStream& out, const XOBRA_CString& nickname,
                                 const XOBRA_CString& text);

// The status a short answer reads as.
inline constexpr std::uint32_t kDwexStatusMalformed = 0xFFFFFFFFu;

// The shared layout of the 0x101B contact requests.
class DwexMessageModifyContact : public DwexMessage {
 public:
  void WriteBody(XOBRA_COutputStream& out) override;
  // The flags word as it goes out (the list requests adjust it).
  virtual std::uint32_t WireFlags() const { return m_flags; }

  std::uint32_t m_contactId = 0;
  std::uint32_t m_flags = 0;
  std::uint32_t m_group = 0;
  XOBRA_CString m_login;
  XOBRA_CString m_nickname;
  XOBRA_CString m_phones;

 protected:
  DwexMessageModifyContact();
};

class DwexMessageRemoveContact : public DwexMessageModifyContact {
 public:
  DwexMessageRemoveContact(std::shared_ptr<XOBRA_CContactOperationData> data, IIMRootDispatcher* sink);
  // With operation data: result 0 (answer) or -1 (failed answer), the record
  // written into a new container and handed to OnRequestResult.
  void OnAnswer(XOBRA_CIM* session, DwexMessage& answer) override;
  void OnAnswerFailed(XOBRA_CIM* session, DwexMessage& answer) override;

 private:
  void Report(XOBRA_CIM* session, std::int32_t result);
  IIMRootDispatcher* sink_;
};

// Also used to move a contact (the destination group in m_group).
class DwexMessageRenameContact : public DwexMessageModifyContact {
 public:
  DwexMessageRenameContact() = default;
};

class DwexMessageSetContactPhones : public DwexMessageModifyContact {
 public:
  DwexMessageSetContactPhones() = default;
};

class DwexMessageIgnoreSet : public DwexMessageModifyContact {
 public:
  explicit DwexMessageIgnoreSet(bool set) : set_(set) {}
  std::uint32_t WireFlags() const override;

 private:
  bool set_;
};

class DwexMessageInvisibleSet : public DwexMessageModifyContact {
 public:
  explicit DwexMessageInvisibleSet(bool set) : set_(set) {}
  std::uint32_t WireFlags() const override;

 private:
  bool set_;
};

class DwexMessageVisibleSet : public DwexMessageModifyContact {
 public:
  explicit DwexMessageVisibleSet(bool set) : set_(set) {}
  std::uint32_t WireFlags() const override;

 private:
  bool set_;
};

class DwexMessageModifyContactAck : public DwexMessage {
 public:
  // The answer object of a 0x101B request (code 0x101C, a fresh seq).
  DwexMessageModifyContactAck();
  explicit DwexMessageModifyContactAck(HeaderPtr header);
  bool ReadBody(DwexInputStream& in) override;
  void Dispatch(XOBRA_CIM* session) override;

  std::uint32_t GetStatus() const { return status_; }
  bool IsSuccess() const { return status_ == 0; }

 private:
  std::uint32_t status_ = 0;
};

class DwexMessageAddContact : public DwexMessage {
 public:
  DwexMessageAddContact();
  void WriteBody(XOBRA_COutputStream& out) override;
  // An add answer gives the new contact its id (through the session's
  // contact-list handler).
  void OnAnswer(XOBRA_CIM* session, DwexMessage& answer) override;

  std::uint32_t m_flags = 0;
  std::uint32_t m_group = 0;
  XOBRA_CString m_login;
  XOBRA_CString m_nickname;
  XOBRA_CString m_phones;
  XOBRA_CString m_senderNickname;
  XOBRA_CString m_requestText;
};

class DwexMessageAddContactAck : public DwexMessage {
 public:
  // The answer object (code 0x101A, a fresh seq); status 1 until read.
  DwexMessageAddContactAck();
  explicit DwexMessageAddContactAck(HeaderPtr header);
  // Always true; a short body gives kDwexStatusMalformed.
  bool ReadBody(DwexInputStream& in) override;
  // The session's generic status-answer handler.
  void Dispatch(XOBRA_CIM* session) override;

  std::uint32_t GetStatus() const { return status_; }
  bool IsSuccess() const { return status_ == 0; }
  std::uint32_t GetContactId() const { return contact_id_; }
  const XOBRA_CString& GetText() const { return text_; }

 private:
  std::uint32_t status_ = 1;
  std::uint32_t contact_id_ = 0;
  XOBRA_CString text_;
};

// The base of the three group requests; the code comes from the subclass.
class DwexMessageGroupOperation : public DwexMessage {
 protected:
  explicit DwexMessageGroupOperation(std::uint32_t code);
};

class DwexMessageAddGroup : public DwexMessageGroupOperation {
 public:
  DwexMessageAddGroup(const XOBRA_CString& name, std::uint32_t index);
  void WriteBody(XOBRA_COutputStream& out) override;

 private:
  XOBRA_CString name_;
  std::uint32_t index_;
};

class DwexMessageRemoveGroup : public DwexMessageGroupOperation {
 public:
  DwexMessageRemoveGroup(const XOBRA_CString& name, std::uint32_t groupId);
  void WriteBody(XOBRA_COutputStream& out) override;

 private:
  XOBRA_CString name_;
  std::uint32_t group_id_;
};

class DwexMessageRenameGroup : public DwexMessageGroupOperation {
 public:
  DwexMessageRenameGroup(const XOBRA_CString& newName, std::uint32_t groupId, std::uint32_t groupFlags);
  void WriteBody(XOBRA_COutputStream& out) override;

 private:
  XOBRA_CString name_;
  std::uint32_t group_id_;
  std::uint32_t group_flags_;
};

class DwexMessageReAuth : public DwexMessage {
 public:
  DwexMessageReAuth(const XOBRA_CString& target, const XOBRA_CString& senderNickname, const XOBRA_CString& text);
  void WriteBody(XOBRA_COutputStream& out) override;

 private:
  XOBRA_CString target_;
  XOBRA_CString nickname_;
  XOBRA_CString text_;
};

class DwexMessageAuthorize : public DwexMessage {
 public:
  explicit DwexMessageAuthorize(const XOBRA_CString& target);
  void WriteBody(XOBRA_COutputStream& out) override;

 private:
  XOBRA_CString target_;
};

class DwexMessageAuthorizeAck : public DwexMessage {
 public:
  explicit DwexMessageAuthorizeAck(HeaderPtr header);
  // Always true.
  bool ReadBody(DwexInputStream& in) override;
  void Dispatch(XOBRA_CIM* session) override;

  const XOBRA_CString& GetLogin() const { return login_; }

 private:
  XOBRA_CString login_;
};
