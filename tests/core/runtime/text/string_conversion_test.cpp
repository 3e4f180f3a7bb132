// XOBRA_CString code-page conversions and the UTF-8 well-formedness rule.
#include <gtest/gtest.h>
#include <utf8.h>

#include <random>
#include <string>

#include "core/runtime/text/xobra_string.h"
#include "platform/text/code_page.h"
#include "tests/support/xobra_string_text.h"

namespace {

using velkin_test::Str;

// Fixes the ANSI code page at 1251, because CP_ACP, CP_THREAD_ACP and narrow literals are
// converted through it. The setting is global, so the earlier one is put back after each test.
class XobraStringConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = platform::text::GetAnsiCodePage();
    platform::text::SetAnsiCodePage(1251);
  }
  void TearDown() override { platform::text::SetAnsiCodePage(saved_); }

 private:
  std::uint32_t saved_ = 1251;
};

TEST_F(XobraStringConversionTest, ToCodePages) {
  XOBRA_CString s(u"\u041F\u0440\u0438\u0432\u0435\u0442 A");  // "Привет A"
  EXPECT_STREQ(s.GetMultiByte(CP_UTF8), "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 A");
  // Lengths are in bytes without the terminator: six Cyrillic letters of two bytes, a space and an
  // A make 14. In code page 1251 each character takes one byte, which makes 8.
  EXPECT_EQ(s.GetMultiByteLength(CP_UTF8), 14);
  EXPECT_STREQ(s.GetMultiByte(1251), "\xCF\xF0\xE8\xE2\xE5\xF2 A");
  EXPECT_EQ(s.GetMultiByteLength(1251), 8);
  EXPECT_STREQ(s.GetMultiByte(CP_ACP), "\xCF\xF0\xE8\xE2\xE5\xF2 A");
  EXPECT_STREQ(s.GetMultiByte(CP_THREAD_ACP), "\xCF\xF0\xE8\xE2\xE5\xF2 A");
  // Characters without a byte in the code page become its default character.
  XOBRA_CString euroAndHan(u"\u4E2Dx");
  EXPECT_STREQ(euroAndHan.GetMultiByte(1251), "?x");
  // A surrogate pair is one code point in UTF-8.
  XOBRA_CString emoji(u"\U0001F600");
  // The string holds this character as two UTF-16 units. Encoding each unit separately would give
  // six bytes that are not valid UTF-8.
  EXPECT_STREQ(emoji.GetMultiByte(CP_UTF8), "\xF0\x9F\x98\x80");
  EXPECT_EQ(emoji.GetMultiByteLength(CP_UTF8), 4);
  // An unknown code page gives the empty C string, never a throw.
  EXPECT_STREQ(s.GetMultiByte(12345), "");
}

TEST_F(XobraStringConversionTest, FromCodePages) {
  XOBRA_CString s;
  // The length counts bytes, and -1 means up to the terminating zero. A null pointer gives the
  // empty string whatever length comes with it.
  s.SetMultiByte("\xCF\xF0\xE8", 3, 1251);
  EXPECT_EQ(Str(s), u"\u041F\u0440\u0438");
  s.SetMultiByte("\xD0\x96z", -1, CP_UTF8);
  EXPECT_EQ(Str(s), u"\u0416z");
  s.SetMultiByte("abc", 2, CP_UTF8);
  EXPECT_EQ(Str(s), u"ab");
  s.SetMultiByte(nullptr, 5, CP_UTF8);
  EXPECT_EQ(s.GetLength(), 0);
  // Some text is put in first, so that the next check shows empty input replacing it rather than
  // leaving it alone.
  s = u"keep";
  s.SetMultiByte("", -1, CP_UTF8);
  EXPECT_EQ(s.GetLength(), 0);
  s.SetMultiByte("\xC0", 1, CP_ACP);
  EXPECT_EQ(Str(s), u"\u0410");
  // Assigning or constructing from narrow text uses the ANSI code page, so 0xC0 becomes U+0410
  // here.
  s = "\xC0\xE1";
  EXPECT_EQ(Str(s), u"\u0410\u0431");
  XOBRA_CString ansi("\xDF");
  EXPECT_EQ(Str(ansi), u"\u042F");
  // The result is zero-terminated text.
  s.SetMultiByte("ab\0cd", 5, CP_UTF8);
  EXPECT_EQ(Str(s), u"ab");
  EXPECT_EQ(Str(XOBRA_StringFromStd(std::string("\xCF\xF0"), CP_ACP)), u"\u041F\u0440");
  EXPECT_EQ(Str(XOBRA_StringFromStd(std::string("\xE2\x82\xAC"), CP_UTF8)), u"\u20AC");
  EXPECT_EQ(XOBRA_StringFromStd(std::string(), CP_UTF8).GetLength(), 0);
}

