#include "platform/storage/data_root.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace platform::storage {

namespace {

std::mutex g_lock;
std::filesystem::path g_override;
std::atomic<std::uint64_t> g_version{1};

std::filesystem::path FromEnvironment() {
  if (const char* d = std::getenv("VELKIN_DATA_DIR"); d != nullptr && *d != 0) return d;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && *x != 0) return std::filesystem::path(x) / "velkin";
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != 0)
    return std::filesystem::path(h) / ".local" / "share" / "velkin";
  return std::filesystem::temp_directory_path() / "velkin";
}

std::filesystem::path Ensure(std::filesystem::path p) {
  std::error_code ec;
  std::filesystem::create_directories(p, ec);
  return p;
}

}  // namespace

std::filesystem::path DataRoot() {
  std::filesystem::path root;
  {
    std::lock_guard<std::mutex> g(g_lock);
    root = g_override.empty() ? FromEnvironment() : g_override;
  }
  // The root is private to the user: it holds history, settings and keys.
  std::error_code ec;
  if (std::filesystem::create_directories(root, ec))
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, ec);
  return root;
}

void SetDataRoot(const std::filesystem::path& root) {
  std::lock_guard<std::mutex> g(g_lock);
  g_override = root;
  g_version.fetch_add(1, std::memory_order_acq_rel);
}

std::uint64_t DataRootVersion() { return g_version.load(std::memory_order_acquire); }

std::filesystem::path LocalFolderPath() { return Ensure(DataRoot() / "local"); }
std::filesystem::path RoamingFolderPath() { return Ensure(DataRoot() / "roaming"); }
std::filesystem::path TemporaryFolderPath() { return Ensure(DataRoot() / "temp"); }
std::filesystem::path SettingsFolderPath() { return Ensure(DataRoot() / "settings"); }
std::filesystem::path SystemFolderPath() { return Ensure(DataRoot() / "system"); }

}  // namespace platform::storage
