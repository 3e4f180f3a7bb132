// The platform stream socket with its reader and writer on loopback:
// writes from several threads never interleave, partial loads, the end of
// the stream, and a connect to a closed port.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/stream_socket.h"
#include "platform/threading/sync.h"
#include "tests/platform/net/wait_for_operation.h"
#include "tests/servers/loopback_server.h"

namespace {

using net_test::WaitFor;
using platform::Ref;
using platform::net::DataReader;
using platform::net::DataWriter;
using platform::net::StreamSocket;
using velkin_test::LoopbackConnection;
using velkin_test::LoopbackServer;

// Returns a connected socket, or null if the connect fails or does not finish, so callers must
// check the result first.
Ref<StreamSocket> Connect(std::uint16_t port) {
  auto socket = platform::make<StreamSocket>();
  auto op = socket->ConnectAsync(platform::make<platform::net::HostName>(platform::String(u"127.0.0.1")),
                                 platform::String::FromUtf8(std::to_string(port)));
  if (!WaitFor(op) || op->Status() != platform::AsyncStatus::Completed) return nullptr;
  return socket;
}

// Four threads store through their own writers on one shared socket, and each block consists of a
// single letter. If stores mixed, a foreign letter would turn up inside a block.
TEST(StreamSocketPlatformTest, StoresFromSeveralThreadsNeverInterleave) {
  constexpr int kWriters = 4;
  constexpr std::size_t kBlock = 256 * 1024;
  std::mutex lock;
  std::string received;
  LoopbackServer server([&](LoopbackConnection& c) {
    // The server reads the full 4 * 256 KiB, which is 1 MiB, before publishing it, so received
    // stays empty until then.
    std::string all = c.Read(kWriters * kBlock);
    std::lock_guard<std::mutex> g(lock);
    received = std::move(all);
  });
  auto got_size = [&] {
    std::lock_guard<std::mutex> g(lock);
    return received.size();
  };
  auto socket = Connect(server.Port());
  ASSERT_TRUE(socket);
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < kWriters; ++i) {
    threads.emplace_back([&, i] {
      auto writer = platform::make<DataWriter>(socket);
      std::vector<std::uint8_t> block(kBlock, static_cast<std::uint8_t>('a' + i));
      writer->WriteBytes(block.data(), block.size());
      auto store = writer->StoreAsync();
      if (WaitFor(store) && store->Status() == platform::AsyncStatus::Completed && store->GetResults() == kBlock) ++ok;
      // Lets go of the shared socket before this writer is destroyed, because other threads may
      // still be storing through it.
      writer->DetachStream();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), kWriters);
  socket->Close();
  // The server publishes on its own thread, so the test polls for up to 300 * 10 ms, about three
  // seconds.
  for (int i = 0; i < 300 && got_size() < kWriters * kBlock; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string got;
  {
    std::lock_guard<std::mutex> g(lock);
    got = received;
  }
  ASSERT_EQ(got.size(), kWriters * kBlock);
  for (int i = 0; i < kWriters; ++i) {
    const char c = got[i * kBlock];
    // The order of the blocks is open, so the expected letter is taken from the block's first
    // byte. For i = 0 the next different letter must be at 262144, exactly where block 1 begins;
    // for the last block there must be none.
    EXPECT_EQ(got.find_first_not_of(c, i * kBlock), i + 1 < kWriters ? (i + 1) * kBlock : std::string::npos);
  }
}

TEST(StreamSocketPlatformTest, PartialLoadsAndTheEndOfTheStream) {
  // The server sends its second part only after hearing from the client. That keeps the first load
  // from ever seeing more than "abc".
  LoopbackServer server([](LoopbackConnection& c) {
    c.Write("abc");
    c.ReadSome();
    c.Write("defgh");
    c.Close();
  });
  auto socket = Connect(server.Port());
  ASSERT_TRUE(socket);
  auto reader = platform::make<DataReader>(socket);
  reader->SetInputStreamOptions(platform::net::InputStreamOptions::Partial);
  // With Partial the load completes with what has arrived, 3 bytes of the 100 asked for, instead
  // of waiting for the rest.
  auto load = reader->LoadAsync(100);
  ASSERT_TRUE(WaitFor(load));
  EXPECT_EQ(load->GetResults(), 3u);
  EXPECT_EQ(reader->UnconsumedBufferLength(), 3u);
  // Asking for more than is buffered throws and consumes nothing: the next read still gets all
  // three bytes.
  EXPECT_THROW(reader->ReadBytes(4), platform::Exception);
  auto abc = reader->ReadBytes(3);
  EXPECT_EQ(std::string(abc.begin(), abc.end()), "abc");
  auto writer = platform::make<DataWriter>(socket);
  const std::uint8_t go = 'g';
  writer->WriteBytes(&go, 1);
  ASSERT_TRUE(WaitFor(writer->StoreAsync()));
  // With None a load waits for the full count, so only the server's close can end the next one
  // with 5 bytes.
  reader->SetInputStreamOptions(platform::net::InputStreamOptions::None);
  load = reader->LoadAsync(100);  // ends early at the end of the stream
  ASSERT_TRUE(WaitFor(load));
  EXPECT_EQ(load->GetResults(), 5u);
  load = reader->LoadAsync(1);
  ASSERT_TRUE(WaitFor(load));
  // At the end of the stream a load returns 0 bytes, and readers can use that to detect it.
  EXPECT_EQ(load->GetResults(), 0u);
}

TEST(StreamSocketPlatformTest, ConnectToAClosedPortFailsOnce) {
  auto socket = platform::make<StreamSocket>();
  auto op = socket->ConnectAsync(platform::make<platform::net::HostName>(platform::String(u"127.0.0.1")),
                                 platform::String::FromUtf8(std::to_string(LoopbackServer::UnusedPort())));
  ASSERT_TRUE(WaitFor(op));
  EXPECT_EQ(op->Status(), platform::AsyncStatus::Error);
  // A refused connect is reported through the finished operation's error code, not by an exception
  // from ConnectAsync.
  EXPECT_EQ(op->ErrorCode(), platform::net::kErrorConnectionRefused);
}

}  // namespace
