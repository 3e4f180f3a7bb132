// links: core_ft velkin_test_servers velkin_test_support
// The peer-transfer provider receiving 256 MB from a loopback sending peer
// (hello, GET_FILE, ReceiveFile into a file in loads of the session's chunk
// size) against a plain blocking socket copy of the same bytes into a file,
// in the same run.
// Counters: `provider_s`, `baseline_s`, `ratio` = provider / baseline,
// `reports` (progress reports of the provider) and `rss_growth_mb` (growth
// of the process's peak memory over the runs: the provider holds one chunk
// at a time, so it stays flat). Goals: ratio at most 3 (goal_max_ratio),
// peak memory growth at most 32 MB (goal_max_rss_growth_mb).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bench_check.h"
#include "core/ft/ft_provider_velkin.h"
#include "core/ft/ft_session.h"
#include "platform/threading/sync.h"
#include "tests/servers/loopback_server.h"
#include "tests/support/temp_folder.h"

namespace {

// 16 MB in a check run (bench/bench_check.h).
const std::uint64_t kBytes = (velkin_bench::CheckRun() ? 16ull : 256ull) * 1024 * 1024;
using Clock = std::chrono::steady_clock;

double PeakRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Sends a hello when asked, then the 256 MB in 1 MB writes.
void ServePeer(velkin_test::LoopbackConnection& c, bool hello) {
  if (hello) {
    c.ReadUntil(std::string(1, '\0'));
    c.Write(std::string("KWX_FT_HELLO peer") + '\0');
    c.ReadUntil(std::string(1, '\0'));
  }
  const std::string block(1024 * 1024, 'x');
  for (std::uint64_t sent = 0; sent < kBytes; sent += block.size()) {
    if (!c.Write(block)) return;
  }
  c.ReadSome();
}

template <class Op>
void Wait(const platform::Ref<Op>& op) {
  auto done = platform::sync::Event::Create(true, false);
  op->Completed([done](const auto&, platform::AsyncStatus) { done->Set(); });
  platform::sync::Wait(done, 600000);
}

double Provider(const std::filesystem::path& target, int& reports) {
  velkin_test::LoopbackServer server([](velkin_test::LoopbackConnection& c) { ServePeer(c, true); }, 60000);
  std::FILE* f = std::fopen(target.c_str(), "wb");
  if (f) std::fclose(f);
  const auto start = Clock::now();
  auto provider = std::make_shared<ft::CFtProviderVelkin>([](std::function<void()> fn) {
    fn();
    return true;
  });
  Wait(ft::CFtProviderVelkin::ConnectToAny(provider, {{XOBRA_CString(u"127.0.0.1"), server.Port()}}));
  Wait(ft::CFtProviderVelkin::SendText(provider, XOBRA_CString(u"KWX_FT_HELLO me")));
  Wait(ft::CFtProviderVelkin::ReceiveText(provider));
  Wait(ft::CFtProviderVelkin::SendText(provider, XOBRA_CString(u"KWX_FT_GET_FILE big")));
  provider->SetChunkSize(ft::FtChunkSizeFor(kBytes));
  auto receive = ft::CFtProviderVelkin::ReceiveFile(
      provider, platform::storage::StorageFile::GetFileFromFsPath(target), kBytes);
  std::atomic<int> count{0};
  receive->Progress([&count](const auto&, const auto&) { ++count; });
  Wait(receive);
  reports = count.load();
  provider->Close();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Baseline(const std::filesystem::path& target) {
  velkin_test::LoopbackServer server([](velkin_test::LoopbackConnection& c) { ServePeer(c, false); }, 60000);
  const auto start = Clock::now();
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server.Port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  std::FILE* f = std::fopen(target.c_str(), "wb");
  std::vector<char> buffer(100000);
  std::uint64_t got = 0;
  while (got < kBytes) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), f);
    got += static_cast<std::uint64_t>(n);
  }
  std::fclose(f);
  ::close(fd);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_PeerReceive256MB(benchmark::State& state) {
  velkin_test::TempFolder folder;
  const double rssBefore = PeakRssMb();
  double provider = 0, baseline = 0;
  int reports = 0;
  for (auto _ : state) {
    provider += Provider(folder.Path() / "provider.bin", reports);
    baseline += Baseline(folder.Path() / "baseline.bin");
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["provider_s"] = provider / runs;
  state.counters["baseline_s"] = baseline / runs;
  state.counters["ratio"] = baseline > 0 ? provider / baseline : 0;
  state.counters["reports"] = reports;
  state.counters["rss_growth_mb"] = PeakRssMb() - rssBefore;
  state.counters["goal_max_ratio"] = 3;
  state.counters["goal_max_rss_growth_mb"] = 32;
}
BENCHMARK(BM_PeerReceive256MB)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
