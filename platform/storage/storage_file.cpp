/*
 * Finds, opens, copies and moves a single file through POSIX calls, throwing platform exceptions
 * on failure. Copied content first goes into a hidden temporary file in the destination folder, is
 * synced, and is then renamed to its final name, so a reader meets either the old content or the
 * whole new one. Copy, CopyAndReplace and a Move between file systems take that path through
 * CopyToTemp, while a Move within one file system is a rename alone. Move also reassigns path_, so
 * later calls on the object work on the new place.
 */
#include "platform/storage/storage_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/exception.h"
#include "platform/resources/package_root.h"
#include "platform/storage/file_io.h"
#include "platform/storage/storage_error.h"
#include "platform/storage/storage_folder.h"
#include "platform/threading/execution_context.h"
#include "platform/storage/storage_internal.h"

namespace platform::storage {

namespace {

// Closes a descriptor and removes a temporary file unless released.
struct TempGuard {
  int fd = -1;
  std::filesystem::path path;
  bool keep = false;
  // The descriptor is closed in either case; keep spares only the file. path stays empty until
  // CreateTempFile succeeds, so a guard that never got a file unlinks nothing.
  ~TempGuard() {
    if (fd >= 0) ::close(fd);
    if (!keep && !path.empty()) ::unlink(path.c_str());
  }
};

// Copies the content of src into a new hidden temporary file in dir, synced;
// returns the guard that owns it.
void CopyToTemp(const std::filesystem::path& src, const std::filesystem::path& dir, TempGuard& tmp) {
  // O_NONBLOCK keeps the open from hanging on a named pipe without a writer; the S_ISREG test
  // below then turns the pipe away.
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) ThrowErrno(errno);
  struct InGuard {
    int fd;
    ~InGuard() { ::close(fd); }
  } in_guard{in};
  struct stat st;
  // The kind is read from the open descriptor, so it is that of the file being copied even if the
  // name is replaced meanwhile.
  if (::fstat(in, &st) != 0) ThrowErrno(errno);
  if (S_ISDIR(st.st_mode)) throw InvalidArgumentException();
  if (!S_ISREG(st.st_mode)) throw AccessDeniedException();
  tmp.fd = detail::CreateTempFile(dir, &tmp.path);
  std::uint8_t buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    if (n == 0) break;
    detail::WriteAll(tmp.fd, buf, static_cast<std::size_t>(n));
  }
  // Must come before the caller's rename: otherwise a crash could leave the final name on content
  // that never reached the disk.
  if (::fsync(tmp.fd) != 0) ThrowErrno(errno);
}

}  // namespace

Ref<StorageFile> StorageFile::GetFileFromPath(const String& path) { return GetFileFromFsPath(detail::ToFsPath(path)); }

Ref<StorageFile> StorageFile::GetFileFromFsPath(const std::filesystem::path& path) {
  if (path.empty() || !path.is_absolute()) throw InvalidArgumentException();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) ThrowErrno(errno);
  if (S_ISDIR(st.st_mode)) throw InvalidArgumentException();
  return make<StorageFile>(path.lexically_normal());
}

Ref<StorageFile> StorageFile::GetFileFromApplicationUri(const String& uri) {
  return GetFileFromFsPath(resources::ResolvePackageUri(uri.View()));
}

Ref<AsyncOperation<Ref<StorageFile>>> StorageFile::GetFileFromApplicationUriAsync(const String& uri) {
  auto op = AsyncOperation<Ref<StorageFile>>::Create();
  // op and uri are captured by value because find may run after this call has returned.
  auto find = [op, uri] {
    try {
      op->Complete(GetFileFromApplicationUri(uri));
    } catch (const Exception& e) {
      op->Fail(e.HResult());
    }
  };
  auto context = threading::ExecutionContext::CaptureCurrent();
  // Without a context, or when Post answers false, find runs here before the operation is
  // returned.
  if (!context || !context->Post(find)) find();
  return op;
}

// Only the last dot counts: "a.tar.gz" gives ".gz" here and "a.tar" in DisplayName. A name whose
// only dot comes first, such as ".profile", has no extension.
String StorageFile::FileType() const { return detail::FromFsPath(path_.filename().extension()); }

String StorageFile::DisplayName() const { return detail::FromFsPath(path_.filename().stem()); }

