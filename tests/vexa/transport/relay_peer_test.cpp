// The relay-peer port against the loopback relay, on a clock the test moves.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/servers/relay_peer_test_server.h"
#include "vexa/transport/ice_relay_peer_probe.h"

namespace vexa::transport {
namespace {

using velkin_test::RelayPeerTestServer;

// Recognises a STUN binding request by its type 0x0001 and the magic cookie 0x2112A442 in bytes 4
// to 7. The size test comes first: 20 is the STUN header length and keeps the indexes in range.
// The casts are needed where char is signed, since 0xA4 would then compare as -92 and not 164.
bool IsBindingRequest(const std::string& b) {
  return b.size() >= 20 && b[0] == 0x00 && b[1] == 0x01 && static_cast<unsigned char>(b[4]) == 0x21 &&
         static_cast<unsigned char>(b[5]) == 0x12 && static_cast<unsigned char>(b[6]) == 0xA4 &&
         static_cast<unsigned char>(b[7]) == 0x42;
}

// Recounts the packets the server reports on each call; a match adds 1, other packets 0. The tests
// wait for at least one, so repeated checks do no harm.
int Checks(RelayPeerTestServer& server, bool tcp) {
  int n = 0;
  for (const auto& p : server.Packets()) n += p.tcp == tcp && IsBindingRequest(p.bytes);
  return n;
}

// Drains the network thread until `pred` holds (bounded).
template <class Pred>
bool Settle(RelayPeerProbe& probe, Pred pred) {
  // At most 2000 rounds with a sleep of 1 ms, so about two seconds of real time. The probe's own
  // clock is not moved here.
  for (int i = 0; i < 2000 && !pred(); ++i) {
    probe.Drain();
    if (!pred()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

// A plain UDP socket standing for the peer's relay address.
struct PeerSocket {
  // The zeroed port lets the system choose a free one, which getsockname then reads back. The
  // socket stays open for the object's lifetime, so the port cannot go to anyone else.
  PeerSocket() {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~PeerSocket() { ::close(fd); }
  // Takes the port in host order. The packet leaves from this socket's own address, which is how
  // the receiver can tell it from the relay's packets.
  void SendTo(std::uint16_t to, const std::string& bytes) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(to);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  int fd;
  std::uint16_t port;
};

TEST(RelayPeerPort, UdpThenTcpServer) {
  RelayPeerTestServer server;
  // A silent server takes in the checks without answering, so the port does not become writable
  // and its timeouts can be observed.
  server.SetSilent(true);
  // The order of the list is the order of the attempts: index 0 is the UDP server, index 1 the TCP
  // one.
  RelayPeerProbe probe({{RelayProtocol::Udp, "127.0.0.1", server.udp_port()},
                        {RelayProtocol::Tcp, "127.0.0.1", server.tcp_port()}});
  PeerSocket peer;
  ASSERT_TRUE(probe.Offer("relay", true, peer.port));
  // A check to A at once.
  ASSERT_TRUE(server.WaitFor([&] { return Checks(server, false) >= 1; }));
  // The wait above took real time, but the probe's clock has not moved, so no timeout can have
  // fired yet.
  EXPECT_EQ(probe.ServerIndex(), 0);
  EXPECT_TRUE(probe.Connected());

  // Not writable at 4000 ms: a TCP socket to B.
  probe.AdvanceMs(3999);
  // Stopping one millisecond short and then adding one pins the deadline to exactly 4000 ms.
  EXPECT_EQ(probe.ServerIndex(), 0);
  EXPECT_EQ(server.TcpAccepted(), 0);
  probe.AdvanceMs(1);
  // The change of server happens on the network thread, so the test has to drain it before the new
  // index shows.
  ASSERT_TRUE(Settle(probe, [&] { return probe.ServerIndex() == 1; }));
  ASSERT_TRUE(server.WaitFor([&] { return server.TcpAccepted() == 1; }));
  // A check once connected.
  ASSERT_TRUE(server.WaitFor([&] { return Checks(server, true) >= 1; }));
  EXPECT_TRUE(probe.Connected());

  // Still not writable at the 2000 ms check: the list is exhausted.
  probe.AdvanceMs(1999);
  // The second server gets 2000 ms where the first had 4000, again checked from both sides of the
  // deadline. In total the clock has moved 6000 ms when the port goes.
  EXPECT_TRUE(probe.Alive());
  probe.AdvanceMs(1);
  EXPECT_TRUE(Settle(probe, [&] { return !probe.Alive(); }));
}

TEST(RelayPeerPort, TcpServerClosingIsLeftAtOnce) {
  RelayPeerTestServer server;
  server.SetSilent(true);
  RelayPeerProbe probe({{RelayProtocol::Tcp, "127.0.0.1", server.tcp_port()},
                        {RelayProtocol::Udp, "127.0.0.1", server.udp_port()}});
  PeerSocket peer;
  ASSERT_TRUE(probe.Offer("relay", true, peer.port));
  ASSERT_TRUE(server.WaitFor([&] { return Checks(server, true) >= 1; }));
  // The clock is not advanced anywhere in this test, so the move to the UDP server can come from
  // the closed connection alone and not from a timeout.
  server.CloseTcp();
  ASSERT_TRUE(Settle(probe, [&] { return probe.ServerIndex() == 1; }));
  ASSERT_TRUE(server.WaitFor([&] { return Checks(server, false) >= 1; }));
}

TEST(RelayPeerPort, NoSocketForAnyServerRunsThroughTheListAndDestroys) {
  RelayPeerProbe probe({{RelayProtocol::Udp, "127.0.0.1", 9},
                        {RelayProtocol::Tcp, "127.0.0.1", 9},
                        {RelayProtocol::SslTcp, "127.0.0.1", 9}},
                       /*noSockets=*/true);
  // The offer is still accepted. The failure shows afterwards, when all three entries have been
  // tried without a socket and the port destroys itself.
  ASSERT_TRUE(probe.Offer("relay", true, 5000));
  // No clock movement needed.
  EXPECT_TRUE(Settle(probe, [&] { return !probe.Alive(); }));
}

TEST(RelayPeerPort, EmptyListMakesNoConnection) {
  RelayPeerProbe probe({});
  // Unlike a list whose servers all fail, an empty list makes the offer itself return false.
  EXPECT_FALSE(probe.Offer("relay", true, 5000));
}

TEST(RelayPeerPort, OnlyRelayCandidatesFromSignalling) {
  RelayPeerTestServer server;
  RelayPeerProbe probe({{RelayProtocol::Udp, "127.0.0.1", server.udp_port()}});
  struct Case {
    const char* type;
    bool signalled;
    bool made;
  } cases[] = {{"local", true, false},
               {"stun", true, false},
               {"relaypeer", true, false},
               {"relay", false, false},
               {"relay", true, true}};
  std::uint16_t port = 6000;
  // Each case gets its own port, 6000 to 6004, so a refusal cannot be due to an address that was
  // offered before. The type must be "relay" and the candidate signalled; four rows miss one of
  // the two.
  for (const Case& c : cases) EXPECT_EQ(probe.Offer(c.type, c.signalled, port++), c.made) << c.type;
}

TEST(RelayPeerPort, AnnouncesPortZeroUdp) {
  // There is no UDP server in this list, yet the candidate says udp with port 0, so neither value
  // is taken from the entries.
  RelayPeerProbe probe({{RelayProtocol::Tcp, "127.0.0.1", 9}, {RelayProtocol::SslTcp, "127.0.0.1", 9}});
  const auto candidates = probe.Candidates();
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].type, "relaypeer");
  EXPECT_EQ(candidates[0].protocol, "udp");
  EXPECT_EQ(candidates[0].port, 0);
  EXPECT_EQ(candidates[0].AddressText(), "127.0.0.1");
  EXPECT_EQ(candidates[0].username, "probeUfragAbcdef");
}

TEST(RelayPeerPort, PacketsOnlyFromTheCurrentServer) {
  RelayPeerTestServer server;
  server.SetSilent(true);
  RelayPeerProbe probe({{RelayProtocol::Udp, "127.0.0.1", server.udp_port()}});
  PeerSocket peer;
  ASSERT_TRUE(probe.Offer("relay", true, peer.port));
  const std::uint16_t local = probe.SocketPort();
  ASSERT_NE(local, 0);
  // The peer's packet is sent first, so a port that accepted packets from anywhere would count it
  // as well.
  peer.SendTo(local, "from the peer itself");
  server.SendUdp(local, "from the relay");
  ASSERT_TRUE(Settle(probe, [&] { return probe.AcceptedPackets() == 1; }));
  peer.SendTo(local, "again from the peer");
  server.SendUdp(local, "again from the relay");
  ASSERT_TRUE(Settle(probe, [&] { return probe.AcceptedPackets() == 2; }));
  // One more drain gives a late packet from the peer the chance to be counted before the final
  // check.
  probe.Drain();
  EXPECT_EQ(probe.AcceptedPackets(), 2);
}

TEST(RelayPeerPort, SetOptionReachesOnlyTheNextSocket) {
  RelayPeerTestServer server;
  server.SetSilent(true);
  RelayPeerTestServer second;
  second.SetSilent(true);
  RelayPeerProbe probe({{RelayProtocol::Udp, "127.0.0.1", server.udp_port()},
                        {RelayProtocol::Udp, "127.0.0.1", second.udp_port()}});
  PeerSocket peer;
  ASSERT_TRUE(probe.Offer("relay", true, peer.port));
  const int before = probe.SocketReceiveBuffer();
  probe.SetReceiveBuffer(40000);
  // The open socket keeps its old size. The option takes effect when the timeout below opens a
  // socket for the second server.
  EXPECT_EQ(probe.SocketReceiveBuffer(), before);
  probe.AdvanceMs(4000);
  ASSERT_TRUE(Settle(probe, [&] { return probe.ServerIndex() == 1; }));
  // Linux reports twice the size asked for.
  EXPECT_EQ(probe.SocketReceiveBuffer(), 80000);
  // If the default were already 80000, the check above would prove nothing.
  EXPECT_NE(before, 80000);
}

}  // namespace
}  // namespace vexa::transport
