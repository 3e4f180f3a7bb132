/*
 * Turns one group-chat event, held in fields that the setters fill, into two forms: a container
 * for the GUI and a record for the history. Both are built from the same fields at the moment of
 * the call, so the setters must run before delivery. The sending and reading overrides do nothing
 * and answer 0.
 */
#include "core/model/messages/im_multichat_system_message.h"

#include "core/model/message_sink.h"
#include "core/model/session_calls.h"
#include "core/model/history/history_messages.h"
#include "core/model/model_values.h"

XOBRA_CIMMultichatSystemMessage::XOBRA_CIMMultichatSystemMessage(std::int32_t direction)
    : XOBRA_CBaseIMMessage(direction) {}

XOBRA_CIMMultichatSystemMessage::~XOBRA_CIMMultichatSystemMessage() = default;

std::int32_t XOBRA_CIMMultichatSystemMessage::SendToNetwork(XOBRA_IIMSessionCalls* /*session*/) { return 0; }

std::int32_t XOBRA_CIMMultichatSystemMessage::ReadFromContainer(const ContainerRef& /*container*/) { return 0; }

bool XOBRA_CIMMultichatSystemMessage::WriteToContainer(const ContainerRef& container, XOBRA_IIMSessionCalls* /*session*/) {
  if (!container) return false;
  container->SetValue(u"multichat_login", xobra_model::BoxText(m_chatLogin));
  // The history record uses the same cast, so both forms carry the same number; a type above
  // 2147483647 turns negative, for example 4294967295 becomes -1.
  container->SetValue(u"multichat_system_message_type", platform::box(static_cast<std::int32_t>(m_type)));
  container->SetValue(u"multichat_action_author", xobra_model::BoxText(m_actionAuthor));
  container->SetValue(u"time", platform::box(m_time));
  // With no members the key is still set, to an empty list.
  auto contacts = platform::make<GUI::CObjectsCustomList>();
  for (const auto& login : m_members) contacts->Add(xobra_model::BoxText(login));
  container->SetValue(u"multichat_contacts", platform::Ref<platform::Object>(contacts));
  return true;
}

std::int32_t XOBRA_CIMMultichatSystemMessage::Report(XOBRA_IIMMessageSink* rootDispatcher, XOBRA_IIMSessionCalls* session) {
  if (rootDispatcher == nullptr) return 0;
  auto container = platform::make<GUI::CValueContainer>();
  // WriteToContainer leaves the login data out, so it is added here; without a session the event
  // is still reported, but lacks it.
  if (session != nullptr) session->WriteLoginData(container);
  WriteToContainer(container, session);
  rootDispatcher->OnMultichatSystemMessage(container);
  return 1;
}

std::shared_ptr<XOBRA_CHistoryMessage> XOBRA_CIMMultichatSystemMessage::MakeHistoryRecord(XOBRA_IIMSessionCalls* session) {
  auto record = std::make_shared<XOBRA_CHistoryMessageMultichatSystem>();
  auto& header = record->m_header;
  header.m_direction = m_direction;
  // The chat, not the author, is the contact; the author goes into m_from and m_multichatAuthor.
  header.m_contact = m_chatLogin;
  if (session != nullptr) header.m_account = session->GetStorageKey();
  header.m_time = m_time;
  header.m_from = m_actionAuthor;
  record->m_multichatMessageType = static_cast<std::int32_t>(m_type);
  record->m_multichatAuthor = m_actionAuthor;
  record->m_multichatContacts = m_members;
  return record;
}
