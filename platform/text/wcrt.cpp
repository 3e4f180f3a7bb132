/*
 * Parses integers from zero-terminated UTF-16 strings and compares such strings. The integer
 * functions share one scanner, which gathers an unsigned 64-bit magnitude, a sign and an overflow
 * flag against limits the caller picks; each caller then applies the sign and saturates for its
 * own result type. The comparisons fold both sides unit by unit and do not use the scanner.
 */
#include "platform/text/wcrt.h"

#include <array>
#include <limits>

namespace platform::text {
namespace {

// The code points of digit zero of the scripts whose decimal digits the MSVC
// runtime's wide parsers accept; each is followed by digits one to nine.
constexpr std::array<char16_t, 18> kDigitZeros = {
    0x0030,  // ASCII
    0x0660,  // Arabic-Indic
    0x06F0,  // Extended Arabic-Indic
    0x0966,  // Devanagari
    0x09E6,  // Bengali
    0x0A66,  // Gurmukhi
    0x0AE6,  // Gujarati
    0x0B66,  // Oriya
    0x0C66,  // Telugu
    0x0CE6,  // Kannada
    0x0D66,  // Malayalam
    0x0E50,  // Thai
    0x0ED0,  // Lao
    0x0F20,  // Tibetan
    0x1040,  // Myanmar
    0x17E0,  // Khmer
    0x1810,  // Mongolian
    0xFF10,  // Fullwidth
};

// Value of a digit or letter (0-35), or -1.
int DigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  // Below U+0660 only the ASCII ranges tested above have a value, so other low characters, the
  // terminator included, skip the table. The loop starts at 1 because entry 0 is ASCII.
  if (c < 0x660) return -1;
  for (std::size_t i = 1; i < kDigitZeros.size(); ++i) {
    if (c >= kDigitZeros[i] && c <= kDigitZeros[i] + 9) return c - kDigitZeros[i];
  }
  return -1;
}

// True for the zero of any script in the table, so a fullwidth zero followed by 'x' also opens a
// hexadecimal prefix.
inline bool IsDecimalZero(char16_t c) { return DigitValue(c) == 0; }

struct Parsed {
  std::uint64_t magnitude = 0;
  bool negative = false;
  bool overflow = false;
  bool any = false;  // a number was read
  const char16_t* end = nullptr;
};

// Reads [white space][sign][prefix]digits. `limit_pos` and `limit_neg` are the
// largest magnitudes that fit for either sign; beyond them `overflow` is set.
Parsed Parse(const char16_t* s, int base, std::uint64_t limit_pos, std::uint64_t limit_neg) {
  Parsed r;
  r.end = s;
  if (s == nullptr || base < 0 || base == 1 || base > 36) return r;
  const char16_t* p = s;
  while (iswspace(*p)) ++p;
  if (*p == u'-') {
    r.negative = true;
    ++p;
  } else if (*p == u'+') {
    ++p;
  }
  if (base == 0) {
    // Only the base is chosen here. A leading zero stays in place as an octal digit, so "0" alone
    // still counts as a number and "08" gives 0 with end at the '8'.
    if (!IsDecimalZero(*p)) base = 10;
    else if (p[1] == u'x' || p[1] == u'X') base = 16;
    else base = 8;
  }
  if (base == 16 && IsDecimalZero(*p) && (p[1] == u'x' || p[1] == u'X')) p += 2;

  const std::uint64_t limit = r.negative ? limit_neg : limit_pos;
  const auto b = static_cast<std::uint64_t>(base);
  std::uint64_t v = 0;
  for (;; ++p) {
    const int d = DigitValue(*p);
    if (d < 0 || d >= base) break;
    r.any = true;
    if (r.overflow) continue;
    const auto du = static_cast<std::uint64_t>(d);
    // Tests v * b + du > limit without letting the product wrap. In base 10 with limit 2147483647,
    // v = 214748364 and du = 8 compare against 214748363, so it overflows; with the negative limit
    // 2147483648 the quotient is 214748364 and the digit fits.
    if (v > (limit - du) / b) {
      r.overflow = true;
    } else {
      v = v * b + du;
    }
  }
  if (!r.any) return r;  // no digits: no number, end stays at s
  // After an overflow this is only the part read before the limit was passed, so callers test
  // overflow first.
  r.magnitude = v;
  r.end = p;
  return r;
}

void Report(const Parsed& r, const char16_t** end, bool* overflow) {
  if (end != nullptr) *end = r.end;
  if (overflow != nullptr) *overflow = r.overflow;
}

constexpr std::uint64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::uint64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t kUInt32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kUInt64Max = std::numeric_limits<std::uint64_t>::max();

template <typename T>
T SignedResult(const Parsed& r) {
  if (r.overflow) return r.negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
  // Magnitudes up to |min| fit: negate in unsigned arithmetic, then convert.
  const std::uint64_t m = r.negative ? (0 - r.magnitude) : r.magnitude;
  return static_cast<T>(static_cast<std::int64_t>(m));
}

}  // namespace

