// Free text functions: fields, trimming, flattening, search, e-mail and
// phone tests, logins, GUID texts, percent-decoding and MIME headers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/text/text_functions.h"
#include "tests/support/xobra_string_text.h"

namespace {

using velkin_test::Str;
// Builds a temporary string from a literal. It lives to the end of the full expression, long
// enough for the call and the check around it.
XOBRA_CString S(const char16_t* s) { return XOBRA_CString(s); }

TEST(XobraTextFunctionsTest, SplitString) {
  std::vector<XOBRA_CString> pieces;
  // Empty pieces are dropped, so leading, doubled and trailing separators add nothing.
  XOBRA_SplitString(S(u";a;;b;"), S(u";"), pieces);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(Str(pieces[0]), u"a");
  EXPECT_EQ(Str(pieces[1]), u"b");
  XOBRA_SplitString(S(u""), S(u";"), pieces);
  EXPECT_EQ(pieces.size(), 2u);  // nothing appended, nothing cleared
  XOBRA_SplitString(S(u"abc"), S(u";"), pieces);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(Str(pieces[2]), u"abc");
  std::vector<XOBRA_CString> multi;
  // The separator is matched as a whole string, not as a set of characters; the empty piece
  // between the two adjacent ones is dropped.
  XOBRA_SplitString(S(u"x<>y<><>z"), S(u"<>"), multi);
  ASSERT_EQ(multi.size(), 3u);
  EXPECT_EQ(Str(multi[2]), u"z");
  std::vector<XOBRA_CString> noSeparator;
  // An empty separator splits nothing, so the whole text comes back as one piece.
  XOBRA_SplitString(S(u"abc"), S(u""), noSeparator);
  ASSERT_EQ(noSeparator.size(), 1u);
  EXPECT_EQ(Str(noSeparator[0]), u"abc");
}

TEST(XobraTextFunctionsTest, GetTokenAndCount) {
  struct Case {
    const char16_t* text;
    const char16_t* separator;
    // Zero-based field index. -1 asks for the last field; -2 and indexes past the end give empty
    // text. Unlike XOBRA_SplitString, empty fields keep their place: in "a,,b" field 1 is empty
    // and field 2 is "b".
    int n;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"abc", u";", 0, u"abc"}, {u"abc", u";", -1, u"abc"}, {u"abc", u";", 1, u""},
      {u"a;b;", u";", 2, u""},   {u"a;b;", u";", 1, u"b"},   {u"a,,b", u",", 2, u"b"},
      {u"a,,b", u",", -1, u"b"}, {u"a,,b", u",", 1, u""},    {u"a::b::c", u"::", 1, u"b"},
      {u"", u";", 0, u""},       {u"a;b", u";", 5, u""},     {u"a;b", u";", -2, u""},
      {u"abc", u"", 0, u"abc"},  {u"abc", u"", 1, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(XOBRA_GetToken(S(c.text), S(c.separator), c.n)), c.expected) << c.n;
  }
  // Counting stops at the first empty field, so the result can be lower than the number of fields
  // XOBRA_GetToken can reach: "a,,b" counts 1 although its field 2 is "b", and ",a" counts 0.
  EXPECT_EQ(XOBRA_GetTokenCount(S(u"a,,b"), S(u",")), 1);
  EXPECT_EQ(XOBRA_GetTokenCount(S(u"a,b,c"), S(u",")), 3);
  EXPECT_EQ(XOBRA_GetTokenCount(S(u"a,b,"), S(u",")), 2);
  EXPECT_EQ(XOBRA_GetTokenCount(S(u",a"), S(u",")), 0);
  EXPECT_EQ(XOBRA_GetTokenCount(S(u""), S(u",")), 0);
  EXPECT_EQ(XOBRA_GetTokenCount(S(u"abc"), S(u",")), 1);
}

