#include "platform/storage/received_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/exception.h"
#include "platform/storage/storage_error.h"

namespace platform::storage {

namespace {

// The execute bits, and the set-user and set-group bits that only mean
// something on a program.
constexpr mode_t kExecuteBits = S_IXUSR | S_IXGRP | S_IXOTH | S_ISUID | S_ISGID;

// Takes the execute bits off the regular file at `path`; anything else but
// a link is left to the opening that follows.
void TakeExecuteBitsOff(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == ELOOP) throw AccessDeniedException();
  if (fd < 0) ThrowErrno(errno);
  struct stat st;
  int err = ::fstat(fd, &st) == 0 ? 0 : errno;
  if (err == 0 && S_ISREG(st.st_mode) && (st.st_mode & kExecuteBits) != 0) {
    if (::fchmod(fd, st.st_mode & 07777 & ~kExecuteBits) != 0) err = EACCES;
  }
  ::close(fd);
  if (err == EACCES) throw AccessDeniedException();
  if (err != 0) ThrowErrno(err);
}

}  // namespace

Ref<IRandomAccessStream> OpenReceivedFile(const Ref<StorageFile>& file) {
  if (!file) throw NullReferenceException();
  TakeExecuteBitsOff(file->FsPath());
  return file->Open(FileAccessMode::ReadWrite);
}

}  // namespace platform::storage
