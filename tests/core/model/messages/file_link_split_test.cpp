// The split of a chat text around links to shared files: the table of cases,
// a comparison with a regular-expression engine on many small texts, and
// large hostile texts that must be split in linear time.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "core/model/messages/file_link_split.h"
#include "core/model/messages/im_text_message.h"

namespace {

const std::u16string kVelkinHost = u"files.velkin.ua";
const std::u16string kTazuFileHost = u"files.tazu.net";
const std::u16string kTazuWebHost = u"tazu.net";

// A plain copy of one piece of the split, which can be compared and printed. For a link, first is
// the id and second the link as it stood in the text.
struct Part {
  std::int32_t kind;
  std::u16string first;
  std::u16string second;
  bool operator==(const Part& o) const { return kind == o.kind && first == o.first && second == o.second; }
};

// Lets the test library print parts when a comparison fails. It must stay in the same namespace as
// Part, because the library finds it through the argument's type.
std::ostream& operator<<(std::ostream& out, const Part& part) {
  out << "{" << part.kind << ", " << platform::Utf16ToUtf8(part.first) << ", "
      << platform::Utf16ToUtf8(part.second) << "}";
  return out;
}

// A text part carries the same text in both fields, so the expected values must fill both.
Part TextPart(const std::u16string& text) { return {XOBRA_FileLinkText, text, text}; }

class FileLinkSplitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host list is shared by the whole process. It is saved before being replaced and put back
    // in TearDown, so other tests do not see these hosts.
    previous_ = XOBRA_GetFileLinkHosts();
    XOBRA_SetFileLinkHosts({XOBRA_CString(kVelkinHost), XOBRA_CString(kTazuFileHost), XOBRA_CString(kTazuWebHost)});
  }
  void TearDown() override { XOBRA_SetFileLinkHosts(previous_); }

  // Runs the split under test and copies its result into comparable parts. The output is cleared
  // first, so a vector can be reused from call to call.
  static bool Split(const std::u16string& text, std::vector<Part>& parts) {
    XOBRA_CFileLinkParts raw;
    const bool found = XOBRA_CIMTextMessage::SplitFileLinks(XOBRA_CString(std::u16string_view(text)), raw);
    parts.clear();
    for (const auto& part : raw) {
      parts.push_back({part.kind, std::u16string(part.first.View()), std::u16string(part.second.View())});
    }
    return found;
  }

  XOBRA_CFileLinkHosts previous_;
};

// The order of the forms is checked as well as their text: when several forms match inside one
// link, their parts come out in this order.
TEST_F(FileLinkSplitTest, ExpressionsAreTheDocumentedForms) {
  auto patterns = XOBRA_CIMTextMessage::GetFileLinkPatterns();
  ASSERT_EQ(patterns->GetPatterns().size(), 5u);
  // Captures an optional leading space and one of three prefixes, which makes four groups. The
  // space belongs to the match, so it does not appear in the text before the link.
  const std::u16string frame = u"( )?(?:(http:\\/\\/www\\.)|(http:\\/\\/)|(www\\.))";
  // The square brackets make a set of single characters, not a group: the tail stops at white
  // space and at any of ( ? : $ | ). After it only white space or the end of the text is accepted,
  // so a link followed by a parenthesis is no link.
  const std::u16string tail = u"([0-9A-F]+)[^(?:$|\\s|\\n|\\r)]*(?:$|\\s|\\n|\\r)";
  const std::u16string velkin = u"files\\.velkin\\.ua";
  const std::u16string tazuFile = u"files\\.tazu\\.net";
  const std::u16string tazuWeb = u"tazu\\.net";
  const std::vector<std::pair<std::int32_t, std::u16string>> expected = {
      {1, frame + velkin + u"(?:\\/get)?\\/" + tail},
      {1, frame + velkin + u"(?:\\/files)?(?:\\/get\\?fileId\\=)?" + tail},
      {2, frame + tazuFile + u"(?:\\/get)?\\/" + tail},
      {2, frame + tazuWeb + u"(?:\\/files)?\\/" + tail},
      {2, frame + tazuFile + u"(?:\\/files)?(?:\\/get\\?fileId\\=)?" + tail},
  };
  std::u16string combined;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(patterns->GetPatterns()[i].GetKind(), expected[i].first) << i;
    EXPECT_EQ(std::u16string(patterns->GetPatterns()[i].GetExpression().View()), expected[i].second) << i;
    // Each form is wrapped in its own parentheses and joined by a bar, giving (first)|(second) and
    // so on.
    combined += (i ? u"|(" : u"(") + expected[i].second + u")";
  }
  EXPECT_EQ(std::u16string(XOBRA_CIMTextMessage::GetFileLinkExpression().View()), combined);
}

