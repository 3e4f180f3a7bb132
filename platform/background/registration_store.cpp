/*
 * Keeps the task records as JSON in one file and converts them to and from the objects that
 * callers see. Reading goes from ReadSmallFile through Parse and ParseTask to TaskRecord values;
 * writing goes through Serialize and WriteFileAtomically. UpdateRecords joins both under a
 * FileLock, so a change starts from the latest stored list. Readers take no lock, because the file
 * is replaced by a rename and they see either the old or the new version whole.
 */
#include "platform/background/registration_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <system_error>

#include "platform/core/exception.h"
#include "platform/storage/data_root.h"

namespace platform::background::detail {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

// 4,194,304 bytes. A larger file counts as unreadable: ReadRecords gives an empty list and
// UpdateRecords tries to set the file aside.
constexpr std::size_t kMaxRegistrationFile = 4 * 1024 * 1024;
constexpr int kFormatVersion = 1;

std::mutex g_process_lock;  // flock does not order threads of one process

// These words are stored in the file and must match KindFromName; a changed word would make
// ParseTask drop the tasks already stored with the old one.
const char* KindName(TriggerKind k) {
  switch (k) {
    case TriggerKind::System: return "system";
    case TriggerKind::Time: return "time";
    case TriggerKind::Maintenance: return "maintenance";
    case TriggerKind::PushNotification: return "push";
  }
  return "system";
}

std::optional<TriggerKind> KindFromName(const std::string& s) {
  if (s == "system") return TriggerKind::System;
  if (s == "time") return TriggerKind::Time;
  if (s == "maintenance") return TriggerKind::Maintenance;
  if (s == "push") return TriggerKind::PushNotification;
  return std::nullopt;
}

fs::path RegistrationFile() { return BackgroundFolder() / "registrations.json"; }

// Each trigger kind writes only the fields it has, and ParseTask reads the same keys back, so a
// new field needs a change in both. The ordered JSON type keeps the keys in the order they are set
// here.
std::string Serialize(const std::vector<TaskRecord>& records) {
  ojson tasks = ojson::array();
  for (const TaskRecord& r : records) {
    ojson trigger = ojson::object();
    trigger["kind"] = KindName(r.kind);
    switch (r.kind) {
      case TriggerKind::System:
        trigger["type"] = r.system_type;
        trigger["oneShot"] = r.one_shot;
        break;
      case TriggerKind::Time:
      case TriggerKind::Maintenance:
        trigger["freshnessMinutes"] = r.freshness;
        trigger["oneShot"] = r.one_shot;
        break;
      case TriggerKind::PushNotification: trigger["targetAppId"] = r.target_app_id.ToUtf8(); break;
    }
    ojson t = ojson::object();
    t["id"] = r.id.ToString().ToUtf8();
    t["name"] = r.name.ToUtf8();
    t["entryPoint"] = r.entry_point.ToUtf8();
    t["trigger"] = std::move(trigger);
    t["conditions"] = r.conditions;
    t["cancelOnConditionLoss"] = r.cancel_on_condition_loss;
    t["spent"] = r.spent;
    tasks.push_back(std::move(t));
  }
  ojson doc = ojson::object();
  doc["version"] = kFormatVersion;
  doc["tasks"] = std::move(tasks);
  return doc.dump(2) + "\n";
}

// Reads one typed member. On false `*out` is left as it was, which lets ParseTask ignore the
// result for optional fields and keep the record's default.
template <class T>
bool Get(const ojson& o, const char* key, T* out) {
  auto it = o.find(key);
  if (it == o.end()) return false;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return false;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return false;
  } else {
    if (!it->is_number_integer()) return false;
    auto v = it->template get<std::int64_t>();
    // A number outside T's range is refused rather than wrapped: for a 32-bit unsigned T, both -1
    // and 4294967296 give false.
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
      return false;
    }
    *out = static_cast<T>(v);
    return true;
  }
  *out = it->template get<T>();
  return true;
}

