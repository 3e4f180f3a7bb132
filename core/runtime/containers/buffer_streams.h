// Binary streams of the core: little-endian numbers, length-prefixed strings
// and raw blocks, read from a memory block the stream does not own
// (XOBRA_CBufferInputStream) or written into a growing block it owns
// (XOBRA_CBufferOutputStream). Nothing is aligned or padded.
//
// No operation throws or reports errors beyond its result: counts of 0, null
// pointers and the out-flags of the typed reads. A typed read that finds
// fewer bytes than its width consumes them all the same: they fill the
// low-order bytes of the result and the out-flag (when given) says false.
// Memory handed out by the reads comes from the C heap; callers free() it.
#pragma once

#include <cstdint>

#include "core/runtime/containers/lps.h"
#include "core/runtime/text/xobra_string.h"

// A 32-bit boolean out-flag of the typed reads: 1 when the full width was
// read, else 0.
using XOBRA_BOOL = std::int32_t;

// Reverse the bytes of a value (network byte order in the socket code).
constexpr std::uint32_t XOBRA_SwapBytes32(std::uint32_t v) noexcept {
  return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
constexpr std::uint16_t XOBRA_SwapBytes16(std::uint16_t v) noexcept {
  return static_cast<std::uint16_t>((v >> 8) | (v << 8));
}

class XOBRA_CInputStream {
 public:
  virtual ~XOBRA_CInputStream() = default;
  // Copies min(count, unread) bytes and advances by that many.
  virtual int Read(void* destination, int count) = 0;
  virtual std::int32_t ReadInt32(XOBRA_BOOL* ok = nullptr) = 0;
  virtual std::int64_t ReadInt64(XOBRA_BOOL* ok = nullptr) = 0;
  virtual std::int16_t ReadInt16(XOBRA_BOOL* ok = nullptr) = 0;
  virtual std::uint8_t ReadByte(XOBRA_BOOL* ok = nullptr) = 0;
  virtual void Reserved() = 0;
  // Unread bytes, never below 0.
  virtual int GetAvailable() = 0;
};

class XOBRA_COutputStream {
 public:
  virtual ~XOBRA_COutputStream() = default;
  virtual int Write(const void* source, int count) = 0;
  virtual void WriteInt32(std::int32_t value) = 0;
  virtual void WriteUInt32(std::uint32_t value) = 0;
  virtual void WriteInt16(std::int16_t value) = 0;
  virtual void WriteByte(std::uint8_t value) = 0;
  // u32 strlen, then the bytes (null writes an empty LPS).
  virtual void WriteLPS(const char* text) = 0;
  // u32 2 x units, then the UTF-16LE units (null writes an empty LPSW).
  virtual void WriteLPSW(const char16_t* text) = 0;
  // Forwards to WriteLPSW.
  virtual void WriteLPSString(const char16_t* text) = 0;
  // u32 count, then the bytes.
  virtual void WriteLPSData(const void* data, int count) = 0;
  virtual void Reserved() = 0;
  virtual int GetSize() = 0;
  virtual void* Reserve(int count) = 0;
};

// Reads from a memory block that it does not own.
class XOBRA_CBufferInputStream : public XOBRA_CInputStream {
 public:
  XOBRA_CBufferInputStream() = default;
  // A view of `size` bytes (a negative size counts as 0).
  XOBRA_CBufferInputStream(const void* data, int size);

  int Read(void* destination, int count) override;
  std::int32_t ReadInt32(XOBRA_BOOL* ok = nullptr) override;
  std::int64_t ReadInt64(XOBRA_BOOL* ok = nullptr) override;
  std::int16_t ReadInt16(XOBRA_BOOL* ok = nullptr) override;
  std::uint8_t ReadByte(XOBRA_BOOL* ok = nullptr) override;
  void Reserved() override {}
  int GetAvailable() override;

  virtual std::uint32_t ReadUInt32(XOBRA_BOOL* ok = nullptr);
  virtual std::uint64_t ReadUInt64(XOBRA_BOOL* ok = nullptr);
  // Reads everything up to and including the first occurrence of the
  // pattern into `destination` and answers that count; 0 and nothing read
  // when the pattern is absent or does not fit in `capacity`.
  virtual int ReadThrough(void* destination, int capacity, const void* pattern, int patternLength);
  // An LPS converted from `codePage` (up to its first zero byte) into
  // `target`; answers the target's length. A missing or bad LPS empties the
  // target and answers 0.
  virtual int ReadLPSString(XOBRA_CString& target, std::uint32_t codePage);
  // An LPSW (up to its first zero unit) into `target`; as ReadLPSString.
  virtual int ReadLPSWString(XOBRA_CString& target, int unused = 0);
  // A new zero-terminated copy of an LPS, or null.
  virtual char* ReadLPSA();
  // As ReadLPSA; the copy goes to *out (untouched on failure) and the answer
  // is its strlen (0 on failure).
  virtual int ReadLPSAlloc(char** out);
  // A new zero-terminated UTF-16 copy of an LPSW, or null.
  virtual char16_t* ReadLPSW();
  // As ReadLPSW; answers the length up to the first zero unit.
  virtual int ReadLPSWAlloc(char16_t** out);
  // An LPS (up to its first zero byte) converted from `codePage` into a new
  // zero-terminated UTF-16 string; null when the LPS is missing or bad or
  // its text does not convert.
  virtual char16_t* ReadLPSToWide(std::uint32_t codePage);
  // An LPSW (up to its first zero unit) converted into a new zero-terminated
  // 8-bit string in `codePage`; null as above.
  virtual char* ReadLPSWToMultiByte(std::uint32_t codePage);
  virtual char16_t* ReadLPSToWide2(std::uint32_t codePage);
  virtual char16_t* ReadLPSW2();
  // A new LPS buffer, or null.
  virtual XOBRA_LPS* ReadLPSBuffer();
  // Reads an LPS block into a new LPS buffer at *out and answers its length
  // + 4. Fails with 0 (out untouched) when the length field is short (its
  // bytes are consumed), negative as signed 32-bit, or larger than the
  // unread bytes (the 4 length bytes stay consumed).
  virtual int ReadLPSRaw(XOBRA_LPS** out);
  // The start of the data (not of the unread part).
  virtual std::uint8_t* GetData();

  // Offset of the next byte to read.
  int GetReadPosition() const noexcept { return read_position_; }

 protected:
  std::uint64_t ReadLittleEndian(int width, XOBRA_BOOL* ok);

  // The stream never writes through this pointer; it is not const only so
  // that the reader-writer can share it with its output side.
  std::uint8_t* in_data_ = nullptr;
  int in_size_ = 0;
  int read_position_ = 0;
};

// Writes into a growing block that it owns.
class XOBRA_CBufferOutputStream : public XOBRA_COutputStream {
 public:
  // A positive `initialSize` allocates that many bytes (contents undefined),
  // which count as data and are overwritten by the first writes.
  explicit XOBRA_CBufferOutputStream(int initialSize = 0);
  XOBRA_CBufferOutputStream(const XOBRA_CBufferOutputStream&) = delete;
  XOBRA_CBufferOutputStream& operator=(const XOBRA_CBufferOutputStream&) = delete;
  ~XOBRA_CBufferOutputStream() override;

  // count <= 0 writes nothing and answers 0; otherwise grows the block to the
  // write position + count when needed, copies and answers count (0 when the
  // memory cannot be had).
  int Write(const void* source, int count) override;
  void WriteInt32(std::int32_t value) override;
  void WriteUInt32(std::uint32_t value) override;
  void WriteInt16(std::int16_t value) override;
  void WriteByte(std::uint8_t value) override;
  void WriteLPS(const char* text) override;
  void WriteLPSW(const char16_t* text) override;
  void WriteLPSString(const char16_t* text) override;
  void WriteLPSData(const void* data, int count) override;
  void Reserved() override {}
  int GetSize() override { return out_size_; }
  // count <= 0: null. Otherwise grows like Write, advances the write position
  // by count and answers the start of the reserved bytes (contents undefined).
  void* Reserve(int count) override;

  virtual void WriteInt64(std::int64_t value);
  virtual void WriteUInt64(std::uint64_t value);
  // The block's length field and bytes.
  virtual void WriteLPSBuffer(const XOBRA_LPS* block);
  virtual std::uint8_t* GetData();

  int GetWritePosition() const noexcept { return write_position_; }

 protected:
  void WriteLittleEndian(std::uint64_t value, int width);
  // Makes the block hold at least `size` bytes; false when it cannot.
  bool EnsureCapacity(std::int64_t size);

  std::uint8_t* out_data_ = nullptr;
  int out_size_ = 0;
  int write_position_ = 0;
  std::uint32_t reserved_ = 0;
  int capacity_ = 0;  // bytes allocated; out_size_ <= capacity_
};
