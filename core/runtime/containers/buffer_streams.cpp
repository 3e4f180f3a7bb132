/*
 * Reads and writes binary fields in memory: little-endian integers and blocks made of a 4-byte
 * byte count followed by the payload. The input stream reads from the caller's memory, which must
 * outlive it, and its block readers share one path: ReadLPSRaw checks the length and copies the
 * payload, then the callers cut the text at the first zero and convert it. The output stream owns
 * a malloc block that grows as needed, and its writers end in Write. Strings and blocks handed out
 * also come from malloc, and the receiver frees them.
 */
#include "core/runtime/containers/buffer_streams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "core/runtime/text/text_functions.h"
#include "platform/text/code_page.h"
#include "platform/core/byte_order.h"

namespace {

// Positions and sizes are ints, so end positions are computed in 64 bits and compared with this
// limit before they are narrowed.
constexpr std::int64_t kMaxStreamSize = std::numeric_limits<int>::max();

// Answers `max` when no zero is found earlier; a caller that passes the largest size_t relies on
// the text being terminated.
std::size_t UnitsUpToZero(const char16_t* text, std::size_t max) {
  std::size_t n = 0;
  while (n < max && text[n] != u'\0') ++n;
  return n;
}

// A new zero-terminated UTF-16 string from `units`, or null without memory.
char16_t* AllocWide(std::u16string_view units) {
  auto* out = static_cast<char16_t*>(std::malloc((units.size() + 1) * sizeof(char16_t)));
  if (!out) return nullptr;
  // An empty view may hold a null pointer, which memcpy must not be given.
  if (!units.empty()) std::memcpy(out, units.data(), units.size() * sizeof(char16_t));
  out[units.size()] = u'\0';
  return out;
}

char* AllocNarrow(std::string_view bytes) {
  auto* out = static_cast<char*>(std::malloc(bytes.size() + 1));
  if (!out) return nullptr;
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  out[bytes.size()] = '\0';
  return out;
}

// The UTF-16LE units of an LPSW block up to the first zero unit.
std::u16string WideUnits(const XOBRA_LPS* block) {
  // An odd last byte is ignored: a 5-byte payload gives 2 units.
  const std::uint32_t units = block->Length() / 2;
  const std::uint8_t* bytes = block->Bytes();
  std::u16string text;
  text.reserve(units);
  for (std::uint32_t i = 0; i < units; ++i) {
    const auto unit = static_cast<char16_t>(platform::bytes::LoadLE16(bytes + 2 * i));
    if (unit == u'\0') break;
    text.push_back(unit);
  }
  return text;
}

// The bytes of an LPS block up to the first zero byte.
std::string_view NarrowBytes(const XOBRA_LPS* block) {
  const auto* bytes = reinterpret_cast<const char*>(block->Bytes());
  const std::uint32_t length = block->Length();
  const void* zero = length ? std::memchr(bytes, 0, length) : nullptr;
  // The view points into the block, so its characters are valid only until the block is freed.
  return std::string_view(bytes, zero ? static_cast<const char*>(zero) - bytes : length);
}

}  // namespace

// --- XOBRA_CBufferInputStream ---

XOBRA_CBufferInputStream::XOBRA_CBufferInputStream(const void* data, int size)
    : in_data_(static_cast<std::uint8_t*>(const_cast<void*>(data))), in_size_(data ? std::max(size, 0) : 0) {}

int XOBRA_CBufferInputStream::GetAvailable() { return std::max(in_size_ - read_position_, 0); }

// Copies what is left when `count` asks for more, so callers compare the answer with what they
// wanted. A negative count reads nothing.
int XOBRA_CBufferInputStream::Read(void* destination, int count) {
  const int n = std::min(std::max(count, 0), GetAvailable());
  if (n == 0) return 0;
  std::memcpy(destination, in_data_ + read_position_, static_cast<std::size_t>(n));
  read_position_ += n;
  return n;
}

// `width` must be at most 8. The bytes 34 12 read with width 2 give 0x1234. If only those two
// remain and width is 4, the value is still 0x1234 and both bytes are consumed, but *ok is 0.
std::uint64_t XOBRA_CBufferInputStream::ReadLittleEndian(int width, XOBRA_BOOL* ok) {
  std::uint8_t bytes[8] = {};
  const int got = Read(bytes, width);
  std::uint64_t value = 0;
  for (int i = 0; i < got; ++i) value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  if (ok) *ok = got == width ? 1 : 0;
  return value;
}

