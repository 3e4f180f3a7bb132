// The data root: every file the program keeps lives below one folder,
// $VELKIN_DATA_DIR, else $XDG_DATA_HOME/velkin, else ~/.local/share/velkin.
// The local, roaming and temporary folders are "local", "roaming" and "temp"
// below it.
#pragma once

#include <filesystem>

namespace platform::storage {

// The data root, created on first use.
std::filesystem::path DataRoot();
// Overrides the data root for this process (tests use a fresh folder each).
// An empty path goes back to the environment's choice.
void SetDataRoot(const std::filesystem::path& root);

std::filesystem::path LocalFolderPath();
std::filesystem::path RoamingFolderPath();
std::filesystem::path TemporaryFolderPath();

}  // namespace platform::storage
