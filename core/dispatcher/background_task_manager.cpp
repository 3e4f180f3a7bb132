#include "core/dispatcher/background_task_manager.h"

#include <atomic>
#include <iterator>
#include <mutex>
#include <shared_mutex>

#include "core/dispatcher/root_dispatcher.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "platform/background/background_execution_manager.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"
#include "platform/storage/application_data.h"
#include "platform/threading/thread_pool_timer.h"

namespace bg = platform::background;

// Named, not anonymous: the task record below (a member of the manager)
// holds one.
namespace background_tasks {

enum class TriggerKind { InternetAvailable, UserPresent, UserAway, Time, Maintenance };

}  // namespace background_tasks

using background_tasks::TriggerKind;

// One task of a registration set.
struct CBackgroundTaskManager::TaskSpec {
  const char16_t* name;
  const char16_t* entryPoint;
  TriggerKind trigger;
  std::vector<bg::SystemConditionType> conditions;
};

// What the activity timer and the stamps it posts share with the manager.
// The timer and the posted calls hold it, not the manager, so neither can
// reach a manager that is gone: the destructor clears `manager` under the
// exclusive lock, and a stamp running on the root thread holds the shared
// lock for as long as it uses the manager.
struct CBackgroundTaskManager::ActivityState {
  std::shared_mutex lock;
  CBackgroundTaskManager* manager = nullptr;
  std::atomic<std::uint64_t> ticks{0};
};

namespace {

using Cond = bg::SystemConditionType;

platform::Ref<bg::IBackgroundTrigger> MakeTrigger(TriggerKind kind) {
  // Every task repeats: no trigger is one-shot.
  switch (kind) {
    case TriggerKind::InternetAvailable:
      return platform::make<bg::SystemTrigger>(bg::SystemTriggerType::InternetAvailable, false);
    case TriggerKind::UserPresent:
      return platform::make<bg::SystemTrigger>(bg::SystemTriggerType::UserPresent, false);
    case TriggerKind::UserAway:
      return platform::make<bg::SystemTrigger>(bg::SystemTriggerType::UserAway, false);
    case TriggerKind::Time:
      return platform::make<bg::TimeTrigger>(CBackgroundTaskManager::kTimerTaskMinutes, false);
    case TriggerKind::Maintenance:
      return platform::make<bg::MaintenanceTrigger>(CBackgroundTaskManager::kTimerTaskMinutes, false);
  }
  return nullptr;
}

}  // namespace

CBackgroundTaskManager::CBackgroundTaskManager(std::chrono::milliseconds activityPeriod)
    : m_activity(std::make_shared<ActivityState>()) {
  m_activity->manager = this;
  std::shared_ptr<ActivityState> state = m_activity;
  m_activityTimer = platform::threading::ThreadPoolTimer::CreatePeriodicTimer(
      [state](const platform::Ref<platform::threading::ThreadPoolTimer>&) { PostLastActivityTime(state); },
      std::chrono::duration_cast<platform::threading::ThreadPoolTimer::TimeSpan>(activityPeriod));
  try {
    RegisterTaskTriggers();
  } catch (...) {
    // No destructor runs for a manager whose constructor fails.
    m_activityTimer->Cancel();
    std::unique_lock<std::shared_mutex> guard(m_activity->lock);
    m_activity->manager = nullptr;
    throw;
  }
}

CBackgroundTaskManager::~CBackgroundTaskManager() {
  if (m_activityTimer) m_activityTimer->Cancel();
  m_activityTimer = nullptr;
  // Waits for a tick that is posting right now; later ticks, and stamps
  // posted earlier that run later, find no manager.
  std::unique_lock<std::shared_mutex> guard(m_activity->lock);
  m_activity->manager = nullptr;
}

// ---- activity stamp ----

bool CBackgroundTaskManager::PostLastActivityTime(const std::shared_ptr<ActivityState>& state) {
  state->ticks.fetch_add(1, std::memory_order_relaxed);
  // Declared before the guard so that it is released after it: should this
  // hold the last reference to the dispatcher, the dispatcher (and with it
  // the manager, whose destructor takes the lock) goes only after the lock
  // is released.
  std::shared_ptr<CRootDispatcher> dispatcher;
  std::int32_t posted = 0;
  {
    // Held across the post: once the destructor has taken the lock and
    // cleared the manager, no tick posts any more.
    std::shared_lock<std::shared_mutex> guard(state->lock);
    if (state->manager == nullptr) return false;
    dispatcher = XOBRA_GetRootDispatcher();
    if (!dispatcher) return false;
    std::weak_ptr<ActivityState> weak = state;
    posted = dispatcher->Post([weak]() -> std::int32_t {
      std::shared_ptr<ActivityState> alive = weak.lock();
      if (!alive) return 0;
      std::shared_lock<std::shared_mutex> stampGuard(alive->lock);
      if (alive->manager != nullptr) alive->manager->StoreLastActivityTime();
      return 0;
    });
  }
  return posted != 0;
}

bool CBackgroundTaskManager::PostLastActivityTime() { return PostLastActivityTime(m_activity); }

std::uint64_t CBackgroundTaskManager::ActivityTimerTicks() const {
  return m_activity->ticks.load(std::memory_order_relaxed);
}

