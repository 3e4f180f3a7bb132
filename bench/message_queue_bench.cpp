// The core thread queue (XOBRA_CSemaphoreMessageQueue served by an
// XOBRA_CMessageQueueThread) against a plain std::mutex +
// std::condition_variable queue of std::function served by a std::thread,
// with 1, 3 and 8 producers, in the same process:
// - Throughput: producers post a fixed batch as fast as they can; the time
//   until the consumer has run the last message.
// - Latency: each producer posts one message and waits until it has run
//   before posting the next; the mean time from post to run.
// Counters: the queue's and the baseline's figures, and `ratio` = queue /
// baseline (time per message for throughput, mean latency for latency). The
// goal is a ratio of at most 1.5 (counter goal_max_ratio).
#include <benchmark/benchmark.h>

#include "bench/baseline_queue.h"

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/runtime/concurrency/message_queue_thread.h"

namespace {

// Keep freed heap memory mapped between rounds, so that neither queue pays
// for the other's page faults.
const int kMallocSettings = [] {
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  return 0;
}();

using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// ---- the two queues behind one interface ----

class CoreQueue {
 public:
  CoreQueue() : thread_(nullptr) { thread_.Start(); }
  ~CoreQueue() { thread_.Stop(); }
  void Post(XOBRA_MessageFunction f) { thread_.GetQueue()->PostFunction(f); }

 private:
  XOBRA_CMessageQueueThread thread_;
};

// Starts `n` producer threads together and answers the seconds from their
// start until `until_done` returns.
template <class Produce, class Done>
double TimedRun(int n, Produce produce, Done until_done) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> producers;
  for (int p = 0; p < n; ++p) {
    producers.emplace_back([&, p] {
      ready.fetch_add(1);
      ready.notify_all();
      go.wait(false, std::memory_order_acquire);
      produce(p);
    });
  }
  for (int r = ready.load(); r < n; r = ready.load()) ready.wait(r);
  auto start = Clock::now();
  go.store(true, std::memory_order_release);
  go.notify_all();
  until_done();
  auto end = Clock::now();
  for (auto& t : producers) t.join();
  return std::chrono::duration<double>(end - start).count();
}

// ---- throughput ----

constexpr int kBatch = 60000;

template <class Queue>
double ThroughputRound(Queue& queue, int producers) {
  std::atomic<int> done{0};
  const int per = kBatch / producers;
  const int total = per * producers;
  auto run = [&done, total]() -> std::int32_t {
    if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == total) done.notify_all();
    return 0;
  };
  return TimedRun(
      producers,
      [&](int) {
        for (int i = 0; i < per; ++i) queue.Post(run);
      },
      [&] {
        for (int seen = done.load(); seen != total; seen = done.load()) done.wait(seen);
      }) /
         total;
}

void BM_QueueThroughput(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  CoreQueue core;
  BaselineQueue baseline;
  double core_s = 0, base_s = 0;
  for (auto _ : state) {
    double c = ThroughputRound(core, producers);
    double b = ThroughputRound(baseline, producers);
    core_s += c;
    base_s += b;
    state.SetIterationTime(c * kBatch);
  }
  const double iters = static_cast<double>(state.iterations());
  state.counters["queue_ns_per_msg"] = core_s / iters * 1e9;
  state.counters["baseline_ns_per_msg"] = base_s / iters * 1e9;
  state.counters["ratio"] = core_s / base_s;
  state.counters["goal_max_ratio"] = 1.5;
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// ---- latency ----

constexpr int kRoundTrips = 4000;

template <class Queue>
double LatencyRound(Queue& queue, int producers) {
  std::atomic<std::int64_t> latency_sum{0};
  std::vector<std::unique_ptr<std::atomic<int>>> ran(producers);
  for (auto& r : ran) r = std::make_unique<std::atomic<int>>(0);
  const int per = kRoundTrips / producers;
  TimedRun(
      producers,
      [&](int p) {
        std::atomic<int>& mine = *ran[p];
        for (int i = 0; i < per; ++i) {
          const std::int64_t posted = NowNs();
          queue.Post([&latency_sum, &mine, posted]() -> std::int32_t {
            latency_sum.fetch_add(NowNs() - posted, std::memory_order_relaxed);
            mine.fetch_add(1, std::memory_order_release);
            mine.notify_one();
            return 0;
          });
          for (int seen = mine.load(std::memory_order_acquire); seen != i + 1; seen = mine.load()) mine.wait(seen);
        }
      },
      [] {});
  return static_cast<double>(latency_sum.load()) / (per * producers);
}

void BM_QueueLatency(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  CoreQueue core;
  BaselineQueue baseline;
  double core_ns = 0, base_ns = 0;
  for (auto _ : state) {
    double c = LatencyRound(core, producers);
    double b = LatencyRound(baseline, producers);
    core_ns += c;
    base_ns += b;
    state.SetIterationTime(c * 1e-9);
  }
  const double iters = static_cast<double>(state.iterations());
  state.counters["queue_latency_ns"] = core_ns / iters;
  state.counters["baseline_latency_ns"] = base_ns / iters;
  state.counters["ratio"] = core_ns / base_ns;
  state.counters["goal_max_ratio"] = 1.5;
}

BENCHMARK(BM_QueueThroughput)->Arg(1)->Arg(3)->Arg(8)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueueLatency)->Arg(1)->Arg(3)->Arg(8)->UseManualTime()->Iterations(10)->Unit(benchmark::kNanosecond);

}  // namespace
