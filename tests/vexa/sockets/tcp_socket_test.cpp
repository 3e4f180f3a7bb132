/*
 * Runs stream sockets against each other over the loopback address, from connect and accept to
 * data and close. Connect and receive do not block, so the tests wait for an event bit, a queue
 * length or loaded bytes before they check a result. Connected and AcceptOne make the two ends of
 * a connection, and the fixture uses them to start its tests with a listener, a client and the
 * accepted server socket. Errors are read from the last-error value, which some tests preset to
 * see whether a call changes it.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "socket_test_support.h"

using namespace winrt_sockets_emu;
using sockets_test::kLoopback;
using sockets_test::Make;
using sockets_test::WaitForEvents;
using sockets_test::WaitUntil;

namespace {

using Tcp = std::unique_ptr<WinRT_TCPSocket>;

Tcp Connected(std::uint16_t port) {
  auto client = Make<WinRT_TCPSocket>(kSockStream);
  EXPECT_EQ(client->Connect(kLoopback, port), -1);
  EXPECT_EQ(LastSocketError(), kWsaEWouldBlock);
  // Shows only that the connect has an outcome, since a refused one sets the same bit with an
  // error code. The bit is left pending on the returned socket.
  EXPECT_TRUE(WaitForEvents(client.get(), kFdConnect));
  return client;
}

Tcp AcceptOne(WinRT_TCPSocket* listener) {
  EXPECT_TRUE(WaitForEvents(listener, kFdAccept));
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  auto* accepted = listener->Accept(&address, &port);
  EXPECT_NE(accepted, kInvalidSocket);
  EXPECT_EQ(address, kLoopback);
  EXPECT_NE(port, 0);
  // The invalid handle must not get into the smart pointer, which would try to delete it, so it
  // becomes null and the caller can test for it.
  return Tcp(accepted == kInvalidSocket ? nullptr : static_cast<WinRT_TCPSocket*>(accepted));
}

// A port nobody listens on: held by a bound TCP socket that never listens,
// so connects to it are refused for as long as the test runs.
class ClosedPort {
 public:
  ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(kLoopback);
    socklen_t length = sizeof at;
    // The port in the address is still 0, so the system picks a free one, and getsockname then
    // reads it back. Keeping the descriptor open holds the port.
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length), 0);
    port_ = ntohs(at.sin_port);
  }
  ~ClosedPort() { ::close(fd_); }
  // Lets the object be passed directly as the port argument of Connect.
  operator std::uint16_t() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

}  // namespace

class TcpPairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = sockets_test::Listening(&port_);
    client_ = Connected(port_);
    server_ = AcceptOne(listener_.get());
    // A fatal failure in SetUp skips the test body, so the tests can use server_ without checking
    // it.
    ASSERT_TRUE(server_);
  }
  std::uint16_t port_ = 0;
  // Destroyed in reverse order: the server end, then the client, and the listener last.
  Tcp listener_, client_, server_;
};

TEST_F(TcpPairTest, ConnectOnASocketInUseIsRefused) {
  ClosedPort closed;
  auto failed = Make<WinRT_TCPSocket>(kSockStream);
  failed->Connect(kLoopback, closed);
  // Waits for the refusal so that this socket has really failed before it is tried again.
  ASSERT_TRUE(WaitForEvents(failed.get(), kFdConnect));
  auto underWay = Make<WinRT_TCPSocket>(kSockStream);
  // Not waited for, so this socket may still be connecting or just be connected in the loop below;
  // a second connect must be refused in both states.
  underWay->Connect(kLoopback, port_);
  WinRT_TCPSocket* cases[] = {underWay.get(), client_.get(), failed.get(), listener_.get(), server_.get()};
  for (auto* socket : cases) {
    SetLastSocketError(0);
    EXPECT_EQ(socket->Connect(kLoopback, port_), -1);
    EXPECT_EQ(LastSocketError(), kWsaEInval);
  }
}

TEST(TcpSocketTest, SendBeforeTheConnectionIsAFault) {
  // Neither connected nor failed. A socket whose connect failed gives the connect error instead,
  // 10061 for a refused one.
  auto fresh = Make<WinRT_TCPSocket>(kSockStream);
  std::uint8_t byte = 0;
  EXPECT_EQ(fresh->Send(&byte, 1), -1);
  EXPECT_EQ(LastSocketError(), kWsaEFault);
  EXPECT_EQ(fresh->Recv(&byte, 1, 0), -1);
  EXPECT_EQ(LastSocketError(), kWsaEFault);
}

TEST_F(TcpPairTest, RecvWithNothingLoadedGivesZero) {
  SetLastSocketError(1234);
  std::uint8_t buffer[8];
  // Zero means that nothing is loaded, not that the peer has closed, and the last error stays as
  // it was. The end of the stream has to be learnt from the close event.
  EXPECT_EQ(client_->Recv(buffer, sizeof buffer, 0), 0);
  EXPECT_EQ(LastSocketError(), 1234);
}

TEST_F(TcpPairTest, RecvTakesLoadedBytesInPieces) {
  std::uint8_t bytes[25];
  for (int i = 0; i < 25; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  ASSERT_EQ(server_->Send(bytes, 25), 25);
  std::uint8_t peek[32];
  // Flag 2 peeks, so polling leaves the bytes in place. Waiting for all 25 first matters because a
  // stream may deliver them in parts, which would change the piece sizes below.
  ASSERT_TRUE(WaitUntil([&] { return client_->Recv(peek, sizeof peek, 2) == 25; }));
  std::vector<std::uint8_t> got;
  const int sizes[] = {10, 10, 5};
  const bool readAfter[] = {true, true, false};
  for (int i = 0; i < 3; ++i) {
    std::uint8_t buffer[10];
    ASSERT_EQ(client_->Recv(buffer, 10, 0), sizes[i]);
    got.insert(got.end(), buffer, buffer + sizes[i]);
    // 15 and then 5 bytes remain after the first two reads, so the read bit is pending; after the
    // third nothing is left and it must be gone.
    EXPECT_EQ((client_->PendingEvents().lNetworkEvents & kFdRead) != 0, readAfter[i]) << i;
  }
  EXPECT_EQ(got, std::vector<std::uint8_t>(bytes, bytes + 25));
}

TEST(TcpSocketTest, RefusedConnectGivesConnectBitWith10061) {
  ClosedPort closed;
  auto client = Make<WinRT_TCPSocket>(kSockStream);
  EXPECT_EQ(client->Connect(kLoopback, closed), -1);
  ASSERT_TRUE(WaitForEvents(client.get(), kFdConnect));
  NetworkEvents events;
  EnumNetworkEvents(client.get(), nullptr, &events);
  EXPECT_EQ(events.iErrorCode[kFdConnectBit], 10061);
  std::uint8_t byte = 0;
  // The connect error stays with the socket: later calls fail with 10061 too, even after the event
  // has been read.
  EXPECT_EQ(client->Send(&byte, 1), -1);
  EXPECT_EQ(LastSocketError(), 10061);
  EXPECT_EQ(client->GetLocalAddress(nullptr, nullptr), -1);
  EXPECT_EQ(LastSocketError(), 10061);
}

TEST(TcpSocketTest, ListenOnAnyAddressReportsTheChosenPort) {
  auto listener = Make<WinRT_TCPSocket>(kSockStream);
  // Port 0 asks the system to choose. The address stays 0 when read back, since the listener is
  // not tied to one interface, but the port is the real one.
  ASSERT_EQ(listener->Bind(0, 0), 0);
  ASSERT_EQ(listener->Listen(), 0);
  EXPECT_EQ(LastSocketError(), 0);
  std::uint32_t address = 0xFFFFFFFF;
  std::uint16_t port = 0;
  ASSERT_EQ(listener->GetLocalAddress(&address, &port), 0);
  EXPECT_EQ(address, 0u);
  EXPECT_NE(port, 0);
  // Listening twice on one socket is refused.
  EXPECT_EQ(listener->Listen(), -1);
  EXPECT_EQ(LastSocketError(), kWsaEInval);
}

TEST(TcpSocketTest, AcceptQueueHolds31) {
  std::uint16_t port = 0;
  auto listener = sockets_test::Listening(&port);
  // Keeps the client ends open for the whole test, so that the queued connections are not closed
  // from this side.
  std::vector<Tcp> clients;
  for (int i = 0; i < 31; ++i) {
    clients.push_back(Connected(port));
    // Waiting after each client makes sure that it is queued before the next one arrives, so the
    // 32nd meets a queue of exactly 31.
    ASSERT_TRUE(WaitUntil([&] { return listener->AcceptQueueForTest() == clients.size(); }));
  }
  // The 32nd is let in by the system and closed by the listener.
  clients.push_back(Connected(port));
  ASSERT_TRUE(WaitForEvents(clients.back().get(), kFdClose));
  EXPECT_EQ(listener->AcceptQueueForTest(), 31u);
  // Taking one connection frees one place, and the next client fills it instead of being closed.
  auto first = AcceptOne(listener.get());
  EXPECT_EQ(listener->AcceptQueueForTest(), 30u);
  clients.push_back(Connected(port));
  ASSERT_TRUE(WaitUntil([&] { return listener->AcceptQueueForTest() == 31u; }));
}

TEST(TcpSocketTest, AcceptWithNothingQueuedKeepsTheLastError) {
  std::uint16_t port = 0;
  auto listener = sockets_test::Listening(&port);
  SetLastSocketError(777);
  // An empty queue is not reported as an error: the handle is invalid, but the earlier 777
  // remains.
  EXPECT_EQ(listener->Accept(nullptr, nullptr), kInvalidSocket);
  EXPECT_EQ(LastSocketError(), 777);
}

TEST_F(TcpPairTest, AddressesOfBothEnds) {
  std::uint32_t local = 0, remote = 0;
  std::uint16_t localPort = 0, remotePort = 0;
  ASSERT_EQ(client_->GetLocalAddress(&local, &localPort), 0);
  ASSERT_EQ(server_->GetRemoteAddress(&remote, &remotePort), 0);
  EXPECT_EQ(local, kLoopback);
  EXPECT_EQ(remote, kLoopback);
  // The two ends must agree: the port the client uses locally is the one the server sees as
  // remote.
  EXPECT_EQ(localPort, remotePort);
  ASSERT_EQ(client_->GetRemoteAddress(&remote, &remotePort), 0);
  EXPECT_EQ(remotePort, port_);
}

TEST_F(TcpPairTest, PeersOrderlyCloseIsReportedOnceAndEndsTheLoads) {
  std::uint8_t bytes[3] = {1, 2, 3};
  ASSERT_EQ(server_->Send(bytes, 3), 3);
  std::uint8_t peek[8];
  // The 3 bytes are loaded, and by peeking left unread, before the server closes, so the test can
  // show that the close does not discard them.
  ASSERT_TRUE(WaitUntil([&] { return client_->Recv(peek, sizeof peek, 2) == 3; }));
  server_.reset();
  ASSERT_TRUE(WaitForEvents(client_.get(), kFdClose));
  // Counted once the close is known; the same number at the end proves that neither the reads nor
  // the event calls started another load.
  const auto loads = client_->LoadsStartedForTest();
  NetworkEvents events;
  EnumNetworkEvents(client_.get(), nullptr, &events);
  EXPECT_EQ(events.lNetworkEvents & kFdClose, kFdClose);
  // An orderly close carries no error code.
  EXPECT_EQ(events.iErrorCode[kFdCloseBit], 0);
  // The bytes sent before the close are still there.
  std::uint8_t buffer[8];
  EXPECT_EQ(client_->Recv(buffer, sizeof buffer, 0), 3);
  EXPECT_EQ(client_->Recv(buffer, sizeof buffer, 0), 0);
  // The first call took the close event, so it must not appear again.
  EnumNetworkEvents(client_.get(), nullptr, &events);
  EXPECT_EQ(events.lNetworkEvents & kFdClose, 0);
  EXPECT_EQ(client_->LoadsStartedForTest(), loads);
}

TEST_F(TcpPairTest, SendsArriveInOrder) {
  std::vector<std::uint8_t> sent;
  for (int i = 0; i < 100; ++i) {
    std::uint8_t chunk[100];
    // Each chunk is filled with its own number, so chunks that are swapped, lost or repeated make
    // the comparison fail.
    std::memset(chunk, i, sizeof chunk);
    ASSERT_EQ(client_->Send(chunk, sizeof chunk), 100);
    sent.insert(sent.end(), chunk, chunk + 100);
  }
  std::vector<std::uint8_t> got;
  // The condition itself receives and collects, so each poll adds to what came before. The 10000
  // bytes need at least three reads of up to 4096.
  ASSERT_TRUE(WaitUntil([&] {
    std::uint8_t buffer[4096];
    const int n = server_->Recv(buffer, sizeof buffer, 0);
    if (n > 0) got.insert(got.end(), buffer, buffer + n);
    return got.size() >= sent.size();
  }));
  EXPECT_EQ(got, sent);
}
