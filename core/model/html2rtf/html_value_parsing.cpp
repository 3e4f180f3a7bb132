// Reading values out of message HTML: attribute lists, style declarations,
// character entities, colours, font faces and sizes. All readers are lenient
// and linear in the size of their input.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "core/model/html2rtf/css_color_keywords.h"
#include "core/model/html2rtf/html2rtf_converter.h"
#include "core/model/html2rtf/html_text_util.h"
#include "platform/text/wcrt.h"

using html2rtf::EqualsNoCase;

namespace {

constexpr const char16_t* kFallbackFace = u"Tahoma";

// ApplySize adds and negates sizes in 64 bits and narrows them here, so a huge number in a message
// saturates at the int limits and does not overflow.
int ClampToInt(std::int64_t value) {
  if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Two characters read as hexadecimal up to the first other character.
int HexPair(std::u16string_view pair) {
  // The result stays within 0 to 255 for two characters, and a bad digit is no error: "1g" gives 1
  // and "g1" gives 0.
  int value = 0;
  for (char16_t c : pair) {
    const int digit = HexDigit(c);
    if (digit < 0) break;
    value = value * 16 + digit;
  }
  return value;
}

// A decimal fraction: leading white space, optional sign, digits, optional
// '.' and digits; reading stops at the first other character (0 when none).
double ReadDecimalFraction(std::u16string_view s) {
  // "1.5" is read as 1 plus 5 times 0.1, and "-.5" as -0.5. The digit count is not limited, so a
  // very long number can grow up to infinity; the caller has to bound the result before converting
  // it to an integer.
  std::size_t i = 0;
  while (i < s.size() && platform::text::iswspace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  double value = 0;
  while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') value = value * 10 + (s[i++] - u'0');
  if (i < s.size() && s[i] == u'.') {
    ++i;
    double scale = 0.1;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
      value += (s[i++] - u'0') * scale;
      scale /= 10;
    }
  }
  return negative ? -value : value;
}

}  // namespace

// Walks the list from one '=' to the next, cutting each handled part off the front of the rest.
// Each pass removes at least the '=' it found, so the loop ends on malformed input too.
HtmlAttributeMap CHTML2RTFConverter::ParseAttributes(const XOBRA_CString& text) {
  HtmlAttributeMap attributes;
  std::u16string_view rest = text.View();
  while (!rest.empty()) {
    // Text after the last value that holds no '=' is dropped. A word without a value ahead of
    // another attribute becomes part of that one's name: "nowrap size=3" gives the name "nowrap
    // size".
    const std::size_t eq = rest.find(u'=');
    if (eq == std::u16string_view::npos) break;
    const std::u16string_view name = html2rtf::TrimWhite(rest.substr(0, eq));
    rest.remove_prefix(eq + 1);
    while (!rest.empty() && rest.front() == u' ') rest.remove_prefix(1);

    std::u16string_view value;
    if (!rest.empty() && rest.front() == u'"') {
      // The search starts behind the opening quote, so "" yields an empty value and both quotes
      // are consumed.
      const std::size_t close = rest.size() > 1 ? rest.find(u'"', 1) : std::u16string_view::npos;
      // With no closing quote the next pass goes on from the opening quote itself: face="Arial
      // size=3 gives an empty face and then an attribute named "Arial size, quote included, with
      // the value 3.
      if (close != std::u16string_view::npos) {
        value = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
      }
      // Without a closing quote the value is empty and the rest stays.
    } else {
      const std::size_t space = rest.find(u' ');
      if (space != std::u16string_view::npos) {
        value = rest.substr(0, space);
        rest.remove_prefix(space + 1);
      } else {
        value = rest;
        rest = {};
      }
    }
    attributes.insert_or_assign(XOBRA_CString(name), XOBRA_CString(value));
  }
  return attributes;
}

// Cuts at every ';' without regard to quotes or brackets, then splits each piece at its colons.
// The pieces are views into the text, and strings are made only for accepted declarations.
HtmlStyleMap CHTML2RTFConverter::ParseStyle(const XOBRA_CString& text) {
  HtmlStyleMap style;
  const std::u16string_view s = text.View();
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t end = s.find(u';', pos);
    if (end == std::u16string_view::npos) end = s.size();
    const std::u16string_view piece = s.substr(pos, end - pos);
    pos = end + 1;
    if (piece.empty()) continue;

    // Cut at every ':', dropping empty parts; exactly two parts make a declaration.
    std::u16string_view parts[2];
    int count = 0;
    std::size_t at = 0;
    // The bound includes the piece's end, where a last pass finds an empty part and stops.
    // Counting ends at the third part, as that already rules the piece out: "a:b:c" is dropped,
    // while "color::red" has two non-empty parts and is kept.
    while (at <= piece.size() && count <= 2) {
      std::size_t colon = piece.find(u':', at);
      if (colon == std::u16string_view::npos) colon = piece.size();
      if (colon > at) {
        if (count < 2) parts[count] = piece.substr(at, colon - at);
        ++count;
      }
      at = colon + 1;
    }
    if (count != 2) continue;
    style.emplace(XOBRA_CString(html2rtf::TrimSpaces(parts[0])), XOBRA_CString(html2rtf::TrimSpaces(parts[1])));
  }
  return style;
}

