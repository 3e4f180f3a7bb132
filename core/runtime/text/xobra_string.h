// XOBRA_CString: the core's text type. UTF-16 text in a reference-counted,
// copy-on-write block that copies share, plus one 8-bit side buffer per object
// that holds the text converted to a code page on demand (or raw bytes being
// received straight into the string). Misuse throws platform::Exception with
// an HRESULT (E_INVALIDARG, E_FAIL, E_OUTOFMEMORY, E_ARITHMETIC_OVERFLOW).
//
// Thread safety: copies of one string may live on different threads (the
// reference count is atomic); one XOBRA_CString object is not safe for
// concurrent use.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <compare>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/string.h"
#include "platform/text/code_page.h"

// Code-page numbers as the core names them.
using platform::text::CP_ACP;
using platform::text::CP_THREAD_ACP;
using platform::text::CP_UTF8;

class XOBRA_CInputStream;

// Owner of string blocks. One process-wide allocator (Default()) serves all
// strings; a string may be bound to another one at construction, and its
// blocks are then allocated and freed through it.
class XOBRA_CStringAllocator {
 public:
  virtual ~XOBRA_CStringAllocator() = default;
  // Returns null when the memory cannot be had.
  virtual void* Allocate(std::size_t bytes) = 0;
  virtual void Free(void* block) = 0;
  // Moves a block of `oldBytes` into one of `newBytes` (keeping the first
  // min(oldBytes, newBytes) bytes) and frees the old one; null when the
  // memory cannot be had, the old block then left as it was. The default
  // allocates, copies and frees; an allocator that can grow in place says so.
  virtual void* Reallocate(void* block, std::size_t oldBytes, std::size_t newBytes);

  // The process-wide allocator (the C heap). Never destroyed.
  static XOBRA_CStringAllocator* Default();
};

class XOBRA_CString {
 public:
  using Allocator = XOBRA_CStringAllocator;

  // --- construction ---
  XOBRA_CString() noexcept : text_(empty_storage_.zero) {}
  // Zero-terminated UTF-16; null gives the empty string.
  XOBRA_CString(const char16_t* text);
  // Exactly `count` units; 0 gives the empty string; a null pointer with a
  // non-zero count, or a negative count, throws E_INVALIDARG.
  XOBRA_CString(const char16_t* text, int count);
  // 8-bit text in the thread ANSI code page; null gives the empty string.
  XOBRA_CString(const char* text);
  // Bound to `allocator` (null throws E_FAIL).
  explicit XOBRA_CString(Allocator* allocator);
  XOBRA_CString(const char* text, Allocator* allocator);
  // Interop with the rest of the program (platform::String converts to a view).
  explicit XOBRA_CString(std::u16string_view text);
  // Shares the block (one atomic increment); the side buffer is never copied.
  XOBRA_CString(const XOBRA_CString& other) noexcept : text_(other.text_) {
    Block* block = GetBlock();
    if (block != &empty_storage_.block) block->references.fetch_add(1, std::memory_order_relaxed);
  }
  // Takes the block; the source keeps its own side buffer and becomes empty.
  XOBRA_CString(XOBRA_CString&& other) noexcept : text_(other.text_) { other.text_ = empty_storage_.zero; }
  // The lifetime members are inline: records of many texts make and drop
  // most of them empty.
  ~XOBRA_CString() {
    if (side_ != nullptr) FreeSide();
    if (Block* block = GetBlock(); block != &empty_storage_.block) ReleaseBlock(block);
  }

  // --- assignment and append (each returns *this) ---
  // Shares the source's block; this object's side buffer stays as it was.
  XOBRA_CString& operator=(const XOBRA_CString& other);
  XOBRA_CString& operator=(XOBRA_CString&& other) noexcept;
  XOBRA_CString& operator=(const char16_t* text);
  XOBRA_CString& operator=(const char* text);
  XOBRA_CString& operator+=(const XOBRA_CString& text);
  XOBRA_CString& operator+=(const char16_t* text);  // null appends nothing
  // One unit: amortised constant, inline while the private block has room.
  XOBRA_CString& operator+=(char16_t unit) {
    Block* block = GetBlock();
    if (block->length < block->capacity && block->references.load(std::memory_order_acquire) == 1) {
      text_[block->length] = unit;
      text_[++block->length] = 0;
      return *this;
    }
    AppendUnits(&unit, 1);
    return *this;
  }

  // string + UTF-16 text (null counts as empty); bound to this string's allocator.
  XOBRA_CString operator+(const char16_t* text) const;

