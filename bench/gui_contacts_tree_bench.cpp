// Removing a group from an account's contacts tree (CContactsTree::RemoveGroup)
// with 500 and 5,000 members, the tree also holding ten other groups of 100
// members. The members leave the tree and the group one by one (each with
// its "Count" notice), so the cost should grow linearly: GuiRemoveGroupRatio
// reports the best thread CPU time of each size measured in the same run
// (the wall clock of a loaded shared machine measures the other processes)
// and their ratio (at most 15x, counter goal_max_ratio_5000_500). Each
// removal starts with the caches evicted, as a group is removed long after
// its tree was built: built just before, the 500-member tree was still in
// the caches and the 5,000-member one was not (12.3-13.7x in time for
// 10.5x the instructions, callgrind; 9.7-10.9x evicted).
// links: GUI_app GUI_login core_dispatcher
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/cache_eviction.h"
#include "GUI/model/contact.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"

namespace {

using platform::Ref;
using platform::String;

platform::String Login(const std::string& s) { return String(std::u16string(s.begin(), s.end())); }

struct Setup {
  std::shared_ptr<GUI::CContactsTree> tree = std::make_shared<GUI::CContactsTree>();
  Ref<GUI::CGroup> target;
};

Setup Make(int members) {
  Setup s;
  for (int g = 0; g < 10; ++g) {
    auto group = platform::make<GUI::CGroup>(Login("group" + std::to_string(g)));
    s.tree->AddGroup(group);
    for (int i = 0; i < 100; ++i) {
      auto c = platform::make<GUI::CVelkinContact>();
      c->Login(Login("g" + std::to_string(g) + "c" + std::to_string(i)));
      s.tree->SetContact(group->Login(), c);
    }
  }
  s.target = platform::make<GUI::CGroup>(u"target");
  s.tree->AddGroup(s.target);
  for (int i = 0; i < members; ++i) {
    auto c = platform::make<GUI::CVelkinContact>();
    c->Login(Login("member" + std::to_string(i)));
    s.tree->SetContact(u"target", c);
  }
  return s;
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double RemoveSeconds(int members) {
  Setup s = Make(members);
  velkin_bench::EvictCaches();
  const double start = ThreadCpuSeconds();
  s.tree->RemoveGroup(s.target);
  return ThreadCpuSeconds() - start;
}

void GuiRemoveGroup(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Setup s = Make(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    s.tree->RemoveGroup(s.target);
    state.PauseTiming();
    s = Setup();
    state.ResumeTiming();
  }
}
BENCHMARK(GuiRemoveGroup)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

void GuiRemoveGroupRatio(benchmark::State& state) {
  double small_s = 0, large_s = 0;
  for (auto _ : state) {
    // The sizes take turns, so a slow moment of the machine skews neither.
    for (int round = 0; round < 7; ++round) {
      const double s = RemoveSeconds(500);
      const double l = RemoveSeconds(5000);
      if (round == 0 || s < small_s) small_s = s;
      if (round == 0 || l < large_s) large_s = l;
    }
  }
  state.counters["remove_500_ms"] = small_s * 1e3;
  state.counters["remove_5000_ms"] = large_s * 1e3;
  state.counters["ratio_5000_500"] = large_s / small_s;
  state.counters["goal_max_ratio_5000_500"] = 15;
}
BENCHMARK(GuiRemoveGroupRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
