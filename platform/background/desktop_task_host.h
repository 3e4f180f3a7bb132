// The desktop's background-task host (the program velkin-background): it
// loads the task library, maps the entry points of the stored registrations
// to it, runs each task on a thread of its own, and fires the triggers the
// desktop has in place of the system's:
// - time and maintenance triggers every 15 minutes of platform::Clock
//   (maintenance only on mains power; Tick, called by the program's timer);
// - InternetAvailable when the internet connection profile comes up (level
//   InternetAccess); the InternetAvailable condition follows the level;
// - UserAway / UserPresent from the session's lock and idle state
//   (SetUserPresent, fed by the program).
// While the velkin program runs (its single-instance lock is held) it holds
// the live session and its presence: the presence tasks are not run then.
// Threading: one thread drives the host; runs take threads of their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/background/task_library.h"
#include "platform/core/string.h"

namespace platform::background {

class DesktopTaskHost {
 public:
  // Period of the time and maintenance triggers.
  static constexpr std::int64_t kTimerPeriodTicks = 15LL * 60 * 10000000;

  // `programLock`: the lock file the velkin program holds while it runs.
  DesktopTaskHost(std::filesystem::path library, std::filesystem::path programLock);
  ~DesktopTaskHost();
  DesktopTaskHost(const DesktopTaskHost&) = delete;
  DesktopTaskHost& operator=(const DesktopTaskHost&) = delete;

  // Loads the library and maps the registrations; false with the reason.
  bool Start(std::string* error);
  // Whether the host may run the entry point now.
  bool MayRun(const String& entryPoint) const;
  // The presence tasks (lock screen, user present, status polling, user
  // away and its timer).
  static bool IsPresenceEntryPoint(const String& entryPoint);
  // Whether a process holds `lockFile` (the program runs).
  static bool IsLockHeld(const std::filesystem::path& lockFile);

  // Fires the time and maintenance triggers when a period has passed since
  // the last firing (the first Tick only starts the period); how many ran.
  // `onMainsPower` is asked only then.
  int Tick(const std::function<bool()>& onMainsPower);
  // The connectivity now: the condition follows the level, and a profile
  // that comes up to InternetAccess fires InternetAvailable.
  int OnNetworkStatusChanged();
  // The session's lock or idle state changed: locked or idle fires
  // UserAway (condition UserNotPresent), unlocked and active UserPresent.
  int SetUserPresent(bool present);

  // Waits for the runs, then unloads the library when it may be unloaded.
  void Stop();
  TaskLibrary* Library() const { return library_.get(); }

 private:
  // Registrations the program made since are mapped too before triggers
  // fire (a running host is not started again).
  void MapRegistrations();

  std::filesystem::path library_path_;
  std::filesystem::path program_lock_;
  std::unique_ptr<TaskLibrary> library_;
  std::int64_t last_fire_ = 0;
  bool internet_ = false;
  bool user_present_ = true;
};

}  // namespace platform::background
