// The user's Downloads folder: the path set with SetPath (a setting of the
// program or a test), else $XDG_DOWNLOAD_DIR, else the "XDG_DOWNLOAD_DIR"
// line of $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), else
// ~/Downloads. The folder is created when missing.
//
// CreateFile makes a new file there under a name that must already be a
// single safe component (EscapeFileName for names from outside); a taken
// name gets a unique one ("name (2).ext"). Failures throw the storage
// layer's exceptions. Thread-safe.
#pragma once

#include <filesystem>

#include "platform/storage/storage_file.h"
#include "platform/storage/storage_folder.h"

namespace platform::storage {

class DownloadsFolder {
 public:
  // Null when no folder can be found or made.
  static Ref<StorageFolder> GetFolder();
  static Ref<StorageFile> CreateFile(const String& desiredName);
  // Empty: back to the system's folder.
  static void SetPath(const std::filesystem::path& path);
};

}  // namespace platform::storage
