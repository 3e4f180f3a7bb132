// A small SQLite connection wrapper shared by the settings containers and the
// future-access list; not for use outside platform/storage.
//
// Every database is opened in WAL mode with a busy time-out, so the program
// and the background-task host can use it at the same time, and with
// synchronous=NORMAL: a committed transaction is in the write-ahead log when
// the commit returns, so it survives the process being killed at once; only
// a power loss or a crash of the system can take the last ones (the log is
// synced at each checkpoint, not at each commit). A file that is
// not a database (or is damaged beyond use) is moved aside to "<name>.corrupt"
// and a new one is made: the data in it is lost, but the program goes on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::storage::detail {

class SqliteDb;

// One prepared statement, taken from the connection's cache of prepared
// statements (prepared on first use of its text) and given back, reset and
// with its bindings cleared, by the destructor. A statement whose cached
// copy is in use (the same text twice at once) is prepared afresh and
// finalized by the destructor.
class SqliteStatement {
 public:
  SqliteStatement(SqliteDb& db, const char* sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  void BindInt64(int index, std::int64_t v);
  void BindBlob(int index, const void* data, std::size_t size);
  void BindNull(int index);
  // One step: true when a row is ready, false when done. Throws on failure.
  bool Step();

  std::int64_t ColumnInt64(int index) const;
  std::vector<std::uint8_t> ColumnBlob(int index) const;
  bool ColumnIsNull(int index) const;

 private:
  SqliteDb& db_;
  sqlite3_stmt* stmt_ = nullptr;
  bool* in_use_ = nullptr;  // the cache's flag for a cached statement; null for a fresh one
};

class SqliteDb {
 public:
  // Opens (or creates) the database and runs `schema` (several statements).
  SqliteDb(std::filesystem::path path, const char* schema);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  void Exec(const char* sql);
  sqlite3* Handle() const { return db_; }
  const std::filesystem::path& Path() const { return path_; }
  // Whether the file this connection opened is still the one at Path() (not
  // deleted or replaced) and this is the process that opened it.
  bool StillCurrent() const;
  // Cheaper and without a path lookup: whether the file this connection
  // opened still has a name (not deleted, not replaced by another file put
  // at its path) and this is the process that opened it. A file renamed
  // away still counts.
  bool StillLinked() const;
  // Throws the platform exception for a SQLite result code.
  [[noreturn]] void Fail(int rc) const;

 private:
  friend class SqliteStatement;
  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
  };
  void Open();
  void FinalizeCached() noexcept;
  std::map<std::string, Cached, std::less<>> cached_;
  std::filesystem::path path_;
  const char* schema_;
  sqlite3* db_ = nullptr;
  std::uint64_t dev_ = 0, ino_ = 0;
  long pid_ = 0;
  std::uint64_t forks_ = 0;  // forks counted when it was opened
  int probe_fd_ = -1;        // an O_PATH descriptor of the file, for StillLinked
};

// One write transaction (BEGIN IMMEDIATE): Commit() ends it; a transaction
// not committed is rolled back by the destructor (a failed rollback is
// ignored there: SQLite has then rolled back already or the connection is
// being given up).
class SqliteTransaction {
 public:
  explicit SqliteTransaction(SqliteDb& db);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;
  // Throws the storage failure when the commit fails (the transaction is
  // then rolled back by the destructor).
  void Commit();

 private:
  SqliteDb& db_;
  bool open_ = true;
};

// A connection per database path that follows the data root: Get() reopens
// when the data root moved or the file was removed under it. Thread-safe: the
// returned lock serialises use of the connection within this process.
class SqliteConnectionCache {
 public:
  SqliteConnectionCache(std::function<std::filesystem::path()> path_fn, const char* schema)
      : path_fn_(std::move(path_fn)), schema_(schema) {}
  // Runs fn with the connection, under the cache's lock.
  void With(const std::function<void(SqliteDb&)>& fn);

 private:
  std::function<std::filesystem::path()> path_fn_;
  const char* schema_;
  std::mutex lock_;
  std::unique_ptr<SqliteDb> db_;
};

}  // namespace platform::storage::detail
