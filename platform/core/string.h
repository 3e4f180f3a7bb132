// platform::String: an immutable UTF-16 text value. A null string and the
// empty string are the same value. Copies share one buffer.
#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class String {
 public:
  String() noexcept = default;
  String(std::nullptr_t) noexcept {}
  String(const char16_t* s);
  String(const char16_t* s, std::size_t n);
  String(std::u16string_view s);
  String(const std::u16string& s) : String(std::u16string_view(s)) {}
  String(std::u16string&& s);

  // Text of UTF-8 bytes; ill-formed sequences become U+FFFD.
  static String FromUtf8(std::string_view utf8);
  // UTF-8 form; unpaired surrogates become U+FFFD.
  std::string ToUtf8() const;

  // Always a valid null-terminated buffer (u"" for the empty string).
  const char16_t* Data() const noexcept { return buf_ ? buf_->data() : u""; }
  const char16_t* c_str() const noexcept { return Data(); }
  std::size_t Length() const noexcept { return buf_ ? buf_->size() : 0; }
  bool IsEmpty() const noexcept { return Length() == 0; }
  std::u16string_view View() const noexcept { return buf_ ? std::u16string_view(*buf_) : std::u16string_view(); }
  operator std::u16string_view() const noexcept { return View(); }
  std::u16string Str() const { return std::u16string(View()); }
  char16_t operator[](std::size_t i) const noexcept { return (*buf_)[i]; }

  bool operator==(const String& o) const noexcept { return View() == o.View(); }
  bool operator==(const char16_t* o) const noexcept { return View() == std::u16string_view(o ? o : u""); }
  std::strong_ordering operator<=>(const String& o) const noexcept { return View() <=> o.View(); }

  String operator+(const String& o) const;
  static int CompareOrdinal(const String& a, const String& b) noexcept;

 private:
  std::shared_ptr<const std::u16string> buf_;
};

// UTF-8 <-> UTF-16 on plain standard strings (U+FFFD for ill-formed input).
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace platform

template <>
struct std::hash<platform::String> {
  std::size_t operator()(const platform::String& s) const noexcept {
    return std::hash<std::u16string_view>()(s.View());
  }
};
