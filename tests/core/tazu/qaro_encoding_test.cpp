// Encodings, sorting, signing, number reading and the time stamp of the
// Qaro web API, against values written out by hand (signatures computed at
// authoring time with `openssl dgst -sha256 -hmac KEY -binary | base64`).
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/tazu/qaro/qaro_encoding.h"
#include "platform/clock/clock.h"
#include "tests/core/tazu/tazu_test_support.h"

namespace {

using tazu_test::N;
using tazu_test::U;

// Letters, digits and "-._~" pass through; other bytes become "%" and two capital hex digits. The
// last row gives its length, since a NUL would otherwise end the text.
TEST(QaroEncodingTest, PercentEncodeUtf8Table) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"a b&c~", "a%20b%26c~"},
      {"\xC3\xA9", "%C3%A9"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"/:?=+%", "%2F%3A%3F%3D%2B%25"},
      {std::string("\x00\x0A\x7F\xFF", 4), "%00%0A%7F%FF"},
  };
  for (const Case& c : cases) EXPECT_EQ(PercentEncodeUtf8(c.in), c.out) << c.in;
  // The length counts bytes and wins over the terminator: of "a b" just the "a" is read. A null
  // pointer gives an empty text whatever the length.
  EXPECT_EQ(PercentEncodeUtf8("a b", 1), "a");
  EXPECT_EQ(PercentEncodeUtf8(nullptr, 4), "");
}

// Works on the two bytes of each UTF-16 unit, not on UTF-8, so U+00E9 is %E9 here but %C3%A9
// above. The two functions cannot be swapped. U+2014 gives 14, then 20.
TEST(QaroEncodingTest, PercentEncodeUtf16Table) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"a b", "a%20b"},
      {u"", ""},
      {u"\u00E9", "%E9"},        // E9 00: the zero byte contributes nothing
      {u"\u0410", "%10%04"},     // low byte, then high byte
      {u"\u4142", "BA"},         // both bytes are letters
      {u"~\u2014", "~%14%20"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(N(PercentEncode(c.in.data(), static_cast<int>(c.in.size()))), c.out);
}

// Stricter than the other two: only letters and digits stay, so even "-", "." and "~" are escaped.
TEST(QaroEncodingTest, PercentEncodeAlnumTable) {
  EXPECT_EQ(N(PercentEncodeAlnum({'a', '-', 'b'})), "a%2Db");
  EXPECT_EQ(N(PercentEncodeAlnum({'.', '_', '~', 0x05, 0xAB, 'Z', '9'})), "%2E%5F%7E%05%ABZ9");
  EXPECT_EQ(N(PercentEncodeAlnum({})), "");
}

// Names compare as unsigned bytes: "B" (42) comes before "a" (61), and C3 after all the letters.
// Equal names keep their order, so a=5 stays ahead of a=8. Joining does not encode; the raw C3 A9
// comes out unchanged.
TEST(QaroEncodingTest, SortIsStableByteWiseAndPrefixFirst) {
  QaroParams params = {{"view", "1"}, {"ts", "2"}, {"k", "3"}, {"clientName", "4"}, {"a", "5"},
                       {"ab", "6"},   {"B", "7"},  {"a", "8"}, {"\xC3\xA9", "9"}};
  QaroSortParams(params);
  EXPECT_EQ(QaroJoinParams(params), "B=7&a=5&a=8&ab=6&clientName=4&k=3&ts=2&view=1&\xC3\xA9=9");
  QaroParams none;
  EXPECT_EQ(QaroJoinParams(none), "");
}

// An empty key or an empty text gives an empty result, not the HMAC of nothing, so callers can
// tell that there is no signature.
TEST(QaroEncodingTest, HmacKnownAnswersAndEmptyInputs) {
  EXPECT_EQ(HmacSha256Base64("secret-from-server", "p@ss word"), "1coQXLbnNZsIaUwoPDrK2YSVLVux4EcxFR+kv3Ux4LJ=");
  EXPECT_EQ(HmacSha256Base64("x", "k"), "w47ciBXISJ9kc4l49EAI+FljRVRfC6po72/PXFPlcYk=");
  EXPECT_EQ(HmacSha256Base64("x", ""), "");
  EXPECT_EQ(HmacSha256Base64("", "k"), "");
}

