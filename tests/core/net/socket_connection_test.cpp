// The blocking stream-socket connection against in-test TCP and TLS peers
// on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core/net/socket_connection_base.h"
#include "platform/net/stream_socket.h"
#include "tests/servers/loopback_server.h"
#include "tests/servers/test_pki.h"
#include "tests/support/require_tool.h"

namespace {

using velkin_test::LoopbackConnection;
using velkin_test::LoopbackServer;
using Clock = std::chrono::steady_clock;

// Checks blocking connects, reads, sends and TLS upgrades by running a small scripted peer for
// each test and comparing byte counts, results and elapsed time. Addr widens the peer's ASCII
// address for Connect, which returns 0 on success, while a failed read or send gives -1. Many
// peers end in ReadSome to stay connected and silent, so tests send one byte to let them go. The
// TLS tests share a CA setting that belongs to no single connection, which the fixture sets before
// and replaces after each one. The last two tests use the asynchronous socket directly and wait on
// events set by its completion handlers.
std::u16string Addr(const LoopbackServer& s, const char* prefix = "") {
  std::string a = std::string(prefix) + s.Address();
  return std::u16string(a.begin(), a.end());
}

// Elapsed whole milliseconds, cut and not rounded: 299.9 ms counts as 299. The steady clock keeps
// changes of the system time out of the result.
long Ms(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

TEST(SocketConnectionTest, ConnectWithSchemeAndPathAndDefaults) {
  LoopbackServer server([](LoopbackConnection& c) { c.Write("hi"); });
  XOBRA_CWinRTSocketConnection conn;
  // The scheme in front and the path behind are ignored for connecting. The temporary string lives
  // until the call returns, so its c_str pointer is valid throughout.
  ASSERT_EQ(conn.Connect(Addr(server, "http://").append(u"/a/b").c_str(), 2000), 0);
  char buf[2];
  EXPECT_EQ(conn.Receive(buf, 2, 2000), 2);
  EXPECT_EQ(std::string(buf, 2), "hi");
  // Asking for zero bytes returns 0 and does not count as a failure.
  EXPECT_EQ(conn.Receive(buf, 0, 2000), 0);
  conn.SetReceiveTimeout(5);
  conn.SetSendTimeout(6);
  conn.SetProxyHandshakeTimeout(7);
  // Close discards the three values set above and restores the defaults, so time-outs have to be
  // set again after it.
  conn.Close();
  EXPECT_EQ(conn.GetReceiveTimeout(), -1);
  EXPECT_EQ(conn.GetSendTimeout(), -1);
  EXPECT_EQ(conn.GetProxyHandshakeTimeout(), 2000);
}

TEST(SocketConnectionTest, RefusedPortAndBadPortFail) {
  XOBRA_CWinRTSocketConnection conn;
  std::string a = "127.0.0.1:" + std::to_string(LoopbackServer::UnusedPort());
  EXPECT_EQ(conn.Connect(std::u16string(a.begin(), a.end()).c_str(), 2000), -1);
  // 70000 is above 65535, the highest port, and gives the same -1 as a refused connection.
  EXPECT_EQ(conn.Connect(u"127.0.0.1:70000", 2000), -1);
}

// An end of stream after some data is not an error: both reads ask for 20 bytes and return the 10
// that came. The peer's handler runs once for each of the two connections.
TEST(SocketConnectionTest, PeerClosesEarly) {
  LoopbackServer server([](LoopbackConnection& c) {
    c.Write("0123456789");
    c.Close();
  });
  for (bool all : {false, true}) {
    XOBRA_CWinRTSocketConnection conn;
    ASSERT_EQ(conn.Connect(Addr(server).c_str(), 2000), 0);
    char buf[20];
    int n = all ? conn.ReceiveAll(buf, 20, 3000) : conn.Receive(buf, 20, 3000);
    EXPECT_EQ(n, 10);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
  }
}

TEST(SocketConnectionTest, SilentPeerTimesOut) {
  LoopbackServer server([](LoopbackConnection& c) { c.ReadSome(); });
  XOBRA_CWinRTSocketConnection conn;
  ASSERT_EQ(conn.Connect(Addr(server).c_str(), 2000), 0);
  char buf[4];
  auto start = Clock::now();
  EXPECT_EQ(conn.Receive(buf, 4, 300), -1);
  // The lower bound sits 20 ms under the 300 ms asked for to allow for timer grain; the upper one
  // leaves room for a busy machine.
  EXPECT_GE(Ms(start), 280);
  EXPECT_LT(Ms(start), 2500);
  // 0 picks the receive time-out.
  conn.SetReceiveTimeout(100);
  start = Clock::now();
  EXPECT_EQ(conn.Receive(buf, 4, 0), -1);
  EXPECT_LT(Ms(start), 2000);
  conn.Send("x", 1);  // lets the peer go
}

TEST(SocketConnectionTest, StopEventEndsBlockedReceivePromptly) {
  LoopbackServer server([](LoopbackConnection& c) { c.ReadSome(); });
  auto stop = platform::sync::Event::Create(true, false);
  // A local subclass sets the stop event and the open flag from inside the connection, before
  // Connect is called.
  struct Conn : XOBRA_CWinRTSocketConnection {
    void OpenWith(XOBRA_EVENT e) {
      m_stopEvent = std::move(e);
      m_open = 1;
    }
  } conn;
  conn.OpenWith(stop);
  // The assertion stands before the thread starts: returning past a std::thread that was not
  // joined would end the process.
  ASSERT_EQ(conn.Connect(Addr(server).c_str(), 2000), 0);
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop->Set();
  });
  char buf[4];
  auto start = Clock::now();
  // With -1 there is no time-out to end the wait, and the peer sends nothing, so the stop event
  // set after 100 ms must do it.
  EXPECT_EQ(conn.Receive(buf, 4, -1), -1);
  EXPECT_LT(Ms(start), 2000);
  setter.join();
  // The event stays set after it has ended the receive, so a check with no waiting time still sees
  // it.
  EXPECT_TRUE(conn.WaitForStop(0));
  // Every later wait fails at once too.
  EXPECT_EQ(conn.Send("x", 1), -1);
}

