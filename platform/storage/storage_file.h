// StorageFile: one file, named by its full path. See storage_item.h for the
// failure codes.
#pragma once

#include <filesystem>

#include "platform/storage/random_access_stream.h"
#include "platform/threading/async_operation.h"
#include "platform/storage/storage_item.h"

namespace platform::storage {

class StorageFolder;
class StorageStreamTransaction;

class StorageFile final : public IStorageItem {
 public:
  // A file object for a path, without looking at the disk (the other calls
  // find out whether it is there). Prefer GetFileFromPath.
  explicit StorageFile(std::filesystem::path path) : IStorageItem(std::move(path)) {}

  // The existing file at an absolute path: E_INVALIDARG for a relative path or
  // for a folder, E_FILE_NOT_FOUND when nothing is there.
  static Ref<StorageFile> GetFileFromPath(const String& path);
  static Ref<StorageFile> GetFileFromFsPath(const std::filesystem::path& path);
  // The packaged file of an application address ("ms-appx:///Smiles/a.gif"),
  // through the package resolver (nothing outside the package root):
  // InvalidArgumentException for another address or one that leaves the
  // root, E_FILE_NOT_FOUND when nothing is there.
  static Ref<StorageFile> GetFileFromApplicationUri(const String& uri);
  // The same, as an operation: the file is looked up on the calling
  // thread's execution context (the UI thread's dispatcher) on a later turn,
  // so the operation completes there; without a context it completes at
  // once. Failures are the operation's error code.
  static Ref<AsyncOperation<Ref<StorageFile>>> GetFileFromApplicationUriAsync(const String& uri);

  StorageItemTypes Type() const override { return StorageItemTypes::File; }
  // The extension with its dot (".jpg"), as written; empty without one.
  String FileType() const;
  // The name without its extension.
  String DisplayName() const;

  // Opens the file for reading, or for reading and writing.
  Ref<IRandomAccessStream> Open(FileAccessMode mode);
  // A stream over a new, empty copy of the file; nothing reaches the file
  // until Commit, which puts the new content in place at once.
  Ref<StorageStreamTransaction> OpenTransactedWrite();

  // Copies the file into a folder, under its own name or `desiredNewName`.
  // The copy is written beside its final name and appears there whole.
  Ref<StorageFile> Copy(const Ref<StorageFolder>& destinationFolder);
  Ref<StorageFile> Copy(const Ref<StorageFolder>& destinationFolder, const String& desiredNewName,
                        NameCollisionOption option = NameCollisionOption::FailIfExists);
  // Replaces the content of another file by a copy of this one.
  void CopyAndReplace(const Ref<StorageFile>& fileToReplace);
  // Moves the file into a folder; this object then names the new path.
  void Move(const Ref<StorageFolder>& destinationFolder, const String& desiredNewName,
            NameCollisionOption option = NameCollisionOption::FailIfExists);

  String GetRuntimeClassName() const override { return String(u"Windows.Storage.StorageFile"); }
};

}  // namespace platform::storage