// Decodes in a single pass and does not look at its own output again, so "&amp;lt;" becomes "&lt;"
// and not '<'. The output cannot be longer than the input, so the reserved size is enough.
XOBRA_CString CHTML2RTFConverter::DecodeEntities(const XOBRA_CString& text) {
  const std::u16string_view s = text.View();
  std::u16string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t amp = s.find(u'&', pos);
    if (amp == std::u16string_view::npos) {
      out.append(s.substr(pos));
      break;
    }
    out.append(s.substr(pos, amp - pos));

    // Only a ';' 3 to 5 characters after the '&' can end an entity; looking no
    // further gives the same result as finding the first ';' and keeps the
    // decoding linear.
    const std::size_t semicolon = s.substr(amp, 6).find(u';');
    char16_t decoded = 0;
    if (semicolon != std::u16string_view::npos && semicolon >= 3) {
      const std::u16string_view name = s.substr(amp + 1, semicolon - 1);
      if (name[0] == u'#') {
        unsigned code = 0;
        for (std::size_t i = 1; i < name.size() && name[i] >= u'0' && name[i] <= u'9'; ++i) {
          code = code * 10 + (name[i] - u'0');
        }
        // At most three digits fit in the window, so the code is 999 or less and the cast loses
        // nothing.
        decoded = static_cast<char16_t>(code);
      } else if (name == u"lt") {
        decoded = u'<';
      } else if (name == u"gt") {
        decoded = u'>';
      } else if (name == u"amp") {
        decoded = u'&';
      } else if (name == u"apos") {
        decoded = u'\'';
      } else if (name == u"quot") {
        decoded = u'"';
      }
    }
    // Zero means nothing was recognised, which covers "&#0;" and "&#x41;" as well. Then only the
    // '&' is copied and scanning resumes right behind it, so that "&&lt;" still gives "&<".
    if (decoded != 0) {
      out.push_back(decoded);
      pos = amp + semicolon + 1;
    } else {
      out.push_back(u'&');
      pos = amp + 1;
    }
  }
  return XOBRA_CString(std::u16string_view(out));
}

XOBRA_CString CHTML2RTFConverter::ColorNameToHex(const XOBRA_CString& text) {
  const std::u16string_view value = text.View();
  std::u16string lower;
  lower.reserve(value.size());
  for (char16_t c : value) lower.push_back(html2rtf::AsciiLower(c));

  const CssColorKeyword* begin = CssColorKeywords();
  const CssColorKeyword* end = begin + CssColorKeywordCount();
  // The binary search needs the keyword table sorted by name in code unit order, with lower-case
  // names; an entry out of place would not be found reliably.
  const CssColorKeyword* it = std::lower_bound(begin, end, std::u16string_view(lower),
                                               [](const CssColorKeyword& k, std::u16string_view v) {
                                                 return std::u16string_view(k.name) < v;
                                               });
  // The search returns the first name not less than the text, which may be a different keyword or
  // the end, hence the test for equality.
  if (it != end && std::u16string_view(it->name) == lower) return XOBRA_CString(it->value);
  return text;
}

