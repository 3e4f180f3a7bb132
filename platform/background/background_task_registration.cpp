/*
 * Turns a builder's settings into a stored task record, and stored records back into registration
 * objects. Register checks the settings, copies them into a TaskRecord, adds it through
 * detail::UpdateRecords and then asks for the host. The listing calls go the other way, from
 * ReadRecords through ToRegistration, and Unregister removes by id. Registration objects are
 * snapshots: the constructor sets their fields, and a later change to the file does not reach
 * them. The state held in memory here is the table of failures that tests inject, guarded by its
 * own mutex.
 */
#include "platform/background/background_task_registration.h"

#include <map>
#include <mutex>

#include "platform/background/background_task_host.h"
#include "platform/background/host_start.h"
#include "platform/background/registration_store.h"
#include "platform/core/exception.h"

namespace platform::background {

namespace {

std::mutex g_fail_lock;
std::map<String, HRESULT> g_failures;

}  // namespace

BackgroundTaskRegistration::BackgroundTaskRegistration(Guid id, String name, String entryPoint,
                                                       Ref<IBackgroundTrigger> trigger,
                                                       std::vector<SystemConditionType> conditions,
                                                       bool cancelOnConditionLoss, bool spent)
    : id_(id),
      name_(std::move(name)),
      entry_point_(std::move(entryPoint)),
      trigger_(std::move(trigger)),
      conditions_(std::move(conditions)),
      cancel_on_condition_loss_(cancelOnConditionLoss),
      spent_(spent) {}

// The objects are built anew on each call, so two calls give different objects for the same task:
// compare TaskId, not references.
Ref<Map<Guid, Ref<BackgroundTaskRegistration>>> BackgroundTaskRegistration::AllTasks() {
  auto map = make<Map<Guid, Ref<BackgroundTaskRegistration>>>();
  for (const detail::TaskRecord& r : detail::ReadRecords()) map->Insert(r.id, detail::ToRegistration(r));
  return map;
}

std::vector<Ref<BackgroundTaskRegistration>> BackgroundTaskRegistration::AllTasksInOrder() {
  std::vector<Ref<BackgroundTaskRegistration>> out;
  for (const detail::TaskRecord& r : detail::ReadRecords()) out.push_back(detail::ToRegistration(r));
  return out;
}

void BackgroundTaskRegistration::Unregister(bool cancelTask) {
  const Guid id = id_;
  // The callback reports whether anything was removed. For an id that is already gone the size
  // stays the same, and UpdateRecords then leaves the file unwritten.
  detail::UpdateRecords([id](std::vector<detail::TaskRecord>& records) {
    const auto before = records.size();
    std::erase_if(records, [id](const detail::TaskRecord& r) { return r.id == id; });
    return records.size() != before;
  });
  // Reached even when no record matched, so instances of a registration removed earlier can still
  // be cancelled. A storage failure throws above and skips this.
  if (cancelTask) BackgroundTaskHost::CancelInstancesOf(id, BackgroundTaskCancellationReason::Abort);
}

void BackgroundTaskBuilder::AddCondition(const Ref<IBackgroundCondition>& condition) {
  auto system = as<SystemCondition>(condition);
  if (!system) throw InvalidArgumentException("only system conditions are supported");
  conditions_.push_back(system->ConditionType());
}

// All checks come before UpdateRecords, so refused settings leave the file untouched. The builder
// itself is not changed: a second call adds another record with the same name and a new id.
Ref<BackgroundTaskRegistration> BackgroundTaskBuilder::Register() {
  {
    std::lock_guard<std::mutex> g(g_fail_lock);
    if (auto it = g_failures.find(name_); it != g_failures.end()) ThrowHResult(it->second);
  }
  if (name_.IsEmpty()) throw InvalidArgumentException("a background task needs a name");
  if (!trigger_) throw InvalidArgumentException("a background task needs a trigger");
  detail::TaskRecord r;
  r.id = Guid::NewGuid();
  r.name = name_;
  r.entry_point = entry_point_;
  r.kind = trigger_->Kind();
  // Each case casts to the class that its kind stands for; a trigger that reports a kind without
  // being of that class gives null and is refused.
  switch (r.kind) {
    case TriggerKind::System: {
      auto t = as<SystemTrigger>(trigger_);
      if (!t || t->TriggerType() == SystemTriggerType::Invalid) throw InvalidArgumentException("invalid system trigger");
      r.system_type = static_cast<std::int32_t>(t->TriggerType());
      r.one_shot = t->OneShot();
      break;
    }
    case TriggerKind::Time: {
      auto t = as<TimeTrigger>(trigger_);
      if (!t) throw InvalidArgumentException("invalid time trigger");
      r.freshness = t->FreshnessTime();
      r.one_shot = t->OneShot();
      break;
    }
    case TriggerKind::Maintenance: {
      auto t = as<MaintenanceTrigger>(trigger_);
      if (!t) throw InvalidArgumentException("invalid maintenance trigger");
      r.freshness = t->FreshnessTime();
      r.one_shot = t->OneShot();
      break;
    }
    case TriggerKind::PushNotification: {
      auto t = as<PushNotificationTrigger>(trigger_);
      if (!t) throw InvalidArgumentException("invalid push-notification trigger");
      r.target_app_id = t->TargetAppId();
      break;
    }
  }
  // Only these two kinds carry a period: 15 passes, 14 is refused. The check is not repeated when
  // a record is read back from the file.
  if ((r.kind == TriggerKind::Time || r.kind == TriggerKind::Maintenance) && r.freshness < kMinimumFreshnessMinutes) {
    throw InvalidArgumentException("a time trigger needs at least 15 minutes");
  }
  for (SystemConditionType c : conditions_) {
    if (c == SystemConditionType::Invalid) throw InvalidArgumentException("invalid system condition");
    r.conditions.push_back(static_cast<std::int32_t>(c));
  }
  r.cancel_on_condition_loss = cancel_on_condition_loss_;
  detail::UpdateRecords([&r](std::vector<detail::TaskRecord>& records) {
    records.push_back(r);
    return true;
  });
  // The host runs the registration from now on: make sure it runs.
  static_cast<void>(RequestHostStart());
  // Built from the record, as in the listing calls, so its trigger is a new object and not the one
  // given to SetTrigger.
  return detail::ToRegistration(r);
}

void BackgroundTaskBuilder::FailRegistrationForTest(const String& name, HRESULT hr) {
  std::lock_guard<std::mutex> g(g_fail_lock);
  g_failures[name] = hr;
}

void BackgroundTaskBuilder::ClearRegistrationFailuresForTest() {
  std::lock_guard<std::mutex> g(g_fail_lock);
  g_failures.clear();
}

}  // namespace platform::background
