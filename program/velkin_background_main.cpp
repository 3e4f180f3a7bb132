// Entry point of velkin-background, the background-task host: it loads the
// task library (libUmbrel.so beside the program, or $VELKIN_UMBREL_PATH),
// maps the stored registrations to it and drives the desktop's triggers
// until it is stopped (SIGTERM or SIGINT): every second it looks at the
// internet connection and the clock (the 15-minute time and maintenance
// triggers). Each task runs on a thread of its own. The presence tasks are
// held back while the velkin program runs. Exit status: 0 when stopped, 1
// when the library cannot be loaded.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/background/desktop_task_host.h"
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
  while (g_stop == 0) {
    static_cast<void>(host.OnNetworkStatusChanged());
    // Mains power is not read yet: every machine counts as on mains.
    static_cast<void>(host.Tick(true));
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  host.Stop();
  return 0;
}
