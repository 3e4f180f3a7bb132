// Markup loading of a 2,000-element view: the bare pugixml parse of the same
// text, a first load (read, parse, build) and a cached load (build from the
// kept document). BM_DirectBuild builds the same tree in code, the floor of
// any loader, and is the baseline: goal, cached load within 3x of the direct
// build, both timed in turns in BM_CachedLoadRatio (counter
// `cached_to_build`, goal_max_cached_to_build). The parse is timed in the
// same turns and reported (`cached_to_parse`) without a goal: creating,
// setting and attaching the 2,000 objects alone costs eight times the
// parse's instructions and about thirty times its time, so no loader comes
// near it.
// links: platform_xaml platform_resources
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/resources/package_root.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/markup/xaml_loader.h"

namespace {

using namespace platform;
using namespace platform::xaml;

class BenchView : public controls::UserControl {
 public:
  String GetRuntimeClassName() const override { return u"GUI.BenchView"; }
};

std::string Markup() {
  std::string s =
      R"(<UserControl x:Class="GUI.BenchView" xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation" )"
      R"(xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml"><StackPanel>)";
  for (int i = 0; i < 666; ++i) {
    s += "<Border Margin=\"1,2\" Background=\"#FF102030\"><StackPanel Orientation=\"Horizontal\"><TextBlock x:Name=\"t" +
         std::to_string(i) + "\" Text=\"row\" Width=\"40\"/></StackPanel></Border>";
  }
  s += "</StackPanel></UserControl>";
  return s;
}

const std::filesystem::path& Root() {
  static const std::filesystem::path root = [] {
    auto dir = std::filesystem::temp_directory_path() / "velkin_xaml_markup_bench";
    std::filesystem::create_directories(dir / "Pages");
    std::ofstream(dir / "Pages" / "Bench.xaml", std::ios::binary) << Markup();
    resources::SetPackageRoot(dir);
    return dir;
  }();
  return root;
}

void BM_BareParse(benchmark::State& state) {
  const std::string text = Markup();
  for (auto _ : state) {
    pugi::xml_document doc;
    benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size()));
  }
}
BENCHMARK(BM_BareParse);

// The same tree built in code: the floor that any loader pays for creating,
// setting and attaching the objects (and releasing the previous tree).
Ref<BenchView> DirectBuild() {
  auto view = make<BenchView>();
  auto outer = make<controls::StackPanel>();
  for (int i = 0; i < 666; ++i) {
    auto border = make<controls::Border>();
    border->Margin(Thickness(1, 2, 1, 2));
    border->Background(make<media::SolidColorBrush>(Color::FromArgb(0xFF, 0x10, 0x20, 0x30)));
    auto row = make<controls::StackPanel>();
    row->Orientation(controls::Orientation::Horizontal);
    auto text = make<controls::TextBlock>();
    text->Name(String::FromUtf8("t" + std::to_string(i)));
    text->Text(u"row");
    text->Width(40);
    row->Children()->Append(text);
    border->Child(row);
    outer->Children()->Append(border);
  }
  view->Content(outer);
  return view;
}

void BM_DirectBuild(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(DirectBuild().get());
}
BENCHMARK(BM_DirectBuild);

void BM_FirstLoad(benchmark::State& state) {
  Root();
  for (auto _ : state) {
    markup::ClearMarkupCache();
    markup::LoadComponent(make<BenchView>(), u"ms-appx:///Pages/Bench.xaml");
  }
}
BENCHMARK(BM_FirstLoad);

void BM_CachedLoad(benchmark::State& state) {
  Root();
  markup::LoadComponent(make<BenchView>(), u"ms-appx:///Pages/Bench.xaml");
  for (auto _ : state) markup::LoadComponent(make<BenchView>(), u"ms-appx:///Pages/Bench.xaml");
}
BENCHMARK(BM_CachedLoad);

// A cached load and a bare parse in turns, in the same iterations.
void BM_CachedLoadRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Root();
  const std::string text = Markup();
  markup::LoadComponent(make<BenchView>(), u"ms-appx:///Pages/Bench.xaml");
  double load = 0;
  double build = 0;
  double parse = 0;
  for (auto _ : state) {
    // Each tree is released before the next timing starts, so no timing
    // pays for freeing another's objects.
    auto t0 = Clock::now();
    {
      auto view = make<BenchView>();
      markup::LoadComponent(view, u"ms-appx:///Pages/Bench.xaml");
      load += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    t0 = Clock::now();
    {
      auto view = DirectBuild();
      build += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    // The parse on a thread of its own heap arena: on this thread its first
    // large allocation merged the blocks the trees had just freed.
    std::thread([&] {
      const auto start = Clock::now();
      pugi::xml_document doc;
      benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size()));
      parse += std::chrono::duration<double>(Clock::now() - start).count();
    }).join();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["cached_load_us"] = load / n * 1e6;
  state.counters["build_us"] = build / n * 1e6;
  state.counters["parse_us"] = parse / n * 1e6;
  state.counters["cached_to_build"] = build > 0 ? load / build : 0;
  state.counters["cached_to_parse"] = parse > 0 ? load / parse : 0;
  state.counters["goal_max_cached_to_build"] = 3;
}
BENCHMARK(BM_CachedLoadRatio);

}  // namespace
