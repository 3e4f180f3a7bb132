// Runs background tasks in this process: entry-point names are mapped to
// factories of task objects, and a fired trigger runs, one after another on
// the calling thread, every registered task whose trigger matches and whose
// conditions hold. A task whose conditions do not hold when its trigger
// fires is kept pending and runs as soon as they do (SetCondition), as the
// platform latches triggers. The conditions are a state of this process that
// the program (or a test) keeps up to date; they all hold at first except
// the negative ones.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/background/background_task_registration.h"
#include "platform/background/background_trigger.h"
#include "platform/core/event.h"
#include "platform/core/guid.h"
#include "platform/core/hresult.h"
#include "platform/core/object.h"
#include "platform/core/string.h"

namespace platform::background {

enum class BackgroundTaskCancellationReason : std::int32_t {
  Abort = 0,
  Terminating = 1,
  LoggingOff = 2,
  ServicingUpdate = 3,
  IdleTask = 4,
  Uninstall = 5,
  ConditionLoss = 6,
  SystemPolicy = 7,
  QuietHoursEntered = 8,
  ExecutionTimeExceeded = 9,
  ResourceRevocation = 10,
  EnergySaver = 11,
};

class BackgroundTaskInstance;
namespace detail {
struct InstanceAccess;
}  // namespace detail

// Keeps a task instance running after Run returns until Complete.
class BackgroundTaskDeferral final : public Object {
 public:
  explicit BackgroundTaskDeferral(Ref<BackgroundTaskInstance> instance) : instance_(std::move(instance)) {}
  void Complete();

 private:
  Ref<BackgroundTaskInstance> instance_;
  bool done_ = false;
};

// The details of a raw push notification (the push trigger's details).
class RawNotification final : public Object {
 public:
  explicit RawNotification(String content) : content_(std::move(content)) {}
  String Content() const { return content_; }
  String GetRuntimeClassName() const override { return String(u"Windows.Networking.PushNotifications.RawNotification"); }

 private:
  String content_;
};

class BackgroundTaskInstance final : public Object {
 public:
  BackgroundTaskInstance(Ref<BackgroundTaskRegistration> task, Ref<Object> triggerDetails);

  Guid InstanceId() const { return id_; }
  Ref<BackgroundTaskRegistration> Task() const { return task_; }
  Ref<Object> TriggerDetails() const { return details_; }
  std::uint32_t Progress() const;
  void Progress(std::uint32_t value);
  std::uint32_t SuspendedCount() const { return 0; }
  Ref<BackgroundTaskDeferral> GetDeferral();
  // Raised (at most once) when the instance is cancelled.
  Event<Ref<BackgroundTaskInstance>, BackgroundTaskCancellationReason> Canceled;

  // Still running: Run has not returned or a deferral is not complete.
  bool IsRunning() const;
  bool IsCanceled() const;
  String GetRuntimeClassName() const override {
    return String(u"Windows.ApplicationModel.Background.BackgroundTaskInstance");
  }

 private:
  friend class BackgroundTaskDeferral;
  friend struct detail::InstanceAccess;
  void EndHold();  // one reason to keep running has ended
  void CancelRun(BackgroundTaskCancellationReason reason);

  Guid id_;
  Ref<BackgroundTaskRegistration> task_;
  Ref<Object> details_;
  mutable std::mutex lock_;
  std::uint32_t progress_ = 0;
  int holds_ = 1;  // Run itself, plus one per open deferral
  bool canceled_ = false;
};

// What a task class implements.
class IBackgroundTask : public Object {
 public:
  virtual void Run(const Ref<BackgroundTaskInstance>& taskInstance) = 0;
};

// One finished run: the registration's name and entry point, and the
// result the task's Run ended with (S_OK, or the code of the platform
// failure it raised; a task that could not be made is a failed run too).
struct BackgroundTaskRun {
  String name;
  String entry_point;
  HRESULT result = S_OK;
};

class BackgroundTaskHost {
 public:
  using Factory = std::function<Ref<IBackgroundTask>()>;
  // Decides whether a registration's entry point may run now; a refused one
  // is neither run nor kept pending.
  using RunGate = std::function<bool(const String& entryPoint)>;

  // Entry points ("Umbrel.CUserPresentTask") and the task objects they make.
  static void RegisterEntryPoint(const String& entryPoint, Factory factory);
  static void UnregisterEntryPoint(const String& entryPoint);
  static void ClearEntryPoints();

  // The condition state of this process; setting one runs the pending
  // tasks whose conditions now hold, and returns how many ran.
  static int SetCondition(SystemConditionType condition, bool holds);
  static bool ConditionHolds(SystemConditionType condition);

  // Fire a trigger: runs the matching registrations (not spent) whose
  // conditions hold and whose entry point is known; returns how many ran.
  // A task that throws is counted as run; the others still run.
  static int FireSystemTrigger(SystemTriggerType type);
  static int FireTimeTriggers();
  static int FireMaintenanceTriggers();
  static int FirePushNotification(const String& content);

  // Instances in this process that are still running (deferred).
  static std::vector<Ref<BackgroundTaskInstance>> RunningInstances();
  // Cancels the running instances of one registration (Unregister(true)).
  static void CancelInstancesOf(const Guid& taskId, BackgroundTaskCancellationReason reason);
  // Each Run on a thread of its own (the background-task host process):
  // firing a trigger then starts the runs and returns; WaitForRuns waits
  // until every started run has ended. Off: Run on the firing thread.
  static void SetRunOnOwnThreads(bool own);
  static void WaitForRuns();
  // The gate (empty: every entry point may run).
  static void SetRunGate(RunGate gate);
  // The runs that ended, oldest first (at most the last 256), and how many
  // of them failed in all.
  static std::vector<BackgroundTaskRun> FinishedRuns();
  static std::uint64_t FailedRunCount();

  // Tests: forget entry points, pending tasks, running instances, finished
  // runs, the gate and the condition state.
  static void ResetForTest();
};

}  // namespace platform::background
