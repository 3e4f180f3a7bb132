/*
 * Checks the conversions between UTF-16 and the code pages 1251, 1252 and UTF-8, which follow the
 * Win32 calling style: measure, then convert, with 0 for failure. Expected values come from
 * hand-written tables and from ICU as a second source. ToUtf16 and FromUtf16 are tested next to
 * the buffer functions and have to agree with them. The ANSI aliases resolve through a
 * process-wide setting, so every test that touches it runs in a fixture that puts it back.
 */
#include "platform/text/code_page.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

namespace platform::text {
namespace {

// Restores the process ANSI code page after each test.
class CodePageTest : public ::testing::Test {
 protected:
  // TearDown also runs after a fatal assertion in the body, so a failing test does not leave its
  // code page to the next one.
  void SetUp() override { saved_ = GetAnsiCodePage(); }
  void TearDown() override { SetAnsiCodePage(saved_); }

 private:
  std::uint32_t saved_ = CP_1251;
};

// Byte b stands at index b, which lets tests use a decoded copy as a lookup table from byte to
// unit. The counter is an int because an 8-bit one could not reach 256 and the loop would not end.
std::string AllBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  return s;
}

// Takes unsigned values so that bytes above 0x7F can be listed without a narrowing error where
// char is signed.
std::string Bytes(std::initializer_list<unsigned> bytes) {
  std::string s;
  for (unsigned b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Each of the 256 bytes must map to a unit of its own, the undefined ones included; two bytes
// sharing a unit would not come back as they were.
TEST_F(CodePageTest, AllBytesRoundTripInSingleBytePages) {
  const std::string all = AllBytes();
  for (std::uint32_t cp : {CP_1251, CP_1252}) {
    SCOPED_TRACE(cp);
    const std::u16string wide = ToUtf16(cp, all);
    ASSERT_EQ(wide.size(), 256u);
    // The lower half is plain ASCII in both pages.
    for (int b = 0; b < 0x80; ++b) EXPECT_EQ(wide[b], static_cast<char16_t>(b));
    // Starts as true, so the false expected below proves that the call wrote it.
    bool used_default = true;
    std::string back(256, '\0');
    ASSERT_EQ(WideCharToMultiByte(cp, wide, back.data(), back.size(), &used_default), 256u);
    EXPECT_EQ(back, all);
    EXPECT_FALSE(used_default);
  }
}

// One pair of byte and unit, checked in both directions.
struct KnownByte {
  std::uint32_t cp;
  unsigned byte;
  char16_t unit;
};

// The same byte can differ by page: 0x80 is U+0402 in 1251 and U+20AC in 1252, while the euro sign
// sits at 0x88 in 1251.
TEST_F(CodePageTest, KnownBytes) {
  const KnownByte cases[] = {
      {CP_1251, 0xC0, 0x0410},  // А
      {CP_1251, 0xFF, 0x044F},  // я
      {CP_1251, 0xE0, 0x0430},  // а
      {CP_1251, 0xDF, 0x042F},  // Я
      {CP_1251, 0xA8, 0x0401},  // Ё
      {CP_1251, 0xB8, 0x0451},  // ё
      {CP_1251, 0x88, 0x20AC},  // €
      {CP_1251, 0xB9, 0x2116},  // №
      {CP_1251, 0x80, 0x0402},  // Ђ
      {CP_1251, 0x98, 0x0098},  // undefined: same-valued C1 control
      {CP_1251, 0xA5, 0x0490},  // Ґ
      {CP_1251, 0xB4, 0x0491},  // ґ
      {CP_1251, 0xAD, 0x00AD},  // soft hyphen
      {CP_1251, 0x96, 0x2013},  // –
      {CP_1252, 0x80, 0x20AC},  // €
      {CP_1252, 0x9F, 0x0178},  // Ÿ
      {CP_1252, 0x83, 0x0192},  // ƒ
      {CP_1252, 0x8A, 0x0160},  // Š
      {CP_1252, 0x9C, 0x0153},  // œ
      {CP_1252, 0x98, 0x02DC},  // ˜
      {CP_1252, 0x81, 0x0081},  // the five undefined bytes
      {CP_1252, 0x8D, 0x008D},
      {CP_1252, 0x8F, 0x008F},
      {CP_1252, 0x90, 0x0090},
      {CP_1252, 0x9D, 0x009D},
      {CP_1252, 0xE9, 0x00E9},  // é
      {CP_1252, 0xFF, 0x00FF},  // ÿ
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cp << " byte 0x" << std::hex << c.byte);
    const std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(ToUtf16(c.cp, byte), std::u16string(1, c.unit));
    // The way back also covers the undefined bytes: U+0098 encodes to 0x98 in 1251 and does not
    // turn into a question mark.
    EXPECT_EQ(FromUtf16(c.cp, std::u16string(1, c.unit)), byte);
  }
}

TEST_F(CodePageTest, CyrillicWordIn1251) {
  // "Привет, мир!" written out byte by byte.
  const std::string bytes = Bytes({0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, 0x2C, 0x20, 0xEC, 0xE8, 0xF0, 0x21});
  EXPECT_EQ(ToUtf16(CP_1251, bytes), u"Привет, мир!");
  EXPECT_EQ(FromUtf16(CP_1251, u"Привет, мир!"), bytes);
}

// ICU's converters as an independent oracle for every defined byte, and for
// the encoding of every UTF-16 unit.
TEST_F(CodePageTest, AgreesWithIcuTables) {
  for (auto [cp, name] : {std::pair<std::uint32_t, const char*>{CP_1251, "windows-1251"},
                          std::pair<std::uint32_t, const char*>{CP_1252, "windows-1252"}}) {
    SCOPED_TRACE(name);
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(name, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    for (int b = 0; b < 256; ++b) {
      const char in = static_cast<char>(b);
      UChar out[4];
      status = U_ZERO_ERROR;
      int32_t n = ucnv_toUChars(conv, out, 4, &in, 1, &status);
      // ICU reports an undefined byte as an error or a substitute character. Those bytes have no
      // oracle here and are left to the KnownBytes table.
      if (U_FAILURE(status) || n != 1 || out[0] == 0xFFFD || out[0] == 0x1A) continue;  // undefined in ICU
      EXPECT_EQ(ToUtf16(cp, std::string(1, in)), std::u16string(1, out[0])) << "byte " << b;
    }
    // Encoding: ICU substitutes 0x1A by default; ask for '?' to compare.
    status = U_ZERO_ERROR;
    // Our encoder writes '?' for what it cannot map, so ICU has to do the same before the outputs
    // can be compared byte by byte.
    ucnv_setSubstChars(conv, "?", 1, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    // Decoded once and indexed by byte value further down, to find the bytes that decode to
    // themselves.
    const std::u16string decoded_all = ToUtf16(cp, AllBytes());
    for (std::uint32_t u = 1; u < 0x10000; ++u) {
      // A lone surrogate is no character, so ICU's answer for it would not be comparable.
      if (u >= 0xD800 && u <= 0xDFFF) continue;
      const UChar in = static_cast<UChar>(u);
      char out[8];
      status = U_ZERO_ERROR;
      // Clears any state left by the unit before, so each one is converted on its own.
      ucnv_reset(conv);
      int32_t n = ucnv_fromUChars(conv, out, sizeof out, &in, 1, &status);
      ASSERT_TRUE(U_SUCCESS(status));
      // ICU's substitution drops default-ignorable characters instead.
      if (n == 0 && u_hasBinaryProperty(static_cast<UChar32>(u), UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) continue;
      ASSERT_EQ(n, 1) << "U+" << std::hex << u;
      std::string ours = FromUtf16(cp, std::u16string(1, in));
      ASSERT_EQ(ours.size(), 1u);
      // ICU leaves the undefined bytes' C1 controls unmapped; we keep them.
      const bool our_extra = u >= 0x80 && u < 0xA0 && decoded_all[u] == u;
      if (!our_extra) {
        EXPECT_EQ(ours[0], out[0]) << "U+" << std::hex << u;
      }
    }
    ucnv_close(conv);
  }
}

TEST_F(CodePageTest, UnmappableBecomesQuestionMark) {
  bool used_default = false;
  char out[16];
  // 'ā' and '中' have no byte in 1251; 'é' has none in 1251 either.
  const std::u16string text = u"aāb中é";
  // Single-byte pages write one byte per UTF-16 unit, so five units give five bytes whether or not
  // they can be mapped.
  ASSERT_EQ(WideCharToMultiByte(CP_1251, text, out, sizeof out, &used_default), 5u);
  EXPECT_EQ(std::string(out, 5), "a?b??");
  EXPECT_TRUE(used_default);
  // 'é' exists in 1252 but Cyrillic does not; no best-fit substitutes.
  EXPECT_EQ(FromUtf16(CP_1252, u"éжā"), Bytes({0xE9, '?', '?'}));
  // A surrogate pair becomes one '?' per unit; an unpaired one a single '?'.
  EXPECT_EQ(FromUtf16(CP_1251, u"x\U0001F600y\xD800"), "x??y?");
  // Set to true again to show that a lossless conversion clears the flag and does not merely leave
  // it alone.
  used_default = true;
  ASSERT_EQ(WideCharToMultiByte(CP_1251, u"abc", out, sizeof out, &used_default), 3u);
  EXPECT_FALSE(used_default);
}

// The measured size must be exactly what the conversion writes, in both directions, for concrete
// pages and aliases alike. The text holds characters of one, two, three and four UTF-8 bytes.
TEST_F(CodePageTest, MeasureThenConvert) {
  const std::u16string text = u"Ёж €5 \U0001F600";
  for (std::uint32_t cp : {CP_UTF8, CP_1251, CP_1252, CP_ACP, CP_THREAD_ACP}) {
    SCOPED_TRACE(cp);
    const std::size_t n = WideCharToMultiByteLength(cp, text);
    ASSERT_GT(n, 0u);
    // The buffer has exactly the measured size, so a measure that came out too small would make
    // the conversion return 0.
    std::string bytes(n, '\0');
    ASSERT_EQ(WideCharToMultiByte(cp, text, bytes.data(), n), n);
    // The Win32 idiom: a null buffer with no room measures.
    EXPECT_EQ(WideCharToMultiByte(cp, text, nullptr, 0), n);

    // Measures the bytes just produced and not the original text: in the single-byte pages the
    // emoji has already become two question marks.
    const std::size_t m = MultiByteToWideCharLength(cp, bytes);
    ASSERT_GT(m, 0u);
    std::u16string wide(m, u'\0');
    ASSERT_EQ(MultiByteToWideChar(cp, bytes, wide.data(), m), m);
    EXPECT_EQ(MultiByteToWideChar(cp, bytes, nullptr, 0), m);
  }
  // In order: Ё, ж, space, €, 5, space and the surrogate pair, 14 bytes in all.
  EXPECT_EQ(WideCharToMultiByteLength(CP_UTF8, text), 2u + 2 + 1 + 3 + 1 + 1 + 4);
  // Eight units give eight bytes, the pair counting as two question marks.
  EXPECT_EQ(WideCharToMultiByteLength(CP_1251, text), text.size());
}

// Too little room is reported as 0 and not as a partial count, so a caller cannot mistake cut-off
// text for a whole conversion.
TEST_F(CodePageTest, TooSmallBufferGivesZero) {
  char small[4];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, u"абв", small, 5), 0u);  // needs 6
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, u"абв", small, 0), 0u);
  EXPECT_EQ(WideCharToMultiByte(CP_1251, u"abcde", small, 4), 0u);
  // One byte for 'a' and four for the pair make five, one more than there is room for.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, u"a\U0001F600", small, 4), 0u);  // the pair does not fit
  char16_t wsmall[4];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, "abcde", wsmall, 4), 0u);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, "abcdefghij", wsmall, 4), 0u);  // ASCII fast path
  // Three letters and a surrogate pair need five units. The same input succeeds below with a
  // buffer of five.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, "abc\xF0\x9F\x98\x80", wsmall, 4), 0u);
  EXPECT_EQ(MultiByteToWideChar(CP_1251, "abcde", wsmall, 4), 0u);
  EXPECT_EQ(MultiByteToWideChar(CP_1251, "abcd", nullptr, 4), 0u);  // no buffer but room claimed
  // Exactly enough room succeeds.
  char16_t exact[5];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, "abc\xF0\x9F\x98\x80", exact, 5), 5u);
}

