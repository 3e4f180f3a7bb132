/*
 * Keeps items as rows of token, path, kind and metadata in a SQLite table that every method
 * reaches through one shared connection cache. Text and paths are bound as blobs, so lookups
 * compare exact bytes. Adding checks the item first, then tests the limit and writes within one
 * transaction. Reading back goes through Find, after which GetItem compares the stored kind with
 * what is on disk now and builds a new file or folder object; GetFile and GetFolder narrow that
 * result.
 */
#include "platform/storage/future_access_list.h"

#include <atomic>

#include "platform/core/box.h"
#include "platform/core/exception.h"
#include "platform/core/guid.h"
#include "platform/storage/data_root.h"
#include "platform/storage/sqlite_db.h"
#include "platform/storage/storage_internal.h"

namespace platform::storage {

namespace {

// AUTOINCREMENT keeps SQLite from reusing the seq of a deleted row, so sorting by seq gives the
// order of addition even after the newest entry was removed.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS access_list ("
    "  seq INTEGER PRIMARY KEY AUTOINCREMENT,"  // order of addition
    "  token BLOB NOT NULL UNIQUE,"             // UTF-16LE
    "  path BLOB NOT NULL,"                     // the path's bytes as the file system has them
    "  kind INTEGER NOT NULL,"                  // StorageItemTypes
    "  metadata BLOB NOT NULL"                  // UTF-16LE
    ");";

// Atomic because the test setter may change the limit while another thread is adding. Lowering it
// removes no rows; it just refuses new ones.
std::atomic<std::uint32_t> g_maximum{StorageItemAccessList::kMaximumItemsAllowed};

detail::SqliteConnectionCache& Cache() {
  static detail::SqliteConnectionCache cache([] { return SystemFolderPath() / "future_access.db"; }, kSchema);
  return cache;
}

// Bytes that do not convert from UTF-16LE give an empty string instead of an error.
String TextOf(const std::vector<std::uint8_t>& b) {
  auto s = detail::FromUtf16Le(b);
  return s ? String(std::move(*s)) : String();
}

// Takes the native bytes without any text conversion, so a file name that is not valid UTF-8
// survives the round trip. Find rebuilds the path from the same bytes.
std::vector<std::uint8_t> PathBytes(const std::filesystem::path& p) {
  const std::string& n = p.native();
  return std::vector<std::uint8_t>(n.begin(), n.end());
}

struct Stored {
  std::filesystem::path path;
  StorageItemTypes kind = StorageItemTypes::None;
};

// Looks at the database alone, never at the file system, so ContainsItem stays true for an item
// that has since been deleted from disk. An unknown token gives nothing.
std::optional<Stored> Find(const String& token) {
  std::optional<Stored> found;
  std::vector<std::uint8_t> t = detail::ToUtf16Le(token.View());
  Cache().With([&](detail::SqliteDb& db) {
    detail::SqliteStatement st(db, "SELECT path, kind FROM access_list WHERE token = ?1");
    st.BindBlob(1, t.data(), t.size());
    if (st.Step()) {
      std::vector<std::uint8_t> p = st.ColumnBlob(0);
      found = Stored{std::filesystem::path(std::string(p.begin(), p.end())),
                     static_cast<StorageItemTypes>(st.ColumnInt64(1))};
    }
  });
  return found;
}

void CheckItem(const Ref<IStorageItem>& item) {
  if (!item) throw NullReferenceException();
  // A relative path would depend on the working directory of whichever process reads the entry
  // later.
  if (item->FsPath().empty() || !item->FsPath().is_absolute()) throw InvalidArgumentException();
}

}  // namespace

String StorageItemAccessList::Add(const Ref<IStorageItem>& item, const String& metadata) {
  CheckItem(item);
  String token = Guid::NewGuid().ToString();
  std::vector<std::uint8_t> t = detail::ToUtf16Le(token.View());
  std::vector<std::uint8_t> p = PathBytes(item->FsPath());
  std::vector<std::uint8_t> m = detail::ToUtf16Le(metadata.View());
  Cache().With([&](detail::SqliteDb& db) {
    detail::SqliteTransaction transaction(db);
    {
      // The inner block destroys the count statement before the insert is prepared.
      detail::SqliteStatement count(db, "SELECT COUNT(*) FROM access_list");
      count.Step();
      // With a limit of 1000, a count of 999 passes and the insert makes it 1000; the next call
      // finds 1000 and throws before reaching Commit.
      if (count.ColumnInt64(0) >= MaximumItemsAllowed()) throw OutOfBoundsException();
    }
    detail::SqliteStatement st(db, "INSERT INTO access_list (token, path, kind, metadata) VALUES (?1, ?2, ?3, ?4)");
    st.BindBlob(1, t.data(), t.size());
    st.BindBlob(2, p.data(), p.size());
    st.BindInt64(3, static_cast<std::int64_t>(item->Type()));
    st.BindBlob(4, m.data(), m.size());
    st.Step();
    transaction.Commit();
  });
  return token;
}

void StorageItemAccessList::AddOrReplace(const String& token, const Ref<IStorageItem>& item, const String& metadata) {
  CheckItem(item);
  if (token.IsEmpty()) throw InvalidArgumentException();
  std::vector<std::uint8_t> t = detail::ToUtf16Le(token.View());
  std::vector<std::uint8_t> p = PathBytes(item->FsPath());
  std::vector<std::uint8_t> m = detail::ToUtf16Le(metadata.View());
  Cache().With([&](detail::SqliteDb& db) {
    detail::SqliteTransaction transaction(db);
    bool exists;
    {
      detail::SqliteStatement q(db, "SELECT 1 FROM access_list WHERE token = ?1");
      q.BindBlob(1, t.data(), t.size());
      exists = q.Step();
    }
    // Updating the row, rather than deleting and inserting it, preserves its seq and so its place
    // in Entries. The metadata is overwritten too: leaving that argument out replaces the old text
    // with an empty one.
    if (exists) {
      detail::SqliteStatement st(db, "UPDATE access_list SET path = ?2, kind = ?3, metadata = ?4 WHERE token = ?1");
      st.BindBlob(1, t.data(), t.size());
      st.BindBlob(2, p.data(), p.size());
      st.BindInt64(3, static_cast<std::int64_t>(item->Type()));
      st.BindBlob(4, m.data(), m.size());
      st.Step();
    } else {
      detail::SqliteStatement count(db, "SELECT COUNT(*) FROM access_list");
      count.Step();
      // The limit is tested in this branch alone, so a full list still accepts a replacement for a
      // token it already holds.
      if (count.ColumnInt64(0) >= MaximumItemsAllowed()) throw OutOfBoundsException();
      detail::SqliteStatement st(db,
                                 "INSERT INTO access_list (token, path, kind, metadata) VALUES (?1, ?2, ?3, ?4)");
      st.BindBlob(1, t.data(), t.size());
      st.BindBlob(2, p.data(), p.size());
      st.BindInt64(3, static_cast<std::int64_t>(item->Type()));
      st.BindBlob(4, m.data(), m.size());
      st.Step();
    }
    transaction.Commit();
  });
}

bool StorageItemAccessList::ContainsItem(const String& token) const { return Find(token).has_value(); }

Ref<IStorageItem> StorageItemAccessList::GetItem(const String& token) const {
  std::optional<Stored> s = Find(token);
  if (!s) throw InvalidArgumentException();
  StorageItemTypes now = detail::KindAt(s->path);
  if (now == StorageItemTypes::None) throw COMException(E_FILE_NOT_FOUND);
  // Something of another kind may have taken the path since it was stored: a folder entry whose
  // path now names a file ends here. The row stays in the table after this or the previous
  // failure, until a caller removes it.
  if (now != s->kind) throw InvalidArgumentException();
  if (now == StorageItemTypes::File) return Ref<IStorageItem>(make<StorageFile>(s->path));
  return Ref<IStorageItem>(make<StorageFolder>(s->path));
}

Ref<StorageFile> StorageItemAccessList::GetFile(const String& token) const {
  // Errors from GetItem pass through first; the null check below handles an existing item of the
  // other kind.
  auto file = as<StorageFile>(GetItem(token));
  if (!file) throw InvalidArgumentException();
  return file;
}

Ref<StorageFolder> StorageItemAccessList::GetFolder(const String& token) const {
  auto folder = as<StorageFolder>(GetItem(token));
  if (!folder) throw InvalidArgumentException();
  return folder;
}

void StorageItemAccessList::Remove(const String& token) {
  std::vector<std::uint8_t> t = detail::ToUtf16Le(token.View());
  Cache().With([&](detail::SqliteDb& db) {
    detail::SqliteStatement st(db, "DELETE FROM access_list WHERE token = ?1");
    st.BindBlob(1, t.data(), t.size());
    st.Step();
  });
}

void StorageItemAccessList::Clear() {
  // The rows go but the seq counter carries on, as AUTOINCREMENT keeps it in a table of its own.
  Cache().With([](detail::SqliteDb& db) { db.Exec("DELETE FROM access_list"); });
}

// Compares path bytes without resolving them, so "/a/b" does not match an entry stored as
// "/a/./b", and an entry for a folder does not cover the files inside it. The kind is not
// compared.
bool StorageItemAccessList::CheckAccess(const Ref<IStorageItem>& item) const {
  if (!item) return false;
  std::vector<std::uint8_t> p = PathBytes(item->FsPath());
  bool found = false;
  Cache().With([&](detail::SqliteDb& db) {
    detail::SqliteStatement st(db, "SELECT 1 FROM access_list WHERE path = ?1 LIMIT 1");
    st.BindBlob(1, p.data(), p.size());
    found = st.Step();
  });
  return found;
}

std::vector<AccessListEntry> StorageItemAccessList::Entries() const {
  std::vector<AccessListEntry> out;
  Cache().With([&](detail::SqliteDb& db) {
    detail::SqliteStatement st(db, "SELECT token, metadata FROM access_list ORDER BY seq");
    while (st.Step()) out.push_back(AccessListEntry{TextOf(st.ColumnBlob(0)), TextOf(st.ColumnBlob(1))});
  });
  return out;
}

std::uint32_t StorageItemAccessList::Size() const {
  std::uint32_t n = 0;
  Cache().With([&](detail::SqliteDb& db) {
    detail::SqliteStatement st(db, "SELECT COUNT(*) FROM access_list");
    if (st.Step()) n = static_cast<std::uint32_t>(st.ColumnInt64(0));
  });
  return n;
}

std::uint32_t StorageItemAccessList::MaximumItemsAllowed() const { return g_maximum.load(); }

void StorageItemAccessList::SetMaximumItemsAllowedForTest(std::optional<std::uint32_t> maximum) {
  g_maximum.store(maximum.value_or(kMaximumItemsAllowed));
}

Ref<StorageItemAccessList> StorageApplicationPermissions::FutureAccessList() {
  // The list object has no state of its own here; the rows live in the database, so a second list
  // object would see the same entries.
  static Ref<StorageItemAccessList> list = make<StorageItemAccessList>();
  return list;
}

}  // namespace platform::storage
