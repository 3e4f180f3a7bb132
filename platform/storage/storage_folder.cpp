/*
 * Creates, finds and lists the items of one folder. Names pass through CheckedComponent or
 * CheckedRelativePath before they are joined to path_, and results are new StorageFile or
 * StorageFolder objects holding the joined path. Creation lets the kernel decide whether a name is
 * free (O_EXCL, mkdir) and reads the answer from errno, so two creators cannot both claim one
 * name. Lookups go by detail::KindAt, and GetFiles and GetFolders filter what GetItems lists.
 */
#include "platform/storage/storage_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/core/box.h"
#include "platform/core/exception.h"
#include "platform/storage/data_root.h"
#include "platform/storage/storage_error.h"
#include "platform/storage/storage_internal.h"

namespace platform::storage {

namespace {

// Creates a file with open(2) flags; returns errno (0 on success).
int CreateWithFlags(const std::filesystem::path& p, int extra) {
  // O_NONBLOCK keeps the open from waiting when the name belongs to a named pipe. The descriptor
  // serves only to create or truncate and is closed at once; an open interrupted by a signal is
  // repeated.
  int fd;
  do {
    fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | extra, CreationMode(p, false));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

int MakeFolder(const std::filesystem::path& p) { return ::mkdir(p.c_str(), CreationMode(p, true)) == 0 ? 0 : errno; }

// rfind with position 0 can match only at the start of the name, so the prefix further inside a
// name does not count.
bool IsTemp(const std::string& name) { return name.rfind(detail::kTempPrefix, 0) == 0; }

}  // namespace

Ref<StorageFolder> StorageFolder::GetFolderFromPath(const String& path) {
  return GetFolderFromFsPath(detail::ToFsPath(path));
}

Ref<StorageFolder> StorageFolder::GetFolderFromFsPath(const std::filesystem::path& path) {
  if (path.empty() || !path.is_absolute()) throw InvalidArgumentException();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) ThrowErrno(errno);
  if (!S_ISDIR(st.st_mode)) throw InvalidArgumentException();
  std::filesystem::path p = path.lexically_normal();
  // Normalizing keeps a final slash: "/data/x/" has an empty filename(), and its parent_path() is
  // "/data/x". The root "/" is its own parent and stays as it is.
  if (p.has_parent_path() && p.filename().empty()) p = p.parent_path();  // drop a trailing '/'
  return make<StorageFolder>(p);
}

Ref<StorageFile> StorageFolder::CreateFile(const String& desiredName, CreationCollisionOption option) {
  std::string name = detail::CheckedComponent(desiredName);
  std::filesystem::path target = path_ / name;
  int err = 0;
  switch (option) {
    case CreationCollisionOption::FailIfExists:
      err = CreateWithFlags(target, O_EXCL);
      break;
    case CreationCollisionOption::OpenIfExists:
      // An existing file is only looked at, never opened (it may be read-only).
      err = CreateWithFlags(target, O_EXCL);
      if (err == EEXIST) {
        // The name is taken, but not by a file: a folder, or a dangling link, which O_EXCL refuses
        // and KindAt reports as None.
        if (detail::KindAt(target) != StorageItemTypes::File) throw COMException(E_ALREADY_EXISTS);
        err = 0;
      }
      break;
    case CreationCollisionOption::ReplaceExisting:
      // Tested first so that a folder under this name gives E_ALREADY_EXISTS and is left alone.
      if (detail::KindAt(target) == StorageItemTypes::Folder) throw COMException(E_ALREADY_EXISTS);
      err = CreateWithFlags(target, O_TRUNC);
      // A folder that appears after the test above makes open fail with EISDIR, which would map to
      // E_ACCESSDENIED; as EEXIST it gives the same code as the test.
      if (err == EISDIR) err = EEXIST;
      break;
    case CreationCollisionOption::GenerateUniqueName:
      for (int n = 1;; ++n) {
        if (n >= 10000) throw COMException(E_ALREADY_EXISTS);
        // The first try is the plain name, then come "a (2).txt", "a (3).txt" and so on up to
        // 9999. Only EEXIST leads to another try; success or any other error leaves the loop with
        // target at the name last tried.
        target = n == 1 ? path_ / name : path_ / detail::UniqueCandidate(name, true, n);
        err = CreateWithFlags(target, O_EXCL);
        if (err != EEXIST) break;
      }
      break;
    default:
      throw InvalidArgumentException();
  }
  if (err != 0) ThrowErrno(err);
  return make<StorageFile>(target);
}

Ref<StorageFolder> StorageFolder::CreateFolder(const String& desiredName, CreationCollisionOption option) {
  std::string name = detail::CheckedComponent(desiredName);
  std::filesystem::path target = path_ / name;
  int err = 0;
  switch (option) {
    case CreationCollisionOption::FailIfExists:
      err = MakeFolder(target);
      break;
    case CreationCollisionOption::OpenIfExists:
      err = MakeFolder(target);
      if (err == EEXIST) {
        // An existing folder is returned with its content untouched; any other item under the name
        // is a collision.
        if (detail::KindAt(target) != StorageItemTypes::Folder) throw COMException(E_ALREADY_EXISTS);
        err = 0;
      }
      break;
    case CreationCollisionOption::ReplaceExisting: {
      StorageItemTypes kind = detail::KindAt(target);
      if (kind == StorageItemTypes::File) throw COMException(E_ALREADY_EXISTS);
      if (kind == StorageItemTypes::Folder) {
        std::error_code ec;
        // mkdir cannot take over an existing folder, so the old one goes first, with everything in
        // it. If target is a link to a folder, remove_all deletes the link and not the folder
        // behind it. A failure part way throws, and what was already deleted stays deleted.
        std::filesystem::remove_all(target, ec);
        if (ec) ThrowErrno(ec.value());
      }
      err = MakeFolder(target);
      break;
    }
    case CreationCollisionOption::GenerateUniqueName:
      for (int n = 1;; ++n) {
        if (n >= 10000) throw COMException(E_ALREADY_EXISTS);
        // With false for is_file the number goes at the very end, so "v1.2" becomes "v1.2 (2)" and
        // not "v1 (2).2".
        target = n == 1 ? path_ / name : path_ / detail::UniqueCandidate(name, false, n);
        err = MakeFolder(target);
        if (err != EEXIST) break;
      }
      break;
    default:
      throw InvalidArgumentException();
  }
  if (err != 0) ThrowErrno(err);
  return make<StorageFolder>(target);
}

Ref<StorageFile> StorageFolder::GetFile(const String& name) {
  // Each component is checked before the join, so a bad name throws before the disk is looked at.
  std::filesystem::path p = path_ / detail::CheckedRelativePath(name);
  StorageItemTypes kind = detail::KindAt(p);
  if (kind == StorageItemTypes::None) throw COMException(E_FILE_NOT_FOUND);
  if (kind != StorageItemTypes::File) throw InvalidArgumentException();
  return make<StorageFile>(p);
}

Ref<StorageFolder> StorageFolder::GetFolder(const String& name) {
  std::filesystem::path p = path_ / detail::CheckedRelativePath(name);
  StorageItemTypes kind = detail::KindAt(p);
  if (kind == StorageItemTypes::None) throw COMException(E_FILE_NOT_FOUND);
  if (kind != StorageItemTypes::Folder) throw InvalidArgumentException();
  return make<StorageFolder>(p);
}

Ref<IStorageItem> StorageFolder::GetItem(const String& name) {
  // TryGetItem answers null only when KindAt finds nothing, which becomes an exception here; a bad
  // name has already thrown inside it.
  Ref<IStorageItem> item = TryGetItem(name);
  if (!item) throw COMException(E_FILE_NOT_FOUND);
  return item;
}

Ref<IStorageItem> StorageFolder::TryGetItem(const String& name) {
  std::filesystem::path p = path_ / detail::CheckedRelativePath(name);
  switch (detail::KindAt(p)) {
    case StorageItemTypes::File: return Ref<IStorageItem>(make<StorageFile>(p));
    case StorageItemTypes::Folder: return Ref<IStorageItem>(make<StorageFolder>(p));
    default: return nullptr;
  }
}

// Works in two passes: the paths are gathered and sorted first, and only then is each one looked
// at and turned into an object. An item that vanishes between the passes is left out without an
// error.
std::vector<Ref<IStorageItem>> StorageFolder::GetItems() {
  std::error_code ec;
  std::filesystem::directory_iterator it(path_, ec);
  if (ec) ThrowErrno(ec.value());
  std::vector<std::filesystem::path> names;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) ThrowErrno(ec.value());
    std::string n = it->path().filename().native();
    if (!IsTemp(n)) names.push_back(it->path());
  }
  // A failed increment can also end the loop, past the check inside it; without this second look a
  // partial listing would pass as complete.
  if (ec) ThrowErrno(ec.value());
  // The paths share one parent, so this orders them by the bytes of their names: "Z.txt" comes
  // before "a.txt".
  std::sort(names.begin(), names.end());
  std::vector<Ref<IStorageItem>> out;
  for (auto& p : names) {
    switch (detail::KindAt(p)) {
      case StorageItemTypes::File: out.push_back(Ref<IStorageItem>(make<StorageFile>(p))); break;
      case StorageItemTypes::Folder: out.push_back(Ref<IStorageItem>(make<StorageFolder>(p))); break;
      default: break;  // gone meanwhile, or a dangling link
    }
  }
  return out;
}

std::vector<Ref<StorageFile>> StorageFolder::GetFiles() {
  std::vector<Ref<StorageFile>> out;
  // Goes through GetItems, so the order, the hidden temporary files left out and the exceptions
  // are the same as there.
  for (auto& item : GetItems())
    if (auto f = as<StorageFile>(item)) out.push_back(f);
  return out;
}

std::vector<Ref<StorageFolder>> StorageFolder::GetFolders() {
  std::vector<Ref<StorageFolder>> out;
  for (auto& item : GetItems())
    if (auto f = as<StorageFolder>(item)) out.push_back(f);
  return out;
}

std::size_t StorageFolder::RemoveStaleTemporaryFiles(bool recursive) {
  return detail::RemoveStaleTempFiles(path_, recursive);
}

}  // namespace platform::storage
