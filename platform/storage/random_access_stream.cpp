/*
 * Implements a stream over a growable memory buffer, a stream over a file descriptor, and the
 * base-class helpers built on their virtual methods. Clones share the buffer or descriptor through
 * a shared_ptr while each keeps its own position. A read or write loads that position, moves the
 * bytes and stores the new position last, so a call that throws leaves it where it was. Threads
 * that work at the same time should each use a clone, since they would otherwise move one position
 * between them.
 */
#include "platform/storage/random_access_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "platform/core/exception.h"
#include "platform/storage/storage_error.h"

namespace platform::storage {

// ---- IRandomAccessStream -------------------------------------------------

std::vector<std::uint8_t> IRandomAccessStream::Read(std::uint32_t count, InputStreamOptions) {
  std::uint64_t size = Size();
  std::uint64_t pos = Position();
  // Testing pos first keeps the subtraction from wrapping after a seek past the end. The buffer is
  // sized by what is left, not by the request: 10 bytes at position 4 with a count of a million
  // allocate 6.
  std::uint64_t avail = pos < size ? size - pos : 0;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(std::min<std::uint64_t>(avail, count)));
  std::uint32_t n = out.empty() ? 0 : Read(out.data(), static_cast<std::uint32_t>(out.size()));
  // The stream may have shrunk since Size was asked, so the buffer is cut to what was really read.
  out.resize(n);
  return out;
}

std::uint32_t IRandomAccessStream::Write(const std::vector<std::uint8_t>& data) {
  if (data.size() > std::numeric_limits<std::uint32_t>::max()) throw InvalidArgumentException();
  // Returns before the virtual Write, so an empty vector does not throw even on a read-only
  // stream.
  if (data.empty()) return 0;
  return Write(data.data(), static_cast<std::uint32_t>(data.size()));
}

Ref<IRandomAccessStream> IRandomAccessStream::GetInputStreamAt(std::uint64_t position) {
  auto clone = CloneStream();
  clone->Seek(position);
  return clone;
}

Ref<IRandomAccessStream> IRandomAccessStream::GetOutputStreamAt(std::uint64_t position) {
  // Refuses here, so that a read-only stream does not fail later at the first write. The clone
  // itself is the same as for input.
  if (!CanWrite()) throw AccessDeniedException();
  return GetInputStreamAt(position);
}

std::vector<std::uint8_t> IRandomAccessStream::ReadAll() {
  std::uint64_t size = Size();
  if (size > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) throw OutOfMemoryException();
  auto clone = CloneStream();
  std::vector<std::uint8_t> out;
  try {
    out.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryException();
  }
  std::size_t done = 0;
  while (done < out.size()) {
    // Read takes a 32-bit count, so large content is read in pieces of at most 1 GiB: 2.5 GiB
    // needs three full reads. Bytes appended after Size was asked are not included.
    std::uint32_t chunk = static_cast<std::uint32_t>(std::min<std::size_t>(out.size() - done, 1u << 30));
    std::uint32_t n = clone->Read(out.data() + done, chunk);
    if (n == 0) break;  // the stream shrank meanwhile
    done += n;
  }
  out.resize(done);
  return out;
}

// ---- InMemoryRandomAccessStream -----------------------------------------

struct InMemoryRandomAccessStream::Shared {
  // Guards the bytes for all clones; positions belong to the separate stream objects.
  mutable std::mutex lock;
  std::vector<std::uint8_t> bytes;
};

namespace {

std::size_t CheckedMemorySize(std::uint64_t v) {
  if (v > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) throw OutOfMemoryException();
  return static_cast<std::size_t>(v);
}

// Growth fills new bytes with zeros. When memory runs out, vector::resize leaves the old content
// unchanged and the caller sees the platform's exception.
void Resize(std::vector<std::uint8_t>& v, std::size_t n) {
  try {
    v.resize(n);
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryException();
  } catch (const std::length_error&) {
    throw OutOfMemoryException();
  }
}

}  // namespace

InMemoryRandomAccessStream::InMemoryRandomAccessStream() : shared_(std::make_shared<Shared>()) {}

InMemoryRandomAccessStream::InMemoryRandomAccessStream(std::vector<std::uint8_t> bytes)
    : shared_(std::make_shared<Shared>()) {
  shared_->bytes = std::move(bytes);
}

InMemoryRandomAccessStream::InMemoryRandomAccessStream(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

std::uint64_t InMemoryRandomAccessStream::Size() const {
  std::lock_guard<std::mutex> g(shared_->lock);
  return shared_->bytes.size();
}

void InMemoryRandomAccessStream::Size(std::uint64_t value) {
  std::size_t n = CheckedMemorySize(value);
  std::lock_guard<std::mutex> g(shared_->lock);
  Resize(shared_->bytes, n);
}

std::uint32_t InMemoryRandomAccessStream::Read(std::uint8_t* buffer, std::uint32_t count) {
  if (count == 0) return 0;
  if (buffer == nullptr) throw NullReferenceException();
  std::lock_guard<std::mutex> g(shared_->lock);
  std::uint64_t pos = position_.load();
  const auto& b = shared_->bytes;
  if (pos >= b.size()) return 0;
  // With 10 bytes, position 7 and a count of 8, this gives 3 and the position ends at 10. The
  // check above keeps the subtraction from wrapping.
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, b.size() - pos));
  std::memcpy(buffer, b.data() + pos, n);
  position_.store(pos + n);
  return static_cast<std::uint32_t>(n);
}

