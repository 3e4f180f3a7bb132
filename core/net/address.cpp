/*
 * Takes address texts apart as views over the caller's buffer and builds new ones from the pieces.
 * Host and path extraction both skip the scheme through AfterScheme, while the port scan runs over
 * the whole text. FindPort is the one scanner behind every port lookup outside a brace list, and
 * its three-way answer lets each caller treat a missing port and a bad port differently. No state
 * is kept between calls, so the functions can be called in any order.
 */
#include "core/net/address.h"

#include <string>
#include <string_view>

namespace {

// Building a view from a null pointer is undefined behaviour, so null becomes an empty view here.
// Callers that don't test for null themselves then see an empty text.
std::u16string_view ViewOf(const char16_t* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// After the first "://", or the whole text.
std::u16string_view AfterScheme(std::u16string_view text) {
  std::size_t at = text.find(u"://");
  return at == std::u16string_view::npos ? text : text.substr(at + 3);
}

// None and Invalid are kept apart because defaults apply to None alone: XOBRA_ParseHostAddress
// keeps 80 and XOBRA_ParsePortList looks at the scheme, while Invalid stops both.
enum class PortText { None, Valid, Invalid };

PortText FindPort(std::u16string_view text, std::uint16_t* port) {
  // Written as i + 1 < size so that an empty text doesn't wrap around and text[i + 1] stays in
  // range.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u':' || !IsDigit(text[i + 1])) continue;
    std::size_t end = i + 1;
    while (end < text.size() && IsDigit(text[end])) ++end;
    const std::size_t digits = end - (i + 1);
    // Leading zeros count too, so a run of 1024 digits is refused whatever its value.
    if (digits >= 1024) return PortText::Invalid;
    std::uint32_t value = 0;
    for (std::size_t k = i + 1; k < end; ++k) {
      value = value * 10 + static_cast<std::uint32_t>(text[k] - u'0');
      // Tested after each digit, so the 32-bit value cannot overflow: "70000" reaches 7000, then
      // 70000, and is refused there.
      if (value > 65535) return PortText::Invalid;
    }
    if (value == 0) return PortText::Invalid;
    if (port) *port = static_cast<std::uint16_t>(value);
    return PortText::Valid;
  }
  return PortText::None;
}

// Only the text is folded to lower case, so the prefix must be given in lower case.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char16_t a = text[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (a != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool XOBRA_GetHostFromUrl(const char16_t* text, XOBRA_CString& host) {
  if (!text) return false;
  std::u16string_view rest = AfterScheme(ViewOf(text));
  std::size_t end = rest.find_first_of(u":/");
  if (end == std::u16string_view::npos) end = rest.size();
  host = XOBRA_CString(rest.substr(0, end));
  return true;
}

bool XOBRA_GetPortFromText(const char16_t* text, std::uint16_t* port) {
  // Scanned into a local, so *port stays untouched on failure.
  std::uint16_t found = 0;
  if (FindPort(ViewOf(text), &found) != PortText::Valid) return false;
  if (port) *port = found;
  return true;
}

bool XOBRA_IsDottedIPv4(const char16_t* text) {
  std::u16string_view t = ViewOf(text);
  if (t.size() < 7) return false;
  int dots = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char16_t c = t[i];
    if (c == u'.') {
      if (i + 1 >= t.size() || !IsDigit(t[i + 1])) return false;
      if (++dots > 3) return false;
    } else if (!IsDigit(c) && c != u':') {
      return false;
    }
  }
  return dots == 3;
}

bool XOBRA_ParseHostAddress(const char16_t* text, XOBRA_CString& host, std::uint16_t* port, bool* dotted) {
  if (!XOBRA_GetHostFromUrl(text, host)) return false;
  // FindPort doesn't write its output for None, so this 80 survives when the text has no port. For
  // Invalid the function fails, but host has already been filled.
  std::uint16_t found = 80;
  if (FindPort(ViewOf(text), &found) == PortText::Invalid) return false;
  if (port) *port = found;
  if (dotted) *dotted = XOBRA_IsDottedIPv4(host.GetString());
  return true;
}

bool XOBRA_GetPathFromUrl(const char16_t* text, XOBRA_CString& path) {
  std::u16string_view t = ViewOf(text);
  if (t.empty()) return false;
  std::u16string_view rest = AfterScheme(t);
  std::size_t slash = rest.find(u'/');
  path = slash == std::u16string_view::npos ? XOBRA_CString(u"/") : XOBRA_CString(rest.substr(slash));
  return true;
}

XOBRA_CString XOBRA_MakeAddressWithPort(const char16_t* text, std::uint16_t port) {
  XOBRA_CString host;
  XOBRA_CString path;
  if (!XOBRA_GetHostFromUrl(text, host)) return XOBRA_CString();
  if (!XOBRA_GetPathFromUrl(text, path)) return XOBRA_CString();
  std::u16string_view t = ViewOf(text);
  std::size_t at = t.find(u"://");
  std::u16string out;
  if (at != std::u16string_view::npos) out.append(t.substr(0, at + 3));
  out.append(host.View());
  out.push_back(u':');
  std::string digits = std::to_string(port);
  out.append(digits.begin(), digits.end());
  if (path.View() != u"/") out.append(path.View());
  return XOBRA_CString(std::u16string_view(out));
}

std::vector<std::uint16_t> XOBRA_ParsePortList(const char16_t* text) {
  std::vector<std::uint16_t> ports;
  std::u16string_view t = ViewOf(text);
  std::size_t brace = t.find(u'{');
  if (brace != std::u16string_view::npos) {
    std::u16string_view rest = t.substr(brace + 1);
    std::size_t close = rest.find(u'}');
    if (close == std::u16string_view::npos) return ports;
    rest = rest.substr(0, close);
    while (!rest.empty()) {
      std::size_t semi = rest.find(u';');
      std::u16string_view field = rest.substr(0, semi);
      // "{80;;443}" therefore gives only 80.
      if (field.empty()) break;
      // The C library's decimal conversion: leading blanks, a sign, digits.
      std::size_t i = 0;
      while (i < field.size() && (field[i] == u' ' || field[i] == u'\t')) ++i;
      bool negative = false;
      if (i < field.size() && (field[i] == u'+' || field[i] == u'-')) negative = field[i++] == u'-';
      std::uint64_t value = 0;
      bool overflow = false;
      for (; i < field.size() && IsDigit(field[i]); ++i) {
        value = value * 10 + static_cast<std::uint64_t>(field[i] - u'0');
        // The flag stays set once raised, so further digits can't bring an oversized number back
        // into range.
        if (value > 65535) overflow = true;
      }
      // "{70000;-5;443}" gives only 443.
      if (!overflow && !(negative && value != 0)) ports.push_back(static_cast<std::uint16_t>(value));
      if (semi == std::u16string_view::npos) break;
      rest = rest.substr(semi + 1);
    }
    return ports;
  }
  std::uint16_t port = 0;
  switch (FindPort(t, &port)) {
    case PortText::Valid:
      ports.push_back(port);
      return ports;
    case PortText::Invalid:
      return ports;
    case PortText::None:
      break;
  }
  if (StartsWithNoCase(t, u"http://"))
    ports.push_back(80);
  else if (StartsWithNoCase(t, u"https://"))
    ports.push_back(443);
  else if (StartsWithNoCase(t, u"ftp://"))
    ports.push_back(21);
  return ports;
}
