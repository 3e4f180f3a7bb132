/*
 * Resolves the folder that stored data lives under and keeps it private. DataRoot picks the
 * override or the environment's choice, creates the folder and walks the tree of a root it has not
 * secured yet to narrow its rights; the subfolder functions build on it. g_lock guards the
 * override and g_secureLock the set of secured roots, and DataRoot releases the first before it
 * takes the second. CreationMode works from the path text alone and creates nothing.
 */
#include "platform/storage/data_root.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "platform/core/exception.h"

namespace platform::storage {

namespace {

std::mutex g_lock;
std::filesystem::path g_override;
// Starts at 1, so a cache can use 0 for "not filled yet".
std::atomic<std::uint64_t> g_version{1};

std::filesystem::path FromEnvironment() {
  // A variable set to an empty string counts as unset, and the next one is tried.
  if (const char* d = std::getenv("VELKIN_DATA_DIR"); d != nullptr && *d != 0) return d;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && *x != 0) return std::filesystem::path(x) / "velkin";
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != 0)
    return std::filesystem::path(h) / ".local" / "share" / "velkin";
  return std::filesystem::temp_directory_path() / "velkin";
}

// Roots made private in this process (by their path).
std::mutex g_secureLock;
std::set<std::string> g_secured;

[[noreturn]] void RefuseForeign(const std::filesystem::path& p) {
  throw Exception(E_ACCESSDENIED, "the data folder holds \"" + p.string() +
                                      "\", which belongs to another user; it is not used");
}

// Takes group and other rights from one item (no link followed); refuses
// an item of another user.
void MakePrivate(const std::filesystem::path& p) {
  struct stat st {};
  // chmod follows links, so going on with one would change its target, which may lie outside the
  // root.
  if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
  if (st.st_uid != ::geteuid()) RefuseForeign(p);
  // Files keep just the owner's bits: 0644 becomes 0600, 0755 becomes 0700. Comparing with 07777
  // makes a set-id or sticky bit count as a difference too.
  const mode_t wanted = S_ISDIR(st.st_mode) ? 0700 : (st.st_mode & 0700);
  if ((st.st_mode & 07777) != wanted) ::chmod(p.c_str(), wanted);
}

void SecureTree(const std::filesystem::path& root) {
  // The root comes first, so a foreign root folder is refused before anything below it is changed.
  MakePrivate(root);
  std::error_code ec;
  // By default the iterator does not descend into linked folders.
  std::filesystem::recursive_directory_iterator it(root, ec), end;
  while (!ec && it != end) {
    MakePrivate(it->path());
    it.increment(ec);
  }
}

void MakeFolder(const std::filesystem::path& p) {
  // mkdir gives the folder its narrow rights from the start. ENOENT means that parents are
  // missing: they are made first, then the folder itself is tried again.
  if (::mkdir(p.c_str(), 0700) != 0 && errno == ENOENT) {
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    ::mkdir(p.c_str(), 0700);
  }
}

std::filesystem::path Ensure(std::filesystem::path p) {
  MakeFolder(p);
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
  MakeFolder(root);
  // Held during the walk, so a second thread cannot be handed the root before the first has
  // finished securing it.
  std::lock_guard<std::mutex> g(g_secureLock);
  if (g_secured.count(root.string()) == 0) {
    SecureTree(root);
    // Recorded only after the walk: when SecureTree throws, the root stays out of the set and the
    // next call checks it again.
    g_secured.insert(root.string());
  }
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

unsigned CreationMode(const std::filesystem::path& path, bool folder) {
  std::filesystem::path root;
  {
    std::lock_guard<std::mutex> g(g_lock);
    root = g_override.empty() ? FromEnvironment() : g_override;
  }
  // Compares text only, so the path need not exist yet. With root /d, /d/temp/a gives temp/a
  // (below), /e gives ../e (not below), and a relative path gives an empty result (not below).
  const std::filesystem::path relative = path.lexically_normal().lexically_relative(root.lexically_normal());
  const bool below = !relative.empty() && *relative.begin() != "..";
  if (below) return folder ? 0700u : 0600u;
  return folder ? 0777u : 0666u;
}

}  // namespace platform::storage
