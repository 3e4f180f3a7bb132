// Length-prefixed strings (LPS): a u32 little-endian byte count followed by
// that many bytes, with no terminator; 8-bit text, UTF-16LE text (an LPSW)
// or raw data. In memory an LPS buffer has the same layout as on the wire, in
// one block from the C heap (malloc/free), so it can be written unchanged.
//
// XOBRA_CLPS is a stand-alone length-prefixed string as Dwex packets carry it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/text/xobra_string.h"
#include "platform/core/byte_order.h"

class XOBRA_CInputStream;

// An LPS buffer: the header of a C-heap block of Length() + 4 bytes.
struct XOBRA_LPS {
  std::uint32_t Length() const noexcept { return platform::bytes::LoadLE32(length_); }
  void SetLength(std::uint32_t length) noexcept { platform::bytes::StoreLE32(length_, length); }
  // Length() bytes follow the length field.
  std::uint8_t* Bytes() noexcept { return reinterpret_cast<std::uint8_t*>(this) + sizeof(length_); }
  const std::uint8_t* Bytes() const noexcept {
    return reinterpret_cast<const std::uint8_t*>(this) + sizeof(length_);
  }

  std::uint8_t length_[4];
};
static_assert(sizeof(XOBRA_LPS) == 4);

// A new LPS buffer of `length` bytes (contents undefined) with its length
// field set; null when the size cannot be had. Freed with free().
XOBRA_LPS* XOBRA_LPSAllocate(std::uint32_t length);

// New zero-terminated copies of an LPS buffer's bytes (null for null): the
// bytes as 8-bit text, and the bytes as UTF-16LE units (an odd last byte
// dropped). Freed with free().
char* XOBRA_LPSToCString(const XOBRA_LPS* block);
char16_t* XOBRA_LPSToWideString(const XOBRA_LPS* block);
// A copy of the block; null stays null.
XOBRA_LPS* XOBRA_LPSDuplicate(const XOBRA_LPS* block);
// Converts the block's 8-bit text (up to its first zero byte) from
// `codePage` into `buffer` of `capacity` units, zero-terminated; answers the
// units written without the terminator. An empty block gives the empty
// string; a null block, a failed conversion or a buffer too small answer 0
// (the buffer holds the empty string when it has room for it).
int XOBRA_LPSConvertToWide(const XOBRA_LPS* block, std::uint32_t codePage, char16_t* buffer, int capacity);

// The LPSW form of a text as stored records carry it: the u32 little-endian
// byte count, then the units little-endian.
inline std::vector<std::uint8_t> XOBRA_LPSWBytes(std::u16string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(4 + text.size() * 2);
  platform::bytes::AppendLE32(out, static_cast<std::uint32_t>(text.size() * 2));
  platform::bytes::AppendUtf16LE(out, text);
  return out;
}
// The units of `byteCount` LPSW bytes (the bytes after the count; an odd
// last byte holds no whole unit and is dropped); the caller checked that the
// bytes are there.
inline std::u16string XOBRA_LPSWUnits(const std::uint8_t* bytes, std::uint32_t byteCount) {
  return platform::bytes::LoadUtf16LE(bytes, byteCount / 2);
}

class XOBRA_CLPS {
 public:
  XOBRA_CLPS() = default;
  XOBRA_CLPS(const XOBRA_CLPS& other);
  XOBRA_CLPS& operator=(const XOBRA_CLPS& other);
  virtual ~XOBRA_CLPS();

  // Copies the block; answers its length. A length of 0xF0000000 or more, or
  // a null block, is refused: 0, nothing changes.
  std::uint32_t Set(const XOBRA_LPS* block);
  // Reads one LPS from the stream. Answers its length L and sets the size to
  // L + 4; on failure (short length field, L + 4 not below 0xF0000000, or
  // fewer than L bytes left) the object is empty, the size is 0 and the
  // answer is 0.
  std::uint32_t ReadFrom(XOBRA_CInputStream& stream);
  // The bytes as 8-bit text converted from `codePage` (empty without a block).
  XOBRA_CString ToString(std::uint32_t codePage) const;
  // The bytes as UTF-16LE text (an odd last byte dropped).
  XOBRA_CString ToWideString() const;
  // A new LPS buffer holding the C string's bytes (null gives an empty one).
  static XOBRA_LPS* Create(const char* text);

  // 4 when empty, L + 4 after a successful ReadFrom, 0 after a failed one,
  // L after Set.
  std::uint32_t GetSize() const noexcept { return size_; }
  // The block (length field and bytes), or null.
  const XOBRA_LPS* GetBlock() const noexcept { return block_; }
  // The string's bytes and their count (null and 0 without a block).
  const std::uint8_t* GetBytes() const noexcept { return block_ ? block_->Bytes() : nullptr; }
  std::uint32_t GetLength() const noexcept { return block_ ? block_->Length() : 0; }

 private:
  void FreeBlock() noexcept;

  std::uint32_t size_ = 4;
  XOBRA_LPS* block_ = nullptr;
  std::uint32_t reserved_ = 0;
};
