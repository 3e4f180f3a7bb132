/*
 * Changes the server-side contact list and contact authorizations, one POST per Execute. A derived
 * constructor fixes the path and the first result code and fills m_params with its parameters; the
 * shared Execute puts the format and the session id in front of them and sends, and the shared
 * ParseResponse reads the status. Nothing is sent at construction, so a request can be built with
 * a null session, and Execute then answers kStopped.
 */
#include "core/tazu/requests/qaro_session_requests_interim.h"

#include <exception>
#include <new>
#include <utility>

#include "core/tazu/qaro/qaro_settings.h"
#include "core/tazu/requests/qaro_start_session.h"

// codeA claims two result codes: codeA itself for status 462 and codeA + 1 for any other non-200
// status apart from 401. With 18, status 462 gives 18 and 500 gives 19, so a new request must
// leave the code after its own free.
CQaroBuddyRequestBase::CQaroBuddyRequestBase(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                             CQaroStartSessionResult* session, const char* path, int codeA)
    : CQaroBaseRequest(std::move(stopEvent), std::move(login)), m_session(session), m_path(path), m_codeA(codeA) {}

int CQaroBuddyRequestBase::Execute() {
  if (m_session == nullptr) return QaroResult::kStopped;
  QaroParams params;
  params.emplace_back("f", "xml");
  params.emplace_back("aimsid", Enc(m_session->aimsid));
  // Copied rather than moved, so a second Execute sends the same parameters.
  params.insert(params.end(), m_params.begin(), m_params.end());
  XOBRA_CString url = QaroApiUrl();
  url += XOBRA_CString(m_path);
  auto loader = MakeLoader(url, XOBRA_CHttpDataLoader::kPost, params);
  return Run(*loader, false, 0);
}

int CQaroBuddyRequestBase::ParseResponse(const XOBRA_CString& body) {
  try {
    // No reader is passed, as these answers matter only for their status; 401 gives the same code
    // whichever request was sent.
    return ParseEnvelope(body, false, {{401, QaroResult::kSessionInvalid}, {462, m_codeA}}, m_codeA + 1, nullptr);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return QaroResult::kStopped;
  }
}

CQaroAddBuddy::CQaroAddBuddy(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                             CQaroStartSessionResult* session, const XOBRA_CString& buddy, const XOBRA_CString& group,
                             const XOBRA_CString& message)
    : CQaroBuddyRequestBase(std::move(stopEvent), std::move(login), session, kPath, 18) {
  m_params.emplace_back("buddy", Enc(buddy));
  m_params.emplace_back("group", Enc(group));
  // An empty message leaves the parameter out, while CQaroRequestAuthorization adds it even when
  // empty.
  if (!message.IsEmpty()) m_params.emplace_back("authorizationMsg", Enc(message));
  m_params.emplace_back("preAuthorized", "1");
}

CQaroRemoveBuddy::CQaroRemoveBuddy(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                   CQaroStartSessionResult* session, const XOBRA_CString& buddy)
    : CQaroBuddyRequestBase(std::move(stopEvent), std::move(login), session, kPath, 20) {
  m_params.emplace_back("buddy", Enc(buddy));
  // No group is named; the flag takes its place.
  m_params.emplace_back("allGroups", "1");
}

CQaroMoveBuddy::CQaroMoveBuddy(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                               CQaroStartSessionResult* session, const XOBRA_CString& buddy,
                               const XOBRA_CString& group, const XOBRA_CString& newGroup)
    : CQaroBuddyRequestBase(std::move(stopEvent), std::move(login), session, kPath, 40) {
  m_params.emplace_back("buddy", Enc(buddy));
  m_params.emplace_back("group", Enc(group));
  m_params.emplace_back("newGroup", Enc(newGroup));
}

CQaroSetBuddyAttribute::CQaroSetBuddyAttribute(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                               CQaroStartSessionResult* session, const XOBRA_CString& buddy,
                                               const XOBRA_CString& displayName,
                                               const XOBRA_CContactOperationData::PhoneMap& phones)
    : CQaroBuddyRequestBase(std::move(stopEvent), std::move(login), session, kPath, 42) {
  m_params.emplace_back("buddy", Enc(buddy));
  // A display name excludes the phones: it is sent without them and they are ignored, so changing
  // both takes two requests.
  if (!displayName.IsEmpty()) {
    m_params.emplace_back("friendly", Enc(displayName));
    return;
  }
  // The phone kind is the index, so the order is fixed: 0 gives "smsNumber" and 3 gives
  // "phoneNumber".
  static constexpr const char* kNames[] = {"smsNumber", "workNumber", "otherNumber", "phoneNumber", "otherNumber"};
  for (const auto& [kind, number] : phones) {
    // Keeps the index inside the table; a number of kind 5 is skipped and the valid ones still go
    // out.
    if (kind < 0 || kind > 4) continue;
    m_params.emplace_back(kNames[kind], Enc(number));
  }
}

CQaroAddGroup::CQaroAddGroup(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                             CQaroStartSessionResult* session, const XOBRA_CString& group)
    : CQaroBuddyRequestBase(std::move(stopEvent), std::move(login), session, kPath, 58) {
  m_params.emplace_back("group", Enc(group));
}

CQaroRemoveGroup::CQaroRemoveGroup(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                   CQaroStartSessionResult* session, const XOBRA_CString& group)
    : CQaroBuddyRequestBase(std::move(stopEvent), std::move(login), session, kPath, 60) {
  m_params.emplace_back("group", Enc(group));
}

// The new name comes before the old one in the arguments but after it in the parameters; both have
// the same type, so a swapped call still compiles.
CQaroRenameGroup::CQaroRenameGroup(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                   CQaroStartSessionResult* session, const XOBRA_CString& newName,
                                   const XOBRA_CString& oldName)
    : CQaroBuddyRequestBase(std::move(stopEvent), std::move(login), session, kPath, 62) {
  m_params.emplace_back("oldGroup", Enc(oldName));
  m_params.emplace_back("newGroup", Enc(newName));
}

CQaroRequestAuthorization::CQaroRequestAuthorization(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                                     CQaroStartSessionResult* session, const XOBRA_CString& target,
                                                     const XOBRA_CString& message)
    : CQaroBuddyRequestBase(std::move(stopEvent), std::move(login), session, kPath, 22) {
  m_params.emplace_back("t", Enc(target));
  m_params.emplace_back("authorizationMsg", Enc(message));
}

CQaroAuthorizeUser::CQaroAuthorizeUser(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                       CQaroStartSessionResult* session, const XOBRA_CString& target, bool authorized)
    : CQaroBuddyRequestBase(std::move(stopEvent), std::move(login), session, kPath, 24) {
  m_params.emplace_back("t", Enc(target));
  // Fixed digits, so unlike the target they need no encoding.
  m_params.emplace_back("authorized", authorized ? "1" : "0");
}
