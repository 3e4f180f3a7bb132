// links: core_velkin velkin_test_servers
// A 10,000-contact list in the Velkin session, in its three stages and end to
// end, each against a baseline in the same run:
// - parse: the contact-list packet's reader over the body;
// - rebuild: the session's handler (both trees built and swapped in, the
//   GUI container written, the cache records built for a store that keeps
//   nothing);
// - cache: the contact-list cache written (both trees to TLV records, then
//   to bytes);
// - receive: from the loopback server's write to the GUI report, over a
//   logged-in session.
// The baseline is a std::map of the 10,000 logins built from the same
// strings (the least any list structure costs: two allocations and about
// 250 instructions a contact). Counters: `ms` per list, `baseline_ms` and
// `ratio`. Goals (goal_max_ratio): parse 6; rebuild 40: per contact the
// stage builds both trees, the GUI container (four containers and about
// twenty boxed values) and the cache records, 64 allocations and about
// 42,000 instructions (callgrind), so no ratio near the map's is possible;
// cache 60 (it writes 4 MB of records where the baseline writes none);
// receive 65: the parse, the rebuild and the freeing of the packet on the
// root thread (507 M instructions a list, 1.2 times the two stages timed
// alone) with the transfer of 1 MB and the queue hops on the same two
// cores, 1.4 to 1.8 times the rebuild's time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/cache_eviction.h"
#include "bench/velkin_bench_rig.h"
#include "core/runtime/containers/tlv_object.h"
#include "core/runtime/helpers/settings_values.h"
#include "platform/core/byte_order.h"
#include "tests/support/null_root_dispatcher.h"
#include "tests/support/null_settings.h"
#include "tests/support/scoped_settings.h"
#include "tests/support/tlv_bytes.h"
#include "bench/private_data_root.h"

