// links: GUI_Controls GUI_main GUI_app platform_xaml
// The templated list controls:
// - Scrolling: a TemplatedListView of 5,000 styled rows (alternate colours
//   on) laid out and scrolled through from top to bottom a viewport at a
//   time, against the same with 500 rows in the same iteration. Counters:
//   both times, `ratio` = 5,000-row time / 500-row time (goal: at most 12,
//   near linear), and `plain_ratio` = the 5,000-row templated scroll / the
//   same scroll of a plain ListView of 5,000 rows (goal: at most 2: the row
//   logic costs little beside the list's own); `plain_size_ratio` is the
//   plain list's own 5,000 / 500 ratio, for comparison.
// - Restyling: the last row of a TemplatedListViewCollection of 10,000 rows
//   shown in a laid-out TemplatedListView raises StyleChanged (removed and
//   inserted again, a new container prepared), against the same with 1,000
//   rows. Counters: both times and `ratio` (goal: at most 3, a restyle does
//   not grow with the list).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "GUI/Controls/templated_list_view.h"
#include "GUI/Controls/templated_list_view_collection.h"
#include "platform/xaml/controls/items.h"

namespace {

using platform::make;
using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
using SteadyClock = std::chrono::steady_clock;

constexpr double kWidth = 400, kHeight = 600;

class BenchRow : public platform::Object, public GUI::ITemplatedListViewDataItem {
 public:
  explicit BenchRow(String key) : key_(std::move(key)) {}
  String GetRuntimeClassName() const override { return u"Bench.Row"; }
  String GetStyleName() override { return u"Row"; }
  String GetKey() override { return key_; }
  Ref<controls::SelectorItem> ViewItem() override { return view_.Resolve(); }
  void ViewItem(Ref<controls::SelectorItem> item) override { view_ = platform::WeakRef<controls::SelectorItem>(item); }
  Ref<ColorAnimations> ColorAnimation() override { return nullptr; }
  Ref<xaml::media::animation::Timeline> HeightAnimation() override { return nullptr; }
  xaml::Color DefaultColor() const override { return color_; }
  void DefaultColor(xaml::Color c) override { color_ = c; }
  double DefaultHeight() const override { return height_; }
  void DefaultHeight(double h) override { height_ = h; }
  bool IsSelectable() const override { return true; }
  bool IsSelected() const override { return selected_; }
  void IsSelected(bool v) override { selected_ = v; }
  void Restyle() { StyleChanged.invoke(Ref<platform::Object>(this), Ref<platform::Object>(this)); }

 private:
  String key_;
  platform::WeakRef<controls::SelectorItem> view_;
  xaml::Color color_{};
  double height_ = 0;
  bool selected_ = false;
};

Ref<xaml::Style> RowStyle() {
  auto style = make<xaml::Style>(xaml::TypeName{u"Windows.UI.Xaml.Controls.ListViewItem"});
  style->Add(xaml::FrameworkElement::HeightProperty(), platform::box(24.0));
  return style;
}

Ref<platform::ObservableVector<Ref<platform::Object>>> MakeRows(int n) {
  auto items = make<platform::ObservableVector<Ref<platform::Object>>>();
  for (int i = 0; i < n; ++i) items->Append(make<BenchRow>(String::FromUtf8("row " + std::to_string(i))));
  return items;
}

void LayOut(controls::ListView& list) {
  list.Measure({kWidth, kHeight});
  list.Arrange({0, 0, kWidth, kHeight});
}

// Lays the list out and scrolls it to the end; the time of the whole.
double ScrollThrough(const Ref<controls::ListView>& list, int rows) {
  auto items = MakeRows(rows);
  const auto start = SteadyClock::now();
  list->ItemsSource(items);
  LayOut(*list);
  auto viewer = list->ScrollHost();
  for (double offset = kHeight; viewer && offset < viewer->ExtentHeight(); offset += kHeight) {
    viewer->ScrollToVerticalOffset(offset);
    LayOut(*list);
  }
  return std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
}

Ref<controls::ListView> MakeTemplatedList() {
  auto list = make<GUI::TemplatedListView>();
  list->AddStyle(u"Row", RowStyle());
  list->EnableColorAlternate(true);
  return list;
}

void BM_TemplatedListScroll(benchmark::State& state) {
  double small_ns = 0, large_ns = 0, plain_ns = 0, plain_small_ns = 0;
  auto plain_list = [] {
    auto plain = make<controls::ListView>();
    plain->ItemContainerStyle(RowStyle());
    return plain;
  };
  int turn = 0;
  for (auto _ : state) {
    // Rotate the order, so that no list always finds the heap warm.
    for (int k = 0; k < 4; ++k) {
      switch ((turn + k) % 4) {
        case 0: small_ns += ScrollThrough(MakeTemplatedList(), 500); break;
        case 1: large_ns += ScrollThrough(MakeTemplatedList(), 5000); break;
        case 2: plain_ns += ScrollThrough(plain_list(), 5000); break;
        default: plain_small_ns += ScrollThrough(plain_list(), 500);
      }
    }
    ++turn;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["rows500_ms"] = small_ns / n / 1e6;
  state.counters["rows5000_ms"] = large_ns / n / 1e6;
  state.counters["plain5000_ms"] = plain_ns / n / 1e6;
  state.counters["ratio"] = small_ns > 0 ? large_ns / small_ns : 0;
  state.counters["plain_ratio"] = plain_ns > 0 ? large_ns / plain_ns : 0;
  state.counters["plain_size_ratio"] = plain_small_ns > 0 ? plain_ns / plain_small_ns : 0;
  state.counters["goal_max_ratio"] = 12;
  state.counters["goal_max_plain_ratio"] = 2;
}
BENCHMARK(BM_TemplatedListScroll)->Unit(benchmark::kMillisecond)->UseRealTime();

struct ShownCollection {
  explicit ShownCollection(int n) {
    list->AddStyle(u"Row", RowStyle());
    for (int i = 0; i < n; ++i) {
      last = make<BenchRow>(String::FromUtf8("row " + std::to_string(i)));
      rows->Append(last);
    }
    list->ItemsSource(rows);
    LayOut(*list);
    list->ScrollHost()->ScrollToVerticalOffset(list->ScrollHost()->ExtentHeight());
    LayOut(*list);
  }
  double Restyle() {
    const auto start = SteadyClock::now();
    last->Restyle();
    LayOut(*list);
    return std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
  }
  Ref<GUI::TemplatedListView> list = make<GUI::TemplatedListView>();
  Ref<GUI::TemplatedListViewCollection> rows = make<GUI::TemplatedListViewCollection>();
  Ref<BenchRow> last;
};

void BM_StyleChangedLastRow(benchmark::State& state) {
  ShownCollection small(1000), large(10000);
  double small_ns = 0, large_ns = 0;
  for (auto _ : state) {
    small_ns += small.Restyle();
    large_ns += large.Restyle();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["rows1000_us"] = small_ns / n / 1e3;
  state.counters["rows10000_us"] = large_ns / n / 1e3;
  state.counters["ratio"] = small_ns > 0 ? large_ns / small_ns : 0;
  // Restyling one row costs the same whatever the list's length.
  state.counters["goal_max_ratio"] = 3;
}
BENCHMARK(BM_StyleChangedLastRow)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
