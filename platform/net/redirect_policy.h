// Where an HTTP redirect may lead. One rule for every HTTP path of the
// program (the web request, the core's own HTTP/1.0 loader through a proxy,
// and the file service built on them):
//   - only to "http" and "https";
//   - never from "https" to "http";
//   - never to a link-local address (169.254.0.0/16, fe80::/10: the cloud
//     metadata services live there);
//   - to a loopback or private address only when the request itself went to
//     one (the host of the URL the caller asked for).
// The same host as the caller's URL is always allowed (the request went
// there already). A host given as a name is classified here only when it is
// "localhost" (or below ".localhost"); other names count as public, and the
// web request checks the addresses it resolves them to before it connects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sockaddr;

namespace platform::net {

enum class AddressScope : std::int32_t { Public = 0, Private = 1, Loopback = 2, LinkLocal = 3 };

enum class RedirectVerdict : std::int32_t {
  Allowed = 0,
  BadScheme,           // not http or https, or not an absolute URL
  Downgrade,           // https to http
  LinkLocal,           // a link-local address
  InternalFromPublic,  // loopback or private, from a request that went elsewhere
};

// The scope of a host as written in a URL: an IPv4 address in any form the
// resolver accepts ("127.1", "0x7f000001"), an IPv6 address (brackets and a
// zone allowed), "localhost"; any other name is Public.
AddressScope ScopeOfHost(std::string_view host);
// The scope of a socket address (IPv4, IPv6, IPv4-mapped IPv6).
AddressScope ScopeOfSocketAddress(const sockaddr* address);
// Whether a redirect hop may connect to an address of `target` scope when
// the request went to `origin`.
bool RedirectMayReach(AddressScope origin, AddressScope target);

// Scheme ("http", lower case), host (lower case, without brackets) and port
// of an absolute URL; false when it is not one.
struct UrlHost {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
};
bool SplitUrlHost(std::string_view url, UrlHost* out);

// The verdict on a redirect from `from` (the URL just answered) to `to`
// (absolute) for a request that began at `origin`.
RedirectVerdict CheckRedirect(std::string_view origin, std::string_view from, std::string_view to);

}  // namespace platform::net