namespace {

using velkin_bench::Clock;

constexpr int kContacts = 10000;
constexpr int kGroups = 20;

void Lps(std::vector<std::uint8_t>& b, const std::string& text) {
  platform::bytes::AppendLE32(b, static_cast<std::uint32_t>(text.size()));
  b.insert(b.end(), text.begin(), text.end());
}
void LpsW(std::vector<std::uint8_t>& b, const std::string& text) {
  platform::bytes::AppendLE32(b, static_cast<std::uint32_t>(text.size() * 2));
  for (char c : text) {
    b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(0);
  }
}

std::string Login(int i) { return "user" + std::to_string(i) + "@velkin.net"; }

std::vector<std::uint8_t> ListBody() {
  std::vector<std::uint8_t> b;
  platform::bytes::AppendLE32(b, 0);
  platform::bytes::AppendLE32(b, kGroups);
  Lps(b, "us");
  Lps(b, "uussuussssusuuussss");
  for (int g = 0; g < kGroups; ++g) {
    platform::bytes::AppendLE32(b, 0);
    LpsW(b, "Group " + std::to_string(g));
  }
  for (int i = 0; i < kContacts; ++i) {
    const std::uint32_t flags = i % 50 == 0 ? 0x10u : (i % 70 == 0 ? 0x80u : 0u);
    platform::bytes::AppendLE32(b, flags);
    platform::bytes::AppendLE32(b, static_cast<std::uint32_t>(i % kGroups));
    Lps(b, Login(i));
    LpsW(b, "Nick " + std::to_string(i));
    platform::bytes::AppendLE32(b, 0);
    platform::bytes::AppendLE32(b, i % 3 == 0 ? 1u : 0u);
    Lps(b, i % 10 == 0 ? "+7 912 345 67 89" : "");
    Lps(b, "");
    LpsW(b, "");
    LpsW(b, i % 5 == 0 ? "at work" : "");
    platform::bytes::AppendLE32(b, 0x0FFF);
    Lps(b, "client 1.0");
    platform::bytes::AppendLE32(b, 0);
    platform::bytes::AppendLE32(b, 0);
    platform::bytes::AppendLE32(b, 0);
    LpsW(b, i % 7 == 0 ? "a status text" : "");
    LpsW(b, "");
    LpsW(b, "");
    platform::bytes::AppendLE32(b, 0);
  }
  return b;
}

std::shared_ptr<dwex_packet_header_t> ListHeader(std::size_t size) {
  auto h = std::make_shared<dwex_packet_header_t>();
  h->magic = kDwexMagic;
  h->proto = kDwexProtocolVersion;
  h->msg = DwexCode::kContactList2;
  h->dlen = static_cast<std::uint32_t>(size);
  return h;
}

double BaselineHere(const std::vector<std::string>& logins) {
  const auto start = Clock::now();
  std::map<std::string, int> map;
  for (std::size_t i = 0; i < logins.size(); ++i) map.emplace(logins[i], static_cast<int>(i));
  benchmark::DoNotOptimize(map.size());
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The baseline runs on a thread of its own, which allocates from a heap
// arena of its own: a stage that frees a whole list leaves hundreds of
// thousands of small blocks that the allocator merges at the next larger
// request of the same arena. On the bench thread that merging fell into the
// baseline (90 ms instead of 2-5 ms after a rebuild) and made the stages'
// ratios look far better than they are; the stage itself still pays for
// the blocks it frees, in its next turn.
//
// Each timed step, the baseline's and the stages', starts with the caches
// evicted: the list reaches the session from the socket's thread, and the
// baseline thread lands on either core, so without it the baseline read its
// logins from its own core's cache in one turn and from the other core's in
// the next (1.7 against 2.5 ms), and the same binary's rebuild ratio went
// from 36 to 51 from one run to the next.
double Baseline(const std::vector<std::string>& logins) {
  double ms = 0;
  velkin_bench::EvictCaches();
  std::thread([&] { ms = BaselineHere(logins); }).join();
  return ms;
}

std::vector<std::string> Logins() {
  std::vector<std::string> logins;
  for (int i = 0; i < kContacts; ++i) logins.push_back(Login(i));
  return logins;
}

// A settings store that serialises the cache records and keeps the bytes.
class BytesSettings : public velkin_test::NullSettings {
 public:
  bool SaveTLVFile(const XOBRA_CString&, const std::shared_ptr<CTLV_Object>& record) override {
    bytes += velkin_test::TlvBytes(record).size();
    return true;
  }
  std::size_t bytes = 0;
};

class ListCountingDispatcher : public velkin_test::NullRootDispatcher {
 public:
  std::int32_t OnContactListReceived(XOBRA_CIM*, const Container&) override {
    ++lists;
    return 0;
  }
  int lists = 0;
};

struct Root : velkin_bench::RootQueue {
  ListCountingDispatcher dispatcher;
};

std::shared_ptr<XOBRA_CVelkinIM> MakeSession(Root& root, const XOBRA_VelkinOptions& options = {}) {
  return std::make_shared<XOBRA_CVelkinIM>(velkin_bench::BenchLogin(), &root.dispatcher, root.queue.get(), options);
}

void Report(benchmark::State& state, double ms, double baselineMs, double goal) {
  const double n = static_cast<double>(state.iterations());
  state.counters["ms"] = ms / n;
  state.counters["baseline_ms"] = baselineMs / n;
  state.counters["ratio"] = baselineMs > 0 ? ms / baselineMs : 0;
  state.counters["goal_max_ratio"] = goal;
}

void BM_ContactListParse(benchmark::State& state) {
  velkin_bench::UsePrivateDataRoot();
  const std::vector<std::uint8_t> body = ListBody();
  const std::vector<std::string> logins = Logins();
  double ms = 0;
  double baseline = 0;
  for (auto _ : state) {
    velkin_bench::EvictCaches();
    const auto start = Clock::now();
    DwexMessageContactList2 packet(ListHeader(body.size()));
    if (!packet.ReadBodyFrom(body.data(), body.size()) || packet.GetContactCount() != kContacts) {
      state.SkipWithError("the list was refused");
      return;
    }
    ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    baseline += Baseline(logins);
  }
  Report(state, ms, baseline, 6);
}

void BM_ContactListRebuild(benchmark::State& state) {
  velkin_bench::UsePrivateDataRoot();
  const std::vector<std::uint8_t> body = ListBody();
  const std::vector<std::string> logins = Logins();
  velkin_test::ScopedSettingsSlot slot(std::make_shared<velkin_test::NullSettings>());
  Root root;
  auto session = MakeSession(root);
  double ms = 0;
  double baseline = 0;
  for (auto _ : state) {
    DwexMessageContactList2 packet(ListHeader(body.size()));
    packet.ReadBodyFrom(body.data(), body.size());
    velkin_bench::EvictCaches();
    const auto start = Clock::now();
    session->OnContactList2(packet);
    ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    baseline += Baseline(logins);
  }
  if (session->GetContactList().GetIndex()->GetCount() == 0) state.SkipWithError("no contacts");
  Report(state, ms, baseline, 40);
}

void BM_ContactListCacheWrite(benchmark::State& state) {
  velkin_bench::UsePrivateDataRoot();
  const std::vector<std::uint8_t> body = ListBody();
  const std::vector<std::string> logins = Logins();
  auto store = std::make_shared<BytesSettings>();
  velkin_test::ScopedSettingsSlot slot(store);
  Root root;
  auto session = MakeSession(root);
  DwexMessageContactList2 packet(ListHeader(body.size()));
  packet.ReadBodyFrom(body.data(), body.size());
  session->OnContactList2(packet);
  double ms = 0;
  double baseline = 0;
  for (auto _ : state) {
    velkin_bench::EvictCaches();
    const auto start = Clock::now();
    session->SaveContactList(1);
    ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    baseline += Baseline(logins);
  }
  state.counters["cache_bytes"] = static_cast<double>(store->bytes) / static_cast<double>(state.iterations() + 1);
  Report(state, ms, baseline, 60);
}

void BM_ContactListReceive(benchmark::State& state) {
  velkin_bench::UsePrivateDataRoot();
  const std::vector<std::uint8_t> body = ListBody();
  const std::string frame = velkin_test::VelkinFrame(DwexCode::kContactList2, 1, std::string(body.begin(), body.end()));
  const std::vector<std::string> logins = Logins();
  velkin_test::ScopedSettingsSlot slot(std::make_shared<velkin_test::NullSettings>());
  velkin_bench::Feeder feeder;
  auto server = velkin_bench::FeedingServer(feeder);
  Root root;
  auto session = MakeSession(root, velkin_bench::OptionsFor(*server));
  if (!velkin_bench::GoOnline(*session, root)) {
    state.SkipWithError("the session did not log in");
  } else {
    double ms = 0;
    double baseline = 0;
    for (auto _ : state) {
      const int target = root.dispatcher.lists + 1;
      const auto start = Clock::now();
      feeder.Push(frame);
      const auto end = start + std::chrono::seconds(30);
      while (root.dispatcher.lists < target && Clock::now() < end) root.Pump();
      ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      baseline += Baseline(logins);
    }
    Report(state, ms, baseline, 65);
  }
  feeder.Close();
  session->Disconnect();
  session.reset();
  server.reset();
}

BENCHMARK(BM_ContactListParse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ContactListRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ContactListCacheWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ContactListReceive)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