TEST_F(XobraStringConversionTest, LargeTextsRoundTrip) {
  std::u16string text;
  // Cycles through the 64 letters from U+0410 to U+044F, each two bytes in UTF-8 and one byte in
  // code page 1251.
  for (int i = 0; i < 10000; ++i) text.push_back(static_cast<char16_t>(0x0410 + i % 64));
  text += u"\U0001F600 end";
  XOBRA_CString s(text);
  // Copied at once, because the returned pointer belongs to the string object.
  std::string utf8(s.GetMultiByte(CP_UTF8));
  EXPECT_EQ(static_cast<int>(utf8.size()), s.GetMultiByteLength(CP_UTF8));
  XOBRA_CString back;
  back.SetMultiByte(utf8.data(), static_cast<int>(utf8.size()), CP_UTF8);
  EXPECT_EQ(Str(back), text);
  // The emoji at the end has no byte in 1251, so only the first 10000 letters take part. The
  // temporary string lives until the end of this statement, which is long enough for the bytes to
  // be copied.
  std::string cp1251(XOBRA_CString(std::u16string_view(text).substr(0, 10000)).GetMultiByte(1251));
  ASSERT_EQ(cp1251.size(), 10000u);
  back.SetMultiByte(cp1251.data(), static_cast<int>(cp1251.size()), 1251);
  EXPECT_EQ(Str(back), text.substr(0, 10000));
}

TEST_F(XobraStringConversionTest, AutoDetection) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string expected;
  };
  // Bytes that are well-formed UTF-8 are read as such, and anything else goes through the ANSI
  // code page as a whole. So C3 A9 is one character, while a lone E9 is the 1251 letter U+0439.
  // One bad byte is enough to switch the entire text.
  const Case cases[] = {
      {"valid two-byte", "\xC3\xA9", u"\u00E9"},
      {"lone E9 is 1251", "\xE9", u"\u0439"},
      {"U+FFFE is not UTF-8", "\xEF\xBF\xBE", u"\u043F\u0457\u0455"},
      {"U+FFFF is not UTF-8", "\xEF\xBF\xBF", u"\u043F\u0457\u0457"},
      {"overlong C0 80", std::string("\xC0\x80", 2), u"\u0410\u0402"},
      {"overlong E0 80 AF", "\xE0\x80\xAF", u"\u0430\u0402\u0407"},
      {"surrogate ED A0 80", "\xED\xA0\x80", u"\u043D\u00A0\u0402"},
      {"truncated", "a\xD0", u"a\u0420"},
      {"four-byte", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\u0444\u0452\u0402\u0402"},
      {"ascii", "plain", u"plain"},
      {"cyrillic UTF-8", "\xD0\x96", u"\u0416"},
  };
  for (const Case& c : cases) {
    XOBRA_CString s;
    s.SetMultiByteAuto(c.bytes.data(), static_cast<int>(c.bytes.size()));
    EXPECT_EQ(Str(s), c.expected) << c.name;
    EXPECT_EQ(Str(XOBRA_StringFromStdAuto(c.bytes)), c.expected) << c.name;
  }
  XOBRA_CString s(u"x");
  s.SetMultiByteAuto(nullptr, 3);
  EXPECT_EQ(s.GetLength(), 0);
  s.SetMultiByteAuto("\xC3\xA9", -1);
  EXPECT_EQ(Str(s), u"\u00E9");
}

