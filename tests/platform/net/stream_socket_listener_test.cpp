// StreamSocketListener against real loopback connections: a system-chosen
// port, accepted sockets that carry data both ways, a bind that fails at
// the operation (a port in use, a privileged port, a foreign address), and
// Close.
#include "platform/net/stream_socket_listener.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/threading/sync.h"
#include "tests/platform/net/wait_for_operation.h"

namespace {

using net_test::WaitFor;
using platform::Ref;
using platform::String;
using platform::net::DataReader;
using platform::net::DataWriter;
using platform::net::HostName;
using platform::net::StreamSocket;
using platform::net::StreamSocketListener;

Ref<HostName> Loopback() { return platform::make<HostName>(String(u"127.0.0.1")); }

// Shared between the accept handler and the test thread. The handler holds its own shared_ptr, so
// the record stays alive even if the test returns early. The lock guards sockets, and got tells
// the test that there is something to read.
struct Accepted {
  std::mutex lock;
  std::vector<Ref<StreamSocket>> sockets;
  std::shared_ptr<platform::sync::Event> got = platform::sync::Event::Create(true, false);
};

TEST(StreamSocketListenerTest, SystemChosenPortAcceptsAndCarriesData) {
  auto listener = platform::make<StreamSocketListener>();
  auto accepted = std::make_shared<Accepted>();
  listener->ConnectionReceived.add([accepted](const Ref<StreamSocketListener>&, const Ref<StreamSocket>& s) {
    std::lock_guard<std::mutex> g(accepted->lock);
    accepted->sockets.push_back(s);
    accepted->got->Set();
  });
  auto bind = listener->BindEndpointAsync(Loopback(), String());
  ASSERT_TRUE(WaitFor(bind));
  ASSERT_EQ(bind->Status(), platform::AsyncStatus::Completed);
  // Zero means not bound, so a successful bind with an empty port must leave a real port number
  // here.
  ASSERT_NE(listener->LocalPort(), 0);
  EXPECT_EQ(listener->LocalPortText().ToUtf8(), std::to_string(listener->LocalPort()));

  auto client = platform::make<StreamSocket>();
  auto connect = client->ConnectAsync(Loopback(), listener->LocalPortText());
  ASSERT_TRUE(WaitFor(connect));
  ASSERT_EQ(connect->Status(), platform::AsyncStatus::Completed);
  // A completed connect on the client side does not mean the handler has already run, so the test
  // waits for it before looking at the list.
  ASSERT_EQ(platform::sync::Wait(accepted->got, 5000), platform::sync::kWaitObject0);
  Ref<StreamSocket> server;
  {
    std::lock_guard<std::mutex> g(accepted->lock);
    ASSERT_EQ(accepted->sockets.size(), 1u);
    server = accepted->sockets[0];
  }
  EXPECT_TRUE(server->IsConnected());
  // Accepted sockets share the listener's local port; what sets them apart is the remote end.
  EXPECT_EQ(server->LocalPort(), listener->LocalPort());

  auto writer = platform::make<DataWriter>(client);
  // The trailing zero shows that the data travels by length and is not cut off like a C string.
  const std::uint8_t hello[] = {'h', 'i', 0};
  writer->WriteBytes(hello, 3);
  ASSERT_TRUE(WaitFor(writer->StoreAsync()));
  auto reader = platform::make<DataReader>(server);
  auto load = reader->LoadAsync(3);
  ASSERT_TRUE(WaitFor(load));
  ASSERT_EQ(load->GetResults(), 3u);
  EXPECT_EQ(reader->ReadBytes(3), std::vector<std::uint8_t>(hello, hello + 3));

  listener->Close();
  // The accepted connection outlives the listener.
  auto back = platform::make<DataWriter>(server);
  back->WriteBytes(hello, 1);
  auto store = back->StoreAsync();
  ASSERT_TRUE(WaitFor(store));
  EXPECT_EQ(store->Status(), platform::AsyncStatus::Completed);
}

TEST(StreamSocketListenerTest, FailedBindsFailTheOperationNotTheCall) {
  auto first = platform::make<StreamSocketListener>();
  ASSERT_TRUE(WaitFor(first->BindEndpointAsync(Loopback(), String())));
  const String taken = first->LocalPortText();

  struct Case {
    const char16_t* host;
    String port;
  };
  // The cases are a port that first still holds, an address from the range reserved for
  // documentation that no local interface should own, a host that is not an address, a port above
  // 65535, and a port that is not a number.
  std::vector<Case> cases = {{u"127.0.0.1", taken}, {u"192.0.2.1", String()}, {u"not-an-address", String()},
                             {u"127.0.0.1", String(u"70000")}, {u"127.0.0.1", String(u"abc")}};
  // Ports below 1024 normally need privileges on Linux. Root could bind 443, so the case is left
  // out there.
  if (geteuid() != 0) cases.push_back({u"127.0.0.1", String(u"443")});
  for (const Case& c : cases) {
    auto listener = platform::make<StreamSocketListener>();
    Ref<platform::AsyncAction> bind;
    // The call itself must not throw even for malformed input. The error belongs to the operation,
    // and the listener's port stays 0.
    ASSERT_NO_THROW(bind = listener->BindEndpointAsync(platform::make<HostName>(String(c.host)), c.port));
    ASSERT_TRUE(WaitFor(bind));
    EXPECT_EQ(bind->Status(), platform::AsyncStatus::Error) << c.port.ToUtf8();
    EXPECT_EQ(listener->LocalPort(), 0);
  }
}

TEST(StreamSocketListenerTest, CloseStopsAccepting) {
  auto listener = platform::make<StreamSocketListener>();
  ASSERT_TRUE(WaitFor(listener->BindEndpointAsync(Loopback(), String())));
  // The port is read while the listener is still open, because the connects below need it after
  // Close.
  const String port = listener->LocalPortText();
  listener->Close();
  // Let the close reach the network thread, then nothing answers.
  auto later = platform::make<StreamSocket>();
  // Closing takes effect with a delay, so early connects may still succeed. The first refused
  // connect ends the test as passed; 50 tries with pauses of 10 ms allow about half a second
  // before it counts as a failure. A new socket is used per try, since the previous one may have
  // connected.
  for (int i = 0; i < 50; ++i) {
    later = platform::make<StreamSocket>();
    auto connect = later->ConnectAsync(Loopback(), port);
    ASSERT_TRUE(WaitFor(connect));
    if (connect->Status() == platform::AsyncStatus::Error) return;
    usleep(10000);
  }
  ADD_FAILURE() << "the closed listener still accepted";
}

}  // namespace
