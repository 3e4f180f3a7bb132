/*
 * Checks the UTF-16 string type, the conversions between UTF-8 and UTF-16, and the text and byte
 * forms of a GUID. Conversions run in both directions where a round trip must give back the same
 * value, and tables of malformed input pin down what is replaced and what is refused.
 */
#include <unordered_set>

#include <gtest/gtest.h>

#include "platform/core/guid.h"
#include "platform/core/string.h"

namespace {

TEST(StringTest, NullAndEmptyAreTheSameValue) {
  platform::String null;
  platform::String empty(u"");
  EXPECT_EQ(null, empty);
  EXPECT_TRUE(null.IsEmpty());
  EXPECT_EQ(null.Length(), 0u);
  EXPECT_EQ(null.Data()[0], u'\0');
  EXPECT_EQ(std::hash<platform::String>()(null), std::hash<platform::String>()(empty));
}

TEST(StringTest, Utf8BothWays) {
  platform::String s = platform::String::FromUtf8("Привет, \xF0\x9F\x98\x80!");
  // Six letters, a comma, a space, two units for the emoji and the exclamation mark make 11.
  EXPECT_EQ(s.Length(), 11u);  // the emoji is a surrogate pair
  EXPECT_EQ(s[0], u'\u041F');
  EXPECT_EQ(s.ToUtf8(), "Привет, \xF0\x9F\x98\x80!");
}

TEST(StringTest, IllFormedUtf8BecomesReplacementCharacters) {
  // A cut-off but so far valid prefix such as E2 82 yields one U+FFFD, while E0 80 can start no
  // valid sequence, so its bytes are replaced singly. Some literals are split in two because a hex
  // escape would otherwise swallow the digits or letters a to f that follow.
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"a\xC3", u"a\uFFFD"},               // truncated
      {"\xC0\xAF", u"\uFFFD\uFFFD"},       // overlong lead bytes are never valid
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},  // overlong three-byte: one per byte
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xE2\x82", u"\uFFFD"},             // truncated three-byte is one subpart
      {"\xE2\x82\xACx", u"\u20ACx"},       // valid three-byte
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\x80", u"\uFFFD"},                 // stray continuation
      // Runs of ASCII longer than eight bytes on either side of other text.
      {"abcdefghijk\xC3\xA9lmnopqrstuvw", u"abcdefghijk\u00E9lmnopqrstuvw"},
      {"12345678\xF0\x9F\x98\x80" "12345678", u"12345678\U0001F600" "12345678"},
      {"abcdefg\xE2\x82" "abcdefgh\xFF", u"abcdefg\uFFFD" "abcdefgh\uFFFD"},
      {"abcdefgh", u"abcdefgh"},
      {"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::Utf8ToUtf16(c.in), c.out) << c.in;
  // A high surrogate with no partner becomes U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(platform::Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

TEST(StringTest, ConcatenationAndOrdering) {
  platform::String a(u"ab"), b(u"c");
  EXPECT_EQ(a + b, platform::String(u"abc"));
  EXPECT_EQ(a + platform::String(), a);
  // The first differing unit decides, not the length: 'a' is below 'c'.
  EXPECT_LT(a, b);
  EXPECT_EQ(platform::String::CompareOrdinal(b, a), 1);
}

TEST(GuidTest, TextFormBothWays) {
  auto g = platform::Guid::Parse(u"{12d5e9b3-412C-4381-B3F4-AA684BD7EC9C}");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Data1, 0x12D5E9B3u);
  EXPECT_EQ(g->Data2, 0x412Cu);
  EXPECT_EQ(g->Data3, 0x4381u);
  EXPECT_EQ(g->Data4[0], 0xB3);
  EXPECT_EQ(g->Data4[7], 0x9C);
  EXPECT_EQ(g->ToString(), platform::String(u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}"));
  auto bytes = g->ToBytes();
  EXPECT_EQ(bytes[0], 0xB3);  // Data1 is little-endian in memory
  EXPECT_EQ(bytes[3], 0x12);
  EXPECT_EQ(platform::Guid::FromBytes(bytes.data()), *g);
}

TEST(GuidTest, RefusesAnythingButTheBracedForm) {
  // Each entry departs from the form in one way: no braces, a digit short, a non-hex G, a plus for
  // a dash, no text.
  const char16_t* bad[] = {
      u"12D5E9B3-412C-4381-B3F4-AA684BD7EC9C",
      u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9}",
      u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9G}",
      u"{12D5E9B3+412C-4381-B3F4-AA684BD7EC9C}",
      u"",
  };
  for (auto* t : bad) EXPECT_FALSE(platform::Guid::Parse(t)) << platform::Utf16ToUtf8(t);
}

TEST(GuidTest, NewGuidsAreDistinctVersion4) {
  std::unordered_set<platform::Guid> seen;
  for (int i = 0; i < 1000; ++i) {
    auto g = platform::Guid::NewGuid();
    // The top four bits of Data3 hold the version; the top two bits of Data4[0] must be 10, giving
    // 0x80 to 0xBF.
    EXPECT_EQ(g.Data3 >> 12, 4);
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
    EXPECT_TRUE(seen.insert(g).second);
    EXPECT_EQ(platform::Guid::Parse(g.ToU16String()), g);
  }
}

}  // namespace