TEST_F(FileLinkSplitTest, TableOfTexts) {
  const std::u16string link = u"www." + kVelkinHost + u"/get/0AF3";
  struct Case {
    const char* name;
    std::u16string text;
    bool found;
    std::vector<Part> parts;
  };
  // In "see link now" the match takes the space on both sides, which leaves "see" and "now". With
  // three spaces in front, the match takes one and two remain as text. After CR LF, the match
  // takes the CR, which stays in the link text because only spaces are trimmed, and the LF left
  // over is blank and dropped.
  const std::vector<Case> cases = {
      {"plain text", u"hello there", false, {TextPart(u"hello there")}},
      {"see link now", u"see " + link + u" now", true, {TextPart(u"see"), {1, u"0AF3", link}, TextPart(u"now")}},
      {"link at the end", u"see " + link, true, {TextPart(u"see"), {1, u"0AF3", link}}},
      {"CR LF after the link", link + u"\r\n", true, {{1, u"0AF3", link + u"\r"}}},
      {"parenthesis after the link", link + u"(", false, {TextPart(link + u"(")}},
      {"question mark in the tail", link + u"?x=1 more", false, {TextPart(link + u"?x=1 more")}},
      {"lower-case id", u"www." + kVelkinHost + u"/get/0af3", true, {{1, u"0af3", u"www." + kVelkinHost + u"/get/0af3"}}},
      {"spaces-only part", u"   " + link, true, {TextPart(u"  "), {1, u"0AF3", link}}},
      {"blank line breaks", u"\r\n\\n\\r" + link + u" \\r\\n", true, {{1, u"0AF3", link}}},
      {"tail after the id", link + u"beef/x.png ok", true,
       {{1, u"0AF3beef", link + u"beef/x.png"}, TextPart(u"ok")}},
      {"upper-case prefix and host", u"HTTP://WWW.FILES.VELKIN.UA/GET/12 x", true,
       {{1, u"12", u"HTTP://WWW.FILES.VELKIN.UA/GET/12"}, TextPart(u"x")}},
      {"file id query form", u"http://" + kVelkinHost + u"/files/get?fileId=ABC", true,
       {{1, u"ABC", u"http://" + kVelkinHost + u"/files/get?fileId=ABC"}}},
      {"tazu file host", u"a http://" + kTazuFileHost + u"/get/77\tb", true,
       {TextPart(u"a"), {2, u"77", u"http://" + kTazuFileHost + u"/get/77\t"}, TextPart(u"b")}},
      {"tazu web host", u"www." + kTazuWebHost + u"/files/9F", true, {{2, u"9F", u"www." + kTazuWebHost + u"/files/9F"}}},
      {"no prefix", kVelkinHost + u"/get/0AF3", false, {TextPart(kVelkinHost + u"/get/0AF3")}},
      {"two links", link + u" " + link, true, {{1, u"0AF3", link}, {1, u"0AF3", link}}},
      // White space beyond ASCII ends the run as well; other letters belong
      // to it.
      {"no-break space after the link", link + u"\u00A0next", true,
       {{1, u"0AF3", link + u"\u00A0"}, TextPart(u"next")}},
      {"ideographic space after the link", link + u"\u3000", true, {{1, u"0AF3", link + u"\u3000"}}},
      {"letter after the id", link + u"\u00E9 x", true, {{1, u"0AF3", link + u"\u00E9"}, TextPart(u"x")}},
      // Only ASCII letters match without regard to case: a dotless i is no i.
      {"dotless i in the host", u"www.f\u0131les.velkin.ua/get/1", false,
       {TextPart(u"www.f\u0131les.velkin.ua/get/1")}},
      // A second link inside the run after the first one's id: the match is
      // one, but each form finds itself in it.
      {"second form inside the tail", link + u"www." + kTazuFileHost + u"/get/5 ", true,
       {{1, u"0AF3", link + u"www." + kTazuFileHost + u"/get/5"},
        {2, u"5", link + u"www." + kTazuFileHost + u"/get/5"}}},
  };
  for (const auto& c : cases) {
    std::vector<Part> parts;
    // The flag and the parts are checked separately: a text without a link returns false but still
    // yields its text as a part.
    EXPECT_EQ(Split(c.text, parts), c.found) << c.name;
    EXPECT_EQ(parts, c.parts) << c.name;
  }
}

