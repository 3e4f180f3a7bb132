// Reading the two large Dwex answers: the contact list (1,000 and 10,000
// contacts in 20 groups) and the profile table (100 and 1,000 rows of 30
// columns). The goal is linear time: the ratio benchmarks report the time of
// the large input over the small one measured in the same process (10 is
// linear; a reader that rescanned rows or cells per value would show ~100).
// Goal: at most 15 for each (goal_max_ratio_10000_to_1000,
// goal_max_ratio_1000_to_100): linear with room for the larger answer
// leaving the processor's caches, far below a reader that rescans.
// links: core_dwex
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/cache_eviction.h"
#include "core/dwex/contact_list_packets.h"
#include "core/dwex/presence_packets.h"

namespace {

void U32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Lps(std::vector<std::uint8_t>& b, const std::string& s) {
  U32(b, static_cast<std::uint32_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}
void LpsW(std::vector<std::uint8_t>& b, const std::string& ascii) {
  U32(b, static_cast<std::uint32_t>(ascii.size() * 2));
  for (char c : ascii) {
    b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(0);
  }
}

std::vector<std::uint8_t> ContactListBody(int contacts) {
  std::vector<std::uint8_t> b;
  U32(b, 0);
  U32(b, 20);
  Lps(b, "us");
  Lps(b, "uussuussssusuuussss");
  for (std::uint32_t g = 0; g < 20; ++g) {
    U32(b, g << 24);
    LpsW(b, "Group " + std::to_string(g));
  }
  for (int i = 0; i < contacts; ++i) {
    const std::string login = "user" + std::to_string(i) + "@velkin.ru";
    U32(b, i % 7 == 0 ? 0x10000u : 0u);
    U32(b, static_cast<std::uint32_t>(i % 20));
    Lps(b, login);
    LpsW(b, "User number " + std::to_string(i));
    U32(b, 0);
    U32(b, 1);
    Lps(b, "+7900" + std::to_string(1000000 + i));
    Lps(b, "status_online");
    LpsW(b, "title");
    LpsW(b, "");
    U32(b, 0x880);
    Lps(b, "client 1.0");
    U32(b, static_cast<std::uint32_t>(i));
    U32(b, 0);
    U32(b, 1700000000);
    LpsW(b, "status text\r\nof " + login);
    LpsW(b, "");
    LpsW(b, "");
    U32(b, 0);  // empty extension list
  }
  return b;
}

std::vector<std::uint8_t> ProfileTableBody(int rows) {
  static const char* kKept[] = {"dwex_status", "status_uri", "status_desc", "Username", "Domain", "Nickname",
                                "FirstName",   "LastName",   "Sex",         "Birthday", "Location", "Phone"};
  const bool wide[] = {false, false, true, false, false, true, true, true, false, false, true, false};
  constexpr int kColumns = 30;
  std::vector<std::uint8_t> b;
  U32(b, 1);
  U32(b, kColumns);
  U32(b, 50);
  U32(b, 0);
  for (int c = 0; c < kColumns; ++c) Lps(b, c < 12 ? kKept[c] : "extra" + std::to_string(c));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const std::string value = "value" + std::to_string(r) + "_" + std::to_string(c);
      if (c < 12 && wide[c]) {
        LpsW(b, value);
      } else {
        Lps(b, value);
      }
    }
  }
  return b;
}

double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::size_t ParseList(const std::vector<std::uint8_t>& body) {
  DwexMessageContactList2 list(std::make_shared<dwex_packet_header_t>());
  if (!list.ReadBodyFrom(body.data(), body.size())) return 0;
  return list.GetContactCount();
}

std::size_t ParseTable(const std::vector<std::uint8_t>& body) {
  DwexMessageProfileAck ack(std::make_shared<dwex_packet_header_t>());
  if (!ack.ReadBodyFrom(body.data(), body.size())) return 0;
  return ack.GetRecords().size();
}

// Best CPU time of `rounds` parses, each with the processor's caches evicted
// first: the body reaches the reader from the socket's I/O thread, on
// another core. (Parsed again and again from warm caches, the small answer
// ran from the second-level cache and the large one from memory, and the
// ratio measured the caches and whoever else shared the third level:
// 11.2 to 19.5 for the same binary.)
template <typename F>
double Best(F parse, const std::vector<std::uint8_t>& body, int rounds) {
  double best = 0;
  for (int i = 0; i < rounds; ++i) {
    velkin_bench::EvictCaches();
    const double start = ThreadSeconds();
    benchmark::DoNotOptimize(parse(body));
    const double t = ThreadSeconds() - start;
    if (i == 0 || t < best) best = t;
  }
  return best;
}

void ContactList(benchmark::State& state) {
  const auto body = ContactListBody(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ParseList(body));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["body_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(ContactList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void ProfileTable(benchmark::State& state) {
  const auto body = ProfileTableBody(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ParseTable(body));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["body_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(ProfileTable)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// 10,000 contacts against 1,000 in the same run.
void ContactListRatio(benchmark::State& state) {
  const auto small = ContactListBody(1000);
  const auto large = ContactListBody(10000);
  double ratio = 0;
  for (auto _ : state) {
    const double s = Best(ParseList, small, 7);
    const double l = Best(ParseList, large, 3);
    ratio = l / s;
  }
  state.counters["ratio_10000_to_1000"] = ratio;
  state.counters["goal_max_ratio_10000_to_1000"] = 15;
}
BENCHMARK(ContactListRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

// 1,000 rows of 30 columns against 100 rows in the same run.
void ProfileTableRatio(benchmark::State& state) {
  const auto small = ProfileTableBody(100);
  const auto large = ProfileTableBody(1000);
  double ratio = 0;
  for (auto _ : state) {
    const double s = Best(ParseTable, small, 15);
    const double l = Best(ParseTable, large, 5);
    ratio = l / s;
  }
  state.counters["ratio_1000_to_100"] = ratio;
  state.counters["goal_max_ratio_1000_to_100"] = 15;
}
BENCHMARK(ProfileTableRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
