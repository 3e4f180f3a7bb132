// Contact-list cache and GUI form of whole contacts trees: save (TLV record
// and its bytes), load (through a session's factories) and write to value
// containers, for 500 and 5,000 contacts with phones and profiles. The goal
// is linear growth: ContactsTreeRatio reports time and peak-memory ratios of
// 5,000 to 500 contacts measured in the same process: at most 18x in time
// (goal_max_cpu_ratio_5000_500) and 12x in peak memory
// (goal_max_peak_ratio_5000_500). Each run starts with the caches evicted,
// as the program saves and reads a tree long after it was made: a tree of
// 500 contacts just made ran from the caches and one of 5,000 from memory.
// The work is linear (callgrind: 35.6 M instructions for 500 contacts,
// 347 M for 5,000, 9.8x); the time is not. The step's own working set
// (2.6 MB at its peak for 500, 26 MB for 5,000) stays in the 1 MB
// second-level and 32 MB shared third-level caches for 500 and spills from
// them for 5,000, and the allocator's search of its free lists grows with
// the heap (_int_malloc and unlink_chunk: 12% of the samples for 500, 28%
// for 5,000): 13.0-14.9x in time with the caches evicted first when the
// ratio runs alone, 11.0-11.1x in whole runs of the program, whose earlier
// benchmarks have grown the heap.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <string>

#include "bench/cache_eviction.h"
#include "bench/heap_accounting.h"
#include "core/dispatcher/im/xobra_im.h"
#include "core/model/contacts_tree.h"
#include "core/model/velkin_contact.h"
#include "platform/storage/data_writer.h"

namespace {

class BenchSession : public XOBRA_CIM {
 public:
  static std::shared_ptr<BenchSession> Create() { return std::shared_ptr<BenchSession>(new BenchSession()); }
  std::shared_ptr<XOBRA_CCLContact> CreateContact(std::shared_ptr<XOBRA_CIMUserStatus> status) override {
    auto contact = std::make_shared<CVelkinContact>(shared_from_this());
    contact->SetStatus(std::move(status));
    return contact;
  }
  std::shared_ptr<XOBRA_CIMUserStatus> CreateUserStatus(std::int32_t code) override {
    return std::make_shared<XOBRA_CIMUserStatus>(code, XOBRA_CString(), XOBRA_CString());
  }

