// links: core_tazu core_ft velkin_test_servers velkin_test_support
// One long poll of the Tazu session (CQaroFetchEvents::Execute: the GET of
// the fetch address, the answer read and every event read into its record
// and handed on) answered by the loopback Tazu server with 1,000 events,
// against a plain HTTP/1.1 GET of the same answer on a blocking socket (the
// status line, headers and body read), in turns in the same run.
// Counters: `poll_ms`, `plain_ms` and `ratio` (goal: at most 3,
// goal_max_ratio). The events go to no connection thread (the hand-over is a
// post that finds none), so the queue hop of each event is not counted.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/tazu/requests/qaro_fetch_events.h"
#include "core/tazu/tazu_receivers.h"
#include "tests/support/tazu_server_fixture.h"
#include "bench/private_data_root.h"

namespace {

using Clock = std::chrono::steady_clock;
using tazu_test::U;

std::string Events(int count) {
  std::string events;
  for (int i = 0; i < count; ++i) {
    const std::string id = std::to_string(100000 + i);
    if (i % 2 == 0) {
      events += "<event><type>im</type><eventData><source><aimId>" + id + "</aimId><friendly>Friend " + id +
                "</friendly><state>online</state></source><message>Hello &lt;b&gt;there&lt;/b&gt;, message " +
                std::to_string(i) + "</message><autoResponse>0</autoResponse><timestamp>" +
                std::to_string(1700000000 + i) + "</timestamp></eventData></event>";
    } else {
      events += "<event><type>presence</type><eventData><aimId>" + id + "</aimId><friendly>Friend " + id +
                "</friendly><state>away</state><statusMsg>Back soon</statusMsg></eventData></event>";
    }
  }
  return events;
}

// A plain GET of `path` on 127.0.0.1:`port`; the body's size, or 0.
std::size_t PlainGet(int port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return 0;
  }
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return 0;
  }
  std::string answer;
  char buffer[65536];
  std::size_t want = std::string::npos;
  while (answer.size() < want) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
    const auto end = answer.find("\r\n\r\n");
    if (want == std::string::npos && end != std::string::npos) {
      const auto length = answer.find("Content-Length:");
      if (length != std::string::npos && length < end) want = end + 4 + std::stoul(answer.substr(length + 15));
    }
  }
  ::close(fd);
  const auto end = answer.find("\r\n\r\n");
  return end == std::string::npos ? 0 : answer.size() - end - 4;
}

int PortOf(const std::string& base) { return std::stoi(base.substr(base.rfind(':') + 1)); }

void BM_LongPoll1000Events(benchmark::State& state) {
  velkin_bench::UsePrivateDataRoot();
  tazu_test::TazuServerFixture fixture;
  auto& server = fixture.Server();
  const std::string answer = velkin_test::TazuTestServer::Envelope(
      200, "<data><fetchBaseURL>" + server.HttpBase() +
               "/aim/fetchEvents?aimsid=S</fetchBaseURL><timeToNextFetch>0</timeToNextFetch><events>" +
               Events(1000) + "</events></data>");
  server.SetReply("/aim/fetchEvents", velkin_test::TazuReply::Xml(answer));
  CTazuIMThreadFunctionReceiver receiver(nullptr, nullptr);
  CQaroStartSessionResult initial(&receiver);
  initial.aimsid = U("S");
  initial.fetchBaseURL = U(server.HttpBase() + "/aim/fetchEvents?aimsid=S");
  auto login = tazu_test::MakeLogin("me", "pw");
  auto stop = tazu_test::NewStop();
  const int port = PortOf(server.HttpBase());
  double poll = 0;
  double plain = 0;
  for (auto _ : state) {
    CQaroFetchEvents fetch(stop, login, &initial);
    const auto t0 = Clock::now();
    const int rc = fetch.Execute();
    const auto t1 = Clock::now();
    const std::size_t bytes = PlainGet(port, "/aim/fetchEvents?f=xml&aimsid=S");
    const auto t2 = Clock::now();
    if (rc != 0 || bytes < answer.size()) {
      state.SkipWithError(rc != 0 ? "the long poll failed" : "the plain GET failed");
      return;
    }
    poll += std::chrono::duration<double>(t1 - t0).count();
    plain += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["poll_ms"] = poll / n * 1e3;
  state.counters["plain_ms"] = plain / n * 1e3;
  state.counters["ratio"] = plain > 0 ? poll / plain : 0;
  state.counters["goal_max_ratio"] = 3;
  state.counters["answer_kb"] = static_cast<double>(answer.size()) / 1024;
}
BENCHMARK(BM_LongPoll1000Events)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
