// CQaroBaseRequest: the base of every call of the Qaro web API. A request
// is built on the thread that needs the answer, executed once (Execute
// blocks until the answer, a transport failure or the thread's stop event)
// and destroyed. Execute answers a small signed result code:
//   -1 stopped (before sending, during the transfer, or before the answer
//      was examined), or a missing precondition
//    0 success
//    1 transport failure
//    2 HTTP status other than "200"
//    3 answer not readable (not XML, root not "response", no "statusCode",
//      a required "data" missing)
//   other codes per request class and known "statusCode".
// A stop never reads as a transport failure, so going offline never starts
// a reconnect.
//
// Requests that keep error records fill an IMStat::QaroError for the usage
// statistics (type 0: transport or HTTP status, type 1: envelope status).
// Secret query values (token, session id, password, signature) never enter
// a record: addresses are cleaned before they are kept.
//
// CQaroBaseRequestResult is the base of the objects some requests read their
// "data" element into.
//
// A request is used by one thread; only the stop event is shared (waited
// on, never changed).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

#include "core/dispatcher/logins/tazu_login.h"
#include "core/dispatcher/stat/stat_records.h"
#include "core/net/http_data_loader.h"
#include "core/runtime/concurrency/wait_helpers.h"
#include "core/runtime/text/xobra_string.h"
#include "core/tazu/qaro/qaro_encoding.h"

class XMLTag;

// Result codes shared by all requests.
namespace QaroResult {
inline constexpr int kStopped = -1;
inline constexpr int kOk = 0;
inline constexpr int kTransport = 1;
inline constexpr int kHttpStatus = 2;
inline constexpr int kUnreadable = 3;
inline constexpr int kSessionInvalid = 6;
}  // namespace QaroResult

// One known "statusCode" of a request class and the class's code for it.
struct QaroStatusCode {
  std::int32_t status;
  int code;
};

class CQaroBaseRequestResult {
 public:
  explicit CQaroBaseRequestResult(void* creator) : m_creator(creator) {}
  virtual ~CQaroBaseRequestResult() = default;
  // Reads the answer's "data" element; 0 on success.
  virtual int ParseData(XMLTag* data) = 0;
  void* GetCreator() const { return m_creator; }

 private:
  void* m_creator;
};

class CQaroBaseRequest {
 public:
  // Time-out of the login sequence and the session end (milliseconds).
  static constexpr int kLoginTimeoutMs = 50000;

  // A null stop event stands for one that is never signalled.
  CQaroBaseRequest(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login);
  CQaroBaseRequest(const CQaroBaseRequest&) = delete;
  CQaroBaseRequest& operator=(const CQaroBaseRequest&) = delete;

  virtual int ParseResponse(const XOBRA_CString& body) = 0;
  virtual ~CQaroBaseRequest();
  // The generic execution over CreateRequest (a null loader gives -1).
  virtual int Execute();
  // A new loader the caller owns, or null (here: null).
  virtual std::unique_ptr<XOBRA_CHttpDataLoader> CreateRequest();
  // Replaces the HTTP error record (time: now, address cleaned of secrets).
  virtual void RecordHttpError(std::int32_t type, const XOBRA_CString& url, const XOBRA_CString& code);
  virtual std::shared_ptr<IMStat::QaroError> GetLastError() const { return m_httpError; }
  virtual XOBRA_CString GetName() const { return XOBRA_CString(u"CQaroBaseRequest"); }

  // The server's explanation of the last failure answer.
  const XOBRA_CString& GetErrorText() const { return m_errorText; }
  const std::shared_ptr<XOBRA_CTazuLogin>& GetLogin() const { return m_login; }

  // An address with the values of secret parameters ("a", "aimsid", "pwd",
  // "sig_sha256", "token") removed from its query.
  static XOBRA_CString CleanUrlForRecord(const XOBRA_CString& url);

 protected:
  bool IsStopped() const;
  // Steps 3 to 8 of a request's execution with a loader holding its
  // parameters: the stop check, time-outs (0 keeps the loader's), the
  // transfer, the stop check, the status check and ParseResponse. With
  // `recordErrors` failures are recorded under GetName().
  int Run(XOBRA_CHttpDataLoader& loader, bool recordErrors, int timeoutMs);
  // A loader for `url` with `params` added in order; the path-only flag is
  // set for an HTTPS address.
  static std::unique_ptr<XOBRA_CHttpDataLoader> MakeLoader(const XOBRA_CString& url, int method,
                                                           const QaroParams& params);

  // The envelope rules: parse, root "response", "statusCode"; with
  // `recordErrors` a non-200 status is recorded (type 1). Status 200 hands
  // "data" to `readData` (missing: 3, unless `dataOptional`, when readData
  // gets null); a status in `known` stores "statusText" as the error text and
  // answers its code; any other stores "statusText statusCode = N" and
  // answers `otherCode`.
  int ParseEnvelope(const XOBRA_CString& body, bool recordErrors, std::initializer_list<QaroStatusCode> known,
                    int otherCode, const std::function<int(XMLTag* data)>& readData, bool dataOptional = false);

  XOBRA_EVENT m_stopEvent;
  XOBRA_CString m_errorText;
  std::shared_ptr<XOBRA_CTazuLogin> m_login;
  std::shared_ptr<IMStat::QaroError> m_httpError;
};

// The signed client-to-web login link for `destination` (the web site's
// "/karma_api/karma_client2web_login.php" with a, d, k, owner, ts and
// sig_sha256).
XOBRA_CString MakeClientToWebLoginUrl(const XOBRA_CString& destination, const std::shared_ptr<XOBRA_CTazuLogin>& login);
