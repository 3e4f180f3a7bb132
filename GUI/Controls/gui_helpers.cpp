/*
 * Helpers for text and lookups in the user interface: plural forms, file sizes, phone numbers,
 * searches of the visual tree and checks of an address's scheme. They keep no changing state of
 * their own; the plural form depends on the application's language override, and the size text on
 * the string resources. The size functions share one table of bands, so number and unit agree, and
 * both phone filters go through KeepOnly.
 */
#include "GUI/Controls/gui_helpers.h"

#include <array>
#include <charconv>
#include <string>
#include <string_view>

#include "GUI/app/resource_texts.h"
#include "platform/core/uri.h"
#include "platform/resources/application_languages.h"
#include "platform/xaml/ui_element.h"

namespace GUI {

namespace {

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// ECMAScript's \s: white space and line terminators.
bool IsEcmaSpace(char16_t c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020: case 0x00A0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Tests each UTF-16 unit on its own and keeps the order. The result is never longer than the
// input, so the reservation is enough.
template <class Keep>
platform::String KeepOnly(const platform::String& text, Keep keep) {
  std::u16string out;
  out.reserve(text.Length());
  for (char16_t c : text.View()) {
    if (keep(c)) out.push_back(c);
  }
  return platform::String(std::move(out));
}

// The prefix of the phone pattern, whole: \+? [0-9]{1,3} \s? -? \s?
bool IsPhonePrefix(std::u16string_view p) {
  std::size_t i = 0;
  if (i < p.size() && p[i] == u'+') ++i;
  // Taking up to three digits greedily needs no backtracking, because no later part of the pattern
  // accepts a digit: "1234" leaves the 4 unread and fails the final length test. A lone "+" fails
  // for lack of digits.
  std::size_t digits = 0;
  while (i < p.size() && IsAsciiDigit(p[i]) && digits < 3) ++i, ++digits;
  if (digits == 0) return false;
  if (i < p.size() && IsEcmaSpace(p[i])) ++i;
  if (i < p.size() && p[i] == u'-') ++i;
  if (i < p.size() && IsEcmaSpace(p[i])) ++i;
  return i == p.size();
}

struct SizeBand {
  std::int64_t below;  // the band holds sizes below this
  double scale;
  const char16_t* unit;
};

}  // namespace

platform::String GetPluralForm(std::int32_t count, const platform::String& one, const platform::String& few,
                               const platform::String& many) {
  const platform::String language = platform::resources::ApplicationLanguages::PrimaryLanguageOverride();
  // A case-sensitive search anywhere in the tag, so "ru-RU" matches. An empty override doesn't
  // match and takes the two-form rule.
  if (language.View().find(u"ru") == std::u16string_view::npos) return count == 1 ? one : many;
  const std::int32_t r10 = count % 10;
  const std::int32_t r100 = count % 100;
  // For Russian, 1, 21 and 101 take this form, while 11 and 111 fall through to many.
  if (r10 == 1 && r100 != 11) return one;
  if (r10 == 0 || r10 > 4) return many;
  // Non-negative counts get here with a last digit of 1 to 4, so the range only has to catch 11 to
  // 14: 12 and 112 give many, 22 gives few.
  return r100 >= 11 && r100 <= 19 ? many : few;
}

namespace {

// Must stay in ascending order, as BandOf takes the first match. Each scale is a negative power of
// two (1/1024 for the first), so it is exact in a double.
constexpr std::array<SizeBand, 4> kSizeBands{{
    {1048576, 0.0009765625, u"one_kilobyte"},
    {1073741824, 9.5367431640625e-7, u"one_megabyte"},
    {1099511627776, 9.313225746154785e-10, u"one_gigabyte"},
    {INT64_MAX, 9.094947017729282e-13, u"one_terabyte"},
}};
constexpr const char16_t* kByteUnit = u"one_byte";

// The band of a size of 1024 bytes or more.
const SizeBand& BandOf(std::int64_t size) {
  for (const auto& b : kSizeBands) {
    if (size < b.below) return b;
  }
  // Reached only by INT64_MAX, which is not below the last bound.
  return kSizeBands.back();
}

}  // namespace

const char16_t* FileSizeUnitKey(std::int64_t size) { return size < 1024 ? kByteUnit : BandOf(size).unit; }

std::u16string FileSizeNumber(std::int64_t size) {
  std::string number;
  if (size < 1024) {
    number = std::to_string(size);
  } else {
    const SizeBand& band = BandOf(size);
    // to_chars writes "." whatever the locale and rounds to nearest.
    std::array<char, 64> buf{};
    // The band is chosen before rounding: 1536 gives "1.5", and 1048575 gives "1024.0" while
    // keeping the kilobyte key. The largest size gives "8388608.0", well within the buffer.
    const double value = static_cast<double>(size) * band.scale;
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, 1);
    number.assign(buf.data(), r.ptr);
  }
  return std::u16string(number.begin(), number.end());
}

platform::String FormatFileSize(std::int64_t size) {
  std::u16string out = FileSizeNumber(size);
  out.push_back(u' ');
  out += LoadResourceString(platform::String(FileSizeUnitKey(size))).View();
  return platform::String(std::move(out));
}

// Turns "+1 (555) 010-0199" into "+15550100199", a form IsValidPhoneNumber accepts. Characters
// outside the five listed stay, including the plus sign and letters.
platform::String StripPhoneNumber(const platform::String& text) {
  return KeepOnly(text, [](char16_t c) { return c != u'(' && c != u')' && c != u'-' && c != u'\t' && c != u' '; });
}

platform::String StripNonDigits(const platform::String& text) { return KeepOnly(text, IsAsciiDigit); }

bool IsValidPhoneNumber(const platform::String& text) {
  const std::u16string_view t = text.View();
  // Without this test the unsigned t.size() - 10 would wrap and substr would throw.
  if (t.size() < 10) return false;
  const std::u16string_view tail = t.substr(t.size() - 10);
  for (char16_t c : tail) {
    if (!IsAsciiDigit(c)) return false;
  }
  // The last ten characters must be plain digits, so separators are accepted only in what comes
  // before them.
  const std::u16string_view prefix = t.substr(0, t.size() - 10);
  return prefix.empty() || IsPhonePrefix(prefix);
}

// Searches depth first, testing a child before its own subtree and that subtree before the next
// sibling. The root itself is never passed to match.
platform::Ref<platform::xaml::DependencyObject> FindDescendant(
    const platform::Ref<platform::xaml::DependencyObject>& root,
    const std::function<bool(const platform::Ref<platform::xaml::DependencyObject>&)>& match) {
  if (!root) return nullptr;
  const std::int32_t count = platform::xaml::VisualTreeHelper::GetChildrenCount(root);
  for (std::int32_t i = 0; i < count; ++i) {
    auto child = platform::xaml::VisualTreeHelper::GetChild(root, i);
    if (!child) continue;
    if (match(child)) return child;
    if (auto found = FindDescendant(child, match)) return found;
  }
  return nullptr;
}

platform::Ref<platform::xaml::DependencyObject> FindElementByName(
    const platform::Ref<platform::xaml::DependencyObject>& root, const platform::String& name) {
  // An empty name would otherwise match the first element whose own Name is empty.
  if (name.IsEmpty()) return nullptr;
  // A child that is no FrameworkElement has no Name, but its subtree is
  // searched all the same.
  return FindDescendant(root, [&name](const platform::Ref<platform::xaml::DependencyObject>& child) {
    auto element = platform::as<platform::xaml::FrameworkElement>(child);
    return element && element->Name() == name;
  });
}

// Compares the scheme exactly with each allowed one. The output is written only on a match, so the
// caller must pass a valid pointer and read it only after true.
bool IsPictureAddressOf(const platform::String& uri, std::initializer_list<std::u16string_view> schemes,
                        platform::String* normalised) {
  try {
    const platform::Uri parsed(uri);
    const auto& scheme = parsed.SchemeName();
    for (std::u16string_view allowed : schemes) {
      if (scheme.View() == allowed) {
        *normalised = parsed.AbsoluteUri();
        return true;
      }
    }
    return false;
  } catch (const platform::Exception&) {
    return false;  // not an absolute address
  }
}

}  // namespace GUI
