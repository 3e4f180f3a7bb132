// Markup loading of a 2,000-element view: the bare pugixml parse of the same
// text (baseline), a first load (read, parse, build) and a cached load
// (build from the kept document). Goal: cached load within 5x of the parse,
// both timed in turns in BM_CachedLoadRatio (counter `cached_to_parse`,
// goal_max_cached_to_parse). BM_DirectBuild builds the same tree in code, the
// floor of any loader.
// links: platform_xaml platform_resources
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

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
void BM_DirectBuild(benchmark::State& state) {
  for (auto _ : state) {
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
    benchmark::DoNotOptimize(view.get());
  }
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
  double parse = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    markup::LoadComponent(make<BenchView>(), u"ms-appx:///Pages/Bench.xaml");
    const auto t1 = Clock::now();
    {
      pugi::xml_document doc;
      benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size()));
    }
    const auto t2 = Clock::now();
    load += std::chrono::duration<double>(t1 - t0).count();
    parse += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["cached_load_us"] = load / static_cast<double>(state.iterations()) * 1e6;
  state.counters["parse_us"] = parse / static_cast<double>(state.iterations()) * 1e6;
  state.counters["cached_to_parse"] = parse > 0 ? load / parse : 0;
  state.counters["goal_max_cached_to_parse"] = 5;
}
BENCHMARK(BM_CachedLoadRatio);

}  // namespace
