/*
 * Fixes the order of work for every chat message: build the history record, store it, then send,
 * report or write out. Derived classes supply the steps, and a message that yields no record goes
 * no further.
 */
#include "core/model/messages/base_im_message.h"

#include "core/model/history_settings.h"
#include "core/model/history/history_message.h"

XOBRA_CBaseIMMessage::XOBRA_CBaseIMMessage(std::int32_t direction) : m_direction(direction) {}

XOBRA_CBaseIMMessage::~XOBRA_CBaseIMMessage() = default;

// Returns the record even when no settings store exists, so callers read an empty result as "no
// record built", not as "not stored".
std::shared_ptr<XOBRA_CHistoryMessage> XOBRA_CBaseIMMessage::StoreHistoryRecord(XOBRA_IIMSessionCalls* session) {
  std::shared_ptr<XOBRA_CHistoryMessage> record = MakeHistoryRecord(session);
  if (!record) return nullptr;
  // Without a settings store (the core has not started) the message is not
  // stored, but it is still sent or reported.
  if (auto settings = XOBRA_GetHistorySettings()) settings->AppendHistoryMessage(record);
  return record;
}

std::int32_t XOBRA_CBaseIMMessage::Send(XOBRA_IIMSessionCalls* session) {
  if (session == nullptr) return 0;
  if (!StoreHistoryRecord(session)) return 0;
  return SendToNetwork(session);
}

std::int32_t XOBRA_CBaseIMMessage::Deliver(XOBRA_IIMMessageSink* rootDispatcher, XOBRA_IIMSessionCalls* session) {
  // Both pointers are tested first, so a message that cannot be reported leaves no history entry.
  if (rootDispatcher == nullptr || session == nullptr) return 0;
  if (!StoreHistoryRecord(session)) return 0;
  return Report(rootDispatcher, session);
}

bool XOBRA_CBaseIMMessage::SaveToHistory(XOBRA_IIMSessionCalls* session) {
  if (session == nullptr) return false;
  if (!StoreHistoryRecord(session)) return false;
  return SendToNetwork(session) != 0;
}

bool XOBRA_CBaseIMMessage::SaveToHistoryAndWrite(const ContainerRef& container, XOBRA_IIMSessionCalls* session) {
  if (!container || session == nullptr) return false;
  if (!StoreHistoryRecord(session)) return false;
  // Storing comes first, so the record stays in the history even if this answers false.
  return WriteToContainer(container, session);
}
