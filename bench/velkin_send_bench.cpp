// links: core_velkin velkin_test_servers
// The outgoing text message of the Velkin session, from the GUI's request to
// the socket: the request's fields read from the GUI's container into the
// message record (as the IM container does), the session's SendMessage on
// the root thread (packet, pending request), the connection thread's queue
// and its write; the time until the loopback server has read the whole
// packet. The baseline, in turns in the same run: the same packet
// serialised and written with send() on a plain connected socket, until the
// same kind of server has read it.
// Counters: `session_us`, `baseline_us` per message, `ratio` = session /
// baseline (goal_max_ratio 3) and the session's time itself against its
// budget of 1 ms (goal_max_session_us 1000).
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/velkin_bench_rig.h"
#include "core/dispatcher/requests/text_message_data.h"
#include "core/dwex/message_packets.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/guid.h"
#include "tests/support/null_root_dispatcher.h"
#include "bench/private_data_root.h"

namespace {

using velkin_bench::Clock;

constexpr char16_t kTo[] = u"bob@velkin.net";
constexpr char16_t kText[] = u"Hello Bob, this is a plain text message of a usual length, sent from the window.";

// Counts the message packets a server has read whole.
class Arrivals {
 public:
  void Add() {
    {
      std::lock_guard<std::mutex> g(lock_);
      ++count_;
    }
    cv_.notify_all();
  }
  std::uint64_t Count() {
    std::lock_guard<std::mutex> g(lock_);
    return count_;
  }
  bool WaitFor(std::uint64_t n) {
    std::unique_lock<std::mutex> g(lock_);
    return cv_.wait_for(g, std::chrono::seconds(10), [&] { return count_ >= n; });
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::uint64_t count_ = 0;
};

// The GUI's request: the container the window hands the IM container.
platform::Ref<GUI::CValueContainer> Request() {
  auto c = platform::make<GUI::CValueContainer>();
  c->SetValue(u"im_message_type", platform::box(platform::String(u"im_message_text")));
  c->SetValue(u"contact_login", platform::box(platform::String(kTo)));
  c->SetValue(u"simple_text", platform::box(platform::String(kText)));
  return c;
}

struct SessionRig {
  SessionRig() : server(std::make_unique<velkin_test::VelkinTestServer>("", "", 60000)) {
    velkin_test::VelkinServerScript script;
    script.tls = velkin_test::VelkinServerScript::Tls::kFailure;
    Arrivals* seen = &arrivals;
    script.onPacket = [seen](velkin_test::VelkinServerConnection& c, const velkin_test::VelkinPacket& p) {
      if (p.header.msg != DwexCode::kMessage) return;
      seen->Add();
      c.Write(DwexCode::kMessageStatus, p.header.seq, std::string(4, '\0'));
    };
    server->SetScript(script);
    session = std::make_shared<XOBRA_CVelkinIM>(velkin_bench::BenchLogin(), &dispatcher, root.queue.get(),
                                                velkin_bench::OptionsFor(*server));
    velkin_bench::GoOnline(*session, root);
  }
  ~SessionRig() {
    session->Disconnect();
    session.reset();
    server.reset();
  }
  // Runs what the root queue holds, without waiting.
  void Drain() {
    XOBRA_CMessage* message = nullptr;
    while (root.queue->GetMessage(message, 0)) root.queue->DispatchMessage(message);
  }
  double SendOne() {
    const std::uint64_t target = arrivals.Count() + 1;
    const auto start = Clock::now();
    auto record = std::make_shared<XOBRA_CTextMessageData>(platform::Guid::NewGuid());
    record->ReadControl(Request());
    session->SendMessage(record);
    arrivals.WaitFor(target);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    Drain();
    return took;
  }

  Arrivals arrivals;
  velkin_bench::RootQueue root;
  velkin_test::NullRootDispatcher dispatcher;
  std::unique_ptr<velkin_test::VelkinTestServer> server;
  std::shared_ptr<XOBRA_CVelkinIM> session;
};

// The baseline: the same packet serialised and sent on a plain socket.
struct RawRig {
  RawRig()
      : server(
            [this](velkin_test::LoopbackConnection& c) {
              for (;;) {
                const std::string head = c.Read(kDwexHeaderSize);
                if (head.size() != kDwexHeaderSize) return;
                dwex_packet_header_t header;
                dwex_packet_header_t::Load(reinterpret_cast<const std::uint8_t*>(head.data()), head.size(), header);
                if (header.dlen && c.Read(header.dlen).size() != header.dlen) return;
                arrivals.Add();
              }
            },
            60000) {
    fd = velkin_bench::ConnectLoopback(server.Port());
  }
  ~RawRig() { ::close(fd); }
  double SendOne() {
    const std::uint64_t target = arrivals.Count() + 1;
    const auto start = Clock::now();
    DwexMessageMessageRtf packet(nullptr, nullptr);
    packet.SetTo(kTo);
    packet.SetText(kText);
    const std::vector<std::uint8_t> bytes = packet.Serialize();
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    arrivals.WaitFor(target);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  Arrivals arrivals;
  velkin_test::LoopbackServer server;
  int fd = -1;
};

void BM_OutgoingMessage(benchmark::State& state) {
  velkin_bench::UsePrivateDataRoot();
  SessionRig session;
  RawRig raw;
  if (!velkin_bench::IsOnline(*session.session)) {
    state.SkipWithError("the session did not log in");
    return;
  }
  double sessionTime = 0;
  double rawTime = 0;
  for (auto _ : state) {
    sessionTime += session.SendOne();
    rawTime += raw.SendOne();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["session_us"] = sessionTime / n * 1e6;
  state.counters["baseline_us"] = rawTime / n * 1e6;
  state.counters["ratio"] = rawTime > 0 ? sessionTime / rawTime : 0;
  state.counters["goal_max_ratio"] = 3;
  state.counters["goal_max_session_us"] = 1000;
}
BENCHMARK(BM_OutgoingMessage)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
