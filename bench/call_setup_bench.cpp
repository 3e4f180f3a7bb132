// Call set-up between two in-process engines on loopback: the time from
// StartCall on both sides until both report audio connected, directly over
// UDP and relay-only through coturn's turnserver. Each engine's voice engine
// runs on WAV files (A's microphone plays a 1 kHz tone), so B's speaker
// decodes what A sends; the first decoded block of sound is timed too.
//
// Beside it, in the same run and interleaved call by call, the same ICE
// checks over the same loopback sockets without the call machinery: two
// bare transports with the call's two channels and the same parameters
// (relay-only through the same turnserver in the relay case), each one's
// candidate texts handed to the other at once, timed from Connect until both
// find "audio_rtp" writable.
//
// Each case makes 50 calls in a row (2 under --check, stopping at a failed
// one) and reports:
//   - median_s, p90_s: the set-up's median and 90th percentile (goals:
//     median at most 1.0 s direct and 2.0 s relayed, p90 at most 1.5 s and
//     3.0 s);
//   - bare_median_s, bare_min_s, bare_max_s: the bare transports', and
//     overhead_s, the set-up's median less theirs;
//   - first_audio_median_ms, first_audio_max_ms: from the set-up's end to
//     B's first decoded block with sound in it (negative when it came before
//     both had reported); goal: every call within 200 ms;
//   - failed_calls, and threads_left and fds_left after all the calls
//     (goal: none).
// The goals are times, not ratios over the bare transports: those are no
// baseline a call's set-up scales with. Directly they connect in 2 ms or in
// 50 ms, as the first check falls against the ICE pacing, within one run;
// relayed in about 1.05 s of the relay's own exchanges. The call adds fixed
// waits of its signalling (texts leave 200 ms after the last change, media
// states are recomputed 300 ms after a route changes) and its engines' start,
// so a ratio would follow the timers' phases, not the machine or the code.
// links: vexa_api vexa
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_check.h"
#include "tests/support/temp_folder.h"
#include "tests/vexa/api/call_pair_support.h"
#include "tests/vexa/transport/turn_server.h"
#include "vexa/api/call_session.h"
#include "vexa/api/voip_impl.h"
#include "vexa/call/voe_wrap.h"
#include "vexa/engine/voice_engine.h"
#include "vexa/engine/voice_engine_impl.h"
#include "vexa/media/audio/wav_file.h"
#include "vexa/transport/transport.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kRelayKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                        0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
constexpr const char* kRelayUser = "0123456789abcdef1032547698badcfe";
constexpr const char* kRelayPassword = "bench-relay-secret";

constexpr double kGoalMedianS[2] = {1.0, 2.0};
constexpr double kGoalP90S[2] = {1.5, 3.0};
constexpr double kGoalFirstAudioMs = 200;

using vexa_call_pair::CountEntries;
using Side = vexa_call_pair::CrossedObserver;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

bool WriteWav(const std::string& path, const std::vector<std::int16_t>& samples) {
  voe::WavWriterImpl writer;
  writer.SetSampleRate(16000);
  writer.SetChannels(1);
  writer.SetBitsPerSample(16);
  return writer.Open(path.c_str()) == 0 &&
         writer.Write(samples.data(), static_cast<int>(samples.size() * sizeof(std::int16_t)));
}

// The first decoded block of B's channel with sound in it.
class FirstSound final : public voe::VoEMediaProcess {
 public:
  void Process(int, voe::ProcessingTypes, std::int16_t audio[], std::size_t length, int, bool) override {
    if (heard_.load()) return;
    for (std::size_t i = 0; i < length; ++i) {
      if (std::abs(static_cast<int>(audio[i])) > 1000) {
        std::lock_guard<std::mutex> g(lock_);
        at_ = Clock::now();
        heard_ = true;
        cv_.notify_all();
        return;
      }
    }
  }
  bool Wait(Clock::time_point& at) {
    std::unique_lock<std::mutex> g(lock_);
    if (!cv_.wait_for(g, vexa_call_pair::kBound, [&] { return heard_.load(); })) return false;
    at = at_;
    return true;
  }

 private:
  std::atomic<bool> heard_{false};
  std::mutex lock_;
  std::condition_variable cv_;
  Clock::time_point at_;
};

struct CallTimes {
  bool ok = false;
  double setup = 0;       // seconds
  double firstAudio = 0;  // milliseconds after the set-up's end
};

