/*
 * Works out which proxy, if any, a URI should go through, from the usual proxy environment
 * variables. FromVariables parses the variables into one optional proxy each for http, https and
 * everything else, plus a list of exclusions; ProxyFor splits the URI, checks the exclusions first
 * and then picks by scheme. Text that can't be parsed yields no value rather than an error.
 * Current keeps one parsed result for the process behind a mutex, so later changes to the
 * environment go unseen until the cache is reset.
 */
#include "platform/net/system_proxy.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform::net {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns "p%40ss" into "p@ss". A percent sign without two hex digits after it is kept as it stands,
// so "50%" comes through unchanged.
std::string PercentDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A port in decimal, 1 to 65535; 0 for anything else.
std::uint16_t ParsePort(std::string_view s) {
  // Five digits at most keep the sum at 99999 or less, so it cannot overflow before the range
  // check.
  if (s.empty() || s.size() > 5) return 0;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v >= 1 && v <= 65535 ? static_cast<std::uint16_t>(v) : 0;
}

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// The bytes of an IPv4 or IPv6 address text; empty when it is not one.
std::vector<std::uint8_t> ParseAddress(std::string_view text) {
  std::string s(text);
  unsigned char buf[16];
  // The length of the result tells the family: 4 bytes for IPv4, 16 for IPv6. Callers rely on this
  // to tell the two apart.
  if (inet_pton(AF_INET, s.c_str(), buf) == 1) return std::vector<std::uint8_t>(buf, buf + 4);
  if (auto pct = s.find('%'); pct != std::string::npos) s.resize(pct);  // zone index
  if (inet_pton(AF_INET6, s.c_str(), buf) == 1) return std::vector<std::uint8_t>(buf, buf + 16);
  return {};
}

// Only meaningful when ok is true: a failed split may leave host filled in, as "proxy:abc" does.
struct HostPort {
  std::string host;  // without brackets
  std::uint16_t port = 0;
  bool has_port = false;
  bool ok = false;
};

// "host", "host:port", "[v6]", "[v6]:port" (and a bare IPv6 address when
// `allow_bare_v6`).
HostPort SplitHostPort(std::string_view s, bool allow_bare_v6) {
  HostPort hp;
  if (s.empty()) return hp;
  if (s.front() == '[') {
    auto close = s.find(']');
    if (close == std::string_view::npos || close == 1) return hp;
    hp.host = std::string(s.substr(1, close - 1));
    // Zone indexes ("%eth0") are not taken: a proxy address is global.
    if (hp.host.find('%') != std::string::npos || ParseAddress(hp.host).size() != 16) return hp;
    std::string_view rest = s.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return hp;
      hp.port = ParsePort(rest.substr(1));
      if (hp.port == 0) return hp;
      hp.has_port = true;
    }
    hp.ok = true;
    return hp;
  }
  auto colon = s.find(':');
  // Two or more colons can only be an IPv6 address without brackets. No port is looked for, since
  // it could not be told from the last group.
  if (colon != std::string_view::npos && s.find(':', colon + 1) != std::string_view::npos) {
    if (!allow_bare_v6 || ParseAddress(s).size() != 16) return hp;
    hp.host = std::string(s);
    hp.ok = true;
    return hp;
  }
  std::string_view host = s.substr(0, colon);
  if (host.empty()) return hp;
  for (char c : host) {
    if (!IsHostChar(c)) return hp;
  }
  hp.host = std::string(host);
  // A colon must be followed by a valid port, so "host:" and "host:0" are refused as a whole.
  if (colon != std::string_view::npos) {
    hp.port = ParsePort(s.substr(colon + 1));
    if (hp.port == 0) return hp;
    hp.has_port = true;
  }
  hp.ok = true;
  return hp;
}

struct SchemeInfo {
  std::string_view name;
  ProxyKind kind;
  std::uint16_t default_port;
};

// Names are in lower case because ParseProxy compares them with lowered text. The first entry
// doubles as the default for text without a scheme and as the fallback of SchemeOf, so http has to
// stay first.
constexpr SchemeInfo kSchemes[] = {
    {"http", ProxyKind::Http, 80},         {"https", ProxyKind::Https, 443},
    {"socks4", ProxyKind::Socks4, 1080},   {"socks4a", ProxyKind::Socks4a, 1080},
    {"socks5", ProxyKind::Socks5, 1080},   {"socks5h", ProxyKind::Socks5h, 1080},
};

const SchemeInfo* SchemeOf(ProxyKind kind) {
  for (const SchemeInfo& s : kSchemes) {
    if (s.kind == kind) return &s;
  }
  return &kSchemes[0];
}

std::optional<std::string> FromEnvironment(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// The first of the names that is set and not blank.
std::optional<std::string> First(const SystemProxy::Lookup& lookup, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    std::optional<std::string> v = lookup(n);
    // A blank value counts as unset, so an empty "http_proxy" does not hide a filled "HTTP_PROXY".
    if (v && !Trim(*v).empty()) return v;
  }
  return std::nullopt;
}

