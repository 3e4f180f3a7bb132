// Requests of the presence service of a running session (session id only;
// no signature, no error records, the loader's own time-outs):
//  - CQaroSetStatus publishes the user's status text ("/presence/setStatus",
//    statusMsg encoded). Codes: 6 for status 401, 26 for 462, 27 for any
//    other non-200 status.
//  - CQaroGetPresence asks for the contacts' presence ("/presence/get",
//    bl=1); the answer's "data" is read into the groups of a new
//    buddy-list event (its type stays empty). Codes: 6 for 401, 64 for 462,
//    65 for any other non-200 status.
// The shared codes (-1, 1, 2, 3) hold for both. One thread; the
// session-start result is owned by the caller.
#pragma once

#include <memory>

#include "core/tazu/qarotype/buddy_list.h"
#include "core/tazu/requests/qaro_session_upkeep.h"

class CQaroSetStatus : public CQaroBaseRequest {
 public:
  static constexpr const char* kPath = "/presence/setStatus";

  CQaroSetStatus(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, CQaroStartSessionResult* session,
                 const XOBRA_CString& statusText);
  int Execute() override;
  int ParseResponse(const XOBRA_CString& body) override;

 private:
  CQaroStartSessionResult* m_session;
  XOBRA_CString m_statusText;
};

class CQaroGetPresence : public CQaroBaseRequest {
 public:
  static constexpr const char* kPath = "/presence/get";

  CQaroGetPresence(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, CQaroStartSessionResult* session);
  int Execute() override;
  int ParseResponse(const XOBRA_CString& body) override;
  // The contacts' presence after a result of 0; else empty.
  std::shared_ptr<qarotype::BuddyListEvent> GetResult() const { return m_result; }

 private:
  CQaroStartSessionResult* m_session;
  std::shared_ptr<qarotype::BuddyListEvent> m_result;
};
