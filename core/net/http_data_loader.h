// XOBRA_CHttpDataLoader: the core's synchronous HTTP client. The caller
// builds one loader per request (URL, method, HTTPS flag), adds form
// parameters and headers, calls Execute on its own thread with its stop
// event, then reads the status text and the body.
//
// Without a proxy (type 0) the request goes through the web request front
// end; with a proxy the loader speaks HTTP/1.0 itself over the socket
// connection: through an HTTP proxy as an absolute-URI request (or a
// CONNECT tunnel and TLS for HTTPS), through SOCKS4/5 as a tunnel, and it
// follows 301/302 redirects itself (at most 10 requests).
//
// Safety rules of this loader: the proxy's credentials go only to the proxy
// (on the CONNECT, or on a plain request the proxy itself answers), never
// inside a tunnel; caller-set credential headers ("Authorization",
// "Proxy-Authorization", "Cookie") are not sent after a redirect to another
// host; each request carries the "Host" of its own URL; peer-announced
// lengths are bounded by the maximum body size, and a body's buffer grows
// with the bytes that arrive, never with what the peer announced; a request
// that fails leaves no "200" behind. Redirects are followed only where the
// platform's redirect policy allows (platform/net/redirect_policy.h), the
// same rule as the platform path's. Every failure leaves its code in
// GetErrorCode (time-out, connection reset, body too large, TLS refused,
// redirect refused, cannot connect, stopped: E_ABORT), and the answer to a
// request through a proxy must come whole within the receive time-out, as
// on the platform path.
//
// Used by one thread from construction to destruction; only the stop event
// crosses threads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/net/cookie.h"
#include "core/net/data_loader.h"
#include "core/net/web_http_request.h"

class XOBRA_CHttpDataLoader : public XOBRA_CSocketDataLoader {
 public:
  enum Method : int { kPost = 0, kGet = 1, kHead = 2 };
  static constexpr int kMaxRequests = 10;
  static constexpr int kMaxHeaderBytes = 4095;
  static constexpr int kConnectTimeoutMs = 15000;
  static constexpr int kBodyBlock = 5000;
  // Step of the body buffer's growth when the length is announced.
  static constexpr int kAnswerBlock = 64 * 1024;
  // Default bound of a response body (Content-Length or read to the end).
  static constexpr std::int64_t kDefaultMaxBodyBytes = 64LL * 1024 * 1024;

  // The proxy record from the settings store (GetProxySettings).
  XOBRA_CHttpDataLoader(const XOBRA_CString& url, int method, bool https);
  XOBRA_CHttpDataLoader(const XOBRA_CString& url, const XOBRA_ProxyInfo& proxy, int method, bool https);
  ~XOBRA_CHttpDataLoader() override;

  // ---- request ----
  void AddParam(const std::pair<std::string, std::string>& param) { m_params.push_back(param); }
  void AddParam(const std::string& name, const std::string& value) { m_params.emplace_back(name, value); }
  void ClearParams() { m_params.clear(); }
  // name "=" value joined with "&", nothing escaped.
  std::string GetParamsString() const;
  XOBRA_CString GetParamsText() const;
  // Inserts the header unless one of that name is present (the first value wins).
  void SetHeader(const XOBRA_CString& name, const XOBRA_CString& value);
  // 0 when an HTTP exchange completed (whatever its status), -1 otherwise.
  int Execute(XOBRA_EVENT stopEvent);
  // Bound of a response body (at most 1 GiB).
  void SetMaxBodyBytes(std::int64_t bytes) { m_maxBodyBytes = bytes < 0 ? 0 : (bytes > (1LL << 30) ? (1LL << 30) : bytes); }

  // ---- answer ----
  XOBRA_CString GetResponseCode() const { return m_status; }
  virtual bool IsStatusOk(const XOBRA_CString& status) const { return status == u"200"; }
  bool IsStatusOk() const { return IsStatusOk(m_status); }
  XOBRA_CString GetResponseString() const;
  // The unread bytes of the answer's body, without a copy; valid until the
  // loader runs again or is destroyed.
  std::string_view GetResponseBytes() const;
  const XOBRA_CReaderWriter& GetResponseBody() const { return *m_body; }
  const XOBRA_CReaderWriter& GetResponseHeader() const { return m_header; }
  const XOBRA_CString& GetRedirectLocation() const { return m_location; }
  // "Last-Modified" of the last socket-path answer as Unix seconds (0: none).
  std::int32_t GetLastModified() const { return m_lastModified; }
  // The HRESULT of the failure that ended the request (0: none).
  std::int32_t GetErrorCode() const { return m_errorCode; }
  // The headers the last request carried (for tests and diagnostics).
  const std::map<std::u16string, XOBRA_CString>& GetHeaders() const { return m_headers; }

