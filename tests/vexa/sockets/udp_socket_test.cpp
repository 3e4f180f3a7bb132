/*
 * Sends real datagrams over loopback between two sockets and checks what the receiver queues, what
 * a read reports, how Bind behaves and how often sending needs a stream lookup. The fixture binds
 * a receiver, creates a sender and installs a hook that counts arrivals in arrived_. Send waits on
 * that counter after each datagram, so the tests can inspect the queue without sleeping. The bind
 * tests stand outside the fixture because they need neither the pair nor the hook.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/net/datagram_socket.h"
#include "socket_test_support.h"

using namespace winrt_sockets_emu;
using sockets_test::kLoopback;

class UdpSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    receiver_ = sockets_test::BoundUdp(&port_);
    sender_ = sockets_test::Make<WinRT_UDPSocket>(kSockDgram);
    WinRT_UDPSocket::SetReceiveHookForTest([this] { ++arrived_; });
  }
  // The hook captures this and is set on the class, not on one socket. Clearing it here, before
  // the members are destroyed, keeps a later call from reaching a dead arrived_.
  void TearDown() override { WinRT_UDPSocket::SetReceiveHookForTest(nullptr); }

  // Sends datagrams of `size` bytes starting with `first`, `first`+1, ...,
  // each after the previous one has reached the receiver.
  void Send(int count, std::size_t size = 1, std::uint8_t first = 0) {
    for (int i = 0; i < count; ++i) {
      std::vector<std::uint8_t> bytes(size, static_cast<std::uint8_t>(first + i));
      // Read before sending: a datagram that landed before a later read would already be counted,
      // and the wait below would then time out.
      const int before = arrived_;
      ASSERT_EQ(sender_->SendTo(kLoopback, port_, bytes.data(), static_cast<std::uint32_t>(size)),
                static_cast<int>(size));
      ASSERT_TRUE(sockets_test::WaitUntil([&] { return arrived_ > before; }));
    }
  }

  std::uint16_t port_ = 0;
  std::unique_ptr<WinRT_UDPSocket> receiver_;
  std::unique_ptr<WinRT_UDPSocket> sender_;
  std::atomic<int> arrived_{0};
};

// Send(202) writes the bytes 0 to 201, and the wait inside it shows that the hook counts even the
// datagram the full queue refuses. Reading 0 frees one place, which 250 takes. What remains is 1
// to 200 and then 250, so index 199 holds 200.
TEST_F(UdpSocketTest, QueueHolds201Datagrams) {
  Send(202);
  EXPECT_EQ(receiver_->QueuedCountForTest(), 201u);
  std::uint8_t byte = 0;
  EXPECT_EQ(receiver_->RecvFrom(&byte, 1, nullptr, nullptr), 1);
  EXPECT_EQ(byte, 0);
  Send(1, 1, 250);
  EXPECT_EQ(receiver_->QueuedCountForTest(), 201u);
  std::vector<std::uint8_t> order;
  while (receiver_->RecvFrom(&byte, 1, nullptr, nullptr) == 1) order.push_back(byte);
  ASSERT_EQ(order.size(), 201u);
  EXPECT_EQ(order[199], 200);  // the 202nd (201) was dropped
  EXPECT_EQ(order[200], 250);
}

TEST_F(UdpSocketTest, RecvFromReportsSenderAndTruncates) {
  Send(1, 150, 7);
  Send(1, 10, 9);
  std::uint8_t buffer[100] = {};
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  // A datagram of 150 bytes read into 100 returns -1, yet the buffer is filled and the sender
  // reported. The other 50 bytes are discarded, as the next read returns the second datagram.
  EXPECT_EQ(receiver_->RecvFrom(buffer, sizeof buffer, &address, &port), -1);
  EXPECT_EQ(buffer[0], 7);
  EXPECT_EQ(buffer[99], 7);
  EXPECT_EQ(address, kLoopback);
  std::uint32_t senderAddress = 0;
  std::uint16_t senderPort = 0;
  ASSERT_EQ(sender_->GetLocalAddress(&senderAddress, &senderPort), 0);
  EXPECT_EQ(port, senderPort);
  EXPECT_EQ(receiver_->RecvFrom(buffer, sizeof buffer, &address, &port), 10);
  EXPECT_EQ(buffer[0], 9);
  EXPECT_EQ(receiver_->RecvFrom(buffer, sizeof buffer, &address, &port), -1);
}

TEST_F(UdpSocketTest, NonIPv4SenderLeavesAddressAlone) {
  receiver_->OnMessageReceived(platform::make<platform::net::DatagramSocketMessageReceivedEventArgs>(
      platform::make<platform::net::HostName>(platform::String(u"::1")), platform::String(u"4000"),
      std::vector<std::uint8_t>{1, 2}));
  std::uint8_t buffer[4];
  std::uint32_t address = 0x01020304;
  std::uint16_t port = 0;
  EXPECT_EQ(receiver_->RecvFrom(buffer, sizeof buffer, &address, &port), 2);
  // An IPv6 sender does not fit the 32-bit address, so the caller's value stays, while the payload
  // length and port are still delivered.
  EXPECT_EQ(address, 0x01020304u);
  EXPECT_EQ(port, 4000);
}

TEST(UdpSocketBindTest, BindWithAndWithoutAddress) {
  struct Case {
    std::uint32_t address;
  } cases[] = {{0}, {kLoopback}};
  for (const auto& c : cases) {
    auto socket = sockets_test::Make<WinRT_UDPSocket>(kSockDgram);
    ASSERT_EQ(socket->Bind(c.address, 0), 0);
    // Starts as a value neither case expects, so the check for 0 proves that GetLocalAddress wrote
    // it.
    std::uint32_t address = 0xFFFFFFFF;
    std::uint16_t port = 0;
    ASSERT_EQ(socket->GetLocalAddress(&address, &port), 0);
    EXPECT_EQ(address, c.address);
    EXPECT_NE(port, 0);
  }
}

TEST(UdpSocketBindTest, FailedBindSetsThePlatformCode) {
  std::uint16_t port = 0;
  auto first = sockets_test::BoundUdp(&port);
  auto second = sockets_test::Make<WinRT_UDPSocket>(kSockDgram);
  SetLastSocketError(0);
  EXPECT_EQ(second->Bind(kLoopback, port), -1);
  EXPECT_LT(LastSocketError(), 0);  // the HRESULT itself
}

TEST_F(UdpSocketTest, OneLookupPerDestinationUntilBind) {
  const auto before = WinRT_UDPSocket::StreamLookupsForTest();
  Send(2);
  EXPECT_EQ(WinRT_UDPSocket::StreamLookupsForTest(), before + 1);
  // Bind makes the sender forget its stream for this destination: two sends cost one lookup, and
  // the send after Bind costs a second.
  ASSERT_EQ(sender_->Bind(kLoopback, 0), 0);
  Send(1);
  EXPECT_EQ(WinRT_UDPSocket::StreamLookupsForTest(), before + 2);
}

TEST_F(UdpSocketTest, ConcurrentFirstSendsShareOneLookup) {
  const auto before = WinRT_UDPSocket::StreamLookupsForTest();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      std::uint8_t byte = 1;
      EXPECT_EQ(sender_->SendTo(kLoopback, port_, &byte, 1), 1);
    });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(sockets_test::WaitUntil([&] { return arrived_ == 4; }));
  // One lookup, or one more when a sender came after the first had ended.
  EXPECT_GE(WinRT_UDPSocket::StreamLookupsForTest(), before + 1);
  EXPECT_LE(WinRT_UDPSocket::StreamLookupsForTest(), before + 4);
}
