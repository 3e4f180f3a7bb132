// links: core_dispatcher
// The settings store:
// - GetValue / SetValue from 4 threads at once on one XOBRA_CSettings (its
//   re-entrant lock around the SQLite-backed local container, whose sets go
//   to its journal file at once). Baseline, in the same process: the same
//   calls on a std::map under a std::recursive_mutex, each set also written
//   to a journal file of its own with one write() (the least a store whose
//   sets survive the program costs). `ratio` tells what the container adds
//   per call. Goal (goal_max_ratio): at most 4. 2,000 calls per thread, so
//   starting the threads does not weigh in either time.
// - Save and load of a record file of 10,000 contacts through SaveTLVFile /
//   LoadTLVFile (compressed). Baseline: the same record tree serialised and
//   written, read and parsed without compression. Counters: both times,
//   both file sizes and `ratio` = compressed / uncompressed time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/dispatcher/settings/settings.h"
#include "core/runtime/containers/tlv_object.h"
#include "platform/core/box.h"
#include "platform/storage/application_data.h"
#include "platform/storage/data_root.h"
#include "platform/storage/file_io.h"
#include "platform/storage/storage_file.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kThreads = 4;

// A private data root for the whole run.
const std::filesystem::path& BenchRoot() {
  static const std::filesystem::path root = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "velkin-bench-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    std::filesystem::path p = made ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
    platform::storage::SetDataRoot(p);
    return p;
  }();
  return root;
}

template <class Call>
double RunThreads(Call call) {
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&call, t] { call(t); });
  for (auto& thread : threads) thread.join();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

void BM_SettingsValuesUnderContention(benchmark::State& state) {
  BenchRoot();
  const int perThread = static_cast<int>(state.range(0));
  auto settings = std::make_shared<XOBRA_CSettings>();
  std::vector<platform::String> keys;
  for (int t = 0; t < kThreads; ++t) keys.push_back(platform::String::FromUtf8("bench_key_" + std::to_string(t)));

  std::recursive_mutex baseLock;
  std::map<platform::String, platform::Ref<platform::Object>> baseValues;
  const std::string journalPath = (BenchRoot() / "baseline-journal").string();
  const int journal = ::open(journalPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (journal < 0) {
    state.SkipWithError("the baseline's journal could not be made");
    return;
  }

  double storeNs = 0;
  double baseNs = 0;
  for (auto _ : state) {
    storeNs += RunThreads([&](int t) {
      for (int i = 0; i < perThread; ++i) {
        settings->SetValue(keys[t], platform::box(std::int32_t{i}));
        benchmark::DoNotOptimize(settings->GetValue(keys[t]));
      }
    });
    baseNs += RunThreads([&](int t) {
      for (int i = 0; i < perThread; ++i) {
        {
          std::lock_guard<std::recursive_mutex> g(baseLock);
          baseValues[keys[t]] = platform::box(std::int32_t{i});
          // The record: the key and the value, as a journal line.
          const std::string record = keys[t].ToUtf8() + "=" + std::to_string(i) + "\n";
          if (::write(journal, record.data(), record.size()) < 0) benchmark::DoNotOptimize(errno);
        }
        std::lock_guard<std::recursive_mutex> g(baseLock);
        benchmark::DoNotOptimize(baseValues[keys[t]]);
      }
    });
  }
  ::close(journal);
  const double calls = static_cast<double>(state.iterations()) * kThreads * perThread * 2;
  state.counters["store_ns_per_call"] = storeNs / calls;
  state.counters["baseline_ns_per_call"] = baseNs / calls;
  state.counters["ratio"] = baseNs > 0 ? storeNs / baseNs : 0;
  state.counters["goal_max_ratio"] = 4;
}
BENCHMARK(BM_SettingsValuesUnderContention)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A contact-list record tree of `count` contacts, shaped like the caches.
std::shared_ptr<CTLV_Object> MakeContacts(int count) {
  auto root = std::make_shared<CTLV_Object>(4);
  auto group = std::make_shared<CTLV_Object>(9);
  for (int i = 0; i < count; ++i) {
    auto contact = std::make_shared<CTLV_Object>(10);
    const std::string n = std::to_string(i);
    contact->WriteString(11, XOBRA_CString(platform::String::FromUtf8("user" + n + "@example.org").View()));
    contact->WriteString(12, XOBRA_CString(platform::String::FromUtf8("Contact number " + n).View()));
    contact->WriteUInt32(13, static_cast<std::uint32_t>(i % 9));
    contact->WriteUInt64(14, 1000000ull * static_cast<std::uint64_t>(i));
    group->AddChild(contact);
  }
  root->AddChild(group);
  return root;
}

void BM_ContactsFile(benchmark::State& state) {
  const std::filesystem::path root = BenchRoot();
  const int count = static_cast<int>(state.range(0));
  auto settings = std::make_shared<XOBRA_CSettings>();
  const std::filesystem::path plainPath = platform::storage::LocalFolderPath() / "plain_contacts";
  auto plainFile = platform::make<platform::storage::StorageFile>(plainPath);

  double compressedNs = 0;
  double plainNs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto tree = MakeContacts(count);
    auto plainTree = MakeContacts(count);
    state.ResumeTiming();

    auto start = Clock::now();
    settings->SaveTLVFile(u"velkin/bench/cntlst", tree);
    auto loaded = std::make_shared<CTLV_Object>();
    if (!settings->LoadTLVFile(u"velkin/bench/cntlst", loaded)) state.SkipWithError("load failed");
    compressedNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count();

    start = Clock::now();
    platform::storage::DataWriter writer;
    plainTree->WriteTo(writer);
    platform::storage::FileIO::WriteBytes(plainFile, writer.DetachBuffer());
    platform::storage::DataReader reader(platform::storage::FileIO::ReadBuffer(plainFile));
    auto parsed = std::make_shared<CTLV_Object>();
    if (!parsed->ReadFrom(reader)) state.SkipWithError("parse failed");
    plainNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["compressed_ms"] = compressedNs / n / 1e6;
  state.counters["uncompressed_ms"] = plainNs / n / 1e6;
  state.counters["ratio"] = plainNs > 0 ? compressedNs / plainNs : 0;
  state.counters["compressed_bytes"] =
      static_cast<double>(std::filesystem::file_size(platform::storage::LocalFolderPath() / "velkin" / "bench" / "cntlst"));
  state.counters["uncompressed_bytes"] = static_cast<double>(std::filesystem::file_size(plainPath));
  (void)root;
}
BENCHMARK(BM_ContactsFile)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