// Blank text is dropped between links. Only line breaks count, either real ones or those spelled
// as a backslash and a letter; they are removed in a fixed order and nothing may remain.
TEST_F(FileLinkSplitTest, BlankRule) {
  EXPECT_TRUE(XOBRA_CFileLinkPatterns::IsBlank(u""));
  EXPECT_TRUE(XOBRA_CFileLinkPatterns::IsBlank(u"\r\n\r"));
  EXPECT_TRUE(XOBRA_CFileLinkPatterns::IsBlank(u"\\n\\r"));
  // A CR between backslash and n goes first, which joins them.
  EXPECT_TRUE(XOBRA_CFileLinkPatterns::IsBlank(u"\\\rn"));
  // One pass per sequence: what joins after a removal stays.
  EXPECT_FALSE(XOBRA_CFileLinkPatterns::IsBlank(u"\\\\nn"));
  // Spaces and tabs are content under this rule, which is why a part made of spaces survives in
  // the table above. The spelled forms are also case-sensitive.
  EXPECT_FALSE(XOBRA_CFileLinkPatterns::IsBlank(u" "));
  EXPECT_FALSE(XOBRA_CFileLinkPatterns::IsBlank(u"\t"));
  EXPECT_FALSE(XOBRA_CFileLinkPatterns::IsBlank(u"\\N"));
}

// --- comparison with a regular-expression engine on small texts ---

// The texts of this comparison are ASCII, so the reference works on bytes.
std::string Bytes(std::u16string_view text) {
  // Each unit is cut to one byte, which loses nothing only because the texts are ASCII.
  std::string out;
  for (const char16_t c : text) out.push_back(static_cast<char>(c));
  return out;
}
std::u16string Units(const std::string& text) { return std::u16string(text.begin(), text.end()); }

bool ReferenceBlank(std::string text) {
  // The order decides the result. Removing CR first can join a backslash and an n, which the third
  // pass then removes.
  for (const std::string what : {"\r", "\n", "\\n", "\\r"}) {
    // The output is built separately from the input, so a sequence that forms only through a
    // removal is not seen in the same pass: a backslash, backslash, n, n leaves backslash n
    // behind.
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
      if (text.compare(i, what.size(), what) == 0) {
        i += what.size();
      } else {
        out.push_back(text[i++]);
      }
    }
    text = out;
  }
  return text.empty();
}

