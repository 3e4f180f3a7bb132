// The voice engine's costs per 10 ms block at 16 kHz, in one run: encode
// plus decode for every codec of the list, and the echo control of a
// capture block with the full canceller (mode 3) and the mobile one
// (mode 4). The baseline is real time itself, 10 ms of audio:
// "ratio_vs_realtime" is the time per block over 10 ms; the goals are at
// most 0.05 for a codec (20 times real time on one core) and 0.1 for echo
// control (under 1 ms per block).
// links: vexa_engine
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "vexa/engine/voice_probes.h"

namespace {

constexpr double kBlockSeconds = 0.01;

std::vector<std::int16_t> Speechlike(std::size_t samples, double base) {
  std::vector<std::int16_t> out(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / 16000;
    out[i] = static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * base * t) * (1 + std::sin(2 * M_PI * 3 * t)) +
                                       2000 * std::sin(2 * M_PI * 2.7 * base * t));
  }
  return out;
}

// Seconds of audio per second of processing, inverted: the time per block
// over the block's 10 ms.
void Report(benchmark::State& state, double goal) {
  state.counters["ratio_vs_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBlockSeconds,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["goal_max_ratio_vs_realtime"] = goal;
}

void CodecBench(benchmark::State& state, voe::CodecInst codec) {
  voe::CodecLoop loop(codec);
  if (!loop.Ok()) {
    state.SkipWithError("codec not available");
    return;
  }
  const std::vector<std::int16_t> audio = Speechlike(16000, 220);
  std::size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(loop.Run(audio.data() + at));
    at = (at + 160) % audio.size();
  }
  Report(state, 0.05);
}

void EchoBench(benchmark::State& state, voe::EcModes mode) {
  voe::EchoControlLoop loop(mode);
  const std::vector<std::int16_t> far = Speechlike(16000, 180);
  const std::vector<std::int16_t> nearBase = Speechlike(16000, 260);
  std::vector<std::int16_t> nearEnd(160);
  std::size_t at = 0;
  for (auto _ : state) {
    // The near end hears a quieter copy of the far end plus its own talk.
    for (std::size_t i = 0; i < 160; ++i) {
      nearEnd[i] = static_cast<std::int16_t>(nearBase[at + i] / 2 + far[at + i] / 4);
    }
    loop.Run(far.data() + at, nearEnd.data());
    at = (at + 160) % far.size();
  }
  Report(state, 0.1);
}

voe::CodecInst Codec(int pltype, const char* name, int plfreq) {
  voe::CodecInst c;
  c.pltype = pltype;
  std::snprintf(c.plname, sizeof c.plname, "%s", name);
  c.plfreq = plfreq;
  return c;
}

const bool kRegistered = [] {
  const voe::CodecInst codecs[] = {
      Codec(103, "ISAC", 16000), Codec(104, "ISAC", 32000), Codec(97, "speex", 8000), Codec(98, "speex", 16000),
      Codec(18, "G729", 8000),   Codec(0, "PCMU", 8000),    Codec(8, "PCMA", 8000),   Codec(9, "G722", 16000),
      Codec(102, "ILBC", 8000),
  };
  const int iterations = velkin_bench::CheckRun() ? 10 : 0;
  for (const voe::CodecInst& c : codecs) {
    auto* b = benchmark::RegisterBenchmark((std::string("Codec/") + c.plname + "/" + std::to_string(c.plfreq)).c_str(),
                                           CodecBench, c);
    if (iterations > 0) b->Iterations(iterations);
  }
  for (voe::EcModes mode : {voe::kEcAec, voe::kEcAecm}) {
    auto* b = benchmark::RegisterBenchmark(("EchoControl/mode" + std::to_string(static_cast<int>(mode))).c_str(),
                                           EchoBench, mode);
    if (iterations > 0) b->Iterations(iterations);
  }
  return true;
}();

}  // namespace
