// The second network's text compiler: its 24-smiley table and code index,
// Compile's first-match rule, and FindLinks over links, smileys and
// addresses, checked against results written out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/chat/link_finder.h"
#include "GUI/chat/simple_text_compiler.h"
#include "tests/support/gui/lexeme_text.h"

namespace simple_text_compiler_test {
namespace {

using GUI::CSimpleTextCompiler;
using platform::make;
using platform::Ref;
using platform::String;
using Texts = std::vector<std::string>;

// Runs the text compiler over hand-made strings and compares the pieces it cuts with expected
// lists. The constructor builds the smiley table, so each test starts with a filled table and
// index. Pieces are turned into short strings: "T:" for plain text, "S:" for a smiley code and
// "L:shown|target" for a link. Compiled goes through Compile alone, which knows smileys, while
// Links goes through FindLinks, which cuts web and mail addresses as well. The other tests read
// the table, the index, the link finder and the markup writer directly.
class SimpleTextCompilerTest : public ::testing::Test {
 protected:
  // compiler_ is declared last but has a default member initializer, which runs before this body,
  // so the object exists by the time its table is built.
  SimpleTextCompilerTest() { compiler_->BuildSmileTable(); }
  Texts Links(const std::u16string& text) { return velkin_test::LexemeTexts(compiler_->FindLinks(String(text))); }
  Texts Compiled(const std::u16string& text) {
    // A fresh list for each call keeps the cases apart, because Compile adds to whatever the list
    // already holds.
    CSimpleTextCompiler::Lexemes lexemes;
    compiler_->Compile(text, lexemes);
    return velkin_test::LexemeTexts(lexemes);
  }
  Ref<CSimpleTextCompiler> compiler_ = make<CSimpleTextCompiler>();
};

TEST_F(SimpleTextCompilerTest, TableHoldsOneGroupOfTwentyFourInPickerOrder) {
  const auto& set = compiler_->GetSmilesSet()->Set();
  ASSERT_EQ(set->Size(), 1u);
  const auto group = set->GetAt(0);
  EXPECT_EQ(group->Width(), 60u);
  EXPECT_EQ(group->Height(), 60u);
  // Position matters here: entry i must be the smiley at index i and must use picture number i +
  // 1. For example, "*DRINK*" at index 12 goes with 013.png.
  const std::vector<std::u16string> codes = {
      u":)",  u":-|", u":(",  u":-P", u":'(",  u"]:->",    u":-\\",    u"[:-}",   u"*THUMBS UP*", u"@}->--", u"@=",
      u"O-)", u"*DRINK*", u":-O", u":X", u":D", u";)", u":-!", u"8)", u":-{}", u":-[", u"*TIRED*", u"*IN LOVE*",
      u">:o"};
  // A wrong count has to stop the test here, since the loop reads the list at every index of
  // codes.
  ASSERT_EQ(group->SmilesList()->Size(), codes.size());
  for (std::uint32_t i = 0; i < codes.size(); ++i) {
    const auto smile = group->SmilesList()->GetAt(i);
    char file[16];
    // The number is padded to three digits, from 001.png for index 0 to 024.png for index 23; that
    // is seven characters and the terminator, well within the 16 of the buffer.
    std::snprintf(file, sizeof file, "%03u.png", i + 1);
    EXPECT_EQ(smile->SmileAlt(), String(codes[i])) << i;
    EXPECT_EQ(smile->SmileImagePath(), String::FromUtf8(std::string("ms-appx:///Resources/Smiles/tazu/menu/") + file));
    EXPECT_EQ(smile->SmileImagePathRtf(), String::FromUtf8(std::string("ms-appx:///Resources/Smiles/tazu/rtf/") + file));
    EXPECT_TRUE(smile->SmileId().IsEmpty());
    EXPECT_FALSE(smile->IsAnimated());
    EXPECT_EQ(smile->Width(), 24u);
    EXPECT_EQ(smile->Height(), 24u);
  }
}

TEST_F(SimpleTextCompilerTest, IndexHasSeventeenPrefixesInOrdinalOrder) {
  const auto& index = compiler_->Index();
  // The key is a code's first two characters. Seven codes share ":-" and two share "*T", so 24
  // codes give 24 - 6 - 1 = 17 keys.
  EXPECT_EQ(index.size(), 17u);
  auto keys = [&](const std::u16string& prefix) {
    std::vector<std::u16string> out;
    // at() throws for a prefix that is not in the index, so a missing key fails the test instead
    // of giving an empty list.
    for (const auto& [code, smile] : index.at(prefix)) out.push_back(code);
    return out;
  };
  EXPECT_EQ(keys(u":-"), (std::vector<std::u16string>{u":-!", u":-O", u":-P", u":-[", u":-\\", u":-{}", u":-|"}));
  EXPECT_EQ(keys(u"*T"), (std::vector<std::u16string>{u"*THUMBS UP*", u"*TIRED*"}));
}

TEST_F(SimpleTextCompilerTest, CompileCutsPlainTextAroundCodes) {
  struct Case {
    std::u16string text;
    Texts expected;
  };
  // A code needs no space around it, as "word:Dword" shows. Text that matches no code stays in one
  // piece: ":-)" is not split after its known prefix.
  const std::vector<Case> cases = {
      {u"", {}},
      {u"a", {"T:a"}},
      {u":)", {"S::)"}},
      {u"a:)b", {"T:a", "S::)", "T:b"}},
      {u":):)", {"S::)", "S::)"}},
      {u"ends in :(", {"T:ends in ", "S::("}},
      {u":-)", {"T::-)"}},                       // known prefix, no code of it fits
      {u"*thumbs up*", {"T:*thumbs up*"}},       // case-sensitive
      {u">:O", {"T:>:O"}},
      {u"so *T", {"T:so *T"}},                    // prefix at the end, no room for a code
      {u"*THUMBS UP*!", {"S:*THUMBS UP*", "T:!"}},
      {u"x:-\\y", {"T:x", "S::-\\", "T:y"}},
      {u"@}->--@=", {"S:@}->--", "S:@="}},
      {u"hi;)8)", {"T:hi", "S:;)", "S:8)"}},
      {u"word:Dword", {"T:word", "S::D", "T:word"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Compiled(c.text), c.expected) << platform::String(c.text).ToUtf8();
}

TEST_F(SimpleTextCompilerTest, CompileAppendsWithoutClearing) {
  CSimpleTextCompiler::Lexemes lexemes;
  // Both calls share one list; if Compile cleared it, the final check would find "S::)" without
  // "T:a".
  compiler_->Compile(u"a", lexemes);
  compiler_->Compile(u":)", lexemes);
  EXPECT_EQ(velkin_test::LexemeTexts(lexemes), (Texts{"T:a", "S::)"}));
}

TEST_F(SimpleTextCompilerTest, SmileyCodeGivesRichTextPicture) {
  auto lexemes = compiler_->FindLinks(u":)");
  ASSERT_EQ(lexemes.size(), 1u);
  auto smile = platform::as<GUI::CSmileLex>(lexemes[0]);
  ASSERT_TRUE(smile);
  EXPECT_EQ(smile->Smile()->SmileImagePathRtf(), u"ms-appx:///Resources/Smiles/tazu/rtf/001.png");
}

TEST_F(SimpleTextCompilerTest, FindLinksCutsAddressesOut) {
  struct Case {
    std::u16string text;
    Texts expected;
  };
  const std::vector<Case> cases = {
      {u"", {}},
      {u"write to john@example.com today",
       {"T:write to ", "L:john@example.com|mailto:john@example.com", "T: today"}},
      {u"John.Doe@Example.com", {"L:John.Doe@Example.com|mailto:John.Doe@Example.com"}},
      {u"a@b.COM", {"L:a@b.COM|mailto:a@b.COM"}},
      {u"x@mail.comx", {"L:x@mail.com|mailto:x@mail.com", "T:x"}},
      {u"x@a.b.c", {"T:x@a.b.c"}},  // neither "c" nor "b." is a top-level name
      {u"x@a.bc.d", {"L:x@a.bc|mailto:x@a.bc", "T:.d"}},
      {u"see www.a.com, ok", {"T:see ", "L:www.a.com,|http://www.a.com,", "T: ok"}},
      {u"(http://a.b/c)", {"T:(", "L:http://a.b/c)|http://a.b/c)"}},
      {u"https://x.org/p?q=1", {"L:https://x.org/p?q=1|https://x.org/p?q=1"}},
      {u"www.a.com/?u=http://b", {"L:www.a.com/?u=http://b|http://www.a.com/?u=http://b"}},
      {u"http://localhost now", {"T:http://localhost now"}},  // no dot: no link
      {u"http:// x.y", {"T:http:// x.y"}},
      {u"www.a.com/:) and :)", {"L:www.a.com/:)|http://www.a.com/:)", "T: and ", "S::)"}},
      {u":) www.a.b :( c@d.org :D",
       {"S::)", "T: ", "L:www.a.b|http://www.a.b", "T: ", "S::(", "T: ", "L:c@d.org|mailto:c@d.org", "T: ", "S::D"}},
      {u"a@b", {"T:a@b"}},
      {u"@example.com", {"T:@example.com"}},
      {u"x@-a.com", {"T:x@-a.com"}},
      {u"Mail.Box@Host.Info.", {"L:Mail.Box@Host.Info|mailto:Mail.Box@Host.Info", "T:."}},
      {u"\U0001F600 www.a.com", {"T:\U0001F600 ", "L:www.a.com|http://www.a.com"}},
      {std::u16string(u"a\0b www.a.com", 13), {std::string("T:a\0b ", 6), "L:www.a.com|http://www.a.com"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Links(c.text), c.expected) << platform::String(c.text).ToUtf8();
}

TEST_F(SimpleTextCompilerTest, SurrogatePairKeepsUtf16Positions) {
  // Two UTF-16 units before the link: the link starts at unit 3.
  const std::u16string text = u"\U0001F600 x@y.com";
  GUI::LinkFinder finder(text);
  auto match = finder.Next(0);
  ASSERT_TRUE(match);
  // The pair fills units 0 and 1 and the space unit 2; counting whole characters would give 2
  // here. The end lies one past the last unit: 3 + 7 = 10, the size of the text.
  EXPECT_EQ(match->begin, 3u);
  EXPECT_EQ(match->end, text.size());
  EXPECT_TRUE(match->email);
}

TEST_F(SimpleTextCompilerTest, WriteSmileMarkupIsTheCode) {
  const auto smile = compiler_->GetSmilesSet()->Set()->GetAt(0)->SmilesList()->GetAt(12);
  EXPECT_EQ(compiler_->WriteSmileMarkup(smile), u"*DRINK*");
  // A null smiley is accepted and gives empty markup.
  EXPECT_TRUE(compiler_->WriteSmileMarkup(nullptr).IsEmpty());
}

}  // namespace
}  // namespace simple_text_compiler_test