Ref<IRandomAccessStream> StorageFile::Open(FileAccessMode mode) {
  return Ref<IRandomAccessStream>(FileRandomAccessStream::OpenPath(path_, mode == FileAccessMode::ReadWrite));
}

Ref<StorageStreamTransaction> StorageFile::OpenTransactedWrite() {
  // Only an existing folder is refused; a path with nothing there passes, so a transaction can
  // also be opened for a new file.
  if (detail::KindAt(path_) == StorageItemTypes::Folder) throw AccessDeniedException();
  std::filesystem::path temp;
  int fd = detail::CreateTempFile(path_.parent_path(), &temp);
  // Keep the file's permissions on its new content.
  struct stat st;
  // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type.
  // With no file at path_ the stat fails and the temporary keeps its creation mode.
  if (::stat(path_.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  try {
    auto stream = FileRandomAccessStream::OpenPath(temp, true);
    // The transaction keeps the locked descriptor, so the temporary file
    // stays marked as a live writer's until it is committed or dropped.
    return make<StorageStreamTransaction>(path_, temp, Ref<IRandomAccessStream>(stream), fd);
  } catch (...) {
    ::unlink(temp.c_str());
    ::close(fd);
    throw;
  }
}

Ref<StorageFile> StorageFile::Copy(const Ref<StorageFolder>& destinationFolder) {
  return Copy(destinationFolder, Name(), NameCollisionOption::FailIfExists);
}

Ref<StorageFile> StorageFile::Copy(const Ref<StorageFolder>& destinationFolder, const String& desiredNewName,
                                   NameCollisionOption option) {
  if (!destinationFolder) throw NullReferenceException();
  std::string name = detail::CheckedComponent(desiredNewName);
  const std::filesystem::path& dir = destinationFolder->FsPath();
  TempGuard tmp;
  CopyToTemp(path_, dir, tmp);
  // Place may settle on another name, such as "a (2).txt" when "a.txt" is taken, so the result is
  // built from the path it returns. If it throws, keep is still false and the guard deletes the
  // copy.
  std::filesystem::path final_path = detail::Place(tmp.path, dir, name, option, true);
  tmp.keep = true;
  detail::SyncFolder(dir);
  return make<StorageFile>(final_path);
}

void StorageFile::CopyAndReplace(const Ref<StorageFile>& fileToReplace) {
  if (!fileToReplace) throw NullReferenceException();
  const std::filesystem::path& target = fileToReplace->FsPath();
  StorageItemTypes kind = detail::KindAt(target);
  if (kind == StorageItemTypes::None) throw COMException(E_FILE_NOT_FOUND);
  if (kind != StorageItemTypes::File) throw InvalidArgumentException();
  TempGuard tmp;
  // The temporary goes beside the target because rename cannot cross file systems.
  CopyToTemp(path_, target.parent_path(), tmp);
  if (::rename(tmp.path.c_str(), target.c_str()) != 0) ThrowErrno(errno);
  tmp.keep = true;
  detail::SyncFolder(target.parent_path());
}

void StorageFile::Move(const Ref<StorageFolder>& destinationFolder, const String& desiredNewName,
                       NameCollisionOption option) {
  if (!destinationFolder) throw NullReferenceException();
  std::string name = detail::CheckedComponent(desiredNewName);
  const std::filesystem::path& dir = destinationFolder->FsPath();
  struct stat src_st, dir_st;
  if (::stat(path_.c_str(), &src_st) != 0) ThrowErrno(errno);
  if (S_ISDIR(src_st.st_mode)) throw InvalidArgumentException();
  if (::stat(dir.c_str(), &dir_st) != 0) ThrowErrno(errno);
  // A rename works only within one file system, so the device numbers of the file and the
  // destination folder decide the way.
  if (src_st.st_dev == dir_st.st_dev) {
    // path_ changes only once Place has returned; if the name is taken and Place throws, the
    // object still names the original.
    path_ = detail::Place(path_, dir, name, option, true);
  } else {
    // Another file system: copy, then remove the original.
    Ref<StorageFile> copy = Copy(destinationFolder, desiredNewName, option);
    ::unlink(path_.c_str());
    // Copy may have picked a unique name, so its path is taken over instead of being joined from
    // dir and name.
    path_ = copy->FsPath();
  }
  detail::SyncFolder(dir);
}

}  // namespace platform::storage
