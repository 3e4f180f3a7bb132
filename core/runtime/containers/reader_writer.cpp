/*
 * Keeps one heap block that is written through the output base and read through the input base.
 * The output side's pointer and size are the real ones; Refresh copies them into the input side,
 * so a method that moves or resizes the block must call it before the next read. Both positions
 * stay within 0..out_size_, and a pointer handed out by TakeBytes, PutBack or Grow is good only
 * until the block moves or is freed. The fixed LPSW methods build on the LPS calls, nesting one
 * length-prefixed block in another.
 */
#include "core/runtime/containers/reader_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// The target position of a seek, or -1 when it is outside 0..size.
int SeekTarget(int offset, int origin, int current, int size) {
  // Computed in 64 bits so that position plus offset cannot overflow. With size 10, origin 1 and
  // offset -4 the target is 6; size itself is a valid target, the end of the data.
  const std::int64_t base = origin == 0 ? current : origin == 1 ? size : 0;
  const std::int64_t target = base + offset;
  if (target < 0 || target > size) return -1;
  return static_cast<int>(target);
}

}  // namespace

XOBRA_CReaderWriter::XOBRA_CReaderWriter(const XOBRA_CReaderWriter& other)
    : XOBRA_CBufferInputStream(), XOBRA_CBufferOutputStream() {
  CopyFrom(other);
}

XOBRA_CReaderWriter& XOBRA_CReaderWriter::operator=(const XOBRA_CReaderWriter& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

void XOBRA_CReaderWriter::CopyFrom(const XOBRA_CReaderWriter& other) {
  std::uint8_t* copy = nullptr;
  if (other.out_size_ > 0) {
    copy = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(other.out_size_)));
    if (!copy) return;  // no memory: this buffer stays as it was
    std::memcpy(copy, other.out_data_, static_cast<std::size_t>(other.out_size_));
  }
  // Released only now that the copy exists, which is what lets a failed allocation above return
  // with this buffer intact.
  std::free(out_data_);
  out_data_ = copy;
  out_size_ = copy ? other.out_size_ : 0;
  // The copy was allocated for the data alone, so the other buffer's spare capacity is not carried
  // over.
  capacity_ = out_size_;
  write_position_ = std::min(other.write_position_, out_size_);
  reserved_ = other.reserved_;
  read_position_ = std::min(other.read_position_, out_size_);
  Refresh();
}

void XOBRA_CReaderWriter::Refresh() noexcept {
  in_data_ = out_data_;
  in_size_ = out_size_;
  if (read_position_ > in_size_) read_position_ = in_size_;
}

int XOBRA_CReaderWriter::Write(const void* source, int count) {
  const int written = XOBRA_CBufferOutputStream::Write(source, count);
  // Growing may have moved the block, which would leave in_data_ pointing at freed memory.
  Refresh();
  return written;
}

void* XOBRA_CReaderWriter::Reserve(int count) {
  void* p = XOBRA_CBufferOutputStream::Reserve(count);
  Refresh();
  return p;
}

bool XOBRA_CReaderWriter::Seek(int offset, int origin) {
  const int target = SeekTarget(offset, origin, read_position_, out_size_);
  if (target < 0) return false;
  read_position_ = target;
  return true;
}

bool XOBRA_CReaderWriter::SeekWrite(int offset, int origin) {
  const int target = SeekTarget(offset, origin, write_position_, out_size_);
  if (target < 0) return false;
  write_position_ = target;
  return true;
}

// Slides the unread bytes to the front and gives the rest of the block back. With size 10, read
// position 6 and write position 8, the result is size 4, read position 0 and write position 2. A
// write position before the read position becomes 0.
int XOBRA_CReaderWriter::Compact() {
  const int unread = std::max(out_size_ - read_position_, 0);
  if (read_position_ > 0 && unread > 0) {
    // Source and target may overlap, hence memmove.
    std::memmove(out_data_, out_data_ + read_position_, static_cast<std::size_t>(unread));
  }
  // Freed outright, since realloc to 0 bytes has no dependable result.
  if (unread == 0) {
    std::free(out_data_);
    out_data_ = nullptr;
    capacity_ = 0;
  } else if (unread < capacity_) {
    // When realloc fails the old block is still valid, so the pointer and capacity_ are left as
    // they are.
    if (auto* shrunk = static_cast<std::uint8_t*>(std::realloc(out_data_, static_cast<std::size_t>(unread)))) {
      out_data_ = shrunk;
      capacity_ = unread;
    }
  }
  out_size_ = unread;
  // Has to come before read_position_ is reset, because it needs the distance dropped from the
  // front.
  write_position_ = std::max(write_position_ - read_position_, 0);
  read_position_ = 0;
  Refresh();
  return out_size_;
}

int XOBRA_CReaderWriter::Truncate(int size) {
  if (size >= out_size_) return out_size_;
  // Only the data size shrinks; the block and capacity_ stay as they are.
  out_size_ = std::max(size, 0);
  read_position_ = std::min(read_position_, out_size_);
  write_position_ = std::min(write_position_, out_size_);
  Refresh();
  return out_size_;
}

