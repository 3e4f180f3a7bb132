// Message-text lexemes: the plain text each one stands for, and the inline
// element each appends to a paragraph (a run, a sized smiley container, a
// styled hyperlink), including links from peers that must stay plain text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/input/smile_control.h"
#include "GUI/main/hlink.h"
#include "GUI/model/text_lex.h"
#include "platform/xaml/style.h"
#include "platform/xaml/testing/xaml_test_driver.h"

namespace {

using namespace GUI;
using platform::make;
using platform::Ref;
using platform::String;
namespace documents = platform::xaml::documents;

// The size is set separately because the constructor takes only the two picture paths and the
// text. Width and height differ by default, so swapping them would show.
Ref<CSmile> Smile(const char16_t* alt, std::uint32_t width = 19, std::uint32_t height = 20) {
  auto smile = make<CSmile>(u"ms-appx:///Smiles/a.png", u"ms-appx:///Smiles/a.png", alt);
  smile->Width(width);
  smile->Height(height);
  return smile;
}

class TextLexTest : public ::testing::Test {
 protected:
  // Appends the same lexeme `times` times to one collection, so a test can check that each call
  // adds an element of its own.
  Ref<InlineCollection> Append(const Ref<ITextLex>& lex, int times = 1) {
    auto inlines = make<InlineCollection>();
    for (int i = 0; i < times; ++i) lex->AppendTo(inlines);
    return inlines;
  }

