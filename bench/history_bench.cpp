// The history store: time to read one page of a conversation from a file of
// 1,000 records and from one of 100,000 records, and the rate of appending
// records. Reading a page walks back from the end of the file by the lengths
// in the frames, so the page from the large file should take about as long
// as the one from the small file: the counter "ratio_100k_vs_1k" is the large
// file's time per page divided by the small file's (the goal: at most 1.5).
// links: core_model
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/model/history/history.h"
#include "core/model/history/history_messages.h"
#include "platform/storage/data_root.h"

namespace {

const XOBRA_CString kAccount(u"bench@velkin");

std::shared_ptr<XOBRA_CHistoryMessageRtf> Record(const XOBRA_CString& contact, int i) {
  auto r = std::make_shared<XOBRA_CHistoryMessageRtf>();
  r->m_header.m_account = kAccount;
  r->m_header.m_contact = contact;
  r->m_header.m_time = 130000000000000000LL + i;
  r->m_header.m_from = u"bench@velkin";
  r->m_header.m_direction = i % 2;
  r->m_header.m_simpleText = u"A message of an ordinary length, as people write them.";
  r->m_rtf = u"{\\rtf1\\ansi\\ansicpg1251 A message of an ordinary length, as people write them.}";
  return r;
}

void PutBE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A data root of its own with two conversations, removed at exit.
class BenchData {
 public:
  BenchData() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velkin-hist-bench-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    base_ = made ? std::filesystem::path(made) : std::filesystem::path();
    platform::storage::SetDataRoot(base_ / "root");
    Fill(u"small", 1000);
    Fill(u"large", 100000);
  }
  ~BenchData() {
    platform::storage::SetDataRoot({});
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }

  XOBRA_CHistory history;

 private:
  // The first record goes through the store (which makes the folders); the
  // rest are framed here in one buffer, exactly as the store frames them.
  void Fill(const char16_t* contact, int count) {
    history.AddMessage(Record(contact, 0));
    std::vector<std::uint8_t> bytes;
    for (int i = 1; i < count; ++i) {
      XOBRA_CReaderWriter rw;
      Record(contact, i)->Write(rw);
      const auto n = static_cast<std::uint32_t>(rw.GetWritePosition());
      PutBE32(bytes, n);
      PutBE32(bytes, n);
      bytes.insert(bytes.end(), rw.DataAt(0), rw.DataAt(0) + n);
      PutBE32(bytes, n);
      PutBE32(bytes, n);
    }
    const auto path = base_ / "root" / "local" / "History" / "bench@velkin" / platform::Utf16ToUtf8(contact);
    FILE* f = std::fopen(path.c_str(), "ab");
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }

  std::filesystem::path base_;
};

BenchData& Data() {
  static BenchData data;
  return data;
}

std::size_t ReadPage(const XOBRA_CString& contact, std::int64_t start, int count) {
  XOBRA_CHistoryMessagesList list;
  Data().history.GetMessages(start, kAccount, contact, count, list);
  return list.size();
}

void BM_GetMessagesFirstPage(benchmark::State& state) {
  const XOBRA_CString contact(state.range(0) == 1000 ? u"small" : u"large");
  Data();
  for (auto _ : state) benchmark::DoNotOptimize(ReadPage(contact, -1, XOBRA_CHistory::kFirstPageSize));
  state.SetItemsProcessed(state.iterations() * XOBRA_CHistory::kFirstPageSize);
}
BENCHMARK(BM_GetMessagesFirstPage)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A further page of 50 from the middle of the conversation.
void BM_GetMessagesNextPage(benchmark::State& state) {
  const XOBRA_CString contact(state.range(0) == 1000 ? u"small" : u"large");
  // All records here have the same size: the two newest give the frame
  // size, and from it the id of the record in the middle.
  XOBRA_CHistoryMessagesList last;
  Data().history.GetMessages(-1, kAccount, contact, 2, last);
  const std::int64_t frame = last.back()->m_header.m_messageId - last.front()->m_header.m_messageId;
  const std::int64_t start = frame * (state.range(0) / 2);
  for (auto _ : state) benchmark::DoNotOptimize(ReadPage(contact, start, XOBRA_CHistory::kNextPageSize));
  state.SetItemsProcessed(state.iterations() * XOBRA_CHistory::kNextPageSize);
}
BENCHMARK(BM_GetMessagesNextPage)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Both files in one run, so that the ratio compares like with like.
void BM_GetMessagesPageRatio(benchmark::State& state) {
  const XOBRA_CString small(u"small");
  const XOBRA_CString large(u"large");
  Data();
  double smallSeconds = 0;
  double largeSeconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ReadPage(small, -1, XOBRA_CHistory::kFirstPageSize));
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ReadPage(large, -1, XOBRA_CHistory::kFirstPageSize));
    const auto t2 = std::chrono::steady_clock::now();
    smallSeconds += std::chrono::duration<double>(t1 - t0).count();
    largeSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ratio_100k_vs_1k"] = smallSeconds > 0 ? largeSeconds / smallSeconds : 0;
  state.counters["goal_max_ratio_100k_vs_1k"] = 1.5;
}
BENCHMARK(BM_GetMessagesPageRatio)->Unit(benchmark::kMicrosecond);

void BM_AddMessage(benchmark::State& state) {
  Data();
  const XOBRA_CString contact(u"append");
  int i = 0;
  for (auto _ : state) Data().history.AddMessage(Record(contact, i++));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddMessage)->Unit(benchmark::kMicrosecond);

}  // namespace
