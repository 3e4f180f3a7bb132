/*
 * Carries out the operations that files and folders share, directly on the stored path. No
 * metadata is kept between calls, so each property read, rename or delete asks the file system
 * afresh, and only a rename changes the path.
 */
#include "platform/storage/storage_item.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/clock/clock.h"
#include "platform/core/exception.h"
#include "platform/storage/storage_error.h"
#include "platform/storage/storage_internal.h"

namespace platform::storage {

String IStorageItem::Name() const { return detail::FromFsPath(path_.filename()); }

String IStorageItem::Path() const { return detail::FromFsPath(path_); }

BasicProperties IStorageItem::GetBasicProperties() const {
  struct stat st;
  if (::stat(path_.c_str(), &st) != 0) ThrowErrno(errno);
  BasicProperties p;
  p.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
  // Seconds and nanoseconds both become 100-ns ticks: 1,500 ns adds 15.
  p.DateModified = Clock::kUnixEpochTicks + static_cast<std::int64_t>(st.st_mtim.tv_sec) * Clock::kTicksPerSecond +
                   st.st_mtim.tv_nsec / 100;
  return p;
}

void IStorageItem::Rename(const String& desiredName, NameCollisionOption option) {
  std::string name = detail::CheckedComponent(desiredName);
  // Keeping the same name must not count as a collision with itself.
  if (name == path_.filename().native()) return;
  bool is_file = Type() == StorageItemTypes::File;
  if (detail::KindAt(path_) == StorageItemTypes::None) throw COMException(E_FILE_NOT_FOUND);
  // Assigned only once Place returns, so a throw leaves the old path.
  path_ = detail::Place(path_, path_.parent_path(), name, option, is_file);
}

void IStorageItem::Delete(StorageDeleteOption) {
  if (Type() == StorageItemTypes::File) {
    if (::unlink(path_.c_str()) != 0) ThrowErrno(errno);
    return;
  }
  struct stat st;
  // Unlike remove_all, lstat reports a missing item as an error. It also sees a link itself, so
  // only the link is removed, not its target.
  if (::lstat(path_.c_str(), &st) != 0) ThrowErrno(errno);
  if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) throw InvalidArgumentException();
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  if (ec) ThrowErrno(ec.value());
}

}  // namespace platform::storage