TEST(XobraTextFunctionsTest, TrimStringModes) {
  XOBRA_CString text(u"  x  ");
  XOBRA_CString set(u" ");
  // The mode picks the side: -1 trims the right end, 0 both, 1 the left, and 2 leaves the text as
  // it is.
  EXPECT_EQ(Str(XOBRA_TrimString(text, set, -1)), u"  x");
  EXPECT_EQ(Str(XOBRA_TrimString(text, set, 0)), u"x");
  EXPECT_EQ(Str(XOBRA_TrimString(text, set, 1)), u"x  ");
  EXPECT_EQ(Str(XOBRA_TrimString(text, set, 2)), u"  x  ");
  // Trimming returns a new string; the source stays as it was through all four calls.
  EXPECT_EQ(Str(text), u"  x  ");
}

TEST(XobraTextFunctionsTest, FlattenLine) {
  XOBRA_CString line(u"\r\n a\tb\r\nc  d \n");
  // The line is changed in place and returned by reference. White space at both ends goes, and
  // each run inside, whether a tab, CRLF or two spaces, becomes one space.
  XOBRA_CString& same = XOBRA_FlattenLine(line);
  EXPECT_EQ(&same, &line);
  EXPECT_EQ(Str(line), u"a b c d");
  XOBRA_CString runs(u"a      b\r\rc");
  EXPECT_EQ(Str(XOBRA_FlattenLine(runs)), u"a b c");
  XOBRA_CString empty;
  EXPECT_EQ(Str(XOBRA_FlattenLine(empty)), u"");
}

TEST(XobraTextFunctionsTest, FindNoCaseAndBytes) {
  XOBRA_CString text(u"Hello \u041C\u0438\u0440 world");
  // The result is an index into the whole text: "Hello " takes 0 to 5, the Cyrillic word 6 to 8, a
  // space 9, so "world" starts at 10.
  EXPECT_EQ(XOBRA_FindNoCase(text, S(u"WORLD"), 0), 10);
  EXPECT_EQ(XOBRA_FindNoCase(text, S(u"\u043C\u0418\u0420"), 0), 6);  // Cyrillic folds too
  // The only match is at 0, before the start position, so it is not found.
  EXPECT_EQ(XOBRA_FindNoCase(text, S(u"hello"), 1), -1);
  EXPECT_EQ(XOBRA_FindNoCase(text, S(u"o"), text.GetLength()), -1);
  EXPECT_EQ(XOBRA_FindNoCase(text, S(u"absent"), 0), -1);

  const char data[] = "abcabdabcabe";
  // The first attempt matches five bytes and fails on the sixth; the real match starts at 6 and
  // ends exactly at the last byte, which checks the upper bound of the search.
  EXPECT_EQ(XOBRA_FindBytes(data, 12, "abcabe", 6), 6);
  EXPECT_EQ(XOBRA_FindBytes(data, 12, "abd", 3), 3);
  EXPECT_EQ(XOBRA_FindBytes(data, 12, "xyz", 3), -1);
  EXPECT_EQ(XOBRA_FindBytes(data, 0, "a", 1), -1);
  // An empty pattern is not found, rather than found at 0. Null pointers and a negative length
  // give -1 as well.
  EXPECT_EQ(XOBRA_FindBytes(data, 12, "a", 0), -1);
  EXPECT_EQ(XOBRA_FindBytes(nullptr, 12, "a", 1), -1);
  EXPECT_EQ(XOBRA_FindBytes(data, 12, nullptr, 1), -1);
  EXPECT_EQ(XOBRA_FindBytes(data, -3, "a", 1), -1);
  // After failing on the third byte at 0, the search must retry from 1; jumping past the bytes
  // already matched would miss this.
  EXPECT_EQ(XOBRA_FindBytes("aaab", 4, "aab", 3), 1);
  const unsigned char binary[] = {0, 1, 0, 0, 2};
  const unsigned char pattern[] = {0, 0, 2};
  // Zero bytes are ordinary data here, so only the given lengths may bound the search.
  EXPECT_EQ(XOBRA_FindBytes(binary, 5, pattern, 3), 2);
}

