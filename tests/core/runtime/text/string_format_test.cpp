// XOBRA_CString::Format: every directive, flags, widths, precisions and a
// rejected format.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <locale.h>

#include "core/runtime/text/xobra_string.h"
#include "platform/core/exception.h"
#include "platform/text/code_page.h"
#include "tests/support/require_tool.h"
#include "tests/support/xobra_string_text.h"

namespace {

using velkin_test::Str;

// Formats into a fresh string and returns the text as std::u16string. Arguments are taken by
// value, so a string literal arrives as a pointer, and their types go on to Format as the caller
// wrote them; that is why the 64-bit cases cast explicitly.
template <class... Args>
std::u16string F(const char16_t* format, Args... args) {
  XOBRA_CString s;
  s.Format(format, args...);
  return Str(s);
}

TEST(XobraStringFormatTest, Integers) {
  EXPECT_EQ(F(u"%d", 42), u"42");
  EXPECT_EQ(F(u"%d", -42), u"-42");
  EXPECT_EQ(F(u"%i", INT_MIN), u"-2147483648");
  EXPECT_EQ(F(u"%u", 4294967295u), u"4294967295");
  // The int -1 has all 32 bits set, so read as unsigned it is 4294967295.
  EXPECT_EQ(F(u"%u", -1), u"4294967295");
  EXPECT_EQ(F(u"%x", 0xBEEFu), u"beef");
  EXPECT_EQ(F(u"%X", 0xBEEFu), u"BEEF");
  EXPECT_EQ(F(u"%o", 8u), u"10");
  EXPECT_EQ(F(u"%.2d", 5), u"05");
  EXPECT_EQ(F(u"%08x", 0xABCu), u"00000abc");
  EXPECT_EQ(F(u"%.8X", 0xABCu), u"00000ABC");
  EXPECT_EQ(F(u"%.4X", 0x1u), u"0001");
  EXPECT_EQ(F(u"%.2X", 0xFFu), u"FF");
  EXPECT_EQ(F(u"%5d|%-5d|", 12, 12), u"   12|12   |");
  EXPECT_EQ(F(u"%+d %+d % d", 3, -3, 3), u"+3 -3  3");
  // The sign comes before the zeros and counts towards the width: one sign, two zeros and two
  // digits make 5.
  EXPECT_EQ(F(u"%05d", -42), u"-0042");
  // '-' overrides '0', because zeros on the right would change the number.
  EXPECT_EQ(F(u"%-05d|", 7), u"7    |");
  // Precision sets the least number of digits (007), then the width pads that to 8 with spaces.
  EXPECT_EQ(F(u"%8.3d|", 7), u"     007|");
  EXPECT_EQ(F(u"%08.3d|", 7), u"     007|");  // '0' is ignored with a precision
  EXPECT_EQ(F(u"%#x %#X %#o", 255u, 255u, 8u), u"0xff 0XFF 010");
  EXPECT_EQ(F(u"%#x", 0u), u"0");
  EXPECT_EQ(F(u"%.0d|", 0), u"|");
  EXPECT_EQ(F(u"%02d:%02d:%02d", 8, 49, 7), u"08:49:07");
  // 65537 is 0x10001; 'h' keeps the low 16 bits, which leaves 1.
  EXPECT_EQ(F(u"%hd", 65537), u"1");
  EXPECT_EQ(F(u"%ld", 12), u"12");
}

TEST(XobraStringFormatTest, SixtyFourBit) {
  EXPECT_EQ(F(u"%I64d", static_cast<long long>(-9000000000LL)), u"-9000000000");
  // INT64_MIN has no positive counterpart in 64 bits, so plain negation before printing the digits
  // would overflow.
  EXPECT_EQ(F(u"%I64d", static_cast<long long>(INT64_MIN)), u"-9223372036854775808");
  EXPECT_EQ(F(u"%I64u", static_cast<unsigned long long>(UINT64_MAX)), u"18446744073709551615");
  EXPECT_EQ(F(u"%I64x", static_cast<unsigned long long>(0x1234567890ABCDEFULL)), u"1234567890abcdef");
  EXPECT_EQ(F(u"%I64X", static_cast<unsigned long long>(0xABCULL)), u"ABC");
  EXPECT_EQ(F(u"%lld|%llu", static_cast<long long>(-1), static_cast<unsigned long long>(2)), u"-1|2");
  EXPECT_EQ(F(u"%020I64d", static_cast<long long>(-5)), u"-0000000000000000005");
  // 64-bit and 32-bit arguments mixed keep their places.
  EXPECT_EQ(F(u"%d %I64d %d", 1, static_cast<long long>(1) << 40, 3), u"1 1099511627776 3");
}

TEST(XobraStringFormatTest, TextAndCharacters) {
  EXPECT_EQ(F(u"[%s]", u"\u0416\u0436"), u"[\u0416\u0436]");
  EXPECT_EQ(F(u"[%5s]", u"ab"), u"[   ab]");
  EXPECT_EQ(F(u"[%-5s]", u"ab"), u"[ab   ]");
  EXPECT_EQ(F(u"[%.2s]", u"abcdef"), u"[ab]");
  EXPECT_EQ(F(u"[%s]", static_cast<const char16_t*>(nullptr)), u"[(null)]");
  EXPECT_EQ(F(u"[%ls]", u"w"), u"[w]");
  EXPECT_EQ(F(u"%c%c", u'\u0416', u'!'), u"\u0416!");
  EXPECT_EQ(F(u"[%3c]", u'x'), u"[  x]");
  EXPECT_EQ(F(u"100%%"), u"100%");
  EXPECT_EQ(F(u"plain text"), u"plain text");
  EXPECT_EQ(F(u""), u"");
  // A precision stops reading: the text need not be terminated there.
  const char16_t unterminated[3] = {u'a', u'b', u'c'};
  EXPECT_EQ(F(u"%.3s", unterminated), u"abc");
}

TEST(XobraStringFormatTest, NarrowText) {
  // The ANSI code page is shared state and must be put back. The checks in between are EXPECT,
  // which carries on after a mismatch and so still reaches the restore.
  std::uint32_t saved = platform::text::GetAnsiCodePage();
  platform::text::SetAnsiCodePage(1251);
  // In code page 1251 byte C0 is U+0410 and E0 is U+0430. In a wide format %S means narrow text,
  // the same as %hs.
  EXPECT_EQ(F(u"%hs|%S", "\xC0z", "\xE0"), u"\u0410z|\u0430");
  EXPECT_EQ(F(u"%hc", '\xC0'), u"\u0410");
  platform::text::SetAnsiCodePage(saved);
}

TEST(XobraStringFormatTest, Doubles) {
  EXPECT_EQ(F(u"%f", 1.5), u"1.500000");
  EXPECT_EQ(F(u"%.2f", 3.14159), u"3.14");
  EXPECT_EQ(F(u"%8.2f|", -3.14159), u"   -3.14|");
  // 2.25 is exact in binary, so this is a true tie and rounds to the even digit, 2.2; likewise 2.5
  // gives 2 below.
  EXPECT_EQ(F(u"%-8.1f|", 2.25), u"2.2     |");
  EXPECT_EQ(F(u"%08.2f", -1.5), u"-0001.50");
  EXPECT_EQ(F(u"%+.1f", 1.0), u"+1.0");
  EXPECT_EQ(F(u"%.0f", 2.5), u"2");
  EXPECT_EQ(F(u"%e", 12345.678), u"1.234568e+04");
  EXPECT_EQ(F(u"%g", 0.0001), u"0.0001");
  // The int after the double shows that reading a double leaves the next argument in its right
  // place.
  EXPECT_EQ(F(u"%.3f %d", 1.0, 7), u"1.000 7");
}

TEST(XobraStringFormatTest, DecimalPointIgnoresProcessLocale) {
  locale_t comma = static_cast<locale_t>(nullptr);
  for (const char* name : {"de_DE.UTF-8", "ru_RU.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "ru_RU.utf8"}) {
    // newlocale returns null for a locale that is not installed, so the loop stops at the first
    // one it can load.
    comma = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
    if (comma) break;
  }
  VELKIN_SKIP_UNLESS_AVAILABLE(comma, "no locale with a decimal comma installed");
  // uselocale affects the calling thread only. The previous locale goes back before freelocale,
  // since a locale still in use must not be freed, and before the check, so that reporting runs
  // under the normal one.
  locale_t previous = uselocale(comma);
  std::u16string text = F(u"%.2f", 1.5);
  uselocale(previous);
  freelocale(comma);
  EXPECT_EQ(text, u"1.50");
}

TEST(XobraStringFormatTest, StarWidthAndPrecision) {
  EXPECT_EQ(F(u"[%*d]", 5, 42), u"[   42]");
  // A negative star width means '-' with width 5.
  EXPECT_EQ(F(u"[%*d]", -5, 42), u"[42   ]");
  EXPECT_EQ(F(u"[%.*d]", 4, 42), u"[0042]");
  // A negative star precision counts as no precision at all.
  EXPECT_EQ(F(u"[%.*d]", -1, 42), u"[42]");
  EXPECT_EQ(F(u"[%*.*s]", 6, 2, u"abcdef"), u"[    ab]");
  EXPECT_EQ(F(u"[%*.*f]", 8, 3, 2.0), u"[   2.000]");
}

TEST(XobraStringFormatTest, Pointer) {
  std::u16string p = F(u"%p", reinterpret_cast<void*>(0xABCDu));
  // Uppercase digits without 0x, zero-filled to two per pointer byte: with 8-byte pointers, 12
  // zeros and then ABCD.
  EXPECT_EQ(p, std::u16string(sizeof(void*) * 2 - 4, u'0') + u"ABCD");
}

TEST(XobraStringFormatTest, RejectedFormatLeavesStringUnchanged) {
  const char16_t* rejected[] = {u"%", u"abc %", u"%y", u"%n", u"%I64", u"%5", u"%.3"};
  for (const char16_t* format : rejected) {
    XOBRA_CString s(u"unchanged");
    // Comparing the pointer as well as the text shows that a rejected format does not even replace
    // the buffer.
    const char16_t* before = s.GetString();
    try {
      s.Format(format, 1);
      ADD_FAILURE() << "accepted";
    } catch (const platform::Exception& e) {
      EXPECT_EQ(e.HResult(), platform::E_FAIL);
    }
    EXPECT_EQ(Str(s), u"unchanged");
    EXPECT_EQ(s.GetString(), before);
  }
  XOBRA_CString s(u"x");
  try {
    s.Format(nullptr);
    ADD_FAILURE() << "accepted null";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.HResult(), platform::E_FAIL);
  }
  // A width too large to measure is refused.
  try {
    // 2147483647 is INT_MAX: the width itself still fits an int, but one more unit, such as a
    // terminator, would not.
    s.Format(u"%2147483647d", 1);
    ADD_FAILURE() << "accepted huge width";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.HResult(), platform::E_FAIL);
  }
  EXPECT_EQ(Str(s), u"x");
}

TEST(XobraStringFormatTest, FormatsIntoFreshBlockAndMayReadItself) {
  XOBRA_CString s(u"abc");
  XOBRA_CString shared(s);
  // Both arguments point into the string being assigned, so the result has to be complete before
  // the old buffer is let go. The earlier copy must keep its own text too.
  s.Format(u"%s-%s", s.GetString(), s.GetString());
  EXPECT_EQ(Str(s), u"abc-abc");
  EXPECT_EQ(Str(shared), u"abc");
  EXPECT_EQ(s.GetLength(), 7);
}

}  // namespace
