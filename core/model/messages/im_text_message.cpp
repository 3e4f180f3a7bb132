/*
 * Carries a chat text from its fields to the history and the GUI, and cuts a received text with
 * file links into separate messages first. Deliver decides between the two paths: an unsplit
 * message goes to the base class, a split one to DeliverParts, which builds a message for each
 * part and calls Deliver on it in turn. The container in m_container is shared between the caller,
 * who may put login data in it beforehand, and Report, which adds the message's own keys.
 */
#include "core/model/messages/im_text_message.h"

#include "core/model/message_sink.h"
#include "core/model/session_calls.h"
#include "core/model/history/history_messages.h"
#include "core/model/html2rtf/html2rtf_converter.h"
#include "core/model/messages/im_file_messages.h"
#include "core/model/model_values.h"
#include "platform/clock/clock.h"

namespace {

// A key that can't be read as a string gives an empty text, so reading overwrites the old field
// value in either case.
XOBRA_CString ReadText(const platform::Ref<GUI::CValueContainer>& container, const char16_t* key) {
  platform::String value;
  if (!xobra_model::ReadBoxed(container, key, value)) return XOBRA_CString();
  return XOBRA_CString(value.View());
}

}  // namespace

// --- XOBRA_CIMTextMessage ---

XOBRA_CIMTextMessage::XOBRA_CIMTextMessage(std::int32_t direction) : XOBRA_CBaseIMMessage(direction) {}

XOBRA_CIMTextMessage::~XOBRA_CIMTextMessage() = default;

std::int32_t XOBRA_CIMTextMessage::SendToNetwork(XOBRA_IIMSessionCalls* /*session*/) { return 0; }

// Created on first need and then kept, so a second Report fills and hands out the same container
// unless SetContainer replaced it.
const XOBRA_CIMTextMessage::ContainerRef& XOBRA_CIMTextMessage::EnsureContainer() {
  if (!m_container) m_container = platform::make<GUI::CValueContainer>();
  return m_container;
}

bool XOBRA_CIMTextMessage::WriteToContainer(const ContainerRef& container, XOBRA_IIMSessionCalls* /*session*/) {
  if (!container) return false;
  container->SetValue(u"contact_login", xobra_model::BoxText(m_contactLogin));
  container->SetValue(u"rtf", xobra_model::BoxText(m_rtf));
  container->SetValue(u"simple_text", xobra_model::BoxText(m_text));
  container->SetValue(u"time", platform::box(m_time));
  container->SetValue(u"message_from", xobra_model::BoxText(m_sender));
  return true;
}

std::int32_t XOBRA_CIMTextMessage::Report(XOBRA_IIMMessageSink* rootDispatcher, XOBRA_IIMSessionCalls* session) {
  if (rootDispatcher == nullptr) return 0;
  // A copy of the reference, so the local one stays put even if the member is replaced during the
  // sink's call.
  const ContainerRef container = EnsureContainer();
  WriteToContainer(container, session);
  rootDispatcher->OnIncomingMessage(container);
  return 1;
}

// "message_from" is written by WriteToContainer but not read here: m_sender keeps its value, and a
// caller that wants an author must use SetSender.
void XOBRA_CIMTextMessage::ReadTextKeys(const ContainerRef& container) {
  m_contactLogin = ReadText(container, u"contact_login");
  m_rtf = ReadText(container, u"rtf");
  m_text = ReadText(container, u"simple_text");
  std::int64_t time = 0;
  // The GUI's requests carry the time; one that does not is taken as sent
  // now rather than stored at the start of the calendar.
  m_time = xobra_model::ReadBoxed(container, u"time", time) ? time : platform::Clock::NowTicks();
}

std::int32_t XOBRA_CIMTextMessage::ReadFromContainer(const ContainerRef& container) {
  ReadTextKeys(container);
  return 1;
}

// The caller chooses `from`: a text passes m_sender, which in a group chat differs from the
// contact, while authorization and SMS records pass the contact login.
void XOBRA_CIMTextMessage::FillHistoryHeader(XOBRA_CHistoryMessage& record, XOBRA_IIMSessionCalls* session, std::int32_t type,
                                             const XOBRA_CString& from) const {
  auto& header = record.m_header;
  header.m_simpleText = m_text;
  header.m_direction = m_direction;
  header.m_contact = m_contactLogin;
  // Without a session the account keeps the record's initial value.
  if (auto* calls = session) header.m_account = calls->GetStorageKey();
  header.m_time = m_time;
  header.m_type = type;
  header.m_from = from;
}

std::shared_ptr<XOBRA_CHistoryMessage> XOBRA_CIMTextMessage::MakeHistoryRecord(XOBRA_IIMSessionCalls* session) {
  auto record = std::make_shared<XOBRA_CHistoryMessageRtf>();
  FillHistoryHeader(*record, session, XOBRA_HistoryMessageTypeRtf, m_sender);
  record->m_rtf = m_rtf;
  return record;
}

// Replaces both m_rtf and m_text, so an earlier SetText or SetRtf is lost. The source text and the
// analyser must be set before Convert, and the results read after it.
void XOBRA_CIMTextMessage::SetHtml(const XOBRA_CString& html) {
  CHTML2RTFConverter converter;
  CHTMLDefaultAnalyser analyser;
  converter.SetText(html, 0, true);
  converter.SetAnalyser(&analyser);
  converter.Convert();
  m_rtf = converter.GetRtf();
  m_text = converter.GetPlainText();
}

