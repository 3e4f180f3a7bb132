// The Velkin packets that carry one-to-one messages, typing notices, SMS
// and offline messages: MessageRtf (0x1008) with its MessageStatus answer
// (0x1012), SMS (0x1039) with SMSAck (0x1040), the incoming MessageAck
// (0x1009) with its receipt Recv (0x1011), and OfflineMessageAck (0x101D),
// a stored message as a MIME letter, dropped on the server with
// DeleteOfflineMessage (0x101E). Also the phone-number helpers of SMS.
//
// Bodies (little-endian; u32; LPS-8 = u32 byte count then 8-bit text,
// LPS-W = the same with UTF-16LE):
//   0x1008: u32 flags (0 becomes 0x80 when an RTF text is set); LPS-8 "to"
//     (ANSI code page); the text as LPS-W, or LPS-8 in 1251 with flag
//     0x200000; the packed rich text (rich_text.h) as LPS-8 base64, or an
//     empty LPS without RTF. A failed compression writes no body at all.
//   0x1012 / 0x1040: u32 status (0 / 1 = success).
//   0x1039: u32 0; LPS-8 phone digits; LPS-W text with CR LF made LF.
//   0x1011: LPS-8 sender; u32 message id.   0x101E: the 8 raw id bytes.
//   0x1009: u32 id; u32 flags; LPS-8 (1251) sender; the text (with flag 0x8
//     the base64 authorization block {u32 count 2..100, nickname, text});
//     with 0x80 the rich text; with 0x400000 the group-chat part
//     (multichat_packets.h).
//   0x101D: 8 id bytes; LPS-8 (1251) MIME letter (pop3_letter.h), turned
//     into a 0x1009 body and read as one.
//
// Readers answer false on a short or malformed body (the packet is then
// dropped: no receipt, nothing shown). A damaged or oversized rich-text
// part never loses the message: the text is kept and 0x80 cleared.
// Dispatch runs on the session's thread and reaches the session through
// IDwexMessageHandler; nothing here takes a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/dwex/dwex_message.h"
#include "core/dwex/message_flags.h"
#include "core/dwex/rich_text.h"
#include "core/runtime/text/xobra_string.h"

class IIMRootDispatcher;
class XOBRA_CPop3Letter;
class DwexMessageMessageAck;

// What the message packets call on the session.
class IDwexMessageHandler {
 public:
  virtual ~IDwexMessageHandler() = default;
  // An incoming text to show.
  virtual void OnIncomingMessage(DwexMessageMessageAck& packet) = 0;
  // An authorization request (flag 0x8).
  virtual void OnAuthorizationRequest(DwexMessageMessageAck& packet) = 0;
  // A group-chat message (flag 0x400000).
  virtual void OnMultichatMessage(DwexMessageMessageAck& packet) = 0;
  // Sends a packet without registering it as a pending request (receipts,
  // offline deletions).
  virtual void PostToConnection(const DwexMessagePtr& packet) = 0;
  // The SMS gateway's pseudo-address: the sender a receipt of a relayed SMS
  // (flag 0x800) names. A deployment setting of the session.
  virtual XOBRA_CString GetSmsGatewayAddress() = 0;
};

// The default of the SMS gateway's pseudo-address setting.
inline constexpr const char16_t* kDwexDefaultSmsGatewayAddress = u"sms@sms.velkin.ru";

// The text itself when empty; else its digits up to the first character
// that is neither a digit nor one of "-+: .#*^'()" nor a letter (those are
// skipped).
XOBRA_CString ExtractPhoneDigits(const XOBRA_CString& text);
// "+" and the digits when there are any; "+" for exactly "+"; else empty.
XOBRA_CString NormalizePhoneNumber(const XOBRA_CString& text);

// A message, typing notice or other notice to one contact. With operation
// data its answers set the data's result (0 done, -1 failed) and report it
// through the root dispatcher; without (typing notice, spam complaint)
// they do nothing.
class DwexMessageMessageRtf : public DwexMessage {
 public:
  DwexMessageMessageRtf(std::shared_ptr<XOBRA_CBaseOperationData> operationData, IIMRootDispatcher* rootDispatcher);

