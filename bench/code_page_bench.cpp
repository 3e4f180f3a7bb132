// Throughput of the code-page conversions on a 64 KB Russian/English text,
// each beside a baseline run in the same process: ICU's u_strFromUTF8 /
// u_strToUTF8 for UTF-8, a plain 256-entry table loop for 1251. The counter
// "ratio_vs_baseline" is our time divided by the baseline's (below 1: faster);
// the goal is at most 1.5 for each (goal_max_ratio_vs_baseline).
// links: platform_text
#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <array>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "bench/statistics.h"
#include "platform/text/code_page.h"

namespace {

using platform::text::CP_1251;
using platform::text::CP_UTF8;

constexpr std::size_t kTextBytes = 64 * 1024;

std::u16string SampleText() {
  const std::u16string sentence =
      u"Съешь же ещё этих мягких французских булок, да выпей чаю. "
      u"The quick brown fox jumps over the lazy dog, 0123456789. ";
  std::u16string text;
  while (text.size() < kTextBytes) text += sentence;
  return text;
}

// 64 KB of UTF-8, cut at a character boundary.
const std::string& Utf8Text() {
  static const std::string text = [] {
    std::string s = platform::text::FromUtf16(CP_UTF8, SampleText());
    std::size_t n = kTextBytes;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
    return s;
  }();
  return text;
}

// 64 KB of 1251 bytes.
const std::string& Cp1251Text() {
  static const std::string text = platform::text::FromUtf16(CP_1251, SampleText().substr(0, kTextBytes));
  return text;
}

// The baseline's table: built once from our own decoder, which is what a
// hand-written table would hold.
const std::array<char16_t, 256>& BaselineTable() {
  static const std::array<char16_t, 256> table = [] {
    std::array<char16_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      platform::text::MultiByteToWideChar(CP_1251, std::string_view(&c, 1), &t[b], 1);
    }
    return t;
  }();
  return table;
}

// Nanoseconds of one run of `ours` and of `baseline`: after a warm-up of
// each, the two run in turns, each turn in the other order than the one
// before, and each answer is the mean of its median as the first of a turn
// and its median as the second. A burst of the machine's other work falls
// on a few runs of both and moves no median; and the two share their input,
// so the second of a turn finds it in the cache, which the order's change
// gives both alike. (Timed as two blocks one after the other, a burst during
// one block moved the ratio by half; in turns of one order, the second was
// a third faster.)
template <typename F, typename G>
std::pair<double, double> NanosPerRun(F&& ours, G&& baseline) {
  constexpr int kWarm = 20;
  constexpr int kTurns = 300;
  for (int i = 0; i < kWarm; ++i) {
    ours();
    baseline();
  }
  using Clock = std::chrono::steady_clock;
  auto time = [](auto& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
  };
  std::vector<double> ours_first, ours_second, baseline_first, baseline_second;
  for (int i = 0; i < kTurns; ++i) {
    if (i % 2 == 0) {
      ours_first.push_back(time(ours));
      baseline_second.push_back(time(baseline));
    } else {
      baseline_first.push_back(time(baseline));
      ours_second.push_back(time(ours));
    }
  }
  using velkin_bench::Median;
  return {(Median(ours_first) + Median(ours_second)) / 2, (Median(baseline_first) + Median(baseline_second)) / 2};
}

void Report(benchmark::State& state, std::size_t bytes, std::pair<double, double> nanos) {
  const auto [ours_ns, baseline_ns] = nanos;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["ratio_vs_baseline"] = baseline_ns > 0 ? ours_ns / baseline_ns : 0;
  state.counters["goal_max_ratio_vs_baseline"] = 1.5;
}

