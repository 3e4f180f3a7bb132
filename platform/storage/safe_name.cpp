/*
 * Turns arbitrary UTF-16 text into a single path component and back, checks names against the
 * rules of a storage folder, and tests whether a path lies under a root. Escaping and unescaping
 * form one reversible pair: the decoder encodes its own result again and compares, so the two must
 * change together. No state is kept between calls, and IsPathWithin alone consults the file
 * system.
 */
#include "platform/storage/safe_name.h"

#include <string>
#include <system_error>

namespace platform::storage {

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Characters that are escaped wherever they stand.
bool AlwaysEscaped(char16_t c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case u'%': case u'#': case u'/': case u'\\': case u':': case u'*':
    case u'?': case u'"': case u'<': case u'>': case u'|':
      return true;
    default:
      return false;
  }
}

// Characters a storage folder refuses inside a name.
bool ForbiddenInName(char16_t c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case u'/': case u'\\': case u':': case u'*': case u'?': case u'"': case u'<': case u'>': case u'|':
      return true;
    default:
      return false;
  }
}

constexpr char16_t kHex[] = u"0123456789ABCDEF";

// Writes exactly `digits` digits, highest nibble first, so leading zeros are kept: 0x0A with 2
// digits shifts by 4, then by 0, and gives "0A".
void AppendHex(std::u16string& out, unsigned value, int digits) {
  for (int i = digits - 1; i >= 0; --i) out.push_back(kHex[(value >> (4 * i)) & 0xF]);
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;  // lower-case digits are never produced, so never accepted
}

// True when the unit at i is part of a valid surrogate pair.
bool PairedSurrogate(std::u16string_view s, std::size_t i) {
  char16_t c = s[i];
  if (IsHighSurrogate(c)) return i + 1 < s.size() && IsLowSurrogate(s[i + 1]);
  if (IsLowSurrogate(c)) return i > 0 && IsHighSurrogate(s[i - 1]);
  return true;
}

// Counts without converting. A surrogate pair takes 4 bytes and moves i on twice; a lone surrogate
// counts as 3, like other units from 0x800 up.
std::size_t Utf8Length(std::u16string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (IsHighSurrogate(c) && i + 1 < s.size() && IsLowSurrogate(s[i + 1])) { n += 4; ++i; }
    else n += 3;
  }
  return n;
}

}  // namespace

String EscapeFileName(std::u16string_view name) {
  if (name.empty()) return String(u"%");
  std::u16string out;
  out.reserve(name.size() + 8);
  // Position matters only for '.' and ' ': ".a/b " becomes "%2Ea%2Fb%20", while the dot in "a.b"
  // stays.
  for (std::size_t i = 0; i < name.size(); ++i) {
    char16_t c = name[i];
    bool first = i == 0;
    bool last = i + 1 == name.size();
    if ((c >= 0xD800 && c <= 0xDFFF) && !PairedSurrogate(name, i)) {
      out += u"%u";
      AppendHex(out, c, 4);
    } else if (AlwaysEscaped(c) || (first && c == u'.') || (last && (c == u'.' || c == u' '))) {
      out.push_back(u'%');
      AppendHex(out, c, 2);
    } else {
      out.push_back(c);
    }
  }
  return String(std::move(out));
}

// Decoding is strict: "%41" would decode to "A", but "A" escapes to itself, so the comparison at
// the end refuses it.
std::optional<String> UnescapeFileName(std::u16string_view escaped) {
  if (escaped == u"%") return String();
  if (escaped.empty()) return std::nullopt;
  std::u16string out;
  out.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size();) {
    char16_t c = escaped[i];
    if (c != u'%') {
      out.push_back(c);
      ++i;
      continue;
    }
    // 'u' is not a hex digit, so "%u" cannot be mistaken for a two-digit escape.
    if (i + 1 < escaped.size() && escaped[i + 1] == u'u') {
      // The long form takes six units, so i + 6 may equal the size but not pass it.
      if (i + 6 > escaped.size()) return std::nullopt;
      unsigned v = 0;
      for (std::size_t k = i + 2; k < i + 6; ++k) {
        int h = HexValue(escaped[k]);
        if (h < 0) return std::nullopt;
        v = v * 16 + static_cast<unsigned>(h);
      }
      out.push_back(static_cast<char16_t>(v));
      i += 6;
      continue;
    }
    if (i + 3 > escaped.size()) return std::nullopt;
    int hi = HexValue(escaped[i + 1]);
    int lo = HexValue(escaped[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char16_t>(hi * 16 + lo));
    i += 3;
  }
  // Only the one canonical spelling of each text is accepted.
  if (out.empty() || EscapeFileName(out).View() != escaped) return std::nullopt;
  return String(std::move(out));
}

bool IsValidFileName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char16_t c = name[i];
    if (ForbiddenInName(c)) return false;
    if (c >= 0xD800 && c <= 0xDFFF && !PairedSurrogate(name, i)) return false;
  }
  char16_t last = name.back();
  if (last == u'.' || last == u' ') return false;
  return Utf8Length(name) <= kMaxFileNameBytes;
}

bool IsPathWithin(const std::filesystem::path& root, const std::filesystem::path& path) {
  auto resolve = [](const std::filesystem::path& in, std::filesystem::path& out) {
    if (in.empty()) return false;
    std::error_code ec;
    std::filesystem::path a = std::filesystem::absolute(in, ec);
    if (ec) return false;
    // weakly_canonical accepts a path whose tail does not exist yet, so a file about to be created
    // can be tested too.
    out = std::filesystem::weakly_canonical(a, ec);
    return !ec && !out.empty();
  };
  std::filesystem::path r, p;
  if (!resolve(root, r) || !resolve(path, p)) return false;
  std::string rs = r.lexically_normal().generic_string();
  std::string ps = p.lexically_normal().generic_string();
  while (rs.size() > 1 && rs.back() == '/') rs.pop_back();
  while (ps.size() > 1 && ps.back() == '/') ps.pop_back();
  if (ps == rs) return true;
  // The root directory keeps its slash, so the general test below would look for another one at
  // index 1 and refuse "/a".
  if (rs == "/") return ps.size() > 1 && ps[0] == '/';
  // The separator after the prefix is required: for root "/a/b", "/a/b/c" is within and "/a/bc" is
  // not.
  return ps.size() > rs.size() && ps.compare(0, rs.size(), rs) == 0 && ps[rs.size()] == '/';
}

}  // namespace platform::storage
