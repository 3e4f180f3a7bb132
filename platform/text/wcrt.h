// The C runtime's wide-character parsing and comparison, with MSVC semantics,
// on UTF-16 text.
#pragma once

#include <cstdint>

namespace platform::text {

// Leading white space skipped, optional sign, decimal digits; stops at the
// first other character; 0 when there are no digits. Overflow saturates the
// way MSVC's _wtoi does (INT_MAX / INT_MIN).
int _wtoi(const char16_t* s);
std::int64_t _wtoi64(const char16_t* s);

// strtol family: leading white space, optional sign, base 0 (prefix "0x"/"0X"
// for 16, "0" for 8, else 10), 8, 10 or 16 ("0x" allowed with 16). `end`, when
// given, points after the last digit used (at `s` when none). Out-of-range
// values saturate (wcstoul: ULONG_MAX as 32-bit 0xFFFFFFFF; a negative value
// is negated modulo 2^32 as MSVC does) and `overflow` is set when given.
std::uint32_t wcstoul(const char16_t* s, const char16_t** end, int base, bool* overflow = nullptr);
std::int64_t _wcstoi64(const char16_t* s, const char16_t** end, int base, bool* overflow = nullptr);
std::uint64_t _wcstoui64(const char16_t* s, const char16_t** end, int base, bool* overflow = nullptr);

// Case-insensitive comparison folding ASCII letters only; <0, 0, >0.
int _wcsicmp(const char16_t* a, const char16_t* b);
int _wcsnicmp(const char16_t* a, const char16_t* b, std::size_t n);

// iswspace: space, \t \n \v \f \r, and the Unicode space separators.
bool iswspace(char16_t c);

}  // namespace platform::text