std::uint8_t* XOBRA_CReaderWriter::TakeBytes(int count) {
  const int unread = GetAvailable();
  if (count == -1) count = unread;
  // Taken before the advance, so it points at the first byte consumed. It is returned even when
  // count is refused, so the pointer does not tell whether the position moved.
  std::uint8_t* p = out_data_ ? out_data_ + read_position_ : nullptr;
  if (count >= 0 && count <= unread) read_position_ += count;
  return p;
}

std::uint8_t* XOBRA_CReaderWriter::PutBack(int count) {
  if (count == -1) count = read_position_;
  if (count >= 0 && count <= read_position_) read_position_ -= count;
  return out_data_ ? out_data_ + read_position_ : nullptr;
}

std::uint8_t* XOBRA_CReaderWriter::Grow(int count) {
  if (count < 0) return nullptr;
  if (count == 0) return out_data_;
  const std::int64_t end = static_cast<std::int64_t>(out_size_) + count;
  if (!EnsureCapacity(end)) return nullptr;
  std::uint8_t* start = out_data_ + out_size_;
  out_size_ = static_cast<int>(end);
  // The new bytes count as unread from here on, although the write position has not moved and the
  // next Write starts there, not at the new bytes.
  Refresh();
  return start;
}

std::uint8_t* XOBRA_CReaderWriter::AllocFilled(int count, std::uint8_t fill) {
  std::uint8_t* p = Grow(count);
  if (p && count > 0) std::memset(p, fill, static_cast<std::size_t>(count));
  return p;
}

int XOBRA_CReaderWriter::CopyLPSTo(XOBRA_CReaderWriter& target) {
  XOBRA_LPS* block = nullptr;
  const int total = ReadLPSRaw(&block);
  if (total == 0) return 0;
  // The block has the wire layout, so its total bytes, length field included, are appended in one
  // go.
  const int written = target.Append(block, total);
  std::free(block);
  return written == total ? total : 0;
}

int XOBRA_CReaderWriter::ReadFixedLPSW(XOBRA_CString& target, int size) {
  if (size <= 0) return 0;
  XOBRA_CReaderWriter scratch;
  const int total = CopyLPSTo(scratch);
  // The outer length must equal size exactly: for size 20 the block is 24 bytes. The sum is
  // widened because size + 4 can overflow an int.
  if (total != static_cast<std::int64_t>(size) + 4) return 0;
  XOBRA_BOOL ok = 0;
  // Steps over the outer length, leaving scratch at the inner LPSW. ReadLPSW then takes the inner
  // count's bytes, and the padding is dropped with scratch.
  if (scratch.ReadInt32(&ok) != size || !ok) return 0;
  char16_t* text = scratch.ReadLPSW();
  if (!text) return 0;
  target = text;  // up to its first zero unit
  std::free(text);
  return size;
}

void XOBRA_CReaderWriter::WriteFixedLPSW(const XOBRA_CString& text, int size) {
  if (size <= 0) return;
  // The inner LPSW (u32 byte count, then the units), zero-padded to `size`.
  // A size below 4 has no room for it and carries zero bytes only.
  std::vector<std::uint8_t> field(static_cast<std::size_t>(size), 0);
  if (size >= 4) {
    // The inner count takes 4 bytes and a unit 2. Size 20 holds 8 units; size 7 holds 1 unit and
    // leaves one padding byte.
    const std::u16string_view units =
        text.View().substr(0, static_cast<std::size_t>((static_cast<std::int64_t>(size) - 4) / 2));
    const std::vector<std::uint8_t> lpsw = XOBRA_LPSWBytes(units);
    std::copy(lpsw.begin(), lpsw.end(), field.begin());
  }
  // Adds the outer length, so the field takes size + 4 bytes in the stream.
  WriteLPSData(field.data(), size);
}

// --- ready-made pieces ---

std::shared_ptr<XOBRA_CReaderWriter> XOBRA_MakeInt(std::uint32_t value) {
  auto rw = std::make_shared<XOBRA_CReaderWriter>();
  rw->WriteUInt32(value);
  return rw;
}

std::shared_ptr<XOBRA_CReaderWriter> XOBRA_MakeIntLPS(std::uint32_t value) {
  auto rw = std::make_shared<XOBRA_CReaderWriter>();
  rw->WriteUInt32(4);
  rw->WriteUInt32(value);
  return rw;
}

std::shared_ptr<XOBRA_CReaderWriter> XOBRA_MakeLPS(const char* text) {
  auto rw = std::make_shared<XOBRA_CReaderWriter>();
  rw->WriteLPS(text);
  return rw;
}

std::shared_ptr<XOBRA_CReaderWriter> XOBRA_MakeLPSW(const char16_t* text) {
  auto rw = std::make_shared<XOBRA_CReaderWriter>();
  rw->WriteLPSW(text);
  return rw;
}
