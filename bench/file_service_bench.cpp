// links: core_ft velkin_test_servers velkin_test_support
// The file service's providers against one plain request of the same bytes,
// in the same run, through the loopback file service over TLS:
// - Upload: a 20 MB file (1 MB in a check run) in 51200-byte pieces (storage choice, one POST per
//   piece) against one PUT of the 20 MB.
// - Download: the description and 51200-byte ranged pieces written to a
//   file against one GET of the whole file.
// Counters: `provider_s` and `baseline_s` per transfer and `ratio` =
// provider / baseline; `rss_growth_mb`: how much the process's peak memory
// grew over the runs. The loopback server keeps a record of every request
// with its body in the same process, so this is an upper bound; the
// upload provider holds one 51200-byte piece at a time, the download
// provider the piece it writes and those asked for ahead of it
// (ft::kFsPiecesAhead). Goal: at most 3 (goal_max_ratio): the pieces'
// requests cost at most twice the transfer.
// One untimed request comes first (Service::WarmUp), so the trust store and
// the first connection are ready before either side is timed.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "bench/bench_check.h"
#include "core/ft/files_download_provider.h"
#include "core/ft/files_upload_provider.h"
#include "core/ft/fs_settings.h"
#include "platform/core/box.h"
#include "platform/net/stream_socket.h"
#include "platform/net/web_request.h"
#include "platform/threading/sync.h"
#include "tests/servers/file_service_test_server.h"
#include "tests/servers/test_pki.h"
#include "tests/support/null_settings.h"
#include "tests/support/scoped_settings.h"
#include "tests/support/temp_folder.h"

namespace {

// 1 MB in a check run (bench/bench_check.h).
const std::size_t kFileBytes = (velkin_bench::CheckRun() ? 1u : 20u) * 1024 * 1024;
using Clock = std::chrono::steady_clock;

class MapSettings : public velkin_test::NullSettings {
 public:
  void SetValue(const platform::String& key, const platform::Ref<platform::Object>& value) override {
    std::lock_guard<std::mutex> g(lock_);
    values_[std::u16string(key.View())] = value;
  }
  platform::Ref<platform::Object> GetValue(const platform::String& key) override {
    std::lock_guard<std::mutex> g(lock_);
    auto it = values_.find(std::u16string(key.View()));
    return it == values_.end() ? nullptr : it->second;
  }