// Each entry point has to refuse an unknown page by itself. Their result of 0 or an empty string
// looks the same as for empty input, so IsSupportedCodePage is what tells the two apart.
TEST_F(CodePageTest, UnsupportedCodePageGivesZero) {
  char out[8];
  char16_t wout[8];
  for (std::uint32_t cp : {437u, 1250u, 866u, 20866u, 1u, 2u, 65000u}) {
    SCOPED_TRACE(cp);
    EXPECT_FALSE(IsSupportedCodePage(cp));
    EXPECT_EQ(MultiByteToWideCharLength(cp, "abc"), 0u);
    EXPECT_EQ(MultiByteToWideChar(cp, "abc", wout, 8), 0u);
    EXPECT_EQ(WideCharToMultiByteLength(cp, u"abc"), 0u);
    EXPECT_EQ(WideCharToMultiByte(cp, u"abc", out, 8), 0u);
    EXPECT_EQ(ToUtf16(cp, "abc"), u"");
    EXPECT_EQ(FromUtf16(cp, u"abc"), "");
  }
  for (std::uint32_t cp : {CP_ACP, CP_THREAD_ACP, CP_UTF8, CP_1251, CP_1252}) EXPECT_TRUE(IsSupportedCodePage(cp));
}

TEST_F(CodePageTest, EmptyInputGivesZero) {
  EXPECT_EQ(MultiByteToWideCharLength(CP_UTF8, ""), 0u);
  EXPECT_EQ(WideCharToMultiByteLength(CP_1251, u""), 0u);
  EXPECT_EQ(ToUtf16(CP_1251, ""), u"");
  EXPECT_EQ(FromUtf16(CP_UTF8, u""), "");
}

