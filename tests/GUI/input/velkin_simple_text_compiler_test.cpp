// The own network's smiley table (groups, order, sizes, addresses, alt
// texts), its markup writer and Compile, checked against results written
// out by hand, and the markup finder against a regular-expression engine.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "GUI/input/smile_markup.h"
#include "GUI/input/velkin_simple_text_compiler.h"
#include "tests/support/gui/lexeme_text.h"
#include "tests/support/gui/scoped_string_table.h"
#include "tests/support/text_fuzz_texts.h"

namespace velkin_simple_text_compiler_test {
namespace {

using GUI::CSmile;
using GUI::VelkinSimpleTextCompiler;
using platform::make;
using platform::Ref;
using platform::String;
using Texts = std::vector<std::string>;

// The string table is written before the smiley table is built, so the alt texts are in place
// whichever moment they are read. GoogleTest makes a fresh fixture for each test, so no test sees
// a table that another one changed.
class VelkinSimpleTextCompilerTest : public ::testing::Test {
 protected:
  VelkinSimpleTextCompilerTest() {
    strings_.Write("en-US", {{"SMILE_ALT_ID_400", "angel"}, {"SMILE_ALT_ID_227", "smile"}, {"SMILE_ALT_ID_300", ""}});
    compiler_->BuildSmileTable();
  }
  // Gives a null Ref for an id that the map lacks. Tests use that to check absence, and must check
  // presence before they dereference the result.
  Ref<CSmile> ById(const std::u16string& id) {
    auto it = compiler_->Smiles().find(id);
    return it == compiler_->Smiles().end() ? nullptr : it->second;
  }
  // Runs Compile and flattens its lexemes to short strings: "T:" with plain text, "V:" with a
  // smiley id, "L:" with the shown link, a bar and its target. The tests compare whole lists, so a
  // split or merged text run counts as a difference.
  Texts Compiled(const std::u16string& text) {
    VelkinSimpleTextCompiler::Lexemes lexemes;
    compiler_->Compile(text, lexemes);
    return velkin_test::LexemeTexts(lexemes);
  }

