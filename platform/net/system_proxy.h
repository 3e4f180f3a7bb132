// The system proxy of this platform: the proxy environment variables that
// command-line tools and desktops share (http_proxy, https_proxy, all_proxy
// and no_proxy, each in lower case first, then upper case). They are read
// once per process and cached; tests reset the cache.
//
// A proxy is written "[scheme://][user[:password]@]host[:port][/]" with the
// schemes http (the default), https, socks4, socks4a, socks5 and socks5h;
// user and password may be percent-encoded. A port left out is 80 for http,
// 443 for https and 1080 for the SOCKS kinds. A value that cannot be read as
// a proxy is ignored (as if unset).
//
// no_proxy is a list separated by commas or blanks of: "*" (no proxy at
// all), domain names (".example.com", "*.example.com" and "example.com" all
// cover example.com and every name below it), IP addresses, CIDR ranges
// ("10.0.0.0/8", "fd00::/8"), each optionally with ":port" (IPv6 in
// brackets then) to cover only that port.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/string.h"

namespace platform::net {

enum class ProxyKind : std::int32_t { Http = 1, Https = 2, Socks4 = 3, Socks4a = 4, Socks5 = 5, Socks5h = 6 };

struct ProxyServer {
  ProxyKind Kind = ProxyKind::Http;
  String Host;  // IPv6 addresses without brackets
  std::uint16_t Port = 0;
  String UserName;
  String Password;  // a secret: never log it

  bool HasCredentials() const { return !UserName.IsEmpty() || !Password.IsEmpty(); }
  // "host:port", an IPv6 address in brackets ("[::1]:3128").
  String HostAndPort() const;
  // "scheme://host:port", without the credentials.
  String Uri() const;
  bool operator==(const ProxyServer&) const = default;
};

// The answer to "how is this web address reached?", as the platform's
// connectivity query gives it.
struct ProxyConfiguration {
  bool CanConnectDirectly = true;
  std::vector<ProxyServer> Proxies;  // in order of preference; empty when direct
  // The proxies as "scheme://host:port" texts, without credentials.
  std::vector<String> ProxyUris() const;
};

class SystemProxy {
 public:
  // Looks a variable up by name; nothing when it is unset.
  using Lookup = std::function<std::optional<std::string>(std::string_view name)>;

  SystemProxy() = default;

  // The process's proxy settings, read from the environment on first use.
  static SystemProxy Current();
  // Tests: the next Current() reads the environment again.
  static void ResetCacheForTest();
  // Settings from any source of variables (the environment's form).
  static SystemProxy FromVariables(const Lookup& lookup);
  // One proxy text; nothing when it cannot be read.
  static std::optional<ProxyServer> ParseProxy(std::string_view text);

  const std::optional<ProxyServer>& HttpProxy() const { return http_; }
  const std::optional<ProxyServer>& HttpsProxy() const { return https_; }
  const std::optional<ProxyServer>& AllProxy() const { return all_; }
  // No proxy configured at all.
  bool IsEmpty() const { return !http_ && !https_ && !all_; }

  // Whether no_proxy sends this host (and port; 0 for any) directly.
  bool IsExcluded(std::string_view host, std::uint16_t port = 0) const;
  // The proxy for a web address ("https://host[:port]/..."; "ws" and "wss"
  // go as "http" and "https"), or nothing for a direct connection.
  std::optional<ProxyServer> ProxyFor(const String& uri) const;
  ProxyConfiguration ConfigurationFor(const String& uri) const;

 private:
  struct Exclusion {
    enum class Kind { All, Domain, Address, Range } kind = Kind::Domain;
    std::string domain;               // lower case, no leading dot
    std::vector<std::uint8_t> address;  // 4 or 16 bytes
    int prefix = 0;                   // range length in bits
    std::uint16_t port = 0;           // 0: any port
  };
  static std::vector<Exclusion> ParseNoProxy(std::string_view list);

  std::optional<ProxyServer> http_;
  std::optional<ProxyServer> https_;
  std::optional<ProxyServer> all_;
  std::vector<Exclusion> no_proxy_;
};

// The platform's proxy query for a web address, from the process's cached
// system proxy settings.
ProxyConfiguration GetProxyConfiguration(const String& uri);

}  // namespace platform::net
