// Helpers shared by the storage classes; not for use outside platform/storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/string.h"
#include "platform/storage/storage_item.h"

namespace platform::storage::detail {

// Prefix of the hidden temporary files the layer writes beside their final
// name; listings leave them out. EscapeFileName never makes a name like it.
inline constexpr const char* kTempPrefix = ".~vk";

std::filesystem::path ToFsPath(const String& text);
String FromFsPath(const std::filesystem::path& path);

// Text as UTF-16LE bytes, and back (nothing for an odd byte count).
std::vector<std::uint8_t> ToUtf16Le(std::u16string_view s);
std::optional<std::u16string> FromUtf16Le(const std::vector<std::uint8_t>& bytes);

// One checked name component (throws E_INVALID_NAME / E_FILENAME_TOO_LONG).
std::string CheckedComponent(const String& name);
// A relative path of checked components joined by '/' or '\\'.
std::filesystem::path CheckedRelativePath(const String& path);

// The n-th candidate (n >= 2) for a unique name: "a (2).txt", "folder (2)".
std::string UniqueCandidate(const std::string& name, bool is_file, int n);

// Creates a hidden, empty temporary file in dir; returns its open descriptor,
// which holds an exclusive lock on the file (flock) marking it as a live
// writer's: keep it open until the file is renamed or removed.
int CreateTempFile(const std::filesystem::path& dir, std::filesystem::path* out);

// Removes the temporary files in dir (and its subfolders when recursive;
// symbolic links are not followed) that no live writer holds: those a writer
// left when its process died. A file whose lock is held is kept. Answers how
// many were removed; never throws.
std::size_t RemoveStaleTempFiles(const std::filesystem::path& dir, bool recursive) noexcept;

// Moves a finished temporary file (or folder) to dir/name under the option;
// returns the final path. The temporary is gone afterwards unless this throws.
std::filesystem::path Place(const std::filesystem::path& temp, const std::filesystem::path& dir,
                            const std::string& name, NameCollisionOption option, bool is_file);

// Writes all of data to fd (throws on failure).
void WriteAll(int fd, const std::uint8_t* data, std::size_t size);
// Syncs a folder so that a rename in it survives a crash (best effort).
void SyncFolder(const std::filesystem::path& dir);

// The kind of what is at path (symbolic links followed): None when nothing is.
StorageItemTypes KindAt(const std::filesystem::path& path);

}  // namespace platform::storage::detail
