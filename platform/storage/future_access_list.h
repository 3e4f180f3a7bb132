// The future-access list: files and folders the application keeps reachable
// by a token across restarts. Kept as a token -> path map in SQLite under the
// data root (system/future_access.db), in the order the entries were added,
// and shared with the background-task host.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/storage/storage_file.h"
#include "platform/storage/storage_folder.h"
#include "platform/storage/storage_item.h"

namespace platform::storage {

struct AccessListEntry {
  String Token;
  String Metadata;
};

class StorageItemAccessList final : public Object {
 public:
  // Most entries the list holds.
  static constexpr std::uint32_t kMaximumItemsAllowed = 1000;

  // Adds an item and returns its new token (a GUID in braced text form).
  // E_BOUNDS when the list is full; callers remove an entry first.
  String Add(const Ref<IStorageItem>& item, const String& metadata = String());
  // Stores an item under a token of the caller's choosing, replacing what the
  // token named (the entry keeps its place in the order).
  void AddOrReplace(const String& token, const Ref<IStorageItem>& item, const String& metadata = String());
  bool ContainsItem(const String& token) const;
  // The item of a token: E_INVALIDARG for an unknown token or one that names
  // an item of the other kind, E_FILE_NOT_FOUND when the item is gone.
  Ref<StorageFile> GetFile(const String& token) const;
  Ref<StorageFolder> GetFolder(const String& token) const;
  Ref<IStorageItem> GetItem(const String& token) const;
  // Removes an entry; an unknown token is ignored.
  void Remove(const String& token);
  void Clear();
  // Whether an item (by its path) is in the list.
  bool CheckAccess(const Ref<IStorageItem>& item) const;
  // The entries, oldest first.
  std::vector<AccessListEntry> Entries() const;
  std::uint32_t Size() const;
  // kMaximumItemsAllowed, or the test setting.
  std::uint32_t MaximumItemsAllowed() const;
  // Test control of the maximum (nothing goes back to kMaximumItemsAllowed).
  static void SetMaximumItemsAllowedForTest(std::optional<std::uint32_t> maximum);

  String GetRuntimeClassName() const override {
    return String(u"Windows.Storage.AccessCache.StorageItemAccessList");
  }
};

class StorageApplicationPermissions {
 public:
  static Ref<StorageItemAccessList> FutureAccessList();
};

}  // namespace platform::storage
