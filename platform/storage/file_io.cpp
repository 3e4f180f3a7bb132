/*
 * Reads and replaces whole files. A write fills the stream of a StorageStreamTransaction and then
 * calls Commit, which flushes the temporary file and renames it over the target. done_ marks a
 * transaction ended by Commit or Close and keeps the destructor from unlinking afterwards. The
 * text methods add UTF-8 conversion to the byte ones.
 */
#include "platform/storage/file_io.h"

#include <unistd.h>

#include <cerrno>

#include "platform/core/exception.h"
#include "platform/storage/storage_error.h"
#include "platform/storage/storage_internal.h"

namespace platform::storage {

StorageStreamTransaction::StorageStreamTransaction(std::filesystem::path target, std::filesystem::path temp,
                                                   Ref<IRandomAccessStream> stream, int lock_fd)
    : target_(std::move(target)), temp_(std::move(temp)), stream_(std::move(stream)), lock_fd_(lock_fd) {}

StorageStreamTransaction::~StorageStreamTransaction() {
  if (!done_) ::unlink(temp_.c_str());
  ReleaseLock();
}

void StorageStreamTransaction::ReleaseLock() noexcept {
  if (lock_fd_ >= 0) ::close(lock_fd_);
  // Reset so that a second call, such as the destructor's after Commit, cannot close a descriptor
  // number reused elsewhere.
  lock_fd_ = -1;
}

void StorageStreamTransaction::Commit() {
  if (done_) throw Exception(E_ILLEGAL_METHOD_CALL);
  // Flushed before the rename, so the target is not replaced when flushing fails. done_ then stays
  // false, and Close or the destructor removes the temporary file.
  if (!stream_->Flush()) ThrowErrno(errno);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) ThrowErrno(errno);
  done_ = true;
  ReleaseLock();
  // Runs after done_ is set, because the new content is already in place by now.
  detail::SyncFolder(target_.parent_path());
}

void StorageStreamTransaction::Close() {
  if (done_) return;
  ::unlink(temp_.c_str());
  done_ = true;
  ReleaseLock();
}

std::vector<std::uint8_t> FileIO::ReadBuffer(const Ref<StorageFile>& file) {
  if (!file) throw NullReferenceException();
  return file->Open(FileAccessMode::Read)->ReadAll();
}

void FileIO::WriteBytes(const Ref<StorageFile>& file, const std::vector<std::uint8_t>& bytes) {
  if (!file) throw NullReferenceException();
  auto tx = file->OpenTransactedWrite();
  tx->Stream()->Write(bytes);
  // If Write throws, this is not reached and the transaction's destructor discards the temporary
  // file.
  tx->Commit();
}

String FileIO::ReadText(const Ref<StorageFile>& file) {
  std::vector<std::uint8_t> b = ReadBuffer(file);
  // The size is tested first, so a file under three bytes is not read past its end.
  std::size_t skip = (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) ? 3 : 0;
  return String::FromUtf8(std::string_view(reinterpret_cast<const char*>(b.data()) + skip, b.size() - skip));
}

void FileIO::WriteText(const Ref<StorageFile>& file, const String& text) {
  std::string utf8 = text.ToUtf8();
  WriteBytes(file, std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
}

}  // namespace platform::storage