std::int32_t XOBRA_CBufferInputStream::ReadInt32(XOBRA_BOOL* ok) {
  return static_cast<std::int32_t>(ReadLittleEndian(4, ok));
}
std::uint32_t XOBRA_CBufferInputStream::ReadUInt32(XOBRA_BOOL* ok) {
  return static_cast<std::uint32_t>(ReadLittleEndian(4, ok));
}
std::int64_t XOBRA_CBufferInputStream::ReadInt64(XOBRA_BOOL* ok) {
  return static_cast<std::int64_t>(ReadLittleEndian(8, ok));
}
std::uint64_t XOBRA_CBufferInputStream::ReadUInt64(XOBRA_BOOL* ok) { return ReadLittleEndian(8, ok); }
std::int16_t XOBRA_CBufferInputStream::ReadInt16(XOBRA_BOOL* ok) {
  return static_cast<std::int16_t>(ReadLittleEndian(2, ok));
}
std::uint8_t XOBRA_CBufferInputStream::ReadByte(XOBRA_BOOL* ok) {
  return static_cast<std::uint8_t>(ReadLittleEndian(1, ok));
}

// Reads up to and including the pattern: found at offset 5 with length 2, it takes 7 bytes. When
// the pattern is missing or `capacity` is too small, it answers 0 and the position does not move.
int XOBRA_CBufferInputStream::ReadThrough(void* destination, int capacity, const void* pattern, int patternLength) {
  const int available = GetAvailable();
  if (available <= 0) return 0;
  const int offset = XOBRA_FindBytes(in_data_ + read_position_, available, pattern, patternLength);
  if (offset < 0) return 0;
  const std::int64_t total = static_cast<std::int64_t>(offset) + patternLength;
  if (capacity < total) return 0;
  return Read(destination, static_cast<int>(total));
}

int XOBRA_CBufferInputStream::ReadLPSRaw(XOBRA_LPS** out) {
  XOBRA_BOOL ok = 0;
  const std::int32_t length = ReadInt32(&ok);
  // Checked before allocating, so a corrupt length cannot ask for more memory than the stream has
  // bytes left. On refusal the position stays behind the 4-byte prefix.
  if (!ok || length < 0 || length > GetAvailable()) return 0;
  XOBRA_LPS* block = XOBRA_LPSAllocate(static_cast<std::uint32_t>(length));
  if (!block) return 0;
  Read(block->Bytes(), length);
  if (out) {
    *out = block;
  } else {
    std::free(block);
  }
  // Counts the prefix, so an empty block answers 4 and stays distinct from failure, which is 0;
  // ReadLPSBuffer depends on that.
  return length + 4;
}

XOBRA_LPS* XOBRA_CBufferInputStream::ReadLPSBuffer() {
  XOBRA_LPS* block = nullptr;
  return ReadLPSRaw(&block) ? block : nullptr;
}

// Answers the length without the terminator. Both an empty string and a failure give 0, but only
// success sets *out, so a caller that presets it to null can tell them apart.
int XOBRA_CBufferInputStream::ReadLPSAlloc(char** out) {
  XOBRA_LPS* block = ReadLPSBuffer();
  if (!block) return 0;
  char* text = AllocNarrow(NarrowBytes(block));
  std::free(block);
  if (!text) return 0;
  const int length = static_cast<int>(std::strlen(text));
  if (out) {
    *out = text;
  } else {
    std::free(text);
  }
  return length;
}

// Null means failure; an empty block gives an allocated empty string.
char* XOBRA_CBufferInputStream::ReadLPSA() {
  XOBRA_LPS* block = ReadLPSBuffer();
  if (!block) return nullptr;
  char* text = AllocNarrow(NarrowBytes(block));
  std::free(block);
  return text;
}

// The length is in UTF-16 units, not bytes. As in ReadLPSAlloc, 0 is also the answer for an empty
// string.
int XOBRA_CBufferInputStream::ReadLPSWAlloc(char16_t** out) {
  char16_t* text = ReadLPSW();
  if (!text) return 0;
  const int length = static_cast<int>(UnitsUpToZero(text, std::numeric_limits<std::size_t>::max()));
  if (out) {
    *out = text;
  } else {
    std::free(text);
  }
  return length;
}

char16_t* XOBRA_CBufferInputStream::ReadLPSW() {
  XOBRA_LPS* block = ReadLPSBuffer();
  if (!block) return nullptr;
  char16_t* text = AllocWide(WideUnits(block));
  std::free(block);
  return text;
}

char16_t* XOBRA_CBufferInputStream::ReadLPSW2() { return ReadLPSW(); }

char16_t* XOBRA_CBufferInputStream::ReadLPSToWide(std::uint32_t codePage) {
  XOBRA_LPS* block = ReadLPSBuffer();
  if (!block) return nullptr;
  const std::string_view bytes = NarrowBytes(block);
  std::u16string text = platform::text::ToUtf16(codePage, bytes);
  std::free(block);
  // The block is already freed, so only the view's size may be used here, not its characters.
  if (text.empty() && !bytes.empty()) return nullptr;  // nothing converted
  return AllocWide(text);
}