void CBackgroundTaskManager::StoreLastActivityTime() {
  std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings();
  if (!settings) return;
  try {
    settings->SetValue(platform::String(kLastActivityTimeKey),
                       platform::box(static_cast<std::int64_t>(platform::Clock::NowTicks())));
  } catch (const platform::Exception&) {
    // The stamp is written again next period; the root thread must go on.
  }
}

// ---- registration ----

void CBackgroundTaskManager::OnAppStateChanged(const platform::Ref<GUI::CValueContainer>& container) {
  try {
    if (!container || !container->GetValue(platform::String(kAppStateTypeKey))) return;
    RegisterTaskTriggers();
  } catch (const platform::Exception&) {
  }
}

void CBackgroundTaskManager::RegisterTaskTriggers() {
  RegisterInternetAvailableTask();
  if (IsOnLockScreen()) {
    UnregisterTask(platform::String(kAwayTimerTask));
    UnregisterTask(platform::String(kStatusPollingTimerTask));
    RegisterLockScreenTasks();
  } else {
    // The lock-screen tasks are left as they are.
    RegisterTimerTasks();
  }
}

bool CBackgroundTaskManager::IsOnLockScreen() {
  try {
    if (bg::BackgroundExecutionManager::GetAccessStatus() ==
        bg::BackgroundAccessStatus::AllowedMayUseActiveRealTimeConnectivity) {
      return true;
    }
    return bg::BackgroundExecutionManager::GetAccessStatus() ==
           bg::BackgroundAccessStatus::AllowedWithAlwaysOnRealTimeConnectivity;
  } catch (const platform::Exception&) {
    return false;
  }
}

void CBackgroundTaskManager::RegisterInternetAvailableTask() {
  static const TaskSpec kTasks[] = {
      {kInternetAvailableTask, kUserPresentEntryPoint, TriggerKind::InternetAvailable,
       {Cond::InternetAvailable, Cond::UserPresent}},
  };
  RegisterTaskSet(kTasks, std::size(kTasks));
}

void CBackgroundTaskManager::RegisterLockScreenTasks() {
  static const TaskSpec kTasks[] = {
      {kUserPresentTask, kUserPresentEntryPoint, TriggerKind::UserPresent, {Cond::InternetAvailable}},
      {kUserAwayTask, kUserAwayEntryPoint, TriggerKind::UserAway, {Cond::InternetAvailable}},
      {kStatusPollingTask, kStatusPollingEntryPoint, TriggerKind::Time, {Cond::InternetAvailable}},
  };
  RegisterTaskSet(kTasks, std::size(kTasks));
}

void CBackgroundTaskManager::RegisterTimerTasks() {
  static const TaskSpec kTasks[] = {
      {kAwayTimerTask, kAwayTimerEntryPoint, TriggerKind::Maintenance, {Cond::InternetAvailable}},
      {kStatusPollingTimerTask, kStatusPollingEntryPoint, TriggerKind::Maintenance, {Cond::InternetAvailable}},
  };
  RegisterTaskSet(kTasks, std::size(kTasks));
}

void CBackgroundTaskManager::RegisterTaskSet(const TaskSpec* tasks, std::size_t count) {
  std::vector<bool> found(count, false);
  try {
    auto all = bg::BackgroundTaskRegistration::AllTasks();
    for (const auto& [id, registration] : *all) {
      if (!registration) continue;
      const platform::String name = registration->Name();
      for (std::size_t i = 0; i < count; ++i) {
        if (name == tasks[i].name) found[i] = true;
      }
    }
  } catch (const platform::Exception&) {
    // The list cannot be read: registering now could only add duplicates.
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (found[i]) continue;
    try {
      RegisterTask(platform::String(tasks[i].name), platform::String(tasks[i].entryPoint),
                   MakeTrigger(tasks[i].trigger), tasks[i].conditions);
    } catch (const platform::Exception&) {
      // Refused: this task stays unregistered; the next one is tried.
    }
  }
}

platform::Ref<bg::BackgroundTaskRegistration> CBackgroundTaskManager::RegisterTask(
    const platform::String& name, const platform::String& entryPoint,
    const platform::Ref<bg::IBackgroundTrigger>& trigger, const std::vector<bg::SystemConditionType>& conditions) {
  auto builder = platform::make<bg::BackgroundTaskBuilder>();
  builder->Name(name);
  builder->TaskEntryPoint(entryPoint);
  builder->SetTrigger(trigger);
  for (bg::SystemConditionType condition : conditions) builder->AddCondition(platform::make<bg::SystemCondition>(condition));
  platform::Ref<bg::BackgroundTaskRegistration> registration = builder->Register();
  platform::storage::ApplicationData::Current()->LocalSettings()->Values()->Remove(name);
  return registration;
}

void CBackgroundTaskManager::UnregisterTask(const platform::String& name) {
  platform::Ref<platform::Map<platform::Guid, platform::Ref<bg::BackgroundTaskRegistration>>> all;
  try {
    all = bg::BackgroundTaskRegistration::AllTasks();
  } catch (const platform::Exception&) {
    return;
  }
  for (const auto& [id, registration] : *all) {
    if (!registration || !(registration->Name() == name)) continue;
    try {
      registration->Unregister(true);
    } catch (const platform::Exception&) {
      // The others of that name are still removed.
    }
  }
}