TEST(XobraTextFunctionsTest, CaseHelpers) {
  EXPECT_EQ(Str(XOBRA_CapitalizeFirst(S(u"\u0438\u0432\u0430\u043D"))), u"\u0418\u0432\u0430\u043D");
  EXPECT_EQ(Str(XOBRA_CapitalizeFirst(S(u"abc"))), u"Abc");
  EXPECT_EQ(Str(XOBRA_CapitalizeFirst(S(u""))), u"");
  EXPECT_EQ(Str(XOBRA_LowerCopy(S(u"AbC \u0416"))), u"abc \u0436");
}

TEST(XobraTextFunctionsTest, NumbersAndWords) {
  EXPECT_EQ(Str(XOBRA_FormatNumber(7, u"%03d")), u"007");
  // The second argument selects hexadecimal, the third signed reading. Unsigned, -5 becomes 2^64 -
  // 5, which is 18446744073709551611.
  EXPECT_EQ(Str(XOBRA_Int64ToString(255, true, true)), u"ff");
  EXPECT_EQ(Str(XOBRA_Int64ToString(-1, true, false)), u"ffffffffffffffff");
  EXPECT_EQ(Str(XOBRA_Int64ToString(-5, false, true)), u"-5");
  EXPECT_EQ(Str(XOBRA_Int64ToString(-5, false, false)), u"18446744073709551611");
  struct Case {
    const char16_t* text;
    bool expected;
  };
  // Only empty text, "0" and the words False and No give false. Other text in the table counts as
  // true, even "maybe" and "00", since the value is compared as text and not as a number.
  const Case cases[] = {
      {u"", false},     {u"1", true},     {u"0", false},   {u"TRUE", true}, {u"true", true},
      {u"False", false}, {u"Yes", true},   {u"No", false},  {u"no", false},  {u"maybe", true},
      {u"2", true},     {u"00", true},
  };
  for (const Case& c : cases) {
    // The row's text is added to the failure message, because the loop would otherwise not show
    // which case failed.
    EXPECT_EQ(XOBRA_StringToBool(S(c.text)), c.expected) << std::string(S(c.text).GetMultiByte(CP_UTF8));
  }
}

TEST(XobraTextFunctionsTest, PercentDecode) {
  const char16_t* a = u"a%2Fb%";
  // %2F becomes '/', while the final '%' has no digits after it and is copied as it is.
  EXPECT_EQ(Str(XOBRA_PercentDecode(a, 6)), u"a/b%");
  EXPECT_EQ(Str(XOBRA_PercentDecode(u"%e9", 3)), u"\u00E9");
  // A '%' without two hex digits is kept literally, whether the digits are wrong or the text ends
  // early.
  EXPECT_EQ(Str(XOBRA_PercentDecode(u"%zz%4", 5)), u"%zz%4");
  EXPECT_EQ(Str(XOBRA_PercentDecode(u"%41%42", 6)), u"AB");
  EXPECT_EQ(Str(XOBRA_PercentDecode(u"%41", 2)), u"%4");  // the length bounds the digits
  EXPECT_EQ(Str(XOBRA_PercentDecode(u"%C3%A9", 6)), u"\u00C3\u00A9");  // no UTF-8 decoding
  // A null pointer or a negative length gives an empty string.
  EXPECT_EQ(XOBRA_PercentDecode(nullptr, 4).GetLength(), 0);
  EXPECT_EQ(XOBRA_PercentDecode(u"x", -1).GetLength(), 0);
}