TEST(SocketConnectionTest, ReceiveUntilLeavesTheRestUnread) {
  LoopbackServer server([](LoopbackConnection& c) {
    // Byte by byte, so every split of the line is seen.
    for (char ch : std::string("abc\ndef")) {
      c.Write(std::string(1, ch));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    c.ReadSome();
  });
  XOBRA_CWinRTSocketConnection conn;
  ASSERT_EQ(conn.Connect(Addr(server).c_str(), 2000), 0);
  char buf[1024];
  // The count includes the terminator: "abc" and the line end make 4.
  EXPECT_EQ(conn.ReceiveUntil(buf, 1024, "\n", 1, 2000), 4);
  EXPECT_EQ(std::string(buf, 4), "abc\n");
  // Nothing past the line end was taken, so the next read gets "def" in full.
  EXPECT_EQ(conn.Receive(buf, 3, 2000), 3);
  EXPECT_EQ(std::string(buf, 3), "def");
  conn.Send("x", 1);
}

// Both terminated reads fail when `capacity` bytes hold no terminator.
void ExpectNoTerminatorWithinCapacity(int (XOBRA_CWinRTSocketConnection::*read)(void*, int, const void*, int, int)) {
  // Takes the read as a member pointer, so both methods meet the same peer.
  LoopbackServer server([](LoopbackConnection& c) {
    c.Write("abcdef");
    c.ReadSome();
  });
  XOBRA_CWinRTSocketConnection conn;
  ASSERT_EQ(conn.Connect(Addr(server).c_str(), 2000), 0);
  char buf[4];
  // The buffer is full after "abcd" with no line end among those bytes, and the read reports -1,
  // not a count of 4.
  EXPECT_EQ((conn.*read)(buf, 4, "\n", 1, 2000), -1);
  conn.Send("x", 1);
}

TEST(SocketConnectionTest, ReceiveUntilCapacityWithoutTerminator) {
  ExpectNoTerminatorWithinCapacity(&XOBRA_CWinRTSocketConnection::ReceiveUntil);
}

TEST(SocketConnectionTest, ReceiveLastUntilTakesWhatArrivedInFewLoads) {
  LoopbackServer server([](LoopbackConnection& c) {
    // The terminator split over two writes, and bytes after it.
    c.Write("127.0.0.1:5");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.Write("190\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.Write("\nrest");
    c.ReadSome();
  });
  XOBRA_CWinRTSocketConnection conn;
  ASSERT_EQ(conn.Connect(Addr(server).c_str(), 2000), 0);
  char buf[1024];
  // The address has 14 characters and the terminator 2, so 16. The terminator must be recognised
  // although its two bytes arrive in different writes, and "rest", sent together with the line
  // end, is not counted.
  EXPECT_EQ(conn.ReceiveLastUntil(buf, 1024, "\r\n", 2, 2000), 16);
  EXPECT_EQ(std::string(buf, 16), "127.0.0.1:5190\r\n");
  conn.Send("x", 1);
}

TEST(SocketConnectionTest, ReceiveLastUntilFailsWithoutTerminator) {
  ExpectNoTerminatorWithinCapacity(&XOBRA_CWinRTSocketConnection::ReceiveLastUntil);
  // The peer's end before the terminator fails too.
  LoopbackServer closing([](LoopbackConnection& c) { c.Write("abc"); });
  XOBRA_CWinRTSocketConnection second;
  ASSERT_EQ(second.Connect(Addr(closing).c_str(), 2000), 0);
  char more[64];
  // Unlike Receive and ReceiveAll, which return what came before the end, a read that needs a
  // terminator fails and gives no partial count.
  EXPECT_EQ(second.ReceiveLastUntil(more, 64, "\n", 1, 2000), -1);
}

// Two blocks of 100000 bytes go out in two calls. Each call must report its full size, and the
// peer must see the first block complete before the second begins.
TEST(SocketConnectionTest, SendIsWholeAndSerialised) {
  // Lock and string are declared before the server whose handler fills them, so they outlive it.
  std::mutex lock;
  std::string received;
  LoopbackServer server([&](LoopbackConnection& c) {
    // The text is gathered outside the lock and stored in one step, so the test sees either an
    // empty string or the final one.
    std::string all = c.Read(200000);
    std::lock_guard<std::mutex> g(lock);
    received = std::move(all);
  });
  auto got_size = [&] {
    std::lock_guard<std::mutex> g(lock);
    return received.size();
  };
  {
    XOBRA_CWinRTSocketConnection conn;
    ASSERT_EQ(conn.Connect(Addr(server).c_str(), 2000), 0);
    std::string block(100000, 'a');
    std::string block2(100000, 'b');
    EXPECT_EQ(conn.Send(block.data(), static_cast<int>(block.size())), 100000);
    EXPECT_EQ(conn.Send(block2.data(), static_cast<int>(block2.size())), 100000);
  }
  // The sends can return before the peer has read everything, so this polls for up to 200 times 10
  // ms, about 2 seconds.
  for (int i = 0; i < 200 && got_size() < 200000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string got;
  {
    std::lock_guard<std::mutex> g(lock);
    got = received;
  }
  ASSERT_EQ(got.size(), 200000u);
  // The first b at index 100000 means that exactly the block of a's stands before it, with nothing
  // mixed in.
  EXPECT_EQ(got.find('b'), 100000u);
}

// Supplies test certificates and makes their CA trusted for the length of one test. Tests may
// change the CA file themselves, since TearDown sets it again.
class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without certificates the tests are skipped, not failed, because the tool that makes them may
    // be absent.
    VELKIN_SKIP_UNLESS_AVAILABLE(pki_.Ok(), "the openssl tool could not make test certificates");
    platform::net::TlsSettings::SetAdditionalCaFile(pki_.CaFile());
  }
  // The setting would otherwise last into later tests, which may run in the same process.
  void TearDown() override { platform::net::TlsSettings::SetAdditionalCaFile(""); }

  // GoogleTest builds a new fixture for each test, so each one gets its own TestPki object.
  velkin_test::TestPki pki_;
};

TEST_F(TlsTest, UpgradeWithTheRightNameCarriesData) {
  LoopbackServer server([&](LoopbackConnection& c) {
    if (!c.StartTls(pki_.ServerCert(), pki_.ServerKey())) return;
    std::string line = c.ReadUntil("\n");
    c.Write("echo:" + line);
  });
  XOBRA_CWinRTSocketConnection conn;
  conn.SetReceiveTimeout(5000);
  ASSERT_EQ(conn.Connect(Addr(server).c_str(), 2000), 0);
  // The name to verify is passed here, apart from the address used to connect, so it can differ
  // from the text given to Connect.
  ASSERT_TRUE(conn.UpgradeToSsl(u"localhost"));
  ASSERT_EQ(conn.Send("hi\n", 3), 3);
  char buf[8];
  ASSERT_EQ(conn.Receive(buf, 8, 3000), 8);
  EXPECT_EQ(std::string(buf, 8), "echo:hi\n");
}

// Changes one condition at a time: first a wrong name under the trusted CA, then the right name
// under another CA. Either one alone must fail the upgrade.
TEST_F(TlsTest, WrongNameOrUntrustedCaFails) {
  LoopbackServer server([&](LoopbackConnection& c) { c.StartTls(pki_.ServerCert(), pki_.ServerKey()); });
  {
    XOBRA_CWinRTSocketConnection conn;
    conn.SetReceiveTimeout(5000);
    ASSERT_EQ(conn.Connect(Addr(server).c_str(), 2000), 0);
    EXPECT_FALSE(conn.UpgradeToSsl(u"other.example"));
  }
  platform::net::TlsSettings::SetAdditionalCaFile(pki_.OtherCaFile());
  {
    XOBRA_CWinRTSocketConnection conn;
    conn.SetReceiveTimeout(5000);
    ASSERT_EQ(conn.Connect(Addr(server).c_str(), 2000), 0);
    EXPECT_FALSE(conn.UpgradeToSsl(u"localhost"));
  }
}

// Trust is read again when the additional CA file is rewritten in place:
// connections made afterwards see the new file, not what was read first.
TEST_F(TlsTest, RewrittenCaFileChangesTrust) {
  LoopbackServer server([&](LoopbackConnection& c) {
    if (!c.StartTls(pki_.ServerCert(), pki_.ServerKey())) return;
    c.Write("ok");
  });
  const std::string file = pki_.Folder() + "/rewritten-ca.pem";
  // Truncates and rewrites the same path. Both streams close when the lambda returns, so the new
  // content is flushed before the next connection reads it.
  auto copy = [&](const std::string& from) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
  };
  // Makes a new connection for each call, since trust is judged at the upgrade and a connection
  // already upgraded would show nothing.
  auto upgrades = [&] {
    XOBRA_CWinRTSocketConnection conn;
    conn.SetReceiveTimeout(5000);
    if (conn.Connect(Addr(server).c_str(), 2000) != 0) return false;
    return conn.UpgradeToSsl(u"localhost");
  };
  copy(pki_.CaFile());
  // The path is set once; from here on only the content changes, so different results come from
  // reading the file again.
  platform::net::TlsSettings::SetAdditionalCaFile(file);
  EXPECT_TRUE(upgrades());
  copy(pki_.OtherCaFile());
  EXPECT_FALSE(upgrades());
  copy(pki_.CaFile());
  EXPECT_TRUE(upgrades());
  std::remove(file.c_str());
  // With the file gone the upgrade fails, which shows that the CA loaded a moment ago is not kept
  // in use.
  EXPECT_FALSE(upgrades());
}

