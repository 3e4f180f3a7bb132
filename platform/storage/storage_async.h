// The asynchronous storage calls the screens use: a folder's items and a
// file opened for its stream, each run on the thread pool. A continuation
// attached on the UI thread resumes there (platform::task).
// Failures: the task ends with the platform::Exception of the synchronous
// call (E_FILE_NOT_FOUND, E_ACCESSDENIED, ...); nothing is thrown at the
// caller when the work starts.
#pragma once

#include <vector>

#include "platform/storage/storage_file.h"
#include "platform/storage/storage_folder.h"
#include "platform/threading/task.h"

namespace platform::storage {

// Every item of `folder` (files and folders, not recursive), in the order
// the folder lists them (by name). A null folder gives E_INVALIDARG.
task<std::vector<Ref<IStorageItem>>> GetItemsAsync(const Ref<StorageFolder>& folder);

// `file` opened for reading or for reading and writing. A null file gives
// E_INVALIDARG. The stream holds one descriptor until it is released.
task<Ref<IRandomAccessStream>> OpenAsync(const Ref<StorageFile>& file, FileAccessMode mode);

}  // namespace platform::storage
