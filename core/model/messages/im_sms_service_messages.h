// Two outgoing texts that are stored in the history and never reported to
// the GUI: XOBRA_CIMServiceMessage, a service text of the chat, and
// XOBRA_CIMSmsMessage, an SMS to a phone number.
#pragma once

#include <cstdint>
#include <memory>

#include "core/model/messages/im_text_message.h"
#include "core/runtime/text/xobra_string.h"

class XOBRA_CIMServiceMessage : public XOBRA_CIMTextMessage {
 public:
  explicit XOBRA_CIMServiceMessage(std::int32_t direction);
  ~XOBRA_CIMServiceMessage() override;

  // Reports nothing; 0.
  std::int32_t Report(XOBRA_IIMMessageSink* rootDispatcher, XOBRA_IIMSessionCalls* session) override;
  // Writes nothing; false.
  bool WriteToContainer(const ContainerRef& container, XOBRA_IIMSessionCalls* session) override;
};

class XOBRA_CIMSmsMessage : public XOBRA_CIMTextMessage {
 public:
  explicit XOBRA_CIMSmsMessage(std::int32_t direction);
  ~XOBRA_CIMSmsMessage() override;

  // Reports nothing; 0.
  std::int32_t Report(XOBRA_IIMMessageSink* rootDispatcher, XOBRA_IIMSessionCalls* session) override;
  // The text message's keys, then "contact_sms_number" (a missing number
  // reads as empty). Always 1.
  std::int32_t ReadFromContainer(const ContainerRef& container) override;
  // An SMS record (type 2) from the contact, with the rtf and the number.
  std::shared_ptr<XOBRA_CHistoryMessage> MakeHistoryRecord(XOBRA_IIMSessionCalls* session) override;
  // Writes nothing; false.
  bool WriteToContainer(const ContainerRef& container, XOBRA_IIMSessionCalls* session) override;

  // The phone number the SMS goes to.
  const XOBRA_CString& GetSmsNumber() const { return m_smsNumber; }
  void SetSmsNumber(const XOBRA_CString& number) { m_smsNumber = number; }

 private:
  XOBRA_CString m_smsNumber;
};