std::uint32_t InMemoryRandomAccessStream::Write(const std::uint8_t* data, std::uint32_t count) {
  if (count == 0) return 0;
  if (data == nullptr) throw NullReferenceException();
  std::lock_guard<std::mutex> g(shared_->lock);
  std::uint64_t pos = position_.load();
  // Written as a subtraction because pos + count itself could wrap to a small number and pass the
  // size check.
  if (pos > std::numeric_limits<std::uint64_t>::max() - count) throw OutOfBoundsException();
  std::size_t end = CheckedMemorySize(pos + count);
  auto& b = shared_->bytes;
  // A write after a seek past the end fills the gap: 4 bytes, position 10 and a count of 3 grow
  // the buffer to 13, with bytes 4 to 9 zero. A write inside the content does not change the size.
  if (end > b.size()) Resize(b, end);
  std::memcpy(b.data() + pos, data, count);
  position_.store(end);
  return count;
}

Ref<IRandomAccessStream> InMemoryRandomAccessStream::CloneStream() {
  return Ref<IRandomAccessStream>(Ref<InMemoryRandomAccessStream>(new InMemoryRandomAccessStream(shared_), AdoptRef{}));
}

String InMemoryRandomAccessStream::GetRuntimeClassName() const {
  return String(u"Windows.Storage.Streams.InMemoryRandomAccessStream");
}

// ---- FileRandomAccessStream ---------------------------------------------

struct FileRandomAccessStream::Handle {
  int fd = -1;
  bool writable = false;
  // Runs when the last stream sharing the handle goes away, so closing one clone does not cut off
  // the others.
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

FileRandomAccessStream::FileRandomAccessStream(std::shared_ptr<Handle> handle) : handle_(std::move(handle)) {}

Ref<FileRandomAccessStream> FileRandomAccessStream::OpenPath(const std::filesystem::path& path, bool writable) {
  int fd;
  do {
    // O_NONBLOCK keeps a read-only open of a FIFO from waiting for a writer before the type check
    // below can refuse it. O_CLOEXEC closes the descriptor when a child process executes another
    // program. Without O_CREAT, a missing file is an error.
    fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowErrno(errno);
  auto h = std::make_shared<Handle>();
  // The handle owns the descriptor before the checks that follow, so a throw from them still
  // closes it.
  h->fd = fd;
  h->writable = writable;
  struct stat st;
  if (::fstat(fd, &st) != 0) ThrowErrno(errno);
  // Opening a directory for reading succeeds, so it has to be refused here. Checking the
  // descriptor instead of the path ensures that the file tested is the one opened.
  if (!S_ISREG(st.st_mode)) throw AccessDeniedException();
  return make<FileRandomAccessStream>(std::move(h));
}

std::uint64_t FileRandomAccessStream::Size() const {
  struct stat st;
  if (::fstat(handle_->fd, &st) != 0) ThrowErrno(errno);
  return static_cast<std::uint64_t>(st.st_size);
}

void FileRandomAccessStream::Size(std::uint64_t value) {
  if (!handle_->writable) throw AccessDeniedException();
  // off_t is signed, so a larger value would turn negative in the cast.
  if (value > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) throw OutOfBoundsException();
  int r;
  do {
    r = ::ftruncate(handle_->fd, static_cast<off_t>(value));
  } while (r != 0 && errno == EINTR);
  if (r != 0) ThrowErrno(errno);
}

bool FileRandomAccessStream::CanWrite() const { return handle_->writable; }

std::uint32_t FileRandomAccessStream::Read(std::uint8_t* buffer, std::uint32_t count) {
  if (count == 0) return 0;
  if (buffer == nullptr) throw NullReferenceException();
  std::uint64_t pos = position_.load();
  // No file reaches past the off_t range, so this counts as the end of the stream, not as an
  // error.
  if (pos > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
  std::uint32_t done = 0;
  while (done < count) {
    // pread may return fewer bytes than asked, so the loop goes on until count is met or 0 marks
    // the end. It leaves the descriptor's own offset alone, which lets clones share it.
    ssize_t n = ::pread(handle_->fd, buffer + done, count - done, static_cast<off_t>(pos + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    if (n == 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  position_.store(pos + done);
  return done;
}

std::uint32_t FileRandomAccessStream::Write(const std::uint8_t* data, std::uint32_t count) {
  // Checked before the count, so even an empty write through this overload throws on a read-only
  // stream.
  if (!handle_->writable) throw AccessDeniedException();
  if (count == 0) return 0;
  if (data == nullptr) throw NullReferenceException();
  std::uint64_t pos = position_.load();
  if (pos > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - count) throw OutOfBoundsException();
  std::uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(handle_->fd, data + done, count - done, static_cast<off_t>(pos + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes from earlier rounds stay in the file, but the position has not moved, so a repeated
      // call writes over them from the same start.
      ThrowErrno(errno);
    }
    done += static_cast<std::uint32_t>(n);
  }
  position_.store(pos + done);
  return done;
}

bool FileRandomAccessStream::Flush() {
  if (!handle_->writable) return true;
  // A failed sync is reported as false, not thrown, so callers need to look at the result.
  return ::fsync(handle_->fd) == 0;
}

Ref<IRandomAccessStream> FileRandomAccessStream::CloneStream() {
  return Ref<IRandomAccessStream>(make<FileRandomAccessStream>(handle_));
}

String FileRandomAccessStream::GetRuntimeClassName() const {
  return String(u"Windows.Storage.Streams.FileRandomAccessStream");
}

}  // namespace platform::storage
