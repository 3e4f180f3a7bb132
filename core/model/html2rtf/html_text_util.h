// Small text helpers shared by the HTML converter's sources.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/text/wcrt.h"

namespace html2rtf {

constexpr char16_t AsciiLower(char16_t c) noexcept {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

// Comparisons that fold ASCII letters only, as the C runtime's _wcsicmp does.
inline bool EqualsNoCase(std::u16string_view a, std::u16string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

inline bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) noexcept {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

inline bool ContainsNoCase(std::u16string_view text, std::u16string_view needle) noexcept {
  if (needle.empty()) return true;
  if (text.size() < needle.size()) return false;
  const char16_t first = AsciiLower(needle[0]);
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    if (AsciiLower(text[i]) == first && EqualsNoCase(text.substr(i, needle.size()), needle)) return true;
  }
  return false;
}

// Trims white space (the C runtime's iswspace) at both ends.
inline std::u16string_view TrimWhite(std::u16string_view s) noexcept {
  while (!s.empty() && platform::text::iswspace(s.front())) s.remove_prefix(1);
  while (!s.empty() && platform::text::iswspace(s.back())) s.remove_suffix(1);
  return s;
}

// Trims U+0020 at both ends.
inline std::u16string_view TrimSpaces(std::u16string_view s) noexcept {
  while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
  return s;
}

}  // namespace html2rtf
