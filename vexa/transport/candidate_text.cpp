/*
 * Converts candidate records to and from the JSON text that signalling carries, and holds local
 * records until they can be sent. WriteCandidateText and ReadCandidateText mirror each other: the
 * port travels as a string, and the address as dotted IPv4 or a host name, told apart again by
 * ParseDottedIPv4. PendingCandidates builds on the writer: Add files records under a string key,
 * and Flush writes each as a text of its own and forgets them. No lock is taken here, so callers
 * must serialise Add and Flush on one object.
 */
#include "vexa/transport/candidate_text.h"

#include <json/json.h>

#include <charconv>
#include <exception>
#include <memory>
#include <sstream>

namespace vexa::transport {

std::string FormatIPv4(std::uint32_t ip) {
  return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xff) + "." + std::to_string((ip >> 8) & 0xff) +
         "." + std::to_string(ip & 0xff);
}

bool ParseDottedIPv4(const std::string& text, std::uint32_t* ip) {
  std::uint32_t value = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (p == end || *p != '.') return false;
      ++p;
    }
    const char* start = p;
    unsigned n = 0;
    while (p != end && *p >= '0' && *p <= '9' && p - start < 3) n = n * 10 + static_cast<unsigned>(*p++ - '0');
    // No digit read means an empty part; three digits can still exceed 255, as in "300". A fourth
    // digit is left unread and fails the next dot or end check.
    if (p == start || n > 255) return false;
    value = (value << 8) | n;
  }
  if (p != end) return false;
  *ip = value;
  return true;
}

std::string CandidateRecord::AddressText() const { return host.empty() ? FormatIPv4(ipv4) : host; }

std::string WriteCandidateText(const std::vector<CandidateRecord>& candidates) {
  Json::Value root(Json::objectValue);
  Json::Value& list = root["candidate"] = Json::Value(Json::arrayValue);
  for (const CandidateRecord& c : candidates) {
    Json::Value o(Json::objectValue);
    o["generation"] = Json::UInt(c.generation);
    o["proto"] = c.protocol;
    o["priority"] = static_cast<double>(c.preference);
    o["ip"] = c.AddressText();
    // The reader takes the port only as a string, so a JSON number here would lose both port and
    // address on the way back.
    o["port"] = std::to_string(c.port);
    o["type"] = c.type;
    o["name"] = c.name;
    o["network_name"] = c.networkName;
    o["username"] = c.username;
    o["password"] = c.password;
    list.append(std::move(o));
  }
  // The styled (indented) form the peers exchange.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::StyledWriter writer;
  try {
    return writer.write(root);
  } catch (const std::exception&) {
    return std::string();
  }
#pragma GCC diagnostic pop
}

namespace {

// On an object, the const lookup yields a null value for a missing key without adding it, so a
// missing member and one of the wrong type both end as an empty string.
std::string StringMember(const Json::Value& o, const char* key) {
  const Json::Value& v = o[key];
  return v.isString() ? v.asString() : std::string();
}

}  // namespace

bool ReadCandidateText(const std::string& text, std::vector<CandidateRecord>* candidates) {
  candidates->clear();
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["stackLimit"] = 64;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  try {
    // The reader throws, rather than fails, on nesting past its stack limit.
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return false;
  } catch (const std::exception&) {
    return false;
  }
  if (!root.isObject()) return true;
  const Json::Value& list = root["candidate"];
  if (!list.isArray()) return true;
  for (const Json::Value& o : list) {
    CandidateRecord c;
    if (o.isObject()) {
      const Json::Value& generation = o["generation"];
      if (generation.isUInt()) c.generation = generation.asUInt();
      c.protocol = StringMember(o, "proto");
      const Json::Value& priority = o["priority"];
      if (priority.isNumeric()) c.preference = static_cast<float>(priority.asDouble());
      const std::string ip = StringMember(o, "ip");
      std::uint32_t value = 0;
      const std::string portText = StringMember(o, "port");
      unsigned port = 0;
      // from_chars alone accepts a leading number, so the check that it reached the last character
      // refuses "80x"; "70000" parses but fails the range.
      const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
      if (!portText.empty() && ec == std::errc() && end == portText.data() + portText.size() && port <= 65535) {
        c.port = static_cast<std::uint16_t>(port);
        if (ParseDottedIPv4(ip, &value)) {
          c.ipv4 = value;
        } else {
          c.host = ip;
        }
      }
      c.type = StringMember(o, "type");
      c.name = StringMember(o, "name");
      c.networkName = StringMember(o, "network_name");
      c.username = StringMember(o, "username");
      c.password = StringMember(o, "password");
    }
    // An element that is not an object still adds a default record, so positions match the array.
    candidates->push_back(std::move(c));
  }
  return true;
}

std::string PendingCandidates::Key(const CandidateRecord& c) {
  return c.name + c.type + c.protocol + c.AddressText() + std::to_string(c.port) + c.networkName;
}

void PendingCandidates::Add(const std::vector<CandidateRecord>& list) {
  for (const CandidateRecord& c : list) pending_[Key(c)] = c;
}

std::vector<std::string> PendingCandidates::Flush() {
  std::vector<std::string> texts;
  for (const auto& [key, c] : pending_) {
    std::string text = WriteCandidateText({c});
    if (!text.empty()) texts.push_back(std::move(text));
  }
  pending_.clear();
  return texts;
}

}  // namespace vexa::transport