 private:
  BenchSession() = default;
};

XOBRA_CString Text(const std::string& s) {
  return XOBRA_CString(std::u16string_view(std::u16string(s.begin(), s.end())));
}

// 20 user groups and the suggestion group (every fifth contact, written with
// its profile); every contact has two phones and a filled profile.
void Fill(XOBRA_CContactsTree& tree, BenchSession& session, int contacts) {
  std::vector<std::shared_ptr<XOBRA_CCLGroup>> groups;
  for (int g = 0; g < 20; ++g) {
    auto group = std::make_shared<XOBRA_CCLGroup>();
    group->SetLogin(Text("Group " + std::to_string(g)));
    group->SetNick(Text("Group " + std::to_string(g)));
    group->SetService(1);
    group->SetServerId(g + 1);
    tree.InsertItem(group);
    groups.push_back(group);
  }
  auto suggest = std::make_shared<XOBRA_CCLGroup>();
  suggest->SetLogin(XOBRA_CString(XOBRA_CCLGroup::kSuggestGroup));
  suggest->SetNick(XOBRA_CString(XOBRA_CCLGroup::kSuggestGroup));
  suggest->SetService(1);
  tree.InsertItem(suggest);
  for (int i = 0; i < contacts; ++i) {
    auto contact = session.CreateContact(session.CreateUserStatus(i % 7));
    const std::string login = "user" + std::to_string(i) + "@velkin.ua";
    contact->SetLogin(Text(login));
    contact->SetNick(Text("User number " + std::to_string(i)));
    contact->SetAvatarUrl(Text("http://avatar.velkin.ua/" + login + "/small"));
    contact->SetBigAvatarUrl(Text("http://avatar.velkin.ua/" + login + "/big"));
    contact->AddPhone(0, Text("+38050" + std::to_string(1000000 + i)));
    contact->AddPhone(3, Text("+38044" + std::to_string(2000000 + i)));
    contact->GetMicroblog()->SetText(Text("status text of " + login));
    auto info = contact->GetUserInfo();
    info->SetNick(Text("User number " + std::to_string(i)));
    info->SetFirstName(Text("First" + std::to_string(i)));
    info->SetLastName(Text("Last" + std::to_string(i)));
    info->SetEmail(Text(login));
    info->SetHomeCity(Text("Kyiv"));
    info->SetHomeCountry(Text("UA"));
    info->SetBirthDate(631152000 + i);
    info->AddPhone(3, Text("+38067" + std::to_string(3000000 + i)));
    tree.AddContact(contact, i % 5 == 0 ? suggest : groups[static_cast<std::size_t>(i % 20)]);
  }
}

// CPU time of this thread (user and system), so that other programs on the
// machine do not blur the comparison of the two sizes.
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct RunResult {
  double seconds = 0;      // wall time
  double cpuSeconds = 0;   // thread CPU time
  long long peakBytes = 0;
  std::size_t cacheBytes = 0;
};

// One save, load and container write of a tree of `contacts`.
RunResult RunOnce(int contacts) {
  RunResult result;
  auto session = BenchSession::Create();
  XOBRA_CContactsTree tree(session.get());
  Fill(tree, *session, contacts);

  velkin_bench::EvictCaches();
  bench_heap::ResetPeak();
  const long long base = bench_heap::Current();
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ThreadSeconds();

  auto root = std::make_shared<CTLV_Object>(0);
  tree.WriteToTLV(root);
  platform::storage::DataWriter writer;
  root->WriteTo(writer);
  std::vector<std::uint8_t> bytes = writer.DetachBuffer();
  result.cacheBytes = bytes.size();

  XOBRA_CContactsTree loaded(session.get());
  {
    // As the settings store hands a cache file's bytes to its record.
    auto record = std::make_shared<CTLV_Object>();
    if (!record->ReadFromBytes(std::move(bytes)) || !loaded.ReadFromTLV(record)) std::abort();  // must read back
  }

  auto container = platform::make<GUI::CValueContainer>();
  loaded.WriteToContainerWithInfo(container);
  benchmark::DoNotOptimize(container->GetCount());

  result.cpuSeconds = ThreadSeconds() - cpuStart;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peakBytes = bench_heap::Peak() - base;
  return result;
}

void ContactsTree(benchmark::State& state) {
  const int contacts = static_cast<int>(state.range(0));
  RunResult last;
  for (auto _ : state) last = RunOnce(contacts);
  state.counters["peak_bytes"] = static_cast<double>(last.peakBytes);
  state.counters["cache_bytes"] = static_cast<double>(last.cacheBytes);
  state.SetItemsProcessed(state.iterations() * contacts);
}
BENCHMARK(ContactsTree)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// Best of several runs of each size, the sizes taking turns, so that one
// slow moment of the machine does not skew the ratio.
void Best(RunResult& best, const RunResult& r, bool first) {
  if (first || r.seconds < best.seconds) best.seconds = r.seconds;
  if (first || r.cpuSeconds < best.cpuSeconds) best.cpuSeconds = r.cpuSeconds;
  if (first || r.peakBytes < best.peakBytes) best.peakBytes = r.peakBytes;
  best.cacheBytes = r.cacheBytes;
}

void ContactsTreeRatio(benchmark::State& state) {
  RunResult small, large;
  for (auto _ : state) {
    for (int round = 0; round < 5; ++round) {
      Best(small, RunOnce(500), round == 0);
      Best(small, RunOnce(500), false);
      Best(large, RunOnce(5000), round == 0);
    }
  }
  state.counters["cpu_500_ms"] = small.cpuSeconds * 1e3;
  state.counters["cpu_5000_ms"] = large.cpuSeconds * 1e3;
  state.counters["cpu_ratio_5000_500"] = large.cpuSeconds / small.cpuSeconds;
  state.counters["wall_ratio_5000_500"] = large.seconds / small.seconds;
  state.counters["peak_500_bytes"] = static_cast<double>(small.peakBytes);
  state.counters["peak_5000_bytes"] = static_cast<double>(large.peakBytes);
  state.counters["peak_ratio_5000_500"] =
      static_cast<double>(large.peakBytes) / static_cast<double>(small.peakBytes);
  state.counters["goal_max_cpu_ratio_5000_500"] = 18;
  state.counters["goal_max_peak_ratio_5000_500"] = 12;
}
BENCHMARK(ContactsTreeRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
