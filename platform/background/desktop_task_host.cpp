/*
 * Drives BackgroundTaskHost from three outside signals: a timer tick, a connectivity change and
 * the user's presence. Start comes first, since it loads the library, maps the entry points and
 * installs the gate that MayRun answers. Each signal handler compares the signal with remembered
 * state, maps new registrations before it fires a trigger, and returns how many tasks ran.
 */
#include "platform/background/desktop_task_host.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "platform/clock/clock.h"
#include "platform/net/connectivity.h"

namespace platform::background {

namespace {

constexpr std::array<std::u16string_view, 6> kPresenceEntryPoints = {
    u"Umbrel.CAddedToLockScreenTask", u"Umbrel.CRemovedFromLockScreenTask", u"Umbrel.CUserPresentTask",
    u"Umbrel.CUserStatusPollingTask", u"Umbrel.CUserAwayTask",            u"Umbrel.CUserAwayTimerTask",
};

}  // namespace

DesktopTaskHost::DesktopTaskHost(std::filesystem::path library, std::filesystem::path programLock)
    : library_path_(std::move(library)), program_lock_(std::move(programLock)) {}

DesktopTaskHost::~DesktopTaskHost() { Stop(); }

bool DesktopTaskHost::Start(std::string* error) {
  library_ = TaskLibrary::Load(library_path_, error);
  if (!library_) return false;
  library_->RegisterRegisteredEntryPoints();
  BackgroundTaskHost::SetRunOnOwnThreads(true);
  // The gate captures `this`, so it must not outlive the object; Stop, which the destructor also
  // calls, clears it.
  BackgroundTaskHost::SetRunGate([this](const String& entryPoint) { return MayRun(entryPoint); });
  const auto level = net::ConnectivityProbe::InternetConnectivityLevel();
  // Remembered without firing a trigger: with the internet already up at the start, the next
  // unchanged status is not taken for a connection coming up.
  internet_ = level && *level == net::NetworkConnectivityLevel::InternetAccess;
  BackgroundTaskHost::SetCondition(SystemConditionType::InternetAvailable, internet_);
  return true;
}

bool DesktopTaskHost::IsPresenceEntryPoint(const String& entryPoint) {
  for (auto name : kPresenceEntryPoints) {
    if (entryPoint.View() == name) return true;
  }
  return false;
}

bool DesktopTaskHost::IsLockHeld(const std::filesystem::path& lockFile) {
  const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;  // no lock file: the program never ran here
  // A shared, non-blocking request fails while another process holds the lock exclusively, yet two
  // such probes at once do not take each other for the holder.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

bool DesktopTaskHost::MayRun(const String& entryPoint) const {
  return !IsPresenceEntryPoint(entryPoint) || !IsLockHeld(program_lock_);
}

int DesktopTaskHost::Tick(const std::function<bool()>& onMainsPower) {
  const std::int64_t now = Clock::NowTicks();
  // Zero stands for "no period started yet".
  if (last_fire_ == 0 || now < last_fire_) {  // the first tick, or the clock went back: a new period
    last_fire_ = now;
    return 0;
  }
  // With a last firing at tick 100, tick 9,000,000,099 is still too early and 9,000,000,100 fires.
  // The new period counts from now, so a long pause leads to one firing, not one for each missed
  // period.
  if (now - last_fire_ < kTimerPeriodTicks) return 0;
  last_fire_ = now;
  MapRegistrations();
  int ran = BackgroundTaskHost::FireTimeTriggers();
  if (!onMainsPower || onMainsPower()) ran += BackgroundTaskHost::FireMaintenanceTriggers();
  return ran;
}

int DesktopTaskHost::OnNetworkStatusChanged() {
  const auto level = net::ConnectivityProbe::InternetConnectivityLevel();
  const bool internet = level && *level == net::NetworkConnectivityLevel::InternetAccess;
  const bool came_up = internet && !internet_;
  internet_ = internet;
  if (came_up) MapRegistrations();
  // The condition is updated before the trigger fires, so that the trigger meets the new
  // connectivity rather than the old one.
  int ran = BackgroundTaskHost::SetCondition(SystemConditionType::InternetAvailable, internet);
  if (came_up) ran += BackgroundTaskHost::FireSystemTrigger(SystemTriggerType::InternetAvailable);
  return ran;
}

int DesktopTaskHost::SetUserPresent(bool present) {
  if (present == user_present_) return 0;
  user_present_ = present;
  MapRegistrations();
  int ran = BackgroundTaskHost::SetCondition(SystemConditionType::UserPresent, present);
  ran += BackgroundTaskHost::FireSystemTrigger(present ? SystemTriggerType::UserPresent : SystemTriggerType::UserAway);
  return ran;
}

void DesktopTaskHost::MapRegistrations() {
  if (library_) library_->RegisterRegisteredEntryPoints();
}

void DesktopTaskHost::Stop() {
  // Runs execute code from the library, so they must have ended before it is released.
  BackgroundTaskHost::WaitForRuns();
  BackgroundTaskHost::SetRunGate(nullptr);
  library_.reset();  // unloads the library once it may be unloaded
}

}  // namespace platform::background
