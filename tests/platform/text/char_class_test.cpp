// Character classes of one UTF-16 unit, as the platform's iswalpha and
// iswdigit answer them.
#include <gtest/gtest.h>

#include "platform/text/case_map.h"

namespace {

using platform::text::IsDecimalDigit;
using platform::text::IsLetter;

TEST(CharClassTest, LettersOfEveryScript) {
  for (char16_t c : {u'a', u'Z', u'\u00E9', u'\u0416', u'\u0451', u'\u03A9', u'\u05D0', u'\u4E2D'}) {
    EXPECT_TRUE(IsLetter(c)) << static_cast<int>(c);
  }
  const char16_t high = static_cast<char16_t>(0xD83D);  // surrogates
  const char16_t low = static_cast<char16_t>(0xDE00);
  // U+2116 is the numero sign, a symbol although it looks like letters.
  for (char16_t c : {u'0', u' ', u'<', u'%', u'_', u'\u2116', high, low, u'\0'}) {
    EXPECT_FALSE(IsLetter(c)) << static_cast<int>(c);
  }
}

TEST(CharClassTest, DecimalDigits) {
  // Besides ASCII, an Arabic-Indic and a Devanagari digit count.
  for (char16_t c : {u'0', u'9', u'\u0660', u'\u0967'}) EXPECT_TRUE(IsDecimalDigit(c)) << static_cast<int>(c);
  // Superscript two and Roman numeral one have numeric values but are not decimal digits.
  for (char16_t c : {u'a', u'\u00B2', u'\u2160', u' ', static_cast<char16_t>(0xDC00)}) {
    EXPECT_FALSE(IsDecimalDigit(c)) << static_cast<int>(c);
  }
}

}  // namespace
