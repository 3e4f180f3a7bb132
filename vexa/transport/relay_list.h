// The relay server list of a call: groups separated by "|", items inside a
// group by ";", each item "UDP:", "TCP:" or "SSL:" (any case) then host:port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa::transport {

enum class RelayProtocol : int { Udp = 0, Tcp = 1, SslTcp = 2 };

struct RelayAddress {
  RelayProtocol protocol = RelayProtocol::Udp;
  std::string host;  // as written: a host name or a dotted address
  std::uint16_t port = 0;
  bool operator==(const RelayAddress&) const = default;
};

// One relay server: its addresses in item order.
using RelayServer = std::vector<RelayAddress>;

// Items shorter than 13 characters, with another prefix, or whose host:port
// does not parse are skipped; groups left empty are dropped.
std::vector<RelayServer> ParseRelayServers(const std::string& text);

// host ":" port with a non-empty host and a decimal port 0..65535.
bool ParseHostPort(const std::string& text, std::string* host, std::uint16_t* port);

}  // namespace vexa::transport
