// XOBRA_CString against std::u16string and the plain conversions: copies
// (one atomic increment, no allocation), one-unit appends (amortised
// constant), UTF-8 and 1251 conversion. Each benchmark times its baseline in
// the same loop and reports ours / baseline (fastest iterations) as the
// counter "ratio".
// Goal (counter goal_max_ratio): one-unit appends at most 1.5 times
// std::u16string's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "core/runtime/text/xobra_string.h"
#include "platform/core/string.h"
#include "platform/text/code_page.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each iteration times `inner` calls of ours, then of the baseline; the
// ratio is of the fastest iteration of each (the work is pure computation:
// the fastest run is the one least disturbed by other load on the machine).
template <class Ours, class Base>
void CompareLoops(benchmark::State& state, int inner, Ours ours, Base base) {
  double oursSeconds = 0;
  double baseSeconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < inner; ++i) ours();
    auto t1 = Clock::now();
    for (int i = 0; i < inner; ++i) base();
    auto t2 = Clock::now();
    const double oursNow = std::chrono::duration<double>(t1 - t0).count();
    const double baseNow = std::chrono::duration<double>(t2 - t1).count();
    oursSeconds = oursSeconds == 0 ? oursNow : std::min(oursSeconds, oursNow);
    baseSeconds = baseSeconds == 0 ? baseNow : std::min(baseSeconds, baseNow);
  }
  state.counters["ratio"] = baseSeconds > 0 ? oursSeconds / baseSeconds : 0;
  state.counters["ns_per_op"] = oursSeconds * 1e9 / inner;
  state.counters["baseline_ns_per_op"] = baseSeconds * 1e9 / inner;
}

class CountingAllocator : public XOBRA_CStringAllocator {
 public:
  void* Allocate(std::size_t bytes) override {
    ++allocations;
    return std::malloc(bytes);
  }
  void Free(void* block) override { std::free(block); }
  long long allocations = 0;
};

std::u16string SampleText(int units) {
  std::u16string s;
  for (int i = 0; i < units; ++i) s.push_back(static_cast<char16_t>(i % 3 == 0 ? 0x0430 + i % 32 : u'a' + i % 26));
  return s;
}

void BM_Copy(benchmark::State& state) {
  const int units = static_cast<int>(state.range(0));
  CountingAllocator counting;
  XOBRA_CString source(&counting);
  source = XOBRA_CString(SampleText(units));
  source += u'.';
  std::u16string baseline = SampleText(units);
  long long before = counting.allocations;
  long long copies = 0;
  CompareLoops(
      state, 1000,
      [&] {
        XOBRA_CString copy(source);
        benchmark::DoNotOptimize(copy.GetString());
        ++copies;
      },
      [&] {
        std::u16string copy(baseline);
        benchmark::DoNotOptimize(copy.data());
      });
  state.counters["allocations_per_copy"] =
      copies ? static_cast<double>(counting.allocations - before) / static_cast<double>(copies) : 0;
}
BENCHMARK(BM_Copy)->Arg(8)->Arg(64)->Arg(4096);

void BM_AppendOneUnit(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  CompareLoops(
      state, 1,
      [&] {
        XOBRA_CString s;
        for (int i = 0; i < count; ++i) s += static_cast<char16_t>(u'a' + i % 26);
        benchmark::DoNotOptimize(s.GetString());
      },
      [&] {
        std::u16string s;
        for (int i = 0; i < count; ++i) s += static_cast<char16_t>(u'a' + i % 26);
        benchmark::DoNotOptimize(s.data());
      });
  state.counters["units"] = count;
  state.counters["goal_max_ratio"] = 1.5;
}
BENCHMARK(BM_AppendOneUnit)->Arg(1000)->Arg(100000)->Arg(1000000);

void BM_ToUtf8(benchmark::State& state) {
  XOBRA_CString text(SampleText(static_cast<int>(state.range(0))));
  std::u16string baseline(text.View());
  CompareLoops(
      state, 10, [&] { benchmark::DoNotOptimize(text.GetMultiByte(CP_UTF8)); },
      [&] { benchmark::DoNotOptimize(platform::Utf16ToUtf8(baseline)); });
  state.SetBytesProcessed(state.iterations() * 10 * state.range(0) * 2);
}
BENCHMARK(BM_ToUtf8)->Arg(64)->Arg(65536);

void BM_FromUtf8(benchmark::State& state) {
  std::string utf8 = platform::Utf16ToUtf8(SampleText(static_cast<int>(state.range(0))));
  XOBRA_CString target;
  CompareLoops(
      state, 10, [&] { target.SetMultiByte(utf8.data(), static_cast<int>(utf8.size()), CP_UTF8); },
      [&] { benchmark::DoNotOptimize(platform::Utf8ToUtf16(utf8)); });
  state.SetBytesProcessed(state.iterations() * 10 * static_cast<long long>(utf8.size()));
}
BENCHMARK(BM_FromUtf8)->Arg(64)->Arg(65536);

// Code page 1251 against a plain narrowing copy of the same length (the
// least any single-byte conversion must cost).
void BM_To1251(benchmark::State& state) {
  XOBRA_CString text(SampleText(static_cast<int>(state.range(0))));
  std::u16string baseline(text.View());
  std::string narrow;
  CompareLoops(
      state, 10, [&] { benchmark::DoNotOptimize(text.GetMultiByte(1251)); },
      [&] {
        narrow.assign(baseline.size(), '\0');
        for (std::size_t i = 0; i < baseline.size(); ++i) narrow[i] = static_cast<char>(baseline[i]);
        benchmark::DoNotOptimize(narrow.data());
      });
  state.SetBytesProcessed(state.iterations() * 10 * state.range(0) * 2);
}
BENCHMARK(BM_To1251)->Arg(64)->Arg(65536);

void BM_From1251(benchmark::State& state) {
  std::string bytes = platform::text::FromUtf16(1251, SampleText(static_cast<int>(state.range(0))));
  XOBRA_CString target;
  std::u16string widened;
  CompareLoops(
      state, 10, [&] { target.SetMultiByte(bytes.data(), static_cast<int>(bytes.size()), 1251); },
      [&] {
        widened.assign(bytes.size(), u'\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) widened[i] = static_cast<unsigned char>(bytes[i]);
        benchmark::DoNotOptimize(widened.data());
      });
  state.SetBytesProcessed(state.iterations() * 10 * static_cast<long long>(bytes.size()));
}
BENCHMARK(BM_From1251)->Arg(64)->Arg(65536);

}  // namespace
