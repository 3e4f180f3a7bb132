/*
 * Gets the background host running by one of two routes and lets the host claim its
 * single-instance lock. RequestHostStart tries the service manager over the session bus and falls
 * back to spawning the program only when that call fails. The spawn route remembers its success in
 * a process-wide flag, so later requests return at once.
 */
#include "platform/background/host_start.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "platform/storage/data_root.h"
#include "platform/system/bus_connection.h"

extern char** environ;

namespace platform::background {

namespace {

// sd-bus counts in microseconds, so this is 2 seconds; the caller waits for the reply, and this
// bounds the wait.
constexpr std::uint64_t kCallTimeoutUsec = 2'000'000;

bool AskServiceManager(const std::string& bus_address) {
  sd_bus* bus = nullptr;
  if (system::OpenBusConnection(bus_address, system::BusKind::Session, &bus) < 0) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_set_method_call_timeout(bus, kCallTimeoutUsec);
  if (r >= 0) {
    r = sd_bus_call_method(bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                           "org.freedesktop.systemd1.Manager", "StartUnit", &error, &reply, "ss", kHostUnitName,
                           "replace");
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  // StartUnit answers once the start job is queued, so success here does not mean that the unit is
  // already running.
  return r >= 0;
}

bool StartProgramOnce() {
  static std::atomic<bool> started{false};
  if (started.load()) return true;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  // The host is looked for beside the running executable: for /opt/app/bin/main this gives
  // /opt/app/bin/velkin-background.
  const auto program = self.parent_path() / kHostProgramName;
  if (::access(program.c_str(), X_OK) != 0) return false;
  // Of several threads that got this far, only the one that sees false here goes on to spawn.
  if (started.exchange(true)) return true;
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  // A daemon of its own: no terminal or pipe of ours is kept open.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  const int r = ::posix_spawn(&pid, program.c_str(), &files, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  if (r != 0) {
    // Cleared so that a later request may try again.
    started = false;
    return false;
  }
  // The host outlives this process as a rule; should it end first, it is
  // reaped here rather than left a zombie.
  std::thread([pid] {
    int status = 0;
    static_cast<void>(::waitpid(pid, &status, 0));
  }).detach();
  return true;
}

}  // namespace

HostStart RequestHostStart(const std::string& bus_address) {
  if (AskServiceManager(bus_address)) return HostStart::ServiceManager;
  if (StartProgramOnce()) return HostStart::Program;
  return HostStart::None;
}

bool HoldHostInstanceLock() {
  std::error_code ec;
  const auto folder = storage::SystemFolderPath();
  std::filesystem::create_directories(folder, ec);
  const auto path = folder / "background-host.lock";
  // Close-on-exec keeps a child program from inheriting the descriptor, which would hold the lock
  // beyond this process's life.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // flock belongs to the open file, so a second call in the same process would also fail here:
  // call this once.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  return true;  // the descriptor stays open (and locked) for the process's life
}

}  // namespace platform::background