TEST(XobraTextFunctionsTest, CharacterTests) {
  EXPECT_TRUE(XOBRA_IsDigits(S(u"0123")));
  EXPECT_FALSE(XOBRA_IsDigits(S(u"")));
  EXPECT_FALSE(XOBRA_IsDigits(S(u"12a")));
  EXPECT_FALSE(XOBRA_IsDigits(S(u"\u0661")));  // Arabic-Indic digit
  EXPECT_TRUE(XOBRA_IsHexDigit(u'f'));
  EXPECT_TRUE(XOBRA_IsHexDigit(u'F'));
  EXPECT_TRUE(XOBRA_IsHexDigit(u'9'));
  EXPECT_FALSE(XOBRA_IsHexDigit(u'g'));
  EXPECT_TRUE(XOBRA_IsCyrillicLetter(0x0410));
  EXPECT_TRUE(XOBRA_IsCyrillicLetter(0x044F));
  // U+0401 and U+0451 lie outside the range 0410 to 044F, so they need their own test; the numero
  // sign U+2116 is accepted as well.
  EXPECT_TRUE(XOBRA_IsCyrillicLetter(0x0401));
  EXPECT_TRUE(XOBRA_IsCyrillicLetter(0x0451));
  EXPECT_TRUE(XOBRA_IsCyrillicLetter(0x2116));
  EXPECT_FALSE(XOBRA_IsCyrillicLetter(0x0452));
  EXPECT_FALSE(XOBRA_IsCyrillicLetter(u'a'));
  EXPECT_TRUE(XOBRA_IsEmailChar(u'_'));
  EXPECT_TRUE(XOBRA_IsEmailChar(u'-'));
  EXPECT_TRUE(XOBRA_IsEmailChar(u'.'));
  EXPECT_FALSE(XOBRA_IsEmailChar(u'+'));
  EXPECT_FALSE(XOBRA_IsEmailChar(0x0430));
  EXPECT_FALSE(XOBRA_IsEmailDomainChar(u'@'));
}

TEST(XobraTextFunctionsTest, ValidEmail) {
  struct Case {
    const char16_t* text;
    bool valid;
  };
  // Exactly one '@' with a name before it is needed, and the domain must have a dot after some
  // other character: "a@b." passes, while "a@b", "a@." and "a@.." fail.
  const Case cases[] = {
      {u"a@b.c", true},       {u"a@b.", true},         {u"a@b", false},   {u"@b.c", false},
      {u"a@b@c.d", false},    {u"a@.", false},         {u"a@", false},    {u"", false},
      {u"a+b@c.d", false},    {u"a@\u0431.c", false},  {u"first.last_1-x@mail.example.com", true},
      {u"a@..", false},       {u"abc", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XOBRA_IsValidEmail(S(c.text)), c.valid) << std::string(S(c.text).GetMultiByte(CP_UTF8));
  }
}

