#include "platform/text/case_map.h"

#include <unicode/uchar.h>

namespace platform::text {
namespace {

inline bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// ICU's simple case mapping maps one code point to one; a result outside the
// BMP (none exists for BMP input today) would not fit one unit and is refused.
inline char16_t Fit(char16_t original, UChar32 mapped) {
  return mapped >= 0 && mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : original;
}

}  // namespace

char16_t ToUpper(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  if (IsSurrogate(c)) return c;
  return Fit(c, u_toupper(c));
}

char16_t ToLower(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
  if (IsSurrogate(c)) return c;
  return Fit(c, u_tolower(c));
}

void ToUpperInPlace(char16_t* s, std::size_t n) {
  if (s == nullptr) return;
  for (std::size_t i = 0; i < n; ++i) s[i] = ToUpper(s[i]);
}

void ToLowerInPlace(char16_t* s, std::size_t n) {
  if (s == nullptr) return;
  for (std::size_t i = 0; i < n; ++i) s[i] = ToLower(s[i]);
}

std::u16string ToUpper(std::u16string_view s) {
  std::u16string out(s);
  ToUpperInPlace(out.data(), out.size());
  return out;
}

std::u16string ToLower(std::u16string_view s) {
  std::u16string out(s);
  ToLowerInPlace(out.data(), out.size());
  return out;
}

bool IsLetter(char16_t c) { return (c < 0xD800 || c > 0xDFFF) && u_isalpha(static_cast<UChar32>(c)); }

bool IsDecimalDigit(char16_t c) { return (c < 0xD800 || c > 0xDFFF) && u_isdigit(static_cast<UChar32>(c)); }

}  // namespace platform::text
