// links: vexa_sockets platform_net platform_threading platform_ui platform_core
// The socket emulation on 127.0.0.1, in the same process:
// - Datagrams: 1200-byte datagrams through SendTo and RecvFrom against a
//   plain pair of UDP sockets (sendto/recvfrom on blocking descriptors),
//   in windows of 32 datagrams sent then received, seven turns of each.
//   Counters: each side's datagrams per second (from its median turn) and
//   `ratio` = plain / emulated (time per datagram);
//   goal at most 3 (goal_max_ratio).
// - Burst: 400 datagrams sent in bursts of 100 to a socket nobody reads;
//   counter
//   `dropped` = how many the 201-entry queue let go.
// - Stream: 4 MB through a connected pair, read with 10-byte and 64 KB
//   buffers; counter bytes_per_second (reported, no goal).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bench/statistics.h"
#include "vexa/sockets/tcp_socket.h"
#include "vexa/sockets/udp_socket.h"

namespace {

using namespace winrt_sockets_emu;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLoopback = 0x7F000001;
constexpr std::uint32_t kDatagram = 1200;
constexpr int kWindow = 32;

template <class T>
std::unique_ptr<T> Make(int type) {
  return std::unique_ptr<T>(static_cast<T*>(CreateSocket(type)));
}

template <class Pred>
bool Spin(Pred done) {
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

// A datagram socket bound on 127.0.0.1 and its port.
std::unique_ptr<WinRT_UDPSocket> BoundReceiver(std::uint16_t* port) {
  auto receiver = Make<WinRT_UDPSocket>(kSockDgram);
  receiver->Bind(kLoopback, 0);
  std::uint32_t address = 0;
  receiver->GetLocalAddress(&address, port);
  return receiver;
}

// Seconds per datagram of the emulated pair over `rounds` windows.
double EmulatedSecondsPerDatagram(int rounds) {
  std::uint16_t port = 0;
  auto receiver = BoundReceiver(&port);
  auto sender = Make<WinRT_UDPSocket>(kSockDgram);
  std::vector<std::uint8_t> bytes(kDatagram, 7), in(kDatagram);
  const auto start = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (int i = 0; i < kWindow; ++i) sender->SendTo(kLoopback, port, bytes.data(), kDatagram);
    int got = 0;
    if (!Spin([&] {
          while (receiver->RecvFrom(in.data(), kDatagram, nullptr, nullptr) > 0) ++got;
          return got == kWindow;
        }))
      return 0;
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / (rounds * kWindow);
}

double PlainSecondsPerDatagram(int rounds) {
  int receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
  int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(kLoopback);
  socklen_t length = sizeof at;
  ::bind(receiver, reinterpret_cast<sockaddr*>(&at), sizeof at);
  ::getsockname(receiver, reinterpret_cast<sockaddr*>(&at), &length);
  std::vector<std::uint8_t> bytes(kDatagram, 7), in(kDatagram);
  const auto start = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (int i = 0; i < kWindow; ++i)
      ::sendto(sender, bytes.data(), kDatagram, 0, reinterpret_cast<sockaddr*>(&at), sizeof at);
    for (int i = 0; i < kWindow; ++i) ::recvfrom(receiver, in.data(), kDatagram, 0, nullptr, nullptr);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / (rounds * kWindow);
  ::close(receiver);
  ::close(sender);
  return seconds;
}

// Each side's time is the median of its turns (the last turn alone was
// reported before, a burst of the machine's other work in it moved the
// ratio by half).
void BM_Datagrams(benchmark::State& state) {
  std::vector<double> emulatedTurns, plainTurns;
  for (auto _ : state) {
    emulatedTurns.push_back(EmulatedSecondsPerDatagram(50));
    plainTurns.push_back(PlainSecondsPerDatagram(50));
  }
  const double emulated = velkin_bench::Median(emulatedTurns);
  const double plain = velkin_bench::Median(plainTurns);
  state.counters["emulated_per_second"] = emulated > 0 ? 1 / emulated : 0;
  state.counters["plain_per_second"] = plain > 0 ? 1 / plain : 0;
  state.counters["ratio"] = plain > 0 ? emulated / plain : 0;
  state.counters["goal_max_ratio"] = 3;
}
BENCHMARK(BM_Datagrams)->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_BurstDrops(benchmark::State& state) {
  std::int64_t dropped = 0;
  for (auto _ : state) {
    std::atomic<int> arrived{0};
    WinRT_UDPSocket::SetReceiveHookForTest([&] { ++arrived; });
    std::uint16_t port = 0;
    auto receiver = BoundReceiver(&port);
    auto sender = Make<WinRT_UDPSocket>(kSockDgram);
    std::vector<std::uint8_t> bytes(100, 1);
    // Four bursts of 100, each let through the system's buffer before the
    // next, so every drop is the queue's.
    for (int burst = 1; burst <= 4; ++burst) {
      for (int i = 0; i < 100; ++i) sender->SendTo(kLoopback, port, bytes.data(), 100);
      Spin([&] { return arrived.load() >= burst * 100; });
    }
    dropped = arrived.load() - static_cast<std::int64_t>(receiver->QueuedCountForTest());
    WinRT_UDPSocket::SetReceiveHookForTest(nullptr);
  }
  state.counters["dropped"] = static_cast<double>(dropped);
}
BENCHMARK(BM_BurstDrops)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StreamRecv(benchmark::State& state) {
  const auto bufferSize = static_cast<std::uint32_t>(state.range(0));
  constexpr std::size_t kTotal = 4 << 20;
  double seconds = 0;
  for (auto _ : state) {
    auto listener = Make<WinRT_TCPSocket>(kSockStream);
    listener->Bind(kLoopback, 0);
    listener->Listen();
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    listener->GetLocalAddress(&address, &port);
    auto client = Make<WinRT_TCPSocket>(kSockStream);
    client->Connect(kLoopback, port);
    std::unique_ptr<WinRT_BaseSocket> server;
    Spin([&] {
      auto* s = listener->Accept(nullptr, nullptr);
      if (s != kInvalidSocket) server.reset(s);
      return server != nullptr;
    });
    Spin([&] { return (client->PendingEvents().lNetworkEvents & kFdConnect) != 0; });
    auto* tcp = static_cast<WinRT_TCPSocket*>(server.get());
    std::vector<std::uint8_t> chunk(65536, 3), in(bufferSize);
    const auto start = Clock::now();
    std::size_t sent = 0, got = 0;
    while (got < kTotal) {
      if (sent < kTotal && tcp->Send(chunk.data(), static_cast<std::uint32_t>(chunk.size())) > 0) sent += chunk.size();
      const int n = client->Recv(in.data(), bufferSize, 0);
      if (n > 0)
        got += static_cast<std::size_t>(n);
      else
        std::this_thread::yield();
    }
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["bytes_per_second"] = seconds > 0 ? kTotal / seconds : 0;
}
BENCHMARK(BM_StreamRecv)->Arg(10)->Arg(65536)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