// One stored task; nothing when a required field is missing or malformed.
std::optional<TaskRecord> ParseTask(const ojson& t) {
  if (!t.is_object()) return std::nullopt;
  TaskRecord r;
  std::string text;
  if (!Get(t, "id", &text)) return std::nullopt;
  auto id = Guid::Parse(String::FromUtf8(text).View());
  if (!id) return std::nullopt;
  r.id = *id;
  if (!Get(t, "name", &text)) return std::nullopt;
  r.name = String::FromUtf8(text);
  if (!Get(t, "entryPoint", &text)) return std::nullopt;
  r.entry_point = String::FromUtf8(text);
  auto trig = t.find("trigger");
  if (trig == t.end() || !trig->is_object() || !Get(*trig, "kind", &text)) return std::nullopt;
  auto kind = KindFromName(text);
  if (!kind) return std::nullopt;
  r.kind = *kind;
  switch (r.kind) {
    case TriggerKind::System:
      if (!Get(*trig, "type", &r.system_type)) return std::nullopt;
      Get(*trig, "oneShot", &r.one_shot);
      break;
    case TriggerKind::Time:
    case TriggerKind::Maintenance:
      if (!Get(*trig, "freshnessMinutes", &r.freshness)) return std::nullopt;
      Get(*trig, "oneShot", &r.one_shot);
      break;
    case TriggerKind::PushNotification:
      if (Get(*trig, "targetAppId", &text)) r.target_app_id = String::FromUtf8(text);
      break;
  }
  if (auto c = t.find("conditions"); c != t.end()) {
    if (!c->is_array()) return std::nullopt;
    for (const auto& v : *c) {
      // One bad condition drops the whole task. Skipping just the condition would let the task run
      // under looser terms than it was registered with.
      if (!v.is_number_integer()) return std::nullopt;
      auto n = v.get<std::int64_t>();
      // The bound is wider than the enum, whose highest value is 8: a stored 9 is kept as a
      // number, while -1 or 1001 rejects the task.
      if (n < 0 || n > 1000) return std::nullopt;
      r.conditions.push_back(static_cast<std::int32_t>(n));
    }
  }
  Get(t, "cancelOnConditionLoss", &r.cancel_on_condition_loss);
  Get(t, "spent", &r.spent);
  return r;
}

// Nothing when the text is not a registration file at all.
std::optional<std::vector<TaskRecord>> Parse(const std::string& text) {
  // With exceptions turned off, malformed text, an empty file included, comes back as a discarded
  // value instead of a throw.
  ojson doc = ojson::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto tasks = doc.find("tasks");
  if (tasks == doc.end() || !tasks->is_array()) return std::nullopt;
  std::vector<TaskRecord> out;
  for (const auto& t : *tasks) {
    // UpdateRecords writes back only what was parsed, so an entry dropped here also leaves the
    // file at the next written change.
    if (auto r = ParseTask(t)) out.push_back(std::move(*r));  // a bad entry is dropped, not the file
  }
  return out;
}

// Maps errno to the HRESULT that callers of Register and Unregister see: a full disk (ENOSPC)
// gives 0x80070070, missing permission or a read-only file system gives E_ACCESSDENIED, anything
// else a write fault.
[[noreturn]] void StorageFailure(const std::string& what, int err) {
  HRESULT hr = HRESULT_FROM_WIN32(29);  // ERROR_WRITE_FAULT
  if (err == EACCES || err == EPERM || err == EROFS) hr = E_ACCESSDENIED;
  if (err == ENOSPC) hr = HRESULT_FROM_WIN32(112);  // ERROR_DISK_FULL
  throw COMException(hr, "background tasks: " + what + " (" + std::strerror(err) + ")");
}

}  // namespace

// Creates the last folder level on demand. The result of mkdir is ignored, since the folder
// usually exists already; a real failure shows when a file in it is opened.
fs::path BackgroundFolder() {
  fs::path dir = platform::storage::DataRoot() / "background";
  ::mkdir(dir.c_str(), platform::storage::CreationMode(dir, true));
  return dir;
}

