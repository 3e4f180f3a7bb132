// The loopback servers of both networks with a small seeded world
// (tests/servers/try_world.h), as a program of their own for a person to
// sign in to (scripts/try.sh starts it):
//
//   velkin_try_servers [--settings FILE]
//     serves until SIGINT or SIGTERM; once every server listens it writes
//     FILE (when given): one "key=value" line per setting of the program
//     that points it at these servers (written whole, then renamed into
//     place), and prints the logins and passwords to use.
//   velkin_try_servers --store-settings FILE
//     stores each "key=value" line of FILE in the program's settings store
//     of the data folder $VELKIN_DATA_DIR (the program's own keys), then
//     exits: run before the program starts, so both never write at once.
//
// Test infrastructure: the program itself knows nothing of these servers.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "core/dispatcher/settings/settings.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"
#include "platform/storage/data_root.h"
#include "tests/servers/try_world.h"

namespace {

int StoreSettings(const std::string& file) {
  const char* dir = std::getenv("VELKIN_DATA_DIR");
  if (dir == nullptr || *dir == '\0') {
    std::fprintf(stderr, "velkin_try_servers: --store-settings needs VELKIN_DATA_DIR\n");
    return 2;
  }
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "velkin_try_servers: cannot read %s\n", file.c_str());
    return 2;
  }
  try {
    platform::storage::DataRoot();
    std::shared_ptr<XOBRA_CSettings> settings = XOBRA_CSettings::Global();
    if (!settings) return 1;
    std::string line;
    int stored = 0;
    while (std::getline(in, line)) {
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos || eq == 0) continue;
      settings->SetValue(platform::String::FromUtf8(line.substr(0, eq)),
                         platform::box(platform::String::FromUtf8(line.substr(eq + 1))));
      ++stored;
    }
    return stored > 0 ? 0 : 1;
  } catch (const platform::Exception& e) {
    std::fprintf(stderr, "velkin_try_servers: %s\n", e.Message().c_str());
    return 1;
  }
}

int Serve(const std::string& settings_file) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  // Blocked before the servers' threads start, so they inherit the mask and
  // only sigwait below takes the signal.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  velkin_test::TryWorld world;
  if (!world.Ok()) {
    std::fprintf(stderr, "velkin_try_servers: the test certificates could not be made (is openssl installed?)\n");
    return 1;
  }
  if (!settings_file.empty()) {
    const std::string part = settings_file + ".part";
    {
      std::ofstream out(part, std::ios::trunc);
      for (const auto& [key, value] : world.Settings()) out << key << '=' << value << '\n';
      if (!out) return 1;
    }
    if (std::rename(part.c_str(), settings_file.c_str()) != 0) return 1;
  }
  std::printf("Velkin and Tazu test servers on 127.0.0.1 (Velkin balancer port %u, Tazu %s).\n",
              static_cast<unsigned>(world.VelkinServer().BalancerPort()), world.TazuServer().HttpsBase().c_str());
  std::printf("Sign in with one of these (login / password):\n");
  for (const auto& a : world.Accounts()) {
    std::printf("  %-7s %-20s %s\n", a.network == velkin_test::TryWorld::Network::kVelkin ? "Velkin" : "Tazu",
                a.login.c_str(), a.password.c_str());
  }
  std::fflush(stdout);
  int signal_number = 0;
  sigwait(&stop, &signal_number);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--store-settings") == 0) return StoreSettings(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--settings") == 0) return Serve(argv[2]);
  if (argc == 1) return Serve("");
  std::fprintf(stderr, "usage: velkin_try_servers [--settings FILE] | --store-settings FILE\n");
  return 2;
}
