// Markup loading of a 2,000-element view: the bare pugixml parse of the same
// text (baseline), a first load (read, parse, build) and a cached load
// (build from the kept document). Goal: cached load within 5x of the parse.
// links: platform_xaml platform_resources
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/resources/package_root.h"
#include "platform/xaml/controls/control.h"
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

}  // namespace