// The result is already percent-encoded, ready for a query: the "+" and "=" of the base64 text
// appear as %2B and %3D. Encoding it again would spoil it.
TEST(QaroEncodingTest, SignatureKnownAnswer) {
  // Base string: POST&https%3A%2F%2Fapi.tazu.net%2Faim%2FstartSession&a%3Dtok%26f%3Dxml%26ts%3D1700000000
  // HMAC-SHA256 under "k3y+/=" in base64: 6TO5K9TdNvI77cSNhDJOfMyANc3M0nLFHIEhPhJ+5WI=
  EXPECT_EQ(QaroSignRequest("https://api.tazu.net/aim/startSession", "a=tok&f=xml&ts=1700000000", "k3y+/=", true),
            "6TO5K9TdNvI77cSNhDJOfMyANc3M0nLFHIEhPhJ%2B5WI%3D");
  // The method takes part in the base string.
  EXPECT_NE(QaroSignRequest("https://api.tazu.net/aim/startSession", "a=tok&f=xml&ts=1700000000", "k3y+/=", false),
            "6TO5K9TdNvI77cSNhDJOfMyANc3M0nLFHIEhPhJ%2B5WI%3D");
  EXPECT_EQ(QaroSignRequest("https://h/p", "a=1", "", true), "");
}

// Leading spaces and a sign are accepted, and reading stops at the first non-digit. Too large
// values are clamped, not wrapped: 2147483648 gives INT32_MAX in 32 bits but is kept in 64. Text
// without digits gives 0.
TEST(QaroEncodingTest, SaturatingIntegers) {
  struct Case {
    std::u16string in;
    std::int32_t out32;
    std::int64_t out64;
  } cases[] = {
      {u"200", 200, 200},
      {u"  -17xyz", -17, -17},
      {u"+5", 5, 5},
      {u"abc", 0, 0},
      {u"", 0, 0},
      {u"-", 0, 0},
      {u"2147483647", INT32_MAX, 2147483647LL},
      {u"2147483648", INT32_MAX, 2147483648LL},
      {u"-2147483648", INT32_MIN, -2147483648LL},
      {u"-2147483649", INT32_MIN, -2147483649LL},
      {u"99999999999999999999999", INT32_MAX, INT64_MAX},
      {u"-99999999999999999999999", INT32_MIN, INT64_MIN},
      {u"9223372036854775807", INT32_MAX, INT64_MAX},
      {u"-9223372036854775808", INT32_MIN, INT64_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QaroParseInt32(c.in), c.out32) << N(XOBRA_CString(std::u16string_view(c.in)));
    EXPECT_EQ(QaroParseInt64(c.in), c.out64) << N(XOBRA_CString(std::u16string_view(c.in)));
  }
}

TEST(QaroEncodingTest, TimeStampFollowsTheClockAndTheServerOffset) {
  // Device clock at 2023-11-14 22:13:20 UTC (Unix 1700000000); the server is
  // 100 seconds behind.
  platform::ScopedTestClock clock(platform::Clock::UnixSecondsToTicks(1700000000));
  XOBRA_CTazuLogin login;
  // What is kept is the distance to the device clock, here minus 100 seconds, so later stamps move
  // on with the clock.
  login.SetServerTime(1699999900);
  XOBRA_CString ts;
  login.GetServerTimeText(ts);
  EXPECT_EQ(N(ts), "1699999900");
  // The extra 9999999 ticks do not fill another second and are cut off, not rounded: 1699999900 +
  // 42 = 1699999942.
  platform::Clock::AdvanceForTest(42 * platform::Clock::kTicksPerSecond + 9999999);
  login.GetServerTimeText(ts);
  EXPECT_EQ(N(ts), "1699999942");
}

}  // namespace