// One call between two fresh engines.
CallTimes OneCall(bool relay, const std::string& relays) {
  CallTimes times;
  voip::VoIP::CreatePrms prms;
  std::unique_ptr<voip::VoIP> a(voip::VoIPimpl::Create(nullptr, &prms));
  std::unique_ptr<voip::VoIP> b(voip::VoIPimpl::Create(nullptr, &prms));
  if (!a || !b) return times;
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
  const auto start = Clock::now();
  callA->StartCall("B", 0);
  callB->StartCall("A", 0);
  // B's decoded sound, watched from the start of its channel.
  FirstSound sound;
  voe::VoEExternalMedia* media = nullptr;
  int channel = -1;
  if (auto* session = dynamic_cast<voip::TSession*>(callB)) {
    if (voip::JCall* peer = session->PeerForTest("A")) channel = peer->VoiceChannel();
  }
  if (auto* voice = dynamic_cast<voip::VoEWrap*>(static_cast<voip::VoIPimpl*>(b.get())->Voice())) {
    media = voice->ExternalMedia();
  }
  const bool hooked = media != nullptr && channel >= 0 &&
                      media->RegisterExternalMediaProcessing(channel, voe::kPlaybackPerChannel, sound) == 0;
  const int want = relay ? 4 : 2;
  const bool connected = sideA.WaitAudio(want) && sideB.WaitAudio(want);
  const auto end = Clock::now();
  Clock::time_point heard;
  const bool sounded = hooked && connected && sound.Wait(heard);
  if (hooked) media->DeRegisterExternalMediaProcessing(channel, voe::kPlaybackPerChannel);
  sideA.Target(nullptr);
  sideB.Target(nullptr);
  callA->StopCall("B");
  callB->StopCall("A");
  a->ReleaseCall(callA);
  b->ReleaseCall(callB);
  a.reset();
  b.reset();
  times.ok = connected && sounded;
  times.setup = Seconds(end - start);
  times.firstAudio = Seconds(heard - end) * 1000;
  return times;
}

// One bare transport's side: what a call peer would hear of its transport.
class BareSide final : public vexa::transport::IReceivePkt,
                       public vexa::transport::IReceiveNtf,
                       public vexa::transport::ISendMsg {
 public:
  BareSide(std::mutex& lock, std::condition_variable& cv) : lock_(lock), cv_(cv) {}
  void ReceivePkt(const std::uint8_t*, std::size_t, const std::string&) override {}
  void ReceiveNtf(int code, const vexa::transport::Notification& data) override {
    if (data.channel != "audio_rtp") return;
    std::lock_guard<std::mutex> g(lock_);
    if (code == vexa::transport::kNtfWritable) writable = true;
    if (code == vexa::transport::kNtfNotWritable) writable = false;
    cv_.notify_all();
  }
  void SendMsg(const std::string&, const std::string& text, int) override {
    std::lock_guard<std::mutex> g(lock_);
    outbox.push_back(text);
    cv_.notify_all();
  }
  // Under the shared lock.
  std::deque<std::string> outbox;
  bool writable = false;

 private:
  std::mutex& lock_;
  std::condition_variable& cv_;
};

// The bare transports once: seconds until both are writable, or a negative
// value.
double OneBare(bool relay, const std::string& relays) {
  std::mutex lock;
  std::condition_variable cv;
  BareSide sides[2] = {BareSide(lock, cv), BareSide(lock, cv)};
  std::unique_ptr<vexa::transport::JTransport> transports[2];
  for (int i = 0; i < 2; ++i) {
    vexa::transport::TransportParams p;
    p.stunServer.clear();
    p.relayServers = relay ? relays : std::string();
    p.relayFlag = 1;
    std::copy(std::begin(kRelayKey), std::end(kRelayKey), p.relayKey.begin());
    p.testLoopbackOnly = true;
    p.testRelayOnly = relay;
    p.rtpDumpMode = 0;
    p.logMode = 0;
    p.statMode = 0;
    p.settings.relayPassword = kRelayPassword;
    transports[i] = std::make_unique<vexa::transport::JTransport>(std::string(), p);
    transports[i]->SetNotifyTarget(&sides[i]);
    transports[i]->SetMsgSink(&sides[i]);
    transports[i]->AddChannel("audio_rtp", &sides[i]);
    transports[i]->AddChannel("video_rtp", &sides[i]);
  }
  const auto start = Clock::now();
  transports[0]->Connect();
  transports[1]->Connect();
  const auto until = start + vexa_call_pair::kBound;
  bool ok = false;
  for (;;) {
    std::deque<std::string> texts[2];
    {
      std::unique_lock<std::mutex> g(lock);
      cv.wait_until(g, until, [&] {
        return (sides[0].writable && sides[1].writable) || !sides[0].outbox.empty() || !sides[1].outbox.empty();
      });
      if (sides[0].writable && sides[1].writable) {
        ok = true;
        break;
      }
      if (Clock::now() >= until) break;
      texts[0].swap(sides[0].outbox);
      texts[1].swap(sides[1].outbox);
    }
    for (int i = 0; i < 2; ++i) {
      for (const std::string& text : texts[i]) transports[1 - i]->ReceiveMsg(text);
    }
  }
  const double seconds = Seconds(Clock::now() - start);
  for (auto& t : transports) t->Stop();
  for (auto& t : transports) t.reset();
  return ok ? seconds : -1;
}

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(q * static_cast<double>(values.size()));
  return values[std::min(values.size() - 1, at)];
}

