/*
 * Parses, tests and converts short texts such as delimited fields, logins, phone numbers, GUIDs
 * and header lines, mostly by scanning with a moving position and returning a new string. Failure
 * is reported in the result itself, as an empty string, -1, false or the null GUID. The small
 * character tests at the top carry the larger ones: the phone and e-mail checks and the percent
 * decoder are built on them. Building a profile path chains several functions: the login is
 * validated, split at its "@", and its domain compared with the national mail domain. That domain
 * is the one piece of shared mutable state, and a mutex guards it.
 */
#include "core/runtime/text/text_functions.h"

#include <array>
#include <mutex>

#include "platform/text/wcrt.h"

namespace {

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Answers -1 for anything that is not a hex digit, so a caller can test and convert with a single
// call.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// White space as the ECMAScript grammar's \s matches it.
bool IsEcmaSpace(char16_t c) {
  switch (c) {
    case u'\t': case u'\n': case 0x0B: case 0x0C: case u'\r': case u' ':
    case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The lock and the domain below are function-local statics: each is constructed on first use, so a
// call made during another file's static initialisation still finds them ready.
std::mutex& NationalDomainLock() {
  static std::mutex lock;
  return lock;
}

// Hands out a reference to the shared string, so the caller must hold NationalDomainLock() for as
// long as it uses it.
XOBRA_CString& NationalDomain() {
  static XOBRA_CString domain(u"velkin.ua");
  return domain;
}

}  // namespace

// --- splitting and fields ---

void XOBRA_SplitString(const XOBRA_CString& text, const XOBRA_CString& separator,
                       std::vector<XOBRA_CString>& pieces) {
  if (text.IsEmpty()) return;
  if (separator.IsEmpty()) {
    pieces.push_back(text);
    return;
  }
  int position = 0;
  for (;;) {
    int found = text.Find(separator, position);
    if (found < 0) break;
    // Two separators in a row, or one at the start, leave found equal to position and add nothing:
    // "a,,b" split at "," gives "a" and "b".
    if (found > position) pieces.push_back(text.Mid(position, found - position));
    position = found + separator.GetLength();
  }
  if (position < text.GetLength()) pieces.push_back(text.Mid(position));
}

XOBRA_CString XOBRA_GetToken(const XOBRA_CString& text, const XOBRA_CString& separator, int n) {
  if (separator.IsEmpty()) return (n == 0 || n == -1) ? text : XOBRA_CString();
  int position = 0;
  int i = 0;
  for (;;) {
    int found = text.Find(separator, position);
    if (found < 0) break;
    if (i == n) return text.Mid(position, found - position);
    position = found + separator.GetLength();
    ++i;
  }
  // Here position is the start of the last field and i is its index. For "a,b,c", n = -1 never
  // equals i in the loop and yields "c" here; n = 5 finds i at 2 and yields the empty string.
  if (n == -1 || i == n) return text.Mid(position);
  return XOBRA_CString();
}

int XOBRA_GetTokenCount(const XOBRA_CString& text, const XOBRA_CString& separator) {
  // The number of leading non-empty fields, in one pass over the text.
  if (separator.IsEmpty()) return text.IsEmpty() ? 0 : 1;
  int count = 0;
  int position = 0;
  for (;;) {
    int found = text.Find(separator, position);
    int end = found < 0 ? text.GetLength() : found;
    // The first empty field ends the count, even if more text follows: "a,b,,c" gives 2, and "a,"
    // gives 1.
    if (end == position) return count;
    ++count;
    if (found < 0) return count;
    position = found + separator.GetLength();
  }
}

// --- trimming and flattening ---

XOBRA_CString XOBRA_TrimString(const XOBRA_CString& text, const XOBRA_CString& set, int mode) {
  XOBRA_CString result(text);
  switch (mode) {
    case -1: result.TrimRight(set); break;
    case 0: result.Trim(set); break;
    case 1: result.TrimLeft(set); break;
    default: break;
  }
  return result;
}

// Line breaks and tabs become spaces first, and only then are the ends trimmed again and runs of
// spaces reduced. One replacement pass only halves a run (four spaces become two), hence the loop
// at the end.
XOBRA_CString& XOBRA_FlattenLine(XOBRA_CString& line) {
  line.Trim(u"\r\n");
  line.Replace(u"\r\n", u" ");
  line.Replace(u"\t", u" ");
  line.Replace(u"\r", u" ");
  line.Replace(u"\n", u" ");
  line.Trim(u" ");
  while (line.Find(u"  ") >= 0) line.Replace(u"  ", u" ");
  return line;
}

// --- searching ---

int XOBRA_FindNoCase(const XOBRA_CString& text, const XOBRA_CString& pattern, int start) {
  if (start >= text.GetLength()) return -1;
  XOBRA_CString upperText(text);
  XOBRA_CString upperPattern(pattern);
  upperText.MakeUpper();
  upperPattern.MakeUpper();
  // The index comes from the upper-cased copy but is used on the original text, so it relies on
  // upper-casing keeping the number of units.
  return upperText.Find(upperPattern, start);
}

int XOBRA_FindBytes(const void* data, int length, const void* pattern, int patternLength) {
  if (data == nullptr || pattern == nullptr || length <= 0 || patternLength <= 0) return -1;
  if (patternLength > length) return -1;
  const auto* d = static_cast<const unsigned char*>(data);
  const auto* p = static_cast<const unsigned char*>(pattern);
  // Knuth-Morris-Pratt: linear in both lengths whatever the input holds.
  std::vector<int> failure(static_cast<std::size_t>(patternLength), 0);
  // failure[i] is the length of the longest proper prefix of the pattern that also ends at i. For
  // "abac" the table is 0, 0, 1, 0.
  for (int i = 1, k = 0; i < patternLength; ++i) {
    while (k > 0 && p[i] != p[k]) k = failure[static_cast<std::size_t>(k - 1)];
    if (p[i] == p[k]) ++k;
    failure[static_cast<std::size_t>(i)] = k;
  }
  // k is the number of pattern bytes matched so far; i never moves back. Looking for "abac" in
  // "ababac", the mismatch at i = 3 drops k from 3 to 1, the "b" then raises it to 2, and the
  // match completes at i = 5, giving 5 - 4 + 1 = 2.
  for (int i = 0, k = 0; i < length; ++i) {
    while (k > 0 && d[i] != p[k]) k = failure[static_cast<std::size_t>(k - 1)];
    if (d[i] == p[k]) ++k;
    if (k == patternLength) return i - patternLength + 1;
  }
  return -1;
}

// --- case ---

XOBRA_CString XOBRA_CapitalizeFirst(const XOBRA_CString& text) {
  if (text.IsEmpty()) return XOBRA_CString();
  XOBRA_CString first = text.Left(1);
  first.MakeUpper();
  XOBRA_CString result(text);
  // Only the first unit changes; the rest keeps its case, so "iVAN" becomes "IVAN".
  result.SetAt(0, first.GetAt(0));
  return result;
}

XOBRA_CString XOBRA_LowerCopy(const XOBRA_CString& text) {
  XOBRA_CString result(text);
  result.MakeLower();
  return result;
}

// --- numbers and words ---

XOBRA_CString XOBRA_FormatNumber(int value, const char16_t* format) {
  XOBRA_CString result;
  // The format is used as given, so it must consume exactly one int.
  result.Format(format, value);
  return result;
}

XOBRA_CString XOBRA_Int64ToString(std::int64_t value, bool hex, bool isSigned) {
  XOBRA_CString result;
  // Hex wins over isSigned: -1 prints as sixteen "f" digits either way.
  if (hex) {
    result.Format(u"%I64x", static_cast<unsigned long long>(value));
  } else if (isSigned) {
    result.Format(u"%I64d", static_cast<long long>(value));
  } else {
    result.Format(u"%I64u", static_cast<unsigned long long>(value));
  }
  return result;
}

bool XOBRA_StringToBool(const XOBRA_CString& text) {
  if (text.IsEmpty()) return false;
  if (text == u"1") return true;
  if (text == u"0") return false;
  if (text.CompareNoCase(u"true") == 0) return true;
  if (text.CompareNoCase(u"false") == 0) return false;
  if (text.CompareNoCase(u"yes") == 0) return true;
  if (text.CompareNoCase(u"no") == 0) return false;
  // Any other non-empty text counts as true, including "2" and "off".
  return true;
}

XOBRA_CString XOBRA_PercentDecode(const char16_t* text, int length) {
  XOBRA_CString result;
  if (text == nullptr || length <= 0) return result;
  // Each input unit produces at most one output unit, so the input length is enough room.
  char16_t* out = result.GetBuffer(length);
  int n = 0;
  for (int i = 0; i < length; ++i) {
    // Both digits must lie within length. A "%" without two hex digits after it is copied as it
    // stands, while "%41" becomes 4 * 16 + 1 = 65, the letter "A".
    if (text[i] == u'%' && i + 2 < length) {
      int high = HexValue(text[i + 1]);
      int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out[n++] = static_cast<char16_t>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out[n++] = text[i];
  }
  // The count is passed explicitly because "%00" decodes to a zero unit, which must not end the
  // text early.
  result.ReleaseBuffer(n);
  return result;
}

// --- character and syntax tests ---

bool XOBRA_IsDigits(const XOBRA_CString& text) {
  if (text.IsEmpty()) return false;
  for (char16_t c : text.View()) {
    if (!IsAsciiDigit(c)) return false;
  }
  return true;
}

bool XOBRA_IsHexDigit(char16_t unit) { return HexValue(unit) >= 0; }

bool XOBRA_IsCyrillicLetter(char16_t unit) {
  // The range covers the contiguous letters А to я; Ё and ё lie outside it and are listed
  // separately. The numero sign U+2116 passes too, while letters such as the Ukrainian і (U+0456)
  // do not.
  return (unit >= 0x0410 && unit <= 0x044F) || unit == 0x0401 || unit == 0x0451 || unit == 0x2116;
}

bool XOBRA_IsEmailChar(char16_t unit) {
  if (unit >= 128) return false;
  return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || IsAsciiDigit(unit) ||
         unit == u'-' || unit == u'.' || unit == u'_';
}

bool XOBRA_IsEmailDomainChar(char16_t unit) { return XOBRA_IsEmailChar(unit); }

bool XOBRA_IsValidEmail(const XOBRA_CString& text) {
  std::u16string_view s = text.View();
  std::size_t at = s.find(u'@');
  // Exactly one "@" is required, and the next test demands something before it.
  if (at == std::u16string_view::npos || s.find(u'@', at + 1) != std::u16string_view::npos) return false;
  if (at == 0) return false;
  for (std::size_t i = 0; i < at; ++i) {
    if (!XOBRA_IsEmailChar(s[i])) return false;
  }
  bool dot = false;
  bool other = false;
  for (std::size_t i = at + 1; i < s.size(); ++i) {
    if (!XOBRA_IsEmailDomainChar(s[i])) return false;
    if (s[i] == u'.') {
      dot = true;
    } else {
      other = true;
    }
  }
  return dot && other;
}

bool XOBRA_IsValidPhoneNumber(const XOBRA_CString& text) {
  // ^((\+){0,1}([0-9]{1,3})(\s){0,1}(\-){0,1}(\s){0,1})?([0-9]{10})$ matched
  // by trying its few alternatives directly: constant work for any input.
  std::u16string_view s = text.View();
  auto tenDigitsFrom = [&s](std::size_t i) {
    // Requiring exactly ten remaining units anchors the match at the end of the text. The
    // subtraction is unsigned, so i must not exceed the size.
    if (s.size() - i != 10) return false;
    for (std::size_t k = i; k < s.size(); ++k) {
      if (!IsAsciiDigit(s[k])) return false;
    }
    return true;
  };
  // The longest possible match has 17 units (plus sign, three digits, space, dash, space, ten
  // digits), so this only turns away hopeless lengths early.
  if (s.size() < 10 || s.size() > 19) return false;
  if (tenDigitsFrom(0)) return true;
  std::size_t i = 0;
  if (s[i] == u'+') ++i;
  // Tries prefixes of one to three digits. For "+7 9161234567", i = 1 and k = 1 put j0 at 2, the
  // optional space moves on to 3, and exactly ten digits remain.
  for (std::size_t k = 1; k <= 3 && i + k <= s.size(); ++k) {
    if (!IsAsciiDigit(s[i + k - 1])) break;
    std::size_t j0 = i + k;
    for (int space1 = 0; space1 <= 1; ++space1) {
      std::size_t j1 = j0;
      if (space1) {
        if (j1 >= s.size() || !IsEcmaSpace(s[j1])) continue;
        ++j1;
      }
      for (int dash = 0; dash <= 1; ++dash) {
        std::size_t j2 = j1;
        if (dash) {
          if (j2 >= s.size() || s[j2] != u'-') continue;
          ++j2;
        }
        for (int space2 = 0; space2 <= 1; ++space2) {
          std::size_t j3 = j2;
          if (space2) {
            if (j3 >= s.size() || !IsEcmaSpace(s[j3])) continue;
            ++j3;
          }
          if (j3 <= s.size() && tenDigitsFrom(j3)) return true;
        }
      }
    }
  }
  return false;
}

// --- logins ---

bool XOBRA_SplitLogin(const XOBRA_CString& login, XOBRA_CString& name, XOBRA_CString& domain) {
  int at = login.Find(u'@');
  if (at < 0) {
    name = login;
    domain.Empty();
  } else {
    // Both parts are copied out before either is assigned, because name or domain may be the same
    // object as login.
    XOBRA_CString n = login.Left(at);
    XOBRA_CString d = login.Mid(at + 1);
    name = n;
    domain = d;
  }
  return true;
}

XOBRA_CString XOBRA_JoinLogin(const char16_t* name, const char16_t* domain) {
  XOBRA_CString result(name);
  // Without a domain no "@" is added, so a login that had none comes back unchanged after a split
  // and a join.
  if (domain != nullptr && domain[0] != 0) {
    result += u'@';
    result += domain;
  }
  return result;
}

void XOBRA_SetNationalMailDomain(const XOBRA_CString& domain) {
  std::lock_guard<std::mutex> hold(NationalDomainLock());
  NationalDomain() = XOBRA_CString(domain.View());
}

XOBRA_CString XOBRA_GetNationalMailDomain() {
  std::lock_guard<std::mutex> hold(NationalDomainLock());
  // The returned string is built before the lock is released, so a concurrent change of the domain
  // cannot interfere with the reading.
  return XOBRA_CString(NationalDomain().View());
}

XOBRA_CString XOBRA_LoginToProfilePath(const XOBRA_CString& login) {
  // Validation also limits the name and domain to letters, digits, "-", "." and "_", so neither
  // can add a slash to the path.
  if (!XOBRA_IsValidEmail(login)) return XOBRA_CString();
  XOBRA_CString name;
  XOBRA_CString domain;
  XOBRA_SplitLogin(login, name, domain);
  int dot = domain.Find(u'.');
  if (dot < 0) return XOBRA_CString();
  XOBRA_CString key;
  XOBRA_CString national = XOBRA_GetNationalMailDomain();
  if (!national.IsEmpty() && domain.CompareNoCase(national) == 0) {
    key = domain;
    key.Replace(u".", u"");
  } else {
    key = domain.Left(dot);
  }
  return XOBRA_CString(u"/") + key + u"/" + name + u"/";
}

// --- GUIDs ---

bool XOBRA_IsNullGuid(const platform::Guid& guid) {
  for (std::uint8_t b : guid.ToBytes()) {
    if (b != 0) return false;
  }
  return true;
}

platform::Guid XOBRA_NullGuid() { return platform::Guid(); }

XOBRA_CString XOBRA_GuidToString(const platform::Guid& guid) {
  XOBRA_CString result;
  // The last eight bytes are written as one run, without the dash that the usual GUID form has
  // after the second of them.
  result.Format(u"%.8X-%.4X-%.4X-%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X", static_cast<unsigned>(guid.Data1),
                static_cast<unsigned>(guid.Data2), static_cast<unsigned>(guid.Data3),
                static_cast<unsigned>(guid.Data4[0]), static_cast<unsigned>(guid.Data4[1]),
                static_cast<unsigned>(guid.Data4[2]), static_cast<unsigned>(guid.Data4[3]),
                static_cast<unsigned>(guid.Data4[4]), static_cast<unsigned>(guid.Data4[5]),
                static_cast<unsigned>(guid.Data4[6]), static_cast<unsigned>(guid.Data4[7]));
  return result;
}

XOBRA_CString XOBRA_GuidToHex(const platform::Guid& guid) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::array<std::uint8_t, 16> bytes = guid.ToBytes();
  char16_t text[32];
  for (std::size_t i = 0; i < 16; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  // The array has no terminating zero, so the length must be passed.
  return XOBRA_CString(text, 32);
}

platform::Guid XOBRA_HexToGuid(const XOBRA_CString& text) {
  int length = text.GetLength();
  // A lone last digit counts as a pair: 31 units make 16 bytes and are accepted, 30 make 15 and
  // give the null GUID. Units past the 32nd are ignored.
  if ((length + 1) / 2 < 16) return platform::Guid();
  std::uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) {
    // Each pair is read as wcstoul reads it (longest hexadecimal prefix).
    char16_t pair[3] = {text.GetString()[2 * i], 0, 0};
    if (2 * i + 1 < length) pair[1] = text.GetString()[2 * i + 1];
    // Bad digits do not fail the conversion: "zz" gives 0 and "4z" gives 4.
    bytes[i] = static_cast<std::uint8_t>(platform::text::wcstoul(pair, nullptr, 16));
  }
  return platform::Guid::FromBytes(bytes);
}

// --- MIME headers ---

XOBRA_CString XOBRA_GetMimeHeader(const XOBRA_CString& text, const XOBRA_CString& name) {
  // Without an empty line somewhere the header block is taken as incomplete and nothing is looked
  // up. Lines have to end in a bare "\n".
  if (text.Find(u"\n\n") < 0) return XOBRA_CString();
  // Line i is field i of the text split at "\n"; read in one pass.
  int position = 0;
  for (int i = 0; i < 1000; ++i) {
    int end = text.Find(u'\n', position);
    XOBRA_CString line = end < 0 ? text.Mid(position) : text.Mid(position, end - position);
    // The first empty line closes the headers, so a similar line in the body is never taken for
    // one.
    if (line.IsEmpty()) return XOBRA_CString();
    // Only the first colon separates, so "Time: 10:30" yields "10:30". The name comparison is
    // case-sensitive.
    int colon = line.Find(u':');
    if (colon >= 0) {
      XOBRA_CString lineName = line.Left(colon);
      lineName.Trim(u" ");
      if (lineName.Compare(name) == 0) {
        XOBRA_CString value = line.Mid(colon + 1);
        value.Trim(u" ");
        return value;
      }
    }
    if (end < 0) return XOBRA_CString();
    position = end + 1;
  }
  return XOBRA_CString();
}
