// DatagramSocket on 127.0.0.1: bind and information, output streams per
// destination, received datagrams with their sender and detachable bytes,
// rebinding after sends, name resolution to endpoint pairs; and the stream
// socket's connect from a local endpoint with its addresses.
#include "platform/net/datagram_socket.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/net/stream_socket_listener.h"
#include "platform/threading/sync.h"
#include "tests/platform/net/wait_for_operation.h"

namespace {

using net_test::WaitFor;
using platform::AsyncStatus;
using platform::Ref;
using platform::String;
using platform::net::DatagramSocket;
using platform::net::DatagramSocketMessageReceivedEventArgs;
using platform::net::HostName;

Ref<HostName> LoopbackV4() { return platform::make<HostName>(String(u"127.0.0.1")); }

// Collects what a socket receives.
struct DatagramInbox {
  // Guards messages, which the receive handler fills while the test thread waits.
  std::mutex lock;
  std::vector<Ref<DatagramSocketMessageReceivedEventArgs>> messages;
  std::shared_ptr<platform::sync::Event> arrived = platform::sync::Event::Create(false, false);

  // Call this before binding the socket, so that no datagram can arrive while there is no handler
  // to record it.
  void Attach(const Ref<DatagramSocket>& socket) {
    socket->MessageReceived.add([this](Ref<DatagramSocket>, Ref<DatagramSocketMessageReceivedEventArgs> args) {
      std::lock_guard<std::mutex> g(lock);
      messages.push_back(args);
      arrived->Set();
    });
  }
  // Waits until n messages have arrived in total since Attach, not n new ones, because nothing is
  // removed from the list. The count is looked at before each wait, so a count already reached
  // returns at once. The lock is released before waiting, or the handler could never append. After
  // 1000 rounds it gives up and returns false.
  bool WaitCount(std::size_t n) {
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard<std::mutex> g(lock);
        if (messages.size() >= n) return true;
      }
      platform::sync::Wait(arrived, 10);
    }
    return false;
  }
};

// Opens an output stream to a loopback port, or returns null when the operation fails, which
// callers check. It uses EXPECT because gtest's ASSERT macros need a function that returns void.
Ref<platform::net::IOutputStream> DatagramStreamTo(const Ref<DatagramSocket>& socket, const String& port) {
  auto op = socket->GetOutputStreamAsync(LoopbackV4(), port);
  EXPECT_TRUE(WaitFor(op));
  EXPECT_EQ(op->Status(), AsyncStatus::Completed);
  return op->Status() == AsyncStatus::Completed ? op->GetResults() : nullptr;
}

// True means the local write completed. It says nothing about delivery, so tests that need the
// datagram to arrive follow it with WaitCount.
bool WriteDatagram(const Ref<platform::net::IOutputStream>& stream, std::vector<std::uint8_t> bytes) {
  auto write = stream->WriteAsync(platform::make<platform::net::ByteBuffer>(std::move(bytes)));
  return WaitFor(write) && write->Status() == AsyncStatus::Completed;
}

}  // namespace

TEST(DatagramSocketTest, BindsAndReceivesWithSender) {
  auto receiver = platform::make<DatagramSocket>();
  // Before the bind there is no local address at all, not an empty or wildcard one.
  EXPECT_FALSE(receiver->LocalAddress());
  DatagramInbox inbox;
  inbox.Attach(receiver);
  // The empty port string lets the system choose a free port, which keeps parallel runs from
  // colliding. The chosen port is read back through LocalPort.
  auto bind = receiver->BindEndpointAsync(LoopbackV4(), String());
  ASSERT_TRUE(WaitFor(bind));
  ASSERT_EQ(bind->Status(), AsyncStatus::Completed);
  ASSERT_TRUE(receiver->LocalAddress());
  EXPECT_EQ(receiver->LocalAddress()->CanonicalName().ToUtf8(), "127.0.0.1");
  const String port = receiver->LocalPort();
  ASSERT_FALSE(port.IsEmpty());

  auto sender = platform::make<DatagramSocket>();
  // The sender is never bound explicitly. It still gets a local port, and that port is what the
  // receiver must report as the remote port.
  auto stream = DatagramStreamTo(sender, port);
  ASSERT_TRUE(stream);
  ASSERT_TRUE(WriteDatagram(stream, {1, 2, 3}));
  ASSERT_TRUE(inbox.WaitCount(1));
  auto message = inbox.messages[0];
  EXPECT_EQ(message->RemoteAddress()->CanonicalName().ToUtf8(), "127.0.0.1");
  EXPECT_EQ(message->RemotePort().ToUtf8(), sender->LocalPort().ToUtf8());
  auto reader = message->GetDataReader();
  EXPECT_EQ(reader->UnconsumedBufferLength(), 3u);
  auto buffer = reader->DetachBuffer();
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->Length(), 3u);
  EXPECT_EQ(buffer->Bytes()[2], 3);
  // The first DetachBuffer handed the bytes over, so a second call has nothing left and returns
  // null.
  EXPECT_FALSE(reader->DetachBuffer());
}