  void WriteBody(XOBRA_COutputStream& out) override;
  void OnAnswer(XOBRA_CIM* session, DwexMessage& answer) override;
  void OnAnswerFailed(XOBRA_CIM* session, DwexMessage& answer) override;
  void OnTimeout(XOBRA_CIM* session) override;

  void SetFlags(std::uint32_t flags) { flags_ = flags; }
  std::uint32_t GetFlags() const { return flags_; }
  void SetTo(const XOBRA_CString& to) { to_ = to; }
  const XOBRA_CString& GetTo() const { return to_; }
  void SetText(const XOBRA_CString& text) { text_ = text; }
  const XOBRA_CString& GetText() const { return text_; }
  void SetRtf(const XOBRA_CString& rtf) { rich_.rtf = rtf; }
  void SetAlternativeText(const XOBRA_CString& text) { rich_.alternative = text; }
  void SetColour(std::uint32_t colour) { rich_.colour = colour; }

 private:
  void Report(XOBRA_CIM* session, std::int32_t result);

  IIMRootDispatcher* root_dispatcher_;
  std::uint32_t flags_ = 0;
  XOBRA_CString to_;
  XOBRA_CString text_;
  DwexRichText rich_;
};

// The delivery status of a 0x1008 request (and the answer of the group-chat
// member requests). Dispatch hands it to the session's generic status
// handling (IDwexRequestStatusHandler).
class DwexMessageMessageStatus : public DwexMessage {
 public:
  // An answer object (code 0x1012, a fresh seq).
  DwexMessageMessageStatus();
  explicit DwexMessageMessageStatus(HeaderPtr header);
  bool ReadBody(DwexInputStream& in) override;
  void Dispatch(XOBRA_CIM* session) override;

  // 0 = delivered.
  std::uint32_t GetStatus() const { return status_; }

 private:
  std::uint32_t status_ = 0;
};

// An SMS to a phone number. The session gives the digits
// (ExtractPhoneDigits); the text's CR LF pairs are sent as LF.
class DwexMessageSMS : public DwexMessage {
 public:
  DwexMessageSMS();
  void WriteBody(XOBRA_COutputStream& out) override;

  void SetPhone(const XOBRA_CString& phone) { phone_ = phone; }
  const XOBRA_CString& GetPhone() const { return phone_; }
  void SetText(const XOBRA_CString& text) { text_ = text; }
  const XOBRA_CString& GetText() const { return text_; }

 private:
  std::uint32_t flags_ = 0;
  XOBRA_CString phone_;
  XOBRA_CString text_;
};

class DwexMessageSMSAck : public DwexMessage {
 public:
  // An answer object (code 0x1040, a fresh seq).
  DwexMessageSMSAck();
  explicit DwexMessageSMSAck(HeaderPtr header);
  bool ReadBody(DwexInputStream& in) override;

  // 1 = accepted.
  std::uint32_t GetStatus() const { return status_; }
  bool IsAccepted() const { return status_ == 1; }

 private:
  std::uint32_t status_ = 0;
};

// The receipt of an incoming message.
class DwexMessageRecv : public DwexMessage {
 public:
  DwexMessageRecv(const XOBRA_CString& sender, std::uint32_t messageId);
  void WriteBody(XOBRA_COutputStream& out) override;

  const XOBRA_CString& GetSender() const { return sender_; }
  std::uint32_t GetMessageId() const { return message_id_; }

 private:
  XOBRA_CString sender_;
  std::uint32_t message_id_;
};

// Asks the server to drop a stored offline message.
class DwexMessageDeleteOfflineMessage : public DwexMessage {
 public:
  DwexMessageDeleteOfflineMessage();
  // Only the first 8 bytes are kept.
  void SetIdentifier(const std::vector<std::uint8_t>& identifier);
  const std::vector<std::uint8_t>& GetIdentifier() const { return identifier_; }
  void WriteBody(XOBRA_COutputStream& out) override;

 private:
  std::vector<std::uint8_t> identifier_;
};

// An incoming message.
class DwexMessageMessageAck : public DwexMessage {
 public:
  using Pair = std::pair<XOBRA_CString, XOBRA_CString>;

