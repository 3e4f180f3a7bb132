// Candidate texts: the unit of ICE candidates that travels through the call's
// signalling. A JSON object whose "candidate" member is an array of candidate
// objects, written indented.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vexa::transport {

// One ICE candidate as the transport signals it.
struct CandidateRecord {
  std::string name;      // channel name
  std::string protocol;  // "udp", "tcp", "ssltcp"
  std::string host;      // host name, when the address has one
  std::uint32_t ipv4 = 0;  // host order, when there is no host name
  std::uint16_t port = 0;
  float preference = 0.0f;
  std::string username;
  std::string password;
  std::string type;  // "local", "stun", "relay", "relaypeer", "relaypstn"
  std::string networkName;
  std::uint32_t generation = 0;

  // "ip": the host name when there is one, else the dotted IPv4 address.
  std::string AddressText() const;
  bool operator==(const CandidateRecord&) const = default;
};

std::string FormatIPv4(std::uint32_t ip);
// Dotted IPv4 (four decimal parts 0..255), including "255.255.255.255".
bool ParseDottedIPv4(const std::string& text, std::uint32_t* ip);

// The styled JSON text of `candidates`; empty when it cannot be written.
std::string WriteCandidateText(const std::vector<CandidateRecord>& candidates);
// Reads a text: false when it is not JSON; otherwise the elements of its
// "candidate" array in order (none when missing). A missing member, or one of
// the wrong type, leaves its field empty or 0; the address is set only when
// "port" is a decimal number 0..65535.
bool ReadCandidateText(const std::string& text, std::vector<CandidateRecord>* candidates);

// Local candidates waiting for the signalling sink, keyed by channel name,
// type, protocol, address text, port and network name (the port keeps two
// candidates on one address apart: two TCP candidates, two allocations).
class PendingCandidates {
 public:
  static std::string Key(const CandidateRecord& c);
  // Stores each, replacing one with the same key.
  void Add(const std::vector<CandidateRecord>& list);
  // Every pending candidate in key order, each as its own text (a candidate
  // that cannot be written is skipped); empties the map.
  std::vector<std::string> Flush();
  std::size_t size() const { return pending_.size(); }

 private:
  std::map<std::string, CandidateRecord> pending_;
};

}  // namespace vexa::transport