TEST(DatagramSocketTest, BindFailuresAndRebindAfterSends) {
  auto first = platform::make<DatagramSocket>();
  ASSERT_TRUE(WaitFor(first->BindEndpointAsync(LoopbackV4(), String())));
  // A second explicit bind on the same socket is refused, and the refusal arrives as the
  // operation's error code rather than from the call itself.
  auto again = first->BindEndpointAsync(LoopbackV4(), String());
  ASSERT_TRUE(WaitFor(again));
  EXPECT_EQ(again->ErrorCode(), platform::E_ILLEGAL_METHOD_CALL);
  // first is still open and holds this port, so a different socket cannot take it. No particular
  // error code is required here.
  auto inUse = platform::make<DatagramSocket>()->BindEndpointAsync(LoopbackV4(), first->LocalPort());
  ASSERT_TRUE(WaitFor(inUse));
  EXPECT_EQ(inUse->Status(), AsyncStatus::Error);
  // 70000 is above 65535, the highest port number, so it is rejected as an argument.
  auto badPort = platform::make<DatagramSocket>()->BindEndpointAsync(nullptr, String(u"70000"));
  ASSERT_TRUE(WaitFor(badPort));
  EXPECT_EQ(badPort->ErrorCode(), platform::E_INVALIDARG);

  // A socket that sent first may still be bound where the caller wants it.
  auto sender = platform::make<DatagramSocket>();
  ASSERT_TRUE(WriteDatagram(DatagramStreamTo(sender, first->LocalPort()), {9}));
  // The send gave the socket a local port without any BindEndpointAsync call.
  const String implicitPort = sender->LocalPort();
  ASSERT_FALSE(implicitPort.IsEmpty());
  // In contrast to the second bind on first above, this one must succeed: a port gained by sending
  // does not count as an explicit bind. The port may change, so just the address is checked.
  auto rebind = sender->BindEndpointAsync(LoopbackV4(), String());
  ASSERT_TRUE(WaitFor(rebind));
  EXPECT_EQ(rebind->Status(), AsyncStatus::Completed);
  EXPECT_EQ(sender->LocalAddress()->CanonicalName().ToUtf8(), "127.0.0.1");
}

TEST(DatagramSocketTest, EndpointPairsOfLocalhost) {
  auto op = DatagramSocket::GetEndpointPairsAsync(platform::make<HostName>(String(u"localhost")), String(u"0"), 0);
  ASSERT_TRUE(WaitFor(op));
  ASSERT_EQ(op->Status(), AsyncStatus::Completed);
  auto pairs = op->GetResults();
  ASSERT_FALSE(pairs.empty());
  bool loopback = false;
  for (const auto& pair : pairs) {
    EXPECT_EQ(pair->RemoteHostName()->Type(), platform::net::HostNameType::Ipv4);
    EXPECT_EQ(pair->RemoteServiceName().ToUtf8(), "0");
    loopback = loopback || pair->RemoteHostName()->CanonicalName().ToUtf8() == "127.0.0.1";
  }
  EXPECT_TRUE(loopback);
  // The two dots enclose an empty label, which no valid host name may have, so the operation ends
  // in an error instead of an empty list.
  auto bad = DatagramSocket::GetEndpointPairsAsync(platform::make<HostName>(String(u"bad..name")), String(u"0"), 0);
  ASSERT_TRUE(WaitFor(bad));
  EXPECT_EQ(bad->Status(), AsyncStatus::Error);
}