void CallSetup(benchmark::State& state) {
  const bool relay = state.range(0) != 0;
  // A check run only shows that the program runs and states its goals: two
  // calls a case, and it stops at the first that fails (each failed wait
  // takes its whole bound, and a loaded sanitizer build must stay inside the
  // check's time limit).
  const int calls = velkin_bench::CheckRun() ? 2 : 50;
  std::unique_ptr<vexa::transport::test::TurnServer> turn;
  if (relay) {
    turn = std::make_unique<vexa::transport::test::TurnServer>(kRelayUser, kRelayPassword);
    if (!turn->ready()) {
      state.SkipWithError("turnserver did not start");
      return;
    }
  }
  const std::string relays = turn ? "UDP:" + turn->address() + ";" : std::string();

  // A's microphone plays the tone, B's silence; each speaker is a file.
  velkin_test::TempFolder folder;
  const std::string micA = (folder.Path() / "a_mic.wav").string();
  const std::string micB = (folder.Path() / "b_mic.wav").string();
  std::vector<std::int16_t> tone(16000 * 60);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 1000 * static_cast<double>(i) / 16000));
  }
  if (!WriteWav(micA, tone) || !WriteWav(micB, std::vector<std::int16_t>(16000 * 60, 0))) {
    state.SkipWithError("cannot write the microphone files");
    return;
  }
  int made = 0;
  auto previousVoice = voip::SetVoiceWrapperMaker([&] {
    const bool sideA = made++ % 2 == 0;
    const std::string mic = sideA ? micA : micB;
    const std::string speaker = (folder.Path() / (sideA ? "a_spk.wav" : "b_spk.wav")).string();
    return std::make_unique<voip::VoEWrap>(
        voe::VoiceEngineImpl::Create(),
        voip::DebugLookup{[mic, speaker](const char* key, const std::string& def) {
                            const std::string k(key);
                            return k == "audioFileMic" ? mic : k == "audioFileSpk" ? speaker : def;
                          },
                          [](const char* key, std::int32_t def) {
                            return std::string(key) == "apmAecMode" ? 0 : def;
                          }});
  });
  auto previousSession =
      voip::SetCallSessionMaker(voip::RealCallSessionMaker(vexa_call_pair::LoopbackTransports(relay, kRelayPassword)));

  const int threadsBefore = CountEntries("/proc/self/task");
  const int fdsBefore = CountEntries("/proc/self/fd");
  std::vector<double> setups, bare, firstAudio;
  int failed = 0;
  for (auto _ : state) {
    setups.clear();
    bare.clear();
    firstAudio.clear();
    for (int i = 0; i < calls; ++i) {
      const double bareSeconds = OneBare(relay, relays);
      if (bareSeconds >= 0) bare.push_back(bareSeconds);
      const CallTimes t = OneCall(relay, relays);
      if (!t.ok) {
        ++failed;
        if (velkin_bench::CheckRun()) break;
        continue;
      }
      setups.push_back(t.setup);
      firstAudio.push_back(t.firstAudio);
    }
  }
  voip::SetCallSessionMaker(std::move(previousSession));
  voip::SetVoiceWrapperMaker(std::move(previousVoice));
  // Threads that end with their engines may take a moment to be gone.
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (CountEntries("/proc/self/task") > threadsBefore && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  const int r = relay ? 1 : 0;
  const double median = Quantile(setups, 0.5);
  state.counters["calls"] = static_cast<double>(setups.size());
  state.counters["median_s"] = median;
  state.counters["goal_max_median_s"] = kGoalMedianS[r];
  state.counters["p90_s"] = Quantile(setups, 0.9);
  state.counters["goal_max_p90_s"] = kGoalP90S[r];
  state.counters["bare_median_s"] = Quantile(bare, 0.5);
  state.counters["bare_min_s"] = bare.empty() ? 0 : *std::min_element(bare.begin(), bare.end());
  state.counters["bare_max_s"] = bare.empty() ? 0 : *std::max_element(bare.begin(), bare.end());
  state.counters["overhead_s"] = median - Quantile(bare, 0.5);
  state.counters["first_audio_median_ms"] = Quantile(firstAudio, 0.5);
  state.counters["first_audio_max_ms"] =
      firstAudio.empty() ? 0 : *std::max_element(firstAudio.begin(), firstAudio.end());
  state.counters["goal_max_first_audio_max_ms"] = kGoalFirstAudioMs;
  state.counters["failed_calls"] = failed;
  state.counters["goal_max_failed_calls"] = 0;
  state.counters["threads_left"] = CountEntries("/proc/self/task") - threadsBefore;
  state.counters["goal_max_threads_left"] = 0;
  state.counters["fds_left"] = CountEntries("/proc/self/fd") - fdsBefore;
  state.counters["goal_max_fds_left"] = 0;
}

BENCHMARK(CallSetup)->Arg(0)->Arg(1)->ArgName("relay")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
