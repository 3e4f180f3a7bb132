// RTF of the message field's document: writing and reading back a message
// of 4 KB of text with 12 pictures and one of 64 KB with 200 pictures (the
// pictures GIF smileys, converted to PNG on the way out). The goal is linear
// growth: the 64 KB message takes at most 20 times as long as the 4 KB one
// (about 16 would be exactly linear). BM_GrowthRatio reports that ratio,
// measured in one process, as the counter "ratio_64k_4k".
// links: platform_xaml platform_imaging
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/xaml/text/rtf.h"

namespace {

using platform::ui::text::InlinePicture;
using platform::ui::text::TextRun;

// A 24 x 24 GIF of one colour (giflib reads it; the writer converts it).
std::vector<std::uint8_t> SmileyGif() {
  std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 24, 0, 24, 0, 0x80, 0, 0,
                                   0xFF, 0xCC, 0x00, 0, 0, 0, 0x2C, 0, 0, 0, 0, 24, 0, 24, 0, 0, 2};
  // Literal codes of 3 bits with a clear code before each pair of pixels,
  // packed by hand into bytes: code 4 (clear), 0, 0 repeated.
  std::vector<std::uint8_t> data;
  std::uint32_t bits = 0, count = 0;
  auto put = [&](std::uint32_t code) {
    bits |= code << count;
    count += 3;
    while (count >= 8) {
      data.push_back(static_cast<std::uint8_t>(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
  };
  for (int i = 0; i < 24 * 24; i += 2) {
    put(4);
    put(0);
    put(0);
  }
  put(5);
  if (count > 0) data.push_back(static_cast<std::uint8_t>(bits));
  for (std::size_t i = 0; i < data.size(); i += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - i);
    gif.push_back(static_cast<std::uint8_t>(n));
    gif.insert(gif.end(), data.begin() + static_cast<std::ptrdiff_t>(i), data.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  gif.push_back(0);
  gif.push_back(0x3B);
  return gif;
}

// `units` of text (Latin and Cyrillic words, line breaks) with `pictures`
// smileys spread evenly through it.
std::vector<TextRun> MakeMessage(std::size_t units, int pictures) {
  static const auto gif = SmileyGif();
  const std::u16string piece = u"Hello world, \u043F\u0440\u0438\u0432\u0435\u0442 {x} \\ plain words go here.\r";
  std::u16string text;
  while (text.size() + piece.size() <= units) text += piece;
  text.append(units - text.size(), u'.');
  std::vector<TextRun> runs;
  const std::size_t step = text.size() / static_cast<std::size_t>(pictures + 1);
  platform::ui::text::CharacterFormat bold;
  bold.bold = true;
  for (int i = 0; i <= pictures; ++i) {
    runs.push_back(TextRun{text.substr(static_cast<std::size_t>(i) * step, step), i % 2 ? bold : platform::ui::text::CharacterFormat{}, nullptr});
    if (i == pictures) break;
    auto pic = std::make_shared<InlinePicture>();
    pic->width = 24;
    pic->height = 24;
    pic->alt = u"<SMILE>id=1 alt=':-)'</SMILE>";
    pic->bytes = gif;
    runs.push_back(TextRun{std::u16string(1, platform::ui::text::kObjectReplacement), {}, std::move(pic)});
  }
  return runs;
}

// The pictures read back (every one must survive the trip).
std::size_t RoundTrip(const std::vector<TextRun>& runs) {
  const platform::String rtf = platform::ui::text::WriteRtf(runs);
  auto back = platform::ui::text::ReadRtf(rtf.View());
  benchmark::DoNotOptimize(back.data());
  std::size_t pictures = 0;
  for (const auto& run : back) pictures += run.picture ? 1 : 0;
  return pictures;
}

void BM_RoundTrip(benchmark::State& state) {
  const auto runs = MakeMessage(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)));
  std::size_t pictures = 0;
  for (auto _ : state) pictures = RoundTrip(runs);
  state.counters["pictures_read"] = static_cast<double>(pictures);
  if (pictures != static_cast<std::size_t>(state.range(1))) state.SkipWithError("pictures lost on the way");
}
BENCHMARK(BM_RoundTrip)->Args({4096, 12})->Args({65536, 200});

// Each iteration writes and reads the 4 KB message 16 times and the 64 KB
// message once; the ratio of the two mean times is reported.
void BM_GrowthRatio(benchmark::State& state) {
  const auto small = MakeMessage(4096, 12);
  const auto large = MakeMessage(65536, 200);
  using Clock = std::chrono::steady_clock;
  double small_time = 0;
  double large_time = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < 16; ++i) RoundTrip(small);
    const auto t1 = Clock::now();
    RoundTrip(large);
    const auto t2 = Clock::now();
    small_time += std::chrono::duration<double>(t1 - t0).count() / 16;
    large_time += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ratio_64k_4k"] = small_time > 0 ? large_time / small_time : 0;
  state.counters["goal_max_ratio_64k_4k"] = 20;
}
BENCHMARK(BM_GrowthRatio);

}  // namespace