TEST_F(CodePageTest, EmbeddedZeroIsConverted) {
  // Callers measure text together with its terminator.
  const std::u16string with_nul(u"ж\0", 2);
  // The length is passed explicitly, since a std::string built from a bare literal would stop at
  // the zero and hide a lost terminator.
  EXPECT_EQ(FromUtf16(CP_1251, with_nul), std::string("\xE6\0", 2));
  EXPECT_EQ(FromUtf16(CP_UTF8, with_nul), std::string("\xD0\xB6\0", 3));
  EXPECT_EQ(ToUtf16(CP_1251, std::string("\xE6\0", 2)), with_nul);
}

// The steps build on each other, each one starting from the page set before. Byte 0xC0 is the
// probe because it is Cyrillic А in 1251 and À in 1252.
TEST_F(CodePageTest, AnsiSettingSwitch) {
  EXPECT_EQ(GetAnsiCodePage(), CP_1251);  // the default
  const std::string byte = Bytes({0xC0});
  EXPECT_EQ(ToUtf16(CP_ACP, byte), u"А");
  EXPECT_EQ(ToUtf16(CP_THREAD_ACP, byte), u"А");
  EXPECT_EQ(ResolveCodePage(CP_ACP), CP_1251);

  SetAnsiCodePage(CP_1252);
  EXPECT_EQ(GetAnsiCodePage(), CP_1252);
  EXPECT_EQ(ResolveCodePage(CP_THREAD_ACP), CP_1252);
  EXPECT_EQ(ToUtf16(CP_ACP, byte), u"À");
  EXPECT_EQ(ToUtf16(CP_THREAD_ACP, byte), u"À");
  // Ж has a byte in 1251 but none in 1252, so the question mark shows that encoding follows the
  // switch as well.
  EXPECT_EQ(FromUtf16(CP_ACP, u"Ж"), "?");

  SetAnsiCodePage(CP_UTF8);
  EXPECT_EQ(FromUtf16(CP_ACP, u"Ж"), "\xD0\x96");

  // Unsupported values, and the ANSI aliases themselves, are ignored.
  for (std::uint32_t cp : {437u, CP_ACP, CP_THREAD_ACP}) {
    SetAnsiCodePage(cp);
    // The setting stays at UTF-8 from the step above. An alias stored here would resolve to itself
    // and name no real page.
    EXPECT_EQ(GetAnsiCodePage(), CP_UTF8);
  }
  // A concrete page resolves to itself whatever the setting is.
  EXPECT_EQ(ResolveCodePage(CP_1251), CP_1251);
}

