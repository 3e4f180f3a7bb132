// StorageFolder: one folder, named by its full path. Names given to its calls
// are single components checked by IsValidFileName (safe_name.h); the Get and
// TryGet calls also take a relative path of such components joined by '/' or
// '\\'. A name from outside must go through EscapeFileName first. See
// storage_item.h for the failure codes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "platform/storage/storage_file.h"
#include "platform/storage/storage_item.h"

namespace platform::storage {

class StorageFolder final : public IStorageItem {
 public:
  // A folder object for a path, without looking at the disk. Prefer
  // GetFolderFromPath.
  explicit StorageFolder(std::filesystem::path path) : IStorageItem(std::move(path)) {}

  // The existing folder at an absolute path: E_INVALIDARG for a relative path
  // or for a file, E_FILE_NOT_FOUND when nothing is there.
  static Ref<StorageFolder> GetFolderFromPath(const String& path);
  static Ref<StorageFolder> GetFolderFromFsPath(const std::filesystem::path& path);

  StorageItemTypes Type() const override { return StorageItemTypes::Folder; }

  // Creates a file (empty) or a folder in this folder. With OpenIfExists an
  // existing item of the same kind is returned; an item of the other kind
  // under the name gives E_ALREADY_EXISTS whatever the option. ReplaceExisting
  // empties an existing file, and deletes an existing folder's content.
  Ref<StorageFile> CreateFile(const String& desiredName,
                              CreationCollisionOption option = CreationCollisionOption::FailIfExists);
  Ref<StorageFolder> CreateFolder(const String& desiredName,
                                  CreationCollisionOption option = CreationCollisionOption::FailIfExists);

  // Existing items, never created: E_FILE_NOT_FOUND when missing, E_INVALIDARG
  // when the item is of the other kind.
  Ref<StorageFile> GetFile(const String& name);
  Ref<StorageFolder> GetFolder(const String& name);
  Ref<IStorageItem> GetItem(const String& name);
  // The existing item, or null when there is none (a bad name still throws).
  Ref<IStorageItem> TryGetItem(const String& name);

  // The folder's content, sorted by name.
  std::vector<Ref<StorageFile>> GetFiles();
  std::vector<Ref<StorageFolder>> GetFolders();
  std::vector<Ref<IStorageItem>> GetItems();

  // Not of the platform's folder: removes the hidden temporary files that
  // writers killed in the middle of a save left in this folder (and its
  // subfolders when recursive), keeping every one a live writer, in this
  // process or another, still holds. Answers how many were removed; never
  // throws. A store calls it when it opens.
  std::size_t RemoveStaleTemporaryFiles(bool recursive);

  String GetRuntimeClassName() const override { return String(u"Windows.Storage.StorageFolder"); }
};

}  // namespace platform::storage
