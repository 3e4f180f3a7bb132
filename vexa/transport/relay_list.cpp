/*
 * Parses the relay list by splitting it twice, into groups and then items, and reading each item
 * on its own, so a bad item does not affect its neighbours.
 */
#include "vexa/transport/relay_list.h"

#include <cctype>
#include <charconv>

namespace vexa::transport {

namespace {

// Empty parts are kept: "a||b" gives three parts and an empty text gives one. The length check in
// ParseRelayServers() drops them later.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

}  // namespace

bool ParseHostPort(const std::string& text, std::string* host, std::uint16_t* port) {
  // The last colon separates the port. A text such as "::1:80" gives the host "::1", which the
  // character check then refuses.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  unsigned value = 0;
  const char* first = text.data() + colon + 1;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, value);
  // Trailing characters as in "80x" fail, and so does 65536. The outputs are written only after
  // all checks have passed.
  if (ec != std::errc() || end != last || value > 65535) return false;
  const std::string h = text.substr(0, colon);
  for (char c : h) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return false;
  }
  *host = h;
  *port = static_cast<std::uint16_t>(value);
  return true;
}

std::vector<RelayServer> ParseRelayServers(const std::string& text) {
  std::vector<RelayServer> servers;
  for (const std::string& group : Split(text, '|')) {
    RelayServer server;
    for (const std::string& item : Split(group, ';')) {
      // "UDP:a.io:3478" has exactly 13 characters and passes; "UDP:a.io:80" has 11 and is skipped.
      if (item.size() < 13) continue;
      std::string prefix = item.substr(0, 4);
      for (char& c : prefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      RelayAddress address;
      if (prefix == "UDP:") {
        address.protocol = RelayProtocol::Udp;
      } else if (prefix == "TCP:") {
        address.protocol = RelayProtocol::Tcp;
      } else if (prefix == "SSL:") {
        address.protocol = RelayProtocol::SslTcp;
      } else {
        continue;
      }
      if (!ParseHostPort(item.substr(4), &address.host, &address.port)) continue;
      server.push_back(std::move(address));
    }
    if (!server.empty()) servers.push_back(std::move(server));
  }
  return servers;
}

}  // namespace vexa::transport
