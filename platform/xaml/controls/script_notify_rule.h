// Which web pages may raise a WebView's ScriptNotify: the rule set behind
// WebView::AllowedScriptNotifyUris.
//
// An entry names an origin: "scheme://host[:port]" (a path, query or
// fragment after it is ignored). Its host may start with "*.", which
// matches any subdomain of the rest ("https://*.example.com" allows
// "https://a.example.com" and "https://a.b.example.com", never
// "https://example.com" itself nor the look-alike "https://evilexample.com").
// The scheme must match; a missing port is the scheme's default (80 for
// http, 443 for https), so "https://a.example.com" and
// "https://a.example.com:443" are one origin. Scheme and host compare
// without case.
//
// Refused outright: a calling address with user information ("user@host"),
// a host with characters outside letters, digits, '-' and '.' (or a
// bracketed IPv6 literal), empty labels, a port that is not a plain number
// in 1..65535 (no leading zero; "host:" alone is refused too), and anything
// without "scheme://host". An entry that breaks the
// same rules allows nothing.
//
// Threading: pure; safe from any thread. Failures: none; bad input answers
// false.
#pragma once

#include <string_view>

namespace platform::xaml::controls {

// Whether the page at `calling_uri` (UTF-8) matches the allowed entry `rule`.
bool ScriptNotifyRuleMatches(std::string_view rule, std::string_view calling_uri);

}  // namespace platform::xaml::controls
