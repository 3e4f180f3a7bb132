// CBackgroundTaskManager: keeps the system's registrations of the background
// library's tasks in line with the application's lock-screen access, and
// stamps the time of the program's activity every ten seconds.
//
// Registrations belong to the system and outlive the program: each pass only
// adds the tasks that are missing (by exact name) and, when lock-screen
// access is granted, removes the two maintenance-timer tasks. With access the
// tasks "UserPresentTask", "UserAwayTask" and "UserStatusPollingTask" are
// registered; without it "UserAwayTimerTask" and "UserStatusPollingTimerTask"
// (lock-screen tasks registered in an earlier run are left alone);
// "UserStatusInternetAvailableTask" always. Registering a task removes the
// local settings value whose key is the task's name.
//
// The activity stamp: a periodic timer (10000 ms) posts
// StoreLastActivityTime to the process-wide root dispatcher (nothing when
// none is registered); on the root thread it writes the current time (100-ns
// ticks since 1601, a 64-bit integer) under "last_app_activity_time" in the
// settings store. The background library's away-timer task reads the stamp's
// age to learn how long the program has not been active.
//
// The root dispatcher creates the manager in its constructor (on the UI
// thread; the first registration pass runs there) and deletes it with
// itself; later passes run on the root thread. The manager keeps no state of
// its own between passes: the system's registration list is the state.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/dispatcher/root_parts.h"
#include "core/runtime/containers/value_container.h"
#include "platform/background/background_task_registration.h"
#include "platform/background/background_trigger.h"
#include "platform/core/object.h"
#include "platform/core/string.h"

namespace platform::threading {
class ThreadPoolTimer;
}

class CBackgroundTaskManager : public IBackgroundTaskManager {
 public:
  // Period of the activity stamp.
  static constexpr std::chrono::milliseconds kActivityPeriod{10000};
  // Settings key of the activity stamp (64-bit integer, 100-ns ticks).
  static constexpr const char16_t* kLastActivityTimeKey = u"last_app_activity_time";
  // Key of the GUI's app-state container that triggers a registration pass.
  static constexpr const char16_t* kAppStateTypeKey = u"app_state_type";
  // Period of the time and maintenance triggers, in minutes.
  static constexpr std::uint32_t kTimerTaskMinutes = 15;

  // Task names.
  static constexpr const char16_t* kInternetAvailableTask = u"UserStatusInternetAvailableTask";
  static constexpr const char16_t* kUserPresentTask = u"UserPresentTask";
  static constexpr const char16_t* kUserAwayTask = u"UserAwayTask";
  static constexpr const char16_t* kStatusPollingTask = u"UserStatusPollingTask";
  static constexpr const char16_t* kAwayTimerTask = u"UserAwayTimerTask";
  static constexpr const char16_t* kStatusPollingTimerTask = u"UserStatusPollingTimerTask";
  // Entry points: runtime class names of the background library's tasks.
  static constexpr const char16_t* kUserPresentEntryPoint = u"Umbrel.CUserPresentTask";
  static constexpr const char16_t* kUserAwayEntryPoint = u"Umbrel.CUserAwayTask";
  static constexpr const char16_t* kStatusPollingEntryPoint = u"Umbrel.CUserStatusPollingTask";
  static constexpr const char16_t* kAwayTimerEntryPoint = u"Umbrel.CUserAwayTimerTask";

  // Starts the activity timer with `activityPeriod` (10000 ms in the
  // program; tests pass a short one), then runs RegisterTaskTriggers.
  explicit CBackgroundTaskManager(std::chrono::milliseconds activityPeriod = kActivityPeriod);
  // Stops the activity timer and releases it. Once it returns nothing more is
  // posted (a tick posting at that moment is waited for), and a stamp posted
  // earlier that runs later does nothing.
  ~CBackgroundTaskManager() override;
  CBackgroundTaskManager(const CBackgroundTaskManager&) = delete;
  CBackgroundTaskManager& operator=(const CBackgroundTaskManager&) = delete;

  // One registration pass: the internet-available task; then, with
  // lock-screen access, the two timer tasks are unregistered and the
  // lock-screen tasks registered, else the timer tasks registered. Never
  // throws: a task the platform refuses stays unregistered and the pass goes
  // on.
  void RegisterTaskTriggers() override;
  // A registration pass when the container holds "app_state_type" (any
  // value); nothing otherwise. Failures end it quietly.
  void OnAppStateChanged(const platform::Ref<GUI::CValueContainer>& container) override;
  // On the root thread: the current time under "last_app_activity_time". A
  // failed write is dropped (the next period writes again).
  void StoreLastActivityTime() override;

  // The activity timer's body: posts StoreLastActivityTime to the root
  // dispatcher of the process-wide slot. False when no dispatcher is
  // registered there or it refused the call (the root thread has stopped).
  bool PostLastActivityTime();
  // How often the activity timer has fired so far.
  std::uint64_t ActivityTimerTicks() const;

  // --- the steps of a pass ---
  // Builds and registers one repeating task with its conditions, then
  // removes the local settings value named after the task. Throws the
  // platform's exception when the registration is refused.
  platform::Ref<platform::background::BackgroundTaskRegistration> RegisterTask(
      const platform::String& name, const platform::String& entryPoint,
      const platform::Ref<platform::background::IBackgroundTrigger>& trigger,
      const std::vector<platform::background::SystemConditionType>& conditions);
  // Unregisters, cancelling running instances, every registration whose name
  // is exactly `name`.
  void UnregisterTask(const platform::String& name);
  // Lock-screen access: status 2, else (read again) status 1. False when the
  // status cannot be read.
  bool IsOnLockScreen();
  void RegisterInternetAvailableTask();
  void RegisterLockScreenTasks();
  void RegisterTimerTasks();

 private:
  struct TaskSpec;
  struct ActivityState;

  // Two passes over one set: note which names are registered, then register
  // the missing ones in the set's order, each inside its own handler.
  void RegisterTaskSet(const TaskSpec* tasks, std::size_t count);
  static bool PostLastActivityTime(const std::shared_ptr<ActivityState>& state);

  std::shared_ptr<ActivityState> m_activity;
  platform::Ref<platform::threading::ThreadPoolTimer> m_activityTimer;
};
