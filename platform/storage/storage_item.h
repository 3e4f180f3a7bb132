// Files and folders: the common base of StorageFile and StorageFolder, and the
// options of the storage calls. Every call is synchronous and throws
// platform::Exception on failure: E_FILE_NOT_FOUND for a missing item,
// E_ALREADY_EXISTS for a name that is taken, E_INVALID_NAME for a name that
// cannot be a file name, E_FILENAME_TOO_LONG for one that is too long,
// E_ACCESSDENIED when the system refuses.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/core/object.h"
#include "platform/core/string.h"

namespace platform::storage {

enum class StorageItemTypes : std::uint32_t { None = 0, File = 1, Folder = 2 };

enum class CreationCollisionOption : std::int32_t {
  GenerateUniqueName = 0,  // "name (2).ext", "name (3).ext", ...
  ReplaceExisting = 1,
  FailIfExists = 2,
  OpenIfExists = 3,
};

enum class NameCollisionOption : std::int32_t { GenerateUniqueName = 0, ReplaceExisting = 1, FailIfExists = 2 };

// There is no recycle bin below the data root: both options delete for good.
enum class StorageDeleteOption : std::int32_t { Default = 0, PermanentDelete = 1 };

enum class FileAccessMode : std::int32_t { Read = 0, ReadWrite = 1 };

struct BasicProperties {
  std::uint64_t Size = 0;         // bytes; 0 for a folder
  std::int64_t DateModified = 0;  // 100-ns ticks since 1601-01-01 UTC
};

class IStorageItem : public Object {
 public:
  // The item's name (last path component).
  String Name() const;
  // The full path as text.
  String Path() const;
  // The full path for the file system.
  const std::filesystem::path& FsPath() const noexcept { return path_; }
  virtual StorageItemTypes Type() const = 0;
  bool IsOfType(StorageItemTypes type) const { return Type() == type; }
  // Size and modification time; E_FILE_NOT_FOUND when the item is gone.
  BasicProperties GetBasicProperties() const;
  // Renames the item within its folder; this object then names the new path.
  void Rename(const String& desiredName, NameCollisionOption option = NameCollisionOption::FailIfExists);
  // Deletes the item (a folder with everything in it).
  void Delete(StorageDeleteOption option = StorageDeleteOption::Default);

 protected:
  explicit IStorageItem(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace platform::storage