// Leaves the colour untouched when it returns false, so callers can pass the format's own field
// and ignore the result. A lone "#" counts as black.
bool CHTML2RTFConverter::ParseColor(const XOBRA_CString& value, std::uint32_t& color) {
  const XOBRA_CString hex = ColorNameToHex(value);
  if (hex.IsEmpty() || hex.GetAt(0) != u'#') return false;
  // The digits by their real length (a value may hold zero units), with zeros
  // on the left up to six; characters after the sixth are ignored.
  const std::u16string_view digits = hex.View().substr(1);
  char16_t padded[6] = {u'0', u'0', u'0', u'0', u'0', u'0'};
  const std::size_t take = std::min<std::size_t>(digits.size(), 6);
  // Right-aligns short values: "#abc" is read as "000abc", giving red 0, green 10 and blue 188.
  std::copy_n(digits.begin(), take, padded + (6 - take));
  const std::u16string_view v(padded, 6);
  const int red = HexPair(v.substr(0, 2));
  const int green = HexPair(v.substr(2, 2));
  const int blue = HexPair(v.substr(4, 2));
  // Red goes into the lowest byte: "#ff8000" gives 255 + 128 * 256 = 33023, or 0x000080FF.
  color = static_cast<std::uint32_t>(red + green * 256 + blue * 65536);
  return true;
}

void CHTML2RTFConverter::SetFace(HtmlTextFormat& format, const XOBRA_CString& value) {
  format.faceName = value.GetLength() <= HtmlTextFormat::kMaxFaceName ? value : XOBRA_CString(kFallbackFace);
}

// The first character picks the meaning: '+' or '-' offsets the current size, '#' gives points,
// and a bare number is an HTML size stored negated, so "3" becomes -3 and "#14" becomes 14.
void CHTML2RTFConverter::ApplySize(HtmlTextFormat& format, const XOBRA_CString& value) {
  // Takes the magnitude, since HTML sizes are stored as negatives. It is widened first because
  // negating the smallest int would overflow.
  const std::int64_t current = format.size < 0 ? -static_cast<std::int64_t>(format.size) : format.size;
  const char16_t first = value.IsEmpty() ? u'\0' : value.GetAt(0);
  if (first == u'+' || first == u'-' || first == u'#') {
    const std::int64_t n = platform::text::_wtoi(value.GetString() + 1);
    std::int64_t size = n;
    if (first == u'+') size = current + n;
    if (first == u'-') size = current - n;
    SetFontSize(format, ClampToInt(size));
  } else {
    SetFontSize(format, ClampToInt(-static_cast<std::int64_t>(platform::text::_wtoi(value.GetString()))));
  }
}

void CHTML2RTFConverter::ApplyFontAttribute(HtmlTextFormat& format, const XOBRA_CString& name,
                                            const XOBRA_CString& value) {
  // An empty value, such as one left by an unclosed quote, keeps what the format already has.
  if (value.IsEmpty()) return;
  if (EqualsNoCase(name.View(), u"face")) {
    SetFace(format, value);
  } else if (EqualsNoCase(name.View(), u"size")) {
    ApplySize(format, value);
  } else if (EqualsNoCase(name.View(), u"color")) {
    ParseColor(value, format.color);
  }
  // Other attributes ("cleartype" among them) do not change the output.
}

void CHTML2RTFConverter::ApplyStyle(HtmlTextFormat& format, const XOBRA_CString& property,
                                    const XOBRA_CString& value) {
  if (value.IsEmpty()) return;
  if (EqualsNoCase(property.View(), u"font-family")) {
    SetFace(format, value);
  } else if (EqualsNoCase(property.View(), u"font-size")) {
    // The last two characters are taken as the unit.
    const XOBRA_CString number = value.Left(value.GetLength() - 2);
    // An em counts as 12 points whatever the current size: "1.5em" gives 18. "1.5rem" comes here
    // too, as the number reader stops at the 'r' left over.
    if (value.Find(u"em") >= 0) {
      const double points = std::trunc(ReadDecimalFraction(number.View()) * 12);
      const double limit = std::numeric_limits<int>::max();
      // Clamped while still a double, because converting an out-of-range double to int is
      // undefined behaviour.
      SetFontSize(format, static_cast<int>(std::clamp(points, -limit, limit)));
    } else {
      ApplySize(format, number);
    }
  } else if (EqualsNoCase(property.View(), u"color")) {
    ParseColor(value, format.color);
  }
}
