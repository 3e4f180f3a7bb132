/*
 * Builds and sends the POSTs that keep, check, tune or close a running web session. The
 * constructors just store their arguments; Execute refuses a null session, reads the session id at
 * that moment through QaroSessionParams and passes a loader to the base class's Run, except at
 * logout, where the request drives its loader itself. ParseResponse then hands ParseEnvelope the
 * request's own table from status to result code, plus one code for the statuses not in it.
 */
#include "core/tazu/requests/qaro_session_upkeep.h"

#include <utility>

#include "core/tazu/qaro/qaro_settings.h"
#include "platform/threading/sync.h"

// A null session gives an empty "aimsid" here, but each Execute below returns before that can be
// sent. Callers append their own parameters to the returned list, so these two stay in front.
QaroParams QaroSessionParams(const CQaroStartSessionResult* session) {
  QaroParams params;
  params.emplace_back("f", "xml");
  params.emplace_back("aimsid", PercentEncodeUtf8(session ? QaroUtf8(session->aimsid) : std::string()));
  return params;
}

XOBRA_CString QaroApiPath(const char* path) {
  XOBRA_CString url = QaroApiUrl();
  url += XOBRA_CString(path);
  return url;
}

// ---- set state

CQaroSetState::CQaroSetState(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                             CQaroStartSessionResult* session, const XOBRA_CString& view,
                             const XOBRA_CString& statusText)
    : CQaroBaseRequest(std::move(stopEvent), std::move(login)),
      m_session(session),
      m_view(view),
      m_statusText(statusText) {}

QaroParams CQaroSetState::BuildParams() const {
  QaroParams params = QaroSessionParams(m_session);
  params.emplace_back("view", PercentEncodeUtf8(QaroUtf8(m_view)));
  return params;
}

int CQaroSetState::Execute() {
  if (m_session == nullptr) return QaroResult::kStopped;
  auto loader = MakeLoader(QaroApiPath(kPath), XOBRA_CHttpDataLoader::kPost, BuildParams());
  return Run(*loader, false, 0);
}

int CQaroSetState::ParseResponse(const XOBRA_CString& body) {
  // Status 462 gives 28, and one without an entry, such as 500, gives 29. The null argument stands
  // where the session start passes its handler for "data": nothing is read from this answer.
  return ParseEnvelope(body, false, {{401, 6}, {462, 28}}, 29, nullptr);
}

// ---- validate session id

CQaroValidateSid::CQaroValidateSid(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                   CQaroStartSessionResult* session)
    : CQaroBaseRequest(std::move(stopEvent), std::move(login)), m_session(session) {}

int CQaroValidateSid::Execute() {
  if (m_session == nullptr) return QaroResult::kStopped;
  auto loader = MakeLoader(QaroApiPath(kPath), XOBRA_CHttpDataLoader::kPost, QaroSessionParams(m_session));
  return Run(*loader, false, 0);
}

int CQaroValidateSid::ParseResponse(const XOBRA_CString& body) {
  return ParseEnvelope(body, false, {{440, 84}}, 85, nullptr, true);
}

// ---- end session

CQaroEndSession::CQaroEndSession(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                 CQaroStartSessionResult* session, int timeoutMs)
    : CQaroBaseRequest(std::move(stopEvent), std::move(login)),
      m_session(session),
      m_timeoutMs(timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs) {}

int CQaroEndSession::Execute() {
  if (m_session == nullptr) return QaroResult::kStopped;
  auto loader = MakeLoader(QaroApiPath(kPath), XOBRA_CHttpDataLoader::kPost, QaroSessionParams(m_session));
  // The constructor has already replaced a zero or negative time-out by 5000 ms, so the value set
  // here is above zero.
  loader->SetReceiveTimeout(m_timeoutMs);
  loader->SetSendTimeout(m_timeoutMs);
  // The thread's stop event is not watched: a logout is sent also while
  // the thread is stopping. Nothing signals this event.
  XOBRA_EVENT privateEvent = platform::sync::Event::Create(true, false);
  // Without Run, the result codes are chosen here, in order: transport, HTTP status, envelope. No
  // stop check stands between them, so a stopping thread still gets the real outcome of the
  // logout.
  if (loader->Execute(privateEvent) != 0) return QaroResult::kTransport;
  if (!(loader->GetResponseCode() == u"200")) return QaroResult::kHttpStatus;
  return ParseResponse(loader->GetResponseString());
}

int CQaroEndSession::ParseResponse(const XOBRA_CString& body) {
  return ParseEnvelope(body, false, {{401, 6}, {462, 30}}, 31, nullptr);
}

// ---- set session parameters

CQaroSetSessionParam::CQaroSetSessionParam(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                           CQaroStartSessionResult* session, Pairs params)
    : CQaroBaseRequest(std::move(stopEvent), std::move(login)), m_session(session), m_params(std::move(params)) {}

QaroParams CQaroSetSessionParam::BuildParams() const {
  QaroParams params = QaroSessionParams(m_session);
  // Names are encoded as well as values, and a name given twice travels twice.
  for (const auto& pair : m_params)
    params.emplace_back(PercentEncodeUtf8(QaroUtf8(pair.first)), PercentEncodeUtf8(QaroUtf8(pair.second)));
  return params;
}

int CQaroSetSessionParam::Execute() {
  if (m_params.empty() || m_session == nullptr) return QaroResult::kStopped;
  auto loader = MakeLoader(QaroApiPath(kPath), XOBRA_CHttpDataLoader::kPost, BuildParams());
  return Run(*loader, false, 0);
}

int CQaroSetSessionParam::ParseResponse(const XOBRA_CString& body) {
  // The fallback lies below the 462 code here (72 and 73), while for the set state and end session
  // requests it lies above, so the codes cannot be derived from one base number.
  return ParseEnvelope(body, false, {{401, 6}, {462, 73}}, 72, nullptr);
}
