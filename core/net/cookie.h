// CCookie: one cookie as the core keeps it (held by shared pointer), with
// the parser of a "Set-Cookie" value and the conversion from the web
// request's cookie record. Plain value type; no locking.
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/text/xobra_string.h"
#include "platform/net/web_cookie.h"

class CCookie {
 public:
  XOBRA_CString m_name;
  XOBRA_CString m_value;
  XOBRA_CString m_domain;     // empty when unknown
  XOBRA_CString m_path;       // or, for a platform cookie, its URL
  int m_session = 0;          // 1: no expiry (platform cookies only)
  std::int64_t m_expiry = 0;  // Set-Cookie: Unix seconds; platform: 100-ns ticks since 1601, whole seconds

  void CopyFrom(const CCookie& other) { *this = other; }
  // name "=" value.
  XOBRA_CString GetNameValue() const;
  // Name and value copied, domain empty, path = the record's URL; the
  // expiry cut to a whole second (session flag 0), or 0 with session flag 1.
  void FromPlatformCookie(const platform::net::WebCookie& record);
};

using CCookiePtr = std::shared_ptr<CCookie>;

// Fills `cookie` from a Set-Cookie value: "name=value" (the whole text after
// the first "=", so a value may hold "="), then "; key=value" attributes up
// to the first empty one, of which "expires" (an HTTP date), "path" and
// "domain" (exact, case-sensitive keys) are taken. True only when the expiry
// is known and domain and path are both given; the fields are filled either
// way. False for a null or empty first field.
bool XOBRA_ParseCookie(CCookie& cookie, const char16_t* value);
