// links: velkin_test_support
// The start of the program against the least GTK 4 program with a window
// (bench/minimal_gtk), built beside it, started the same way in turns in the
// same run:
// - BM_VersionStart: "--version" (the program loaded, its libraries bound
//   and its static objects made, then ended): `velkin_ms`, `gtk_ms` (medians
//   of the turns) and `version_ratio` (goal: at most 2).
// - BM_FirstFrame: started on an X server of its own (Xvfb), the time until
//   the window's first drawn frame (each program writes a line to the
//   descriptor VELKIN_FIRST_FRAME_FD names), `first_frame_ratio` (goal: at
//   most 1.5); then, idle two seconds later, the resident memory of each,
//   `idle_rss_ratio` (goal: at most 1.5).
// The programs run with a home and runtime folder of their own (a fresh
// profile: the sign-in page) and GTK's cairo renderer (no GPU on Xvfb).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_check.h"
#include "bench/statistics.h"
#include "tests/support/xvfb_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using velkin_bench::Median;

// Turns of each program per measurement (one in a check run).
int Turns(int normal) { return velkin_bench::CheckRun() ? 1 : normal; }

// A folder of its own for the programs' homes, removed at the end.
struct Home {
  Home() {
    char pattern[] = "/tmp/velkin-start-bench-XXXXXX";
    if (mkdtemp(pattern)) path = pattern;
  }
  ~Home() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

// The environment of the started programs: ours with `extra` set.
std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    bool replaced = false;
    for (auto& [k, v] : extra) replaced = replaced || entry.rfind(k + "=", 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  for (auto& [k, v] : extra) env.push_back(k + "=" + v);
  return env;
}

// Starts `program` with its output dropped; it inherits our descriptors that
// are not close-on-exec. The pid, or -1.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, std::vector<std::string> env) {
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Exit status, or -1 when it did not end normally.
int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ends `pid`: SIGTERM, then SIGKILL after 5 s.
void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < end) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Milliseconds of one "--version" start, or -1 when it failed.
double VersionMs(const std::string& program, const std::vector<std::string>& env) {
  const auto start = Clock::now();
  const pid_t pid = Spawn(program, {"--version"}, env);
  if (pid < 0 || Wait(pid) != 0) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<std::string> HomeEnvironment(const Home& home, std::vector<std::pair<std::string, std::string>> extra) {
  extra.emplace_back("HOME", home.path);
  extra.emplace_back("XDG_RUNTIME_DIR", home.path);
  extra.emplace_back("XDG_DATA_HOME", home.path + "/data");
  extra.emplace_back("XDG_CONFIG_HOME", home.path + "/config");
  extra.emplace_back("XDG_CACHE_HOME", home.path + "/cache");
  return Environment(extra);
}

void BM_VersionStart(benchmark::State& state) {
  Home home;
  const auto env = HomeEnvironment(home, {});
  std::vector<double> velkin, gtk;
  for (auto _ : state) {
    for (int i = 0; i < Turns(11); ++i) {
      const double v = VersionMs(VELKIN_PROGRAM, env);
      const double g = VersionMs(VELKIN_MINIMAL_GTK, env);
      if (v < 0 || g < 0) {
        state.SkipWithError("a program did not start");
        return;
      }
      velkin.push_back(v);
      gtk.push_back(g);
    }
  }
  state.counters["velkin_ms"] = Median(velkin);
  state.counters["gtk_ms"] = Median(gtk);
  state.counters["version_ratio"] = Median(velkin) / Median(gtk);
  state.counters["goal_max_version_ratio"] = 2;
}
BENCHMARK(BM_VersionStart)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Shown {
  double first_frame_ms = -1;
  double idle_rss_mb = -1;
};

// Resident memory of `pid` in MB, or -1.
double RssMb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return -1;
}

// Starts `program` with its window on `display`; the time to its first
// frame and its memory once idle. Negative values when it failed.
Shown ShowWindow(const std::string& program, const std::string& display, const Home& home) {
  Shown shown;
  int fds[2];
  if (pipe(fds) != 0) return shown;
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  const auto env = HomeEnvironment(home, {{"DISPLAY", display},
                                          {"GDK_BACKEND", "x11"},
                                          {"GSK_RENDERER", "cairo"},
                                          {"GTK_A11Y", "none"},
                                          {"NO_AT_BRIDGE", "1"},
                                          {"VELKIN_FIRST_FRAME_FD", std::to_string(fds[1])}});
  const auto start = Clock::now();
  const pid_t pid = Spawn(program, {}, env);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return shown;
  }
  pollfd p{fds[0], POLLIN, 0};
  char buf[64];
  if (poll(&p, 1, 60000) == 1 && read(fds[0], buf, sizeof buf) > 0) {
    shown.first_frame_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    usleep(2000000);
    shown.idle_rss_mb = RssMb(pid);
  }
  close(fds[0]);
  Stop(pid);
  return shown;
}

void BM_FirstFrame(benchmark::State& state) {
  velkin_test::XvfbServer x("1600x1000x24", false);
  if (!x.Start()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  std::vector<double> velkin_ms, gtk_ms, velkin_mb, gtk_mb;
  for (auto _ : state) {
    for (int i = 0; i < Turns(5); ++i) {
      // A fresh profile each time, as at a first start.
      Home velkin_home, gtk_home;
      const Shown v = ShowWindow(VELKIN_PROGRAM, x.Display(), velkin_home);
      const Shown g = ShowWindow(VELKIN_MINIMAL_GTK, x.Display(), gtk_home);
      if (v.first_frame_ms < 0 || g.first_frame_ms < 0 || v.idle_rss_mb < 0 || g.idle_rss_mb < 0) {
        state.SkipWithError(v.first_frame_ms < 0 ? "velkin drew no frame" : "the GTK program drew no frame");
        return;
      }
      velkin_ms.push_back(v.first_frame_ms);
      gtk_ms.push_back(g.first_frame_ms);
      velkin_mb.push_back(v.idle_rss_mb);
      gtk_mb.push_back(g.idle_rss_mb);
    }
  }
  state.counters["velkin_first_frame_ms"] = Median(velkin_ms);
  state.counters["gtk_first_frame_ms"] = Median(gtk_ms);
  state.counters["first_frame_ratio"] = Median(velkin_ms) / Median(gtk_ms);
  state.counters["goal_max_first_frame_ratio"] = 1.5;
  state.counters["velkin_idle_rss_mb"] = Median(velkin_mb);
  state.counters["gtk_idle_rss_mb"] = Median(gtk_mb);
  state.counters["idle_rss_ratio"] = Median(velkin_mb) / Median(gtk_mb);
  state.counters["goal_max_idle_rss_ratio"] = 1.5;
}
BENCHMARK(BM_FirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
