// The C runtime's wide-character parsing and comparison, with MSVC semantics,
// on UTF-16 text. Strings are zero-terminated; a null string parses as no
// number (0, `end` = the null pointer).
//
// Common rules of the parsers (as the MSVC C runtime behaves):
// - Leading white space (iswspace below) is skipped, then one optional '+'
//   or '-'.
// - Digits are '0'-'9', the decimal digits of the other scripts the MSVC
//   runtime accepts (Arabic-Indic, Devanagari, Thai, fullwidth, ... value 0-9)
//   and the ASCII letters a-z / A-Z for 10-35; a digit not below the base
//   ends the number.
// - Base 0 picks the base from the prefix: "0x"/"0X" hexadecimal, another
//   leading "0" octal, else decimal. With base 0 or 16 a "0x" prefix is
//   skipped; a prefix with no hexadecimal digit after it ("0x", "0xg") is no
//   number at all: the result is 0 and `end` is `s`, as MSVC gives (glibc
//   would instead read the "0").
// - On overflow every remaining digit is still consumed (`end` goes after
//   them), the result saturates as each function says, and `overflow`, when
//   given, is set; it is cleared otherwise.
// - A base other than 0 or 2-36 is no number (0, `end` = `s`).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::text {

// Decimal only: white space, optional sign, digits up to the first other
// character; 0 when there are no digits. Out of range saturates to
// INT_MAX / INT_MIN (MSVC's _wtoi since Visual C++ 2005; older runtimes
// wrapped around).
int _wtoi(const char16_t* s);
// The same in 64 bits: saturates to INT64_MAX / INT64_MIN.
std::int64_t _wtoi64(const char16_t* s);

// 32-bit unsigned (MSVC's unsigned long). A leading '-' negates the value
// modulo 2^32 ("-1" gives 0xFFFFFFFF); a magnitude above 0xFFFFFFFF gives
// ULONG_MAX (0xFFFFFFFF) with either sign. `end`, when given, points after
// the last character used (at `s` when there is no number).
std::uint32_t wcstoul(const char16_t* s, const char16_t** end, int base, bool* overflow = nullptr);
// Signed 64-bit: out of range saturates to INT64_MAX / INT64_MIN.
std::int64_t _wcstoi64(const char16_t* s, const char16_t** end, int base, bool* overflow = nullptr);
// Unsigned 64-bit: '-' negates modulo 2^64; a magnitude above UINT64_MAX
// gives UINT64_MAX.
std::uint64_t _wcstoui64(const char16_t* s, const char16_t** end, int base, bool* overflow = nullptr);

// What _wcsicmp / _wcsnicmp answer for a null argument (MSVC's _NLSCMPERROR).
constexpr int kNlsCmpError = 0x7FFFFFFF;

// Case-insensitive comparison folding ASCII letters only (both sides are
// lower-cased, so '_' sorts before letters); the difference of the first
// differing folded units (<0, 0, >0). Other letters, Cyrillic included,
// compare by their code units.
int _wcsicmp(const char16_t* a, const char16_t* b);
// The same over at most `n` units.
int _wcsnicmp(const char16_t* a, const char16_t* b, std::size_t n);

// iswspace: U+0009-U+000D, space, U+0085, no-break space, and the Unicode
// space, line and paragraph separators (U+1680, U+2000-U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000).
bool iswspace(char16_t c);

}  // namespace platform::text