char16_t* XOBRA_CBufferInputStream::ReadLPSToWide2(std::uint32_t codePage) { return ReadLPSToWide(codePage); }

char* XOBRA_CBufferInputStream::ReadLPSWToMultiByte(std::uint32_t codePage) {
  XOBRA_LPS* block = ReadLPSBuffer();
  if (!block) return nullptr;
  const std::u16string units = WideUnits(block);
  // WideUnits made a copy, so the block can go before the conversion.
  std::free(block);
  const std::string text = platform::text::FromUtf16(codePage, units);
  if (text.empty() && !units.empty()) return nullptr;  // nothing converted
  return AllocNarrow(text);
}

// The target is emptied first, so a failed read leaves it empty rather than with its old text.
int XOBRA_CBufferInputStream::ReadLPSString(XOBRA_CString& target, std::uint32_t codePage) {
  target.Empty();
  XOBRA_LPS* block = ReadLPSBuffer();
  if (!block) return 0;
  const std::string_view bytes = NarrowBytes(block);
  if (!bytes.empty()) target.SetMultiByte(bytes.data(), static_cast<int>(bytes.size()), codePage);
  // Freed only after the conversion, because `bytes` points into the block.
  std::free(block);
  return target.GetLength();
}

int XOBRA_CBufferInputStream::ReadLPSWString(XOBRA_CString& target, int /*unused*/) {
  target.Empty();
  XOBRA_LPS* block = ReadLPSBuffer();
  if (!block) return 0;
  const std::u16string units = WideUnits(block);
  std::free(block);
  target = XOBRA_CString(std::u16string_view(units));
  return target.GetLength();
}

std::uint8_t* XOBRA_CBufferInputStream::GetData() { return in_data_; }

// --- XOBRA_CBufferOutputStream ---

XOBRA_CBufferOutputStream::XOBRA_CBufferOutputStream(int initialSize) {
  // The initial size counts as content, not just as capacity: writes that end within it leave
  // out_size_ unchanged. The bytes are uninitialised until written.
  if (initialSize > 0) {
    out_data_ = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(initialSize)));
    if (out_data_) {
      out_size_ = initialSize;
      capacity_ = initialSize;
    }
  }
}

XOBRA_CBufferOutputStream::~XOBRA_CBufferOutputStream() { std::free(out_data_); }

bool XOBRA_CBufferOutputStream::EnsureCapacity(std::int64_t size) {
  if (size > kMaxStreamSize) return false;
  if (size <= capacity_) return true;
  // Grow geometrically so that many small appends stay linear overall.
  std::int64_t wanted = std::max<std::int64_t>(size, static_cast<std::int64_t>(capacity_) * 3 / 2);
  // Capacity 100 and a needed size of 101 give 150, a needed size of 400 gives 400, and an empty
  // stream starts at 64 or more.
  wanted = std::min(std::max<std::int64_t>(wanted, 64), kMaxStreamSize);
  // On failure realloc leaves the old block in place, so out_data_ is replaced only after the
  // check and the content survives.
  auto* grown = static_cast<std::uint8_t*>(std::realloc(out_data_, static_cast<std::size_t>(wanted)));
  if (!grown) return false;
  out_data_ = grown;
  capacity_ = static_cast<int>(wanted);
  return true;
}

// Writes the whole count or nothing: if the block cannot grow, the answer is 0 and the position
// stays.
int XOBRA_CBufferOutputStream::Write(const void* source, int count) {
  if (count <= 0 || source == nullptr) return 0;
  const std::int64_t end = static_cast<std::int64_t>(write_position_) + count;
  // A source inside this block (appending part of itself) must survive the
  // block moving when it grows.
  const auto* src = static_cast<const std::uint8_t*>(source);
  const auto address = reinterpret_cast<std::uintptr_t>(src);
  const auto base = reinterpret_cast<std::uintptr_t>(out_data_);
  // Compared as integers, because ordering pointers into unrelated blocks has no defined result.
  const bool inside = out_data_ != nullptr && address >= base && address < base + static_cast<std::uintptr_t>(capacity_);
  const std::ptrdiff_t offset = inside ? src - out_data_ : 0;
  if (!EnsureCapacity(end)) return 0;
  if (inside) src = out_data_ + offset;
  // Source and target may overlap when the stream appends part of itself, which memcpy does not
  // allow.
  std::memmove(out_data_ + write_position_, src, static_cast<std::size_t>(count));
  write_position_ = static_cast<int>(end);
  if (write_position_ > out_size_) out_size_ = write_position_;
  return count;
}