TEST_F(TlsTest, PlatformReportsTheVerificationFault) {
  LoopbackServer server([&](LoopbackConnection& c) { c.StartTls(pki_.ServerCert(), pki_.ServerKey()); });
  auto socket = platform::make<platform::net::StreamSocket>();
  std::string port = std::to_string(server.Port());
  auto connect = socket->ConnectAsync(platform::make<platform::net::HostName>(platform::String(u"127.0.0.1")),
                                      platform::String::FromUtf8(port), platform::net::SocketProtectionLevel::PlainSocket);
  // The handlers hold what they touch: a wait that gives up must not leave
  // them this test's stack to run on.
  auto reports = std::make_shared<std::atomic<int>>(0);
  auto done = platform::sync::Event::Create(true, false);
  // Captures the event by value, so the handler keeps it alive even if the test has already
  // returned.
  connect->Completed([done](const platform::Ref<platform::AsyncAction>&, platform::AsyncStatus) { done->Set(); });
  ASSERT_EQ(platform::sync::Wait(done, 10000), platform::sync::kWaitObject0);
  ASSERT_EQ(connect->Status(), platform::AsyncStatus::Completed);
  // The event stays set after the connect. Without this reset the next wait would return at once,
  // before the upgrade has finished.
  done->Reset();
  auto upgrade = socket->UpgradeToSslAsync(platform::net::SocketProtectionLevel::Ssl,
                                           platform::make<platform::net::HostName>(platform::String(u"wrong.example")));
  upgrade->Completed([done, reports](const platform::Ref<platform::AsyncAction>&, platform::AsyncStatus) {
    ++*reports;
    done->Set();
  });
  ASSERT_EQ(platform::sync::Wait(done, 10000), platform::sync::kWaitObject0);
  EXPECT_EQ(upgrade->Status(), platform::AsyncStatus::Error);
  // The fixture's CA is trusted, so the name is the one thing wrong, and the error code must say
  // so.
  EXPECT_EQ(upgrade->ErrorCode(), platform::net::kErrorCertNameMismatch);
  // Leaves time for a second, unwanted report; the count is meaningful only after this pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(reports->load(), 1);
}

