// Requests that look after a running web session, identified only by the
// "aimsid" of its session-start result (not signed, no error records):
//  - CQaroSetState: the presence view contacts see ("/presence/setState");
//    the status text is kept but never sent. Codes: 6 for status 401, 28
//    for 462, 29 for any other non-200 status.
//  - CQaroValidateSid: is a stored session id still valid
//    ("/aim/validateSid"; "data" not needed). Codes: 84 for 440, 85 for any
//    other non-200 status (401 included).
//  - CQaroEndSession: closes the session at logout ("/aim/endSession").
//    It runs on a private event that nothing signals, so a logout that has
//    already stopped its thread still reaches the server; its wait is
//    bounded by its own time-out instead (a few seconds by default, so a
//    logout never holds the thread that stops the connection for long).
//    Codes: 6 for 401, 30 for 462, 31 for any other non-200 status.
//  - CQaroSetSessionParam: named session parameters
//    ("/aim/setSessionParam"), in the order given; an empty list is refused
//    with -1 and nothing is sent. Codes: 6 for 401, 73 for 462, 72 for any
//    other non-200 status.
// Every value (the session id, the view, each parameter's name and value)
// travels percent-encoded, so "&", "+", "%" or a blank in it cannot change
// the request. The shared codes (-1 stopped, 1 transport, 2 HTTP status, 3
// unreadable answer) hold for all four. One thread; the session-start
// result is owned by the caller and must outlive Execute.
#pragma once

#include <utility>
#include <vector>

#include "core/tazu/qaro/qaro_base_request.h"
#include "core/tazu/requests/qaro_start_session.h"

// f=xml and the encoded session id: the first parameters of every request
// of a running session.
QaroParams QaroSessionParams(const CQaroStartSessionResult* session);
// The web API's address for `path`.
XOBRA_CString QaroApiPath(const char* path);

class CQaroSetState : public CQaroBaseRequest {
 public:
  static constexpr const char* kPath = "/presence/setState";

  CQaroSetState(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, CQaroStartSessionResult* session,
                const XOBRA_CString& view, const XOBRA_CString& statusText);
  int Execute() override;
  int ParseResponse(const XOBRA_CString& body) override;
  QaroParams BuildParams() const;
  const XOBRA_CString& GetStatusText() const { return m_statusText; }

 private:
  CQaroStartSessionResult* m_session;
  XOBRA_CString m_view;
  XOBRA_CString m_statusText;
};

class CQaroValidateSid : public CQaroBaseRequest {
 public:
  static constexpr const char* kPath = "/aim/validateSid";

  CQaroValidateSid(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, CQaroStartSessionResult* session);
  int Execute() override;
  int ParseResponse(const XOBRA_CString& body) override;

 private:
  CQaroStartSessionResult* m_session;
};

class CQaroEndSession : public CQaroBaseRequest {
 public:
  static constexpr const char* kPath = "/aim/endSession";
  // Default bound of the whole exchange (receive and send time-outs).
  static constexpr int kDefaultTimeoutMs = 5000;

  CQaroEndSession(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, CQaroStartSessionResult* session,
                  int timeoutMs = kDefaultTimeoutMs);
  int Execute() override;
  int ParseResponse(const XOBRA_CString& body) override;

 private:
  CQaroStartSessionResult* m_session;
  int m_timeoutMs;
};

class CQaroSetSessionParam : public CQaroBaseRequest {
 public:
  static constexpr const char* kPath = "/aim/setSessionParam";
  using Pairs = std::vector<std::pair<XOBRA_CString, XOBRA_CString>>;

  CQaroSetSessionParam(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                       CQaroStartSessionResult* session, Pairs params);
  int Execute() override;
  int ParseResponse(const XOBRA_CString& body) override;
  QaroParams BuildParams() const;

 private:
  CQaroStartSessionResult* m_session;
  Pairs m_params;
};