  // --- access ---
  int GetLength() const noexcept;
  int GetByteLength() const noexcept { return GetLength() * 2; }
  bool IsEmpty() const noexcept { return GetLength() == 0; }
  // Zero-terminated text; valid until this string is modified or destroyed.
  const char16_t* GetString() const noexcept { return text_; }
  operator const char16_t*() const noexcept { return text_; }
  std::u16string_view View() const noexcept;
  platform::String ToPlatformString() const;
  Allocator* GetAllocator() const noexcept;

  // --- 8-bit conversion ---
  // The text (with its terminator) converted to `codePage`, held in this
  // object's side buffer until the next conversion, raw-buffer call or
  // destruction. Never null: a failed conversion gives "".
  const char* GetMultiByte(std::uint32_t codePage);
  const char* ConvertToMultiByte(std::uint32_t codePage) { return GetMultiByte(codePage); }
  // Bytes the text takes in `codePage`, without terminator; no side buffer.
  int GetMultiByteLength(std::uint32_t codePage) const;
  // Replaces the text with `length` bytes converted from `codePage`
  // (-1: up to and including the terminating zero). Null data or nothing
  // convertible gives the empty string.
  void SetMultiByte(const char* data, int length, std::uint32_t codePage);
  // As SetMultiByte, UTF-8 when the bytes are well-formed UTF-8
  // (XOBRA_IsValidUtf8), else the thread ANSI code page. -1: up to the zero.
  void SetMultiByteAuto(const char* data, int length);
  // Ordinal inequality with 8-bit text in the thread ANSI code page.
  bool operator!=(const char* text) const;

  // --- raw side buffers (bytes received straight into the string) ---
  // n <= 0: null, nothing changes. Otherwise replaces the side buffer with
  // n uninitialised bytes and returns them.
  char* AllocMultiByteBuffer(int n);
  // Writes one byte into the side buffer (ignored outside it or without one).
  void SetMultiByteAt(int index, char byte);
  // Converts the zero-terminated side bytes (bounded by the buffer) into the
  // text and frees the side buffer; nothing without one.
  void ReleaseMultiByteBuffer(std::uint32_t codePage);
  // The same for UTF-16 data; `bytes` is the buffer size in bytes.
  char16_t* AllocWideBuffer(int bytes);
  void SetWideAt(int index, char16_t unit);
  void ReleaseWideBuffer();

  // --- formatting ---
  // printf-style formatting on UTF-16: %s (UTF-16 text), %hs / %S (8-bit text
  // in the ANSI code page), %c (UTF-16 unit), %d %i %u %o %x %X (32-bit),
  // %I64d %I64u %I64x %I64X / %lld %llu %llx (64-bit), %f %e %g (double),
  // %p, %%; flags "-+ #0", widths and precisions, "*" for either.
  // A rejected format throws E_FAIL and leaves the string unchanged.
  void Format(const char16_t* format, ...);
  void FormatV(const char16_t* format, std::va_list args);

  // --- case mapping (locale-aware, length unchanged) ---
  void MakeUpper();
  void MakeLower();

  // --- numbers ---
  // Signed: decimal as _wtoi (base ignored). Unsigned: wcstoul with `base`
  // (0 selects by prefix), as its 32-bit result.
  int ToInt(bool isSigned = true, int base = 10) const;
  // Signed: _wcstoi64; unsigned: _wcstoui64 (as its 64-bit pattern).
  std::int64_t ToInt64(bool isSigned = true, int radix = 10) const;

  // --- substrings and search ---
  XOBRA_CString Mid(int start, int count) const;
  XOBRA_CString Mid(int start) const;
  XOBRA_CString Left(int count) const;
  int Find(const char16_t* sub, int start = 0) const;
  int Find(char16_t unit, int start = 0) const;
  // -1, 0, 1 by ordinal comparison of code units; null throws E_FAIL.
  int Compare(const char16_t* text) const;
  // As _wcsicmp (ASCII letters fold); null throws E_FAIL.
  int CompareNoCase(const char16_t* text) const;
  // 0 <= index <= length (the terminator at length), else E_INVALIDARG.
  char16_t GetAt(int index) const;
  // 0 <= index < length, else E_INVALIDARG.
  void SetAt(int index, char16_t unit);
  // Replaces every non-overlapping occurrence; returns the count.
  int Replace(const char16_t* oldText, const char16_t* newText);
  XOBRA_CString& TrimLeft(const char16_t* set);
  XOBRA_CString& TrimRight(const char16_t* set);
  XOBRA_CString& Trim(const char16_t* set);
  // Next token after skipping units of `set` from `position`; position moves
  // one past the delimiter, or becomes -1 when no token remains.
  XOBRA_CString Tokenize(const char16_t* set, int& position) const;

