/*
 * Checks UTF-16 versions of the C runtime's number parsing, case-insensitive comparison and white
 * space test. The parsing tests are tables of text, base and expected result, including where
 * reading stops and whether the value overflowed. Out parameters start with wrong values, so a
 * function that forgets to write one fails. The cases fix the widths at 32 and 64 bits, so the
 * results do not depend on the platform's long.
 */
#include "platform/text/wcrt.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>

namespace platform::text {
namespace {

constexpr std::ptrdiff_t kNoNumber = -1;  // `end` stays at the start

// `consumed` counts from the start of the text, with white space, sign and prefix included: "
// -12x" gives 2 + 1 + 2 = 5.
struct UlCase {
  const char16_t* text;
  int base;
  std::uint32_t value;
  std::ptrdiff_t consumed;  // units up to `end`; kNoNumber when end == text
  bool overflow;
};

// A minus sign negates modulo 2^32 as long as the digits fit: -12 becomes 0xFFFFFFF4 and
// -4294967295 becomes 1. Digits that do not fit give the maximum whatever the sign, and reading
// still goes on to the last digit.
TEST(WcstoulTest, Cases) {
  const UlCase cases[] = {
      {u"", 10, 0, kNoNumber, false},
      {u"   ", 10, 0, kNoNumber, false},
      {u"abc", 10, 0, kNoNumber, false},
      {u"42", 10, 42, 2, false},
      {u"  -12x", 10, 0xFFFFFFF4u, 5, false},  // negated modulo 2^32
      {u"+5", 10, 5, 2, false},
      {u"+-5", 10, 0, kNoNumber, false},
      {u"-", 10, 0, kNoNumber, false},
      {u"\t\n\v\f\r 7", 10, 7, 7, false},
      {u"\x3000" u"8", 10, 8, 2, false},  // ideographic space is white space
      {u"0x1f", 0, 31, 4, false},
      {u"0X1F", 0, 31, 4, false},
      {u"0X1F", 16, 31, 4, false},
      {u"1f", 16, 31, 2, false},
      {u"1f", 10, 1, 1, false},
      {u"017", 0, 15, 3, false},
      {u"018", 0, 1, 2, false},  // '8' is not octal
      {u"0", 0, 0, 1, false},
      {u"0x", 0, 0, kNoNumber, false},   // prefix without digits: no number
      {u"0x", 16, 0, kNoNumber, false},
      {u"0xg", 16, 0, kNoNumber, false},
      {u" -0x10", 0, 0xFFFFFFF0u, 6, false},
      {u"0x10", 10, 0, 1, false},  // base 10 reads the '0' only
      {u"777", 8, 511, 3, false},
      {u"101", 2, 5, 3, false},
      {u"zz", 36, 1295, 2, false},
      {u"4294967295", 10, 0xFFFFFFFFu, 10, false},
      {u"4294967296", 10, 0xFFFFFFFFu, 10, true},
      {u"99999999999999999999x", 10, 0xFFFFFFFFu, 20, true},  // all digits consumed
      {u"-1", 10, 0xFFFFFFFFu, 2, false},
      {u"-4294967295", 10, 1, 11, false},
      {u"-4294967296", 10, 0xFFFFFFFFu, 11, true},  // overflow is not negated
      {u"0xFFFFFFFF", 16, 0xFFFFFFFFu, 10, false},
      {u"0x100000000", 0, 0xFFFFFFFFu, 11, true},
      {u"١٢٣", 10, 123, 3, false},     // Arabic-Indic digits
      {u"１２", 10, 12, 2, false},       // fullwidth digits
      {u"12", 1, 0, kNoNumber, false},  // bad bases
      {u"12", 37, 0, kNoNumber, false},
      {u"12", -1, 0, kNoNumber, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case #" << (&c - cases) << " base " << c.base);
    // Address 1 belongs to none of the texts, so an `end` left unwritten cannot pass for a right
    // answer. The pointer is compared but not read through.
    const char16_t* end = reinterpret_cast<const char16_t*>(1);
    // Starts as the opposite of the expected flag, so both outcomes have to be written by the
    // call.
    bool overflow = !c.overflow;
    EXPECT_EQ(wcstoul(c.text, &end, c.base, &overflow), c.value);
    EXPECT_EQ(end, c.text + (c.consumed == kNoNumber ? 0 : c.consumed));
    EXPECT_EQ(overflow, c.overflow);
    // `end` may be null and the overflow argument left out, without a change in the value.
    EXPECT_EQ(wcstoul(c.text, nullptr, c.base), c.value);
  }
}

// Here a minus sign gives a true negative value, unlike in the unsigned tables.
struct I64Case {
  const char16_t* text;
  int base;
  std::int64_t value;
  std::ptrdiff_t consumed;
  bool overflow;
};

// The negative range reaches one further than the positive: 9223372036854775808 overflows, but the
// same digits with a minus are exactly the minimum. Overflow clamps to the limit on the side of
// the sign.
TEST(Wcstoi64Test, Cases) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const I64Case cases[] = {
      {u"", 10, 0, kNoNumber, false},
      {u"  -12x", 10, -12, 5, false},
      {u"+5", 10, 5, 2, false},
      {u"0x1f", 0, 31, 4, false},
      {u"017", 0, 15, 3, false},
      {u"0x", 0, 0, kNoNumber, false},
      {u"0X1F", 16, 31, 4, false},
      {u"-0x1F", 16, -31, 5, false},
      {u"9223372036854775807", 10, kMax, 19, false},
      {u"9223372036854775808", 10, kMax, 19, true},
      {u"-9223372036854775808", 10, kMin, 20, false},
      {u"-9223372036854775809", 10, kMin, 20, true},
      {u"123456789012345678901234567890", 10, kMax, 30, true},
      {u"-123456789012345678901234567890 ", 10, kMin, 31, true},
      {u"7fffffffffffffff", 16, kMax, 16, false},
      {u"8000000000000000", 16, kMax, 16, true},
      {u"4294967296", 10, 4294967296LL, 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
    const char16_t* end = nullptr;
    bool overflow = !c.overflow;
    EXPECT_EQ(_wcstoi64(c.text, &end, c.base, &overflow), c.value);
    EXPECT_EQ(end, c.text + (c.consumed == kNoNumber ? 0 : c.consumed));
    EXPECT_EQ(overflow, c.overflow);
  }
}

// There is no column for where reading stops, as this test passes a null `end`.
struct U64Case {
  const char16_t* text;
  int base;
  std::uint64_t value;
  bool overflow;
};

// The wrap-around is modulo 2^64 here, so -18446744073709551615 gives 1. The octal case is a 1
// followed by 21 sevens, 1 + 63 bits, and just fits.
TEST(Wcstoui64Test, Cases) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const U64Case cases[] = {
      {u"18446744073709551615", 10, kMax, false},
      {u"18446744073709551616", 10, kMax, true},
      {u"-1", 10, kMax, false},
      {u"-18446744073709551615", 10, 1, false},
      {u"-18446744073709551616", 10, kMax, true},
      {u"0xffffffffffffffff", 0, kMax, false},
      {u"0x10000000000000000", 0, kMax, true},
      {u"01777777777777777777777", 0, kMax, false},
      {u"  +4294967296", 10, 4294967296ULL, false},
      {u"0x", 16, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
    bool overflow = !c.overflow;
    EXPECT_EQ(_wcstoui64(c.text, nullptr, c.base, &overflow), c.value);
    EXPECT_EQ(overflow, c.overflow);
  }
}

// Holds one text with its results in both widths, which part where a number fits in 64 bits but
// not in 32.
struct AtoiCase {
  const char16_t* text;
  int value;
  std::int64_t value64;
};

// _wtoi clamps to the int range and does not cut off high bits: 2147483648 gives INT_MAX, while
// _wtoi64 returns it unchanged. There is no overflow flag, so a clamped result looks like a real
// one.
TEST(WtoiTest, Cases) {
  const AtoiCase cases[] = {
      {u"", 0, 0},
      {u"x", 0, 0},
      {u"  -12x", -12, -12},
      {u"+5", 5, 5},
      {u"1f", 1, 1},         // decimal only
      {u"0x1f", 0, 0},       // no prefixes
      {u"017", 17, 17},      // no octal
      {u"\x00A0" u"3", 3, 3},  // no-break space is white space
      {u"2147483647", INT_MAX, 2147483647LL},
      {u"2147483648", INT_MAX, 2147483648LL},
      {u"-2147483648", INT_MIN, -2147483648LL},
      {u"-2147483649", INT_MIN, -2147483649LL},
      {u"99999999999999999999", INT_MAX, std::numeric_limits<std::int64_t>::max()},
      {u"-99999999999999999999", INT_MIN, std::numeric_limits<std::int64_t>::min()},
      {u"٤٢", 42, 42},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
    EXPECT_EQ(_wtoi(c.text), c.value);
    EXPECT_EQ(_wtoi64(c.text), c.value64);
  }
}

// Null text gives 0 in each function. `end` and `overflow` are still written, to null and false,
// so a caller does not go on with old values.
TEST(WtoiTest, NullGivesNoNumber) {
  EXPECT_EQ(_wtoi(nullptr), 0);
  EXPECT_EQ(_wtoi64(nullptr), 0);
  // Both start with something other than the expected result, so the checks below prove that they
  // were written.
  const char16_t* end = u"x";
  bool overflow = true;
  EXPECT_EQ(wcstoul(nullptr, &end, 10, &overflow), 0u);
  EXPECT_EQ(end, nullptr);
  EXPECT_FALSE(overflow);
  EXPECT_EQ(_wcstoi64(nullptr, nullptr, 0), 0);
  EXPECT_EQ(_wcstoui64(nullptr, nullptr, 0), 0u);
}

TEST(WcsicmpTest, FoldsAsciiOnly) {
  EXPECT_EQ(_wcsicmp(u"Hello", u"hELLO"), 0);
  EXPECT_EQ(_wcsicmp(u"", u""), 0);
  EXPECT_LT(_wcsicmp(u"abc", u"ABD"), 0);
  EXPECT_GT(_wcsicmp(u"abd", u"ABC"), 0);
  // The shorter text ends first, and its terminator is less than 'c'.
  EXPECT_LT(_wcsicmp(u"ab", u"ABC"), 0);
  EXPECT_GT(_wcsicmp(u"abc", u"AB"), 0);
  // Both sides fold to lower case: '_' (0x5F) sorts before 'a' (0x61).
  EXPECT_LT(_wcsicmp(u"_", u"A"), 0);
  // The result is the difference of the folded units, here 97 - 98 = -1, and not just a sign.
  EXPECT_EQ(_wcsicmp(u"a", u"B"), 'a' - 'b');
  // Cyrillic does not fold.
  EXPECT_NE(_wcsicmp(u"привет", u"ПРИВЕТ"), 0);
  // Without folding the plain code units decide: U+043F is greater than U+041F.
  EXPECT_GT(_wcsicmp(u"п", u"П"), 0);
  EXPECT_EQ(_wcsicmp(u"п", u"п"), 0);
  EXPECT_NE(_wcsicmp(u"é", u"É"), 0);
  // Units above 0x7FFF compare as unsigned.
  EXPECT_GT(_wcsicmp(u"\xFFFF", u"a"), 0);
  // Null on either side gives the error constant and not an order, so callers that may pass null
  // have to test for it before looking at the sign.
  EXPECT_EQ(_wcsicmp(nullptr, u"a"), kNlsCmpError);
  EXPECT_EQ(_wcsicmp(u"a", nullptr), kNlsCmpError);
}

TEST(WcsicmpTest, Bounded) {
  // The texts first differ at the sixth unit, so a limit of 5 finds them equal and a limit of 6
  // does not.
  EXPECT_EQ(_wcsnicmp(u"HelloX", u"hELLOy", 5), 0);
  EXPECT_NE(_wcsnicmp(u"HelloX", u"hELLOy", 6), 0);
  EXPECT_EQ(_wcsnicmp(u"ab", u"AB", 10), 0);  // stops at the terminator
  EXPECT_LT(_wcsnicmp(u"ab", u"ABc", 10), 0);
  // A limit of zero compares nothing and gives equal, even for null texts. Null becomes an error
  // once there is at least one unit to read.
  EXPECT_EQ(_wcsnicmp(u"x", u"y", 0), 0);
  EXPECT_EQ(_wcsnicmp(nullptr, nullptr, 0), 0);
  EXPECT_EQ(_wcsnicmp(nullptr, u"a", 1), kNlsCmpError);
  EXPECT_NE(_wcsnicmp(u"Ж", u"ж", 1), 0);
}

TEST(IswspaceTest, Classes) {
  // Beyond ASCII this takes in the next-line control, the no-break spaces and the Unicode space
  // and line separators.
  for (char16_t c : {u' ', u'\t', u'\n', u'\v', u'\f', u'\r', char16_t{0x85}, char16_t{0xA0}, char16_t{0x1680},
                     char16_t{0x2000}, char16_t{0x200A}, char16_t{0x2028}, char16_t{0x2029}, char16_t{0x202F},
                     char16_t{0x205F}, char16_t{0x3000}}) {
    EXPECT_TRUE(iswspace(c)) << static_cast<unsigned>(c);
  }
  // 0x08 and 0x0E lie just outside the ASCII run from tab to carriage return. U+200B, U+FEFF and
  // U+180E are invisible, but Unicode classes them as format characters and not as white space.
  for (char16_t c : {char16_t{0}, u'a', u'0', char16_t{0x08}, char16_t{0x0E}, char16_t{0x1F}, char16_t{0x200B},
                     char16_t{0xFEFF}, char16_t{0x180E}, u'ж'}) {
    EXPECT_FALSE(iswspace(c)) << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace platform::text
