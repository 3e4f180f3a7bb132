// The data root: every file the program keeps lives below one folder,
// $VELKIN_DATA_DIR, else $XDG_DATA_HOME/velkin, else ~/.local/share/velkin.
// The local, roaming and temporary folders are "local", "roaming" and "temp"
// below it; the settings databases live in "settings", and the platform's own
// records (future-access list, installation salt) in "system".
//
// The root is private to the user: the first use of a root in a process
// makes it and everything below it so (folders 0700, files without any
// rights for group and others, owner's rights kept, so at most 0600 for a
// data file), also what an earlier run or another program left wider.
// Symbolic links are not followed. Something below the root that belongs to
// another user is refused: DataRoot throws E_ACCESSDENIED naming it, each
// time, rather than hand out a root another user can change. The layer
// creates what it keeps below the root with those rights from the start
// (CreationMode).
#pragma once

#include <cstdint>
#include <filesystem>

namespace platform::storage {

// The data root, created on first use and made private (above).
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

// The mode to create `path` with: 0600 for a file and 0700 for a folder
// below the data root, 0666 and 0777 (less the umask) elsewhere.
unsigned CreationMode(const std::filesystem::path& path, bool folder);

}  // namespace platform::storage
