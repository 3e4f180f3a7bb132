// MIME letters of offline messages: required headers, dates, flags, the
// content-type parameters, charsets, quoted boundaries and the part limit.
#include "core/dwex/pop3_letter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LetterText {
  std::u16string headers;
  std::u16string body;
};

// Letter() takes the text before the first colon of each line as the header's name, so a
// replacement key must be spelled exactly like it.
const char16_t* const kHeaders[] = {
    u"From: chat@multi.test",
    u"Sender: author@mail.test",
    u"Subject: hello",
    u"Date: Tue, 15 Nov 2016 08:12:31 GMT",
    u"MIME-Version: 1.0",
    u"Content-Type: multipart/alternative; boundary=b1",
    u"X-DWEX-Version: 1",
    u"X-DWEX-Flags: 80",
    u"X-DWEX-Arch-Id: 1A2B",
};

// The second part's text spans two lines, which tells a line break inside a part from the one in
// front of the next delimiter line.
const char16_t* const kTwoParts =
    u"--b1\n"
    u"Content-Type: text/plain; charset=UTF-16LE\n"
    u"Content-Transfer-Encoding: base64\n"
    u"\n"
    u"aABpAA==\n"
    u"--b1\n"
    u"Content-Type: application/x-dwex-rtf\n"
    u"\n"
    u"line1\n"
    u"line2\n"
    u"--b1--\n";

// The standard headers, with `replace` (name -> whole line, or "" to drop
// the header) applied, then a blank line and the body.
XOBRA_CString Letter(std::initializer_list<std::pair<std::u16string, std::u16string>> replace,
                     std::u16string_view body = kTwoParts) {
  std::u16string text;
  for (const char16_t* line : kHeaders) {
    std::u16string l = line;
    // For "Date: Tue, 15 Nov..." the name is "Date". The colons inside the time do no harm,
    // because find stops at the first one.
    const std::u16string name = l.substr(0, l.find(u':'));
    for (const auto& [key, value] : replace) {
      // An empty value blanks the whole line, and the check below then leaves it out. If a key is
      // given twice, the last value wins.
      if (key == name) l = value;
    }
    if (!l.empty()) text += l + u"\n";
  }
  // Keys that kHeaders lacks, such as X-DWEX-Multichat-Type, are appended after the standard
  // headers. Without this pass they would be lost, as the loop above only rewrites existing lines.
  for (const auto& [key, value] : replace) {
    bool known = false;
    // rfind with position 0 is a "starts with" test. The added colon stops a key that is only the
    // beginning of a longer header name from counting as known.
    for (const char16_t* line : kHeaders) known = known || std::u16string(line).rfind(key + u":", 0) == 0;
    if (!known && !value.empty()) text += value + u"\n";
  }
  // The blank line separates the headers from the body, so it has to come after the appended
  // headers as well.
  text += u"\n";
  text += body;
  return XOBRA_CString(std::u16string_view(text));
}

TEST(Pop3LetterTest, MultipartLetterFieldsAndParts) {
  XOBRA_CPop3Letter letter;
  ASSERT_TRUE(letter.Parse(Letter({})));
  EXPECT_EQ(letter.m_from, XOBRA_CString(u"chat@multi.test"));
  EXPECT_EQ(letter.m_sender, XOBRA_CString(u"author@mail.test"));
  EXPECT_EQ(letter.m_subject, XOBRA_CString(u"hello"));
  EXPECT_EQ(letter.m_mimeVersion, XOBRA_CString(u"1.0"));
  EXPECT_EQ(letter.m_protocolVersion, XOBRA_CString(u"1"));
  EXPECT_EQ(letter.m_type, XOBRA_CString(u"multipart/alternative"));
  EXPECT_EQ(letter.m_boundary, XOBRA_CString(u"b1"));
  // In a multipart letter the charset belongs to the parts, so the letter's own stays empty while
  // the first part reports UTF-16LE.
  EXPECT_TRUE(letter.m_charset.IsEmpty());
  EXPECT_EQ(letter.m_rawFlags, XOBRA_CString(u"80"));
  // The header digits are hexadecimal: "80" gives 128 and "1A2B" below gives 6699. m_rawFlags
  // keeps the text as received.
  EXPECT_EQ(letter.m_flags, 0x80u);
  EXPECT_EQ(letter.m_archiveId, 0x1A2Bu);
  EXPECT_EQ(letter.m_utcDate.wYear, 2016);
  EXPECT_EQ(letter.m_utcDate.wMonth, 11);
  EXPECT_EQ(letter.m_utcDate.wDay, 15);
  EXPECT_EQ(letter.m_utcDate.wHour, 8);
  EXPECT_EQ(letter.m_utcDate.wMinute, 12);
  EXPECT_EQ(letter.m_utcDate.wSecond, 31);
  ASSERT_EQ(letter.GetParts().size(), 2u);
  const auto& first = *letter.GetParts()[0];
  EXPECT_EQ(first.m_rawContentType, XOBRA_CString(u"text/plain; charset=UTF-16LE"));
  EXPECT_EQ(first.m_type, XOBRA_CString(u"text/plain"));
  EXPECT_EQ(first.m_charset, XOBRA_CString(u"UTF-16LE"));
  EXPECT_EQ(first.m_transferEncoding, XOBRA_CString(u"base64"));
  // Parse leaves the base64 text encoded; a user of the part has to decode it according to
  // m_transferEncoding.
  EXPECT_EQ(first.m_text, XOBRA_CString(u"aABpAA=="));
  const auto& second = *letter.GetParts()[1];
  EXPECT_EQ(second.m_type, XOBRA_CString(u"application/x-dwex-rtf"));
  EXPECT_TRUE(second.m_transferEncoding.IsEmpty());
  // The break between the two lines stays, but the one before the closing delimiter is not part of
  // the text.
  EXPECT_EQ(second.m_text, XOBRA_CString(u"line1\nline2"));
  // FindPart compares the whole raw content type, parameters included, so the bare "text/plain"
  // finds nothing. The result is the letter's own part and not a copy, hence the pointer
  // comparison.
  EXPECT_EQ(letter.FindPart(XOBRA_CString(u"text/plain; charset=UTF-16LE")), &first);
  EXPECT_EQ(letter.FindPart(XOBRA_CString(u"text/plain")), nullptr);
}

