/*
 * Reads the account's permit and deny lists or changes one entry in them, each as a POST within a
 * running session. Execute checks its preconditions, builds the parameters and passes the loader
 * to Run; ParseResponse turns the answer body into a result code through ParseEnvelope. ListParam
 * ties a change kind to its parameter name.
 */
#include "core/tazu/requests/qaro_permit_deny.h"

#include <exception>
#include <new>
#include <utility>

CQaroGetPermitDeny::CQaroGetPermitDeny(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                       CQaroStartSessionResult* session)
    : CQaroBaseRequest(std::move(stopEvent), std::move(login)), m_session(session) {}

int CQaroGetPermitDeny::Execute() {
  if (m_session == nullptr) return QaroResult::kStopped;
  auto loader = MakeLoader(QaroApiPath(kPath), XOBRA_CHttpDataLoader::kPost, QaroSessionParams(m_session));
  return Run(*loader, false, 0);
}

int CQaroGetPermitDeny::ParseResponse(const XOBRA_CString& body) {
  try {
    return ParseEnvelope(body, false, {{401, 6}, {462, 49}}, 50, [this](XMLTag* data) {
      // Filled as a local object and stored only once Parse has returned, so an exception cannot
      // leave half-read lists in m_results.
      auto results = std::make_shared<qarotype::PDResultsGet>();
      (void)results->Parse(data);
      m_results = std::move(results);
      return QaroResult::kOk;
    });
  } catch (const std::bad_alloc&) {
    // Needs its own handler ahead of the next one: std::bad_alloc derives from std::exception and
    // would otherwise be reported as kStopped.
    throw;
  } catch (const std::exception&) {
    m_results.reset();
    return QaroResult::kStopped;
  }
}

CQaroSetPermitDeny::CQaroSetPermitDeny(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                       CQaroStartSessionResult* session, const XOBRA_CString& contact, int kind)
    : CQaroBaseRequest(std::move(stopEvent), std::move(login)), m_session(session), m_contact(contact), m_kind(kind) {}

// Also the validity test for kinds: Execute refuses when this gives null. For example, 6 gives
// "pdBlock" and 10 gives null.
const char* CQaroSetPermitDeny::ListParam(int kind) {
  switch (kind) {
    case kAddIgnore: return "pdIgnore";
    case kRemoveIgnore: return "pdIgnoreRemove";
    case kAddInvisible: return "pdBlock";
    case kRemoveInvisible: return "pdBlockRemove";
    case kAddVisible: return "pdAllow";
    case kRemoveVisible: return "pdAllowRemove";
    default: return nullptr;
  }
}

QaroParams CQaroSetPermitDeny::BuildParams() const {
  QaroParams params = QaroSessionParams(m_session);
  params.emplace_back("pdMode", "permitSome");
  // BuildParams is public and may run without Execute's check, so an unknown kind leaves the list
  // parameter out here.
  if (const char* list = ListParam(m_kind)) params.emplace_back(list, PercentEncodeUtf8(QaroUtf8(m_contact)));
  return params;
}

int CQaroSetPermitDeny::Execute() {
  if (m_session == nullptr || ListParam(m_kind) == nullptr) return QaroResult::kStopped;
  auto loader = MakeLoader(QaroApiPath(kPath), XOBRA_CHttpDataLoader::kPost, BuildParams());
  return Run(*loader, false, 0);
}

int CQaroSetPermitDeny::ParseResponse(const XOBRA_CString& body) {
  try {
    return ParseEnvelope(body, false, {{401, 6}, {462, 52}}, 53, nullptr);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return QaroResult::kStopped;
  }
}
