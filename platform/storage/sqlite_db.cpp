/*
 * Opens SQLite databases, hands out reusable prepared statements, and turns SQLite result codes
 * into platform exceptions. Statements borrow from a cache held by their connection, so each must
 * be destroyed before the connection is. A connection records the file's device and inode and the
 * fork count when it opens; later checks compare these to detect a replaced file or a forked
 * child. The connection cache runs such a check before each use and reopens when it fails.
 */
#include "platform/storage/sqlite_db.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <system_error>

#include "platform/core/exception.h"
#include "platform/storage/data_root.h"
#include "platform/storage/storage_error.h"

namespace platform::storage::detail {

namespace {

// How long a connection waits for another process's lock before failing.
constexpr int kBusyTimeoutMs = 10000;

// Extended result codes are switched on in Open, so only the low byte names the basic error. For
// example, SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY.
HRESULT HResultFromSqlite(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return HRESULT_FROM_WIN32(32);  // ERROR_SHARING_VIOLATION
    case SQLITE_FULL: return E_DISK_FULL;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN: return E_ACCESSDENIED;
    case SQLITE_NOMEM: return E_OUTOFMEMORY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return HRESULT_FROM_WIN32(1392);  // ERROR_FILE_CORRUPT
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
    case SQLITE_MISMATCH: return E_INVALIDARG;
    default: return E_FAIL;
  }
}

// Forks of this process so far (counted in the child), so a connection can
// tell it was inherited without asking the system for the process id.
std::atomic<std::uint64_t> g_forks{0};
void CountFork() { g_forks.fetch_add(1, std::memory_order_relaxed); }
// The static registers the fork handler once, on the first call. Open calls this before it stores
// the count, so a child forked later sees a higher number than the connection holds.
std::uint64_t ForkCount() {
  static const int registered = ::pthread_atfork(nullptr, nullptr, &CountFork);
  (void)registered;
  return g_forks.load(std::memory_order_relaxed);
}

bool IsCorrupt(int rc) { return (rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB; }

}  // namespace

// ---- SqliteStatement -----------------------------------------------------

SqliteStatement::SqliteStatement(SqliteDb& db, const char* sql) : db_(db) {
  auto found = db.cached_.find(std::string_view(sql));
  if (found != db.cached_.end() && !found->second.in_use) {
    stmt_ = found->second.stmt;
    in_use_ = &found->second.in_use;
    *in_use_ = true;
    return;
  }
  // Only a statement that will enter the cache is prepared as persistent. When the cached copy is
  // busy, in_use_ stays null, which tells the destructor to finalize this one.
  int rc = sqlite3_prepare_v3(db.Handle(), sql, -1, found == db.cached_.end() ? SQLITE_PREPARE_PERSISTENT : 0,
                              &stmt_, nullptr);
  if (rc != SQLITE_OK) db.Fail(rc);
  if (found == db.cached_.end()) {
    // Map nodes do not move when others are inserted, so the pointer to in_use stays valid until
    // FinalizeCached clears the map.
    auto& slot = db.cached_[std::string(sql)];
    slot.stmt = stmt_;
    slot.in_use = true;
    in_use_ = &slot.in_use;
  }
}

SqliteStatement::~SqliteStatement() {
  if (in_use_ == nullptr) {
    sqlite3_finalize(stmt_);
    return;
  }
  // The reset ends the statement's execution, so a SELECT abandoned before its last row does not
  // keep a read transaction open while it waits in the cache.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  *in_use_ = false;
}

void SqliteStatement::BindInt64(int index, std::int64_t v) {
  int rc = sqlite3_bind_int64(stmt_, index, v);
  if (rc != SQLITE_OK) db_.Fail(rc);
}

void SqliteStatement::BindBlob(int index, const void* data, std::size_t size) {
  // A zero-length blob still binds as a blob, not as NULL.
  static const std::uint8_t kEmpty = 0;
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go away as soon as
  // this returns.
  int rc = sqlite3_bind_blob64(stmt_, index, size ? data : &kEmpty, size, SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) db_.Fail(rc);
}

void SqliteStatement::BindNull(int index) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) db_.Fail(rc);
}

bool SqliteStatement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_.Fail(rc);
}

std::int64_t SqliteStatement::ColumnInt64(int index) const { return sqlite3_column_int64(stmt_, index); }

std::vector<std::uint8_t> SqliteStatement::ColumnBlob(int index) const {
  const void* p = sqlite3_column_blob(stmt_, index);
  int n = sqlite3_column_bytes(stmt_, index);
  // SQLite gives a null pointer for a zero-length blob as well as for NULL, so both come back
  // empty; ColumnIsNull tells them apart.
  if (p == nullptr || n <= 0) return {};
  const auto* b = static_cast<const std::uint8_t*>(p);
  return std::vector<std::uint8_t>(b, b + n);
}

