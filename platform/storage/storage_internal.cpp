/*
 * Holds the shared steps behind the storage classes: checking names, making temporary files,
 * putting them in place and clearing out those left behind. A save runs CreateTempFile, WriteAll,
 * a sync by the caller, Place and then SyncFolder. The flock taken in CreateTempFile lasts as long
 * as its descriptor and is what RemoveStaleTempFiles tests, so a writer must keep the descriptor
 * open until the file has its final name. Failures are thrown as platform exceptions, except in
 * the sweep and in SyncFolder, which carry on quietly.
 */
#include "platform/storage/storage_internal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/core/exception.h"
#include "platform/storage/data_root.h"
#include "platform/storage/safe_name.h"
#include "platform/storage/storage_error.h"
#include "platform/core/byte_order.h"

namespace platform::storage::detail {

std::filesystem::path ToFsPath(const String& text) { return std::filesystem::path(text.ToUtf8()); }

String FromFsPath(const std::filesystem::path& path) { return String::FromUtf8(path.native()); }

std::vector<std::uint8_t> ToUtf16Le(std::u16string_view s) {
  std::vector<std::uint8_t> out;
  out.reserve(s.size() * 2);
  platform::bytes::AppendUtf16LE(out, s);
  return out;
}

std::optional<std::u16string> FromUtf16Le(const std::vector<std::uint8_t>& b) {
  // Two bytes make one code unit, so 4 bytes load as 2 units while 5 bytes are refused instead of
  // losing the last one.
  if (b.size() % 2 != 0) return std::nullopt;
  return platform::bytes::LoadUtf16LE(b.data(), b.size() / 2);
}

// The size is counted in UTF-8 bytes, not characters: 100 characters of three bytes each count as
// 300. A refused name that is over the limit reports E_FILENAME_TOO_LONG even if it also holds bad
// characters.
std::string CheckedComponent(const String& name) {
  std::string utf8 = name.ToUtf8();
  if (!IsValidFileName(name.View()))
    throw COMException(utf8.size() > kMaxFileNameBytes ? E_FILENAME_TOO_LONG : E_INVALID_NAME);
  return utf8;
}

std::filesystem::path CheckedRelativePath(const String& path) {
  std::filesystem::path out;
  std::u16string_view v = path.View();
  if (v.empty()) throw COMException(E_INVALID_NAME);
  std::size_t start = 0;
  // For "a/b" the parts are [0,1) and [2,3), then start is 4 and the loop ends. The <= matters for
  // "a/": start reaches 2, equal to the size, and the empty last part still goes through
  // CheckedComponent.
  while (start <= v.size()) {
    std::size_t end = v.find_first_of(u"/\\", start);
    if (end == std::u16string_view::npos) end = v.size();
    out /= CheckedComponent(String(v.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

std::string UniqueCandidate(const std::string& name, bool is_file, int n) {
  std::string suffix = " (" + std::to_string(n) + ")";
  // For a file the number goes before the last dot: "x.tar.gz" with n = 2 gives "x.tar (2).gz". A
  // dot at position 0 is part of the name, so ".cfg" gives ".cfg (2)".
  std::string::size_type dot = is_file ? name.rfind('.') : std::string::npos;
  std::string out = (dot == std::string::npos || dot == 0) ? name + suffix
                                                           : name.substr(0, dot) + suffix + name.substr(dot);
  // The suffix can push a valid name over the limit; that throws, and the name is not shortened.
  if (out.size() > kMaxFileNameBytes) throw COMException(E_FILENAME_TOO_LONG);
  return out;
}

int CreateTempFile(const std::filesystem::path& dir, std::filesystem::path* out) {
  // One generator for each thread, so no lock is needed around gen().
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = kTempPrefix;
    for (int i = 0; i < 12; ++i) name.push_back(kChars[gen() % 36]);
    std::filesystem::path p = dir / name;
    // O_EXCL makes the open fail on a name that is already there, so two writers never share a
    // temporary file; the loop then draws another name.
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, CreationMode(p, false));
    if (fd >= 0) {
      // The lock marks the file as a live writer's for as long as the
      // descriptor stays open (the kernel drops it when the process dies).
      // A sweep may have taken the file between its creation and the lock:
      // then it is unlinked by now, and another name is tried.
      int rc;
      while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
      }
      struct stat st;
      // A link count of 0 means the name was removed before the lock was granted; writing on would
      // fill a file that can no longer be renamed into place.
      if (rc == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
        *out = p;
        return fd;
      }
      ::close(fd);
      continue;
    }
    if (errno != EEXIST && errno != EINTR) ThrowErrno(errno);
  }
  throw FailureException();
}

namespace {

// Removes one temporary file unless a live writer holds it: true when it
// was removed.
bool RemoveIfStale(const std::filesystem::path& path) {
  // O_NOFOLLOW refuses a link under the name, and O_NONBLOCK keeps a named pipe from stalling the
  // sweep.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat held;
  // LOCK_NB fails at once while a writer holds the file. A flock belongs to the open file
  // description, so this separate open also conflicts with a writer in the same process.
  if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // Nobody writes it, and nobody can start to while the lock is held: the
    // name must still be this file (not one a writer made since).
    struct stat now;
    // Device and inode together identify the file, so a name that now leads to another file is
    // left alone.
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino)
      removed = ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

}  // namespace

std::size_t RemoveStaleTempFiles(const std::filesystem::path& dir, bool recursive) noexcept {
  std::size_t removed = 0;
  try {
    std::error_code ec;
    auto consider = [&](const std::filesystem::directory_entry& entry) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(kTempPrefix, 0) != 0) return;
      std::error_code type_ec;
      // is_regular_file follows links, so a link to a regular file would pass it; the second test
      // rules that out.
      if (!entry.is_regular_file(type_ec) || entry.is_symlink(type_ec)) return;
      if (RemoveIfStale(entry.path())) ++removed;
    };
    if (recursive) {
      // Symbolic links to folders are not followed: the sweep stays inside.
      std::filesystem::recursive_directory_iterator it(dir, std::filesystem::directory_options::skip_permission_denied,
                                                       ec);
      // An error in opening or advancing ends the sweep without a throw, and the count so far is
      // returned.
      for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) consider(*it);
    } else {
      std::filesystem::directory_iterator it(dir, ec);
      for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) consider(*it);
    }
  } catch (...) {
    // Out of memory while listing: what was removed so far stays removed.
  }
  return removed;
}