// Starts 100 writes without waiting for any of them, then checks that they arrive complete and in
// the order of the calls. It also checks that the sender's address read as numbers agrees with the
// same address read as text.
TEST(DatagramSocketTest, WritesWithoutWaitingArriveInOrderWithTheSendersNumbers) {
  auto receiver = platform::make<DatagramSocket>();
  DatagramInbox inbox;
  inbox.Attach(receiver);
  ASSERT_TRUE(WaitFor(receiver->BindEndpointAsync(LoopbackV4(), String())));
  auto sender = platform::make<DatagramSocket>();
  auto stream = DatagramStreamTo(sender, receiver->LocalPort());
  ASSERT_TRUE(stream);
  constexpr int kCount = 100;
  std::vector<Ref<platform::AsyncOperation<std::uint32_t>>> writes;
  // The first byte is the sequence number, which fits because 100 is below 256. The operations are
  // kept so that their results can be checked after the whole burst has been queued.
  for (int i = 0; i < kCount; ++i)
    writes.push_back(stream->WriteAsync(
        platform::make<platform::net::ByteBuffer>(std::vector<std::uint8_t>{static_cast<std::uint8_t>(i), 1, 2})));
  for (const auto& write : writes) {
    ASSERT_TRUE(WaitFor(write));
    ASSERT_EQ(write->Status(), AsyncStatus::Completed);
    // The result is the number of bytes written, 3 for these buffers.
    EXPECT_EQ(write->GetResults(), 3u);
  }
  ASSERT_TRUE(inbox.WaitCount(kCount));
  std::lock_guard<std::mutex> g(inbox.lock);
  // WaitCount is satisfied by 100 or more, so the exact size is checked separately to catch
  // duplicates.
  ASSERT_EQ(inbox.messages.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(inbox.messages[i]->Data().size(), 3u);
    EXPECT_EQ(inbox.messages[i]->Data()[0], i);
  }
  const auto& message = inbox.messages[0];
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  ASSERT_TRUE(message->RemoteIPv4(&address, &port));
  // The address is in host order with the first octet highest: 127 << 24 plus 1 is 0x7F000001,
  // that is 127.0.0.1.
  EXPECT_EQ(address, 0x7F000001u);
  EXPECT_EQ(std::to_string(port), sender->LocalPort().ToUtf8());
  EXPECT_EQ(message->RemoteAddress()->CanonicalName().ToUtf8(), "127.0.0.1");
  EXPECT_EQ(message->RemoteAddress()->Type(), platform::net::HostNameType::Ipv4);
  EXPECT_EQ(message->RemotePort().ToUtf8(), sender->LocalPort().ToUtf8());

  // Arguments made from text have no numbers to give.
  auto fromText = platform::make<DatagramSocketMessageReceivedEventArgs>(platform::make<HostName>(String(u"10.0.0.1")),
                                                                         String(u"9"), std::vector<std::uint8_t>{5});
  EXPECT_FALSE(fromText->RemoteIPv4(&address, &port));
  EXPECT_EQ(fromText->RemotePort().ToUtf8(), "9");
  EXPECT_EQ(fromText->Data().size(), 1u);
}