TEST(Pop3LetterTest, MissingOrBadRequiredItemsFail) {
  // Each case spoils one header of an otherwise good letter, so a failure has one cause. The flags
  // value 400000 comes without an X-DWEX-Multichat-Type line; the next test parses 400080 with
  // one.
  const std::vector<std::pair<std::u16string, std::u16string>> cases = {
      {u"From", u""},
      {u"Date", u""},
      {u"Date", u"Date: someday"},
      {u"Date", u"Date: Tue, 15 Foo 2016 08:12:31 GMT"},
      {u"X-DWEX-Flags", u""},
      {u"Content-Type", u""},
      {u"Content-Type", u"Content-Type: ; boundary=b1"},
      {u"Content-Type", u"Content-Type: text/html; charset=utf-8"},
      {u"Content-Type", u"Content-Type: multipart/alternative"},
      {u"X-DWEX-Flags", u"X-DWEX-Flags: 400000"},
  };
  for (const auto& c : cases) {
    XOBRA_CPop3Letter letter;
    EXPECT_FALSE(letter.Parse(Letter({c}))) << std::string(c.second.begin(), c.second.end());
  }
  XOBRA_CPop3Letter letter;
  // This text has From and Date but no flags, no content type and no blank line to end the
  // headers.
  EXPECT_FALSE(letter.Parse(XOBRA_CString(u"From: a\nDate: Tue, 15 Nov 2016 08:12:31 GMT\n")));
}

TEST(Pop3LetterTest, DateZoneAndGroupChatType) {
  XOBRA_CPop3Letter letter;
  ASSERT_TRUE(letter.Parse(Letter({{u"Date", u"Date: Tue, 15 Nov 2016 08:12:31 +0300"},
                                   {u"X-DWEX-Flags", u"X-DWEX-Flags: 400080"},
                                   {u"X-DWEX-Multichat-Type", u"X-DWEX-Multichat-Type: 0A"}})));
  // The zone offset is subtracted to reach UTC: 08:12:31 +0300 becomes 05:12:31.
  EXPECT_EQ(letter.m_utcDate.wHour, 5);
  EXPECT_EQ(letter.m_flags, 0x400080u);
  // The chat type is hexadecimal too, so "0A" is 10.
  EXPECT_EQ(letter.m_multichatType, 10u);
}

