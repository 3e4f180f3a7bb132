/*
 * Keeps settings in a memory view backed by SQLite, with a journal file that makes each write
 * durable before the slower database commit. Write appends to the journal and marks the entry
 * dirty; a writer thread gathers dirty entries into one transaction, deletes the journals they
 * came from, then looks for changes made by other processes. Journals left by a dead process are
 * replayed when a database is opened and on each poll. Locks are taken in the order flush_lock_,
 * lock_, db_lock_; lock_ guards the view and the journals, db_lock_ the use of the connection.
 */
#include "platform/storage/settings_value_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "platform/core/box.h"
#include "platform/core/byte_order.h"
#include "platform/storage/data_root.h"

namespace platform::storage::detail {

namespace {

// The folded key is the primary key, so INSERT OR REPLACE overwrites the value and the spelling of
// an existing setting in one step.
constexpr const char* kSettingsValuesSchema =
    "CREATE TABLE IF NOT EXISTS settings_values ("
    "  fold BLOB PRIMARY KEY NOT NULL,"  // the key after case folding, UTF-16LE
    "  key BLOB NOT NULL,"               // the key as last written, UTF-16LE
    "  kind INTEGER NOT NULL,"           // PropertyType of the value
    "  value"                            // INTEGER for numbers, BLOB otherwise
    ") WITHOUT ROWID;";

// The kinds whose rows hold a blob.
bool IsBlobKind(std::int64_t kind) {
  return kind == static_cast<std::int64_t>(PropertyType::String) || kind == static_cast<std::int64_t>(PropertyType::Guid) ||
         kind == static_cast<std::int64_t>(PropertyType::UInt8Array);
}

// Atomic because the writer thread loads both intervals each round while SetSettingsWriteIntervals
// may be storing new ones.
std::atomic<int> g_write_delay_ms{20};
std::atomic<int> g_poll_ms{50};

// The bound applies to clean entries only: entries waiting for the database stay in the view even
// beyond it.
constexpr std::size_t kMaxKeptValues = 4096;

// A journal larger than this is not read (no settings file grows so big).
constexpr std::size_t kMaxJournalBytes = 64u << 20;
// A journal's name is the database's name, this infix, the process id and a sequence number, for
// example "local.db.pending.4711.2".
constexpr std::string_view kJournalInfix = ".pending.";

// Detects a cut or damaged record. The multiplication wraps modulo 2^32, which unsigned arithmetic
// defines.
std::uint32_t Fnv1a(const std::uint8_t* p, std::size_t n) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

void AppendBytes(std::vector<std::uint8_t>& out, const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}

bool ReadString(bytes::ByteReader& r, std::string& out) {
  std::uint32_t n = 0;
  const std::uint8_t* p = nullptr;
  if (!r.ReadLE32(n) || !r.ReadSpan(n, p)) return false;
  out.assign(reinterpret_cast<const char*>(p), n);
  return true;
}

// Carries on after short writes and interrupted calls. On false, part of the data may already be
// in the file, so the caller must stop appending to it.
bool TryWriteAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

// ---- journal records ------------------------------------------------------
// A record: payload length (LE32), payload, FNV-1a of the payload (LE32).
// Payload: fold and spelled key (each LE32 length + bytes), flags (bit 0:
// a value follows; bit 1: it is a blob; bit 2: it is NULL), kind (LE64),
// then the integer (LE64) or the blob (LE32 length + bytes).

std::vector<std::uint8_t> EncodeJournalRecord(const SettingWrite& write) {
  std::vector<std::uint8_t> payload;
  // Besides the two keys and the blob, the fixed fields take at most 25 bytes (4 + 4 + 1 + 8 + 8),
  // so 32 avoids a second allocation.
  payload.reserve(32 + write.fold.size() + write.spelled.size() + (write.value ? write.value->blob.size() : 0));
  bytes::AppendLE32(payload, static_cast<std::uint32_t>(write.fold.size()));
  AppendBytes(payload, write.fold.data(), write.fold.size());
  bytes::AppendLE32(payload, static_cast<std::uint32_t>(write.spelled.size()));
  AppendBytes(payload, write.spelled.data(), write.spelled.size());
  const SettingValue* v = write.value ? &*write.value : nullptr;
  // A removal has flags 0, an integer 1, a blob 3 and a NULL integer 5.
  std::uint8_t flags = v ? 1 : 0;
  if (v && v->is_blob) flags |= 2;
  if (v && v->is_null) flags |= 4;
  payload.push_back(flags);
  if (v) {
    bytes::AppendLE64(payload, static_cast<std::uint64_t>(v->kind));
    if (v->is_blob) {
      bytes::AppendLE32(payload, static_cast<std::uint32_t>(v->blob.size()));
      AppendBytes(payload, v->blob.data(), v->blob.size());
    } else {
      bytes::AppendLE64(payload, static_cast<std::uint64_t>(v->integer));
    }
  }
  std::vector<std::uint8_t> record;
  record.reserve(payload.size() + 8);
  // The frame adds 8 bytes. Removing a one-letter key gives a payload of 4 + 2 + 4 + 2 + 1 = 13
  // bytes and a record of 21.
  bytes::AppendLE32(record, static_cast<std::uint32_t>(payload.size()));
  record.insert(record.end(), payload.begin(), payload.end());
  bytes::AppendLE32(record, Fnv1a(payload.data(), payload.size()));
  return record;
}

// Returns the complete records up to the first one that fails a check. Nothing after that is
// tried, because the start of the next record is known only from the length of the one before it.
std::vector<SettingWrite> ParseJournal(const std::uint8_t* data, std::size_t size) {
  std::vector<SettingWrite> out;
  bytes::ByteReader records(data, size);
  while (!records.AtEnd()) {
    std::uint32_t length = 0, sum = 0;
    const std::uint8_t* payload = nullptr;
    if (!records.ReadLE32(length) || !records.ReadSpan(length, payload) || !records.ReadLE32(sum)) break;
    if (Fnv1a(payload, length) != sum) break;
    bytes::ByteReader r(payload, length);
    SettingWrite w;
    std::uint8_t flags = 0;
    if (!ReadString(r, w.fold) || !ReadString(r, w.spelled) || !r.ReadU8(flags)) break;
    // An empty key, an unknown flag bit, or a blob or NULL flag without the value flag marks a
    // record that EncodeJournalRecord would not write for a valid key.
    if (w.fold.empty() || (flags & ~7) != 0 || (flags != 0 && (flags & 1) == 0)) break;
    if (flags & 1) {
      SettingValue v;
      std::uint64_t kind = 0;
      if (!r.ReadLE64(kind)) break;
      v.kind = static_cast<std::int64_t>(kind);
      v.is_blob = (flags & 2) != 0;
      v.is_null = (flags & 4) != 0;
      if (v.is_blob) {
        std::uint32_t n = 0;
        if (!r.ReadLE32(n) || !r.ReadBytes(n, v.blob)) break;
      } else {
        std::uint64_t integer = 0;
        if (!r.ReadLE64(integer)) break;
        v.integer = static_cast<std::int64_t>(integer);
      }
      w.value = std::move(v);
    }
    // Bytes left over in the payload mean that the fields and the length disagree, so the record
    // is refused despite its matching checksum.
    if (!r.AtEnd()) break;
    out.push_back(std::move(w));
  }
  return out;
}

void SetSettingsWriteIntervals(std::chrono::milliseconds writeDelay, std::chrono::milliseconds poll) {
  // At least 1 ms, since a zero wait would make the writer thread spin. A new interval is picked
  // up at the start of its next round.
  g_write_delay_ms.store(static_cast<int>(std::max<std::int64_t>(1, writeDelay.count())));
  g_poll_ms.store(static_cast<int>(std::max<std::int64_t>(1, poll.count())));
}

// ---- the store ------------------------------------------------------------

SettingsValueStore::SettingsValueStore(std::function<std::filesystem::path()> path_fn)
    : path_fn_(std::move(path_fn)), owner_pid_(static_cast<long>(::getpid())) {}

SettingsValueStore::~SettingsValueStore() {
  {
    // stop_ is set under the lock the writer waits with, so the change cannot fall between its
    // check and its sleep and be missed.
    std::lock_guard<std::mutex> g(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (writer_.joinable()) {
    if (owner_pid_ == static_cast<long>(::getpid())) writer_.join();
    else writer_.detach();  // a copy inherited through fork(): the thread is not in this process
  }
  // A forked child leaves here, before it could flush the parent's pending writes or touch the
  // parent's journals.
  if (owner_pid_ != static_cast<long>(::getpid())) return;
  try {
    std::lock_guard<std::mutex> f(flush_lock_);
    FlushUnderFlushLock(false);
  } catch (...) {
  }
  // What could not be flushed stays in its journal for the next process.
  CloseJournal(journal_, false);
  // After a successful flush there is no journal left, and these calls do nothing.
  for (auto& j : retired_) CloseJournal(j, false);
}

// Asks for the path again only when the data root's version has moved or no path is known yet.
// False means that Prepare has to open a database. The caller holds lock_.
bool SettingsValueStore::CurrentLocked() {
  const std::uint64_t version = DataRootVersion();
  if (version != root_version_ || wanted_path_.empty()) {
    wanted_path_ = path_fn_();
    root_version_ = version;
  }
  return db_ && db_->Path() == wanted_path_ && db_->StillLinked();
}

void SettingsValueStore::Prepare(std::unique_lock<std::mutex>& lk) {
  if (CurrentLocked()) return;
  // flush_lock_ ranks before lock_. Waiting for it with lock_ held would deadlock with a flush
  // that already has flush_lock_ and wants lock_.
  lk.unlock();
  {
    std::lock_guard<std::mutex> f(flush_lock_);
    std::lock_guard<std::mutex> g(lock_);
    // Checked again, because another thread may have made the switch while lock_ was free.
    if (!CurrentLocked()) SwitchLocked();
  }
  lk.lock();
}

// Needs both flush_lock_ and lock_. Holding the first means that no flush is running, so the dirty
// entries are everything still to be saved.
void SettingsValueStore::SwitchLocked() {
  if (db_) {
    // Pending writes belong to the database they were made in.
    std::vector<SettingWrite> batch;
    for (auto& [fold, e] : cache_) {
      if (e.dirty) batch.push_back(SettingWrite{fold, e.spelled, e.value});
    }
    bool written = true;
    try {
      std::lock_guard<std::mutex> d(db_lock_);
      WriteBatch(*db_, batch);
    } catch (...) {
      written = false;  // gone with its file; the journals keep them for that folder
    }
    CloseJournal(journal_, written);
    for (auto& j : retired_) CloseJournal(j, written);
    retired_.clear();
  }
  cache_.clear();
  dirty_count_ = 0;
  // Tells a poll that began on the old database that its findings no longer apply.
  ++generation_;
  data_version_ = -1;
  // A poll may still hold its own reference, which keeps the old connection alive until it is
  // done. If a later step throws, db_ stays empty and the next call tries the switch again.
  db_.reset();
  // The path again: it makes the folder anew when it was removed.
  wanted_path_ = path_fn_();
  root_version_ = DataRootVersion();
  auto db = std::make_shared<SqliteDb>(wanted_path_, kSettingsValuesSchema);
  std::vector<SettingWrite> live;
  {
    std::lock_guard<std::mutex> d(db_lock_);
    try {
      ReplayOrphans(*db, &live);
    } catch (...) {
      // Left for the writer thread's next look.
    }
    // What other processes commit from now on changes this number.
    SqliteStatement st(*db, "PRAGMA data_version");
    if (st.Step()) data_version_ = st.ColumnInt64(0);
  }
  db_ = std::move(db);
  // Another process's writes not yet in the database are seen at once; they
  // are dropped from the view like any value read when the database changes.
  for (SettingWrite& w : live) cache_[w.fold] = Entry{std::move(w.spelled), std::move(w.value), false, false};
  // Started after the first successful opening, so a store that is never used has no thread; later
  // switches keep the same one.
  if (!writer_.joinable() && !stop_) writer_ = std::thread([this] { Run(); });
}

std::optional<SettingValue> SettingsValueStore::ReadDatabase(SqliteDb& db, const std::string& fold) {
  SqliteStatement st(db, "SELECT kind, value FROM settings_values WHERE fold = ?1");
  st.BindBlob(1, fold.data(), fold.size());
  if (!st.Step()) return std::nullopt;
  SettingValue v;
  v.kind = st.ColumnInt64(0);
  v.is_blob = IsBlobKind(v.kind);
  v.is_null = st.ColumnIsNull(1);
  if (!v.is_null) {
    if (v.is_blob) v.blob = st.ColumnBlob(1);
    else v.integer = st.ColumnInt64(1);
  }
  return v;
}

void SettingsValueStore::WriteBatch(SqliteDb& db, const std::vector<SettingWrite>& batch) {
  if (batch.empty()) return;
  // The whole batch shares one transaction, and Commit is reached only after every statement has
  // run.
  SqliteTransaction transaction(db);
  for (const SettingWrite& w : batch) {
    if (!w.value) {
      SqliteStatement st(db, "DELETE FROM settings_values WHERE fold = ?1");
      st.BindBlob(1, w.fold.data(), w.fold.size());
      st.Step();
      continue;
    }
    SqliteStatement st(db,
                       "INSERT OR REPLACE INTO settings_values (fold, key, kind, value) "
                       "VALUES (?1, ?2, ?3, ?4)");
    st.BindBlob(1, w.fold.data(), w.fold.size());
    st.BindBlob(2, w.spelled.data(), w.spelled.size());
    st.BindInt64(3, w.value->kind);
    if (w.value->is_null) st.BindNull(4);
    else if (w.value->is_blob) st.BindBlob(4, w.value->blob.data(), w.value->blob.size());
    else st.BindInt64(4, w.value->integer);
    st.Step();
  }
  transaction.Commit();
}

std::optional<SettingValue> SettingsValueStore::Read(const std::string& fold) {
  std::unique_lock<std::mutex> lk(lock_);
  Prepare(lk);
  auto it = cache_.find(fold);
  // A hit may hold no value: a known absence or a pending removal is answered without asking the
  // database.
  if (it != cache_.end()) return it->second.value;
  std::optional<SettingValue> v;
  {
    std::lock_guard<std::mutex> d(db_lock_);
    v = ReadDatabase(*db_, fold);
  }
  // Values read are kept up to a bound (keys are a program's own names, but
  // reads of absent ones should not grow the view without end).
  if (cache_.size() >= kMaxKeptValues) DropCleanLocked();
  // The spelling is left empty because a clean entry is not written back; Write fills it in before
  // marking the entry dirty.
  cache_.emplace(fold, Entry{std::string(), v, false, false});
  return v;
}

bool SettingsValueStore::Write(SettingWrite write) {
  std::unique_lock<std::mutex> lk(lock_);
  Prepare(lk);
  auto it = cache_.find(write.fold);
  bool existed;
  if (it != cache_.end()) {
    existed = it->second.value.has_value();
  } else {
    std::lock_guard<std::mutex> d(db_lock_);
    existed = ReadDatabase(*db_, write.fold).has_value();
  }
  // The journal comes before the view, so a value becomes visible to readers only once it has been
  // recorded.
  if (!AppendJournalLocked(EncodeJournalRecord(write))) {
    // No journal (the folder cannot take the file): the write goes into the
    // database at once, as one transaction, after every earlier one.
    lk.unlock();
    std::lock_guard<std::mutex> f(flush_lock_);
    // Throws when the earlier writes cannot be saved, and then this one is not applied either.
    FlushUnderFlushLock(true);
    std::lock_guard<std::mutex> g(lock_);
    {
      std::lock_guard<std::mutex> d(db_lock_);
      WriteBatch(*db_, {write});
    }
    Entry& e = cache_[write.fold];
    // Another thread may have marked this key dirty since the flush. The clean entry below
    // replaces it, so it must leave the count.
    if (e.dirty) --dirty_count_;
    e = Entry{std::move(write.spelled), std::move(write.value), false, false};
    return existed;
  }
  Entry& e = cache_[write.fold];
  e.spelled = std::move(write.spelled);
  e.value = std::move(write.value);
  // Only the step from clean to dirty is counted, which keeps dirty_count_ equal to the number of
  // dirty entries. An entry may be in flight and dirty together; its newer value then goes out
  // with the next flush.
  if (!e.dirty) {
    e.dirty = true;
    // The writer needs waking only for the first dirty entry; with a higher count it is not in its
    // idle wait.
    if (++dirty_count_ == 1) wake_.notify_one();
  }
  return existed;
}

void SettingsValueStore::Flush() {
  std::lock_guard<std::mutex> f(flush_lock_);
  FlushUnderFlushLock(true);
}

void SettingsValueStore::WithDatabase(const std::function<void(SqliteDb&)>& fn, bool changes) {
  std::unique_lock<std::mutex> lk(lock_);
  Prepare(lk);
  lk.unlock();
  std::lock_guard<std::mutex> f(flush_lock_);
  // The bulk is written without lock_, so other threads can go on reading and writing meanwhile;
  // only what arrives after that is written with it held.
  FlushUnderFlushLock(true);
  lk.lock();
  // Writes made since the flush go in first as well.
  std::vector<SettingWrite> batch;
  for (auto& [fold, e] : cache_) {
    if (e.dirty) batch.push_back(SettingWrite{fold, e.spelled, e.value});
  }
  std::lock_guard<std::mutex> d(db_lock_);
  WriteBatch(*db_, batch);
  // Marks and journals are cleared only after the batch is committed. If WriteBatch throws, both
  // remain for a later attempt.
  for (auto& [fold, e] : cache_) e.dirty = false;
  dirty_count_ = 0;
  CloseJournal(journal_, true);
  for (auto& j : retired_) CloseJournal(j, true);
  retired_.clear();
  // Runs with all three locks held, so no write slips in between, and fn must not call back into
  // this store: the mutexes are not recursive.
  fn(*db_);
  // Any row may have changed, and commits on this connection do not move its own data_version, so
  // the poll would not notice.
  if (changes) cache_.clear();
}

// The caller holds flush_lock_ but not lock_, which is taken only to collect the batch and to
// record the outcome, not during the commit.
void SettingsValueStore::FlushUnderFlushLock(bool rethrow) {
  std::vector<SettingWrite> batch;
  std::vector<Journal> done;
  std::shared_ptr<SqliteDb> db;
  std::uint64_t generation;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!db_ || (dirty_count_ == 0 && retired_.empty() && journal_.fd < 0)) return;
    for (auto& [fold, e] : cache_) {
      if (!e.dirty) continue;
      batch.push_back(SettingWrite{fold, e.spelled, e.value});
      // Clearing dirty now lets a write made during the commit mark the entry again, while
      // in_flight keeps DropCleanLocked from discarding a value the database does not have yet.
      e.dirty = false;
      e.in_flight = true;
    }
    dirty_count_ = 0;
    // Retired in the same locked step that takes the batch, so later writes go to a new journal.
    // Deleting the old files after the commit therefore cannot lose a write that was not in the
    // batch.
    if (journal_.fd >= 0) retired_.push_back(journal_);
    journal_ = Journal{};
    done.swap(retired_);
    db = db_;
    generation = generation_;
  }
  bool ok = true;
  try {
    std::lock_guard<std::mutex> d(db_lock_);
    WriteBatch(*db, batch);
  } catch (...) {
    ok = false;
    if (rethrow) {
      std::lock_guard<std::mutex> g(lock_);
      if (generation == generation_) {
        for (auto& w : batch) {
          auto it = cache_.find(w.fold);
          if (it == cache_.end()) continue;
          it->second.in_flight = false;
          if (!it->second.dirty) {
            it->second.dirty = true;
            ++dirty_count_;
          }
        }
      }
      // The journals go back on the list, so the files stay until a later commit covers their
      // writes.
      retired_.insert(retired_.end(), done.begin(), done.end());
      throw;
    }
  }
  std::lock_guard<std::mutex> g(lock_);
  if (generation == generation_) {
    for (auto& w : batch) {
      auto it = cache_.find(w.fold);
      if (it == cache_.end()) continue;
      it->second.in_flight = false;
      // An entry rewritten during the commit is already dirty and counted; counting it again would
      // leave the count above zero for good.
      if (!ok && !it->second.dirty) {
        it->second.dirty = true;
        ++dirty_count_;
      }
    }
  }
  if (ok) {
    for (auto& j : done) CloseJournal(j, true);
  } else {
    retired_.insert(retired_.end(), done.begin(), done.end());
  }
}

bool SettingsValueStore::AppendJournalLocked(const std::vector<std::uint8_t>& record) {
  if (journal_.fd < 0) {
    std::filesystem::path path = db_->Path();
    path += std::string(kJournalInfix) + std::to_string(::getpid()) + "." + std::to_string(++journal_seq_);
    // O_EXCL refuses a name left over from an earlier process with the same id. This write then
    // goes straight to the database, and the next attempt uses the next number.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The lock lasts as long as the descriptor and ends with the process, even a killed one. That
    // is how others tell a live journal from an orphan.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      ::unlink(path.c_str());
      return false;
    }
    journal_ = Journal{fd, std::move(path)};
  }
  if (TryWriteAll(journal_.fd, record.data(), record.size())) return true;
  // A cut record ends what can be read of this file: later writes go to a
  // new one, and this one stays until its writes are in the database.
  retired_.push_back(journal_);
  journal_ = Journal{};
  return false;
}

void SettingsValueStore::CloseJournal(Journal& journal, bool remove) noexcept {
  // A closed journal is reset to no descriptor, so closing it again is harmless.
  if (journal.fd < 0) return;
  if (remove) ::unlink(journal.path.c_str());  // before the lock goes, so no one replays it
  ::close(journal.fd);
  journal = Journal{};
}

// Applies and deletes the journals of ended processes, and returns whether there were any. With
// `live` given, it also collects the writes of journals still in use, without storing them. The
// caller holds db_lock_.
bool SettingsValueStore::ReplayOrphans(SqliteDb& db, std::vector<SettingWrite>* live) {
  const std::filesystem::path folder = db.Path().parent_path();
  const std::string prefix = db.Path().filename().string() + std::string(kJournalInfix);
  struct Found {
    std::int64_t mtime_ns;
    std::uint64_t seq;
    std::string name;
  };
  std::vector<Found> found;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      std::string_view name(e->d_name);
      if (name.substr(0, prefix.size()) != prefix) continue;
      struct stat st;
      if (::stat((folder / e->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      std::uint64_t seq = 0;
      const auto dot = name.rfind('.');
      // Takes the digits after the last dot, so "local.db.pending.4711.12" gives 12. The number
      // decides only between equal modification times.
      for (char c : name.substr(dot + 1)) seq = c >= '0' && c <= '9' ? seq * 10 + static_cast<std::uint64_t>(c - '0') : seq;
      found.push_back(Found{static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, seq,
                            std::string(name)});
    }
    ::closedir(dir);
  }
  if (found.empty()) return false;
  // Oldest first, so for a key found in several journals the latest write is applied last and
  // wins.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.mtime_ns != b.mtime_ns ? a.mtime_ns < b.mtime_ns : a.seq < b.seq;
  });
  bool applied = false;
  for (const Found& f : found) {
    const std::filesystem::path path = folder / f.name;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // Held by a live process (this one included): not an orphan, but its
    // writes, not yet in the database, are what that process has set.
    const bool orphan = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!orphan && live == nullptr) {
      ::close(fd);
      continue;
    }
    struct stat st;
    std::vector<std::uint8_t> bytes;
    // The owner unlinks a journal before releasing its lock, so one opened just before that can be
    // locked here with no links left. Its writes are already in the database, and replaying them
    // could overwrite newer values.
    bool read_ok = ::fstat(fd, &st) == 0 && st.st_nlink > 0 && static_cast<std::size_t>(st.st_size) <= kMaxJournalBytes;
    if (read_ok) {
      bytes.resize(static_cast<std::size_t>(st.st_size));
      std::size_t got = 0;
      while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      bytes.resize(got);
    }
    if (!orphan) {
      // A record being appended right now reads as a cut tail and is left out.
      std::vector<SettingWrite> writes = ParseJournal(bytes.data(), bytes.size());
      live->insert(live->end(), std::make_move_iterator(writes.begin()), std::make_move_iterator(writes.end()));
      ::close(fd);
      continue;
    }
    try {
      // Committed before the file is unlinked. If the process ends in between, the next replay
      // repeats the same writes instead of losing them.
      WriteBatch(db, ParseJournal(bytes.data(), bytes.size()));
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::unlink(path.c_str());
    ::close(fd);
    applied = true;
  }
  return applied;
}

