// Entry point of velkin-background, the background-task host: it loads the
// task library (libUmbrel.so beside the program, or $VELKIN_UMBREL_PATH),
// maps the stored registrations to it and drives the desktop's triggers
// until it is stopped (SIGTERM or SIGINT) or its data root is removed:
// every second it applies the session's lock and idle state (from logind),
// looks at the internet connection and at the clock (the 15-minute time and
// maintenance triggers). One host runs per data root. Each task runs on a thread of its own. The presence tasks are
// held back while the velkin program runs. Exit status: 0 when stopped, 1
// when the library cannot be loaded.
#include <atomic>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/background/desktop_task_host.h"
#include "platform/background/host_start.h"
#include "platform/background/session_presence_monitor.h"
#include "platform/storage/data_root.h"
#include "platform/background/host_sanitizer_options.h"
#include "platform/system/single_instance.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("velkin-background %s\n", VELKIN_VERSION);
    return 0;
  }
  // One host per data root: a second start ends here.
  if (!platform::background::HoldHostInstanceLock()) return 0;
  const auto data_root = platform::storage::DataRoot();
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  auto lock = platform::system::DefaultInstanceChannelPath();
  lock += ".lock";
  platform::background::DesktopTaskHost host(platform::background::TaskLibrary::DefaultPath(), lock);
  std::string error;
  if (!host.Start(&error)) {
    std::fprintf(stderr, "velkin-background: %s\n", error.c_str());
    return 1;
  }
  // The session's lock and idle state, handed to the loop.
  std::atomic<int> presence{-1};
  platform::background::SessionPresenceMonitor monitor([&presence](bool present) { presence = present ? 1 : 0; });
  while (g_stop == 0) {
    // A data root that went away (a removed temporary one) leaves nothing
    // to serve.
    std::error_code ec;
    if (!std::filesystem::exists(data_root, ec)) break;
    if (const int p = presence.exchange(-1); p >= 0) static_cast<void>(host.SetUserPresent(p == 1));
    static_cast<void>(host.OnNetworkStatusChanged());
    static_cast<void>(host.Tick([] { return platform::background::OnExternalPower(); }));
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  host.Stop();
  return 0;
}
