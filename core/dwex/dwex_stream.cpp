/*
 * Reads and writes the primitive fields from which packet bodies are built. Each read checks the
 * bytes left before it touches the block or moves the position, and the string reads rest on one
 * length-prefixed span read followed by a text conversion. The converters stop at the first zero
 * and size the string before filling it. The writers mirror this: text is converted to bytes
 * first, since the prefix counts bytes and not characters, and then passes through one shared
 * length-prefixed writer.
 */
#include "core/dwex/dwex_stream.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/core/byte_order.h"
#include "platform/text/code_page.h"

namespace {

// The base stream keeps its size and position as int, so larger blocks are cut to this value and
// the casts below stay in range.
constexpr std::size_t kMaxStreamSize = static_cast<std::size_t>(std::numeric_limits<int>::max());

}  // namespace

DwexInputStream::DwexInputStream(const void* data, std::size_t size)
    : XOBRA_CBufferInputStream(data, static_cast<int>(size > kMaxStreamSize ? kMaxStreamSize : size)) {}

bool DwexInputStream::SeekTo(std::size_t position) {
  // A position equal to Size() is allowed and leaves the stream at its end.
  if (position > Size()) return false;
  read_position_ = static_cast<int>(position);
  return true;
}

bool DwexInputStream::Skip(std::size_t count) {
  // Comparing with what is left, rather than adding to the position, means a huge count cannot
  // overflow.
  if (count > Remaining()) return false;
  read_position_ += static_cast<int>(count);
  return true;
}

bool DwexInputStream::ReadU32(std::uint32_t& value) {
  if (Remaining() < 4) return false;
  value = platform::bytes::LoadLE32(Current());
  read_position_ += 4;
  return true;
}

bool DwexInputStream::ReadU64(std::uint64_t& value) {
  if (Remaining() < 8) return false;
  value = platform::bytes::LoadLE64(Current());
  read_position_ += 8;
  return true;
}

bool DwexInputStream::ReadLpsSpan(const std::uint8_t*& bytes, std::uint32_t& length) {
  if (Remaining() < 4) return false;
  const std::uint32_t n = platform::bytes::LoadLE32(Current());
  // The prefix is subtracted from the remainder because n + 4 could wrap in 32 bits. For 03 00 00
  // 00 41 42 43, seven bytes remain, n = 3 fits the 3 after the prefix, and the position moves by
  // 7. The returned pointer refers into the block, so it lives only as long as the block does.
  if (n > Remaining() - 4) return false;
  bytes = Current() + 4;
  length = n;
  read_position_ += static_cast<int>(n) + 4;
  return true;
}

bool DwexInputStream::ReadLpsA(XOBRA_CString& text, std::uint32_t codePage) {
  const std::uint8_t* bytes = nullptr;
  std::uint32_t length = 0;
  // The whole string is consumed even when its text ends earlier at a zero byte, so the next field
  // is still found.
  if (!ReadLpsSpan(bytes, length)) return false;
  text = DwexTextFromBytes(bytes, length, codePage);
  return true;
}

bool DwexInputStream::ReadLpsW(XOBRA_CString& text) {
  const std::uint8_t* bytes = nullptr;
  std::uint32_t length = 0;
  if (!ReadLpsSpan(bytes, length)) return false;
  text = DwexTextFromUtf16LE(bytes, length);
  return true;
}

bool DwexInputStream::ReadWideZ(XOBRA_CString& text) {
  const std::uint8_t* p = Current();
  // Halving leaves out an odd last byte. For 41 00 00 00 the zero unit is at i = 1: the text is
  // "A" and the position moves by 4, past the terminator.
  const std::size_t units = Remaining() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    if (p[2 * i] == 0 && p[2 * i + 1] == 0) {
      text = XOBRA_CString(platform::bytes::LoadUtf16LE(p, i));
      read_position_ += static_cast<int>(2 * (i + 1));
      return true;
    }
  }
  return false;
}