// Only spaces are trimmed. A CR or tab that ended the match stays in the link text, as the table
// of texts expects.
std::string TrimSpaces(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The split done with std::regex, step by step as the algorithm reads.
struct ReferenceExpressions {
  ReferenceExpressions() {
    // Case is ignored for the whole expression, so the id set A to F accepts lower-case digits as
    // well.
    const auto flags = std::regex_constants::ECMAScript | std::regex_constants::icase;
    // The reference uses the expressions of the code under test, so it checks the matching and not
    // the expressions. Those are fixed by the test of the documented forms.
    auto patterns = XOBRA_CIMTextMessage::GetFileLinkPatterns();
    combined = std::regex(Bytes(patterns->GetExpression().View()), flags);
    for (const auto& pattern : patterns->GetPatterns()) {
      each.emplace_back(pattern.GetKind(), std::regex(Bytes(pattern.GetExpression().View()), flags));
    }
  }
  std::regex combined;
  std::vector<std::pair<std::int32_t, std::regex>> each;
};

bool ReferenceSplit(const ReferenceExpressions& expressions, const std::u16string& text, std::vector<Part>& parts) {
  const std::regex& combined = expressions.combined;
  const auto& each = expressions.each;
  parts.clear();
  bool found = false;
  std::string s = Bytes(text);
  std::smatch match;
  while (std::regex_search(s, match, combined)) {
    // A copy, because the inner matches refer to this string and s is replaced at the end of the
    // round.
    const std::string whole = match.str(0);
    const std::string linkText = TrimSpaces(whole);
    const std::string before = s.substr(0, match.position(0));
    if (!ReferenceBlank(before)) parts.push_back(TextPart(Units(before)));
    // Every form searches the whole match again, so one match can give several parts. They share
    // the link text but have their own ids.
    for (const auto& [kind, expression] : each) {
      std::smatch inner;
      if (!std::regex_search(whole, inner, expression)) continue;
      // The id is the last group of each form: four groups for space and prefix come first, so it
      // is number 5 of 0 to 5.
      parts.push_back({kind, Units(TrimSpaces(inner[inner.size() - 1].str())), Units(linkText)});
      found = true;
    }
    // Going on with the rest always makes progress, since a match contains at least a prefix, a
    // host and an id digit.
    s = match.suffix().str();
  }
  if (!ReferenceBlank(s)) parts.push_back(TextPart(Units(s)));
  return found;
}

TEST_F(FileLinkSplitTest, AgreesWithRegularExpressionsOnRandomTexts) {
  // Pieces of links mixed with separators, so random joins often give near misses such as a
  // missing prefix, an empty id or a forbidden character in the tail.
  const std::vector<std::u16string> tokens = {
      u"www.", u"WWW.", u"http://", u"http://www.", u"Http://", kVelkinHost, kTazuFileHost, kTazuWebHost,
      u"/get/", u"/get", u"/files", u"/files/", u"/get?fileId=", u"/GET/", u"0AF3", u"0af3", u"9", u"be",
      u"Z", u"x", u"g", u" ", u"  ", u"\r\n", u"\n", u"\r", u"\t", u"\\n", u"(", u")", u"?", u":", u"$", u"|",
      u".", u"/", u"w", u"h", u"="};
  // A fixed seed makes a failing text come up again on the next run with the same library.
  std::mt19937 random(20240607);
  std::uniform_int_distribution<std::size_t> pick(0, tokens.size() - 1);
  std::uniform_int_distribution<int> count(1, 14);
  const ReferenceExpressions expressions;
  int withLinks = 0;
  for (int round = 0; round < 3000; ++round) {
    std::u16string text;
    // Half of the texts are built around a link, so both outcomes are common.
    if (round % 2 == 0) {
      const std::vector<std::u16string> prefixes = {u"", u" "};
      const std::vector<std::u16string> schemes = {u"www.", u"http://", u"http://www."};
      const std::vector<std::u16string> hosts = {kVelkinHost, kTazuFileHost, kTazuWebHost};
      const std::vector<std::u16string> paths = {u"/get/", u"/", u"/files/", u"/files", u"/get?fileId=",
                                                 u"/files/get?fileId=", u""};
      // The empty id and the empty path make some of the built links incomplete, so these rounds
      // also cover texts that must not match.
      const std::vector<std::u16string> ids = {u"0AF3", u"be", u"7", u""};
      text += tokens[pick(random)];
      text += prefixes[random() % prefixes.size()] + schemes[random() % schemes.size()] +
              hosts[random() % hosts.size()] + paths[random() % paths.size()] + ids[random() % ids.size()];
    }
    for (int n = count(random); n > 0; --n) text += tokens[pick(random)];
    std::vector<Part> expected;
    std::vector<Part> actual;
    const bool expectedFound = ReferenceSplit(expressions, text, expected);
    const bool actualFound = Split(text, actual);
    withLinks += expectedFound ? 1 : 0;
    // Stops at the first difference and prints the text, which is all that is needed to repeat the
    // case.
    ASSERT_EQ(actualFound, expectedFound) << platform::Utf16ToUtf8(text);
    ASSERT_EQ(actual, expected) << platform::Utf16ToUtf8(text);
  }
  // Guards against empty agreement: if hardly any text held a link, both sides would agree without
  // testing the link code. Of the 3000 rounds 1500 are built around a link.
  EXPECT_GT(withLinks, 400);
}

// --- large hostile texts (each would take far longer than the suite's time
// limit if matching were not linear) ---

constexpr std::size_t kMegabyte = 1 << 20;

// Adds whole pieces until the length is reached. The result can be longer than asked by less than
// one piece, which the reservation allows for.
std::u16string Repeat(const std::u16string& piece, std::size_t length) {
  std::u16string text;
  text.reserve(length + piece.size());
  while (text.size() < length) text += piece;
  return text;
}

TEST_F(FileLinkSplitTest, LongIdWithoutEndIsNoLink) {
  // The parenthesis at the end rules out a match. A backtracking engine would then try each
  // shorter id and scan the remaining digits again, which takes quadratic time.
  const std::u16string text = u"www." + kVelkinHost + u"/get/" + std::u16string(kMegabyte, u'0') + u"(";
  std::vector<Part> parts;
  EXPECT_FALSE(Split(text, parts));
  ASSERT_EQ(parts.size(), 1u);
  // The text must come back whole: a failed link may not cost any characters.
  EXPECT_EQ(parts[0].first.size(), text.size());
}

TEST_F(FileLinkSplitTest, ManyLinkStartsInOneRunAreNoLinks) {
  // Every start shares the same run, which ends at a parenthesis.
  const std::u16string text = Repeat(u"www." + kVelkinHost + u"/0", kMegabyte) + u"(";
  std::vector<Part> parts;
  // Each start looks valid up to the shared end of the run. Scanning to that end anew from every
  // start would again be quadratic.
  EXPECT_FALSE(Split(text, parts));
  ASSERT_EQ(parts.size(), 1u);
}

TEST_F(FileLinkSplitTest, MixedPrefixesInOneRunAreNoLinks) {
  const std::u16string text =
      Repeat(u"http://www." + kVelkinHost + u"/files/get?fileId=1www." + kTazuWebHost + u"/2", kMegabyte) + u")";
  std::vector<Part> parts;
  EXPECT_FALSE(Split(text, parts));
  ASSERT_EQ(parts.size(), 1u);
}

TEST_F(FileLinkSplitTest, MegabyteOfLinks) {
  const std::u16string link = u"www." + kVelkinHost + u"/get/0AF3";
  const std::u16string text = Repeat(link + u" ", kMegabyte);
  std::vector<Part> parts;
  EXPECT_TRUE(Split(text, parts));
  // The space after a link belongs to its match, so no text parts appear and each piece gives one
  // part. A piece has 29 units, which makes 36158 links.
  EXPECT_EQ(parts.size(), text.size() / (link.size() + 1));
  EXPECT_EQ(parts.back(), (Part{1, u"0AF3", link}));
}

TEST_F(FileLinkSplitTest, MegabyteOfSpacesAndBreaks) {
  std::vector<Part> parts;
  EXPECT_FALSE(Split(std::u16string(kMegabyte, u' '), parts));
  // Spaces are not blank, so they stay as one text part.
  EXPECT_EQ(parts.size(), 1u);
  EXPECT_FALSE(Split(Repeat(u"\r\n\\n", kMegabyte), parts));
  // Real and spelled line breaks are all removed, which leaves no part at all.
  EXPECT_TRUE(parts.empty());
  // Prefixes without a host: many possible starts, no link, and the text stays in one part.
  EXPECT_FALSE(Split(Repeat(u"www.", kMegabyte), parts));
  EXPECT_EQ(parts.size(), 1u);
}

}  // namespace
