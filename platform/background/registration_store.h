// The registration file and the small-file helpers of the background layer.
// Internal to platform/background.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/background/background_task_registration.h"
#include "platform/background/background_trigger.h"
#include "platform/core/guid.h"
#include "platform/core/string.h"

namespace platform::background::detail {

// One registration as stored.
struct TaskRecord {
  Guid id;
  String name;
  String entry_point;
  TriggerKind kind = TriggerKind::System;
  std::int32_t system_type = 0;      // SystemTriggerType
  std::uint32_t freshness = 0;       // minutes, time and maintenance triggers
  bool one_shot = false;
  String target_app_id;              // push trigger
  std::vector<std::int32_t> conditions;  // SystemConditionType values
  bool cancel_on_condition_loss = false;
  bool spent = false;
};

// "background" under the data root (created).
std::filesystem::path BackgroundFolder();

// The stored registrations, in order; a missing or unreadable file is an
// empty list.
std::vector<TaskRecord> ReadRecords();
// Changes the list under the cross-process lock; writes it back when
// `change` returns true. Throws platform::Exception when it cannot write.
void UpdateRecords(const std::function<bool(std::vector<TaskRecord>&)>& change);

Ref<BackgroundTaskRegistration> ToRegistration(const TaskRecord& record);

// Whole small files: replaced by a synced temporary file renamed into place;
// read with a size bound (nothing when missing, unreadable or too large).
void WriteFileAtomically(const std::filesystem::path& path, const std::string& content);
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, std::size_t max_bytes);

// An exclusive advisory lock on "background/.lock", shared with other
// processes over the same data root.
class FileLock {
 public:
  FileLock();
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace platform::background::detail
