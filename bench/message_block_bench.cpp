// links: GUI_chat GUI_main GUI_contactlist GUI_input GUI_search GUI_Controls GUI_app GUI_login platform_xaml
// Incoming messages into an open chat: a chat window on a laid-out window
// takes 1,000 incoming messages through the hub, one at a time, each
// becoming a row at the end of its history. Counters: the time of the first
// 100 and of the last 100 messages (each the best of its round over the
// run), `ratio` = last / first (goal: at most 1.5: a message costs no more
// when the chat already shows hundreds of rows).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "GUI/app/notification_manager.h"
#include "GUI/chat/message_block_control.h"
#include "bench/bench_check.h"
#include "bench/gui_chat_window_rig.h"

namespace {

using platform::make;
using platform::Ref;
using platform::String;
using SteadyClock = std::chrono::steady_clock;

constexpr int kGroup = 100;

void BM_IncomingMessagesIntoAnOpenChat(benchmark::State& state) {
  const int messages = velkin_bench::CheckRun() ? 200 : 1000;
  velkin_bench::ChatWindowRig rig(1400, 800);
  auto& driver = rig.driver;
  const auto& contact = rig.contact;
  auto hub = rig.gui->GetNotificationManager();
  double first_ns = 0, last_ns = 0;
  for (auto _ : state) {
    auto block = make<GUI::MessageBlockControl>(contact);
    driver.SetContent(block);
    driver.RunIdle();
    block->AddHistoryItems(make<GUI::CHistoryMessagesList>());
    driver.RunIdle();
    // Made before the clock runs.
    std::vector<Ref<GUI::CIncommingMessageEventArgs>> events;
    for (int i = 0; i < messages; ++i) {
      auto e = make<GUI::CIncommingMessageEventArgs>();
      e->Contact(contact);
      e->SimpleText(u"a message of the chat");
      e->Rtf(u"{\\rtf1 a message of the chat}");
      e->MessageFrom(u"you@velkin.net");
      events.push_back(e);
    }
    double group_ns = 0;
    for (int i = 0; i < messages; ++i) {
      const auto start = SteadyClock::now();
      hub->Raise(hub->IncommingMessage, events[static_cast<std::size_t>(i)]);
      driver.RunIdle();
      group_ns += std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
      if ((i + 1) % kGroup != 0) continue;
      if (i + 1 == kGroup) first_ns = first_ns == 0 ? group_ns : std::min(first_ns, group_ns);
      if (i + 1 == messages) last_ns = last_ns == 0 ? group_ns : std::min(last_ns, group_ns);
      group_ns = 0;
    }
    benchmark::DoNotOptimize(block->History()->Rows()->Size());
    driver.SetContent(nullptr);
    driver.RunIdle();
  }
  state.counters["first_100_us"] = first_ns / 1e3;
  state.counters["last_100_us"] = last_ns / 1e3;
  state.counters["ratio"] = first_ns > 0 ? last_ns / first_ns : 0;
  state.counters["goal_max_ratio"] = 1.5;
}

}  // namespace

BENCHMARK(BM_IncomingMessagesIntoAnOpenChat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
