// links: platform_xaml
// The XAML layer:
// - List layout: a ListView of 5,000 rows (a bound TextBlock each) made and
//   laid out (items source set, measure and arrange), against the same list
//   of 500 rows in the same iteration. Counters: both times and `ratio` =
//   5,000-row time / 500-row time (goal: at most 12, i.e. near linear);
//   `relayout_ratio` does the same for a second pass after a width change
//   (goal: at most 12 as well).
// - Binding fan-out: one source member bound by 1,000 TextBlocks changes;
//   baseline: the same 1,000 TextBlocks set directly in a loop. `ratio` =
//   binding time / direct time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/text.h"

namespace {

using namespace platform;
using namespace platform::xaml;
using SteadyClock = std::chrono::steady_clock;

Ref<controls::ListView> MakeList() {
  auto list = make<controls::ListView>();
  list->ItemTemplate(make<DataTemplate>([] {
    auto t = make<controls::TextBlock>();
    t->SetBinding(controls::TextBlock::TextProperty(), make<data::Binding>());
    return Ref<UIElement>(t);
  }));
  return list;
}

Ref<ObservableVector<Ref<Object>>> MakeItems(int n) {
  auto items = make<ObservableVector<Ref<Object>>>();
  for (int i = 0; i < n; ++i) items->Append(box(String::FromUtf8("Contact number " + std::to_string(i))));
  return items;
}

struct LayoutTimes {
  double first_ns = 0, relayout_ns = 0;
};

LayoutTimes LayOut(int rows) {
  auto items = MakeItems(rows);
  auto list = MakeList();
  LayoutTimes t;
  auto start = SteadyClock::now();
  list->ItemsSource(items);
  list->Measure({400, 600});
  list->Arrange({0, 0, 400, 600});
  t.first_ns = std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
  start = SteadyClock::now();
  list->Measure({300, 600});
  list->Arrange({0, 0, 300, 600});
  t.relayout_ns = std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
  benchmark::DoNotOptimize(list->DesiredSize());
  return t;
}

void BM_ListLayout(benchmark::State& state) {
  double small_ns = 0, large_ns = 0, small_re = 0, large_re = 0;
  bool small_first = true;
  for (auto _ : state) {
    // Alternate the order, so that neither size always finds the heap warm.
    LayoutTimes small, large;
    if (small_first) {
      small = LayOut(500);
      large = LayOut(5000);
    } else {
      large = LayOut(5000);
      small = LayOut(500);
    }
    small_first = !small_first;
    small_ns += small.first_ns;
    large_ns += large.first_ns;
    small_re += small.relayout_ns;
    large_re += large.relayout_ns;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["rows500_ms"] = small_ns / n / 1e6;
  state.counters["rows5000_ms"] = large_ns / n / 1e6;
  state.counters["ratio"] = small_ns > 0 ? large_ns / small_ns : 0;
  state.counters["relayout_ratio"] = small_re > 0 ? large_re / small_re : 0;
  state.counters["goal_max_ratio"] = 12;
  state.counters["goal_max_relayout_ratio"] = 12;
}
BENCHMARK(BM_ListLayout)->Unit(benchmark::kMillisecond)->UseRealTime();

class Source : public Object, public data::INotifyPropertyChanged, public data::ICustomPropertyProvider {
 public:
  Ref<Object> name;
  void SetName(Ref<Object> v) {
    name = std::move(v);
    RaisePropertyChanged(Ref<Object>(this), u"Name");
  }
  Ref<data::ICustomProperty> GetCustomProperty(const String& n) override {
    if (!property_) {
      property_ = make<data::CustomProperty>(n, [](const Ref<Object>& t) { return as<Source>(t)->name; });
    }
    return property_;
  }

 private:
  Ref<data::ICustomProperty> property_;
};

void BM_BindingFanOut(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto source = make<Source>();
  std::vector<Ref<controls::TextBlock>> bound, direct;
  for (int i = 0; i < count; ++i) {
    auto t = make<controls::TextBlock>();
    auto b = make<data::Binding>();
    b->Source(source);
    b->Path(u"Name");
    t->SetBinding(controls::TextBlock::TextProperty(), b);
    bound.push_back(t);
    direct.push_back(make<controls::TextBlock>());
  }
  std::vector<Ref<Object>> values;
  for (int i = 0; i < 64; ++i) values.push_back(box(String::FromUtf8("value " + std::to_string(i))));
  double binding_ns = 0, direct_ns = 0;
  std::size_t k = 0;
  for (auto _ : state) {
    const auto& v = values[k++ % values.size()];
    auto start = SteadyClock::now();
    source->SetName(v);
    binding_ns += std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
    start = SteadyClock::now();
    for (auto& t : direct) t->SetValue(controls::TextBlock::TextProperty(), v);
    direct_ns += std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
  }
  benchmark::DoNotOptimize(bound.front()->Text());
  const double n = static_cast<double>(state.iterations());
  state.counters["binding_us"] = binding_ns / n / 1e3;
  state.counters["direct_us"] = direct_ns / n / 1e3;
  state.counters["ratio"] = direct_ns > 0 ? binding_ns / direct_ns : 0;
}
BENCHMARK(BM_BindingFanOut)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

namespace {
// The same layout at one size (to see how it scales).
void BM_ListLayoutRows(benchmark::State& state) {
  double ns = 0;
  for (auto _ : state) ns += LayOut(static_cast<int>(state.range(0))).first_ns;
  state.counters["per_row_us"] = ns / static_cast<double>(state.iterations()) / 1e3 / static_cast<double>(state.range(0));
}
BENCHMARK(BM_ListLayoutRows)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