  // ---- hooks and steps ----
  virtual void ResetStateWord() {
    if (m_state2 != 0) m_state2 = 0;
  }
  virtual std::int32_t GetStateWordValue() const { return m_state2; }
  // Request line, headers and (POST) body for `url`; false when the URL has
  // no host or path.
  virtual bool BuildRequestHeader(const XOBRA_CString& url, std::string& out);
  // The platform path's cookies for the URL (kept by no one here).
  virtual void TakeResponseCookies(const std::map<std::u16string, platform::net::WebCookie>&) {}
  // The socket path's header text, for its "Set-Cookie" lines.
  virtual void ParseSetCookie(const XOBRA_CString&) {}
  // Stores the last "Location:" target of the header text.
  virtual void GetRedirectLocation(const XOBRA_CString& header);
  virtual bool SendRequest(const XOBRA_CString& url);
  // The body length (1/-1 for HEAD); -1 on failure; `status` empty when no
  // status line could be read.
  virtual int ReadResponseHeader(XOBRA_CString& status, XOBRA_CReaderWriter& header, XOBRA_CReaderWriter& body);
  virtual int SendGet(XOBRA_EVENT stopEvent);
  virtual int SendPost(XOBRA_EVENT stopEvent);

  // The connection's slots: the exchange, the redirect loop, one attempt.
  int OnConnected() override;
  bool ConnectTo(XOBRA_ProxyInfo proxy, const XOBRA_CString& address, int directTimeoutMs, int proxyTimeoutMs,
                 bool skipPortMemory) override;
  bool ConnectVia(const XOBRA_ProxyInfo& proxy, const XOBRA_CString& address, int directTimeoutMs,
                  int proxyTimeoutMs, int* result) override;

  // The value of the first header line named `name` (case-insensitive,
  // before the blank line), trimmed; empty when absent.
  static XOBRA_CString FindHeader(const XOBRA_CString& header, const char16_t* name);
  // The target of the last line holding "Location:", trimmed; empty when none.
  static XOBRA_CString LastLocation(const XOBRA_CString& header);

  // What the loader reads from an answer's header block.
  struct AnswerHead {
    XOBRA_CString text;            // the header block as text (ANSI code page)
    XOBRA_CString status;          // the second field of the status line
    std::int64_t contentLength = 0;  // leading digits of "Content-Length"; 0 when none
    bool lengthTooLarge = false;     // the announced length passes the bound
    std::int32_t lastModified = 0;   // "Last-Modified" as Unix seconds; 0 when none or unreadable
  };
  // Parses a header block of `n` bytes (no I/O); false when it has no status.
  static bool ParseAnswerHead(const char* data, int n, std::int64_t maxBodyBytes, AnswerHead* head);

 protected:
  bool IsRedirect() const { return (m_status == u"301" || m_status == u"302") && !m_location.IsEmpty(); }
  // Runs the platform request and waits for it or the stop event.
  int RunPlatformRequest(XOBRA_EVENT stopEvent, bool post);
  // The address a GET asks: the URL, then "?" and the parameters if any.
  XOBRA_CString GetRequestUri() const;
  // Waits for a started platform request, the stop event, `cancelEvent`
  // (may be null) or the receive time-out, and keeps status, cookies and
  // body, or the failure's code; 0 or -1.
  int AwaitPlatformRequest(const Web::HttpRequest& request, const platform::Ref<Web::ResultOperation>& op,
                           const XOBRA_EVENT& stopEvent, const XOBRA_EVENT& cancelEvent);
  // The socket path's answer must arrive before this tick (set when the
  // request has been sent; receive time-out after it).
  void StartAnswerClock();
  // Milliseconds left for the answer: -1 without a limit, 0 when passed.
  int AnswerTimeLeft() const;
  // Receive of up to `length` bytes within the answer's time; the count,
  // or -1 with the failure's code kept.
  int ReceiveAnswer(void* buffer, int length);
  // Keeps why a receive on the socket path failed: time-out, stop or reset.
  void NoteReceiveFailure();
  void SetErrorCode(std::int32_t code) {
    if (m_errorCode == 0) m_errorCode = code;
  }

  int m_method;
  bool m_https;
  bool m_sendCookies = false;
  bool m_acceptCookies = true;
  std::vector<std::pair<std::string, std::string>> m_params;
  // The caller's headers, and the headers of the request being built.
  std::map<std::u16string, XOBRA_CString> m_callerHeaders;
  std::map<std::u16string, XOBRA_CString> m_headers;
  // The platform path's body is taken from its result as it is, not copied.
  std::shared_ptr<XOBRA_CReaderWriter> m_body = std::make_shared<XOBRA_CReaderWriter>();
  XOBRA_CReaderWriter m_header;
  XOBRA_CString m_status;
  XOBRA_CString m_location;
  std::int32_t m_lastModified = 0;
  std::int32_t m_errorCode = 0;
  std::int64_t m_maxBodyBytes = kDefaultMaxBodyBytes;
  XOBRA_CString m_firstUrl;   // the caller's URL
  XOBRA_CString m_firstHost;  // host of the caller's URL
  std::uint32_t m_answerStart = 0;
  bool m_crossHost = false;   // a redirect left the first host
};