  // Declared before the compiler, so it is constructed first and destroyed last.
  velkin_test::ScopedStringTable strings_;
  Ref<VelkinSimpleTextCompiler> compiler_ = make<VelkinSimpleTextCompiler>();
};

TEST_F(VelkinSimpleTextCompilerTest, ElevenGroupsInPickerOrderWithTheirCells) {
  struct Group {
    const char* folder;
    std::uint32_t width, height, count;
  };
  // Width and height belong to the group's cell, not to a picture: set05 has cells of 60 by 40,
  // while its smiley 617 measures 48 by 32. The counts add up to the 249 checked at the end.
  const std::vector<Group> expected = {{"set03", 40, 40, 33},    {"set04", 70, 40, 16},
                                       {"set05", 60, 40, 20},    {"set06", 80, 40, 16},
                                       {"koloboks", 51, 40, 43}, {"8march", 80, 60, 15},
                                       {"valentine", 80, 60, 9}, {"tazu6.0-emoticons", 40, 40, 27},
                                       {"cat", 80, 80, 6},       {"animated", 40, 40, 32},
                                       {"static_png", 40, 40, 32}};
  const auto& set = compiler_->GetSmilesSet()->Set();
  // An assertion, because the loop below indexes the set by the expected positions.
  ASSERT_EQ(set->Size(), expected.size());
  std::size_t total = 0;
  std::set<std::u16string> ids;
  for (std::uint32_t g = 0; g < expected.size(); ++g) {
    const auto group = set->GetAt(g);
    EXPECT_EQ(group->Width(), expected[g].width) << expected[g].folder;
    EXPECT_EQ(group->Height(), expected[g].height) << expected[g].folder;
    ASSERT_EQ(group->SmilesList()->Size(), expected[g].count) << expected[g].folder;
    const std::string prefix = std::string("ms-appx:///Resources/Smiles/velkin/") + expected[g].folder + "/";
    for (const Ref<CSmile>& smile : *group->SmilesList()) {
      // Searching backwards from position 0 can match only at the start, so this is a starts-with
      // test without a scan of the rest.
      EXPECT_EQ(smile->SmileImagePath().ToUtf8().rfind(prefix, 0), 0u) << smile->SmileImagePath().ToUtf8();
      EXPECT_EQ(smile->SmileImagePath(), smile->SmileImagePathRtf());
      EXPECT_EQ(ById(smile->SmileId().Str()), smile);  // the map holds the same object
      ids.insert(smile->SmileId().Str());
      ++total;
    }
  }
  // Three views of one number. The total counts list entries and the set counts distinct ids, so
  // their equality means that no id sits in two places. The map having the same size means it
  // holds no smiley that the picker leaves out.
  EXPECT_EQ(total, 249u);
  EXPECT_EQ(ids.size(), 249u);
  EXPECT_EQ(compiler_->Smiles().size(), 249u);
}

TEST_F(VelkinSimpleTextCompilerTest, SpotRowsOfTheTable) {
  struct Row {
    const char16_t* id;
    const char16_t* uri;
    std::uint32_t width, height;
    bool animated;
  };
  // The rows mix GIF pictures, which count as animated, with BMP pictures, which do not. Several
  // sizes differ from the group's cell: 836 is 35 by 24 in a 51 by 40 cell.
  const std::vector<Row> rows = {
      {u"400", u"ms-appx:///Resources/Smiles/velkin/set03/angel.gif", 40, 40, true},
      {u"431", u"ms-appx:///Resources/Smiles/velkin/set03/boian.bmp", 40, 40, false},
      {u"617", u"ms-appx:///Resources/Smiles/velkin/set05/s017.gif", 48, 32, true},
      {u"719", u"ms-appx:///Resources/Smiles/velkin/set06/s019.gif", 48, 32, true},
      {u"836", u"ms-appx:///Resources/Smiles/velkin/koloboks/kiss.gif", 35, 24, true},
      {u"810", u"ms-appx:///Resources/Smiles/velkin/tazu6.0-emoticons/Kissing.gif", 37, 22, true},
      {u"300", u"ms-appx:///Resources/Smiles/velkin/static_png/smiles_murmansk_03.bmp", 40, 40, false},
      {u"331", u"ms-appx:///Resources/Smiles/velkin/static_png/smiles_murmansk_70.bmp", 40, 40, false},
      {u"504", u"ms-appx:///Resources/Smiles/velkin/set04/s004.gif", 64, 32, true},
      {u"801", u"ms-appx:///Resources/Smiles/velkin/cat/cat_attack.gif", 65, 65, true},
  };
  for (const auto& row : rows) {
    auto smile = ById(row.id);
    // Stops here on an unknown id, since the checks below dereference the smiley.
    ASSERT_TRUE(smile) << String(row.id).ToUtf8();
    EXPECT_EQ(smile->SmileImagePath(), row.uri);
    EXPECT_EQ(smile->Width(), row.width) << String(row.id).ToUtf8();
    EXPECT_EQ(smile->Height(), row.height) << String(row.id).ToUtf8();
    EXPECT_EQ(smile->IsAnimated(), row.animated) << String(row.id).ToUtf8();
  }
  // Ids the table must not have. Compile depends on this for 906, whose markup falls back to its
  // alt text.
  EXPECT_FALSE(ById(u"906"));
  EXPECT_FALSE(ById(u"701"));
  // The id map says nothing about picker positions, so these are read from the set itself, with
  // indexes counted from zero.
  const auto& set = compiler_->GetSmilesSet()->Set();
  EXPECT_EQ(set->GetAt(2)->SmilesList()->GetAt(4)->SmileId(), u"617");  // set05, fifth
  EXPECT_EQ(set->GetAt(3)->SmilesList()->GetAt(0)->SmileId(), u"719");  // set06, first
}

TEST_F(VelkinSimpleTextCompilerTest, AltTextsComeFromTheStringTable) {
  EXPECT_EQ(ById(u"400")->SmileAlt(), u"angel");
  // The fixture writes no string for 401 and an empty one for 300. Both must end in the same
  // fallback word, so an empty alt text never reaches the markup from here.
  EXPECT_EQ(ById(u"401")->SmileAlt(), u"unknown");  // missing
  EXPECT_EQ(ById(u"300")->SmileAlt(), u"unknown");  // empty
}

TEST_F(VelkinSimpleTextCompilerTest, BuildOrderDiffersFromPickerOrder) {
  const auto build = VelkinSimpleTextCompiler::BuildOrder();
  std::vector<std::u16string> folders;
  for (const auto& g : build) folders.push_back(g.folder);
  // The picker shows 8march sixth, yet it is built first; static_png comes last in both orders.
  EXPECT_EQ(folders, (std::vector<std::u16string>{u"8march", u"valentine", u"tazu6.0-emoticons", u"koloboks", u"cat",
                                                  u"set06", u"set05", u"set04", u"set03", u"animated",
                                                  u"static_png"}));
}

TEST_F(VelkinSimpleTextCompilerTest, WritesTheMarkup) {
  auto smile = ById(u"227");
  ASSERT_TRUE(smile);
  const String markup = compiler_->WriteSmileMarkup(smile);
  EXPECT_EQ(markup, u"<SMILE>id=227 alt=':smile:'</SMILE>");
  // The round trip: what the writer produces must be readable by Compile and lead back to the same
  // id.
  EXPECT_EQ(Compiled(markup.Str()), (Texts{"V:227"}));
  // A smiley without id and alt text still gets the full frame with empty slots, while a null one
  // gives an empty string.
  EXPECT_EQ(compiler_->WriteSmileMarkup(make<CSmile>(u"ms-appx:///a", u"ms-appx:///a", String())),
            u"<SMILE>id= alt='::'</SMILE>");
  EXPECT_TRUE(compiler_->WriteSmileMarkup(nullptr).IsEmpty());
}

TEST_F(VelkinSimpleTextCompilerTest, CompileTurnsMarkupIntoSmileys) {
  struct Case {
    std::u16string text;
    Texts expected;
  };
  // Whitespace may surround the keys and equals signs, the id may be bare or in repeated quotes,
  // and no space is needed before alt. The tag's case matters, and an empty id, an empty alt or a
  // quote inside the alt spoils the match; the text then stays whole in one lexeme. A well-formed
  // markup with an unknown id gives its alt text instead. Ids compare as strings, so 0400 is not
  // 400.
  const std::vector<Case> cases = {
      {u"", {}},
      {u"plain", {"T:plain"}},
      {u"a<SMILE>id=400 alt=':angel:'</SMILE>b", {"T:a", "V:400", "T:b"}},
      {u"<SMILE>id='906' alt=':jealousy:'</SMILE>", {"T::jealousy:"}},
      {u"<SMILE> id = 400 alt = ':x:'</SMILE>", {"V:400"}},
      {u"<SMILE>\tid\n=\r\n''400''  alt=\t':x:'</SMILE>", {"V:400"}},
      {u"<SMILE>id=400alt=':x:'</SMILE>", {"V:400"}},
      {u"x<SMILE>id=400 alt=''</SMILE>y", {"T:x<SMILE>id=400 alt=''</SMILE>y"}},
      {u"<smile>id=400 alt=':a:'</smile>", {"T:<smile>id=400 alt=':a:'</smile>"}},
      {u"<SMILE>id=400 alt=':a:'</SMILE><SMILE>id=227 alt=':b:'</SMILE>", {"V:400", "V:227"}},
      {u"<SMILE>id=0400 alt=':angel:'</SMILE>", {"T::angel:"}},
      {u"<SMILE>id=400 alt=':it's:'</SMILE>", {"T:<SMILE>id=400 alt=':it's:'</SMILE>"}},
      {u"<SMILE>id=400 alt=':a:", {"T:<SMILE>id=400 alt=':a:"}},
      {u"<SMILE>id=400 alt=':a:'</SMILE", {"T:<SMILE>id=400 alt=':a:'</SMILE"}},
      {u"<SMILE>id= alt=':a:'</SMILE>", {"T:<SMILE>id= alt=':a:'</SMILE>"}},
      {u"<SMILE><SMILE>id=400 alt=':a:'</SMILE>", {"T:<SMILE>", "V:400"}},
      {u":) *DRINK*", {"T::) *DRINK*"}},  // the second network's codes are text here
  };
  for (const auto& c : cases) EXPECT_EQ(Compiled(c.text), c.expected) << String(c.text).ToUtf8();
}

TEST_F(VelkinSimpleTextCompilerTest, FindLinksComposesLinksAndMarkup) {
  // Links and markup are found in one pass over the text, and the single space between them
  // survives as a lexeme of its own.
  EXPECT_EQ(velkin_test::LexemeTexts(compiler_->FindLinks(u"see www.a.com <SMILE>id=400 alt=':angel:'</SMILE> ok")),
            (Texts{"T:see ", "L:www.a.com|http://www.a.com", "T: ", "V:400", "T: ok"}));
  auto lexemes = compiler_->FindLinks(u"<SMILE>id=400 alt=':angel:'</SMILE>");
  ASSERT_EQ(lexemes.size(), 1u);
  // The text of a smiley lexeme is its alt with the colons, not the markup it came from.
  EXPECT_EQ(lexemes[0]->GetText(), u":angel:");
}

// Every markup of the text, in order, as "begin-end id alt;".
std::string OurMarkups(const std::u16string& text) {
  std::string out;
  std::size_t p = 0;
  // The search resumes at the end of the last match, so matches never overlap. The offsets count
  // from the start of the whole text.
  while (auto m = GUI::FindSmileMarkup(text, p)) {
    out += std::to_string(m->begin) + "-" + std::to_string(m->end) + " " + String(m->id).ToUtf8() + " " +
           String(m->alt).ToUtf8() + ";";
    p = m->end;
  }
  return out;
}

// Writes the engine's matches in the same format as OurMarkups. Offsets found in the wide text cut
// pieces from the UTF-16 text, so the widening must keep one wide character for each code unit.
std::string EngineMarkups(const std::wregex& pattern, const std::u16string& text) {
  const std::wstring wide = velkin_test::Wide(text);
  std::string out;
  std::size_t p = 0;
  std::wsmatch m;
  auto narrow = [&](std::size_t at, std::size_t n) { return String(std::u16string_view(text).substr(at, n)).ToUtf8(); };
  while (p < wide.size() && std::regex_search(wide.cbegin() + static_cast<std::ptrdiff_t>(p), wide.cend(), m, pattern)) {
    // The engine counts positions from where this search began, so p is added back: with p at 10
    // and a position of 3, the match begins at 13.
    const std::size_t begin = p + static_cast<std::size_t>(m.position(0));
    const std::size_t end = begin + static_cast<std::size_t>(m.length(0));
    // The first capture group is the id and the second is the alt text.
    out += std::to_string(begin) + "-" + std::to_string(end) + " " +
           narrow(p + static_cast<std::size_t>(m.position(1)), static_cast<std::size_t>(m.length(1))) + " " +
           narrow(p + static_cast<std::size_t>(m.position(2)), static_cast<std::size_t>(m.length(2))) + ";";
    p = end;
  }
  return out;
}

std::u16string Markup(std::mt19937& rng, velkin_test::TextPieces& texts) {
  // Picks one piece with equal chance for each entry, so a piece listed twice is twice as likely.
  // In the whitespace list the empty piece has two chances in five and the spoiling "x" has one.
  auto pick = [&](std::initializer_list<const char16_t*> pieces) {
    std::uniform_int_distribution<std::size_t> d(0, pieces.size() - 1);
    return std::u16string(pieces.begin()[d(rng)]);
  };
  auto ws = [&] { return pick({u"", u"", u" ", u"\t\n ", u"x"}); };
  auto quotes = [&] { return pick({u"", u"", u"'", u"''", u"a"}); };
  // The slots follow the order of a real markup. The alt slot may hold a quote or a complete inner
  // markup; its quotes break the outer one and leave the inner one as a candidate.
  return texts.Next(2) + pick({u"<SMILE>", u"<SMILE>", u"<SMILE><SMILE>", u"<smile>"}) + ws() + pick({u"id", u"id", u"ID"}) +
         ws() + u"=" + ws() + quotes() + pick({u"400", u"0", u"227", u"", u"4a"}) + quotes() + ws() +
         pick({u"alt", u"alt", u"at"}) + ws() + u"=" + ws() + pick({u"'", u"'", u""}) +
         pick({u":a:", u":a:", u"", u"it's", u"<SMILE>id=1 alt='b'</SMILE>"}) +
         pick({u"'</SMILE>", u"'</SMILE>", u"'</SMILE", u"</SMILE>"}) + texts.Next(2);
}

TEST(SmileMarkupTest, AgreesWithTheRegularExpressionEngine) {
  // Fixed seeds make a failing text come up again on the next run of the same build.
  std::mt19937 rng(77);
  // The engine runs the pattern that the product code publishes, so the finder is held to that
  // pattern and not to a copy kept here.
  const std::wregex pattern(velkin_test::Wide(GUI::SmileMarkupPattern()), std::regex::ECMAScript);
  velkin_test::TextPieces texts(1812);
  int markups = 0;
  for (int i = 0; i < 100000; ++i) {
    std::u16string text = texts.Next(8);
    // Half the texts are built around a markup with slots filled from small
    // lists of right and wrong pieces, so that many match and many nearly do.
    if (i % 2 == 0) text = Markup(rng, texts);
    const std::string ours = OurMarkups(text);
    ASSERT_EQ(ours, EngineMarkups(pattern, text)) << String(text).ToUtf8();
    // Adds one for each text with at least one markup, however many it holds.
    markups += !ours.empty();
  }
  EXPECT_GT(markups, 5000);  // the generator reaches the matching paths
}

}  // namespace
}  // namespace velkin_simple_text_compiler_test