namespace {

// rename that never replaces: 0, or errno (EEXIST when the name is taken).
int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to, bool is_file) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  // These errors mean that the flag or the call is not supported; any other one, EEXIST included,
  // is the real answer and is returned.
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
  // File systems without the flag: a hard link claims the name atomically.
  if (is_file) {
    // link fails with EEXIST when the name is taken, so nothing is replaced. Until the unlink that
    // follows, both names lead to the same file.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
  }
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

// Callers must use the returned path, since GenerateUniqueName can change the name. temp has to be
// on the same file system as dir, because every option ends in a rename or a hard link.
std::filesystem::path Place(const std::filesystem::path& temp, const std::filesystem::path& dir,
                            const std::string& name, NameCollisionOption option, bool is_file) {
  std::filesystem::path target = dir / name;
  switch (option) {
    case NameCollisionOption::ReplaceExisting: {
      StorageItemTypes kind = KindAt(target);
      // A file never replaces a folder, nor a folder a file.
      if (kind != StorageItemTypes::None && kind != (is_file ? StorageItemTypes::File : StorageItemTypes::Folder))
        throw COMException(E_ALREADY_EXISTS);
      // rename replaces a file in one step but refuses a folder that has content, so an old folder
      // is deleted beforehand.
      if (!is_file && kind == StorageItemTypes::Folder) {
        std::error_code ec;
        std::filesystem::remove_all(target, ec);
        if (ec) ThrowErrno(ec.value());
      }
      if (::rename(temp.c_str(), target.c_str()) != 0) ThrowErrno(errno);
      return target;
    }
    case NameCollisionOption::FailIfExists: {
      int err = RenameNoReplace(temp, target, is_file);
      if (err != 0) ThrowErrno(err);
      return target;
    }
    case NameCollisionOption::GenerateUniqueName: {
      for (int n = 1; n < 10000; ++n) {
        std::filesystem::path candidate = n == 1 ? target : dir / UniqueCandidate(name, is_file, n);
        int err = RenameNoReplace(temp, candidate, is_file);
        if (err == 0) return candidate;
        // ENOTEMPTY comes from a plain rename onto a folder with content and, like EEXIST, means
        // the name is taken, so the next number is tried.
        if (err != EEXIST && err != ENOTEMPTY) ThrowErrno(err);
      }
      throw COMException(E_ALREADY_EXISTS);
    }
  }
  throw InvalidArgumentException();
}

void WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // write may take less than asked: if 60 of 100 bytes go out, the next round sends the
    // remaining 40 from offset 60. A size of 0 writes nothing.
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    done += static_cast<std::size_t>(n);
  }
}

// Errors are ignored because the rename has already happened by now, and throwing would report a
// finished change as failed.
void SyncFolder(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

StorageItemTypes KindAt(const std::filesystem::path& path) {
  struct stat st;
  // Any failure of stat gives None, so a path that may not be searched looks the same as a missing
  // one. Whatever exists and is not a folder counts as File, which is why CopyToTemp tests for a
  // regular file itself.
  if (::stat(path.c_str(), &st) != 0) return StorageItemTypes::None;
  if (S_ISDIR(st.st_mode)) return StorageItemTypes::Folder;
  return StorageItemTypes::File;
}

}  // namespace platform::storage::detail