struct Utf8Case {
  const char* name;
  std::string bytes;
  std::u16string wide;
};

// A malformed sequence gives one U+FFFD for each longest valid beginning. E2 82 cut short is one
// such beginning and gives one replacement; in ED A0 80 the A0 may not follow ED, so each of the
// three bytes gives its own.
TEST_F(CodePageTest, Utf8DecodingWithMaximalSubparts) {
  // Some literals are split because a hex escape takes in every hex digit after it: "\x80"
  // directly followed by b would be read as one escape. In the table 3-8 case F1 80 80, E1 80 and
  // C2 give one replacement each, then come b, one for 80, c, one each for 80 and BF, and d.
  const Utf8Case cases[] = {
      {"ascii", "hello", u"hello"},
      {"two-byte", "\xC3\xA9", u"é"},
      {"three-byte", "\xE2\x82\xAC", u"€"},
      {"four-byte", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"max", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"noncharacter kept", "\xEF\xBF\xBE", u"\xFFFE"},
      {"bom kept", "\xEF\xBB\xBF" "a", u"\xFEFF" "a"},
      {"lone continuation", "a\x80" "b", u"a\xFFFD" "b"},
      {"two continuations", "\x80\xBF", u"\xFFFD\xFFFD"},
      {"overlong C0 80", "\xC0\x80", u"\xFFFD\xFFFD"},
      {"overlong C1", "\xC1\xBF", u"\xFFFD\xFFFD"},
      {"overlong E0 80 80", "\xE0\x80\x80", u"\xFFFD\xFFFD\xFFFD"},
      {"overlong F0 80 80 80", "\xF0\x80\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"surrogate ED A0 80", "\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},
      {"above max F4 90", "\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"F5 lead", "\xF5\x80", u"\xFFFD\xFFFD"},
      {"FF lead", "\xFF" "a", u"\xFFFD" "a"},
      {"truncated 3 at end", "a\xE2\x82", u"a\xFFFD"},
      {"truncated 4 at end", "\xF0\x9F\x98", u"\xFFFD"},
      {"truncated then ascii", "\xE2\x82" "a", u"\xFFFD" "a"},
      {"truncated then lead", "\xE2\xC3\xA9", u"\xFFFD\xE9"},
      {"truncated 4 then cont", "\xF0\x9F\x98" "\xC3\xA9", u"\xFFFD\xE9"},
      // The example of the Unicode standard (Table 3-8).
      {"unicode table 3-8", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       u"a\xFFFD\xFFFD\xFFFD" "b\xFFFD" "c\xFFFD\xFFFD" "d"},
      {"long ascii run", "0123456789abcdefghijйk", u"0123456789abcdefghijйk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Measuring has to count replacements just as the conversion writes them, or a buffer of the
    // measured size would not fit.
    EXPECT_EQ(MultiByteToWideCharLength(CP_UTF8, c.bytes), c.wide.size());
    EXPECT_EQ(ToUtf16(CP_UTF8, c.bytes), c.wide);
  }
}

TEST_F(CodePageTest, Utf8Encoding) {
  EXPECT_EQ(FromUtf16(CP_UTF8, u"aé€\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // Unpaired surrogates become U+FFFD and are reported.
  bool used_default = false;
  const std::u16string text = u"\xD800" "a\xDC00";
  std::string out(WideCharToMultiByteLength(CP_UTF8, text), '\0');
  // Two replacement characters of three bytes each around a single 'a' make seven.
  ASSERT_EQ(out.size(), 7u);
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, text, out.data(), out.size(), &used_default), 7u);
  EXPECT_EQ(out, "\xEF\xBF\xBD" "a\xEF\xBF\xBD");
  EXPECT_TRUE(used_default);
  // A high surrogate at the very end.
  EXPECT_EQ(FromUtf16(CP_UTF8, u"x\xDBFF"), "x\xEF\xBF\xBD");
  // Reversed pair: two unpaired surrogates.
  EXPECT_EQ(FromUtf16(CP_UTF8, u"\xDC00\xD800"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Puts every code point except zero and the surrogates into one string, then checks our encoding
// against ICU and our decoding against the input.
TEST_F(CodePageTest, Utf8RoundTripOfEveryScalarValue) {
  std::u16string all;
  for (char32_t c = 1; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c >= 0x10000) {
      // Splits the 20 bits above 0x10000 into two halves of ten. For U+1F600 the rest is 0xF600:
      // the upper half 0x3D gives 0xD83D, the lower half 0x200 gives 0xDE00.
      all.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      all.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      all.push_back(static_cast<char16_t>(c));
    }
  }
  const std::string utf8 = FromUtf16(CP_UTF8, all);
  // Encoding reports failure as an empty string, so this stops before ICU is compared with
  // nothing.
  ASSERT_FALSE(utf8.empty());
  // Compare against ICU.
  std::vector<char> icu(utf8.size() + 8);
  int32_t icu_len = 0;
  UErrorCode status = U_ZERO_ERROR;
  // The length is passed explicitly, and the output has eight spare bytes so that a slightly
  // longer ICU result would show up as a difference and not as an error.
  u_strToUTF8(icu.data(), static_cast<int32_t>(icu.size()), &icu_len, all.data(),
              static_cast<int32_t>(all.size()), &status);
  ASSERT_TRUE(U_SUCCESS(status));
  EXPECT_EQ(utf8, std::string(icu.data(), icu_len));
  EXPECT_EQ(ToUtf16(CP_UTF8, utf8), all);
}

}  // namespace
}  // namespace platform::text