 private:
  std::mutex lock_;
  std::map<std::u16string, platform::Ref<platform::Object>> values_;
};

double PeakRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

template <class Op>
bool Wait(const platform::Ref<Op>& op) {
  const auto until = Clock::now() + std::chrono::minutes(2);
  while (op->Status() == platform::AsyncStatus::Started && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return op->Status() == platform::AsyncStatus::Completed;
}

// One plain request of `body` (PUT) or for the file (GET); seconds.
double PlainRequest(const std::string& method, const std::string& url, const std::vector<std::uint8_t>& body) {
  auto request = platform::make<platform::net::WebRequest>();
  request->Open(platform::String(platform::Utf8ToUtf16(method)), platform::String(platform::Utf8ToUtf16(url)));
  const auto start = Clock::now();
  auto op = request->SendAsync(body);
  Wait(op);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Service {
  velkin_test::TestPki pki;
  std::shared_ptr<MapSettings> settings = std::make_shared<MapSettings>();
  velkin_test::ScopedSettingsSlot slot{settings};
  std::unique_ptr<velkin_test::FileServiceTestServer> server;
  velkin_test::TempFolder folder;
  std::string bytes;

  Service() {
    server = std::make_unique<velkin_test::FileServiceTestServer>(pki.ServerCert(), pki.ServerKey());
    // Connections stay open between requests, as the production service's do.
    server->KeepConnections();
    platform::net::TlsSettings::SetAdditionalCaFile(pki.CaFile());
    settings->SetValue(platform::String(FsSettingsKeys::kServiceUrl),
                       platform::box(platform::String(platform::Utf8ToUtf16(server->HttpsBase()))));
    settings->SetValue(platform::String(FsSettingsKeys::kStorageDomain), platform::box(platform::String(u"127.0.0.1")));
    bytes.resize(kFileBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    server->AddFile("bench", "bench.bin", bytes);
  }
  ~Service() { platform::net::TlsSettings::SetAdditionalCaFile(""); }
  // One untimed request before the turns: the process's trust store (the
  // system bundle, read once per process and again whenever the extra CA
  // file changes, as it does with every Service's new test CA) and the
  // first connection are set up outside both timings, so neither the
  // providers nor the plain request pay them.
  void WarmUp() { PlainRequest("GET", server->HttpsBase() + "get/bench?json=1", {}); }
  platform::Ref<platform::storage::StorageFile> File(const std::string& name, const std::string& content) {
    const auto path = folder.Path() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(content.data(), static_cast<std::streamsize>(content.size()));
    return platform::storage::StorageFile::GetFileFromFsPath(path);
  }
};

void BM_FileServiceUpload(benchmark::State& state) {
  Service service;
  if (!service.pki.Ok()) {
    state.SkipWithError("openssl could not make the test certificates");
    return;
  }
  auto file = service.File("up.bin", service.bytes);
  const std::vector<std::uint8_t> body(service.bytes.begin(), service.bytes.end());
  auto cookie = std::make_shared<CCookie>();
  cookie->m_name = u"sid";
  cookie->m_value = u"x";
  service.WarmUp();
  double provider = 0, baseline = 0;
  const double rssBefore = PeakRssMb();
  for (auto _ : state) {
    auto p = std::make_shared<ft::CFilesZarnetUploadProvider>(platform::sync::Event::Create(true, false), u"up.bin",
                                                              file, XOBRA_ProxyInfo(), cookie);
    const auto start = Clock::now();
    auto op = ft::CFilesZarnetUploadProvider::Upload(p);
    if (!Wait(op)) state.SkipWithError("upload failed");
    provider += std::chrono::duration<double>(Clock::now() - start).count();
    baseline += PlainRequest("PUT", service.server->HttpsBase() + "put", body);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["provider_s"] = provider / n;
  state.counters["baseline_s"] = baseline / n;
  state.counters["ratio"] = baseline > 0 ? provider / baseline : 0;
  state.counters["goal_max_ratio"] = 3;
  state.counters["rss_growth_mb"] = PeakRssMb() - rssBefore;
}
BENCHMARK(BM_FileServiceUpload)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileServiceDownload(benchmark::State& state) {
  Service service;
  if (!service.pki.Ok()) {
    state.SkipWithError("openssl could not make the test certificates");
    return;
  }
  service.WarmUp();
  double provider = 0, baseline = 0;
  const double rssBefore = PeakRssMb();
  int round = 0;
  for (auto _ : state) {
    auto target = service.File("down" + std::to_string(round++) + ".bin", "");
    auto p = std::make_shared<ft::CFilesZarnetDownloadProvider>(platform::sync::Event::Create(true, false), u"bench",
                                                                target, XOBRA_ProxyInfo());
    const auto start = Clock::now();
    auto op = ft::CFilesZarnetDownloadProvider::Download(p);
    if (!Wait(op)) state.SkipWithError("download failed");
    provider += std::chrono::duration<double>(Clock::now() - start).count();
    baseline += PlainRequest("GET", service.server->HttpsBase() + "dl/bench", {});
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["provider_s"] = provider / n;
  state.counters["baseline_s"] = baseline / n;
  state.counters["ratio"] = baseline > 0 ? provider / baseline : 0;
  state.counters["goal_max_ratio"] = 3;
  state.counters["rss_growth_mb"] = PeakRssMb() - rssBefore;
}
BENCHMARK(BM_FileServiceDownload)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
