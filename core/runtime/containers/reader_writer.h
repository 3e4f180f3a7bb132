// XOBRA_CReaderWriter: the core's packet and file buffer. One growable block
// with a read position and a write position: the output side owns the block,
// the input side reads a view of it that follows every write, move and
// resize. Copies copy the bytes and both positions.
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/containers/buffer_streams.h"

class XOBRA_CReaderWriter : public XOBRA_CBufferInputStream, public XOBRA_CBufferOutputStream {
 public:
  XOBRA_CReaderWriter() = default;
  XOBRA_CReaderWriter(const XOBRA_CReaderWriter& other);
  XOBRA_CReaderWriter& operator=(const XOBRA_CReaderWriter& other);
  ~XOBRA_CReaderWriter() override = default;

  // Writes at the write position (Append), then refreshes the read view.
  int Write(const void* source, int count) override;
  int Append(const void* source, int count) { return Write(source, count); }
  void* Reserve(int count) override;
  // The number of unread bytes.
  int GetSize() override { return GetAvailable(); }
  int GetUnreadSize() { return GetAvailable(); }
  std::uint8_t* GetData() override { return out_data_; }
  void Reserved() override {}

  // Moves the read position: origin 0 from the read position, 1 from the
  // end, any other value from the start. A target below 0 or beyond the size
  // answers false and changes nothing.
  virtual bool Seek(int offset, int origin);
  // The same for the write position (origin 0: from the write position).
  virtual bool SeekWrite(int offset, int origin);
  // Drops the bytes before the read position and answers the new size.
  virtual int Compact();
  // Cuts the data to `size` bytes (positions beyond it are pulled back);
  // a size at or above the current one changes nothing. Answers the size.
  virtual int Truncate(int size);
  // The pointer at the read position; advances by `count` (-1: all unread)
  // when that many bytes are unread, else stays.
  virtual std::uint8_t* TakeBytes(int count);
  // Moves the read position back by `count` (-1: to the start) unless that
  // would go below 0; answers the read pointer.
  virtual std::uint8_t* PutBack(int count);
  // Enlarges the data by `count` bytes (write position unchanged) and
  // answers the start of the new bytes (contents undefined); 0 answers the
  // data start, a negative count (or no memory) null.
  virtual std::uint8_t* Grow(int count);
  // Grow, then fill the new bytes with `fill`.
  virtual std::uint8_t* AllocFilled(int count, std::uint8_t fill);
  // Reads one LPS block and appends it, length included, to `target`;
  // answers its length + 4, or 0 when no LPS could be read.
  virtual int CopyLPSTo(XOBRA_CReaderWriter& target);
  // Reads a fixed LPSW field of size `size` (u32 size, then an LPSW padded
  // with zero bytes to `size` bytes). Answers `size`, or 0 when the field is
  // malformed (the outer block stays consumed) or `size` is not positive.
  virtual int ReadFixedLPSW(XOBRA_CString& target, int size);
  // Writes a fixed LPSW field: the text cut to (size - 4) / 2 units.
  virtual void WriteFixedLPSW(const XOBRA_CString& text, int size);
  // The data start plus `offset`.
  std::uint8_t* DataAt(int offset) { return out_data_ + offset; }

 private:
  void Refresh() noexcept;
  void CopyFrom(const XOBRA_CReaderWriter& other);
};

// Ready-made packet pieces: a reader-writer holding one u32; one holding an
// LPS block of a u32 (04 00 00 00, then the value); one holding an LPS of an
// 8-bit string; one holding an LPSW of a UTF-16 string.
std::shared_ptr<XOBRA_CReaderWriter> XOBRA_MakeInt(std::uint32_t value);
std::shared_ptr<XOBRA_CReaderWriter> XOBRA_MakeIntLPS(std::uint32_t value);
std::shared_ptr<XOBRA_CReaderWriter> XOBRA_MakeLPS(const char* text);
std::shared_ptr<XOBRA_CReaderWriter> XOBRA_MakeLPSW(const char16_t* text);
