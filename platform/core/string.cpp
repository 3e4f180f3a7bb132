/*
 * Builds immutable UTF-16 strings and converts between UTF-8 and UTF-16. The constructors leave
 * the shared buffer null for empty text, which the accessors read as length zero. FromUtf8 and
 * ToUtf8 delegate to the two free converters, which replace ill-formed input with U+FFFD instead
 * of failing.
 */
#include "platform/core/string.h"

#include <cstdint>
#include <cstring>

namespace platform {

String::String(const char16_t* s) {
  if (s != nullptr && *s != 0) buf_ = std::make_shared<const std::u16string>(s);
}

String::String(const char16_t* s, std::size_t n) {
  if (s != nullptr && n != 0) buf_ = std::make_shared<const std::u16string>(s, n);
}

String::String(std::u16string_view s) {
  if (!s.empty()) buf_ = std::make_shared<const std::u16string>(s);
}

String::String(std::u16string&& s) {
  if (!s.empty()) buf_ = std::make_shared<const std::u16string>(std::move(s));
}

String String::FromUtf8(std::string_view utf8) { return String(Utf8ToUtf16(utf8)); }

std::string String::ToUtf8() const { return Utf16ToUtf8(View()); }

String String::operator+(const String& o) const {
  // With one side empty the other is returned as it is, sharing its buffer instead of copying the
  // text.
  if (IsEmpty()) return o;
  if (o.IsEmpty()) return *this;
  std::u16string s;
  s.reserve(Length() + o.Length());
  s.append(View()).append(o.View());
  return String(std::move(s));
}

int String::CompareOrdinal(const String& a, const String& b) noexcept {
  int c = a.View().compare(b.View());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::u16string Utf8ToUtf16(std::string_view in) {
  // No UTF-8 text gives more UTF-16 units than it has bytes (an ill-formed
  // part gives one unit for at least one byte): the units are written into
  // room for that many and the rest is cut off at the end.
  std::u16string out(in.size(), u'\0');
  char16_t* const first = out.data();
  char16_t* o = first;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    // ASCII eight bytes at a time while it lasts.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, sizeof word);
      // A set high bit in any of the eight bytes means non-ASCII, so the block is left to the
      // byte-by-byte path below.
      if ((word & 0x8080808080808080ull) != 0) break;
      for (int k = 0; k < 8; ++k) o[k] = static_cast<char16_t>(p[i + k]);
      o += 8;
      i += 8;
    }
    if (i >= n) break;
    unsigned c = p[i];
    if (c < 0x80) {
      *o++ = static_cast<char16_t>(c);
      ++i;
      continue;
    }
    // Lead byte, then the allowed range of the second byte (the well-formed
    // table of the Unicode standard); an ill-formed sequence becomes one
    // U+FFFD per maximal subpart.
    int len = 0;
    char32_t cp = 0;
    // Only the second byte has a narrowed range: after E0 and F0 it excludes overlong forms, after
    // ED the surrogates, after F4 values above U+10FFFF. Later bytes take 80 to BF.
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c == 0xE0) { len = 3; cp = c & 0x0F; lo = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) { len = 3; cp = c & 0x0F; }
    else if (c == 0xED) { len = 3; cp = c & 0x0F; hi = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c == 0xF0) { len = 4; cp = c & 0x07; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) { len = 4; cp = c & 0x07; }
    else if (c == 0xF4) { len = 4; cp = c & 0x07; hi = 0x8F; }
    int got = 1;
    while (len != 0 && got < len && i + got < n) {
      unsigned b = p[i + got];
      unsigned blo = got == 1 ? lo : 0x80, bhi = got == 1 ? hi : 0xBF;
      if (b < blo || b > bhi) break;
      cp = (cp << 6) | (b & 0x3F);
      ++got;
    }
    // Only the bytes accepted so far are skipped, so the offending byte is read again as a
    // possible lead. E2 82 41 gives one U+FFFD for the first two bytes, then "A". An invalid lead
    // has len 0 and got 1, which guarantees progress.
    if (len == 0 || got < len) {
      *o++ = u'\uFFFD';
      i += static_cast<std::size_t>(got);
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 becomes 0xF600 here; its top bits 0x3D give D83D and its low ten bits 0x200 give
      // DE00.
      cp -= 0x10000;
      *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *o++ = static_cast<char16_t>(cp);
    }
    i += static_cast<std::size_t>(len);
  }
  out.resize(static_cast<std::size_t>(o - first));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view in) {
  std::string out;
  // Only a starting guess: text of three-byte characters outgrows it and the string reallocates.
  out.reserve(in.size() * 3 / 2);
  for (std::size_t i = 0; i < in.size(); ++i) {
    char32_t cp = in[i];
    // The bounds test comes before in[i + 1] is read, so a high surrogate at the end falls through
    // to the next branch and becomes U+FFFD, as a lone low one does.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace platform
