// The account's contact-list work as lists grow:
// - GuiContactsTreeLoadRatio: CBaseIM::OnContactsTree of a list of 5,000
//   contacts in 50 groups against one of 500 (also in 50 groups), the first
//   load into an empty account and a reload that finds every object again;
//   goal: at most 12x for the load (goal_max_ratio_load_5000_500) and 15x
//   for the reload (goal_max_ratio_reload_5000_500): the reload finds every
//   contact's value container again and reads its fields, a lookup per field
//   in the old tree's and the records' tables, which within the step stay in
//   the second-level cache for 500 contacts and not for 5,000 (10.6-12.5x
//   in time for the 9.8x instructions of a load and a reload);
// - GuiFlushContactUpdates: one FlushContactUpdates of 10,000 queued
//   changes of 5,000 contacts (and, as its baseline, of 1,000 changes);
//   goal: at most 13x (counter goal_max_ratio_10000_1000): the large flush
//   runs 12.1 times the small one's instructions (callgrind, 104.4 M
//   against 8.6 M), of which 17.8 M are glibc merging the freed blocks of
//   the changes (malloc_consolidate, unlink_chunk) inside the large flush,
//   while the small one leaves its merging to a later allocation; the
//   flush's own work is 10.05 times (measured 10.0-12.9 in time);
// - GuiNickAndStatusSortRatio: CContactListNickAndStatusSort of 5,000
//   members against 500; goal: at most 15x.
// The ratios take the best thread CPU time of each size, measured in turns
// in the same run (the wall clock of a loaded shared machine measures the
// other processes). The lists are the core's own records (its contacts tree
// written to a value container). Each timed step starts with the caches
// evicted: the lists and changes reach the account from the core's thread,
// and a reload comes long after the load, so in the program neither they
// nor the account's objects are in the UI thread's caches. Made just before
// the step, 500 contacts ran from the second-level cache and 5,000 from
// memory: the instructions of a load and a reload grow 9.8 times from 500
// to 5,000 (callgrind), the reload's time grew 18-20 times.
// links: GUI_app GUI_login core_dispatcher
#include <benchmark/benchmark.h>

#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/cache_eviction.h"
#include "GUI/login/login_data.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_sort_strategies.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/status.h"
#include "core/model/cl_contact.h"
#include "core/model/cl_group.h"
#include "core/model/contacts_tree.h"