// Guards g_cached, which stays empty until the first call of Current.
std::mutex g_proxy_lock;
std::optional<SystemProxy> g_cached;

}  // namespace

// ---------------------------------------------------------------- ProxyServer

String ProxyServer::HostAndPort() const {
  std::string host = Host.ToUtf8();
  // Host is stored without brackets, so an IPv6 address gets them back here: "::1" with port 3128
  // gives "[::1]:3128".
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return String::FromUtf8(host + ":" + std::to_string(Port));
}

// Leaves out the user name and password; callers that need them must take them from the
// ProxyServer itself.
String ProxyServer::Uri() const {
  return String::FromUtf8(std::string(SchemeOf(Kind)->name) + "://") + HostAndPort();
}

std::vector<String> ProxyConfiguration::ProxyUris() const {
  std::vector<String> out;
  for (const ProxyServer& p : Proxies) out.push_back(p.Uri());
  return out;
}

// ---------------------------------------------------------------- parsing

std::optional<ProxyServer> SystemProxy::ParseProxy(std::string_view text) {
  text = Trim(text);
  if (text.empty()) return std::nullopt;
  ProxyServer p;
  const SchemeInfo* scheme = &kSchemes[0];
  if (auto sep = text.find("://"); sep != std::string_view::npos) {
    const std::string name = ToLower(text.substr(0, sep));
    scheme = nullptr;
    for (const SchemeInfo& s : kSchemes) {
      if (s.name == name) scheme = &s;
    }
    if (scheme == nullptr) return std::nullopt;
    text = text.substr(sep + 3);
  }
  p.Kind = scheme->kind;
  // Whatever follows the host part is dropped. A "/", "?" or "#" inside a password must therefore
  // be percent-encoded, or it ends the authority early.
  std::string_view authority = text.substr(0, text.find_first_of("/?#"));
  // The last "@" separates the credentials, so an unencoded one in the password still works:
  // "u:a@b@proxy:3128" gives the password "a@b" and the host "proxy".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    // The first colon ends the user name, and later ones belong to the password. Decoding comes
    // after the split, so an encoded colon in the name does not divide it.
    auto colon = userinfo.find(':');
    p.UserName = String::FromUtf8(PercentDecode(userinfo.substr(0, colon)));
    if (colon != std::string_view::npos) p.Password = String::FromUtf8(PercentDecode(userinfo.substr(colon + 1)));
  }
  HostPort hp = SplitHostPort(authority, false);
  if (!hp.ok) return std::nullopt;
  p.Host = String::FromUtf8(hp.host);
  p.Port = hp.has_port ? hp.port : scheme->default_port;
  return p;
}

// Entries are separated by commas or white space. One that can't be parsed is skipped, and the
// rest of the list still counts.
std::vector<SystemProxy::Exclusion> SystemProxy::ParseNoProxy(std::string_view list) {
  std::vector<Exclusion> out;
  std::size_t i = 0;
  while (i < list.size()) {
    std::size_t end = list.find_first_of(", \t\r\n", i);
    if (end == std::string_view::npos) end = list.size();
    std::string entry = ToLower(list.substr(i, end - i));
    i = end + 1;
    if (entry.empty()) continue;
    Exclusion e;
    if (entry == "*") {
      e.kind = Exclusion::Kind::All;
      out.push_back(e);
      continue;
    }
    // A CIDR range.
    if (auto slash = entry.find('/'); slash != std::string::npos) {
      std::string_view addr(entry.data(), slash);
      if (!addr.empty() && addr.front() == '[' && addr.back() == ']') addr = addr.substr(1, addr.size() - 2);
      e.address = ParseAddress(addr);
      const std::string bits = entry.substr(slash + 1);
      int prefix = -1;
      // At most three digits are let through, which keeps stoi from throwing.
      if (!bits.empty() && bits.size() <= 3 && bits.find_first_not_of("0123456789") == std::string::npos) {
        prefix = std::stoi(bits);
      }
      if (e.address.empty() || prefix < 0 || prefix > static_cast<int>(e.address.size() * 8)) continue;
      e.kind = Exclusion::Kind::Range;
      e.prefix = prefix;
      out.push_back(e);
      continue;
    }
    HostPort hp = SplitHostPort(entry, true);
    if (!hp.ok) {
      // "*.example.com" is written with a star that a host name cannot hold.
      if (entry.rfind("*.", 0) == 0) hp = SplitHostPort(std::string_view(entry).substr(2), false);
      if (!hp.ok) continue;
    }
    // Port 0 stands for every port; "example.com:8080" excludes that one port only.
    e.port = hp.port;
    e.address = ParseAddress(hp.host);
    if (!e.address.empty()) {
      e.kind = Exclusion::Kind::Address;
    } else {
      e.kind = Exclusion::Kind::Domain;
      // Leading dots go, so ".example.com" and "example.com" mean the same: the domain itself and
      // all names below it. An entry of nothing but dots is dropped.
      std::string d = hp.host;
      while (!d.empty() && d.front() == '.') d.erase(0, 1);
      while (!d.empty() && d.back() == '.') d.pop_back();
      if (d.empty()) continue;
      e.domain = d;
    }
    out.push_back(e);
  }
  return out;
}

