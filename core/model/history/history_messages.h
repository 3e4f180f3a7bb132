// The history records of texts, authorization requests, SMS, calls and
// group-chat notices. Bodies as stored (after the header):
//   text, authorization  rtf LPSW
//   SMS                  rtf LPSW, phone LPSW
//   call record          u32 16 + the 16 GUID bytes of call_id, call_type u32,
//                        call_state u32, call_end_reason u32,
//                        call_initiator u8, time i64, call_duration u32
//   group-chat notice    type i32, author LPSW, u32 count, count x LPSW
#pragma once

#include <cstdint>
#include <vector>

#include "core/model/history/history_message.h"

// A text message (type 0). The factory also makes one for a stored
// authorization record (type 1), whose header keeps its type.
class XOBRA_CHistoryMessageRtf : public XOBRA_CHistoryMessage {
 public:
  XOBRA_CHistoryMessageRtf();
  ~XOBRA_CHistoryMessageRtf() override;

  // "rtf".
  void WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const override;
  void Write(XOBRA_CReaderWriter& stream) const override;
  bool Read(XOBRA_CReaderWriter& stream) override;

  XOBRA_CString m_rtf;
};

// An authorization request or reply (type 1): the text record's body,
// reported under "auth" instead of "rtf". Only the IM message objects make
// one; read back from storage it becomes a text record.
class XOBRA_CHistoryMessageAuth : public XOBRA_CHistoryMessageRtf {
 public:
  XOBRA_CHistoryMessageAuth();
  ~XOBRA_CHistoryMessageAuth() override;

  // "auth".
  void WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const override;
};

// An SMS to a phone number (type 2).
class XOBRA_CHistoryMessageSms : public XOBRA_CHistoryMessage {
 public:
  XOBRA_CHistoryMessageSms();
  ~XOBRA_CHistoryMessageSms() override;

  // "phone" and "rtf".
  void WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const override;
  void Write(XOBRA_CReaderWriter& stream) const override;
  bool Read(XOBRA_CReaderWriter& stream) override;

  XOBRA_CString m_rtf;
  XOBRA_CString m_phone;
};

// A call record (type 4). The numbers are the call engine's enumeration
// values, carried without interpretation.
class XOBRA_CHistoryMessageCDR : public XOBRA_CHistoryMessage {
 public:
  XOBRA_CHistoryMessageCDR();
  ~XOBRA_CHistoryMessageCDR() override;

  // "contact_login", "call_id", "call_state", "call_type",
  // "call_end_reason", "call_initiator" ("true"/"false"), "time",
  // "call_duration".
  void WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const override;
  void Write(XOBRA_CReaderWriter& stream) const override;
  // Needs the GUID (length 16 and its bytes); the numbers after it read as
  // zero where the record ends early.
  bool Read(XOBRA_CReaderWriter& stream) override;

  platform::Guid m_callId;
  std::uint32_t m_callType = 0;
  std::uint32_t m_callState = 0;
  bool m_callInitiator = false;  // true when the local user placed the call
  std::uint32_t m_callEndReason = 0;
  std::int64_t m_time = 0;
  std::uint32_t m_callDuration = 0;
};

// A system notice of a group chat (type 7).
class XOBRA_CHistoryMessageMultichatSystem : public XOBRA_CHistoryMessage {
 public:
  XOBRA_CHistoryMessageMultichatSystem();
  ~XOBRA_CHistoryMessageMultichatSystem() override;

  // "multichat_message_type", "multichat_author", "multichat_contacts" (a
  // list of strings).
  void WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const override;
  void Write(XOBRA_CReaderWriter& stream) const override;
  bool Read(XOBRA_CReaderWriter& stream) override;

  std::int32_t m_multichatMessageType = 0;
  XOBRA_CString m_multichatAuthor;
  std::vector<XOBRA_CString> m_multichatContacts;
};
