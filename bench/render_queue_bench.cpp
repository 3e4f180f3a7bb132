// links: vexa_call
// The received-video render queue.
// - BM_ChooseFullQueue: choosing the picture to show from a full queue of
//   301 pictures (all due: the newest is taken, the rest go to the free
//   list), against a baseline in the same run that only moves 301 records
//   between two lists; counter `ratio` = queue / baseline (time per pass).
// - BM_ReleaseJitter: a 30 fps stream through the render buffer and its
//   thread; counters `p50_ms` and `p99_ms` are how far each release lands
//   from its target (the render time the stream gave the picture, less the
//   10 ms render lead), and `released` how many of the stream's pictures
//   came out at all (report;
//   goal: p99 under 5 ms,
//   goal_max_p99_ms).
// - BM_ReleaseJitterQueuedAhead: the same with pictures queued three frames
//   before they are due (same counters and goal).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/bench_check.h"
#include "platform/clock/clock.h"
#include "vexa/call/incoming_video_stream.h"

namespace {

using webrtc::RawVideoFrame;
using webrtc::RenderQueue;
constexpr int kPictures = 301;

void FillQueue(RenderQueue& queue, std::int64_t now) {
  for (int i = 0; i < kPictures; ++i) {
    RawVideoFrame frame;
    voip::ReserveFrameBuffer(&frame, 64);
    frame.length = 64;
    frame.timeStamp = 3000u * static_cast<std::uint32_t>(i);
    frame.renderTimeMs = now - 1000 + i;
    queue.Add(frame, now);
  }
}

double BaselineNsPerPass() {
  std::list<std::unique_ptr<RawVideoFrame>> a, b;
  for (int i = 0; i < kPictures; ++i) a.push_back(std::make_unique<RawVideoFrame>());
  const auto start = std::chrono::steady_clock::now();
  const int passes = 2000;
  for (int p = 0; p < passes; ++p) {
    while (!a.empty()) {
      b.push_back(std::move(a.front()));
      a.pop_front();
    }
    a.swap(b);
    benchmark::DoNotOptimize(a.size());
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / passes;
}

void BM_ChooseFullQueue(benchmark::State& state) {
  const std::int64_t now = 1000000;
  RenderQueue queue;
  double total = 0;
  long passes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FillQueue(queue, now);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    std::int64_t next = 0;
    auto chosen = queue.Next(0, 0, now, &next);
    total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    ++passes;
    benchmark::DoNotOptimize(chosen.get());
    state.PauseTiming();
    queue.Recycle(std::move(chosen));
    state.ResumeTiming();
  }
  state.counters["ratio"] = passes > 0 ? (total / static_cast<double>(passes)) / BaselineNsPerPass() : 0;
}
BENCHMARK(BM_ChooseFullQueue)->Iterations(200);

constexpr std::uint32_t kRtpStep = 3000;  // 90 kHz at 30 fps

// Picture i of the stream is due at base + i * 1000 / 30 ms.
std::int64_t DueMs(std::int64_t base, std::uint32_t timeStamp) {
  return base + static_cast<std::int64_t>(timeStamp / kRtpStep) * 1000 / 30;
}

class Releases : public webrtc::IncomingVideoStreamBufCallback {
 public:
  explicit Releases(std::int64_t streamBase) : base(streamBase) {}
  std::int32_t DeliverPicture(RawVideoFrame& picture) override {
    const auto now = static_cast<std::int64_t>(platform::Clock::TickCount64());
    std::lock_guard<std::mutex> guard(lock);
    // A picture is released the render lead (10 ms) ahead of its render
    // time. The target is the render time the stream gave the picture (from
    // its time stamp), not the one it carries now: the queue may have moved
    // that, and measuring against the moved value would hide the move.
    late.push_back(static_cast<double>(std::llabs(now - (DueMs(base, picture.timeStamp) - 10))));
    return 0;
  }
  void TimingInfo(std::uint32_t* newestRtp, std::int64_t*, std::int64_t*, std::int64_t*) override {
    *newestRtp = 0;  // nothing received yet: render times stand as given
  }
  const std::int64_t base;
  std::mutex lock;
  std::vector<double> late;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// A 30 fps stream whose pictures reach the buffer `aheadMs` before they are
// due.
void RunStream(benchmark::State& state, std::int64_t aheadMs) {
  const int frames = velkin_bench::CheckRun() ? 15 : 90;
  std::vector<double> all;
  long sent = 0;
  for (auto _ : state) {
    const auto base = static_cast<std::int64_t>(platform::Clock::TickCount64()) + 50;
    Releases releases(base);
    webrtc::IncomingVideoStreamBuf buf(&releases, 1);
    buf.Start();
    for (int i = 0; i < frames; ++i) {
      const std::uint32_t timeStamp = kRtpStep * static_cast<std::uint32_t>(i);
      const std::int64_t due = DueMs(base, timeStamp);
      while (static_cast<std::int64_t>(platform::Clock::TickCount64()) < due - aheadMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      RawVideoFrame frame;
      voip::ReserveFrameBuffer(&frame, 64);
      frame.length = 64;
      frame.timeStamp = timeStamp;
      frame.renderTimeMs = due;
      buf.AddFrame(frame);
      ++sent;
    }
    // Until the last picture is out.
    std::this_thread::sleep_for(std::chrono::milliseconds(aheadMs + 100));
    buf.Stop();
    std::lock_guard<std::mutex> guard(releases.lock);
    all.insert(all.end(), releases.late.begin(), releases.late.end());
  }
  state.counters["p50_ms"] = Percentile(all, 0.5);
  state.counters["p90_ms"] = Percentile(all, 0.9);
  state.counters["p99_ms"] = Percentile(all, 0.99);
  state.counters["max_ms"] = Percentile(all, 1.0);
  state.counters["released"] = static_cast<double>(all.size());
  state.counters["sent"] = static_cast<double>(sent);
  state.counters["goal_max_p99_ms"] = 5;
}

// Pictures arrive ~20 ms before they are due, as from a decoder.
void BM_ReleaseJitter(benchmark::State& state) { RunStream(state, 20); }
BENCHMARK(BM_ReleaseJitter)->Iterations(1)->Unit(benchmark::kMillisecond);

// Pictures arrive ~100 ms (three frames) before they are due: each is still
// queued when the one before it is shown.
void BM_ReleaseJitterQueuedAhead(benchmark::State& state) { RunStream(state, 100); }
BENCHMARK(BM_ReleaseJitterQueuedAhead)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