TEST(XobraTextFunctionsTest, ValidPhoneNumber) {
  struct Case {
    const char16_t* text;
    bool valid;
  };
  // The text must end in ten digits. Before them may stand a code of one to three digits with an
  // optional '+', then optional white space, dash and white space, at most one of each. So
  // "+1234567890" fails: the '+' calls for a code, and too few digits remain after it.
  const Case cases[] = {
      {u"1234567890", true},
      {u"+7 1234567890", true},
      {u"+7 - 1234567890", true},
      {u"+71234567890", true},
      {u"71234567890", true},
      {u"+380-1234567890", true},
      {u"380 -1234567890", true},
      {u"7\t1234567890", true},
      {u"7\u00A01234567890", true},
      {u"+1234567890", false},
      {u"12345", false},
      {u"+1234 1234567890", false},
      {u"+7  1234567890", true},  // white space, no dash, white space
      {u"+7   1234567890", false},
      {u"+7 --1234567890", false},
      {u"123456789", false},
      {u"12345678901234", false},
      {u"+7 123456789a", false},
      {u"", false},
      {u"++71234567890", false},
      {u"1234567890 ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XOBRA_IsValidPhoneNumber(S(c.text)), c.valid) << std::string(S(c.text).GetMultiByte(CP_UTF8));
  }
  // Long input from the network is answered at once.
  XOBRA_CString longText;
  // The longest accepted number has 13 digits, three for the code and ten more, so this input is
  // far past the limit.
  for (int i = 0; i < 200000; ++i) longText += u'1';
  EXPECT_FALSE(XOBRA_IsValidPhoneNumber(longText));
}

TEST(XobraTextFunctionsTest, Logins) {
  XOBRA_CString name, domain;
  EXPECT_TRUE(XOBRA_SplitLogin(S(u"user@host.org"), name, domain));
  EXPECT_EQ(Str(name), u"user");
  EXPECT_EQ(Str(domain), u"host.org");
  // The split is at the first '@'; later ones stay in the domain.
  EXPECT_TRUE(XOBRA_SplitLogin(S(u"a@b@c"), name, domain));
  EXPECT_EQ(Str(name), u"a");
  EXPECT_EQ(Str(domain), u"b@c");
  // Text without '@' still succeeds. The domain held "b@c" from the call before, so the empty
  // result shows that it is cleared.
  EXPECT_TRUE(XOBRA_SplitLogin(S(u"plain"), name, domain));
  EXPECT_EQ(Str(name), u"plain");
  EXPECT_EQ(Str(domain), u"");
  XOBRA_CString self(u"n@d");
  // The same object is input and output, so the function must not read the login again after
  // writing the name.
  XOBRA_SplitLogin(self, self, domain);
  EXPECT_EQ(Str(self), u"n");
  // With an empty domain no '@' is added, so a plain name survives splitting and joining.
  EXPECT_EQ(Str(XOBRA_JoinLogin(u"user", u"")), u"user");
  EXPECT_EQ(Str(XOBRA_JoinLogin(u"user", u"host.org")), u"user@host.org");
}

TEST(XobraTextFunctionsTest, LoginToProfilePath) {
  // The path is built from the first label of the domain and then the name. A domain without a
  // dot, or no domain, gives an empty path.
  EXPECT_EQ(Str(XOBRA_LoginToProfilePath(S(u"n@x.y"))), u"/x/n/");
  EXPECT_EQ(Str(XOBRA_LoginToProfilePath(S(u"n@mail.example.com"))), u"/mail/n/");
  EXPECT_EQ(Str(XOBRA_LoginToProfilePath(S(u"n@xy"))), u"");
  EXPECT_EQ(Str(XOBRA_LoginToProfilePath(S(u"nodomain"))), u"");
  // The national domain is shared state, so it is saved here and set back at the end of the test.
  XOBRA_CString saved = XOBRA_GetNationalMailDomain();
  XOBRA_SetNationalMailDomain(S(u"mail.ua"));
  EXPECT_EQ(Str(XOBRA_LoginToProfilePath(S(u"n@MAIL.ua"))), u"/MAILua/n/");
  EXPECT_EQ(Str(XOBRA_LoginToProfilePath(S(u"n@mail.com"))), u"/mail/n/");
  XOBRA_SetNationalMailDomain(saved);
}

TEST(XobraTextFunctionsTest, GuidTexts) {
  platform::Guid g;
  g.Data1 = 0x12D5E9B3;
  g.Data2 = 0x412C;
  g.Data3 = 0x0381;
  const std::uint8_t d4[8] = {0xB3, 0xF4, 0xAA, 0x68, 0x4B, 0xD7, 0xEC, 0x0C};
  std::copy(d4, d4 + 8, g.Data4);
  EXPECT_EQ(Str(XOBRA_GuidToString(g)), u"12D5E9B3-412C-0381-B3F4AA684BD7EC0C");
  // 32 digits and three dashes make 35: the last 16 digits are one group, unlike the usual
  // 36-character form with a fourth dash.
  EXPECT_EQ(XOBRA_GuidToString(g).GetLength(), 35);
  // Memory order: Data1..Data3 little-endian.
  EXPECT_EQ(Str(XOBRA_GuidToHex(g)), u"b3e9d5122c418103b3f4aa684bd7ec0c");
  // The hex text is read back in the same memory order, so b3e9d512 turns into 0x12D5E9B3 again.
  EXPECT_EQ(XOBRA_HexToGuid(XOBRA_GuidToHex(g)), g);
  EXPECT_TRUE(XOBRA_IsNullGuid(XOBRA_NullGuid()));
  EXPECT_FALSE(XOBRA_IsNullGuid(g));
  // 30 digits: fewer than 16 bytes.
  EXPECT_TRUE(XOBRA_IsNullGuid(XOBRA_HexToGuid(S(u"b3e9d5122c418103b3f4aa684bd7ec"))));
  // 31 digits: the odd last unit is read alone as the 16th byte.
  platform::Guid odd = XOBRA_HexToGuid(S(u"000000000000000000000000000000f"));
  // Fifteen full pairs fill bytes 0 to 14; the single 'f' becomes byte 15, which is Data4[7]
  // because Data4 starts at byte 8.
  EXPECT_EQ(odd.Data4[7], 0x0F);
  // Further bytes are ignored; non-hex pairs give 0 or their hex prefix.
  platform::Guid extra = XOBRA_HexToGuid(S(u"b3e9d5122c418103b3f4aa684bd7ec0c0102"));
  EXPECT_EQ(extra, g);
  platform::Guid junk = XOBRA_HexToGuid(S(u"zz1zFF00000000000000000000000000"));
  // Bad digits do not reject the text: "zz" gives 0, "1z" gives 1 from its valid first digit, and
  // the following "FF" is still read in its own place.
  EXPECT_EQ(junk.ToBytes()[0], 0x00);
  EXPECT_EQ(junk.ToBytes()[1], 0x01);
  EXPECT_EQ(junk.ToBytes()[2], 0xFF);
}

TEST(XobraTextFunctionsTest, MimeHeader) {
  XOBRA_CString letter(u"Subject: hi\nFrom: x\n\nbody");
  EXPECT_EQ(Str(XOBRA_GetMimeHeader(letter, S(u"From"))), u"x");
  EXPECT_EQ(Str(XOBRA_GetMimeHeader(letter, S(u"Subject"))), u"hi");
  // Header names are matched with regard to case, so "from" does not find "From".
  EXPECT_EQ(Str(XOBRA_GetMimeHeader(letter, S(u"from"))), u"");
  EXPECT_EQ(Str(XOBRA_GetMimeHeader(letter, S(u"To"))), u"");
  // No header block without an empty line.
  EXPECT_EQ(Str(XOBRA_GetMimeHeader(S(u"From: x\nTo: y"), S(u"From"))), u"");
  // A CR of a CRLF line end stays in the value; lines without ':' are skipped.
  XOBRA_CString crlf(u"junk line\n  Name  :  v a l \r\n\n\nAfter: no");
  // Spaces around the name and before the value are removed. Those inside the value stay, and so
  // does the one before the CR, since it is not at the end of the value.
  EXPECT_EQ(Str(XOBRA_GetMimeHeader(crlf, S(u"Name"))), u"v a l \r");
  // This line comes after the first empty line, so it belongs to the body and not to the header
  // block.
  EXPECT_EQ(Str(XOBRA_GetMimeHeader(crlf, S(u"After"))), u"");
  // The header block is searched for at most 1000 lines.
  XOBRA_CString many;
  for (int i = 0; i < 1000; ++i) many += u"X-Filler: 1\n";
  many += u"Late: yes\n\n";
  EXPECT_EQ(Str(XOBRA_GetMimeHeader(many, S(u"Late"))), u"");
  // Headers within the limit are still found, even though the empty line that ends the block lies
  // beyond it.
  EXPECT_EQ(Str(XOBRA_GetMimeHeader(many, S(u"X-Filler"))), u"1");
}

}  // namespace