void BM_Utf8ToUtf16(benchmark::State& state) {
  const std::string& src = Utf8Text();
  std::vector<char16_t> dst(src.size());
  std::vector<UChar> icu(src.size());
  auto ours = [&] {
    std::size_t n = platform::text::MultiByteToWideChar(CP_UTF8, src, dst.data(), dst.size());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  };
  auto baseline = [&] {
    int32_t n = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(icu.data(), static_cast<int32_t>(icu.size()), &n, src.data(),
                         static_cast<int32_t>(src.size()), 0xFFFD, nullptr, &status);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  };
  for (auto _ : state) ours();
  Report(state, src.size(), NanosPerRun(ours, baseline));
}
BENCHMARK(BM_Utf8ToUtf16);

// Measure, then convert into a new string (the usual calling pattern),
// against ICU's preflight-then-convert.
void BM_Utf8ToUtf16MeasureAndConvert(benchmark::State& state) {
  const std::string& src = Utf8Text();
  auto ours = [&] {
    std::u16string s = platform::text::ToUtf16(CP_UTF8, src);
    benchmark::DoNotOptimize(s.data());
  };
  auto baseline = [&] {
    int32_t n = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(nullptr, 0, &n, src.data(), static_cast<int32_t>(src.size()), 0xFFFD, nullptr,
                         &status);
    std::u16string s(static_cast<std::size_t>(n), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(s.data()), n, &n, src.data(),
                         static_cast<int32_t>(src.size()), 0xFFFD, nullptr, &status);
    benchmark::DoNotOptimize(s.data());
  };
  for (auto _ : state) ours();
  Report(state, src.size(), NanosPerRun(ours, baseline));
}
BENCHMARK(BM_Utf8ToUtf16MeasureAndConvert);

void BM_Utf16ToUtf8(benchmark::State& state) {
  const std::u16string src = platform::text::ToUtf16(CP_UTF8, Utf8Text());
  std::vector<char> dst(src.size() * 3);
  auto ours = [&] {
    std::size_t n = platform::text::WideCharToMultiByte(CP_UTF8, src, dst.data(), dst.size());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  };
  auto baseline = [&] {
    int32_t n = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(dst.data(), static_cast<int32_t>(dst.size()), &n,
                       reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), 0xFFFD,
                       nullptr, &status);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  };
  for (auto _ : state) ours();
  Report(state, Utf8Text().size(), NanosPerRun(ours, baseline));
}
BENCHMARK(BM_Utf16ToUtf8);

void BM_Cp1251ToUtf16(benchmark::State& state) {
  const std::string& src = Cp1251Text();
  const auto& table = BaselineTable();
  std::vector<char16_t> dst(src.size());
  auto ours = [&] {
    std::size_t n = platform::text::MultiByteToWideChar(CP_1251, src, dst.data(), dst.size());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  };
  auto baseline = [&] {
    const auto* p = reinterpret_cast<const unsigned char*>(src.data());
    for (std::size_t i = 0; i < src.size(); ++i) dst[i] = table[p[i]];
    benchmark::ClobberMemory();
  };
  for (auto _ : state) ours();
  Report(state, src.size(), NanosPerRun(ours, baseline));
}
BENCHMARK(BM_Cp1251ToUtf16);

// UTF-16 to 1251 against a baseline that searches the 256-entry table
// backwards through a 64K-entry reverse array built in the bench.
void BM_Utf16ToCp1251(benchmark::State& state) {
  const std::u16string src = platform::text::ToUtf16(CP_1251, Cp1251Text());
  static const std::vector<int> reverse = [] {
    std::vector<int> r(0x10000, -1);
    const auto& table = BaselineTable();
    for (int b = 0; b < 256; ++b) r[table[b]] = b;
    return r;
  }();
  std::vector<char> dst(src.size());
  auto ours = [&] {
    std::size_t n = platform::text::WideCharToMultiByte(CP_1251, src, dst.data(), dst.size());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  };
  auto baseline = [&] {
    for (std::size_t i = 0; i < src.size(); ++i) {
      const int b = reverse[src[i]];
      dst[i] = b < 0 ? '?' : static_cast<char>(b);
    }
    benchmark::ClobberMemory();
  };
  for (auto _ : state) ours();
  Report(state, src.size(), NanosPerRun(ours, baseline));
}
BENCHMARK(BM_Utf16ToCp1251);

}  // namespace
