// links: GUI_files GUI_contactlist GUI_Controls GUI_main GUI_app GUI_login platform_xaml platform_imaging platform_storage
// The folder viewer's rows: a folder of 10,000 small files listed and turned
// into rows as the page does (one row per file, appended to the grid's
// collection), with every row's size and thumbnail load finished on the UI
// loop, against the same for 1,000 files. Counters: both times, `ratio` =
// large / small (goal: at most 12) and `fd_delta` = open descriptors after
// the fills minus before (goal: 0: each size read closes its file).
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "GUI/contactlist/contacts_collection.h"
#include "GUI/files/folder_view_data_item.h"
#include "bench/bench_check.h"
#include "platform/storage/storage_async.h"
#include "platform/xaml/testing/xaml_test_driver.h"

namespace {

using platform::Ref;
using SteadyClock = std::chrono::steady_clock;

int OpenDescriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

std::filesystem::path MakeFolder(const std::filesystem::path& root, int files) {
  const auto dir = root / ("f" + std::to_string(files));
  std::filesystem::create_directories(dir);
  for (int i = 0; i < files; ++i) std::ofstream(dir / ("file" + std::to_string(i) + ".txt")) << "content " << i;
  return dir;
}

// Lists `dir`, makes its rows and waits for every row's loads; seconds.
double Fill(platform::xaml::testing::XamlTestDriver& driver, const std::filesystem::path& dir) {
  const auto start = SteadyClock::now();
  auto folder = platform::make<platform::storage::StorageFolder>(dir);
  auto rows = platform::make<GUI::ContactsCollection>();
  std::vector<Ref<GUI::CFolderViewDataItem>> made;
  bool listed = false;
  platform::storage::GetItemsAsync(folder).then([&](std::vector<Ref<platform::storage::IStorageItem>> items) {
    for (const auto& item : items) {
      auto row = platform::make<GUI::CFolderViewDataItem>();
      row->File(platform::as<platform::storage::StorageFile>(item));
      rows->Append(Ref<platform::Object>(row));
      made.push_back(row);
    }
    listed = true;
  });
  for (;;) {
    driver.RunIdle();
    bool done = listed;
    for (const auto& row : made) done = done && row->FileThumbnail() && !row->FileSize().IsEmpty();
    if (done) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

void BM_FolderViewerFill(benchmark::State& state) {
  const int large = velkin_bench::CheckRun() ? 1000 : 10000;
  const int small = large / 10;
  const auto root = std::filesystem::temp_directory_path() / ("velkin-folder-bench-" + std::to_string(::getpid()));
  const auto large_dir = MakeFolder(root, large);
  const auto small_dir = MakeFolder(root, small);
  platform::xaml::testing::XamlTestDriver driver;
  Fill(driver, small_dir);  // warms the pool and the caches
  const int fds_before = OpenDescriptors();
  double large_s = 0, small_s = 0;
  for (auto _ : state) {
    small_s = Fill(driver, small_dir);
    large_s = Fill(driver, large_dir);
  }
  driver.RunIdle();
  state.counters["large_s"] = large_s;
  state.counters["small_s"] = small_s;
  state.counters["ratio"] = small_s > 0 ? large_s / small_s : 0;
  state.counters["goal_max_ratio"] = 12;
  // Every descriptor the rows opened is closed again.
  state.counters["fd_delta"] = OpenDescriptors() - fds_before;
  state.counters["goal_max_fd_delta"] = 0;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_FolderViewerFill)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
