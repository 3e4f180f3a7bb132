// links: GUI_xaml
// The program's XAML metadata provider on a binding path's names: 100,000
// look-ups, half of type entries by full name, half of members by short name
// on those entries, all found in the provider's caches, against the same
// look-ups in plain hash maps of the same entries and records, in the same
// run. Counters: both times per look-up and `ratio` = provider / maps (goal:
// at most 3). Then 100,000 misses (a type name, a long member name and a
// short member name the tables do not hold): `miss_bytes`, the most bytes
// they held at once (goal: 0, a miss allocates nothing).
#include <benchmark/benchmark.h>

#include <chrono>
#include <unordered_map>
#include <vector>

#include "GUI/xaml/xaml_type_info.h"
#include "bench/bench_check.h"
#include "bench/heap_accounting.h"

namespace {

using platform::Ref;
using platform::String;
using XamlTypeInfo::InfoProvider::IXamlType;
using XamlTypeInfo::InfoProvider::XamlMember;
using XamlTypeInfo::InfoProvider::XamlTypeInfoProvider;
using XamlTypeInfo::InfoProvider::XamlUserType;
using SteadyClock = std::chrono::steady_clock;

// "Contact.Status.StatusIcon.Text" read from a contact row, and
// "IM.Login.Password" from a contact: each step's owner type and member.
struct Step {
  const char16_t* type;
  const char16_t* member;
};
constexpr Step kPath[] = {{u"GUI.CContactDataItem", u"Contact"}, {u"GUI.CContact", u"Status"},
                          {u"GUI.CStatus", u"StatusIcon"},        {u"GUI.CStatusIcon", u"Text"},
                          {u"GUI.CContact", u"IM"},               {u"GUI.CBaseIM", u"Login"},
                          {u"GUI.CLoginData", u"Password"}};
constexpr int kLookups = 100000;

void BM_TypeAndMemberLookups(benchmark::State& state) {
  auto provider = platform::make<XamlTypeInfoProvider>();
  std::vector<String> types, members, long_names;
  std::vector<Ref<IXamlType>> held;  // the entries a binding's users hold
  std::unordered_map<String, Ref<IXamlType>> type_map;
  std::unordered_map<String, Ref<XamlMember>> member_map;
  for (const auto& step : kPath) {
    types.emplace_back(step.type);
    members.emplace_back(step.member);
    long_names.emplace_back(String(std::u16string(step.type) + u"." + step.member));
    auto type = provider->FindTypeByName(types.back());
    held.push_back(type);
    type_map[types.back()] = type;
    member_map[long_names.back()] = platform::as<XamlUserType>(type)->GetMember(members.back());
  }
  const std::size_t steps = types.size();
  double provider_ns = 0, map_ns = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    auto start = SteadyClock::now();
    for (int i = 0; i < kLookups / 2; ++i) {
      const std::size_t s = static_cast<std::size_t>(i) % steps;
      auto type = provider->FindTypeByName(types[s]);
      auto member = static_cast<XamlUserType*>(type.get())->GetMember(members[s]);
      found += static_cast<bool>(member);
    }
    provider_ns += std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
    start = SteadyClock::now();
    for (int i = 0; i < kLookups / 2; ++i) {
      const std::size_t s = static_cast<std::size_t>(i) % steps;
      Ref<IXamlType> type = type_map.find(types[s])->second;
      Ref<XamlMember> member = member_map.find(long_names[s])->second;
      found += static_cast<bool>(type) && static_cast<bool>(member);
    }
    map_ns += std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
  }
  benchmark::DoNotOptimize(found);
  const double n = static_cast<double>(state.iterations()) * kLookups;
  state.counters["provider_ns_per_lookup"] = provider_ns / n;
  state.counters["map_ns_per_lookup"] = map_ns / n;
  state.counters["ratio"] = map_ns > 0 ? provider_ns / map_ns : 0;
  state.counters["goal_max_ratio"] = 3;

  // Misses: nothing is allocated, nothing is kept.
  const String type_miss(u"GUI.eGeoViewArea");
  const String long_miss(u"GUI.CContact.nick");
  const String short_miss(u"nick");
  auto contact = platform::as<XamlUserType>(provider->FindTypeByName(u"GUI.CContact"));
  const long long before = bench_heap::Current();
  bench_heap::ResetPeak();
  std::size_t misses = 0;
  for (int i = 0; i < kLookups / 3; ++i) {
    misses += !provider->FindTypeByName(type_miss);
    misses += !provider->LookupXamlMember(long_miss);
    misses += !contact->GetMember(short_miss);
  }
  benchmark::DoNotOptimize(misses);
  const long long miss_bytes = bench_heap::Peak() - before;
  state.counters["misses"] = static_cast<double>(misses);
  state.counters["miss_bytes"] = static_cast<double>(miss_bytes);
  state.counters["goal_max_miss_bytes"] = 0;
}
BENCHMARK(BM_TypeAndMemberLookups)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(
    velkin_bench::CheckRun() ? 1 : 20);

}  // namespace