SystemProxy SystemProxy::FromVariables(const Lookup& lookup) {
  SystemProxy sp;
  // The lower-case name wins when both are filled. If its value can't be parsed, the upper-case
  // one is not tried, and ProxyFor goes on to the all_ proxy.
  if (auto v = First(lookup, {"http_proxy", "HTTP_PROXY"})) sp.http_ = ParseProxy(*v);
  if (auto v = First(lookup, {"https_proxy", "HTTPS_PROXY"})) sp.https_ = ParseProxy(*v);
  if (auto v = First(lookup, {"all_proxy", "ALL_PROXY"})) sp.all_ = ParseProxy(*v);
  if (auto v = First(lookup, {"no_proxy", "NO_PROXY"})) sp.no_proxy_ = ParseNoProxy(*v);
  return sp;
}

// Returns a copy, so the caller can use it after the lock is released.
SystemProxy SystemProxy::Current() {
  std::lock_guard<std::mutex> g(g_proxy_lock);
  if (!g_cached) g_cached = FromVariables(&FromEnvironment);
  return *g_cached;
}

void SystemProxy::ResetCacheForTest() {
  std::lock_guard<std::mutex> g(g_proxy_lock);
  g_cached.reset();
}

// ---------------------------------------------------------------- matching

bool SystemProxy::IsExcluded(std::string_view host_in, std::uint16_t port) const {
  std::string host = ToLower(Trim(host_in));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty()) return false;
  // Empty for a host name. Names are not resolved here, so address and range entries match only
  // hosts written as addresses.
  const std::vector<std::uint8_t> addr = ParseAddress(host);
  for (const Exclusion& e : no_proxy_) {
    if (e.port != 0 && e.port != port) continue;
    switch (e.kind) {
      case Exclusion::Kind::All: return true;
      case Exclusion::Kind::Domain:
        if (host == e.domain ||
            (host.size() > e.domain.size() && host.compare(host.size() - e.domain.size(), e.domain.size(), e.domain) == 0 &&
             host[host.size() - e.domain.size() - 1] == '.')) {
          return true;
        }
        break;
      case Exclusion::Kind::Address:
        // Comparing bytes rather than text makes different spellings of one IPv6 address equal.
        if (addr == e.address) return true;
        break;
      case Exclusion::Kind::Range: {
        // An IPv4 range says nothing about an IPv6 host, and the other way round.
        if (addr.size() != e.address.size()) break;
        int bits = e.prefix;
        bool match = true;
        for (std::size_t b = 0; b < addr.size() && bits > 0 && match; ++b, bits -= 8) {
          const unsigned mask = bits >= 8 ? 0xFFu : (0xFFu << (8 - bits)) & 0xFFu;
          match = (addr[b] & mask) == (e.address[b] & mask);
        }
        if (match) return true;
        break;
      }
    }
  }
  return false;
}

// An empty result means a direct connection; it is also what a URI whose host can't be parsed
// gets.
std::optional<ProxyServer> SystemProxy::ProxyFor(const String& uri_text) const {
  std::string uri = uri_text.ToUtf8();
  std::string scheme = "http";
  std::string_view rest(uri);
  rest = Trim(rest);
  if (auto sep = rest.find("://"); sep != std::string_view::npos) {
    scheme = ToLower(rest.substr(0, sep));
    rest = rest.substr(sep + 3);
  }
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  HostPort hp = SplitHostPort(authority, false);
  if (!hp.ok) return std::nullopt;

  const bool secure = scheme == "https" || scheme == "wss";
  const bool plain = scheme == "http" || scheme == "ws";
  // Other schemes without an explicit port get 0, which no exclusion with a port of its own can
  // match.
  std::uint16_t port = hp.has_port ? hp.port : (secure ? 443 : (plain ? 80 : 0));
  if (IsExcluded(hp.host, port)) return std::nullopt;
  // The proxy for the scheme goes first; all_ serves the other schemes and those whose own
  // variable gave no proxy.
  if (secure && https_) return https_;
  if (plain && http_) return http_;
  return all_;
}

// With a proxy found, direct connection is ruled out and the list holds that one proxy; otherwise
// the configuration keeps its defaults.
ProxyConfiguration SystemProxy::ConfigurationFor(const String& uri) const {
  ProxyConfiguration c;
  if (std::optional<ProxyServer> p = ProxyFor(uri)) {
    c.CanConnectDirectly = false;
    c.Proxies.push_back(*p);
  }
  return c;
}

ProxyConfiguration GetProxyConfiguration(const String& uri) { return SystemProxy::Current().ConfigurationFor(uri); }

}  // namespace platform::net
