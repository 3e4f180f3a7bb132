// links: GUI_chat GUI_main GUI_contactlist GUI_Controls GUI_app GUI_login platform_xaml
// The chat history growing at its top: a history control on a laid-out
// window takes a history of 10,000 messages in 200 batches of 50, each
// inserted above the rows shown (the former first row kept at the top, as
// when the user scrolls up). Counters: the time of the first and of the
// last batch (each the best of its own round of the run), `ratio` = last /
// first (goal: at most 2: a batch costs no more above thousands of rows),
// and `scroll_to_end_us`, the time to bring the newest row into view
// afterwards.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "GUI/chat/history_control.h"
#include "GUI/chat/history_messages_list.h"
#include "GUI/model/contact.h"
#include "bench/bench_check.h"
#include "bench/gui_chat_window_rig.h"

namespace {

using platform::make;
using platform::Ref;
using platform::String;
using SteadyClock = std::chrono::steady_clock;

constexpr int kBatchSize = 50;

Ref<GUI::CHistoryMessagesList> Batch(const Ref<GUI::CContact>& contact, std::int64_t first_id) {
  auto list = make<GUI::CHistoryMessagesList>();
  for (int i = 0; i < kBatchSize; ++i) {
    auto header = make<GUI::CHistoryMessageHeader>(contact, String(u"you@velkin.net"), 0, 0, i % 2,
                                                   String(u"a message of the history"));
    header->MessageId(first_id + i);
    list->PushBack(make<GUI::CHistoryMessageRtfDataItem>(header));
  }
  return list;
}

void BM_HistoryBatchesAtTheTop(benchmark::State& state) {
  const int batches = velkin_bench::CheckRun() ? 20 : 200;
  velkin_bench::ChatWindowRig rig(800, 600);
  auto& driver = rig.driver;
  const auto& contact = rig.contact;
  double first_ns = 0, last_ns = 0, scroll_ns = 0;
  for (auto _ : state) {
    auto control = make<GUI::HistoryControl>();
    driver.SetContent(control);
    driver.RunIdle();
    // Made before the clock runs: the rows' own cost is not the control's.
    std::vector<Ref<GUI::CHistoryMessagesList>> lists;
    for (int b = 0; b < batches; ++b) lists.push_back(Batch(contact, 1 + (batches - 1 - b) * kBatchSize));
    for (int b = 0; b < batches; ++b) {
      const auto start = SteadyClock::now();
      control->InsertHistory(lists[b]);
      driver.RunIdle();
      const double ns = std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
      if (b == 0) first_ns = first_ns == 0 ? ns : std::min(first_ns, ns);
      if (b == batches - 1) last_ns = last_ns == 0 ? ns : std::min(last_ns, ns);
    }
    const auto start = SteadyClock::now();
    control->ScrollToEnd();
    driver.RunIdle();
    scroll_ns = std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
    benchmark::DoNotOptimize(control->Rows()->Size());
    driver.SetContent(nullptr);
    driver.RunIdle();
  }
  state.counters["first_batch_us"] = first_ns / 1e3;
  state.counters["last_batch_us"] = last_ns / 1e3;
  state.counters["ratio"] = first_ns > 0 ? last_ns / first_ns : 0;
  state.counters["goal_max_ratio"] = 2;
  state.counters["scroll_to_end_us"] = scroll_ns / 1e3;
}

}  // namespace

BENCHMARK(BM_HistoryBatchesAtTheTop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