  // The message time starts as now (platform::Clock).
  explicit DwexMessageMessageAck(HeaderPtr header);
  bool ReadBody(DwexInputStream& in) override;
  // By the flags, first match wins: 0x400 nothing; 0x400000 the group-chat
  // handler; 0x8 the authorization handler; a hiding flag (0x20, 0x40,
  // 0x200, 0x800, 0x4000, 0x8000) the text handler only with 0x2000; else
  // the text handler. Then, unless 0x4, a receipt (sender, message id) is
  // posted; for 0x800 it names the SMS gateway.
  void Dispatch(XOBRA_CIM* session) override;

  // Reads a 0x1009 body (also used on the body an offline letter becomes).
  bool ReadIncoming(DwexInputStream& in);

  std::uint32_t GetMessageId() const { return message_id_; }
  std::uint32_t GetFlags() const { return flags_; }
  const XOBRA_CString& GetFrom() const { return from_; }
  // The requester's nickname of an authorization block (the sender when
  // empty), or the title of a group-chat part.
  const XOBRA_CString& GetNickname() const { return nickname_; }
  const XOBRA_CString& GetText() const { return text_; }
  const XOBRA_CString& GetRtf() const { return rich_.rtf; }
  const XOBRA_CString& GetAlternativeText() const { return rich_.alternative; }
  std::uint32_t GetColour() const { return rich_.colour; }
  // The (address, name) pairs of a contact list (flag 0x200).
  const std::vector<Pair>& GetPairs() const { return pairs_; }
  // FILETIME ticks (UTC, 100 ns since 1601).
  std::int64_t GetTime() const { return time_; }
  void SetTime(std::int64_t ticks) { time_ = ticks; }

  // --- the group-chat part (flag 0x400000) ---
  std::uint32_t GetMultichatType() const { return multichat_type_; }
  const XOBRA_CString& GetMultichatTitle() const { return multichat_title_; }
  const std::vector<XOBRA_CString>& GetMultichatMembers() const { return multichat_members_; }
  // The author (types 0, 3, 7, 8, 9).
  const XOBRA_CString& GetMultichatAuthor() const { return multichat_author_; }
  // The string after a type-2 member list, when there is one.
  const XOBRA_CString& GetMultichatExtra() const { return multichat_extra_; }

 protected:
  // Reads the group-chat part; false when a mandatory field is missing.
  bool ReadMultichatPart(DwexInputStream& in);
  // Sends the receipt unless the flags have 0x4.
  void SendReceipt(IDwexMessageHandler& handler);

  std::uint32_t message_id_ = 0;
  std::uint32_t flags_ = 0;
  XOBRA_CString from_;
  XOBRA_CString nickname_;
  XOBRA_CString text_;
  DwexRichText rich_;
  std::vector<Pair> pairs_;
  std::int64_t time_;
  std::uint32_t multichat_type_ = 0;
  XOBRA_CString multichat_title_;
  std::vector<XOBRA_CString> multichat_members_;
  XOBRA_CString multichat_author_;
  XOBRA_CString multichat_extra_;

 private:
  bool ReadAuthorizationBlock(DwexInputStream& in);
  bool ReadContactPairs();
};

// A message stored while the user was offline.
class DwexMessageOfflineMessageAck : public DwexMessageMessageAck {
 public:
  explicit DwexMessageOfflineMessageAck(HeaderPtr header);
  // The 8 identifier bytes, the letter, its conversion into a 0x1009 body
  // (message id 0, flags with 0x1 added, time = the letter's UTC date) read
  // as one.
  bool ReadBody(DwexInputStream& in) override;
  // The incoming-message dispatch, then the deletion of the stored message.
  void Dispatch(XOBRA_CIM* session) override;

  const std::vector<std::uint8_t>& GetIdentifier() const { return identifier_; }
  std::uint64_t GetArchiveId() const { return archive_id_; }

  // Builds the 0x1009 body of a parsed letter; false when it cannot.
  static bool ConvertLetter(const XOBRA_CPop3Letter& letter, XOBRA_COutputStream& body);

 private:
  std::vector<std::uint8_t> identifier_;
  std::uint64_t archive_id_ = 0;
};
