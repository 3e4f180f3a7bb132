/*
 * Checks the text formats that carry connection candidates and relay servers. Candidates are
 * written as JSON and read back, with tables of odd inputs showing which faults refuse the whole
 * text and which only leave fields empty. PendingCandidates collects records under a key, and
 * Flush turns each into its own text, which the tests read back with the same reader. The relay
 * tests split one string into servers and their items, dropping items that do not parse.
 */
#include <gtest/gtest.h>

#include "vexa/transport/candidate_text.h"
#include "vexa/transport/relay_list.h"

namespace vexa::transport {
namespace {

// The address is held with its first octet in the high byte, so 0x7f000001 is 127.0.0.1. The host
// field stays empty because a record carries either an address or a host name.
CandidateRecord Sample() {
  CandidateRecord c;
  c.name = "audio_rtp";
  c.protocol = "udp";
  c.ipv4 = 0x7f000001;
  c.port = 5000;
  c.preference = 0.5f;
  c.username = "uFrag";
  c.password = "pWord";
  c.type = "local";
  c.networkName = "lo";
  c.generation = 3;
  return c;
}

// Compares the exact text, so indentation, the alphabetical order of the members and the final
// newline all count. The port is written as quoted text, while generation and priority are plain
// numbers.
TEST(CandidateText, WritesTheStyledForm) {
  const std::string expected =
      "{\n"
      "   \"candidate\" : [\n"
      "      {\n"
      "         \"generation\" : 3,\n"
      "         \"ip\" : \"127.0.0.1\",\n"
      "         \"name\" : \"audio_rtp\",\n"
      "         \"network_name\" : \"lo\",\n"
      "         \"password\" : \"pWord\",\n"
      "         \"port\" : \"5000\",\n"
      "         \"priority\" : 0.5,\n"
      "         \"proto\" : \"udp\",\n"
      "         \"type\" : \"local\",\n"
      "         \"username\" : \"uFrag\"\n"
      "      }\n"
      "   ]\n"
      "}\n";
  EXPECT_EQ(WriteCandidateText({Sample()}), expected);
}

TEST(CandidateText, ReadsEveryField) {
  CandidateRecord host = Sample();
  host.ipv4 = 0;
  // With ipv4 at 0, the host name travels in the same "ip" member that holds the address in the
  // other record. The reader must tell the two apart for the round trip to match.
  host.host = "relay.example";
  host.protocol = "tcp";
  host.type = "relay";
  host.port = 443;
  std::vector<CandidateRecord> back;
  ASSERT_TRUE(ReadCandidateText(WriteCandidateText({Sample(), host}), &back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0], Sample());
  EXPECT_EQ(back[1], host);
}

// One input with its expected outcome. The fields from ipv4 on describe the first record and are
// ignored when count is 0.
struct ReadCase {
  const char* text;
  bool parses;
  std::size_t count;
  std::uint32_t ipv4;
  const char* host;
  std::uint16_t port;
  const char* type;
  std::uint32_t generation;
};

class CandidateTextRead : public testing::TestWithParam<ReadCase> {};

TEST_P(CandidateTextRead, Table) {
  const ReadCase& c = GetParam();
  std::vector<CandidateRecord> list;
  // The answer tells whether the text is valid JSON, not whether it held candidates: an object
  // without the "candidate" member succeeds with an empty list, while a truncated or empty text
  // fails.
  ASSERT_EQ(ReadCandidateText(c.text, &list), c.parses);
  ASSERT_EQ(list.size(), c.count);
  // Without this return, the checks below would index an empty list.
  if (c.count == 0) return;
  EXPECT_EQ(list[0].ipv4, c.ipv4);
  EXPECT_EQ(list[0].host, c.host);
  EXPECT_EQ(list[0].port, c.port);
  EXPECT_EQ(list[0].type, c.type);
  EXPECT_EQ(list[0].generation, c.generation);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CandidateTextRead,
    testing::Values(
        // "port" as decimal text; the broadcast address is an address, not a host name.
        ReadCase{R"({"candidate":[{"ip":"255.255.255.255","port":"9","type":"stun"}]})", true, 1, 0xffffffffu, "", 9,
                 "stun", 0},
        ReadCase{R"({"candidate":[{"ip":"10.1.2.3","port":"65535"}]})", true, 1, 0x0a010203u, "", 65535, "", 0},
        ReadCase{R"({"candidate":[{"ip":"turn.example","port":"3478"}]})", true, 1, 0, "turn.example", 3478, "", 0},
        // A port that is not decimal (or too large) leaves the address unset.
        ReadCase{R"({"candidate":[{"ip":"10.1.2.3","port":"12a"}]})", true, 1, 0, "", 0, "", 0},
        ReadCase{R"({"candidate":[{"ip":"10.1.2.3","port":"70000"}]})", true, 1, 0, "", 0, "", 0},
        // A number where text is expected is ignored; reading goes on.
        ReadCase{R"({"candidate":[{"ip":"10.1.2.3","port":5000,"type":7,"generation":"x"},{}]})", true, 2, 0, "", 0,
                 "", 0},
        // Missing members stay empty.
        ReadCase{R"({"candidate":[{"generation":4}]})", true, 1, 0, "", 0, "", 4},
        ReadCase{R"({"other":1})", true, 0, 0, "", 0, "", 0}, ReadCase{R"([1,2])", true, 0, 0, "", 0, "", 0},
        ReadCase{"{\"candidate\":[", false, 0, 0, "", 0, "", 0}, ReadCase{"", false, 0, 0, "", 0, "", 0}));

// The records a and b differ in port and so keep separate entries, while a2 differs from a only in
// preference and takes its place. Three additions therefore give two texts, with port 5000 ahead
// of 5002.
TEST(PendingCandidates, OneTextPerCandidateKeyedWithPort) {
  PendingCandidates pending;
  CandidateRecord a = Sample();
  CandidateRecord b = Sample();
  b.port = 5002;  // differs only in port: both are signalled
  CandidateRecord a2 = Sample();
  a2.preference = 0.25f;  // same key as a: replaces it
  pending.Add({a, b});
  pending.Add({a2});
  EXPECT_EQ(pending.size(), 2u);
  const std::vector<std::string> texts = pending.Flush();
  ASSERT_EQ(texts.size(), 2u);
  std::vector<CandidateRecord> first, second;
  ASSERT_TRUE(ReadCandidateText(texts[0], &first));
  ASSERT_TRUE(ReadCandidateText(texts[1], &second));
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first[0], a2);
  EXPECT_EQ(second[0], b);
  EXPECT_EQ(pending.size(), 0u);
  // Flush also empties the collection, so a candidate is handed out once and a second call has
  // nothing to return.
  EXPECT_TRUE(pending.Flush().empty());
}

// The parts are name, type, protocol, address, port and network name. Preference is not among
// them, which is why a record with a new preference replaces the old one.
TEST(PendingCandidates, KeyJoinsTheFieldsWithoutSeparators) {
  EXPECT_EQ(PendingCandidates::Key(Sample()), "audio_rtplocaludp127.0.0.15000lo");
}

// The bar separates servers and the semicolon separates the items of one server. The semicolon
// before the bar adds no empty item, so the first server has two items and the second has one.
TEST(RelayList, TheExampleGivesTwoServers) {
  const auto servers = ParseRelayServers("UDP:10.0.0.1:3478;TCP:10.0.0.1:443;|udp:10.0.0.2:3478");
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0], (RelayServer{{RelayProtocol::Udp, "10.0.0.1", 3478}, {RelayProtocol::Tcp, "10.0.0.1", 443}}));
  EXPECT_EQ(servers[1], (RelayServer{{RelayProtocol::Udp, "10.0.0.2", 3478}}));
}

