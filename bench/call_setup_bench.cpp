// Call set-up between two in-process engines on loopback: the time from
// StartCall on both sides until both report audio connected, directly over
// UDP and relay-only through coturn's turnserver. Each run makes 20 calls
// (5 under --check) and reports their median and 90th percentile in
// seconds against their goals (median at most 1.0 s direct and 2.0 s
// relayed; p90 at most 1.5 s and 3.0 s), and the threads and file
// descriptors left over after all the calls (goal: none). The goals are
// absolute times: a call's set-up has no cheaper operation to stand beside.
// links: vexa_api vexa
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "tests/vexa/api/call_pair_support.h"
#include "tests/vexa/transport/turn_server.h"
#include "vexa/api/call_session.h"
#include "vexa/api/voip_impl.h"

namespace {

constexpr std::uint8_t kRelayKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                        0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
constexpr const char* kRelayUser = "0123456789abcdef1032547698badcfe";
constexpr const char* kRelayPassword = "bench-relay-secret";

using vexa_call_pair::CountEntries;
using Side = vexa_call_pair::CrossedObserver;

// One call: seconds until both sides are connected, or a negative value.
double OneCall(bool relay, const std::string& relays) {
  voip::VoIP::CreatePrms prms;
  prms.noDevices = 1;
  std::unique_ptr<voip::VoIP> a(voip::VoIPimpl::Create(nullptr, &prms));
  std::unique_ptr<voip::VoIP> b(voip::VoIPimpl::Create(nullptr, &prms));
  if (!a || !b) return -1;
  Side sideA("A"), sideB("B");
  voip::VoIP_Call* callA = a->CreateCall("call");
  voip::VoIP_Call* callB = b->CreateCall("call");
  callA->SetObserver(&sideA);
  callB->SetObserver(&sideB);
  sideA.Target(callB);
  sideB.Target(callA);
  callA->AddPeer("B", 0);
  callB->AddPeer("A", 0);
  if (relay) {
    callA->SetRelayServers("B", relays.c_str(), 1, kRelayKey);
    callB->SetRelayServers("A", relays.c_str(), 1, kRelayKey);
  }
  callA->SetAudioSend("B", true);
  callB->SetAudioSend("A", true);
  const auto start = std::chrono::steady_clock::now();
  callA->StartCall("B", 0);
  callB->StartCall("A", 0);
  const int want = relay ? 4 : 2;
  const bool ok = sideA.WaitAudio(want) && sideB.WaitAudio(want);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sideA.Target(nullptr);
  sideB.Target(nullptr);
  callA->StopCall("B");
  callB->StopCall("A");
  a->ReleaseCall(callA);
  b->ReleaseCall(callB);
  a.reset();
  b.reset();
  return ok ? seconds : -1;
}

void CallSetup(benchmark::State& state) {
  const bool relay = state.range(0) != 0;
  const int calls = velkin_bench::CheckRun() ? 5 : 20;
  std::unique_ptr<vexa::transport::test::TurnServer> turn;
  if (relay) {
    turn = std::make_unique<vexa::transport::test::TurnServer>(kRelayUser, kRelayPassword);
    if (!turn->ready()) {
      state.SkipWithError("turnserver did not start");
      return;
    }
  }
  const std::string relays = turn ? "UDP:" + turn->address() + ";" : std::string();
  auto previous =
      voip::SetCallSessionMaker(voip::RealCallSessionMaker(vexa_call_pair::LoopbackTransports(relay, kRelayPassword)));
  const int threadsBefore = CountEntries("/proc/self/task");
  const int fdsBefore = CountEntries("/proc/self/fd");
  std::vector<double> times;
  int failed = 0;
  for (auto _ : state) {
    times.clear();
    for (int i = 0; i < calls; ++i) {
      const double t = OneCall(relay, relays);
      if (t < 0) {
        ++failed;
      } else {
        times.push_back(t);
      }
    }
  }
  voip::SetCallSessionMaker(std::move(previous));
  std::sort(times.begin(), times.end());
  const double median = times.empty() ? 0 : times[times.size() / 2];
  const double p90 = times.empty() ? 0 : times[std::min(times.size() - 1, times.size() * 9 / 10)];
  state.counters["median_s"] = median;
  state.counters["p90_s"] = p90;
  state.counters["failed_calls"] = failed;
  state.counters["goal_max_median_s"] = relay ? 2.0 : 1.0;
  state.counters["goal_max_p90_s"] = relay ? 3.0 : 1.5;
  state.counters["goal_max_failed_calls"] = 0;
  state.counters["threads_left"] = CountEntries("/proc/self/task") - threadsBefore;
  state.counters["goal_max_threads_left"] = 0;
  state.counters["fds_left"] = CountEntries("/proc/self/fd") - fdsBefore;
  state.counters["goal_max_fds_left"] = 0;
}

BENCHMARK(CallSetup)->Arg(0)->Arg(1)->ArgName("relay")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