TEST(XobraIsValidUtf8Test, TableOfSequences) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // The rows sit on both sides of each limit. C2 80 is the first two-byte sequence and C1 BF is
  // overlong; ED 9F BF and EE 80 80 enclose the surrogates, which are refused. F4 8F BF BF is the
  // last code point, U+10FFFF, and is accepted: only U+FFFE and U+FFFF are excluded here as
  // non-characters.
  const Case cases[] = {
      {"", true},
      {"a", true},
      {"\x7F", true},
      {"\xC2\x80", true},
      {"\xDF\xBF", true},
      {"\xE0\xA0\x80", true},
      {"\xEF\xBF\xBD", true},
      {"\xEF\xBF\xBE", false},  // U+FFFE
      {"\xEF\xBF\xBF", false},  // U+FFFF
      {"\xF0\x90\x80\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xF4\x90\x80\x80", false},
      {"\xC0\x80", false},
      {"\xC1\xBF", false},
      {"\xE0\x9F\xBF", false},
      {"\xF0\x8F\xBF\xBF", false},
      {"\xED\x9F\xBF", true},
      {"\xED\xA0\x80", false},
      {"\xED\xBF\xBF", false},
      {"\xEE\x80\x80", true},
      {"\x80", false},
      {"\xBF", false},
      {"\xF8\x88\x80\x80\x80", false},
      {"\xFF", false},
      {"\xC2", false},
      {"\xE0\xA0", false},
      {"\xF0\x90\x80", false},
      {"\xC2\x41", false},
      {"a\xC3\xA9z", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XOBRA_IsValidUtf8(c.bytes.data(), c.bytes.size()), c.valid) << testing::PrintToString(c.bytes);
  }
  // A null pointer is valid only as an empty text; with a length it is refused.
  EXPECT_TRUE(XOBRA_IsValidUtf8(nullptr, 0));
  EXPECT_FALSE(XOBRA_IsValidUtf8(nullptr, 3));
}

// Looks for the UTF-8 bytes of U+FFFE or U+FFFF anywhere in the string, without asking whether the
// rest is well-formed.
bool HasNonCharacterFFFx(const std::string& s) {
  return s.find("\xEF\xBF\xBE") != std::string::npos || s.find("\xEF\xBF\xBF") != std::string::npos;
}

TEST(XobraIsValidUtf8Test, AgreesWithUtfcppExceptForNonCharacters) {
  // utfcpp 3.x accepts U+FFFE and U+FFFF, which the rule here rejects; on
  // every other input the two agree.
  std::mt19937 rng(1234);
  // Limits of the lead and continuation byte ranges. Purely random bytes would seldom form a
  // multi-byte sequence, so about half of the bytes are drawn from here.
  const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                       0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xBE, 0xA0, 0x9F, 0x90};
  int agreed = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    int n = static_cast<int>(rng() % 8);
    for (int k = 0; k < n; ++k) {
      s.push_back(static_cast<char>(rng() % 2 ? interesting[rng() % sizeof interesting] : rng() % 256));
    }
    bool ours = XOBRA_IsValidUtf8(s.data(), s.size());
    bool theirs = utf8::is_valid(s.begin(), s.end());
    // The exception applies only where the library accepts the string. If the text is malformed
    // elsewhere, both must reject it, and it belongs to the ordinary comparison.
    if (HasNonCharacterFFFx(s) && theirs) {
      EXPECT_FALSE(ours) << testing::PrintToString(s);
    } else {
      EXPECT_EQ(ours, theirs) << testing::PrintToString(s);
      ++agreed;
    }
  }
  // Makes sure that nearly all of the 20000 strings went through the real comparison and not
  // through the exception.
  EXPECT_GT(agreed, 19000);
  std::string fffe = "\xEF\xBF\xBE";
  // If a newer library refused U+FFFE, this line would say so directly.
  EXPECT_TRUE(utf8::is_valid(fffe.begin(), fffe.end()));  // the library's 3.x behaviour
  EXPECT_FALSE(XOBRA_IsValidUtf8(fffe.data(), fffe.size()));
}

}  // namespace
