// CQaroClientLogin: trades the account's login and password for a
// long-term token and a session secret over HTTPS ("/auth/clientLogin" on
// the login host), derives the session key (Base64 HMAC-SHA256 keyed with
// the password over the session secret) and sets the clock offset from the
// server's "hostTime". Writes token, session key and clock offset into its
// own copy of the login record, step by step (an early failure keeps what
// was already stored).
//
// Result codes: the shared ones, 4 for status 330, 47 for 408, 5 for any
// other non-200 status; -1 also for an empty derived session key. Failures
// are kept as error records; GetName never holds the login, the password or
// the token. One thread.
#pragma once

#include "core/tazu/qaro/qaro_base_request.h"

class CQaroClientLogin : public CQaroBaseRequest {
 public:
  static constexpr const char* kPath = "/auth/clientLogin";
  static constexpr const char* kClientName = "TazuMetro";
  static constexpr const char* kClientVersion = "v1.0.0";
  static constexpr const char* kTokenType = "longterm";

  CQaroClientLogin(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login);
  ~CQaroClientLogin() override;

  int Execute() override;
  int ParseResponse(const XOBRA_CString& body) override;
  int ParseData(XMLTag* data);
  XOBRA_CString GetName() const override;

  // The login address (login host and path).
  static XOBRA_CString Url();
  // The body parameters in wire order.
  QaroParams BuildParams() const;
};
