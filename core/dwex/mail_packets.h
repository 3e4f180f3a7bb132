// Mail notices and the web-session key: the client asks for a one-time
// web-session key with GetFENWOSession (0x1024) and the server answers with
// GetFENWOSessionAck (0x1025); the server announces the mailbox state with
// MailBoxStatus (0x1033), MailBoxStatus2 (0x1048) and NewMail (0x1016).
//
// Bodies (little-endian; LPS-A(cp) = u32 byte count then 8-bit text in code
// page cp; LPS-W = the same with UTF-16LE):
//   0x1024: empty.
//   0x1025: u32 status (1 = key issued); LPS-A(ANSI) key. The reader takes
//           only a usable key: fewer than 8 bytes, a status other than 1, a
//           missing or empty key answer false.
//   0x1033: u32 unread count.
//   0x1048: u32 unread count; LPS-A(1251) sender (not empty); LPS-A(1251)
//           subject (may be empty); u32 + u32 mail id halves (text
//           "%u%010u"); optional LPS-W subject (replaces the 8-bit one when
//           not empty); optional LPS-W sender (replaces the 8-bit one when not
//           empty and holding "@"). The subject is trimmed of spaces and
//           double quotes; nothing left means no subject.
//   0x1016: any body, not read.
// The session's handlers (IDwexMailHandler) run on the session's thread.
#pragma once

#include <cstdint>
#include <optional>

#include "core/dwex/dwex_message.h"
#include "core/runtime/text/xobra_string.h"

class DwexMessageMailBoxStatus;
class DwexMessageMailBoxStatus2;
class DwexMessageNewMail;

class IDwexMailHandler {
 public:
  virtual ~IDwexMailHandler() = default;
  virtual void OnMailBoxStatus(DwexMessageMailBoxStatus& packet) = 0;
  virtual void OnMailBoxStatus2(DwexMessageMailBoxStatus2& packet) = 0;
  virtual void OnNewMail(DwexMessageNewMail& packet) = 0;
};

class DwexMessageGetFENWOSession : public DwexMessage {
 public:
  DwexMessageGetFENWOSession();
  // Received from the server: does nothing.
  explicit DwexMessageGetFENWOSession(HeaderPtr header);
};

class DwexMessageGetFENWOSessionAck : public DwexMessage {
 public:
  static constexpr std::uint32_t kStatusIssued = 1;

  // The answer object of a request (code 0x1025, a fresh seq, status 0).
  DwexMessageGetFENWOSessionAck();
  explicit DwexMessageGetFENWOSessionAck(HeaderPtr header);
  bool ReadBody(DwexInputStream& in) override;

  // 1 when a key was issued, else 0.
  std::uint32_t GetStatus() const { return status_; }
  const XOBRA_CString& GetKey() const { return key_; }

 private:
  std::uint32_t status_ = 0;
  XOBRA_CString key_;
};

class DwexMessageMailBoxStatus : public DwexMessage {
 public:
  explicit DwexMessageMailBoxStatus(HeaderPtr header);
  bool ReadBody(DwexInputStream& in) override;
  void Dispatch(XOBRA_CIM* session) override;

  std::uint32_t GetUnreadCount() const { return unread_; }

 private:
  std::uint32_t unread_ = 0;
};

class DwexMessageMailBoxStatus2 : public DwexMessage {
 public:
  explicit DwexMessageMailBoxStatus2(HeaderPtr header);
  bool ReadBody(DwexInputStream& in) override;
  void Dispatch(XOBRA_CIM* session) override;

  std::uint32_t GetUnreadCount() const { return unread_; }
  const XOBRA_CString& GetSender() const { return sender_; }
  // Absent when the letter has none.
  const std::optional<XOBRA_CString>& GetSubject() const { return subject_; }
  const XOBRA_CString& GetMailId() const { return mail_id_; }

 private:
  std::uint32_t unread_ = 0;
  XOBRA_CString sender_;
  std::optional<XOBRA_CString> subject_;
  XOBRA_CString mail_id_;
};

class DwexMessageNewMail : public DwexMessage {
 public:
  explicit DwexMessageNewMail(HeaderPtr header);
  void Dispatch(XOBRA_CIM* session) override;
};
