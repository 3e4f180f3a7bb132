// The link finder agrees with a backtracking ECMAScript engine running the
// same pattern text (leftmost start, e-mail alternative first, the engine's
// first greedy path), over many generated texts and a few built by hand.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "GUI/chat/link_finder.h"
#include "platform/core/string.h"
#include "tests/support/text_fuzz_texts.h"

namespace link_finder_test {
namespace {

using GUI::LinkFinder;

// Every match of the text, in order, as "begin-end:e" (e-mail) or ":w".
std::string OurMatches(const std::u16string& text) {
  // Units of the result are half-open offsets: a web match over the first nine characters would
  // read "0-9:w ". Each search resumes at the end of the last match, so matches come out in order
  // and cannot overlap.
  std::string out;
  LinkFinder finder(text);
  std::size_t p = 0;
  while (auto m = finder.Next(p)) {
    out += std::to_string(m->begin) + "-" + std::to_string(m->end) + (m->email ? ":e " : ":w ");
    p = m->end;
  }
  return out;
}

std::string EngineMatches(const std::wregex& pattern, const std::u16string& text) {
  const std::wstring wide = velkin_test::Wide(text);
  std::string out;
  std::size_t p = 0;
  std::wsmatch m;
  // The engine searches the rest of the text from p, so position(0) counts from there and p is
  // added back. The loop moves on by the length of a match, so it relies on the pattern matching
  // at least one character.
  while (p < wide.size() && std::regex_search(wide.cbegin() + static_cast<std::ptrdiff_t>(p), wide.cend(), m, pattern)) {
    const std::size_t begin = p + static_cast<std::size_t>(m.position(0));
    const std::size_t end = begin + static_cast<std::size_t>(m.length(0));
    // Group 1 is the e-mail alternative; when it took no part in the match, the link is a web
    // address.
    out += std::to_string(begin) + "-" + std::to_string(end) + (m[1].matched ? ":e " : ":w ");
    p = end;
  }
  return out;
}

TEST(LinkFinderTest, AgreesWithTheRegularExpressionEngine) {
  const std::wregex pattern(velkin_test::Wide(LinkFinder::LinkPattern()), std::regex::ECMAScript);
  // A fixed seed gives the same texts on every run, and the first disagreement stops the loop and
  // prints its text, so a failure can be repeated.
  velkin_test::TextPieces texts(20261218);
  for (int i = 0; i < 100000; ++i) {
    const std::u16string text = texts.Next();
    ASSERT_EQ(OurMatches(text), EngineMatches(pattern, text)) << platform::String(text).ToUtf8();
  }
}

TEST(LinkFinderTest, HandPickedTextsAgreeWithTheEngine) {
  const std::wregex pattern(velkin_test::Wide(LinkFinder::LinkPattern()), std::regex::ECMAScript);
  // The labels of 63 and 64 letters stand on both sides of the DNS limit for one label.
  const std::u16string cases[] = {
      u"a.b@c.d.e.museumx", u"x@a-b.c-d.travel", u"x@" + std::u16string(63, u'a') + u".com",
      u"x@" + std::u16string(64, u'a') + u".com", u"www.a.", u"www.a. b", u"www..", u"http://a.b@c.com",
      u"a@b.co.uk", u"mail@www.site.com", u"https://a.b\tc", u"'quoted'@x.org", u"x@y.z1",
  };
  for (const auto& text : cases) EXPECT_EQ(OurMatches(text), EngineMatches(pattern, text)) << platform::String(text).ToUtf8();
}

TEST(LinkFinderTest, AddressOfAMatch) {
  EXPECT_EQ(LinkFinder::Address(u"a@b.com", true), u"mailto:a@b.com");
  EXPECT_EQ(LinkFinder::Address(u"www.a.com", false), u"http://www.a.com");
  EXPECT_EQ(LinkFinder::Address(u"http://a.com", false), u"http://a.com");
  EXPECT_EQ(LinkFinder::Address(u"https://a.com", false), u"https://a.com");
  EXPECT_EQ(LinkFinder::Address(u"www.a.com/?u=http://b", false), u"http://www.a.com/?u=http://b");
}

}  // namespace
}  // namespace link_finder_test
