// WebRequest: one HTTP or HTTPS request through libcurl, in place of the
// platform's XML HTTP request object. Open with a method and an absolute
// URL, set headers, send with an optional body; the answer (status, reason
// phrase, the whole body) arrives through the returned operation, which
// reports exactly once: completed (any HTTP status), failed with an HRESULT
// (transport errors: kWebErrorNameNotResolved, kWebErrorCannotConnect,
// kWebErrorTimeout, kWebErrorSecureFailure, kWebErrorRedirectFailed,
// kWebErrorConnectionReset, kWebErrorBodyTooLarge, E_FAIL for others), or
// canceled (Abort or Cancel, also in flight).
//
// Redirects (301, 302, 303, 307, 308) are followed, at most kMaxRedirects,
// only where the redirect policy allows (redirect_policy.h): a name is
// checked against the addresses it resolves to before each connection. A
// refused redirect, and one past the limit, fail with
// kWebErrorRedirectFailed. 303, and 301/302 after a POST, go on as a GET;
// "Authorization", "Proxy-Authorization" and "Cookie" headers of the caller
// stay behind when a redirect leaves the first host. Cookies the server sets,
// during redirects too, are held by the request and listed per URL after
// the answer (GetCookies). TLS verifies certificate and host name against
// the system store plus TlsSettings' additional CA. The request ignores the
// environment's proxy variables (callers that use a proxy go through the
// core's own socket path). The headers "Host", "Content-Length" and
// "Connection" are the request's own and are not taken from callers.
//
// A request serves one Send; SendAsync runs it on a thread of its own, Send
// on the caller's. Accessors are safe from any thread once the operation has
// reported.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/net/web_cookie.h"
#include "platform/threading/async_operation.h"

namespace platform::net {

inline constexpr HRESULT kWebErrorNameNotResolved = static_cast<HRESULT>(0x80072EE7u);  // WININET_E_NAME_NOT_RESOLVED
inline constexpr HRESULT kWebErrorCannotConnect = static_cast<HRESULT>(0x80072EFDu);    // WININET_E_CANNOT_CONNECT
inline constexpr HRESULT kWebErrorTimeout = static_cast<HRESULT>(0x80072EE2u);          // WININET_E_TIMEOUT
inline constexpr HRESULT kWebErrorSecureFailure = static_cast<HRESULT>(0x80072F8Fu);    // secure channel failure
inline constexpr HRESULT kWebErrorRedirectFailed = static_cast<HRESULT>(0x800C0014u);   // INET_E_REDIRECT_FAILED
inline constexpr HRESULT kWebErrorConnectionReset = static_cast<HRESULT>(0x80072EFFu);  // WININET_E_CONNECTION_RESET
inline constexpr HRESULT kWebErrorInvalidResponse = static_cast<HRESULT>(0x80072F78u);  // ERROR_HTTP_INVALID_SERVER_RESPONSE
inline constexpr HRESULT kWebErrorBodyTooLarge = static_cast<HRESULT>(0x800700DFu);     // ERROR_FILE_TOO_LARGE

// The answer of a completed request.
class WebResponse final : public Object {
 public:
  std::int32_t Status = 0;
  String Reason;
  std::vector<std::uint8_t> Body;
  String GetRuntimeClassName() const override { return String(u"Velkin.Net.WebResponse"); }
};

class WebRequest final : public Object {
 public:
  static constexpr int kMaxRedirects = 10;

  WebRequest();
  ~WebRequest() override;

  // Method ("GET", "POST", ...) and absolute URL. E_INVALIDARG for an
  // empty method or a URL that is not http(s).
  void Open(const String& method, const String& url);
  // Later values of a name replace earlier ones.
  void SetRequestHeader(const String& name, const String& value);
  // Bound of the answer's body (0: none, the default); an answer announcing
  // a longer body fails the request (kWebErrorBodyTooLarge) when its header
  // arrives, one that sends more fails as soon as it passes the bound.
  void SetMaxBodyBytes(std::uint64_t bytes);
  // Starts the request with the body (may be empty). Throws
  // E_ILLEGAL_METHOD_CALL before Open or for a second Send.
  Ref<AsyncOperation<Ref<WebResponse>>> SendAsync(std::vector<std::uint8_t> body);
  // The same request run on the calling thread, for a caller that would
  // only wait for it: the operation returned has reported. `stop` (may be
  // empty) is asked whenever the transfer waits, at least every 20 ms; true
  // ends the request as canceled, as Abort does (which works here too, from
  // another thread). `timeoutMs` (-1: none) bounds the whole request,
  // redirects included; past it the request fails with kWebErrorTimeout.
  Ref<AsyncOperation<Ref<WebResponse>>> Send(std::vector<std::uint8_t> body, std::function<bool()> stop,
                                             std::int32_t timeoutMs);
  // Ends a running request as canceled.
  void Abort();
  // The cookies held after the answer whose domain, path and secure flag
  // match `url`, in the order they were set.
  std::vector<WebCookie> GetCookies(const String& url) const;

  String GetRuntimeClassName() const override { return String(u"Velkin.Net.WebRequest"); }

  // Process-wide fixed answers of the name resolver for requests started
  // afterwards, each "host:port:address" (tests point a name at loopback).
  static void SetResolveOverrides(std::vector<std::string> entries);

  struct State;

 private:
  // Marks the request sent and makes its operation (cancelling it aborts
  // the request).
  Ref<AsyncOperation<Ref<WebResponse>>> Begin();

  std::shared_ptr<State> state_;
};

}  // namespace platform::net
