/*
 * Checks what the socket kinds share: creation by type, turning an HRESULT into a socket error,
 * buffers, blocking waits on asynchronous work, and the record of pending network events. The
 * later tests use real sockets on the loopback address. Delivery there is asynchronous, so they
 * first wait, with a time limit, for a state to be reached and only then check it. The last test
 * deletes a socket while its receive handler is still running, and two events fix the order of the
 * threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/net/datagram_socket.h"
#include "platform/ui/core_dispatcher.h"
#include "socket_test_support.h"

using namespace winrt_sockets_emu;
using sockets_test::kLoopback;

TEST(SocketCoreTest, CreateSocketOfUnknownTypeGivesInvalidHandle) {
  EXPECT_EQ(CreateSocket(3), kInvalidSocket);
  EXPECT_EQ(CreateSocket(0), kInvalidSocket);
  auto udp = sockets_test::Make<WinRT_UDPSocket>(kSockDgram);
  auto tcp = sockets_test::Make<WinRT_TCPSocket>(kSockStream);
  // type() has a numbering of its own: the datagram socket answers 0, a value that CreateSocket
  // refuses.
  EXPECT_EQ(udp->type(), 0);
  EXPECT_EQ(tcp->type(), 1);
}

TEST(SocketCoreTest, HResultConversion) {
  struct Case {
    // For facility 7 the low 16 bits are the error: 0x8007274D gives 0x274D, or 10061, and
    // 0x80070057 gives 0x57, or 87. Success codes such as S_FALSE become 0, and failures of
    // another facility keep their full value.
    HRESULT hr;
    int expected;
  } cases[] = {
      {static_cast<HRESULT>(0x8007274Du), 10061},            // facility 7, WSAECONNREFUSED
      {E_FAIL, static_cast<int>(0x80004005u)},               // other facility: unchanged
      {1, 0},                                                // S_FALSE
      {S_OK, 0},
      {static_cast<HRESULT>(0x80070057u), 87},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorFromHResult(c.hr), c.expected) << std::hex << c.hr;
}

TEST(SocketCoreTest, WouldBlockCodes) {
  EXPECT_TRUE(IsWouldBlock(10035));
  EXPECT_TRUE(IsWouldBlock(10036));
  EXPECT_TRUE(IsWouldBlock(11));
  EXPECT_FALSE(IsWouldBlock(10022));
}

TEST(SocketCoreTest, NativeBufferWrapperCopiesAndKeepsItsLength) {
  std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
  HRESULT hr = E_FAIL;
  auto buffer = NativeBufferWrapper::Create(bytes, 5, &hr);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(buffer->Capacity(), 5u);
  EXPECT_EQ(buffer->Length(), 5u);
  // The length is fixed at creation: even a shorter one that would fit is refused, and only the
  // same value is accepted.
  EXPECT_EQ(buffer->SetLength(4), E_INVALIDARG);
  EXPECT_EQ(buffer->SetLength(5), S_OK);
  // Changes the source after creation; the buffer must still hold 1, which proves that it has its
  // own copy.
  bytes[0] = 99;
  EXPECT_EQ(buffer->Bytes()[0], 1);
  EXPECT_EQ(std::memcmp(buffer->Bytes() + 1, bytes + 1, 4), 0);
}

TEST(SocketCoreTest, WaitsReportResultsAndFailures) {
  EXPECT_EQ(WaitForAction(platform::AsyncAction::FromCompleted()), S_OK);
  EXPECT_EQ(WaitForAction(platform::AsyncAction::FromError(E_INVALIDARG)), E_INVALIDARG);
  // Starts as a failure so that S_OK must have been written by the call.
  HRESULT hr = E_FAIL;
  EXPECT_EQ(WaitForResult(platform::AsyncOperation<int>::FromResult(7), &hr), 7);
  EXPECT_EQ(hr, S_OK);
  // A failed operation gives the default value 0, which could also be a real result, so callers
  // have to look at hr.
  EXPECT_EQ(WaitForResult(platform::AsyncOperation<int>::FromError(E_ABORT), &hr), 0);
  EXPECT_EQ(hr, E_ABORT);
}

TEST(SocketCoreTest, WaitsRefuseTheUserInterfaceThread) {
  HRESULT hr = S_OK;
  // Runs on a thread of its own because creating the dispatcher is what makes a thread the user
  // interface thread, and the test's own thread must not become one. hr is read only after the
  // join, so the two threads do not race for it.
  std::thread ui([&] {
    auto dispatcher = platform::ui::CoreDispatcher::Create();
    // The action is already complete, so the refusal depends on the thread and not on whether the
    // wait would block.
    hr = WaitForAction(platform::AsyncAction::FromCompleted());
    dispatcher->Shutdown();
  });
  ui.join();
  EXPECT_EQ(hr, static_cast<HRESULT>(0x8001010Eu));  // RPC_E_WRONG_THREAD
}

class SocketEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    receiver_ = sockets_test::BoundUdp(&port_);
    sender_ = sockets_test::Make<WinRT_UDPSocket>(kSockDgram);
  }
  // A fatal assertion in here ends only this helper, not the test that called it.
  void SendDatagrams(int count) {
    const std::size_t before = receiver_->QueuedCountForTest();
    for (int i = 0; i < count; ++i) {
      std::uint8_t byte = static_cast<std::uint8_t>(i);
      ASSERT_EQ(sender_->SendTo(kLoopback, port_, &byte, 1), 1);
    }
    // SendTo returns before the datagrams are queued at the receiver. Waiting for the exact count,
    // on top of what was queued before, gives the tests a known queue.
    ASSERT_TRUE(sockets_test::WaitUntil([&] { return receiver_->QueuedCountForTest() == before + count; }));
  }

  std::uint16_t port_ = 0;
  std::unique_ptr<WinRT_UDPSocket> receiver_;
  std::unique_ptr<WinRT_UDPSocket> sender_;
};

TEST_F(SocketEventsTest, ReadStaysPendingWhileDatagramsWait) {
  SendDatagrams(3);
  NetworkEvents events;
  EnumNetworkEvents(receiver_.get(), nullptr, &events);
  EXPECT_EQ(events.lNetworkEvents & kFdRead, kFdRead);
  EXPECT_EQ(events.iErrorCode[kFdReadBit], 0);
  // Reading the events does not use up the read bit while the queue still holds datagrams. The
  // connect bit behaves differently and is reported once.
  EnumNetworkEvents(receiver_.get(), nullptr, &events);
  EXPECT_EQ(events.lNetworkEvents & kFdRead, kFdRead);
}

TEST_F(SocketEventsTest, ArmingWithQueuedDataSetsTheEventAtOnce) {
  SendDatagrams(1);
  auto event = platform::sync::Event::Create(true, false);
  receiver_->Arm(event, kFdRead | kFdClose);
  // A timeout of 0 does not wait, so the event must have been set within Arm and not by a later
  // arrival.
  EXPECT_EQ(platform::sync::Wait(event, 0), platform::sync::kWaitObject0);
  // An event that is not asked for does not set it.
  auto other = platform::sync::Event::Create(true, false);
  // The datagram is still queued, but the mask leaves out kFdRead.
  receiver_->Arm(other, kFdWrite | kFdClose);
  EXPECT_EQ(platform::sync::Wait(other, 0), platform::sync::kWaitTimeout);
}

TEST(SocketEventsTcpTest, ConnectIsReportedOnce) {
  std::uint16_t port = 0;
  auto listener = sockets_test::Listening(&port);
  auto client = sockets_test::Make<WinRT_TCPSocket>(kSockStream);
  // -1 with would-block is the normal start of a connect; the outcome comes later as an event.
  EXPECT_EQ(client->Connect(kLoopback, port), -1);
  EXPECT_EQ(LastSocketError(), kWsaEWouldBlock);
  // Only looks at the pending events without taking them, so the connect bit is still there for
  // the first EnumNetworkEvents.
  ASSERT_TRUE(sockets_test::WaitForEvents(client.get(), kFdConnect));
  NetworkEvents events;
  EnumNetworkEvents(client.get(), nullptr, &events);
  EXPECT_EQ(events.lNetworkEvents & kFdConnect, kFdConnect);
  EXPECT_EQ(events.iErrorCode[kFdConnectBit], 0);
  EnumNetworkEvents(client.get(), nullptr, &events);
  EXPECT_EQ(events.lNetworkEvents & kFdConnect, 0);
}

// A socket deleted while its notification handler runs returns only after
// the handler has ended; the handler's send then finds the socket closing.
TEST(SocketLifetimeTest, DeleteWaitsForRunningHandler) {
  std::uint16_t port = 0;
  // Released from its smart pointer because another thread deletes it below.
  auto* receiver = sockets_test::BoundUdp(&port).release();
  auto entered = platform::sync::Event::Create(true, false);
  auto release = platform::sync::Event::Create(true, false);
  std::atomic<bool> handlerEnded{false};
  std::atomic<int> sendResult{0};
  // The hook refers to locals of this test, so it is removed below before they go out of scope.
  WinRT_UDPSocket::SetReceiveHookForTest([&] {
    entered->Set();
    platform::sync::Wait(release, platform::sync::kInfinite);
    std::uint8_t byte = 1;
    sendResult = receiver->SendTo(kLoopback, port, &byte, 1);
    handlerEnded = true;
  });
  auto sender = sockets_test::Make<WinRT_UDPSocket>(kSockDgram);
  std::uint8_t byte = 0;
  ASSERT_EQ(sender->SendTo(kLoopback, port, &byte, 1), 1);
  ASSERT_EQ(platform::sync::Wait(entered, 10000), platform::sync::kWaitObject0);
  std::atomic<bool> endedWhenDeleted{false};
  std::thread deleter([&] {
    // Stores whether the handler had ended at the moment delete returned; checking later could
    // hide a delete that returned too early.
    delete receiver;
    endedWhenDeleted = handlerEnded.load();
  });
  // The handler is held until the deletion has begun, otherwise its send could still succeed. The
  // object can be asked here because delete cannot finish while the handler waits for release.
  ASSERT_TRUE(sockets_test::WaitUntil([&] { return !receiver->AliveForTest(); }));
  release->Set();
  deleter.join();
  WinRT_UDPSocket::SetReceiveHookForTest(nullptr);
  EXPECT_TRUE(endedWhenDeleted);
  EXPECT_EQ(sendResult, -1);
}
