// The values of one settings database (settings/local.db or roaming.db) as
// this process sees them; not for use outside platform/storage.
//
// Callers read and write settings freely (the activity stamp, statistics,
// the GUI), so a value is not one SQLite transaction of its own. Instead:
// - A write goes into this process's view of the values at once (the next
//   read in this process sees it) and, before Write returns, is appended
//   with one write() to this process's journal file beside the database
//   ("<db>.pending.<pid>.<n>", locked with flock while this process lives).
//   Once write() returns the record is in the system's file cache: it
//   survives this process being killed at any moment after.
// - A writer thread moves the writes into the database in one transaction
//   at most `write delay` after the first of them (20 ms unless set), then
//   drops the journal file; a second process (the background-task host)
//   reads them from then on. Flush() does the same at once; Keys, Size and
//   Clear (WithDatabase) and the destructor flush first.
// - A journal whose owner died (its flock can be taken) is replayed into
//   the database, in the order it was written, by the next process that
//   opens the database and by the writer thread of any process that has it
//   open (every poll interval, 50 ms unless set). A process that opens the
//   database also reads the journals of the live ones, so it sees at once
//   what they set just before.
// - Values read from the database are kept; the writer thread drops the ones
//   it has not written itself when another process has changed the database
//   (PRAGMA data_version, every poll interval), so a write by the other
//   process is seen here within about one poll interval.
// A journal record is checked (length and FNV-1a sum): a cut or damaged
// tail is ignored, never applied. Known limit: when this process is killed,
// its last writes are replayed when next seen, and so can overwrite a value
// another live process wrote to the same key during those last milliseconds.
//
// Follows the data root: when it moves, or the database file is removed or
// replaced, pending writes go into the old database and the view starts
// afresh (a file renamed away is not noticed). Thread-safe. Read and Write
// throw the storage failure when the database cannot be opened or read.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/storage/sqlite_db.h"

namespace platform::storage::detail {

// A value as a row holds it: its kind (PropertyType), and an integer or a blob.
struct SettingValue {
  std::int64_t kind = 0;
  bool is_blob = false;
  bool is_null = false;  // a row whose value column is NULL (read back as nothing)
  std::int64_t integer = 0;
  std::vector<std::uint8_t> blob;
};

// One write: the folded key (the row's identity), the key as spelled, and the
// value (nothing: the key is removed). Keys are UTF-16LE bytes.
struct SettingWrite {
  std::string fold;
  std::string spelled;
  std::optional<SettingValue> value;
};

// The journal's record of one write, and the records of a journal's bytes in
// order (up to the first cut or damaged record; never throws).
std::vector<std::uint8_t> EncodeJournalRecord(const SettingWrite& write);
std::vector<SettingWrite> ParseJournal(const std::uint8_t* data, std::size_t size);

// The writer's intervals for every store of this process (tests shorten them).
void SetSettingsWriteIntervals(std::chrono::milliseconds writeDelay, std::chrono::milliseconds poll);

class SettingsValueStore {
 public:
  // `path_fn` answers the database's path under the current data root.
  explicit SettingsValueStore(std::function<std::filesystem::path()> path_fn);
  ~SettingsValueStore();
  SettingsValueStore(const SettingsValueStore&) = delete;
  SettingsValueStore& operator=(const SettingsValueStore&) = delete;

  // The value stored under the folded key; nothing when absent.
  std::optional<SettingValue> Read(const std::string& fold);
  // Stores (or removes) a value; true when a value was there before.
  bool Write(SettingWrite write);
  // Every pending write into the database now; throws when it fails (the
  // writes stay pending and journaled).
  void Flush();
  // Runs fn on the database once every pending write is in it, under the
  // connection's lock; when `changes`, the values kept here are dropped after.
  void WithDatabase(const std::function<void(SqliteDb&)>& fn, bool changes);

 private:
  struct Entry {
    std::string spelled;
    std::optional<SettingValue> value;
    bool dirty = false;      // written here, not yet taken by a flush
    bool in_flight = false;  // taken by the running flush, not yet committed
  };
  struct Journal {
    int fd = -1;
    std::filesystem::path path;
  };

  // With lock_ held: whether the open database is still the one to use.
  bool CurrentLocked();
  // Makes the database current; lk holds lock_ on entry and on return.
  void Prepare(std::unique_lock<std::mutex>& lk);
  // With flush_lock_ and lock_ held: pending writes into the old database,
  // then the new one opened and the view emptied.
  void SwitchLocked();
  // With flush_lock_ held: pending writes into the database.
  void FlushUnderFlushLock(bool rethrow);
  std::optional<SettingValue> ReadDatabase(SqliteDb& db, const std::string& fold);
  void WriteBatch(SqliteDb& db, const std::vector<SettingWrite>& batch);
  // With lock_ held: appends the record to this process's journal.
  bool AppendJournalLocked(const std::vector<std::uint8_t>& record);
  static void CloseJournal(Journal& journal, bool remove) noexcept;
  // Replays the journals of dead processes; true when any was applied. With
  // `live`, the writes in the journals of live processes are added to it.
  bool ReplayOrphans(SqliteDb& db, std::vector<SettingWrite>* live);
  // Drops what other processes may have changed (lock_ held).
  void DropCleanLocked();
  void Run();
  void PollOthers();

  std::function<std::filesystem::path()> path_fn_;
  std::uint64_t root_version_ = 0;
  std::filesystem::path wanted_path_;

  std::mutex flush_lock_;  // before lock_: one flush at a time
  std::mutex lock_;        // before db_lock_: the view, the journal, the thread
  std::mutex db_lock_;     // the connection
  std::condition_variable wake_;
  std::shared_ptr<SqliteDb> db_;
  std::unordered_map<std::string, Entry> cache_;
  std::size_t dirty_count_ = 0;
  std::uint64_t generation_ = 0;  // changes with the database
  std::int64_t data_version_ = -1;
  Journal journal_;
  std::vector<Journal> retired_;  // full journals whose writes are not yet committed
  std::uint64_t journal_seq_ = 0;
  std::thread writer_;
  bool stop_ = false;
  long owner_pid_ = 0;
};

}  // namespace platform::storage::detail