// The reserved bytes count as written at once, so the caller must fill them, and do so before the
// next write: growing the block can move it and leave the pointer dangling.
void* XOBRA_CBufferOutputStream::Reserve(int count) {
  if (count <= 0) return nullptr;
  const std::int64_t end = static_cast<std::int64_t>(write_position_) + count;
  if (!EnsureCapacity(end)) return nullptr;
  void* start = out_data_ + write_position_;
  write_position_ = static_cast<int>(end);
  if (write_position_ > out_size_) out_size_ = write_position_;
  return start;
}

// `width` must be at most 8. The value 0x1234 with width 2 is written as the bytes 34 12, which
// ReadLittleEndian turns back into 0x1234.
void XOBRA_CBufferOutputStream::WriteLittleEndian(std::uint64_t value, int width) {
  std::uint8_t bytes[8];
  for (int i = 0; i < width; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  Write(bytes, width);
}

void XOBRA_CBufferOutputStream::WriteInt32(std::int32_t value) {
  WriteLittleEndian(static_cast<std::uint32_t>(value), 4);
}
void XOBRA_CBufferOutputStream::WriteUInt32(std::uint32_t value) { WriteLittleEndian(value, 4); }
void XOBRA_CBufferOutputStream::WriteInt16(std::int16_t value) {
  WriteLittleEndian(static_cast<std::uint16_t>(value), 2);
}
void XOBRA_CBufferOutputStream::WriteByte(std::uint8_t value) { WriteLittleEndian(value, 1); }
void XOBRA_CBufferOutputStream::WriteInt64(std::int64_t value) {
  WriteLittleEndian(static_cast<std::uint64_t>(value), 8);
}
void XOBRA_CBufferOutputStream::WriteUInt64(std::uint64_t value) { WriteLittleEndian(value, 8); }

void XOBRA_CBufferOutputStream::WriteLPS(const char* text) {
  const std::size_t length = text ? std::strlen(text) : 0;
  WriteLPSData(text, static_cast<int>(std::min<std::size_t>(length, kMaxStreamSize)));
}

void XOBRA_CBufferOutputStream::WriteLPSW(const char16_t* text) {
  const std::size_t units = text ? UnitsUpToZero(text, std::numeric_limits<std::size_t>::max()) : 0;
  // The prefix counts bytes, not units: a text of 3 units writes the prefix 6 and takes 10 bytes
  // in all. The terminator is not written.
  const auto bytes = static_cast<std::uint32_t>(units * 2);
  WriteUInt32(bytes);
  if (units == 0) return;
  std::uint8_t chunk[512];
  std::size_t done = 0;
  while (done < units) {
    // Converts at most 256 units per round, so 600 units go out as 256, 256 and 88.
    const std::size_t n = std::min<std::size_t>(units - done, sizeof(chunk) / 2);
    for (std::size_t i = 0; i < n; ++i) platform::bytes::StoreLE16(chunk + 2 * i, text[done + i]);
    Write(chunk, static_cast<int>(n * 2));
    done += n;
  }
}

void XOBRA_CBufferOutputStream::WriteLPSString(const char16_t* text) { WriteLPSW(text); }

void XOBRA_CBufferOutputStream::WriteLPSData(const void* data, int count) {
  // Null data or a negative count still writes a prefix of 0, so the reader finds an empty block
  // in that place.
  if (data == nullptr || count < 0) count = 0;
  WriteUInt32(static_cast<std::uint32_t>(count));
  Write(data, count);
}

// Copies the block as it lies in memory, which relies on its 4-byte length being stored directly
// before the payload. A null block writes nothing, not even a prefix.
void XOBRA_CBufferOutputStream::WriteLPSBuffer(const XOBRA_LPS* block) {
  if (!block) return;
  const std::int64_t total = static_cast<std::int64_t>(block->Length()) + 4;
  if (total > kMaxStreamSize) return;
  Write(block, static_cast<int>(total));
}

// Null until a block has been allocated, and valid only until the next write that grows it.
std::uint8_t* XOBRA_CBufferOutputStream::GetData() { return out_data_; }

// --- XOBRA_CString::ReadWideZ (the string's reader of zero-terminated UTF-16
// fields, built on the input stream) ---

void XOBRA_CString::ReadWideZ(XOBRA_CInputStream& stream) {
  std::u16string text;
  for (;;) {
    XOBRA_BOOL ok = 0;
    const auto unit = static_cast<char16_t>(stream.ReadInt16(&ok));
    // A half unit at the end of the data clears `ok` and is dropped, while the units before it are
    // kept. The terminator is consumed, so the stream is left at the next field.
    if (!ok || unit == u'\0') break;
    text.push_back(unit);
  }
  *this = XOBRA_CString(std::u16string_view(text));
}
