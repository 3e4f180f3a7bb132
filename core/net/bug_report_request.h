// CSendBugReportRequest: sends the user's feedback (message and an optional
// reply address) to the support form as one HTTP POST (the support service
// "/mobilevelkin-support/all" below the "support_server_url" setting) with
// the "fb." form fields, a line describing system, application and account,
// and a browser-like User-Agent. Used by one thread for one Send.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/runtime/concurrency/wait_helpers.h"
#include "core/runtime/text/xobra_string.h"

class XOBRA_CIMLoginData;
class XOBRA_CHttpDataLoader;

// A-Z, a-z, 0-9 and "-._~" kept; every other UTF-8 byte as "%XX".
std::string XOBRA_PercentEncode(const XOBRA_CString& text);

class CSendBugReportRequest {
 public:
  static constexpr const char16_t* kPath = u"/mobilevelkin-support/all";
  static constexpr const char* kReferrer = "VelkinMetro";

  CSendBugReportRequest(std::shared_ptr<XOBRA_CIMLoginData> login, XOBRA_EVENT stopEvent, const XOBRA_CString& message,
                        const XOBRA_CString& email);
  virtual ~CSendBugReportRequest();

  // Returns 0 without reading the text; nothing calls it.
  virtual int ParseResponse(const XOBRA_CString&) { return 0; }
  // 0 when the report went out (the exchange completed), -1 otherwise: no
  // login, the stop event already set, or any failure of the request (a
  // failed redirect included).
  virtual int Send();

  // The loader Send would run, with every field and header set (tests).
  std::unique_ptr<XOBRA_CHttpDataLoader> BuildLoader() const;
  // "OS: Windows 8; Device: ...; Application: VelkinMetro <version>; Accounts: <protocol>:<login>".
  XOBRA_CString SystemLine() const;
  // "Mozilla/4.0 (compatible: VelkinMetro <version>; Windows 8; <architecture>)".
  static XOBRA_CString UserAgent();

 private:
  XOBRA_CString m_message;
  XOBRA_CString m_email;
  XOBRA_EVENT m_stopEvent;
  std::shared_ptr<XOBRA_CIMLoginData> m_login;
};
