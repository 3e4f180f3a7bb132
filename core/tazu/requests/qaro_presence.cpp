/*
 * Publishes the user's status text and fetches the contacts' presence within a running session.
 * Both requests start from the session parameters, add one of their own and send a POST through
 * Run. ParseResponse maps the answer to a result code, and the presence request also keeps the
 * event it read for GetResult.
 */
#include "core/tazu/requests/qaro_presence.h"

#include <utility>

CQaroSetStatus::CQaroSetStatus(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                               CQaroStartSessionResult* session, const XOBRA_CString& statusText)
    : CQaroBaseRequest(std::move(stopEvent), std::move(login)), m_session(session), m_statusText(statusText) {}

int CQaroSetStatus::Execute() {
  if (m_session == nullptr) return QaroResult::kStopped;
  QaroParams params = QaroSessionParams(m_session);
  // Added for an empty text as well, so the parameter is always sent.
  params.emplace_back("statusMsg", PercentEncodeUtf8(QaroUtf8(m_statusText)));
  auto loader = MakeLoader(QaroApiPath(kPath), XOBRA_CHttpDataLoader::kPost, params);
  return Run(*loader, false, 0);
}

int CQaroSetStatus::ParseResponse(const XOBRA_CString& body) {
  return ParseEnvelope(body, false, {{401, 6}, {462, 26}}, 27, nullptr);
}

CQaroGetPresence::CQaroGetPresence(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                   CQaroStartSessionResult* session)
    : CQaroBaseRequest(std::move(stopEvent), std::move(login)), m_session(session) {}

int CQaroGetPresence::Execute() {
  if (m_session == nullptr) return QaroResult::kStopped;
  QaroParams params = QaroSessionParams(m_session);
  params.emplace_back("bl", "1");
  auto loader = MakeLoader(QaroApiPath(kPath), XOBRA_CHttpDataLoader::kPost, params);
  return Run(*loader, false, 0);
}

int CQaroGetPresence::ParseResponse(const XOBRA_CString& body) {
  return ParseEnvelope(body, false, {{401, 6}, {462, 64}}, 65, [this](XMLTag* data) {
    auto event = std::make_shared<qarotype::BuddyListEvent>();
    (void)event->eventData.Parse(data);
    // Stored only after Parse has returned, so an exception from it leaves m_result as it was.
    m_result = std::move(event);
    return QaroResult::kOk;
  });
}
