// CFENWOCookieLoader: opens a web-login link and keeps the web-session
// cookie named "Fenwo" that the web service sets. An HTTP GET over the
// core's HTTP loader: without a proxy the cookie comes from the web
// request's cookie store (TakeResponseCookies), through a proxy from the
// answer's "Set-Cookie" lines (ParseSetCookie). Through a proxy the answer
// is read as any other (status and body kept), so the kept cookie is
// returned on both paths.
//
// The link goes over HTTPS when its scheme says so. One loader per request,
// used by one thread (Execute blocks until the answer, a time-out or the
// stop event).
#pragma once

#include "core/net/cookie.h"
#include "core/net/http_data_loader.h"

class CFENWOCookieLoader : public XOBRA_CHttpDataLoader {
 public:
  static constexpr const char16_t* kCookieName = u"Fenwo";

  explicit CFENWOCookieLoader(const XOBRA_CString& link);
  CFENWOCookieLoader(const XOBRA_CString& link, const XOBRA_ProxyInfo& proxy);

  // The kept cookie; empty until one named "Fenwo" was seen.
  const CCookiePtr& GetCookie() const { return m_cookie; }

  // Keeps the "Fenwo" record of the cookie store, replacing an earlier one.
  void TakeResponseCookies(const std::map<std::u16string, platform::net::WebCookie>& cookies) override;
  // Scans the header lines up to the first empty one; the first
  // "Set-Cookie" value that parses and is named "Fenwo" is kept.
  void ParseSetCookie(const XOBRA_CString& header) override;

 private:
  CCookiePtr m_cookie;
};
