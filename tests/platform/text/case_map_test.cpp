#include "platform/text/case_map.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(CaseMapTest, CyrillicWord) {
  EXPECT_EQ(ToUpper(u"привет"), u"ПРИВЕТ");
  EXPECT_EQ(ToLower(u"ПРИВЕТ"), u"привет");
  EXPECT_EQ(ToUpper(u"ё"), u"Ё");
  EXPECT_EQ(ToLower(u"Ё"), u"ё");
  EXPECT_EQ(ToUpper(u"Съешь ещё этих мягких французских булок"), u"СЪЕШЬ ЕЩЁ ЭТИХ МЯГКИХ ФРАНЦУЗСКИХ БУЛОК");
  // Ukrainian and Serbian letters outside А-я.
  EXPECT_EQ(ToUpper(u"ґєіїђћџ"), u"ҐЄІЇЂЋЏ");
  EXPECT_EQ(ToLower(u"ҐЄІЇЂЋЏ"), u"ґєіїђћџ");
}

struct CaseUnit {
  char16_t in;
  char16_t upper;
  char16_t lower;
};

TEST(CaseMapTest, SingleUnits) {
  const CaseUnit cases[] = {
      {u'a', u'A', u'a'},     {u'Z', u'Z', u'z'},     {u'5', u'5', u'5'},     {u'@', u'@', u'@'},
      {u'[', u'[', u'['},     {u'`', u'`', u'`'},     {u'é', u'É', u'é'},     {u'ÿ', u'Ÿ', u'ÿ'},
      {u'ω', u'Ω', u'ω'},     {u'ς', u'Σ', u'ς'},     {u'Я', u'Я', u'я'},
      {u'ß', u'ß', u'ß'},     // "SS" would be longer: kept
      {u'ǅ', u'Ǆ', u'ǆ'},     // title case letter
      {u'İ', u'İ', u'i'},     // simple lower case of dotted capital I
      {u'ı', u'I', u'ı'},     // dotless i
      {u'Ａ', u'Ａ', u'ａ'},   // fullwidth
      {u'中', u'中', u'中'},
      {0xD801, 0xD801, 0xD801},  // surrogates are left alone
      {0xDC28, 0xDC28, 0xDC28},
      {0x0000, 0x0000, 0x0000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.in));
    EXPECT_EQ(ToUpper(c.in), c.upper);
    EXPECT_EQ(ToLower(c.in), c.lower);
  }
}

TEST(CaseMapTest, LengthIsKept) {
  // 'ŉ' upper-cases to two characters in full mapping; a surrogate pair
  // (Deseret) keeps its units.
  const std::u16string text = u"straße ŉ \U00010428 ﬁ";
  const std::u16string upper = ToUpper(text);
  ASSERT_EQ(upper.size(), text.size());
  EXPECT_EQ(upper, u"STRAßE ŉ \U00010428 ﬁ");
  EXPECT_EQ(ToLower(upper).size(), text.size());
}

TEST(CaseMapTest, InPlace) {
  char16_t buf[] = u"Мир World";
  ToUpperInPlace(buf, 5);  // only the first five units
  EXPECT_EQ(std::u16string(buf), u"МИР World");
  ToLowerInPlace(buf, sizeof buf / sizeof buf[0] - 1);
  EXPECT_EQ(std::u16string(buf), u"мир world");
  ToUpperInPlace(nullptr, 0);
  ToUpperInPlace(buf, 0);
  EXPECT_EQ(std::u16string(buf), u"мир world");
}

}  // namespace
}  // namespace platform::text
