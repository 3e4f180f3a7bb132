/*
 * Finds the downloads folder and creates files in it. DownloadsPath tries its sources in order and
 * returns the first usable one; GetFolder turns that path into a StorageFolder, and CreateFile
 * builds on GetFolder. The search runs anew on each call, so a new override or an edited
 * user-dirs.dirs shows at the next one. The mutex covers the override alone.
 */
#include "platform/storage/downloads_folder.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

namespace platform::storage {

namespace {

std::mutex g_downloads_lock;
std::filesystem::path g_downloads_override;

std::filesystem::path HomeFolder() {
  const char* home = std::getenv("HOME");
  return home && *home ? std::filesystem::path(home) : std::filesystem::path();
}

// The value of XDG_DOWNLOAD_DIR in user-dirs.dirs ("$HOME/..." or an
// absolute path); empty when absent.
std::filesystem::path FromUserDirs() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base = config && *config ? std::filesystem::path(config) : HomeFolder() / ".config";
  std::ifstream in(base / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOWNLOAD_DIR=";
    // The key must start the line, so commented-out lines are passed over.
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // For "$HOME/Files" the rest is "/Files", and relative_path drops its slash: joined as an
    // absolute path it would replace the home folder instead of extending it.
    if (value.rfind("$HOME", 0) == 0) return HomeFolder() / std::filesystem::path(value.substr(5)).relative_path();
    if (!value.empty() && value.front() == '/') return value;
  }
  return {};
}

std::filesystem::path DownloadsPath() {
  {
    std::lock_guard<std::mutex> g(g_downloads_lock);
    if (!g_downloads_override.empty()) return g_downloads_override;
  }
  // A relative value is ignored and the next source is tried.
  if (const char* env = std::getenv("XDG_DOWNLOAD_DIR"); env && *env == '/') return env;
  if (auto dirs = FromUserDirs(); !dirs.empty()) return dirs;
  const auto home = HomeFolder();
  return home.empty() ? std::filesystem::path() : home / "Downloads";
}

}  // namespace

Ref<StorageFolder> DownloadsFolder::GetFolder() {
  const std::filesystem::path path = DownloadsPath();
  // SetPath stores its path unchecked, so a relative override is turned away here.
  if (path.empty() || !path.is_absolute()) return nullptr;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // What counts is whether a folder stands there now, not how create_directories fared.
  if (!std::filesystem::is_directory(path, ec)) return nullptr;
  return StorageFolder::GetFolderFromFsPath(path);
}

Ref<StorageFile> DownloadsFolder::CreateFile(const String& desiredName) {
  Ref<StorageFolder> folder = GetFolder();
  // No folder is reported as null, not as an exception, so callers must check the result.
  if (!folder) return nullptr;
  return folder->CreateFile(desiredName, CreationCollisionOption::GenerateUniqueName);
}

void DownloadsFolder::SetPath(const std::filesystem::path& path) {
  std::lock_guard<std::mutex> g(g_downloads_lock);
  g_downloads_override = path;
}

}  // namespace platform::storage