TEST(StreamSocketTest, CancelInFlightReportsCanceledOnce) {
  LoopbackServer server([](LoopbackConnection& c) { c.ReadSome(); });
  auto socket = platform::make<platform::net::StreamSocket>();
  std::string port = std::to_string(server.Port());
  auto connect = socket->ConnectAsync(platform::make<platform::net::HostName>(platform::String(u"127.0.0.1")),
                                      platform::String::FromUtf8(port));
  // The handlers hold what they touch (see above).
  auto done = platform::sync::Event::Create(true, false);
  connect->Completed([done](const platform::Ref<platform::AsyncAction>&, platform::AsyncStatus) { done->Set(); });
  ASSERT_EQ(platform::sync::Wait(done, 10000), platform::sync::kWaitObject0);
  // The peer sends nothing, so this read is still pending when it is cancelled below.
  auto read = socket->ReadAsync(10, platform::net::InputStreamOptions::None);
  auto reports = std::make_shared<std::atomic<int>>(0);
  // Starts at -1 as a marker that no status has been stored yet.
  auto last = std::make_shared<std::atomic<int>>(-1);
  auto reported = platform::sync::Event::Create(true, false);
  read->Completed([reports, last, reported](const auto&, platform::AsyncStatus s) {
    *last = static_cast<int>(s);
    // The status is stored before the count and the event, so a test woken by the event reads a
    // finished result.
    ++*reports;
    reported->Set();
  });
  read->Cancel();
  ASSERT_EQ(platform::sync::Wait(reported, 10000), platform::sync::kWaitObject0);
  // The wait above ends at the first report; this pause lets a second one show up in the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(reports->load(), 1);
  EXPECT_EQ(last->load(), static_cast<int>(platform::AsyncStatus::Canceled));
  // The socket stays usable for a write.
  auto write = socket->WriteAsync({'x'});
  // Still set from the connect, so it is cleared before the write's handler can set it again.
  done->Reset();
  write->Completed([done](const auto&, platform::AsyncStatus) { done->Set(); });
  ASSERT_EQ(platform::sync::Wait(done, 10000), platform::sync::kWaitObject0);
  EXPECT_EQ(write->Status(), platform::AsyncStatus::Completed);
}

}  // namespace
