// The data root: every file the program keeps lives below one folder,
// $VELKIN_DATA_DIR, else $XDG_DATA_HOME/velkin, else ~/.local/share/velkin.
// The local, roaming and temporary folders are "local", "roaming" and "temp"
// below it; the settings databases live in "settings", and the platform's own
// records (future-access list, installation salt) in "system".
#pragma once

#include <cstdint>
#include <filesystem>

namespace platform::storage {

// The data root, created on first use.
std::filesystem::path DataRoot();
// Overrides the data root for this process (tests use a fresh folder each).
// An empty path goes back to the environment's choice.
void SetDataRoot(const std::filesystem::path& root);
// A number that changes with every SetDataRoot: a cache of paths below the
// root stays good while it stays the same. Thread-safe, never blocks.
std::uint64_t DataRootVersion();

std::filesystem::path LocalFolderPath();
std::filesystem::path RoamingFolderPath();
std::filesystem::path TemporaryFolderPath();
// Home of the local and roaming settings databases.
std::filesystem::path SettingsFolderPath();
// Home of the platform layer's own records.
std::filesystem::path SystemFolderPath();

}  // namespace platform::storage
