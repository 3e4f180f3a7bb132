// The body streams of the Dwex packets.
//
// DwexInputStream reads a received body: it is the core's buffer input
// stream (so every stream operation of the core works on it) plus bounded,
// all-or-nothing reads for the packet readers: a read that does not find all
// of its bytes answers false and leaves the position where it was, so a
// short or hostile body is refused and never read past. It reads a block it
// does not own; the block must outlive the stream.
//
// The DwexWrite* functions append the body fields that the packet writers
// share: u32, u64, length-prefixed strings (LPS: u32 byte count, then the
// bytes, no terminator) as 8-bit text in a code page, as UTF-16LE or UTF-8,
// and raw length-prefixed data. Writes to a buffer stream do not fail.
//
// Thread-safety: a stream is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/runtime/containers/buffer_streams.h"
#include "core/runtime/text/xobra_string.h"

class DwexInputStream : public XOBRA_CBufferInputStream {
 public:
  // A view of `size` bytes; a size beyond the stream's range (2 GiB) is cut
  // to it (bodies are bounded far below, see DwexIsAcceptableBodyLength).
  DwexInputStream(const void* data, std::size_t size);

  std::size_t Remaining() const noexcept { return static_cast<std::size_t>(in_size_ - read_position_); }
  std::size_t Position() const noexcept { return static_cast<std::size_t>(read_position_); }
  std::size_t Size() const noexcept { return static_cast<std::size_t>(in_size_); }
  bool AtEnd() const noexcept { return read_position_ >= in_size_; }
  // The unread bytes (valid while the block is).
  const std::uint8_t* Current() const noexcept { return in_data_ + read_position_; }
  // Moves to `position` (0 .. Size()); false and unchanged beyond the end.
  bool SeekTo(std::size_t position);
  bool Skip(std::size_t count);

  bool ReadU32(std::uint32_t& value);
  bool ReadU64(std::uint64_t& value);
  // One LPS as a view of its bytes.
  bool ReadLpsSpan(const std::uint8_t*& bytes, std::uint32_t& length);
  // One LPS whose bytes are 8-bit text in `codePage` (CP_ACP: the process
  // ANSI code page), up to its first zero byte, converted to UTF-16.
  bool ReadLpsA(XOBRA_CString& text, std::uint32_t codePage);
  // One LPS of UTF-16LE text, up to its first zero unit (an odd last byte is
  // dropped).
  bool ReadLpsW(XOBRA_CString& text);
  // UTF-16LE units up to and including a zero unit; false (and unread) when
  // no zero unit follows.
  bool ReadWideZ(XOBRA_CString& text);
};

// 8-bit text up to its first zero byte converted from `codePage`.
XOBRA_CString DwexTextFromBytes(const std::uint8_t* bytes, std::size_t length, std::uint32_t codePage);
// UTF-16LE units up to the first zero unit (an odd last byte dropped).
XOBRA_CString DwexTextFromUtf16LE(const std::uint8_t* bytes, std::size_t length);

void DwexWriteU32(XOBRA_COutputStream& out, std::uint32_t value);
void DwexWriteU64(XOBRA_COutputStream& out, std::uint64_t value);
// u32 byte count, then the bytes.
void DwexWriteLpsBytes(XOBRA_COutputStream& out, const void* bytes, std::size_t length);
void DwexWriteLpsBytes(XOBRA_COutputStream& out, std::string_view bytes);
// The text converted to `codePage` (unmappable characters become the code
// page's substitute; the conversion does not fail).
void DwexWriteLpsA(XOBRA_COutputStream& out, const XOBRA_CString& text, std::uint32_t codePage);
// The text as UTF-16LE; the count is in bytes.
void DwexWriteLpsW(XOBRA_COutputStream& out, const XOBRA_CString& text);
void DwexWriteLpsW(XOBRA_COutputStream& out, std::u16string_view text);
// The text as UTF-8.
void DwexWriteLpsUtf8(XOBRA_COutputStream& out, const XOBRA_CString& text);