struct RelayCase {
  const char* text;
  std::size_t servers;
  std::size_t firstItems;
};

class RelayListTable : public testing::TestWithParam<RelayCase> {};

TEST_P(RelayListTable, Items) {
  const auto servers = ParseRelayServers(GetParam().text);
  ASSERT_EQ(servers.size(), GetParam().servers);
  // The item count is checked only when a server exists, since servers[0] is invalid on an empty
  // list.
  if (!servers.empty()) EXPECT_EQ(servers[0].size(), GetParam().firstItems);
}

// A bad item is dropped without harming its neighbours: the FTP entry goes and the UDP one after
// it stays, giving one server with one item. A group left with no valid item produces no server at
// all.
INSTANTIATE_TEST_SUITE_P(Cases, RelayListTable,
                         testing::Values(RelayCase{"udp:1.2.3.4:5", 1, 1},         // 13 characters
                                         RelayCase{"UDP:1.2.3:5", 0, 0},           // 11 characters
                                         RelayCase{"ssl:relay.example:443", 1, 1},  // lower-case prefix
                                         RelayCase{"tcp:1.2.3.4:5;UDP:1.2.3.4:6", 1, 2},
                                         RelayCase{"FTP:1.2.3.4:5;UDP:1.2.3.4:6", 1, 1},  // unknown prefix
                                         RelayCase{"UDP:1.2.3.4:99999", 0, 0},           // port out of range
                                         RelayCase{"UDP:1.2.3.4-5678", 0, 0},            // no port
                                         RelayCase{"||UDP:1.2.3.4:5||;;|", 1, 1},        // empty groups
                                         RelayCase{"", 0, 0}));

// Prefixes match in any mix of cases, the items keep their order in the text, and ssl selects
// SslTcp.
TEST(RelayList, ProtocolsByPrefix) {
  const auto servers = ParseRelayServers("udp:1.2.3.4:5;Tcp:1.2.3.4:6;sSl:1.2.3.4:7");
  ASSERT_EQ(servers.size(), 1u);
  ASSERT_EQ(servers[0].size(), 3u);
  EXPECT_EQ(servers[0][0].protocol, RelayProtocol::Udp);
  EXPECT_EQ(servers[0][1].protocol, RelayProtocol::Tcp);
  EXPECT_EQ(servers[0][2].protocol, RelayProtocol::SslTcp);
}

}  // namespace

// Nesting past the reader's stack limit is a refused text, not an exception.
TEST(CandidateText, DeepNestingIsRefused) {
  std::vector<CandidateRecord> read;
  // The 200 opening brackets are all closed, so the text is well formed and only its depth can
  // cause the refusal.
  const std::string text = "{\"candidate\":" + std::string(200, '[') + std::string(200, ']') + "}";
  EXPECT_FALSE(ReadCandidateText(text, &read));
  EXPECT_TRUE(read.empty());
}

}  // namespace vexa::transport