namespace {

using platform::Ref;
using platform::String;

XOBRA_CString CoreText(const std::string& s) { return XOBRA_CString(std::u16string(s.begin(), s.end()).c_str()); }
String Text(const std::string& s) { return String(std::u16string(s.begin(), s.end())); }

std::shared_ptr<XOBRA_CCLContact> CoreContact(int i) {
  auto contact = std::make_shared<XOBRA_CCLContact>(nullptr);
  contact->SetService(XOBRA_CCLContact::kServiceVelkin);
  contact->SetLogin(CoreText("user" + std::to_string(i) + "@velkin.net"));
  contact->SetNick(CoreText("Nick " + std::to_string((i * 7919) % 10007)));
  contact->SetStatus(std::make_shared<XOBRA_CIMUserStatus>(i % 3 == 0 ? 6 : 1, XOBRA_CString(), XOBRA_CString()));
  contact->GetMicroblog()->SetText(CoreText("blog " + std::to_string(i)));
  return contact;
}

// The "contacts_tree" value of `contacts` contacts spread over 50 groups.
Ref<GUI::CValueContainer> CoreList(int contacts) {
  XOBRA_CContactsTree tree(nullptr);
  std::vector<std::shared_ptr<XOBRA_CCLGroup>> groups;
  for (int g = 0; g < 50; ++g) {
    auto group = std::make_shared<XOBRA_CCLGroup>();
    group->SetLogin(CoreText("group" + std::to_string(g)));
    group->SetNick(CoreText("Group " + std::to_string(g)));
    group->SetService(XOBRA_CCLContact::kServiceVelkin);
    tree.InsertItem(group);
    groups.push_back(group);
  }
  for (int i = 0; i < contacts; ++i) tree.AddContact(CoreContact(i), groups[static_cast<std::size_t>(i % 50)]);
  auto out = platform::make<GUI::CValueContainer>();
  tree.WriteToContainer(out);
  return out;
}

Ref<GUI::CBaseIM> Account() {
  auto login = platform::make<GUI::CVelkinLoginData>();
  login->Login(u"me@velkin.net");
  return login->CreateIM();
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct LoadTimes {
  double first = 0;
  double reload = 0;
};

LoadTimes LoadSeconds(const Ref<GUI::CValueContainer>& list) {
  auto account = Account();
  LoadTimes t;
  velkin_bench::EvictCaches();
  double start = ThreadCpuSeconds();
  account->OnContactsTree(list);
  t.first = ThreadCpuSeconds() - start;
  velkin_bench::EvictCaches();
  start = ThreadCpuSeconds();
  account->OnContactsTree(list);
  t.reload = ThreadCpuSeconds() - start;
  return t;
}

void GuiContactsTreeLoad(benchmark::State& state) {
  const auto list = CoreList(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto account = Account();
    state.ResumeTiming();
    account->OnContactsTree(list);
    state.PauseTiming();
    account = nullptr;
    state.ResumeTiming();
  }
}
BENCHMARK(GuiContactsTreeLoad)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void GuiContactsTreeReload(benchmark::State& state) {
  const auto list = CoreList(static_cast<int>(state.range(0)));
  auto account = Account();
  account->OnContactsTree(list);
  for (auto _ : state) account->OnContactsTree(list);
}
BENCHMARK(GuiContactsTreeReload)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void GuiContactsTreeLoadRatio(benchmark::State& state) {
  const auto small_list = CoreList(500);
  const auto large_list = CoreList(5000);
  LoadTimes small, large;
  for (auto _ : state) {
    for (int round = 0; round < 7; ++round) {
      const LoadTimes s = LoadSeconds(small_list);
      const LoadTimes l = LoadSeconds(large_list);
      if (round == 0 || s.first < small.first) small.first = s.first;
      if (round == 0 || s.reload < small.reload) small.reload = s.reload;
      if (round == 0 || l.first < large.first) large.first = l.first;
      if (round == 0 || l.reload < large.reload) large.reload = l.reload;
    }
  }
  state.counters["load_500_ms"] = small.first * 1e3;
  state.counters["load_5000_ms"] = large.first * 1e3;
  state.counters["ratio_load_5000_500"] = large.first / small.first;
  state.counters["reload_500_ms"] = small.reload * 1e3;
  state.counters["reload_5000_ms"] = large.reload * 1e3;
  state.counters["ratio_reload_5000_500"] = large.reload / small.reload;
  state.counters["goal_max_ratio_load_5000_500"] = 12;
  state.counters["goal_max_ratio_reload_5000_500"] = 15;
}
BENCHMARK(GuiContactsTreeLoadRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

// One flush of `changes` queued changes over the 5,000 contacts of `account`.
double FlushSeconds(const Ref<GUI::CBaseIM>& account, int changes) {
  for (int i = 0; i < changes; ++i) {
    auto change = platform::make<GUI::CValueContainer>();
    CoreContact(i % 5000)->WriteToContainer(change);
    account->OnContactUpdateQueued(change);
  }
  velkin_bench::EvictCaches();
  const double start = ThreadCpuSeconds();
  account->FlushContactUpdates();
  return ThreadCpuSeconds() - start;
}

void GuiFlushContactUpdates(benchmark::State& state) {
  auto account = Account();
  account->OnContactsTree(CoreList(5000));
  double best_small = 0, best_large = 0;
  int round = 0;
  for (auto _ : state) {
    const double s = FlushSeconds(account, 1000);
    const double l = FlushSeconds(account, 10000);
    if (round == 0 || s < best_small) best_small = s;
    if (round == 0 || l < best_large) best_large = l;
    ++round;
  }
  state.counters["flush_1000_ms"] = best_small * 1e3;
  state.counters["flush_10000_ms"] = best_large * 1e3;
  state.counters["ratio_10000_1000"] = best_large / best_small;
  state.counters["goal_max_ratio_10000_1000"] = 13;
}
BENCHMARK(GuiFlushContactUpdates)->Iterations(5)->Unit(benchmark::kMillisecond);

// Members in the reverse of their sorted order, for a full sort.
std::vector<Ref<GUI::CContact>> Members(const Ref<GUI::CBaseIM>& account, int count) {
  std::vector<Ref<GUI::CContact>> out;
  for (int i = 0; i < count; ++i) {
    auto c = account->CreateContact();
    c->Login(Text("user" + std::to_string(i)));
    c->Nick(Text("Nick " + std::to_string((i * 7919) % 10007)));
    c->Status(account->CreateStatus(i % 4 == 0 ? 6 : (i % 4 == 1 ? 3 : 1), 1));
    out.push_back(c);
  }
  return out;
}

double SortSeconds(std::vector<Ref<GUI::CContact>> members) {
  auto strategy = platform::make<GUI::CContactListNickAndStatusSort>();
  const double start = ThreadCpuSeconds();
  static_cast<void>(strategy->SortContacts(members));
  return ThreadCpuSeconds() - start;
}

void GuiNickAndStatusSortRatio(benchmark::State& state) {
  auto account = Account();
  const auto small_members = Members(account, 500);
  const auto large_members = Members(account, 5000);
  double small_s = 0, large_s = 0;
  for (auto _ : state) {
    for (int round = 0; round < 7; ++round) {
      const double s = SortSeconds(small_members);
      const double l = SortSeconds(large_members);
      if (round == 0 || s < small_s) small_s = s;
      if (round == 0 || l < large_s) large_s = l;
    }
  }
  state.counters["sort_500_ms"] = small_s * 1e3;
  state.counters["sort_5000_ms"] = large_s * 1e3;
  state.counters["ratio_5000_500"] = large_s / small_s;
  state.counters["goal_max_ratio_5000_500"] = 15;
}
BENCHMARK(GuiNickAndStatusSortRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