// The output stream outlives the closing of its socket. A later write through it must return an
// operation that fails with kErrorNotConnected, and the receiver must not see its byte.
TEST(DatagramSocketTest, WriteAfterCloseFailsAndSendsNothing) {
  auto receiver = platform::make<DatagramSocket>();
  DatagramInbox inbox;
  inbox.Attach(receiver);
  ASSERT_TRUE(WaitFor(receiver->BindEndpointAsync(LoopbackV4(), String())));
  auto sender = platform::make<DatagramSocket>();
  auto stream = DatagramStreamTo(sender, receiver->LocalPort());
  ASSERT_TRUE(stream);
  ASSERT_TRUE(WriteDatagram(stream, {1}));
  sender->Close();
  auto write = stream->WriteAsync(platform::make<platform::net::ByteBuffer>(std::vector<std::uint8_t>{2}));
  ASSERT_TRUE(WaitFor(write));
  EXPECT_EQ(write->Status(), AsyncStatus::Error);
  EXPECT_EQ(write->ErrorCode(), platform::net::kErrorNotConnected);
  // A datagram from another socket comes next, not the refused one.
  auto other = platform::make<DatagramSocket>();
  ASSERT_TRUE(WriteDatagram(DatagramStreamTo(other, receiver->LocalPort()), {3}));
  ASSERT_TRUE(inbox.WaitCount(2));
  std::lock_guard<std::mutex> g(inbox.lock);
  // Had byte 2 gone out, it would have been sent ahead of 3, giving a third message or a 2 in
  // second place.
  ASSERT_EQ(inbox.messages.size(), 2u);
  EXPECT_EQ(inbox.messages[0]->Data()[0], 1);
  EXPECT_EQ(inbox.messages[1]->Data()[0], 3);
}

// Connects with a fixed local address and compares the addresses and ports as seen from both ends
// of the connection.
TEST(StreamSocketEndpointTest, ConnectFromLocalEndpointReportsAddresses) {
  auto listener = platform::make<platform::net::StreamSocketListener>();
  std::mutex lock;
  Ref<platform::net::StreamSocket> accepted;
  auto got = platform::sync::Event::Create(true, false);
  listener->ConnectionReceived.add([&](Ref<platform::net::StreamSocketListener>, Ref<platform::net::StreamSocket> s) {
    std::lock_guard<std::mutex> g(lock);
    accepted = s;
    got->Set();
  });
  ASSERT_TRUE(WaitFor(listener->BindEndpointAsync(LoopbackV4(), String())));
  auto client = platform::make<platform::net::StreamSocket>();
  EXPECT_FALSE(client->RemoteAddress());
  // The order is local host, local port, remote host, remote port. The local port is empty, so the
  // system chooses it.
  auto pair = platform::make<platform::net::EndpointPair>(LoopbackV4(), String(), LoopbackV4(), listener->LocalPortText());
  auto connect = client->ConnectAsync(pair, platform::net::SocketProtectionLevel::PlainSocket);
  ASSERT_TRUE(WaitFor(connect));
  ASSERT_EQ(connect->Status(), AsyncStatus::Completed);
  EXPECT_EQ(client->RemoteAddress()->CanonicalName().ToUtf8(), "127.0.0.1");
  EXPECT_EQ(client->RemotePort().ToUtf8(), listener->LocalPortText().ToUtf8());
  EXPECT_EQ(client->LocalAddress()->CanonicalName().ToUtf8(), "127.0.0.1");
  // The client's connect can complete before the listener's handler has run, so accepted may be
  // read only after this event.
  ASSERT_EQ(platform::sync::Wait(got, 5000), platform::sync::kWaitObject0);
  std::lock_guard<std::mutex> g(lock);
  // The two ends mirror each other: the accepted socket's remote port is the client's local port,
  // and its local port is the one the listener is bound to.
  EXPECT_EQ(accepted->RemotePort().ToUtf8(), client->LocalPortText().ToUtf8());
  EXPECT_EQ(accepted->LocalPortText().ToUtf8(), listener->LocalPortText().ToUtf8());

  // This pair has no local host, and its remote host is a domain name rather than an address.
  // ConnectAsync refuses it with E_INVALIDARG.
  auto badPair = platform::make<platform::net::EndpointPair>(nullptr, String(), platform::make<HostName>(String(u"example")),
                                                             String(u"80"));
  auto bad = platform::make<platform::net::StreamSocket>()->ConnectAsync(badPair,
                                                                         platform::net::SocketProtectionLevel::PlainSocket);
  ASSERT_TRUE(WaitFor(bad));
  EXPECT_EQ(bad->ErrorCode(), platform::E_INVALIDARG);
}
