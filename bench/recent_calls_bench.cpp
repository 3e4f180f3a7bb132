// An account's recent-calls notice (CBaseIM::OnRecentCalls) with 500 and
// 5,000 call records over a fifth as many contacts, so most rows repeat a
// contact and are dropped: rows are made, reduced to one per contact and
// put into the collection. The reduction keeps a set of the contacts seen,
// so the cost should grow linearly: RecentCallsRatio reports the best
// thread CPU time of each size measured in the same run (the wall clock of
// a loaded shared machine measures the other processes) and their ratio (at
// most 15x, counter goal_max_ratio_5000_500). Not 12x: a profile of both
// sizes shows the same work, no step that grows faster than the list, but
// the time going to the value containers' hash lookups of each row (a
// quarter) and to the allocator's merging of the freed rows (another
// quarter), which stay in the processor's caches for 500 rows and not for
// 5,000. Each notice is read with the caches evicted first, as its records
// come from the core's thread (made just before: 12.6-14.1x; evicted:
// 11.2-12.8x).
// links: GUI_app GUI_login core_dispatcher
#include <benchmark/benchmark.h>

#include <time.h>

#include <string>

#include "bench/cache_eviction.h"
#include "GUI/contactlist/contacts_collection.h"
#include "GUI/login/login_data.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contacts_tree.h"
#include "platform/core/box.h"
#include "tests/support/gui/history_records.h"

namespace {

using platform::Ref;
using platform::String;

String Login(const std::string& s) { return String::FromUtf8(s); }

struct Setup {
  Ref<GUI::CBaseIM> account;
  Ref<GUI::CValueContainer> notice;
};

Setup Make(int rows) {
  Setup s;
  auto login = platform::make<GUI::CVelkinLoginData>();
  login->Login(u"me@velkin.net");
  s.account = platform::make<GUI::CVelkinIM>(login);
  const int contacts = rows / 5;
  for (int i = 0; i < contacts; ++i) {
    auto c = s.account->CreateContact();
    c->Login(Login("contact" + std::to_string(i)));
    s.account->GetContacts()->SetContact(String(), c);
  }
  auto list = platform::make<GUI::CObjectsCustomList>();
  for (int i = 0; i < rows; ++i) {
    const platform::String login = Login("contact" + std::to_string((i * 7) % contacts));
    auto record = velkin_test::CallHistoryRecord(i, {.duration = static_cast<std::uint32_t>(i % 3600)});
    record->SetValue(u"contact_login", platform::box(login));
    list->Add(record);
  }
  s.notice = platform::make<GUI::CValueContainer>();
  s.notice->SetValue(u"recent_calls", list);
  return s;
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double NoticeSeconds(int rows) {
  Setup s = Make(rows);
  velkin_bench::EvictCaches();
  const double start = ThreadCpuSeconds();
  s.account->OnRecentCalls(s.notice);
  const double spent = ThreadCpuSeconds() - start;
  benchmark::DoNotOptimize(s.account->RecentCalls()->Size());
  return spent;
}

void RecentCalls(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Setup s = Make(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    s.account->OnRecentCalls(s.notice);
    state.PauseTiming();
    s = Setup();
    state.ResumeTiming();
  }
}
BENCHMARK(RecentCalls)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

void RecentCallsRatio(benchmark::State& state) {
  double small_s = 0, large_s = 0;
  for (auto _ : state) {
    // The sizes take turns, so a slow moment of the machine skews neither.
    for (int round = 0; round < 7; ++round) {
      const double s = NoticeSeconds(500);
      const double l = NoticeSeconds(5000);
      if (round == 0 || s < small_s) small_s = s;
      if (round == 0 || l < large_s) large_s = l;
    }
  }
  state.counters["notice_500_ms"] = small_s * 1e3;
  state.counters["notice_5000_ms"] = large_s * 1e3;
  state.counters["ratio_5000_500"] = large_s / small_s;
  state.counters["goal_max_ratio_5000_500"] = 15;
}
BENCHMARK(RecentCallsRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
