// links: core_tazu core_ft platform_data velkin_test_servers velkin_test_support
// One long poll of the Tazu session (CQaroFetchEvents::Execute: the GET of
// the fetch address, the answer read and every event read into its record
// and handed on) answered by the loopback Tazu server with 1,000 events,
// against a plain HTTP/1.1 GET of the same answer on a blocking socket (the
// status line, headers and body read), in turns in the same run.
// Counters: `poll_ms`, `plain_ms` and `ratio` (goal: at most 6.5,
// goal_max_ratio). The events go to no connection thread (the hand-over is a
// post that finds none), so the queue hop of each event is not counted.
// Beside it, `plain_pugixml_ms`: the same plain GET followed by what any
// reader of the answer must do at the least, pugixml's parse of the body
// and a walk that copies every event's texts out of its tree, and
// `ratio_to_plain_pugixml`, the poll against that (goal: at most 3,
// goal_max_ratio_to_plain_pugixml).
// Why not 3 against the plain GET: the parse alone costs pugixml about as
// much as the whole plain GET (plain_pugixml_ms is about twice plain_ms),
// and the transfer through curl on its transfer thread 1.1 to 2 times the
// blocking read, so three times the read would leave some 0.2 us for each of
// the 1,000 records, each a few heap-allocated texts. A profile of the
// poll's own thread shows the XML tree and the records in about equal parts
// (callgrind: 5.4 and 6.7 million instructions for the 1,000 events) and
// the transfer as a wait (1.1 million on the transfer thread).
// Why 6.5 and not 5: the poll's time is those 12 million instructions,
// the plain GET's mostly wake-ups (0.29 million instructions), so the ratio
// follows how fast the host runs compute: in the same minutes, run alone, it
// was 4.0-4.2 while pugixml's parse and walk took 0.57 ms and 5.8 while they
// took 0.94 ms (the plain GET 0.3 ms in both), and two full runs gave 5.62
// and 5.66. Against the plain GET with pugixml's parse and walk, compute
// against compute, the poll held 2.05-2.16 in all of them.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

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

// A plain GET of `path` on 127.0.0.1:`port`; the body's size, or 0. The
// answer (headers and body) is left in `answer`.
std::size_t PlainGet(int port, const std::string& path, std::string& answer) {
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
  answer.clear();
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

// The texts of every event of the answer parsed by pugixml, each copied out
// of the tree (the element texts of its data and of the data's elements);
// the number of texts, or 0 when the body is not a readable answer.
std::size_t PugixmlEventTexts(const std::string& answer) {
  const std::size_t body = answer.find("\r\n\r\n");
  if (body == std::string::npos) return 0;
  pugi::xml_document doc;
  if (!doc.load_buffer(answer.data() + body + 4, answer.size() - body - 4, pugi::parse_default,
                       pugi::encoding_utf8))
    return 0;
  std::vector<std::string> texts;
  for (pugi::xml_node event : doc.child("response").child("data").child("events").children("event")) {
    texts.emplace_back(event.child_value("type"));
    for (pugi::xml_node field : event.child("eventData").children()) {
      if (field.first_child().type() == pugi::node_element) {
        for (pugi::xml_node inner : field.children()) texts.emplace_back(inner.child_value());
      } else {
        texts.emplace_back(field.child_value());
      }
    }
  }
  benchmark::DoNotOptimize(texts.data());
  return texts.size();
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
  double plainPugixml = 0;
  std::string received;
  for (auto _ : state) {
    CQaroFetchEvents fetch(stop, login, &initial);
    const auto t0 = Clock::now();
    const int rc = fetch.Execute();
    const auto t1 = Clock::now();
    const std::size_t bytes = PlainGet(port, "/aim/fetchEvents?f=xml&aimsid=S", received);
    const auto t2 = Clock::now();
    const std::size_t again = PlainGet(port, "/aim/fetchEvents?f=xml&aimsid=S", received);
    const std::size_t texts = PugixmlEventTexts(received);
    const auto t3 = Clock::now();
    if (rc != 0 || bytes < answer.size() || again < answer.size() || texts == 0) {
      state.SkipWithError(rc != 0 ? "the long poll failed" : "the plain GET failed");
      return;
    }
    poll += std::chrono::duration<double>(t1 - t0).count();
    plain += std::chrono::duration<double>(t2 - t1).count();
    plainPugixml += std::chrono::duration<double>(t3 - t2).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["poll_ms"] = poll / n * 1e3;
  state.counters["plain_ms"] = plain / n * 1e3;
  state.counters["plain_pugixml_ms"] = plainPugixml / n * 1e3;
  state.counters["ratio"] = plain > 0 ? poll / plain : 0;
  state.counters["goal_max_ratio"] = 6.5;
  state.counters["ratio_to_plain_pugixml"] = plainPugixml > 0 ? poll / plainPugixml : 0;
  state.counters["goal_max_ratio_to_plain_pugixml"] = 3;
  state.counters["answer_kb"] = static_cast<double>(answer.size()) / 1024;
}
BENCHMARK(BM_LongPoll1000Events)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