// The mutex is taken before the file lock and released after it. It is not recursive, so a thread
// that already holds a FileLock must not make another.
FileLock::FileLock() {
  g_process_lock.lock();
  // The lock has a file of its own because registrations.json is replaced by a rename: a lock on
  // that file would stay with the old one while others locked the new.
  fd_ = ::open((BackgroundFolder() / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ >= 0) {
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  g_process_lock.unlock();
}

// An empty file gives an empty string; nothing is returned when the file cannot be read or is too
// large.
std::optional<std::string> ReadSmallFile(const fs::path& path, std::size_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    // Tested before appending, so a file of exactly max_bytes is accepted and one byte more is
    // refused.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
      ::close(fd);
      return std::nullopt;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

void WriteFileAtomically(const fs::path& path, const std::string& content) {
  std::random_device rd;
  fs::path temp = path;
  // The temporary file sits in the target's own folder, since rename replaces atomically only
  // within one file system. Process id and random number keep writers apart, and O_EXCL refuses a
  // name already in use.
  temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) StorageFailure("cannot create " + temp.filename().string(), errno);
  std::size_t put = 0;
  while (put < content.size()) {
    // write may take only part of the data: if 4096 of 10000 bytes went out, the next round starts
    // at offset 4096 with 5904 left.
    ssize_t n = ::write(fd, content.data() + put, content.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    put += static_cast<std::size_t>(n);
  }
  const int err = errno;
  // The data is flushed before the rename; otherwise a crash could leave the final name on a file
  // whose content never reached the disk.
  const bool ok = put == content.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    const int e = ok ? errno : err;
    ::unlink(temp.c_str());
    StorageFailure("cannot write " + path.filename().string(), e == 0 ? EIO : e);
  }
  // Flushing the folder makes the rename itself durable. This is a best effort: the new file is
  // already in place, so a failure here is not reported.
  if (int dfd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
}

std::vector<TaskRecord> ReadRecords() {
  std::optional<std::string> text = ReadSmallFile(RegistrationFile(), kMaxRegistrationFile);
  if (!text) return {};
  return Parse(*text).value_or(std::vector<TaskRecord>{});
}

// The lock spans reading, changing and writing; without it, two processes adding a task at the
// same time could each write a list lacking the other's. `change` runs under the lock, so it must
// not call UpdateRecords itself.
void UpdateRecords(const std::function<bool(std::vector<TaskRecord>&)>& change) {
  FileLock lock;
  const fs::path file = RegistrationFile();
  std::vector<TaskRecord> records;
  std::error_code ec;
  if (fs::exists(file, ec)) {
    std::optional<std::string> text = ReadSmallFile(file, kMaxRegistrationFile);
    std::optional<std::vector<TaskRecord>> parsed;
    if (text) parsed = Parse(*text);
    if (parsed) {
      records = std::move(*parsed);
    } else {
      // Unreadable: keep it for inspection rather than silently overwrite it.
      fs::rename(file, fs::path(file.string() + ".damaged"), ec);
    }
  }
  // A false result means nothing changed and saves the rewrite. If `change` or the write throws,
  // the lock is released by unwinding.
  if (change(records)) WriteFileAtomically(file, Serialize(records));
}

// The stored numbers are cast to the enums without a check, so a type or condition unknown to this
// layer passes through as its bare number.
Ref<BackgroundTaskRegistration> ToRegistration(const TaskRecord& r) {
  Ref<IBackgroundTrigger> trigger;
  switch (r.kind) {
    case TriggerKind::System:
      trigger = make<SystemTrigger>(static_cast<SystemTriggerType>(r.system_type), r.one_shot);
      break;
    case TriggerKind::Time: trigger = make<TimeTrigger>(r.freshness, r.one_shot); break;
    case TriggerKind::Maintenance: trigger = make<MaintenanceTrigger>(r.freshness, r.one_shot); break;
    case TriggerKind::PushNotification: trigger = make<PushNotificationTrigger>(r.target_app_id); break;
  }
  std::vector<SystemConditionType> conditions;
  for (std::int32_t c : r.conditions) conditions.push_back(static_cast<SystemConditionType>(c));
  return make<BackgroundTaskRegistration>(r.id, r.name, r.entry_point, trigger, std::move(conditions),
                                          r.cancel_on_condition_loss, r.spent);
}

}  // namespace platform::background::detail
