/*
 * Picks one named cookie out of a web answer and keeps it for the caller. Both constructors set up
 * a GET and derive the loader's last argument from the link's own scheme. The answer reaches one
 * of two overrides, as a map of parsed cookies or as raw header text; both write m_cookie only on
 * a match, so an answer without the cookie leaves an earlier one in place.
 */
#include "core/velkin/fenwo_cookie_loader.h"

#include <string>
#include <string_view>

namespace {

bool StartsWithHttps(const XOBRA_CString& url) {
  const std::u16string_view t = url.View();
  if (t.size() < 8) return false;
  for (std::size_t i = 0; i < 8; ++i) {
    char16_t c = t[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != u"https://"[i]) return false;
  }
  return true;
}

std::u16string_view Trim(std::u16string_view text) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\r' || c == u'\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

CFENWOCookieLoader::CFENWOCookieLoader(const XOBRA_CString& link)
    : XOBRA_CHttpDataLoader(link, kGet, StartsWithHttps(link)) {}

CFENWOCookieLoader::CFENWOCookieLoader(const XOBRA_CString& link, const XOBRA_ProxyInfo& proxy)
    : XOBRA_CHttpDataLoader(link, proxy, kGet, StartsWithHttps(link)) {}

void CFENWOCookieLoader::TakeResponseCookies(const std::map<std::u16string, platform::net::WebCookie>& cookies) {
  const auto it = cookies.find(kCookieName);
  if (it == cookies.end()) return;
  auto cookie = std::make_shared<CCookie>();
  cookie->FromPlatformCookie(it->second);
  m_cookie = std::move(cookie);
}

void CFENWOCookieLoader::ParseSetCookie(const XOBRA_CString& header) {
  const std::u16string_view text = header.View();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(u"\r\n", start);
    if (end == std::u16string_view::npos) end = text.size();
    const std::u16string_view line = text.substr(start, end - start);
    if (line.empty()) break;
    // Must move on before the continue below, or a line of another header would be read forever.
    start = end + 2;
    const std::size_t colon = line.find(u':');
    if (colon == std::u16string_view::npos || line.find(u"Set-Cookie") == std::u16string_view::npos) continue;
    const std::u16string value(Trim(line.substr(colon + 1)));
    CCookie cookie;
    XOBRA_ParseCookie(cookie, value.c_str());
    if (cookie.m_name == kCookieName) {
      m_cookie = std::make_shared<CCookie>(cookie);
      return;
    }
  }
}