int _wtoi(const char16_t* s) {
  return SignedResult<std::int32_t>(Parse(s, 10, kInt32Max, kInt32Max + 1));
}

std::int64_t _wtoi64(const char16_t* s) {
  return SignedResult<std::int64_t>(Parse(s, 10, kInt64Max, kInt64Max + 1));
}

std::uint32_t wcstoul(const char16_t* s, const char16_t** end, int base, bool* overflow) {
  const Parsed r = Parse(s, base, kUInt32Max, kUInt32Max);
  Report(r, end, overflow);
  if (r.overflow) return static_cast<std::uint32_t>(kUInt32Max);
  const auto v = static_cast<std::uint32_t>(r.magnitude);
  // Negation wraps in 32 bits: "-4294967295" gives 1.
  return r.negative ? static_cast<std::uint32_t>(0u - v) : v;
}

std::int64_t _wcstoi64(const char16_t* s, const char16_t** end, int base, bool* overflow) {
  const Parsed r = Parse(s, base, kInt64Max, kInt64Max + 1);
  Report(r, end, overflow);
  return SignedResult<std::int64_t>(r);
}

std::uint64_t _wcstoui64(const char16_t* s, const char16_t** end, int base, bool* overflow) {
  const Parsed r = Parse(s, base, kUInt64Max, kUInt64Max);
  Report(r, end, overflow);
  if (r.overflow) return kUInt64Max;
  return r.negative ? 0 - r.magnitude : r.magnitude;
}

namespace {
inline unsigned FoldAscii(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<unsigned>(c) + 0x20 : static_cast<unsigned>(c);
}
}  // namespace

// Testing fa alone for the end is enough: if only b has ended, the units differ and the loop
// stops. Differences stay within 65535 either way, so kNlsCmpError cannot be mistaken for one.
int _wcsicmp(const char16_t* a, const char16_t* b) {
  if (a == nullptr || b == nullptr) return kNlsCmpError;
  unsigned fa, fb;
  do {
    fa = FoldAscii(*a++);
    fb = FoldAscii(*b++);
  } while (fa != 0 && fa == fb);
  return static_cast<int>(fa) - static_cast<int>(fb);
}

int _wcsnicmp(const char16_t* a, const char16_t* b, std::size_t n) {
  // Tested before the null check, so zero units compare equal even for null pointers, and --n
  // below never starts from 0.
  if (n == 0) return 0;
  if (a == nullptr || b == nullptr) return kNlsCmpError;
  unsigned fa, fb;
  do {
    fa = FoldAscii(*a++);
    fb = FoldAscii(*b++);
  } while (--n != 0 && fa != 0 && fa == fb);
  return static_cast<int>(fa) - static_cast<int>(fb);
}

// Zero must stay outside this class: Parse skips white space with no other bound than the
// terminator.
bool iswspace(char16_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  switch (c) {
    case 0x0085: case 0x00A0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace platform::text