  // --- direct writing ---
  // A private writable buffer of at least `minLength` units (the current text
  // kept); negative throws E_INVALIDARG.
  char16_t* GetBuffer(int minLength);
  // Sets the length (-1: up to the first zero within the capacity) and writes
  // the terminator; a length beyond the capacity throws E_INVALIDARG.
  void ReleaseBuffer(int newLength = -1);
  void Empty();

  // Replaces the text with 16-bit units read from `stream` up to a zero unit
  // or a failed read (implemented with the binary streams).
  void ReadWideZ(XOBRA_CInputStream& stream);

  // --- comparison ---
  friend bool operator==(const XOBRA_CString& a, const XOBRA_CString& b) { return a.Compare(b.text_) == 0; }
  friend bool operator==(const XOBRA_CString& a, const char16_t* b) { return a.Compare(b) == 0; }
  friend std::strong_ordering operator<=>(const XOBRA_CString& a, const XOBRA_CString& b) {
    return a.Compare(b.text_) <=> 0;
  }

  // For tests and diagnostics: the number of strings sharing this block
  // (0 for the shared empty block) and whether a side buffer exists.
  int SharedCountForTest() const noexcept;
  bool HasSideBufferForTest() const noexcept { return side_ != nullptr; }


 private:
  // Header of a text block; the code units and their terminator follow it.
  struct Block {
    Allocator* allocator;  // null only in the shared empty block: the default allocator
    std::int32_t length;
    std::int32_t capacity;  // units the block holds besides the terminator (0 in the empty block)
    std::atomic<std::int32_t> references;

    char16_t* Data() noexcept { return reinterpret_cast<char16_t*>(this + 1); }
  };
  // The shared empty block: never counted, never freed, never written.
  // Constant initialised, so it exists before any static constructor runs.
  struct EmptyStorage {
    Block block;
    char16_t zero[4];
  };
  static EmptyStorage empty_storage_;

  Block* GetBlock() const noexcept { return reinterpret_cast<Block*>(text_) - 1; }
  // Bytes of a block holding `capacity` units and the terminator.
  static std::size_t BlockBytes(int capacity) noexcept;
  static Block* AllocBlock(Allocator* allocator, int capacity);
  static void ReleaseBlock(Block* block) noexcept;
  static Block* EmptyBlock() noexcept;
  void AssignUnits(const char16_t* units, int count);
  // Makes the block private and able to hold `capacity` units, keeping the
  // first `keep` units of the text.
  char16_t* PrepareWrite(int capacity, int keep);
  void SetLength(int length) noexcept;
  // Gives a block with a large unused capacity an exact one.
  void ShrinkToFit();
  void FreeSide() noexcept;
  void AppendUnits(const char16_t* units, int count);

  char16_t* text_;                // first unit of the block's text, never null
  char* side_ = nullptr;          // this object's 8-bit copy or raw buffer
  std::size_t side_size_ = 0;     // bytes in side_
};

// string + string (left operand's allocator) and text + string.
XOBRA_CString operator+(const XOBRA_CString& a, const XOBRA_CString& b);
XOBRA_CString operator+(const char16_t* a, const XOBRA_CString& b);

// A new string from the bytes of `s` (its size bounds them) in `codePage`.
XOBRA_CString XOBRA_StringFromStd(const std::string& s, std::uint32_t codePage);
// A new string by the rule of XOBRA_CString::SetMultiByteAuto.
XOBRA_CString XOBRA_StringFromStdAuto(const std::string& s);

// Well-formed UTF-8: complete sequences of 1 to 4 bytes in shortest form,
// code points up to U+10FFFF, no surrogates, neither U+FFFE nor U+FFFF.
// Empty data is well-formed.
bool XOBRA_IsValidUtf8(const char* data, std::size_t length);

// Hashes the text up to its first zero unit, as far as Compare (and so
// equality) reads it: strings that compare equal hash equal.
template <>
struct std::hash<XOBRA_CString> {
  std::size_t operator()(const XOBRA_CString& s) const noexcept {
    const std::u16string_view text = s.View();
    return std::hash<std::u16string_view>()(text.substr(0, text.find(u'\0')));
  }
};
