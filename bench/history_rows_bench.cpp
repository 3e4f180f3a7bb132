// History rows: reading the time text of 10,000 rows against the same
// count of bare localtime_r + snprintf (the least a time text can cost;
// counter ratio_time_text, goal at most 20), and loading 10,000 stored
// records into a history list against 1,000 (counter ratio_load_10000_1000,
// goal at most 12: the list appends, so loading is linear). Thread CPU time,
// the best of several alternating rounds, so the machine's other work skews
// neither side.
// links: GUI_app GUI_chat GUI_login core_dispatcher
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "GUI/chat/history_messages_list.h"
#include "GUI/login/login_data.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "platform/clock/clock.h"
#include "platform/resources/string_resources.h"
#include "tests/support/gui/history_records.h"

namespace {

using platform::Ref;
using platform::String;

constexpr int kRows = 10000;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class F>
double Best(int rounds, F run) {
  double best = 0;
  for (int i = 0; i < rounds; ++i) {
    const double start = ThreadCpuSeconds();
    run();
    const double spent = ThreadCpuSeconds() - start;
    if (i == 0 || spent < best) best = spent;
  }
  return best;
}

// An account (made and dropped by each benchmark: a process-wide one would
// outlive the platform's timers) and its contact.
Ref<GUI::CBaseIM> Account() {
  auto login = platform::make<GUI::CVelkinLoginData>();
  login->Login(u"me@velkin.net");
  return platform::make<GUI::CVelkinIM>(login);
}

Ref<GUI::CContact> Contact(const Ref<GUI::CBaseIM>& account) {
  auto contact = account->CreateContact();
  contact->Login(u"you@velkin.net");
  return contact;
}

// Rows of records spread over the last 40 days.
std::vector<Ref<GUI::CHistoryMessageDataItem>> Rows(const Ref<GUI::CContact>& contact) {
  std::vector<Ref<GUI::CHistoryMessageDataItem>> rows;
  const std::int64_t now = platform::Clock::NowTicks();
  for (int i = 0; i < kRows; ++i) {
    const std::int64_t time = now - static_cast<std::int64_t>(i % 40) * 86400 * platform::Clock::kTicksPerSecond;
    rows.push_back(platform::make<GUI::CHistoryMessageRtfDataItem>(platform::make<GUI::CHistoryMessageHeader>(
        contact, String(u"you@velkin.net"), time, 0, 0, String(u"a message"))));
  }
  return rows;
}

void TimeTextRatio(benchmark::State& state) {
  setenv("TZ", "Europe/Berlin", 1);
  // The program runs with its UI language set.
  platform::resources::ResourceLoader::Default().Language(String(u"en-US"));
  auto account = Account();
  auto contact = Contact(account);
  auto rows = Rows(contact);
  double rows_s = 0, cached_s = 0, bare_s = 0;
  for (auto _ : state) {
    // A row keeps its text until the minute changes: the first read of
    // new rows composes it, a later read answers the kept text.
    for (int round = 0; round < 5; ++round) {
      auto fresh = Rows(contact);
      const double s = Best(1, [&] {
        for (const auto& row : fresh) benchmark::DoNotOptimize(row->TimeText());
      });
      if (round == 0 || s < rows_s) rows_s = s;
    }
    for (const auto& row : rows) benchmark::DoNotOptimize(row->TimeText());
    cached_s = Best(5, [&] {
      for (const auto& row : rows) benchmark::DoNotOptimize(row->TimeText());
    });
    bare_s = Best(5, [&] {
      char text[64];
      for (const auto& row : rows) {
        time_t seconds = static_cast<time_t>(platform::Clock::TicksToUnixSeconds(row->Header()->Time()));
        tm local{};
        localtime_r(&seconds, &local);
        std::snprintf(text, sizeof text, "%d %02d %04d %02d:%02d", local.tm_mday, local.tm_mon + 1,
                      local.tm_year + 1900, local.tm_hour, local.tm_min);
        benchmark::DoNotOptimize(text);
      }
    });
  }
  state.counters["time_text_10000_ms"] = rows_s * 1e3;
  state.counters["kept_time_text_10000_ms"] = cached_s * 1e3;
  state.counters["bare_10000_ms"] = bare_s * 1e3;
  state.counters["ratio_time_text"] = rows_s / bare_s;
  state.counters["ratio_kept_time_text"] = cached_s / bare_s;
  state.counters["goal_max_ratio_time_text"] = 20;
}
BENCHMARK(TimeTextRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

Ref<GUI::CObjectsCustomList> Records(int count) {
  auto list = platform::make<GUI::CObjectsCustomList>();
  for (int i = 0; i < count; ++i) {
    list->Add(velkin_test::HistoryRecord({.message_id = i, .type = i % 5 == 0 ? 2 : 0, .simple_text = u"a message"},
                                         {{u"rtf", platform::box(String(u"{\\rtf1 a message}"))}}));
  }
  return list;
}

void LoadRatio(benchmark::State& state) {
  auto account = Account();
  auto contact = Contact(account);
  auto small = Records(1000);
  auto large = Records(10000);
  double small_s = 0, large_s = 0;
  for (auto _ : state) {
    for (int round = 0; round < 5; ++round) {
      const double s = Best(1, [&] {
        auto list = platform::make<GUI::CHistoryMessagesList>();
        list->AddRecords(small, contact);
        benchmark::DoNotOptimize(list->Count());
      });
      const double l = Best(1, [&] {
        auto list = platform::make<GUI::CHistoryMessagesList>();
        list->AddRecords(large, contact);
        benchmark::DoNotOptimize(list->Count());
      });
      if (round == 0 || s < small_s) small_s = s;
      if (round == 0 || l < large_s) large_s = l;
    }
  }
  state.counters["load_1000_ms"] = small_s * 1e3;
  state.counters["load_10000_ms"] = large_s * 1e3;
  state.counters["ratio_load_10000_1000"] = large_s / small_s;
  state.counters["goal_max_ratio_load_10000_1000"] = 12;
}
BENCHMARK(LoadRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