// Both readers convert straight into the string's own block: one allocation
// per text, no intermediate std::u16string.
XOBRA_CString DwexTextFromBytes(const std::uint8_t* bytes, std::size_t length, std::uint32_t codePage) {
  // Returns before memchr, so a null pointer is acceptable with a zero length.
  if (length == 0) return XOBRA_CString();
  const void* zero = std::memchr(bytes, 0, length);
  if (zero) length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - bytes);
  if (length == 0) return XOBRA_CString();
  const std::uint32_t cp = platform::text::ResolveCodePage(codePage);  // once, so measuring and converting agree
  const std::string_view source(reinterpret_cast<const char*>(bytes), length);
  const std::size_t units = platform::text::MultiByteToWideCharLength(cp, source);
  if (units == 0) return XOBRA_CString();
  if (units > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return XOBRA_CString(platform::text::ToUtf16(cp, source));  // refused by the string as before
  }
  XOBRA_CString text;
  char16_t* out = text.GetBuffer(static_cast<int>(units));
  // A count that differs from the measured one discards the text instead of returning a partly
  // filled string.
  if (platform::text::MultiByteToWideChar(cp, source, out, units) != units) return XOBRA_CString();
  text.ReleaseBuffer(static_cast<int>(units));
  return text;
}

XOBRA_CString DwexTextFromUtf16LE(const std::uint8_t* bytes, std::size_t length) {
  std::size_t units = length / 2;
  for (std::size_t i = 0; i < units; ++i) {
    if (bytes[2 * i] == 0 && bytes[2 * i + 1] == 0) {
      units = i;
      break;
    }
  }
  if (units == 0) return XOBRA_CString();
  if (units > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return XOBRA_CString(platform::bytes::LoadUtf16LE(bytes, units));  // refused by the string as before
  }
  XOBRA_CString text;
  char16_t* out = text.GetBuffer(static_cast<int>(units));
  // Units are assembled from single bytes, so the block needs no alignment and the host's byte
  // order does not matter.
  for (std::size_t i = 0; i < units; ++i) out[i] = static_cast<char16_t>(platform::bytes::LoadLE16(bytes + 2 * i));
  text.ReleaseBuffer(static_cast<int>(units));
  return text;
}

void DwexWriteU32(XOBRA_COutputStream& out, std::uint32_t value) { out.WriteUInt32(value); }

void DwexWriteU64(XOBRA_COutputStream& out, std::uint64_t value) {
  std::uint8_t b[8];
  platform::bytes::StoreLE64(b, value);
  out.Write(b, 8);
}

void DwexWriteLpsBytes(XOBRA_COutputStream& out, const void* bytes, std::size_t length) {
  out.WriteUInt32(static_cast<std::uint32_t>(length));
  // A zero length still writes its prefix, so the field stays present for the reader; bytes may
  // then be null.
  if (length) out.Write(bytes, static_cast<int>(length));
}

void DwexWriteLpsBytes(XOBRA_COutputStream& out, std::string_view bytes) {
  DwexWriteLpsBytes(out, bytes.data(), bytes.size());
}

void DwexWriteLpsA(XOBRA_COutputStream& out, const XOBRA_CString& text, std::uint32_t codePage) {
  DwexWriteLpsBytes(out, platform::text::FromUtf16(codePage, text.View()));
}

void DwexWriteLpsW(XOBRA_COutputStream& out, std::u16string_view text) {
  // The two-character text "Hi" goes out as the count 4, then 48 00 69 00.
  std::vector<std::uint8_t> bytes;
  platform::bytes::AppendUtf16LE(bytes, text);
  DwexWriteLpsBytes(out, bytes.data(), bytes.size());
}

void DwexWriteLpsW(XOBRA_COutputStream& out, const XOBRA_CString& text) { DwexWriteLpsW(out, text.View()); }

void DwexWriteLpsUtf8(XOBRA_COutputStream& out, const XOBRA_CString& text) {
  DwexWriteLpsBytes(out, platform::text::FromUtf16(platform::text::CP_UTF8, text.View()));
}
