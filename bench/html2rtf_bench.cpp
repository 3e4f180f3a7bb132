// HTML-to-RTF conversion of message bodies of 4 KB and 64 KB, with and without
// tags. The goal is linear growth: converting 64 KB takes at most 20 times as
// long as converting 4 KB (16 would be exactly linear). BM_GrowthRatio reports
// that ratio, measured in one process, as the counter "ratio_64k_4k".
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "core/model/html2rtf/html2rtf_converter.h"

namespace {

// A body of `units` UTF-16 units: Latin and Cyrillic words, with inline tags,
// entities and breaks when `tags` is set.
XOBRA_CString MakeBody(std::size_t units, bool tags) {
  const std::u16string piece =
      tags ? u"Hello <b>bold</b> <font color=red face=Arial>\u043A\u0440\u0430\u0441\u043D\u044B\u0439</font> "
             u"<span style=\"color:#00ff00; font-size:1.5em\">x</span> &amp; <i>it</i><br>"
           : u"Hello world, \u043F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440! Plain words go here. ";
  std::u16string body;
  body.reserve(units + piece.size());
  while (body.size() + piece.size() <= units) body += piece;
  body.append(units - body.size(), u'.');
  return XOBRA_CString(std::u16string_view(body));
}

void ConvertOnce(const XOBRA_CString& body) {
  CHTML2RTFConverter converter;
  CHTMLDefaultAnalyser analyser;
  converter.SetText(body, 0, true);
  converter.SetAnalyser(&analyser);
  converter.Convert();
  XOBRA_CString rtf = converter.GetRtf();
  XOBRA_CString plain = converter.GetPlainText();
  benchmark::DoNotOptimize(rtf.GetString());
  benchmark::DoNotOptimize(plain.GetString());
}

// range(0): body size in units; range(1): 1 with tags.
void BM_Convert(benchmark::State& state) {
  const XOBRA_CString body = MakeBody(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) ConvertOnce(body);
  state.SetBytesProcessed(state.iterations() * body.GetByteLength());
}
BENCHMARK(BM_Convert)->Args({4096, 0})->Args({65536, 0})->Args({4096, 1})->Args({65536, 1});

// range(0): 1 with tags. Each iteration converts the 4 KB body 16 times and
// the 64 KB body once, and the ratio of the two mean times is reported.
void BM_GrowthRatio(benchmark::State& state) {
  const bool tags = state.range(0) != 0;
  const XOBRA_CString small = MakeBody(4096, tags);
  const XOBRA_CString large = MakeBody(65536, tags);
  using Clock = std::chrono::steady_clock;
  double smallTime = 0;
  double largeTime = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < 16; ++i) ConvertOnce(small);
    const auto t1 = Clock::now();
    ConvertOnce(large);
    const auto t2 = Clock::now();
    smallTime += std::chrono::duration<double>(t1 - t0).count() / 16;
    largeTime += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ratio_64k_4k"] = smallTime > 0 ? largeTime / smallTime : 0;
  state.counters["goal_max_ratio_64k_4k"] = 20;
}
BENCHMARK(BM_GrowthRatio)->Arg(0)->Arg(1);

}  // namespace