TEST(Pop3LetterTest, SinglePartLettersAndCharsets) {
  XOBRA_CPop3Letter letter;
  // A text/plain letter without a charset is refused even though it has a body.
  EXPECT_FALSE(letter.Parse(Letter({{u"Content-Type", u"Content-Type: text/plain"}}, u"body")));
  // Spaces around ";" and "=" are trimmed, and the trailing field "x", which has no value, is
  // ignored. The same object is used again after the failed parse.
  ASSERT_TRUE(letter.Parse(Letter({{u"Content-Type", u"Content-Type: text/plain ; charset = windows-1251 ;x"},
                                   {u"Content-Transfer-Encoding", u"Content-Transfer-Encoding: 8bit"}},
                                  u"two\nlines")));
  EXPECT_EQ(letter.m_type, XOBRA_CString(u"text/plain"));
  EXPECT_EQ(letter.m_charset, XOBRA_CString(u"windows-1251"));
  ASSERT_EQ(letter.GetParts().size(), 1u);
  // The only part has no header block of its own, so its raw content type is empty; its charset
  // and transfer encoding come from the letter's headers.
  EXPECT_TRUE(letter.GetParts()[0]->m_rawContentType.IsEmpty());
  EXPECT_EQ(letter.GetParts()[0]->m_charset, XOBRA_CString(u"windows-1251"));
  EXPECT_EQ(letter.GetParts()[0]->m_transferEncoding, XOBRA_CString(u"8bit"));
  EXPECT_EQ(letter.GetParts()[0]->m_text, XOBRA_CString(u"two\nlines"));

  // An authorization letter needs no charset but a body.
  ASSERT_TRUE(letter.Parse(Letter({{u"Content-Type", u"Content-Type: application/x-dwex-auth-req"}}, u"AAAA")));
  EXPECT_EQ(letter.GetParts()[0]->m_text, XOBRA_CString(u"AAAA"));
  EXPECT_FALSE(letter.Parse(Letter({{u"Content-Type", u"Content-Type: application/x-dwex-auth-req"}}, u"")));
  // Parsing again starts from nothing.
  EXPECT_TRUE(letter.GetParts().empty());
}

TEST(Pop3LetterTest, QuotedBoundaryKeepsItsQuotesAndMatchesNothing) {
  XOBRA_CPop3Letter letter;
  // With the quotes kept, the delimiter would be --"b1", which none of the --b1 lines equals. No
  // part is found and the parse fails, yet m_boundary stays readable.
  EXPECT_FALSE(letter.Parse(Letter({{u"Content-Type", u"Content-Type: multipart/alternative; boundary=\"b1\""}})));
  EXPECT_EQ(letter.m_boundary, XOBRA_CString(u"\"b1\""));
}

TEST(Pop3LetterTest, PartsWithoutContentTypeOrHeaderEndEndTheList) {
  XOBRA_CPop3Letter letter;
  // The first part here has a header block without a content type, the next one a header block
  // with no blank line after it, and the third no content at all. As no good part precedes them,
  // the letters fail.
  EXPECT_FALSE(letter.Parse(Letter({}, u"--b1\nno header\n\nbody\n--b1--\n")));
  EXPECT_FALSE(letter.Parse(Letter({}, u"--b1\nContent-Type: text/plain\nno blank line\n--b1--\n")));
  EXPECT_FALSE(letter.Parse(Letter({}, u"--b1\n--b1--\n")));
  // A good part before the broken one is enough for success, but reading stops at the broken one:
  // c/d is well formed and still missing from the list.
  ASSERT_TRUE(letter.Parse(Letter({}, u"--b1\nContent-Type: a/b\n\nx\n--b1\nbroken\n--b1\nContent-Type: c/d\n\ny\n--b1--")));
  ASSERT_EQ(letter.GetParts().size(), 1u);
}

TEST(Pop3LetterTest, ALetterOf1005PartsYields1001) {
  std::u16string body;
  for (int i = 0; i < 1005; ++i) body += u"--b1\nContent-Type: text/plain\n\npart\n";
  body += u"--b1--\n";
  XOBRA_CPop3Letter letter;
  ASSERT_TRUE(letter.Parse(Letter({}, body)));
  // The surplus parts are dropped without failing the letter: of 1005 parts the first 1001 remain.
  EXPECT_EQ(letter.GetParts().size(), 1001u);
}

TEST(Pop3LetterTest, ContentTypeSplitsAtMost1000Fields) {
  std::u16string type = u"a/b";
  // "a/b" and 998 parameters make 999 fields. The boundary added below is the 1000th and still
  // read; with one more x=y before it, it is the 1001st and ignored.
  for (int i = 0; i < 998; ++i) type += u"; x=y";
  XOBRA_CString t, charset, boundary;
  ASSERT_TRUE(XOBRA_CPop3Letter::SplitContentType(XOBRA_CString(std::u16string_view(type + u"; boundary=in")), t,
                                                  charset, boundary));
  EXPECT_EQ(boundary, XOBRA_CString(u"in"));
  // The assignment in the argument list clears the "in" left by the first call before the function
  // runs, so a leftover value can't pass for a boundary that was read.
  ASSERT_TRUE(XOBRA_CPop3Letter::SplitContentType(
      XOBRA_CString(std::u16string_view(type + u"; x=y; boundary=out")), t, charset, boundary = XOBRA_CString()));
  EXPECT_TRUE(boundary.IsEmpty());
  // An empty field ends the parameters.
  ASSERT_TRUE(XOBRA_CPop3Letter::SplitContentType(XOBRA_CString(u"a/b;;charset=c"), t, charset, boundary));
  EXPECT_TRUE(charset.IsEmpty());
}

}  // namespace
