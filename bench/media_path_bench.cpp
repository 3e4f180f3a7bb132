// links: vexa_transport
// The media path of two call transports connected over 127.0.0.1 in one
// process (four channels, host candidates), against a bare pair of UDP
// sockets in the same run, for 200- and 1200-byte packets:
// - `pps` (packets per second one way): windows of 32 packets sent back to
//   back, then awaited on the other side (asleep, so that the bench leaves
//   the cores to the transports' threads); `ratio` = bare / transport (time
//   per packet, the bare pair sending and receiving on one thread);
//   `window_p50_us`, `window_p99_us`: the send-to-delivery latency in those
//   windows, which holds the queueing behind the window's own earlier
//   packets whenever the receiving side is the slower one;
// - `p50_us`, `p99_us`: the send-to-delivery latency at the goal rate
//   (one packet every 100 microseconds, as many as the windows sent, at most
//   10,000), against `bare_p50_us`, `bare_p99_us`, the same over the bare
//   pair with a receiving thread of its own: the machine's own cost of
//   waking a thread for a packet, which the transports pay twice (their
//   network thread sends, the other side's receives); `lost`: packets of
//   that phase that never arrived (counted as arriving never);
// - goals: at least 10,000 packets per second at 1200 bytes (goal_min_pps)
//   and a p99 under 2 ms (goal_max_p99_us);
// - `allocs_per_pkt`: heap allocations made by every thread of the program
//   during the windows, per packet.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "vexa/transport/transport.h"

// Every allocation of the program is counted.
namespace {
std::atomic<long> g_allocations{0};
}  // namespace

__attribute__((noinline)) void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
#include "bench/replaced_new_forms.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace vexa::transport;
constexpr int kWindow = 32;
const char* const kChannels[] = {"audio_rtp", "audio_rtcp", "video_rtp", "video_rtcp"};

class Peer final : public IReceivePkt, public IReceiveNtf, public ISendMsg {
 public:
  void ReceivePkt(const std::uint8_t* data, std::size_t length, const std::string&) override {
    Clock::time_point sent;
    if (length >= sizeof sent) std::memcpy(&sent, data, sizeof sent);
    std::lock_guard<std::mutex> hold(lock_);
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    if (received.fetch_add(1) + 1 == awaited_) arrived_.notify_one();
  }
  // Waits (asleep, leaving the cores to the transports) until `target`
  // packets have arrived in all, at most `limit`.
  bool WaitReceived(long target, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> hold(lock_);
    awaited_ = target;
    return arrived_.wait_for(hold, limit, [&] { return received.load() >= target; });
  }
  void ReceiveNtf(int code, const Notification& data) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (code == kNtfWritable) writable_.insert(data.channel);
  }
  void SendMsg(const std::string&, const std::string& text, int) override {
    std::lock_guard<std::mutex> hold(lock_);
    outbox_.push_back(text);
  }
  std::deque<std::string> Take() {
    std::lock_guard<std::mutex> hold(lock_);
    std::deque<std::string> out;
    out.swap(outbox_);
    return out;
  }
  std::size_t Writable() {
    std::lock_guard<std::mutex> hold(lock_);
    return writable_.size();
  }
  // The latencies so far; room for `room` more is made beforehand, so that
  // recording one allocates nothing.
  std::vector<double> TakeLatencies(std::size_t room = 0) {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<double> out;
    out.swap(latencies);
    latencies.reserve(room);
    return out;
  }
  std::atomic<long> received{0};

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  long awaited_ = -1;  // under lock_
  std::set<std::string> writable_;
  std::deque<std::string> outbox_;
  std::vector<double> latencies;
};

