// Background-task registrations: made with BackgroundTaskBuilder, listed
// with BackgroundTaskRegistration::AllTasks, removed with Unregister. They
// belong to the system, not to the program: they are kept in the file
// "background/registrations.json" under the data root (rewritten whole and
// renamed into place, under a file lock), so they outlive the program and
// the background-task host process reads them. Several registrations may
// share one name, as on the platform. Every call reads the file afresh.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/background/background_trigger.h"
#include "platform/core/collections.h"
#include "platform/core/guid.h"
#include "platform/core/hresult.h"
#include "platform/core/object.h"
#include "platform/core/string.h"

namespace platform::background {

class BackgroundTaskRegistration final : public Object {
 public:
  // Every registration of the application, by task id. Hold the result in a
  // variable before walking it: `for (x : *AllTasks())` walks a map that is
  // already gone.
  static Ref<Map<Guid, Ref<BackgroundTaskRegistration>>> AllTasks();
  // The same in the order of registration.
  static std::vector<Ref<BackgroundTaskRegistration>> AllTasksInOrder();

  Guid TaskId() const { return id_; }
  String Name() const { return name_; }
  String TaskEntryPoint() const { return entry_point_; }
  Ref<IBackgroundTrigger> Trigger() const { return trigger_; }
  std::vector<SystemConditionType> Conditions() const { return conditions_; }
  bool CancelOnConditionLoss() const { return cancel_on_condition_loss_; }
  // A one-shot trigger that has fired once does not fire again.
  bool Spent() const { return spent_; }

  // Removes the registration (nothing when it is gone already); with
  // `cancelTask`, running instances of it in this process are cancelled.
  void Unregister(bool cancelTask);

  String GetRuntimeClassName() const override {
    return String(u"Windows.ApplicationModel.Background.BackgroundTaskRegistration");
  }

  // For the store and the host.
  BackgroundTaskRegistration(Guid id, String name, String entryPoint, Ref<IBackgroundTrigger> trigger,
                             std::vector<SystemConditionType> conditions, bool cancelOnConditionLoss, bool spent);

 private:
  Guid id_;
  String name_;
  String entry_point_;
  Ref<IBackgroundTrigger> trigger_;
  std::vector<SystemConditionType> conditions_;
  bool cancel_on_condition_loss_;
  bool spent_;
};

class BackgroundTaskBuilder final : public Object {
 public:
  String Name() const { return name_; }
  void Name(const String& value) { name_ = value; }
  String TaskEntryPoint() const { return entry_point_; }
  void TaskEntryPoint(const String& value) { entry_point_ = value; }
  bool CancelOnConditionLoss() const { return cancel_on_condition_loss_; }
  void CancelOnConditionLoss(bool value) { cancel_on_condition_loss_ = value; }
  void SetTrigger(const Ref<IBackgroundTrigger>& trigger) { trigger_ = trigger; }
  // Only SystemCondition is known; any other condition throws E_INVALIDARG.
  void AddCondition(const Ref<IBackgroundCondition>& condition);

  // Adds the registration, asks for the background-task host to be started
  // (host_start.h) and returns the registration. E_INVALIDARG without a name or a
  // trigger, or for a time or maintenance trigger of less than 15 minutes;
  // a storage failure throws its own code.
  Ref<BackgroundTaskRegistration> Register();

  // Tests: Register of a task with this name throws `hr` until cleared.
  static void FailRegistrationForTest(const String& name, HRESULT hr);
  static void ClearRegistrationFailuresForTest();

  String GetRuntimeClassName() const override {
    return String(u"Windows.ApplicationModel.Background.BackgroundTaskBuilder");
  }

 private:
  String name_;
  String entry_point_;
  Ref<IBackgroundTrigger> trigger_;
  std::vector<SystemConditionType> conditions_;
  bool cancel_on_condition_loss_ = false;
};

}  // namespace platform::background