// Drops only what can be read from the database again. Dirty and in-flight entries may exist
// nowhere else but in a journal.
void SettingsValueStore::DropCleanLocked() {
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (!it->second.dirty && !it->second.in_flight) it = cache_.erase(it);
    else ++it;
  }
}

void SettingsValueStore::PollOthers() {
  std::shared_ptr<SqliteDb> db;
  std::uint64_t generation;
  {
    std::lock_guard<std::mutex> g(lock_);
    db = db_;
    generation = generation_;
  }
  if (!db) return;
  bool changed = false;
  std::int64_t version = -1;
  try {
    std::lock_guard<std::mutex> d(db_lock_);
    // Replayed rows are committed on this connection and do not move its data_version, so they
    // have to be reported separately.
    changed = ReplayOrphans(*db, nullptr);
    SqliteStatement st(*db, "PRAGMA data_version");
    if (st.Step()) version = st.ColumnInt64(0);
  } catch (...) {
    // The stored version is left alone, so the next round compares against it again.
    return;
  }
  std::lock_guard<std::mutex> g(lock_);
  if (generation != generation_) return;
  if (version != data_version_) {
    // A version of -1 means that there was nothing to compare with, so the first number is only
    // recorded.
    changed = changed || data_version_ != -1;
    data_version_ = version;
  }
  if (changed) DropCleanLocked();
}

void SettingsValueStore::Run() {
  std::unique_lock<std::mutex> lk(lock_);
  while (!stop_) {
    const auto delay = std::chrono::milliseconds(g_write_delay_ms.load());
    const auto poll = std::chrono::milliseconds(g_poll_ms.load());
    if (dirty_count_ == 0) wake_.wait_for(lk, poll, [&] { return stop_ || dirty_count_ > 0; });
    if (stop_) break;
    // Gather the writes of the next few milliseconds into one transaction.
    if (dirty_count_ > 0) wake_.wait_for(lk, delay, [&] { return stop_; });
    if (stop_) break;
    // Released because the flush takes flush_lock_ first, and both it and PollOthers lock lock_
    // themselves.
    lk.unlock();
    try {
      std::lock_guard<std::mutex> f(flush_lock_);
      // A failed flush leaves its entries dirty, so the next round skips the idle wait and tries
      // again after the write delay.
      FlushUnderFlushLock(false);
    } catch (...) {
    }
    PollOthers();
    lk.lock();
  }
}

}  // namespace platform::storage::detail