std::shared_ptr<const XOBRA_CFileLinkPatterns> XOBRA_CIMTextMessage::GetFileLinkPatterns() {
  return XOBRA_GetFileLinkPatterns();
}

// Returned by value, because the shared pointer obtained here is released when the statement ends.
XOBRA_CString XOBRA_CIMTextMessage::GetFileLinkExpression() { return GetFileLinkPatterns()->GetExpression(); }

bool XOBRA_CIMTextMessage::SplitFileLinks(const XOBRA_CString& text, XOBRA_CFileLinkParts& parts) {
  return GetFileLinkPatterns()->Split(text, parts);
}

// A null dispatcher or session stops the delivery before anything is stored or split. The calls to
// the base name its class explicitly; a plain Deliver would be virtual and call this method again.
std::int32_t XOBRA_CIMTextMessage::Deliver(XOBRA_IIMMessageSink* rootDispatcher, XOBRA_IIMSessionCalls* session) {
  if (rootDispatcher == nullptr || session == nullptr) return 0;
  if (m_splitPart) return XOBRA_CBaseIMMessage::Deliver(rootDispatcher, session);
  XOBRA_CFileLinkParts parts;
  // Links are looked for in the plain text only, not in the rtf.
  if (!SplitFileLinks(m_text, parts)) return XOBRA_CBaseIMMessage::Deliver(rootDispatcher, session);
  return DeliverParts(parts, rootDispatcher, session);
}

std::int32_t XOBRA_CIMTextMessage::DeliverParts(const XOBRA_CFileLinkParts& parts, XOBRA_IIMMessageSink* rootDispatcher,
                                                XOBRA_IIMSessionCalls* session) {
  XOBRA_IIMSessionCalls* calls = session;
  bool result = true;
  for (const auto& part : parts) {
    std::shared_ptr<XOBRA_CIMTextMessage> message;
    if (part.kind == XOBRA_FileLinkVelkin || part.kind == XOBRA_FileLinkTazu) {
      message = std::make_shared<XOBRA_CIMDownloadFileMessage>(m_direction, part.second, part.first, m_contactLogin);
    } else if (part.kind == XOBRA_FileLinkText) {
      auto text = std::make_shared<XOBRA_CIMTextMessage>(m_direction);
      text->SetContactLogin(m_contactLogin);
      // The part gets its own rtf and plain text from the conversion; the rtf of the whole message
      // is not carried over.
      text->SetHtml(part.first);
      message = text;
    } else {
      return 0;
    }
    message->m_splitPart = true;
    // Parts take the time and sender of the received message, so they share one moment and author
    // in the history and the GUI.
    message->SetTime(m_time);
    message->SetSender(m_sender);
    auto container = platform::make<GUI::CValueContainer>();
    // Report adds only the message's own keys, so the login data has to be in the container before
    // the part is delivered.
    if (calls != nullptr) calls->WriteLoginData(container);
    message->SetContainer(container);
    // Deliver stands before `&& result` so that a failed part doesn't stop the later ones. With
    // answers 1, 0, 1 all three parts are delivered and the total is 0.
    result = message->Deliver(rootDispatcher, session) != 0 && result;
  }
  return result ? 1 : 0;
}

// --- XOBRA_CIMAuthMessage ---

XOBRA_CIMAuthMessage::XOBRA_CIMAuthMessage(std::int32_t direction) : XOBRA_CIMTextMessage(direction) {}

XOBRA_CIMAuthMessage::~XOBRA_CIMAuthMessage() = default;

std::int32_t XOBRA_CIMAuthMessage::Deliver(XOBRA_IIMMessageSink* rootDispatcher, XOBRA_IIMSessionCalls* session) {
  // A request split into texts and files would never reach the user as a
  // request to answer: it is kept whole.
  return XOBRA_CBaseIMMessage::Deliver(rootDispatcher, session);
}

// Unlike the text message's version, this one writes no "message_from" and adds the authorization
// flag.
bool XOBRA_CIMAuthMessage::WriteToContainer(const ContainerRef& container, XOBRA_IIMSessionCalls* /*session*/) {
  if (!container) return false;
  container->SetValue(u"contact_login", xobra_model::BoxText(m_contactLogin));
  container->SetValue(u"rtf", xobra_model::BoxText(m_rtf));
  container->SetValue(u"simple_text", xobra_model::BoxText(m_text));
  container->SetValue(u"auth_user_need_authorize_value", platform::box(m_needAuthorize));
  container->SetValue(u"time", platform::box(m_time));
  return true;
}

// Differs from the text's Report only in the sink method; the virtual WriteToContainer already
// supplies the request's own keys.
std::int32_t XOBRA_CIMAuthMessage::Report(XOBRA_IIMMessageSink* rootDispatcher, XOBRA_IIMSessionCalls* session) {
  if (rootDispatcher == nullptr) return 0;
  const ContainerRef container = EnsureContainer();
  WriteToContainer(container, session);
  rootDispatcher->OnAuthorizationRequest(container);
  return 1;
}

std::shared_ptr<XOBRA_CHistoryMessage> XOBRA_CIMAuthMessage::MakeHistoryRecord(XOBRA_IIMSessionCalls* session) {
  auto record = std::make_shared<XOBRA_CHistoryMessageAuth>();
  FillHistoryHeader(*record, session, XOBRA_HistoryMessageTypeAuth, m_contactLogin);
  record->m_rtf = m_rtf;
  return record;
}
