// links: GUI_contactlist GUI_Controls GUI_main GUI_app platform_xaml
// The contact list's row collection:
// - Collapsing a group: the 1,000 rows of one group taken out of a
//   collection of 5,000 rows with RemoveRange (one ItemRemoved record per
//   row, heard by a subscriber), against 100 rows out of 500 in the same
//   iteration. Counters: both times and `ratio` = large / small (goal: at
//   most 12, about linear in the rows).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "GUI/contactlist/contacts_collection.h"

namespace {

using platform::make;
using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
using SteadyClock = std::chrono::steady_clock;

class BenchRow : public platform::Object, public GUI::ITemplatedListViewDataItem {
 public:
  explicit BenchRow(String key) : key_(std::move(key)) {}
  String GetRuntimeClassName() const override { return u"Bench.ContactRow"; }
  String GetStyleName() override { return u"Row"; }
  String GetKey() override { return key_; }
  Ref<controls::SelectorItem> ViewItem() override { return nullptr; }
  void ViewItem(Ref<controls::SelectorItem>) override {}
  Ref<ColorAnimations> ColorAnimation() override { return nullptr; }
  Ref<xaml::media::animation::Timeline> HeightAnimation() override { return nullptr; }
  xaml::Color DefaultColor() const override { return {}; }
  void DefaultColor(xaml::Color) override {}
  double DefaultHeight() const override { return 0; }
  void DefaultHeight(double) override {}
  bool IsSelectable() const override { return true; }
  bool IsSelected() const override { return false; }
  void IsSelected(bool) override {}

 private:
  String key_;
};

// A collection of `total` rows of which the `group` rows in the middle are
// one group's; the time RemoveRange of those rows takes.
double Collapse(int total, int group) {
  auto rows = make<GUI::ContactsCollection>();
  std::size_t heard = 0;
  rows->VectorChanged.add([&heard](const Ref<platform::Object>&, const platform::VectorChangedEventArgs&) { ++heard; });
  std::vector<Ref<platform::Object>> members;
  const int first = (total - group) / 2;
  for (int i = 0; i < total; ++i) {
    auto row = make<BenchRow>(String::FromUtf8("contact" + std::to_string(i) + "###velkin"));
    if (i >= first && i < first + group) members.push_back(row);
    rows->Append(row);
  }
  heard = 0;
  const auto start = SteadyClock::now();
  rows->RemoveRange(members.cbegin(), members.cend());
  const double ns = std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
  benchmark::DoNotOptimize(heard);
  return ns;
}

void BM_CollapseGroup(benchmark::State& state) {
  double small_ns = 0, large_ns = 0;
  int turn = 0;
  for (auto _ : state) {
    // Alternate the order, so that neither always finds the heap warm.
    if (turn++ % 2 == 0) {
      small_ns += Collapse(500, 100);
      large_ns += Collapse(5000, 1000);
    } else {
      large_ns += Collapse(5000, 1000);
      small_ns += Collapse(500, 100);
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["rows500_us"] = small_ns / n / 1e3;
  state.counters["rows5000_us"] = large_ns / n / 1e3;
  state.counters["ratio"] = small_ns > 0 ? large_ns / small_ns : 0;
  state.counters["goal_max_ratio"] = 12;
}
BENCHMARK(BM_CollapseGroup)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
