// One cookie as the web request's cookie store holds it for a URL (the
// platform's XHR_COOKIE record): the URL it belongs to, name, value, P3P
// policy (always empty here), expiry as 100-ns units since 1601-01-01 UTC
// (0 for a session cookie) and flags (kWebCookieSecure, kWebCookieHttpOnly).
#pragma once

#include <cstdint>

#include "platform/core/string.h"

namespace platform::net {

inline constexpr std::uint32_t kWebCookieSecure = 0x1;
inline constexpr std::uint32_t kWebCookieHttpOnly = 0x2000;

struct WebCookie {
  String Url;
  String Name;
  String Value;
  String P3PPolicy;
  std::int64_t Expiry = 0;
  std::uint32_t Flags = 0;
};

}  // namespace platform::net
