/*
 * Specialises the text message for two kinds whose Report and WriteToContainer do nothing, which
 * keeps them away from the message sink. The service message inherits everything else, so its
 * history record is the plain rtf one. The SMS adds a phone number, read after the shared text
 * keys and copied into a record of its own.
 */
#include "core/model/messages/im_sms_service_messages.h"

#include "core/model/history/history_messages.h"
#include "core/model/model_values.h"

// --- XOBRA_CIMServiceMessage ---

XOBRA_CIMServiceMessage::XOBRA_CIMServiceMessage(std::int32_t direction) : XOBRA_CIMTextMessage(direction) {}

XOBRA_CIMServiceMessage::~XOBRA_CIMServiceMessage() = default;

std::int32_t XOBRA_CIMServiceMessage::Report(XOBRA_IIMMessageSink* /*rootDispatcher*/, XOBRA_IIMSessionCalls* /*session*/) {
  return 0;
}

bool XOBRA_CIMServiceMessage::WriteToContainer(const ContainerRef& /*container*/, XOBRA_IIMSessionCalls* /*session*/) {
  return false;
}

// --- XOBRA_CIMSmsMessage ---

XOBRA_CIMSmsMessage::XOBRA_CIMSmsMessage(std::int32_t direction) : XOBRA_CIMTextMessage(direction) {}

XOBRA_CIMSmsMessage::~XOBRA_CIMSmsMessage() = default;

std::int32_t XOBRA_CIMSmsMessage::Report(XOBRA_IIMMessageSink* /*rootDispatcher*/, XOBRA_IIMSessionCalls* /*session*/) { return 0; }

bool XOBRA_CIMSmsMessage::WriteToContainer(const ContainerRef& /*container*/, XOBRA_IIMSessionCalls* /*session*/) {
  return false;
}

std::int32_t XOBRA_CIMSmsMessage::ReadFromContainer(const ContainerRef& container) {
  ReadTextKeys(container);
  platform::String number;
  // A missing number clears the field, so a reused object can't keep the number of an earlier
  // request.
  m_smsNumber = xobra_model::ReadBoxed(container, u"contact_sms_number", number) ? XOBRA_CString(number.View())
                                                                                 : XOBRA_CString();
  return 1;
}

std::shared_ptr<XOBRA_CHistoryMessage> XOBRA_CIMSmsMessage::MakeHistoryRecord(XOBRA_IIMSessionCalls* session) {
  auto record = std::make_shared<XOBRA_CHistoryMessageSms>();
  // The contact login is passed as the author; ReadTextKeys fills that field but not m_sender.
  FillHistoryHeader(*record, session, XOBRA_HistoryMessageTypeSms, m_contactLogin);
  record->m_rtf = m_rtf;
  record->m_phone = m_smsNumber;
  return record;
}