struct Pair {
  Pair() {
    for (int i = 0; i < 2; ++i) {
      params[i].stunServer.clear();
      params[i].testLoopbackOnly = true;
      params[i].rtpDumpMode = 0;
      params[i].logMode = 0;
      t[i] = std::make_unique<JTransport>("", params[i]);
      t[i]->SetNotifyTarget(&peer[i]);
      t[i]->SetMsgSink(&peer[i]);
      for (const char* c : kChannels) t[i]->AddChannel(c, &peer[i]);
    }
    t[0]->Connect();
    t[1]->Connect();
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < until && (peer[0].Writable() < 4 || peer[1].Writable() < 4)) {
      for (const std::string& text : peer[0].Take()) t[1]->ReceiveMsg(text);
      for (const std::string& text : peer[1].Take()) t[0]->ReceiveMsg(text);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ready = peer[0].Writable() == 4 && peer[1].Writable() == 4;
  }
  TransportParams params[2];
  Peer peer[2];
  std::unique_ptr<JTransport> t[2];
  bool ready = false;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Two plain UDP sockets bound to loopback ports of their own, closed with
// the pair: the baselines send from fds[0] to addr[1].
struct BareSockets {
  int fds[2];
  sockaddr_in addr[2]{};
  BareSockets() {
    for (int i = 0; i < 2; ++i) {
      fds[i] = ::socket(AF_INET, SOCK_DGRAM, 0);
      addr[i].sin_family = AF_INET;
      addr[i].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::bind(fds[i], reinterpret_cast<sockaddr*>(&addr[i]), sizeof addr[i]);
      socklen_t len = sizeof addr[i];
      ::getsockname(fds[i], reinterpret_cast<sockaddr*>(&addr[i]), &len);
    }
  }
  ~BareSockets() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  BareSockets(const BareSockets&) = delete;
  BareSockets& operator=(const BareSockets&) = delete;
};

// Time per packet over bare sockets (sendto/recvfrom), in seconds.
double BarePerPacket(std::size_t size, int windows) {
  BareSockets bare;
  auto& fds = bare.fds;
  auto& addr = bare.addr;
  std::vector<char> buf(size, 7);
  const auto start = Clock::now();
  for (int w = 0; w < windows; ++w) {
    for (int i = 0; i < kWindow; ++i) {
      ::sendto(fds[0], buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&addr[1]), sizeof addr[1]);
    }
    for (int i = 0; i < kWindow; ++i) ::recv(fds[1], buf.data(), buf.size(), 0);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return seconds / (windows * kWindow);
}

// Sends `count` packets at the goal rate, one every 100 microseconds,
// through `send` (which gets the packet number), stamping each with its send
// time. A sender that falls more than a millisecond behind starts the
// schedule again rather than bursting to catch up.
template <class Send>
void SendPaced(long count, std::vector<std::uint8_t>& packet, Send send) {
  constexpr auto kInterval = std::chrono::microseconds(100);
  auto next = Clock::now();
  for (long n = 0; n < count; ++n) {
    std::this_thread::sleep_until(next);
    const auto now = Clock::now();
    next = (now - next > std::chrono::milliseconds(1) ? now : next) + kInterval;
    std::memcpy(packet.data(), &now, sizeof now);
    send(n);
  }
}

// Send-to-delivery latencies (microseconds) over bare sockets with a thread
// of their own receiving, paced as the transports' latency phase: what this
// machine's scheduling alone costs a packet handed from one thread to
// another.
std::vector<double> BareLatencies(std::size_t size, long count) {
  BareSockets bare;
  auto& fds = bare.fds;
  auto& addr = bare.addr;
  timeval limit{5, 0};
  ::setsockopt(fds[1], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::vector<double> latencies;
  latencies.reserve(static_cast<std::size_t>(count));
  std::thread receiver([&] {
    std::vector<char> in(size);
    for (long n = 0; n < count; ++n) {
      if (::recv(fds[1], in.data(), in.size(), 0) < static_cast<ssize_t>(sizeof(Clock::time_point))) break;
      const auto now = Clock::now();
      Clock::time_point sent;
      std::memcpy(&sent, in.data(), sizeof sent);
      latencies.push_back(std::chrono::duration<double, std::micro>(now - sent).count());
    }
  });
  std::vector<std::uint8_t> out(size, 7);
  SendPaced(count, out, [&](long) {
    ::sendto(fds[0], out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&addr[1]), sizeof addr[1]);
  });
  receiver.join();
  return latencies;
}

void BM_MediaPath(benchmark::State& state) {
  static Pair pair;
  if (!pair.ready) {
    state.SkipWithError("the two transports did not connect");
    return;
  }
  // The paced phases sleep 100 microseconds at a time: no timer slack.
  ::prctl(PR_SET_TIMERSLACK, 1000UL);
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> packet(size, 0x80);
  long sent = 0;
  double seconds = 0;
  pair.peer[1].TakeLatencies(static_cast<std::size_t>(state.max_iterations) * kWindow);
  const long base = pair.peer[1].received.load();
  const long allocationsBefore = g_allocations.load();
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kWindow; ++i) {
      const auto now = Clock::now();
      std::memcpy(packet.data(), &now, sizeof now);
      pair.t[0]->SendPkt(packet.data(), packet.size(), kChannels[i % 4]);
    }
    sent += kWindow;
    if (!pair.peer[1].WaitReceived(base + sent)) {
      state.SkipWithError("packets lost on loopback");
      return;
    }
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  const long allocations = g_allocations.load() - allocationsBefore;
  const auto windowLatencies = pair.peer[1].TakeLatencies();

  // Latency at the goal rate, outside the benchmark's timing.
  const long paced = std::min<long>(sent, 10000);
  pair.peer[1].TakeLatencies(static_cast<std::size_t>(paced));
  const long pacedBase = pair.peer[1].received.load();
  SendPaced(paced, packet, [&](long n) { pair.t[0]->SendPkt(packet.data(), packet.size(), kChannels[n % 4]); });
  // A receiving side held off its core for long enough overflows its socket
  // buffers (20,000 bytes each) and loses packets, as a call would: those
  // count as arriving never.
  pair.peer[1].WaitReceived(pacedBase + paced, std::chrono::milliseconds(500));
  auto latencies = pair.peer[1].TakeLatencies();
  const long lost = paced - static_cast<long>(latencies.size());
  if (lost > 0) latencies.resize(static_cast<std::size_t>(paced), std::numeric_limits<double>::infinity());

  const double perPacket = seconds / static_cast<double>(sent);
  state.counters["pps"] = 1.0 / perPacket;
  state.counters["p50_us"] = Percentile(latencies, 0.5);
  state.counters["p99_us"] = Percentile(latencies, 0.99);
  state.counters["lost"] = static_cast<double>(lost);
  state.counters["window_p50_us"] = Percentile(windowLatencies, 0.5);
  state.counters["window_p99_us"] = Percentile(windowLatencies, 0.99);
  state.counters["ratio"] = BarePerPacket(size, 50) / perPacket;
  state.counters["allocs_per_pkt"] = static_cast<double>(allocations) / static_cast<double>(sent);
  const auto bare = BareLatencies(size, paced);
  state.counters["bare_p50_us"] = Percentile(bare, 0.5);
  state.counters["bare_p99_us"] = Percentile(bare, 0.99);
  state.counters["goal_min_pps"] = size >= 1200 ? 10000 : 0;
  state.counters["goal_max_p99_us"] = 2000;
}
BENCHMARK(BM_MediaPath)->Arg(200)->Arg(1200)->UseRealTime();

}  // namespace
