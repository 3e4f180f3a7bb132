// The statistics hub over real loopback TCP, with plain sockets as clients.
#include "vexa/transport/stats/tcp_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/clock/clock.h"
#include "tests/support/hex_bytes.h"
#include "tests/vexa/transport/loopback_client.h"

namespace vexa::transport::stats {
namespace {

using velkin_test::Bytes;
using velkin_test::Hex;
using vexa_transport_test::Client;
using vexa_transport_test::WaitFor;

// Owns one server on 127.0.0.1. With port 0 the system picks a free port, which the test then asks
// for; a fixed port or a changed timing is passed only where a test depends on it.
struct Hub {
  explicit Hub(std::uint16_t port = 0, ServerTiming timing = ServerTiming())
      : server(std::make_unique<TCPServer>(nullptr, ListenAddress{"127.0.0.1", port}, timing)) {}
  // ListenPort() is 0 until the server listens, which can be after its constructor has returned,
  // so a test calls this before connecting a client.
  std::uint16_t Port() {
    EXPECT_TRUE(WaitFor([&] { return server->ListenPort() != 0; }));
    return server->ListenPort();
  }
  // Compares the whole list, order included: {X, C} means that the client which connected first is
  // closed but still listed.
  bool WaitClients(const std::vector<int>& states) {
    return WaitFor([&] { return server->ClientStatesForTest() == states; });
  }
  std::unique_ptr<TCPServer> server;
};

constexpr int C = TCPServer::kStateConnected;
constexpr int X = TCPServer::kStateClosed;

TEST(StatServer, SendWithNoClientReturns) {
  Hub hub;
  hub.Port();
  const Bytes b = Hex("01 02 03");
  hub.server->Send(b.data(), b.size());
  EXPECT_TRUE(hub.server->ClientStatesForTest().empty());
}

TEST(StatServer, RecordReachesEveryClientFramed) {
  Hub hub;
  const std::uint16_t port = hub.Port();
  Client a(port), b(port), c(port);
  ASSERT_TRUE(a.connected() && b.connected() && c.connected());
  // The kernel can complete a client's connection before the hub has accepted it. Without this
  // wait the record could go out to fewer than three clients.
  ASSERT_TRUE(hub.WaitClients({C, C, C}));
  const Bytes payload = Hex("00 01 02 03 04 05 06 07 08 09");
  hub.server->Send(payload.data(), payload.size());
  // The frame is the payload length in two bytes, high byte first and not counting itself: 10
  // bytes give 00 0A.
  for (Client* client : {&a, &b, &c}) EXPECT_EQ(client->Read(12), Hex("00 0A 00 01 02 03 04 05 06 07 08 09"));
}

TEST(StatServer, ClientMessageForwardedToTheOthersOnly) {
  Hub hub;
  const std::uint16_t port = hub.Port();
  Client a(port), b(port), c(port);
  ASSERT_TRUE(hub.WaitClients({C, C, C}));
  // Sent in two pieces: the framing reassembles it.
  a.Write(Hex("00 03 61"));
  // The first two writes both end inside a message: this one finishes the 3-byte message and
  // brings only the length of the 1-byte one.
  a.Write(Hex("62 63 00 01"));
  a.Write(Hex("7A"));
  EXPECT_EQ(b.Read(8), Hex("00 03 61 62 63 00 01 7A"));
  EXPECT_EQ(c.Read(8), Hex("00 03 61 62 63 00 01 7A"));
  // Everyone's next bytes are the hub's own record: A did not get its own
  // message back, and B and C got it once.
  const Bytes marker = Hex("4D");
  hub.server->Send(marker.data(), marker.size());
  for (Client* client : {&a, &b, &c}) EXPECT_EQ(client->Read(3), Hex("00 01 4D"));
}

TEST(StatServer, TakenPortRetriedUntilFree) {
  // Hold a port on 127.0.0.1.
  const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so bind takes any free one and getsockname reads back which.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);
  socklen_t len = sizeof(addr);
  ::getsockname(blocker, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::uint16_t port = ntohs(addr.sin_port);

  ServerTiming timing;
  // At 20 ms a try, about five fall into the 100 ms sleep below.
  timing.listenRetryMs = 20;
  Hub hub(port, timing);
  // Several retries pass without listening.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(hub.server->ListenPort(), 0);
  ::close(blocker);
  EXPECT_EQ(hub.Port(), port);
  Client a(port);
  ASSERT_TRUE(hub.WaitClients({C}));
  const Bytes b = Hex("AA");
  hub.server->Send(b.data(), b.size());
  EXPECT_EQ(a.Read(3), Hex("00 01 AA"));
}

TEST(StatServer, ClosedClientStaysUntilTheSweep) {
  ServerTiming timing;
  // Long enough for the test to see {X, C} before the sweep takes the closed entry away.
  timing.sweepDelayMs = 300;
  Hub hub(0, timing);
  const std::uint16_t port = hub.Port();
  Client a(port), b(port);
  ASSERT_TRUE(hub.WaitClients({C, C}));
  a.Close();
  ASSERT_TRUE(hub.WaitClients({X, C}));
  const Bytes payload = Hex("55");
  hub.server->Send(payload.data(), payload.size());
  EXPECT_EQ(b.Read(3), Hex("00 01 55"));
  EXPECT_TRUE(hub.WaitClients({C}));
}

// Against the test clock, with the real 5 s delay: one sweep 5 s after the
// first close drops every closed client; a later close does not put it off.
TEST(StatServer, SweepFiveSecondsAfterTheFirstClose) {
  // Declared before the hub and so destroyed after it: the hub lives entirely on the test clock.
  platform::ScopedTestClock clock(platform::Clock::UnixSecondsToTicks(1700000000));
  constexpr std::int64_t kMs = platform::Clock::kTicksPerMillisecond;
  Hub hub;
  const std::uint16_t port = hub.Port();
  Client a(port), b(port), c(port);
  ASSERT_TRUE(hub.WaitClients({C, C, C}));
  a.Close();
  // The hub has to notice the close before the clock moves, or its 5 s would count from a later
  // moment.
  ASSERT_TRUE(hub.WaitClients({X, C, C}));
  platform::Clock::AdvanceForTest(4000 * kMs);
  b.Close();
  ASSERT_TRUE(hub.WaitClients({X, X, C}));
  // It is now 5 s since A closed but 1 s since B did, and both must go. If B's close had restarted
  // the delay, they would stay until 9 s.
  platform::Clock::AdvanceForTest(1000 * kMs);
  EXPECT_TRUE(hub.WaitClients({C}));
}

TEST(StatServer, DestructorClosesEverythingBeforeItReturns) {
  Hub hub;
  const std::uint16_t port = hub.Port();
  Client a(port);
  ASSERT_TRUE(hub.WaitClients({C}));
  // This leaves hub.server null, which is why the port was read beforehand. The open client must
  // see its connection end, and a new one must find no listener.
  hub.server.reset();
  EXPECT_TRUE(a.SeesClose());
  Client late(port);
  EXPECT_FALSE(late.connected());
}

}  // namespace
}  // namespace vexa::transport::stats
