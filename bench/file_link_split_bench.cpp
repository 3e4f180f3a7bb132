// Splitting chat texts around links to shared files, for texts of 64 KB and
// 1 MB: ordinary text with links, and hostile text in which every position
// starts a link that fails only at the very end. The goal is linear growth:
// the 1 MB text takes at most 20 times as long as the 64 KB one (16 would be
// exactly linear). BM_GrowthRatio reports that ratio, measured in one
// process, as the counter "ratio_1m_64k" (goal: counter goal_max_ratio_1m_64k).
// links: core_model
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "core/model/messages/file_link_split.h"

namespace {

// range kind 0: words with a link every few words; 1: one run of link
// starts closed by a parenthesis.
XOBRA_CString MakeText(std::size_t units, int kind) {
  const std::u16string piece = kind == 0 ? u"see www.files.velkin.ua/get/0AF3 now, and more words here. "
                                         : u"http://www.files.velkin.ua/files/get?fileId=1www.tazu.net/2";
  std::u16string text;
  text.reserve(units + piece.size());
  while (text.size() + piece.size() <= units) text += piece;
  text.append(units - text.size(), kind == 0 ? u'.' : u'0');
  if (kind == 1) text.back() = u'(';
  return XOBRA_CString(std::u16string_view(text));
}

void SplitOnce(const XOBRA_CString& text) {
  XOBRA_CFileLinkParts parts;
  benchmark::DoNotOptimize(XOBRA_GetFileLinkPatterns()->Split(text, parts));
  benchmark::DoNotOptimize(parts.data());
}

// range(0): text size in units; range(1): kind.
void BM_Split(benchmark::State& state) {
  const XOBRA_CString text = MakeText(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) SplitOnce(text);
  state.SetBytesProcessed(state.iterations() * text.GetByteLength());
}
BENCHMARK(BM_Split)->Args({65536, 0})->Args({1 << 20, 0})->Args({65536, 1})->Args({1 << 20, 1});

// range(0): kind. Each iteration splits the 64 KB text 16 times and the 1 MB
// text once; the ratio of the two times is reported, each the fastest of
// all iterations (a split is pure computation: the fastest run is the one
// least disturbed by other work on the machine).
void BM_GrowthRatio(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const XOBRA_CString small = MakeText(65536, kind);
  const XOBRA_CString large = MakeText(1 << 20, kind);
  using Clock = std::chrono::steady_clock;
  double smallTime = 0;
  double largeTime = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < 16; ++i) SplitOnce(small);
    const auto t1 = Clock::now();
    SplitOnce(large);
    const auto t2 = Clock::now();
    const double smallNow = std::chrono::duration<double>(t1 - t0).count() / 16;
    const double largeNow = std::chrono::duration<double>(t2 - t1).count();
    smallTime = smallTime == 0 ? smallNow : std::min(smallTime, smallNow);
    largeTime = largeTime == 0 ? largeNow : std::min(largeTime, largeNow);
  }
  state.counters["ratio_1m_64k"] = smallTime > 0 ? largeTime / smallTime : 0;
  state.counters["goal_max_ratio_1m_64k"] = 20;
}
BENCHMARK(BM_GrowthRatio)->Arg(0)->Arg(1);

}  // namespace
