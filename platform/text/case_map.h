// Length-preserving case mapping of UTF-16 text (one unit in, one unit out),
// as LCMapStringEx with LCMAP_UPPERCASE / LCMAP_LOWERCASE does: characters
// whose mapping would change the length keep their own value. Each BMP unit
// goes through ICU's simple (locale-independent) case mapping, so Cyrillic,
// Greek and the other cased scripts map ('ё' <-> 'Ё'); 'ß' stays 'ß'
// (its upper case "SS" is longer). Surrogates are left unchanged.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

char16_t ToUpper(char16_t c);
char16_t ToLower(char16_t c);
std::u16string ToUpper(std::u16string_view s);
std::u16string ToLower(std::u16string_view s);
// In place over a buffer of n units.
void ToUpperInPlace(char16_t* s, std::size_t n);
void ToLowerInPlace(char16_t* s, std::size_t n);

// Character classes of one BMP unit, as iswalpha / iswdigit answer them on
// the platform: any Unicode letter; any decimal digit (general category Nd).
// Surrogates are neither.
bool IsLetter(char16_t c);
bool IsDecimalDigit(char16_t c);

}  // namespace platform::text
