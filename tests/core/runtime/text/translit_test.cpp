// XOBRA_CCyrSymbols: the four transliteration columns and their selection.
#include <gtest/gtest.h>

#include "core/runtime/text/translit_table.h"
#include "tests/support/xobra_string_text.h"

namespace {

// а б в г д е ж з и й к л м н о п р с т у ф х ц ч ш щ ъ ы ь э ю я ё
const char16_t kAlphabet[] =
    u"\u0430\u0431\u0432\u0433\u0434\u0435\u0436\u0437\u0438\u0439\u043A\u043B\u043C\u043D\u043E\u043F"
    u"\u0440\u0441\u0442\u0443\u0444\u0445\u0446\u0447\u0448\u0449\u044A\u044B\u044C\u044D\u044E\u044F\u0451";

using velkin_test::Str;

std::u16string T(const char16_t* language, const char16_t* text) {
  XOBRA_CCyrSymbols table{XOBRA_CString(language), XOBRA_CString(kAlphabet)};
  return Str(table.Transliterate(XOBRA_CString(text)));
}

TEST(XobraCyrSymbolsTest, TableShape) {
  XOBRA_CCyrSymbols table{XOBRA_CString(u""), XOBRA_CString(kAlphabet)};
  ASSERT_EQ(table.Rows().size(), 47u);
  EXPECT_EQ(table.MaximumLength(), 4);
  EXPECT_EQ(table.Rows()[0].lower, 0x0430);
  EXPECT_EQ(table.Rows()[0].upper, 0x0410);
  EXPECT_EQ(table.Rows()[32].lower, 0x0451);
  EXPECT_EQ(table.Rows()[32].upper, 0x0401);
  EXPECT_EQ(table.Rows()[46].lower, 0x04E9);
  EXPECT_EQ(table.Rows()[46].upper, 0x04E8);
  for (const XOBRA_CyrSymbol& row : table.Rows()) {
    for (const XOBRA_CString& r : row.renderings) EXPECT_LE(r.GetLength(), 4);
  }
}

TEST(XobraCyrSymbolsTest, Examples) {
  struct Case {
    const char16_t* language;
    const char16_t* text;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"", u"\u0429\u0443\u043A\u0430", u"Shuka"},                  // Щука
      {u"", u"\u044F\u0431\u043B\u043E\u043A\u043E", u"iabloko"},    // яблоко
      {u"ua", u"\u0429\u0443\u043A\u0430", u"Shchuka"},
      {u"ua", u"\u0433\u0440\u0430", u"hra"},                        // гра
      {u"uz", u"\u0449", u""},                                       // щ dropped
      {u"uz", u"\u0436", u"j"},
      {u"", u"\u0454\u0457", u""},                                   // є ї dropped
      {u"ua", u"\u0454", u"ye"},
      {u"ua", u"\u0457", u"yi"},
      {u"", u"\u042A", u"'"},                                        // Ъ stays an apostrophe
      {u"", u"\u0410", u"A"},
      {u"", u"Abc 123 \u0452", u"Abc 123 \u0452"},                  // outside the table
      {u"", u"\u0514\u0600", u"\u0514\u0600"},                      // above U+0513: not looked up
      {u"uk-UA", u"\u0433", u"g"},                                   // "UA" is not "ua"
      {u"en-kz", u"\u049A\u0430\u0437\u0430\u049B", u"Kazak"},      // Қазақ
      {u"uz-Cyrl", u"\u049A\u0443\u0448", u"Qush"},
      {u"kz", u"\u04E8\u04A3", u"Ong"},
      {u"", u"\u0401\u0436", u"Yozh"},
      {u"ua", u"\u0401", u""},
      {u"ua", u"\u0490\u0406", u"GI"},
      {u"", u"\u0425\u0426", u"XC"},
      {u"ua-kz", u"\u0445", u"kh"},                                 // "ua" is tested first
  };
  for (const Case& c : cases) {
    EXPECT_EQ(T(c.language, c.text), c.expected) << XOBRA_CString(c.text).GetMultiByte(CP_UTF8);
  }
}

TEST(XobraCyrSymbolsTest, WrongAlphabetLengthPassesEverythingThrough) {
  std::u16string a32(kAlphabet, 32);
  std::u16string a34 = std::u16string(kAlphabet) + u"x";
  for (const std::u16string& alphabet : {a32, a34}) {
    XOBRA_CCyrSymbols table{XOBRA_CString(u""), XOBRA_CString(alphabet.c_str())};
    EXPECT_TRUE(table.Rows().empty());
    EXPECT_EQ(Str(table.Transliterate(XOBRA_CString(u"\u0429\u0443\u043A\u0430"))), u"\u0429\u0443\u043A\u0430");
    EXPECT_EQ(Str(table.TransliterateChar(0x0454)), u"\u0454");
  }
}

TEST(XobraCyrSymbolsTest, IsCyrillicRange) {
  EXPECT_TRUE(XOBRA_CCyrSymbols::IsCyrillic(0x0400));
  EXPECT_TRUE(XOBRA_CCyrSymbols::IsCyrillic(0x0513));
  EXPECT_FALSE(XOBRA_CCyrSymbols::IsCyrillic(0x03FF));
  EXPECT_FALSE(XOBRA_CCyrSymbols::IsCyrillic(0x0514));
}

}  // namespace
