// Proxy tunnelling and the port loop: exact handshake bytes against fake
// proxies on loopback, every reply case (also split at each byte), and real
// tinyproxy and danted carrying a connection to a loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "core/net/data_loader.h"
#include "core/net/socket_connection.h"
#include "tests/core/net/proxy_settings.h"
#include "tests/servers/loopback_server.h"
#include "tests/servers/real_proxies.h"
#include "tests/support/require_tool.h"

namespace {

using velkin_test::LoopbackConnection;
using velkin_test::LoopbackServer;
using net_test::Proxy;
using net_test::U;

// Drives connections through proxy handshakes and lists of destination ports, and checks what goes
// over the wire. Tunnel opens a TestConnection and calls ConnectTo; a FakeProxy records the
// request bytes, answers from a script, then writes HELLO as the destination would. OnConnected
// reads that greeting, so a handshake that takes too much or too little of a reply fails the
// connection. Handlers run beside the blocking client, which is why shared results are atomic or
// locked. A successful connection also updates a port memory shared through one instance, so tests
// choose whether to consult it.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}
// Takes two digits at a time, so "005a" gives the bytes 0 and 90. An odd last digit is dropped,
// and std::stoi throws when a pair such as "zz" holds no number.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// A connection whose destination greets with "HELLO" once the tunnel stands.
struct TestConnection : XOBRA_CSocketConnection {
  // Turned off where the result must not depend on a greeting: OnConnected then accepts without
  // reading.
  bool expect_greeting = true;
  std::atomic<int> connected{0};
  // Zero accepts the connection and 1 rejects it. Reading exactly HELLO shows that the handshake
  // consumed its reply to the last byte: one left unread would shift the text, and one taken too
  // many would leave four to read.
  int OnConnected() override {
    ++connected;
    if (!expect_greeting) return 0;
    char b[5];
    return Receive(b, 5, 3000) == 5 && std::memcmp(b, "HELLO", 5) == 0 ? 0 : 1;
  }
};

// A fake proxy: reads `expect.size()` bytes into `got`, answers `reply`
// (split after `split` bytes when not npos), then greets as the destination.
struct FakeProxy {
  std::string expect_prefix_only;
  // Written by the server's handler and read by the test, so both go through the mutex below.
  std::string got;
  std::mutex lock;
  // Declared last, so it is destroyed before the string and the mutex its handler uses.
  std::unique_ptr<LoopbackServer> server;
  // Each pair is a byte count to read and the reply to send once those bytes are in. The pairs run
  // in order on one connection, and the same split applies to each reply that is longer than it.
  FakeProxy(std::vector<std::pair<std::size_t, std::string>> exchanges, std::size_t split = std::string::npos) {
    server = std::make_unique<LoopbackServer>([this, exchanges, split](LoopbackConnection& c) {
      for (const auto& [n, reply] : exchanges) {
        std::string in = c.Read(n);
        {
          std::lock_guard<std::mutex> g(lock);
          got += in;
        }
        // For an 8-byte reply, split 3 sends 3 and then 5 bytes, split 0 an empty part and then
        // the whole, and split 8 or npos a single write.
        if (split != std::string::npos && split < reply.size()) {
          c.Write(reply.substr(0, split));
          // The pause gives the client time to see the first part alone, so it has to go on
          // reading for the rest.
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          c.Write(reply.substr(split));
        } else {
          c.Write(reply);
        }
      }
      c.Write("HELLO");
      c.ReadSome();
    });
  }
  std::string Got() {
    std::lock_guard<std::mutex> g(lock);
    return got;
  }
};

// Makes one ConnectTo call with an unset stop event. The last argument skips the port memory, so a
// port remembered from an earlier test cannot change the order of tries.
bool Tunnel(TestConnection& conn, const XOBRA_ProxyInfo& proxy, const std::string& address) {
  auto stop = platform::sync::Event::Create(true, false);
  conn.Open(0, stop);
  return conn.ConnectTo(proxy, U(address), 3000, 3000, true);
}

TEST(ProxyTest, HttpConnectBytesWithoutAndWithBasicAuth) {
  {
    const std::string req = "CONNECT example.com:5190 HTTP/1.1\r\nConnection: Keep-Alive\r\nUser-agent: Mozilla/4.0\r\n\r\n";
    // The extra X header has to be consumed up to the blank line, or OnConnected would read it in
    // place of HELLO.
    FakeProxy proxy({{req.size(), "HTTP/1.0 200 Connection established\r\nX: y\r\n\r\n"}});
    TestConnection conn;
    EXPECT_TRUE(Tunnel(conn, Proxy(1, "127.0.0.1", proxy.server->Port()), "example.com:5190"));
    EXPECT_EQ(proxy.Got(), req);
  }
  {
    // "user:pa ss" in base64 is dXNlcjpwYSBzcw==.
    const std::string req =
        "CONNECT 10.1.2.3:443 HTTP/1.1\r\nConnection: Keep-Alive\r\nUser-agent: Mozilla/4.0\r\n"
        "Proxy-Authorization: Basic dXNlcjpwYSBzcw==\r\n\r\n";
    FakeProxy proxy({{req.size(), "HTTP/1.1 200 OK\r\n\r\n"}});
    TestConnection conn;
    EXPECT_TRUE(Tunnel(conn, Proxy(1, "127.0.0.1", proxy.server->Port(), "user", "pa ss"), "http://10.1.2.3:443/x"));
    EXPECT_EQ(proxy.Got(), req);
  }
}

TEST(ProxyTest, HttpProxyPortZeroUsesTheServerText) {
  const std::string req = "CONNECT h:80 HTTP/1.1\r\nConnection: Keep-Alive\r\nUser-agent: Mozilla/4.0\r\n\r\n";
  FakeProxy proxy({{req.size(), "HTTP/1.0 200 OK\r\n\r\n"}});
  TestConnection conn;
  EXPECT_TRUE(Tunnel(conn, Proxy(1, "127.0.0.1:" + std::to_string(proxy.server->Port()), 0), "h"));
  EXPECT_EQ(proxy.Got(), req);
}

TEST(ProxyTest, Http407FailsThatPortAndTheNextIsTried) {
  std::atomic<int> calls{0};
  // One handler serves both attempts: each destination port gets a fresh connection to the proxy,
  // and the call count tells them apart.
  LoopbackServer proxy([&](LoopbackConnection& c) {
    std::string req = c.ReadUntil("\r\n\r\n");
    if (++calls == 1) {
      c.Write("HTTP/1.0 407 Proxy Authentication Required\r\n\r\n");
      return;
    }
    // Reply and greeting share one write, so the header reader must stop at the blank line and
    // leave HELLO for OnConnected.
    c.Write("HTTP/1.0 200 OK\r\n\r\nHELLO");
    c.ReadSome();
  });
  TestConnection conn;
  // The braces list ports in the order of trying: 2042 meets the 407, then 443 gets the 200.
  EXPECT_TRUE(Tunnel(conn, Proxy(1, "127.0.0.1", proxy.Port()), "dest:{2042;443}"));
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(conn.GetCurrentPort(), 443);
  // The current address holds the one port that worked, not the list it came from.
  EXPECT_EQ(std::u16string(conn.GetCurrentAddress().View()), u"dest:443");
}

TEST(ProxyTest, Socks4RequestBytesAndReplies) {
  // Host name (SOCKS4a): 04 01, port 5190 = 0x1446, 00 00 00 01, 00, "host", 00.
  const std::string name_req = FromHex("04011446000000010068" "6f737400");
  const std::string ip_req = FromHex("04011446" "0a000001" "00");
  const std::string granted = FromHex("005a000000000000");
  // Nine runs, split 0 to 8, so the 8-byte reply is cut at each place and also sent whole.
  for (std::size_t split = 0; split <= granted.size(); ++split) {
    FakeProxy proxy({{name_req.size(), granted}}, split);
    TestConnection conn;
    EXPECT_TRUE(Tunnel(conn, Proxy(4, "127.0.0.1", proxy.server->Port()), "host:5190")) << split;
    EXPECT_EQ(Hex(proxy.Got()), Hex(name_req));
  }
  {
    FakeProxy proxy({{ip_req.size(), granted}});
    TestConnection conn;
    EXPECT_TRUE(Tunnel(conn, Proxy(4, "127.0.0.1", proxy.server->Port()), "10.0.0.1:5190"));
    EXPECT_EQ(Hex(proxy.Got()), Hex(ip_req));
  }
  {
    // The second reply byte decides: 5a grants the request and 5b refuses it. The fake still
    // writes HELLO afterwards, so the zero count below shows that the hook was not reached.
    FakeProxy proxy({{name_req.size(), FromHex("005b000000000000")}});
    TestConnection conn;
    EXPECT_FALSE(Tunnel(conn, Proxy(4, "127.0.0.1", proxy.server->Port()), "host:5190"));
    EXPECT_EQ(conn.connected.load(), 0);
  }
  {
    // A short reply, then silence: the handshake time-out ends the attempt.
    LoopbackServer short_proxy([&](LoopbackConnection& c) {
      c.Read(name_req.size());
      c.Write(FromHex("005a0000"));
      c.ReadSome();
    });
    TestConnection conn;
    // With the check off OnConnected would accept, so a false result has to come from the
    // handshake itself.
    conn.expect_greeting = false;
    auto stop = platform::sync::Event::Create(true, false);
    conn.Open(0, stop);
    conn.SetProxyHandshakeTimeout(200);
    EXPECT_FALSE(conn.ConnectTo(Proxy(4, "127.0.0.1", short_proxy.Port()), U("host:5190"), 3000, 3000, true));
    EXPECT_EQ(conn.connected.load(), 0);
  }
}

// One SOCKS5 conversation in hex, in wire order: greeting and choice, optional password step,
// request and reply. An empty auth_hex or request_hex means that the proxy script ends without
// that step.
struct Socks5Case {
  const char* name;
  std::string user;
  std::string greeting_hex;
  std::string choice_hex;
  std::string auth_hex;        // expected sub-negotiation (empty: none)
  std::string auth_reply_hex;
  std::string address;
  std::string request_hex;
  std::string reply_hex;
  bool ok;
};

TEST(ProxyTest, Socks5Table) {
  // The user decides the greeting: without one it offers method 00 (050100), with one 00 and 02
  // (05020002). The password step is 01, then length and text twice: 01 "u", 02 "pw". In replies
  // the fourth byte gives the address type: 01 is followed by 4 bytes, 04 by 16, and 03 by a
  // length byte, here 0a for ten characters; two port bytes close the reply.
  const Socks5Case cases[] = {
      {"no auth, name, bound name of 10", "", "050100", "0500", "", "", "host:5190", "050100030468" "6f7374" "1446",
       "0500000" "30a" "31323334353637383930" "0050", true},
      {"user/password, IPv4, bound IPv4", "u", "05020002", "0502", "0101" "75" "02" "7077", "0100", "10.0.0.1:80",
       "05010001" "0a000001" "0050", "05000001" "7f000001" "0050", true},
      {"bound IPv6", "", "050100", "0500", "", "", "10.0.0.1:80", "05010001" "0a000001" "0050",
       "05000004" "00000000000000000000000000000001" "0050", true},
      {"refused connect", "", "050100", "0500", "", "", "10.0.0.1:80", "05010001" "0a000001" "0050",
       "05050001" "7f000001" "0050", false},
      {"unknown address type", "", "050100", "0500", "", "", "10.0.0.1:80", "05010001" "0a000001" "0050",
       "05000009" "7f000001" "0050", false},
      {"bad password", "u", "05020002", "0502", "0101" "75" "02" "7077", "0101", "", "", "", false},
      {"method 02 without a user", "", "050100", "0502", "", "", "", "", "", false},
      {"no acceptable method", "", "050100", "05ff", "", "", "", "", "", false},
      {"wrong version", "", "050100", "0400", "", "", "", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::size_t, std::string>> exchanges;
    // The order of these pushes is the order on the wire, and each size comes from the expected
    // bytes, so the fake answers once that many have arrived.
    exchanges.push_back({FromHex(c.greeting_hex).size(), FromHex(c.choice_hex)});
    if (!c.auth_hex.empty()) exchanges.push_back({FromHex(c.auth_hex).size(), FromHex(c.auth_reply_hex)});
    if (!c.request_hex.empty()) exchanges.push_back({FromHex(c.request_hex).size(), FromHex(c.reply_hex)});
    const std::size_t reply_size = FromHex(c.reply_hex).size();
    // Each split of the connect reply (the part whose length is read from
    // the reply itself); one run for the failing cases.
    const std::size_t splits = c.ok ? reply_size : 0;
    // The bound is inclusive, so the first row with its 17-byte reply runs 18 times. A failing row
    // has a bound of 0 and runs once, unsplit.
    for (std::size_t split = 0; split <= splits; ++split) {
      FakeProxy proxy(exchanges, c.ok ? split : std::string::npos);
      TestConnection conn;
      conn.SetProxyHandshakeTimeout(500);
      std::string address = c.address.empty() ? "10.0.0.1:80" : c.address;
      EXPECT_EQ(Tunnel(conn, Proxy(5, "127.0.0.1", proxy.server->Port(), c.user, "pw"), address), c.ok) << split;
      std::string expected = c.greeting_hex + c.auth_hex + (c.ok || !c.request_hex.empty() ? c.request_hex : "");
      if (c.ok) {
        EXPECT_EQ(Hex(proxy.Got()), expected);
        EXPECT_EQ(conn.connected.load(), 1);
      }
    }
  }
}

// Three connections share the port memory. The first one stores the port that worked, the second
// finds it there, and the third goes past it, so the blocks depend on their order.
TEST(PortLoopTest, FirstPortRefusedSecondUsedAndRemembered) {
  std::atomic<int> hits_a{0};
  LoopbackServer b([](LoopbackConnection& c) {
    c.Write("HELLO");
    c.ReadSome();
  });
  // Nothing listens on this port, so the first entry of the list is refused and the loop moves on.
  const std::uint16_t a = LoopbackServer::UnusedPort();
  const std::string address = "localhost:{" + std::to_string(a) + ";" + std::to_string(b.Port()) + "}";
  {
    TestConnection conn;
    auto stop = platform::sync::Event::Create(true, false);
    conn.Open(0, stop);
    // A default proxy connects directly, and the last argument, false, lets the port memory take
    // part.
    ASSERT_TRUE(conn.ConnectTo(XOBRA_ProxyInfo(), U(address), 2000, 2000, false));
    EXPECT_EQ(conn.GetCurrentPort(), b.Port());
    EXPECT_EQ(std::u16string(conn.GetConnectedHost().View()), u"localhost");
    // The memory is keyed by the host name without its port list, so a later list for localhost
    // finds the entry too.
    EXPECT_EQ(XOBRA_CPortMemory::Instance().Lookup(U("localhost")), b.Port());
  }
  // Now the first port answers too, but the remembered one goes first.
  LoopbackServer a_server([&](LoopbackConnection& c) {
    ++hits_a;
    c.Write("HELLO");
  });
  const std::string address2 = "localhost:{" + std::to_string(a_server.Port()) + ";" + std::to_string(b.Port()) + "}";
  {
    TestConnection conn;
    auto stop = platform::sync::Event::Create(true, false);
    conn.Open(0, stop);
    ASSERT_TRUE(conn.ConnectTo(XOBRA_ProxyInfo(), U(address2), 2000, 2000, false));
    EXPECT_EQ(conn.GetCurrentPort(), b.Port());
    // Zero hits show that the first port was not even tried, rather than tried and given up.
    EXPECT_EQ(hits_a.load(), 0);
  }
  {
    // Skipping the memory: list order, and the success updates the memory.
    TestConnection conn;
    auto stop = platform::sync::Event::Create(true, false);
    conn.Open(0, stop);
    ASSERT_TRUE(conn.ConnectTo(XOBRA_ProxyInfo(), U(address2), 2000, 2000, true));
    EXPECT_EQ(conn.GetCurrentPort(), a_server.Port());
    EXPECT_EQ(XOBRA_CPortMemory::Instance().Lookup(U("localhost")), a_server.Port());
  }
}

// The destination counts its connections, so falling back to a direct connection would show up as
// a hit. Types 3 and 7 name the destination itself as the proxy, so connecting before the type is
// rejected would be counted as well.
TEST(PortLoopTest, UnreachableProxyFailsAtOnceAndUnknownTypeFails) {
  std::atomic<int> hits{0};
  LoopbackServer dest([&](LoopbackConnection&) { ++hits; });
  TestConnection conn;
  auto stop = platform::sync::Event::Create(true, false);
  conn.Open(0, stop);
  const std::string address = "127.0.0.1:{" + std::to_string(dest.Port()) + ";" + std::to_string(dest.Port()) + "}";
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(conn.ConnectTo(Proxy(5, "127.0.0.1", LoopbackServer::UnusedPort()), U(address), 2000, 2000, true));
  EXPECT_EQ(std::u16string(conn.GetCurrentAddress().View()), u"127.0.0.1:" + std::u16string(U(std::to_string(dest.Port())).View()));
  // Two seconds is the time-out passed in; ending sooner means that the refusal was reported and
  // not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(conn.ConnectTo(Proxy(3, "127.0.0.1", dest.Port()), U(address), 2000, 2000, true));
  EXPECT_FALSE(conn.ConnectTo(Proxy(7, "127.0.0.1", dest.Port()), U(address), 2000, 2000, true));
  EXPECT_EQ(hits.load(), 0);
}

TEST(PortLoopTest, StopEventEndsTheLoop) {
  // The event and the counter are declared before the proxy and so outlive the handler that refers
  // to them.
  auto stop = platform::sync::Event::Create(true, false);
  std::atomic<int> calls{0};
  // The proxy sets the stop event and never answers the greeting.
  LoopbackServer proxy([&](LoopbackConnection& c) {
    ++calls;
    // Three bytes are the whole greeting without a user, 05 01 00, so the stop comes while the
    // client waits for the method choice.
    c.Read(3);
    stop->Set();
    c.ReadSome();
  });
  TestConnection conn;
  conn.Open(0, stop);
  EXPECT_FALSE(conn.ConnectTo(Proxy(5, "127.0.0.1", proxy.Port()), U("h:{1;2;3}"), 2000, 2000, true));
  // One call for a list of three ports: after the stop, ports 2 and 3 are not tried.
  EXPECT_EQ(calls.load(), 1);
  // Already set: nothing is tried.
  EXPECT_FALSE(conn.ConnectTo(XOBRA_ProxyInfo(), U("h:{1;2;3}"), 2000, 2000, true));
  EXPECT_EQ(calls.load(), 1);
}

// ---- real proxies ----

std::unique_ptr<LoopbackServer> Destination() {
  return std::make_unique<LoopbackServer>([](LoopbackConnection& c) {
    // The greeting satisfies OnConnected; after it the server echoes one line, which shows that
    // data passes both ways.
    c.Write("HELLO");
    std::string line = c.ReadUntil("\n");
    c.Write("echo:" + line);
  });
}

// Five bytes of "echo:" and five of "ping\n" make the ten expected. The ASSERT macros need a void
// function and return from this helper, not from the test that calls it.
void ExpectEcho(TestConnection& conn) {
  ASSERT_EQ(conn.Send("ping\n", 5), 5);
  char buf[10];
  ASSERT_EQ(conn.Receive(buf, 10, 3000), 10);
  EXPECT_EQ(std::string(buf, 10), "echo:ping\n");
}

TEST(RealProxyTest, TinyproxyConnectWithAndWithoutBasicAuth) {
  auto dest = Destination();
  for (bool auth : {false, true}) {
    SCOPED_TRACE(auth);
    velkin_test::RealTinyproxy tinyproxy(auth ? "vuser" : "", auth ? "vpass" : "");
    VELKIN_SKIP_UNLESS_AVAILABLE(tinyproxy.Ok(), tinyproxy.Why());
    {
      TestConnection conn;
      // The password is passed in both rounds, but Proxy ignores it when the user is empty, so the
      // first round sends no credentials.
      ASSERT_TRUE(Tunnel(conn, Proxy(1, "127.0.0.1", tinyproxy.Port(), auth ? "vuser" : "", "vpass"),
                      dest->Address()));
      ExpectEcho(conn);
    }
    // A wrong password can be tested only in the round where the proxy was started with
    // credentials.
    if (auth) {
      TestConnection conn;
      EXPECT_FALSE(Tunnel(conn, Proxy(1, "127.0.0.1", tinyproxy.Port(), "vuser", "wrong"), dest->Address()));
    }
  }
}

TEST(RealProxyTest, DanteSocks4AndSocks5WithPassword) {
  auto dest = Destination();
  velkin_test::RealDante dante("vuser", "vpass");
  VELKIN_SKIP_UNLESS_AVAILABLE(dante.Ok(), dante.Why());
  {
    TestConnection conn;
    ASSERT_TRUE(Tunnel(conn, Proxy(4, "127.0.0.1", dante.Port()), dest->Address()));
    ExpectEcho(conn);
  }
  {
    TestConnection conn;
    // The destination is given by name here, while the SOCKS4 case uses the server's own address
    // text.
    ASSERT_TRUE(Tunnel(conn, Proxy(5, "127.0.0.1", dante.Port(), "vuser", "vpass"), "localhost:" + std::to_string(dest->Port())));
    ExpectEcho(conn);
  }
  {
    TestConnection conn;
    EXPECT_FALSE(Tunnel(conn, Proxy(5, "127.0.0.1", dante.Port(), "vuser", "wrong"), dest->Address()));
  }
}

// ---- loaders ----

struct CountingLoader : XOBRA_CSocketDataLoader {
  CountingLoader(const std::string& url, XOBRA_ProxyInfo proxy, std::atomic<int>* events, std::atomic<bool>* destroyed)
      : XOBRA_CSocketDataLoader(0, 0, 7, 0, U(url), proxy, nullptr), events_(events), destroyed_(destroyed) {}
  ~CountingLoader() override {
    // May be null for a loader on the stack, where the test itself controls the lifetime.
    if (destroyed_) *destroyed_ = true;
  }
  int OnLoaderEvent(XOBRA_CLoaderEvent& e) override {
    if (e.code == XOBRA_LOADER_EVENT_CONNECTED && e.loaderId == 7 && e.loader == this) ++*events_;
    return 0;
  }
  std::atomic<int>* events_;
  std::atomic<bool>* destroyed_;
};

TEST(DataLoaderTest, UnknownTypeRaisesNothingAndResetConnectsDirectly) {
  LoopbackServer dest([](LoopbackConnection& c) { c.ReadSome(); });
  std::atomic<int> events{0};
  // The proxy port is the destination's own, and type 9 is not a known one, so Run has to fail
  // without an event.
  CountingLoader loader(dest.Address(), Proxy(9, "127.0.0.1", dest.Port()), &events, nullptr);
  EXPECT_EQ(loader.GetReceiveTimeout(), 10000);
  EXPECT_EQ(loader.GetSendTimeout(), 10000);
  EXPECT_FALSE(loader.Run());
  EXPECT_EQ(events.load(), 0);
  // Reset puts the proxy type back to 0, so the same loader then reaches the destination directly.
  loader.Reset();
  EXPECT_EQ(loader.GetProxy().type, 0);
  EXPECT_TRUE(loader.Run());
  EXPECT_EQ(events.load(), 1);
}

TEST(DataLoaderTest, StartedLoaderIsDestroyedAfterAFailedRun) {
  std::atomic<int> events{0};
  std::atomic<bool> destroyed{false};
  // Allocated with new and not deleted here: once started, the loader destroys itself after its
  // run, so the pointer must not be used after Start.
  auto* loader = new CountingLoader("127.0.0.1:" + std::to_string(LoopbackServer::UnusedPort()), XOBRA_ProxyInfo(),
                                    &events, &destroyed);
  // Start reports that the run began, not that it connected; the refused port shows up later.
  EXPECT_TRUE(loader->Start());
  // Polls for up to 300 times 10 ms, about 3 seconds, and stops as soon as the destructor has set
  // the flag.
  for (int i = 0; i < 300 && !destroyed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(destroyed.load());
  EXPECT_EQ(events.load(), 0);
}

}  // namespace
