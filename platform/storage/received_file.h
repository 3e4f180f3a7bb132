// The file a download writes into. Bytes from outside never become a
// program: OpenReceivedFile takes every execute bit (and the set-user and
// set-group bits) off `file`, then opens it for reading and writing (as
// StorageFile::Open), so a target that replaces an existing program, or one
// a picker chose, stays a plain file.
//
// Failures: a null file throws NullReferenceException; a missing file, a
// folder or anything that is not a regular file throws as StorageFile::Open
// does; a symbolic link (bytes would land wherever it points), and a file
// whose execute bits cannot be taken off (another user's), throw
// AccessDeniedException and are left unopened.
// Threading: any thread.
#pragma once

#include "platform/storage/storage_file.h"

namespace platform::storage {

Ref<IRandomAccessStream> OpenReceivedFile(const Ref<StorageFile>& file);

}  // namespace platform::storage