  platform::xaml::testing::XamlTestDriver driver_;
};

TEST_F(TextLexTest, GetTextOfEachLexeme) {
  struct Case {
    const char* what;
    Ref<ITextLex> lex;
    const char16_t* text;
  };
  // The two smiley kinds differ in their text: the second network's is used as it stands, while
  // the own network's name is wrapped in colons, "smile" becoming ":smile:". Without a smiley the
  // own lexeme gives an empty text, not a bare "::".
  const std::vector<Case> cases = {
      {"plain text", make<CTexLex>(u"hello there"), u"hello there"},
      {"empty text", make<CTexLex>(String()), u""},
      {"second network smiley", make<CSmileLex>(Smile(u":-)")), u":-)"},
      {"own network smiley", make<CVelkinSmileLex>(Smile(u"smile")), u":smile:"},
      {"smiley lexeme without smiley", make<CSmileLex>(nullptr), u""},
      {"own smiley lexeme without smiley", make<CVelkinSmileLex>(nullptr), u""},
      {"link", make<CLinkLex>(u"our site", u"https://velkin.example/"), u"our site"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.lex->GetText(), String(c.text)) << c.what;
}

TEST_F(TextLexTest, TextAppendsOneRunPerCall) {
  auto inlines = Append(make<CTexLex>(u""), 2);
  // An empty text still adds a run on each call. The count is asserted because the GetAt calls
  // below rely on both elements being there.
  ASSERT_EQ(inlines->Size(), 2u);
  auto first = platform::as<documents::Run>(inlines->GetAt(0));
  auto second = platform::as<documents::Run>(inlines->GetAt(1));
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(first->Text(), u"");

  auto words = Append(make<CTexLex>(u"two words"));
  EXPECT_EQ(platform::as<documents::Run>(words->GetAt(0))->Text(), u"two words");
}

TEST_F(TextLexTest, SmileyAppendsAControlOfTheSmileysSize) {
  // 24 by 18 differs from the helper's default 19 by 20, so a control that ignored the smiley's
  // size would be caught.
  auto smile = Smile(u":-D", 24, 18);
  for (const Ref<ITextLex>& lex : {Ref<ITextLex>(make<CSmileLex>(smile)), Ref<ITextLex>(make<CVelkinSmileLex>(smile))}) {
    auto inlines = Append(lex, 2);
    ASSERT_EQ(inlines->Size(), 2u);
    auto container = platform::as<documents::InlineUIContainer>(inlines->GetAt(0));
    ASSERT_TRUE(container);
    auto control = platform::as<SmileControl>(container->Child());
    ASSERT_TRUE(control);
    EXPECT_EQ(control->Smile(), smile);  // the lexeme's own smiley, not a copy
    // A still smiley: a picture bound to the rich-text image, no GIF viewer.
    EXPECT_TRUE(control->Picture());
    EXPECT_FALSE(control->Viewer());
    EXPECT_EQ(control->Width(), 24);
    EXPECT_EQ(control->Height(), 18);
    auto other = platform::as<documents::InlineUIContainer>(inlines->GetAt(1));
    ASSERT_TRUE(other);
    // The smiley is shared but the control is not: a XAML element can have only one parent, so
    // each append needs a new one.
    EXPECT_NE(other->Child().get(), control.get());
  }
  // Without a smiley: an empty run, nothing thrown.
  auto empty = Append(make<CSmileLex>(nullptr));
  ASSERT_EQ(empty->Size(), 1u);
  EXPECT_EQ(platform::as<documents::Run>(empty->GetAt(0))->Text(), u"");
}

TEST_F(TextLexTest, LinkAppendsAStyledHyperlink) {
  auto app = make<platform::xaml::Application>();
  auto style = make<platform::xaml::Style>();
  // The link takes its style from the application's resources under this key, so the entry must be
  // there before AppendTo runs.
  app->Resources()->Insert(u"HyperlinkButtonStyle", style);

  auto inlines = Append(make<CLinkLex>(u"the page", u"HTTPS://Velkin.Example/a/../b?x=1"), 2);
  ASSERT_EQ(inlines->Size(), 2u);
  auto container = platform::as<documents::InlineUIContainer>(inlines->GetAt(0));
  ASSERT_TRUE(container);
  auto link = platform::as<CHLink>(container->Child());
  ASSERT_TRUE(link);
  EXPECT_EQ(link->Content()->ToString(), u"the page");
  // The target is normalised, not copied: scheme and host become lower case and "/a/../b" shrinks
  // to "/b", while the query stays as written.
  EXPECT_EQ(link->NavigateUri(), u"https://velkin.example/b?x=1");
  EXPECT_EQ(link->Style(), style);
  auto second = platform::as<documents::InlineUIContainer>(inlines->GetAt(1));
  ASSERT_TRUE(second);
  EXPECT_NE(second->Child().get(), link.get());

  auto mail = Append(make<CLinkLex>(u"write", u"mailto:ann@velkin.example"));
  auto mail_link = platform::as<CHLink>(platform::as<documents::InlineUIContainer>(mail->GetAt(0))->Child());
  ASSERT_TRUE(mail_link);
  EXPECT_EQ(mail_link->NavigateUri(), u"mailto:ann@velkin.example");
}

TEST_F(TextLexTest, LinkWithoutTheApplicationStyleStillAppears) {
  // No application is created in this test, so the style lookup finds nothing. The link must still
  // be added, just without a style.
  auto inlines = Append(make<CLinkLex>(u"page", u"http://velkin.example/"));
  auto link = platform::as<CHLink>(platform::as<documents::InlineUIContainer>(inlines->GetAt(0))->Child());
  ASSERT_TRUE(link);
  EXPECT_FALSE(link->Style());
}

// A peer chooses the link: only http, https and mailto open anything.
TEST_F(TextLexTest, HostileOrMalformedLinksArePlainText) {
  // The rows fail for different reasons: a scheme outside the three, in whatever letter case; an
  // address that does not parse, such as a space in the host, "%zz" or an unclosed bracket; or no
  // scheme at all, which is not filled in. The last row passes its length because it holds a NUL:
  // the address up to the slash is 22 units, and the NUL and "x" make 24. Without the length the
  // string would end at the NUL and be a valid link.
  const std::vector<std::u16string> links = {
      u"javascript:alert(document.cookie)",
      u"JavaScript:alert(1)",
      u"file:///etc/passwd",
      u"file://server/share/x.exe",
      u"ms-appx:///Resources/x.png",
      u"ms-settings:privacy",
      u"vbscript:msgbox",
      u"data:text/html,<script>alert(1)</script>",
      u"ftp://velkin.example/",
      u"http://velkin example/",
      u"http://velkin.example/%zz",
      u"https://[::1",
      u"//velkin.example/",
      u"www.velkin.example",
      u"",
      std::u16string(u"http://velkin.example/\0x", 24),
  };
  for (const auto& target : links) {
    auto lex = make<CLinkLex>(u"click me", String(target));
    // Declared outside the no-throw check so that the result can be examined after it.
    Ref<InlineCollection> inlines;
    ASSERT_NO_THROW(inlines = Append(lex)) << String(target).ToUtf8();
    ASSERT_EQ(inlines->Size(), 1u);
    // The cast gives null for the container that holds a link, so a non-null run shows that no
    // link was made.
    auto run = platform::as<documents::Run>(inlines->GetAt(0));
    ASSERT_TRUE(run) << String(target).ToUtf8();
    EXPECT_EQ(run->Text(), u"click me");
    // Asks the static check directly as well: its answer for a refused target is an empty string,
    // in line with the plain run above.
    EXPECT_TRUE(CLinkLex::SafeNavigationTarget(String(target)).IsEmpty());
  }
}

}  // namespace
