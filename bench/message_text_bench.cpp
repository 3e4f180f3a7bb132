// Cutting message texts into lexemes (the own network's compiler: links,
// then smiley markup between them), for hostile texts of 64 KB and 1 MB: a
// "www." run without spaces, a smiley markup that never closes, and letters
// without "@". The goal is linear growth: the 1 MB text takes at most 20
// times as long as the 64 KB one (16 would be exactly linear);
// BM_GrowthRatio reports that ratio as "ratio_1m_64k" (goal:
// "goal_max_ratio_1m_64k"; the allocator keeps the memory it is given back,
// see BM_GrowthRatio), and "flat_stack" is 1 when the 1 MB text was
// also cut on a thread with a 512 KB stack (the matchers never recurse).
// BM_TypicalMessages cuts 1,000 everyday messages and reports the time per
// message ("time_per_message", in seconds).
// links: GUI_input
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "GUI/input/velkin_simple_text_compiler.h"

namespace {

const GUI::VelkinSimpleTextCompiler& Compiler() {
  static const auto compiler = [] {
    auto c = platform::make<GUI::VelkinSimpleTextCompiler>();
    c->BuildSmileTable();
    return c;
  }();
  return *compiler;
}

// kind 0: "www." run; 1: unclosed markup; 2: letters without "@".
platform::String Hostile(std::size_t units, int kind) {
  std::u16string text;
  if (kind == 1) text = u"<SMILE>id=400 alt=':";
  const std::u16string piece = kind == 0 ? u"www." : kind == 1 ? u"<SMILE>id=1" : u"abcdefgh.";
  while (text.size() + piece.size() <= units) text += piece;
  text.append(units - text.size(), u'x');
  return platform::String(std::move(text));
}

void CutOnce(const platform::String& text) {
  auto lexemes = Compiler().FindLinks(text);
  benchmark::DoNotOptimize(lexemes.data());
}

void BM_Hostile(benchmark::State& state) {
  const platform::String text = Hostile(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) CutOnce(text);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.View().size() * 2));
}
BENCHMARK(BM_Hostile)->ArgsProduct({{65536, 1 << 20}, {0, 1, 2}});

void* CutOnSmallStack(void* arg) {
  CutOnce(*static_cast<const platform::String*>(arg));
  return nullptr;
}

bool RunsOnSmallStack(const platform::String& text) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attr, &CutOnSmallStack, const_cast<platform::String*>(&text)) == 0;
  pthread_attr_destroy(&attr);
  if (started) pthread_join(thread, nullptr);
  return started;
}

// range(0): kind. Each iteration cuts the 64 KB text 16 times and the 1 MB
// text once; the fastest time of each is kept.
//
// A cut allocates a few bytes per unit of the text (the finder's table, the
// copies of a link's text). With glibc's own thresholds the 1 MB cut's
// buffers are mapped afresh and given back to the kernel at every cut (the
// heap top past the trim threshold is returned), while most of the 64 KB
// cut's stay in the heap: the 1 MB cut took ~2,400 page faults against ~78
// for the 64 KB one (1,250 would be proportional), about half its time,
// and the ratio read 24-28 with a linear cutter. Both keep their memory
// here (for the rest of the process), so the ratio measures the cutter.
void BM_GrowthRatio(benchmark::State& state) {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  const int kind = static_cast<int>(state.range(0));
  const platform::String small = Hostile(65536, kind);
  const platform::String large = Hostile(1 << 20, kind);
  using Clock = std::chrono::steady_clock;
  double small_time = 0;
  double large_time = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < 16; ++i) CutOnce(small);
    const auto t1 = Clock::now();
    CutOnce(large);
    const auto t2 = Clock::now();
    const double small_now = std::chrono::duration<double>(t1 - t0).count() / 16;
    const double large_now = std::chrono::duration<double>(t2 - t1).count();
    small_time = small_time == 0 ? small_now : std::min(small_time, small_now);
    large_time = large_time == 0 ? large_now : std::min(large_time, large_now);
  }
  state.counters["ratio_1m_64k"] = small_time > 0 ? large_time / small_time : 0;
  state.counters["goal_max_ratio_1m_64k"] = 20;
  state.counters["flat_stack"] = RunsOnSmallStack(large) ? 1 : 0;
}
BENCHMARK(BM_GrowthRatio)->Arg(0)->Arg(1)->Arg(2);

std::vector<platform::String> TypicalMessages() {
  const std::u16string samples[] = {
      u"hi! how are you?",
      u"see you at 7 <SMILE>id=400 alt=':angel:'</SMILE>",
      u"the photos are at www.example.com/album?id=12, have a look",
      u"write to John.Doe@Example.com about the tickets",
      u"ok",
      u"<SMILE>id=426 alt=':smile:'</SMILE><SMILE>id=426 alt=':smile:'</SMILE> great news, https://news.example.org/a",
      u"I'll be late, the train is stuck near the bridge; start without me",
      u"\u041f\u0440\u0438\u0432\u0435\u0442, \u043a\u0430\u043a \u0434\u0435\u043b\u0430?",
  };
  std::vector<platform::String> out;
  for (int i = 0; i < 1000; ++i) out.emplace_back(samples[i % std::size(samples)]);
  return out;
}

void BM_TypicalMessages(benchmark::State& state) {
  const auto messages = TypicalMessages();
  for (auto _ : state) {
    for (const auto& m : messages) CutOnce(m);
  }
  // Seconds per message.
  state.counters["time_per_message"] = benchmark::Counter(
      static_cast<double>(messages.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TypicalMessages);

}  // namespace
