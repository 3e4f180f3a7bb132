/*
 * Judges where an HTTP redirect may lead by parsing URLs and sorting hosts into address scopes.
 * CheckRedirect splits the target, previous and origin URLs with SplitUrlHost, classifies the
 * hosts through ScopeOfHost and lets RedirectMayReach decide whether the origin's scope permits
 * the target's. ScopeOfSocketAddress sorts binary addresses by the same range tests, so text and
 * resolved addresses get the same answer. The code keeps no state, does no name lookup and reports
 * bad input through return values.
 */
#include "platform/net/redirect_policy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace platform::net {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The size test must come first: with a longer tail the subtraction would wrap and substr would
// throw.
bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

AddressScope ScopeOfV4(std::uint32_t a) {  // host byte order
  const std::uint32_t top = a >> 24;
  if (top == 127 || top == 0) return AddressScope::Loopback;  // 0.0.0.0/8 reaches this machine too
  if ((a >> 16) == 0xA9FE) return AddressScope::LinkLocal;     // 169.254.0.0/16
  // Each shift leaves just the network bits. 172.16 to 172.31 all give 0xAC1, while 172.32 gives
  // 0xAC2 and stays public; 100.64/10 gives 100 * 4 + 1 = 401.
  if (top == 10 || (a >> 20) == 0xAC1 || (a >> 16) == 0xC0A8 || (a >> 22) == (100u << 2 | 1u))
    return AddressScope::Private;  // 10/8, 172.16/12, 192.168/16, 100.64/10
  return AddressScope::Public;
}

AddressScope ScopeOfV6(const std::uint8_t* b) {
  static const std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(b, kMapped, 12) == 0)
    return ScopeOfV4(static_cast<std::uint32_t>(b[12]) << 24 | static_cast<std::uint32_t>(b[13]) << 16 |
                     static_cast<std::uint32_t>(b[14]) << 8 | b[15]);
  bool zeroHead = true;
  for (int i = 0; i < 15; ++i) zeroHead = zeroHead && b[i] == 0;
  if (zeroHead && (b[15] == 0 || b[15] == 1)) return AddressScope::Loopback;  // :: and ::1
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return AddressScope::LinkLocal;  // fe80::/10
  if ((b[0] & 0xFE) == 0xFC) return AddressScope::Private;                    // fc00::/7
  return AddressScope::Public;
}

std::uint16_t DefaultPort(const std::string& scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return 0;
}

}  // namespace

AddressScope ScopeOfHost(std::string_view host) {
  std::string h = Lower(host);
  if (!h.empty() && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  while (!h.empty() && h.back() == '.') h.pop_back();
  if (h == "localhost" || EndsWith(h, ".localhost")) return AddressScope::Loopback;
  // inet_pton takes no zone, so "fe80::1%eth0" is cut to "fe80::1" before parsing.
  if (const std::size_t zone = h.find('%'); zone != std::string::npos) h.resize(zone);
  in6_addr v6{};
  if (h.find(':') != std::string::npos && inet_pton(AF_INET6, h.c_str(), &v6) == 1) return ScopeOfV6(v6.s6_addr);
  // The character filter below keeps inet_aton from accepting an address followed by a space and
  // other text. A name made of hex letters passes the filter but is refused by inet_aton, and so
  // ends as Public.
  in_addr v4{};
  // inet_aton takes the short and numeric forms ("127.1", "2130706433")
  // that resolvers and proxies take.
  if (!h.empty() && h.find_first_not_of("0123456789abcdefx.") == std::string::npos && inet_aton(h.c_str(), &v4) != 0)
    return ScopeOfV4(ntohl(v4.s_addr));
  return AddressScope::Public;
}

// The caller's storage must hold the full structure for its family, as that many bytes are copied.
// Null and other families count as Public.
AddressScope ScopeOfSocketAddress(const sockaddr* address) {
  if (!address) return AddressScope::Public;
  if (address->sa_family == AF_INET) {
    sockaddr_in v4;
    std::memcpy(&v4, address, sizeof v4);
    return ScopeOfV4(ntohl(v4.sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 v6;
    std::memcpy(&v6, address, sizeof v6);
    return ScopeOfV6(v6.sin6_addr.s6_addr);
  }
  return AddressScope::Public;
}

bool RedirectMayReach(AddressScope origin, AddressScope target) {
  switch (target) {
    case AddressScope::Public:
      return true;
    // Refused even when the origin is link-local itself.
    case AddressScope::LinkLocal:
      return false;
    case AddressScope::Private:
    case AddressScope::Loopback:
      return origin == AddressScope::Private || origin == AddressScope::Loopback;
  }
  return false;
}

// Writes *out only after every check has passed, so a failed call leaves it unchanged.
bool SplitUrlHost(std::string_view url, UrlHost* out) {
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  std::string scheme = Lower(url.substr(0, sep));
  if (scheme.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+-.") != std::string::npos) return false;
  std::string_view rest = url.substr(sep + 3);
  // A backslash ends the authority just as a slash does, so text after it cannot be taken for the
  // host.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  // The last '@' ends the user part, so "a@b@host" yields "host".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
  } else {
    const std::size_t colon = authority.rfind(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (host.empty()) return false;
  std::uint32_t number = 0;
  if (!port.empty()) {
    // Five digits at most keep the sum below 100000, far from overflow, before the range test. An
    // empty port, as in "host:", takes the scheme's default.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) return false;
    for (char c : port) number = number * 10 + static_cast<std::uint32_t>(c - '0');
    if (number == 0 || number > 65535) return false;
  }
  out->scheme = std::move(scheme);
  out->host = Lower(host);
  out->port = port.empty() ? DefaultPort(out->scheme) : static_cast<std::uint16_t>(number);
  return true;
}

RedirectVerdict CheckRedirect(std::string_view origin, std::string_view from, std::string_view to) {
  UrlHost target;
  if (!SplitUrlHost(to, &target) || (target.scheme != "http" && target.scheme != "https"))
    return RedirectVerdict::BadScheme;
  UrlHost previous;
  // Tested before the same-host shortcut, so going from https to http is refused even on one host.
  if (SplitUrlHost(from, &previous) && previous.scheme == "https" && target.scheme == "http")
    return RedirectVerdict::Downgrade;
  UrlHost first;
  const bool haveFirst = SplitUrlHost(origin, &first);
  // Compares host text alone; a different port on the same host is allowed.
  if (haveFirst && first.host == target.host) return RedirectVerdict::Allowed;
  const AddressScope scope = ScopeOfHost(target.host);
  if (scope == AddressScope::LinkLocal) return RedirectVerdict::LinkLocal;
  // An origin that cannot be parsed counts as Public, the scope with the fewest permissions.
  const AddressScope originScope = haveFirst ? ScopeOfHost(first.host) : AddressScope::Public;
  if (!RedirectMayReach(originScope, scope)) return RedirectVerdict::InternalFromPublic;
  return RedirectVerdict::Allowed;
}

}  // namespace platform::net
