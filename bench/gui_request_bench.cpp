// The request list's time-out sweep (one tick) over 1,000 and 10,000
// pending requests, none of them due. The goal is linear growth and a tick
// that stays short: GuiRequestSweepRatio reports the best sweep time of each
// size measured in the same run and their ratio (at most 12x, counter
// goal_max_ratio_10000_1000; the 10,000 sweep under 1 ms, counter
// goal_max_sweep_10000_ms).
// links: GUI_app
#include <benchmark/benchmark.h>

#include <chrono>

#include "GUI/app/gui_request.h"
#include "platform/ui/core_dispatcher.h"

namespace {

platform::Ref<GUI::CRequestList> MakeList(int pending) {
  auto list = platform::make<GUI::CRequestList>();
  for (int i = 0; i < pending; ++i) {
    auto r = platform::make<GUI::CGUIBaseRequest>();
    r->Timeout(i % 7 == 0 ? -1 : 3600);
    list->Insert(r);
  }
  return list;
}

double BestSweepSeconds(GUI::CRequestList& list, int rounds) {
  double best = 0;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    list.Sweep();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (i == 0 || s < best) best = s;
  }
  return best;
}

void GuiRequestSweep(benchmark::State& state) {
  auto ui = platform::ui::CoreDispatcher::Create();
  auto list = MakeList(static_cast<int>(state.range(0)));
  for (auto _ : state) list->Sweep();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(GuiRequestSweep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void GuiRequestSweepRatio(benchmark::State& state) {
  auto ui = platform::ui::CoreDispatcher::Create();
  auto small = MakeList(1000);
  auto large = MakeList(10000);
  double small_s = 0, large_s = 0;
  for (auto _ : state) {
    // The sizes take turns, so a slow moment of the machine skews neither.
    for (int round = 0; round < 5; ++round) {
      double s = BestSweepSeconds(*small, 20);
      double l = BestSweepSeconds(*large, 20);
      if (round == 0 || s < small_s) small_s = s;
      if (round == 0 || l < large_s) large_s = l;
    }
  }
  state.counters["sweep_1000_ms"] = small_s * 1e3;
  state.counters["sweep_10000_ms"] = large_s * 1e3;
  state.counters["ratio_10000_1000"] = large_s / small_s;
  state.counters["goal_max_ratio_10000_1000"] = 12;
  state.counters["goal_max_sweep_10000_ms"] = 1;
}
BENCHMARK(GuiRequestSweepRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