bool SqliteStatement::ColumnIsNull(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

// ---- SqliteDb ------------------------------------------------------------

SqliteDb::SqliteDb(std::filesystem::path path, const char* schema) : path_(std::move(path)), schema_(schema) {
  // The destructor does not run when the constructor throws, so failed opens are cleaned up here.
  // Statements are finalized before the handle is closed.
  auto close = [this] {
    FinalizeCached();
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
  };
  try {
    Open();
    return;
  } catch (const Exception& e) {
    close();
    if (e.HResult() != HRESULT_FROM_WIN32(1392)) throw;
  }
  // Not a database: keep it aside for inspection and start afresh.
  std::error_code ec;
  std::filesystem::path aside = path_;
  aside += ".corrupt";
  std::filesystem::rename(path_, aside, ec);
  // A write-ahead log left from the old file must not be paired with the new database.
  for (const char* suffix : {"-wal", "-shm"}) {
    std::filesystem::path extra = path_;
    extra += suffix;
    std::filesystem::remove(extra, ec);
  }
  try {
    Open();
  } catch (...) {
    close();
    throw;
  }
}

SqliteDb::~SqliteDb() {
  // A forked child has its own copy of this descriptor, so it is closed in either process.
  if (probe_fd_ >= 0) ::close(probe_fd_);
  // A connection inherited through fork() belongs to the parent: leave it.
  if (db_ != nullptr && pid_ == static_cast<long>(::getpid())) {
    FinalizeCached();
    sqlite3_close_v2(db_);
  }
}

void SqliteDb::FinalizeCached() noexcept {
  for (auto& [sql, cached] : cached_) sqlite3_finalize(cached.stmt);
  cached_.clear();
}

void SqliteDb::Open() {
  // A new database is created with the rights it keeps (SQLite gives its
  // WAL and shared-memory files the database's rights).
  if (const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, CreationMode(path_, false));
      fd >= 0)
    ::close(fd);
  // For an existing file the exclusive create above fails and is ignored; a real access problem
  // surfaces here.
  int rc = sqlite3_open_v2(path_.c_str(), &db_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
  pid_ = static_cast<long>(::getpid());
  forks_ = ForkCount();
  // Set before the first statements, so that the journal-mode switch and the schema also wait for
  // another process's lock.
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db_, 1);
  Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
  // This runs at every open, so the schema has to accept a database that already has its tables.
  Exec(schema_);
  struct stat st;
  if (::stat(path_.c_str(), &st) == 0) {
    dev_ = static_cast<std::uint64_t>(st.st_dev);
    ino_ = static_cast<std::uint64_t>(st.st_ino);
  }
  if (probe_fd_ >= 0) ::close(probe_fd_);
  probe_fd_ = ::open(path_.c_str(), O_PATH | O_CLOEXEC);
}

void SqliteDb::Exec(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
}

bool SqliteDb::StillLinked() const {
  if (forks_ != ForkCount() || probe_fd_ < 0) return false;
  struct stat st;
  // When another file is renamed over the path, the old inode loses its last name and its link
  // count drops to 0.
  if (::fstat(probe_fd_, &st) != 0 || st.st_nlink == 0) return false;
  return static_cast<std::uint64_t>(st.st_dev) == dev_ && static_cast<std::uint64_t>(st.st_ino) == ino_;
}

bool SqliteDb::StillCurrent() const {
  if (forks_ != ForkCount()) return false;
  struct stat st;
  if (::stat(path_.c_str(), &st) != 0) return false;
  return static_cast<std::uint64_t>(st.st_dev) == dev_ && static_cast<std::uint64_t>(st.st_ino) == ino_;
}

void SqliteDb::Fail(int rc) const {
  // The constructor recognises this HRESULT and moves the file aside; other failures leave the
  // file where it is.
  if (IsCorrupt(rc)) throw COMException(HRESULT_FROM_WIN32(1392));
  ThrowHResult(HResultFromSqlite(rc));
}

// ---- SqliteTransaction ---------------------------------------------------

SqliteTransaction::SqliteTransaction(SqliteDb& db) : db_(db) {
  // IMMEDIATE takes the write lock now, so waiting for another writer happens here and not halfway
  // through the batch. If this throws, no destructor runs and no rollback is tried.
  SqliteStatement begin(db_, "BEGIN IMMEDIATE");
  begin.Step();
}

SqliteTransaction::~SqliteTransaction() {
  if (!open_) return;
  try {
    SqliteStatement rollback(db_, "ROLLBACK");
    rollback.Step();
  } catch (...) {
  }
}

void SqliteTransaction::Commit() {
  SqliteStatement commit(db_, "COMMIT");
  commit.Step();
  // Reached only when COMMIT succeeded; after a throw open_ stays true and the destructor rolls
  // back.
  open_ = false;
}

// ---- SqliteConnectionCache ----------------------------------------------

void SqliteConnectionCache::With(const std::function<void(SqliteDb&)>& fn) {
  // The lock is held while fn runs, so fn must not call With on the same cache: the mutex is not
  // recursive.
  std::lock_guard<std::mutex> g(lock_);
  std::filesystem::path path = path_fn_();
  if (!db_ || db_->Path() != path || !db_->StillCurrent()) {
    // The old connection is closed first. If opening the new one throws, db_ stays null and the
    // next call tries again.
    db_.reset();
    db_ = std::make_unique<SqliteDb>(path, schema_);
  }
  fn(*db_);
}

}  // namespace platform::storage::detail
