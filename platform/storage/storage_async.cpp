/*
 * Wraps two blocking storage calls in tasks. Each lambda captures its Ref by value, so it does not
 * depend on the caller's variable still being there when the work runs.
 */
#include "platform/storage/storage_async.h"

#include "platform/core/exception.h"

namespace platform::storage {

task<std::vector<Ref<IStorageItem>>> GetItemsAsync(const Ref<StorageFolder>& folder) {
  return create_task([folder]() -> std::vector<Ref<IStorageItem>> {
    if (!folder) throw InvalidArgumentException();
    return folder->GetItems();
  });
}

task<Ref<IRandomAccessStream>> OpenAsync(const Ref<StorageFile>& file, FileAccessMode mode) {
  return create_task([file, mode]() -> Ref<IRandomAccessStream> {
    if (!file) throw InvalidArgumentException();
    return file->Open(mode);
  });
}

}  // namespace platform::storage
