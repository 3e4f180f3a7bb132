/*
 * Decides whether a page address falls under an allowed origin entry. Parse reduces both addresses
 * to scheme, host and port, lower-casing the first two and filling in the default port, so the
 * match is a plain comparison of fields. Only the entry is parsed with wildcards allowed; a "*."
 * in the page's address fails the host check. An address that doesn't parse matches nothing.
 */
#include "platform/xaml/controls/script_notify_rule.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform::xaml::controls {
namespace {

constexpr std::size_t kMaxHost = 253;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct Origin {
  std::string scheme;
  std::string host;  // lower case; without the "*." of a wildcard
  std::uint32_t port = 0;
  bool wildcard = false;
};

// A host name: dot-separated labels of letters, digits and '-', none empty.
bool ValidHostName(std::string_view h) {
  if (h.empty() || h.size() > kMaxHost) return false;
  std::size_t label = 0;
  for (char c : h) {
    if (c == '.') {
      // A dot with no characters before it is an empty label; the final return catches the same at
      // the end, so "example.com." is refused.
      if (label == 0) return false;
      label = 0;
      continue;
    }
    if (!IsAlpha(c) && !IsDigit(c) && c != '-') return false;
    if (++label > 63) return false;
  }
  return label != 0;
}

// A bracketed IPv6 literal: "[" hex digits, ':' and '.' "]".
bool ValidIpv6(std::string_view h) {
  // The length test comes first so that front and back have characters to read.
  if (h.size() < 4 || h.size() > 48 || h.front() != '[' || h.back() != ']') return false;
  for (char c : h.substr(1, h.size() - 2)) {
    if (!IsDigit(c) && !(Lower(c) >= 'a' && Lower(c) <= 'f') && c != ':' && c != '.') return false;
  }
  return true;
}

std::uint32_t DefaultPort(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  // For other schemes 0 means "no port given". A written port can't be 0, so the two never compare
  // equal.
  return 0;
}

// The origin of `uri`; `allow_wildcard` for entries.
std::optional<Origin> Parse(std::string_view uri, bool allow_wildcard) {
  const auto colon = uri.find("://");
  if (colon == std::string_view::npos || colon == 0 || !IsAlpha(uri[0])) return std::nullopt;
  Origin o;
  for (char c : uri.substr(0, colon)) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    o.scheme += Lower(c);
  }
  std::string_view rest = uri.substr(colon + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;  // user information
  std::string_view host = authority, port;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (const auto c = authority.find(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  if (allow_wildcard && host.size() > 2 && host.substr(0, 2) == "*.") {
    o.wildcard = true;
    host.remove_prefix(2);
  }
  // A wildcard needs a host name after it; "*." before a bracketed literal is refused.
  if (!ValidHostName(host) && (o.wildcard || !ValidIpv6(host))) return std::nullopt;
  for (char c : host) o.host += Lower(c);
  // Compares sizes rather than testing port for emptiness, so that "host:" counts as having a port
  // and is refused below. For "*.a.com:81" the authority is 10 long against 5 + 2.
  const bool has_port = authority.size() > host.size() + (o.wildcard ? 2 : 0);
  if (!has_port) {
    o.port = DefaultPort(o.scheme);
  } else {
    // Written plainly: 1 to 5 digits, no leading zero.
    if (port.empty() || port.size() > 5 || port[0] == '0') return std::nullopt;
    std::uint32_t p = 0;
    for (char c : port) {
      if (!IsDigit(c)) return std::nullopt;
      // Five digits give at most 99999, so p can't overflow before the range check.
      p = p * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (p == 0 || p > 65535) return std::nullopt;
    o.port = p;
  }
  return o;
}

}  // namespace

bool ScriptNotifyRuleMatches(std::string_view rule, std::string_view calling_uri) {
  const auto allowed = Parse(rule, true);
  const auto page = Parse(calling_uri, false);
  if (!allowed || !page) return false;
  if (allowed->scheme != page->scheme || allowed->port != page->port) return false;
  if (!allowed->wildcard) return allowed->host == page->host;
  // A subdomain: at least one label, then a dot, then the rule's host.
  const std::string& h = page->host;
  const std::string& base = allowed->host;
  // With the base "example.com" (11), "a.example.com" (13) has its dot at index 1 and matches;
  // "evilexample.com" (15) has 'l' at index 3 and doesn't.
  return h.size() > base.size() + 1 && h.compare(h.size() - base.size(), base.size(), base) == 0 &&
         h[h.size() - base.size() - 1] == '.';
}

}  // namespace platform::xaml::controls
