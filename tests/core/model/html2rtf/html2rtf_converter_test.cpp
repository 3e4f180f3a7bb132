/*
 * Feeds message bodies to CHTML2RTFConverter and compares the complete RTF document and the plain
 * text with expected strings. ConvertBody sets the text and the analyser, converts, and copies
 * both results out; Doc joins a header, the expected runs and kClosing, so one changed control
 * word or a different table order fails the comparison. Further tests drive the converter directly
 * with analysers that record the current tag, hide the plain text or throw. Random and malformed
 * bodies are checked for structure and kept text instead of an exact document.
 */
#include "core/model/html2rtf/html2rtf_converter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/core/model/html2rtf/rtf_test_util.h"

namespace {

using rtftest::Break;
using rtftest::Color;
using rtftest::Font;
using rtftest::Header;
using rtftest::kClosing;
using rtftest::RtfRun;
using rtftest::Str;
using rtftest::Text;
using rtftest::U;

// Joined in order, these form the expected colour table, and the position of an entry is the index
// a run names with \cf: kBlack + kBlue makes black 0 and blue 1.
const std::u16string kBlack = Color(0, 0, 0);
const std::u16string kRed = Color(255, 0, 0);
const std::u16string kBlue = Color(0, 0, 255);

// Converts a message body as the text message's HTML setter does.
struct Converted {
  std::u16string rtf;
  std::u16string plain;
};

// The wrap flag goes to SetText and puts wrapper tags around the body, so a fragment without html
// tags still goes through the tag scan. Pass false to test how unwrapped text is handled.
Converted ConvertBody(std::u16string_view body, bool wrap = true) {
  CHTML2RTFConverter converter;
  CHTMLDefaultAnalyser analyser;
  converter.SetText(XOBRA_CString(body), 0, wrap);
  // The converter receives the address of a local, so the analyser has to outlive the Convert
  // call. The returned struct holds its own strings and outlives both objects.
  converter.SetAnalyser(&analyser);
  converter.Convert();
  return {Str(converter.GetRtf()), Str(converter.GetPlainText())};
}

// The order of fonts, colors and runs matters, since the result is compared as one string. Fonts
// and colours must be listed in the order in which the converted runs first use them.
std::u16string Doc(std::u16string_view fonts, std::u16string_view colors, std::initializer_list<RtfRun> runs) {
  std::u16string out = Header(fonts, colors);
  for (const RtfRun& r : runs) out += r.Line();
  return out + kClosing;
}

// Spells the whole document out instead of using Doc, so the header and run layout are also
// checked without the helpers. "Hi " becomes the decimal codes 72, 105 and 32; "you" becomes 121,
// 111 and 117. Red is the second colour used, hence \cf1, and the bold run has \b where the first
// has \b0. \fs counts half points, so 24 is 12 points.
TEST(CHTML2RTFConverterTest, WorkedExample) {
  const Converted c = ConvertBody(u"Hi <b><font color=red>you</font></b>");
  const std::u16string expected =
      u"{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl}{\\colortbl\\red0\\green0\\blue0;\\red255\\green0\\blue0;}"
      u"\\viewkind1\\viewscale100\\paperw12240\\paperh15840\\margl1800\\margr1800\\margt1440\\margb1440\\gutter0\n"
      u"\\sectd\\pgwsxn12240\\pghsxn15840\\marglsxn1800\\margrsxn1800\\margtsxn1440\\margbsxn1440\\guttersxn0"
      u"\\headery720\\footery720\n"
      u"\\pard\\plain\\ql\\fi0\\li0\\ri0\\sb0\\sa0\\sl0\\animtext0\\expndtw0\\kerning0\\charscalex100\\f0\\fs24\\cf0"
      u"\\b0\\caps0\\striked0\\i0\\outl0\\shad0\\scaps0\\strike0\\ulnone \\u0072?\\u0105?\\u0032?\n"
      u"\\pard\\plain\\ql\\fi0\\li0\\ri0\\sb0\\sa0\\sl0\\animtext0\\expndtw0\\kerning0\\charscalex100\\f0\\fs24\\cf1"
      u"\\b\\caps0\\striked0\\i0\\outl0\\shad0\\scaps0\\strike0\\ulnone \\u0121?\\u0111?\\u0117?\n"
      u"\\par}";
  EXPECT_EQ(c.rtf, expected);
  EXPECT_EQ(c.plain, u"Hi you");
}

TEST(CHTML2RTFConverterTest, PlainWordsGiveOneRun) {
  const Converted c = ConvertBody(u"Hello world");
  EXPECT_EQ(c.rtf, Doc(u"", kBlack, {Text(u"Hello world")}));
  EXPECT_EQ(c.plain, u"Hello world");
}

TEST(CHTML2RTFConverterTest, BreakTagAddsParagraphRun) {
  const Converted c = ConvertBody(u"one<br>two");
  EXPECT_EQ(c.rtf, Doc(u"", kBlack, {Text(u"one"), Break(), Text(u"two")}));
  EXPECT_EQ(c.plain, u"one\r\ntwo");
}

// White space around the tag text does not matter, but white space inside it does: "< br >"
// breaks, while "<br />" and "<b r>" do not. A tag that gives no break still ends the run before
// it, so "a" and "b" stay separate runs.
TEST(CHTML2RTFConverterTest, LineBreakForms) {
  struct Case {
    const char16_t* tag;
    bool breaks;
  };
  const Case cases[] = {
      {u"<br>", true},   {u"<br/>", true},  {u"</br>", true},  {u"<BR>", true},   {u"<Br/>", true},
      {u"< br >", true}, {u"<br />", false}, {u"<brx>", false}, {u"<b r>", false},
  };
  for (const Case& k : cases) {
    // The loop variable must stay a reference: the pointer difference is the index of the case,
    // and with a copy it would mean nothing.
    SCOPED_TRACE(&k - cases);
    std::u16string body = u"a";
    body += k.tag;
    body += u"b";
    const Converted c = ConvertBody(body);
    if (k.breaks) {
      EXPECT_EQ(c.rtf, Doc(u"", kBlack, {Text(u"a"), Break(), Text(u"b")}));
      EXPECT_EQ(c.plain, u"a\r\nb");
    } else {
      EXPECT_EQ(c.rtf, Doc(u"", kBlack, {Text(u"a"), Text(u"b")}));
      EXPECT_EQ(c.plain, u"ab");
    }
  }
}

// The first p has no text before it and adds no break; the closing tag after "A" adds one. The
// second p then follows a break, not text, so it adds none, and the last closing tag breaks after
// "B".
TEST(CHTML2RTFConverterTest, ParagraphsBreakOnlyAfterText) {
  const Converted c = ConvertBody(u"<p>A</p><p>B</p>");
  EXPECT_EQ(c.rtf, Doc(u"", kBlack, {Text(u"A"), Break(), Text(u"B"), Break()}));
  EXPECT_EQ(c.plain, u"A\r\nB\r\n");
}

// The line feed between the blocks counts as text, so here the second p does break. Compared with
// the same body without the line feed, this adds one text run and one break.
TEST(CHTML2RTFConverterTest, WhiteSpaceBetweenBlocksIsARun) {
  const Converted c = ConvertBody(u"<p>A</p>\n<p>B</p>");
  EXPECT_EQ(c.rtf, Doc(u"", kBlack, {Text(u"A"), Break(), Text(u"\n"), Break(), Text(u"B"), Break()}));
  EXPECT_EQ(c.plain, u"A\r\n\n\r\nB\r\n");
}

// Three tags follow text here, the opening center, the closing center and the p, and each adds one
// break. The align attribute does not stop the p from being recognised.
TEST(CHTML2RTFConverterTest, CenterAndParagraphWithAttributes) {
  const Converted c = ConvertBody(u"A<center>B</center>C<p align=center>D");
  EXPECT_EQ(c.rtf, Doc(u"", kBlack,
                       {Text(u"A"), Break(), Text(u"B"), Break(), Text(u"C"), Break(), Text(u"D")}));
  EXPECT_EQ(c.plain, u"A\r\nB\r\nC\r\nD");
}

// The three pieces have the same format but stay three runs: a dropped tag still ends the run
// before it, and equal neighbours are not merged.
TEST(CHTML2RTFConverterTest, UnknownTagsAreDroppedAndTheirTextKept) {
  const Converted c = ConvertBody(u"<div class=x>x</div><img src=a.png>y<table>z</table>");
  EXPECT_EQ(c.rtf, Doc(u"", kBlack, {Text(u"x"), Text(u"y"), Text(u"z")}));
  EXPECT_EQ(c.plain, u"xyz");
}

// Opening and closing tags match without regard to letter case, so "</STRONG>" ends "<strong>".
// The final "n" shows that the three formats are off again.
TEST(CHTML2RTFConverterTest, InlineFormatTags) {
  RtfRun bold = Text(u"b");
  bold.bold = true;
  RtfRun italic = Text(u"i");
  italic.italic = true;
  RtfRun underline = Text(u"u");
  underline.underline = true;
  const Converted c = ConvertBody(u"<strong>b</STRONG><em>i</em><U>u</u>n");
  EXPECT_EQ(c.rtf, Doc(u"", kBlack, {bold, italic, underline, Text(u"n")}));
}

// The link colour enters the table after black because "w" is written first, which gives the link
// index 1. After the closing tag "y" is back to index 0 without underline.
TEST(CHTML2RTFConverterTest, LinkIsUnderlinedBlueAndPops) {
  RtfRun link = Text(u"go", 1);
  link.underline = true;
  const Converted c = ConvertBody(u"w<a href=\"http://e.com/?a=1\">go</a>y");
  EXPECT_EQ(c.rtf, Doc(u"", kBlack + kBlue, {Text(u"w"), link, Text(u"y")}));
  EXPECT_EQ(c.plain, u"wgoy");
}

// Both ends of abbr act like those of a link: the opening tag sets blue and underline, and the
// closing tag restores the format for "y".
TEST(CHTML2RTFConverterTest, TagsStartingWithALookLikeLinks) {
  RtfRun abbr = Text(u"x", 1);
  abbr.underline = true;
  const Converted c = ConvertBody(u"w<abbr>x</abbr>y");
  EXPECT_EQ(c.rtf, Doc(u"", kBlack + kBlue, {Text(u"w"), abbr, Text(u"y")}));
}

TEST(CHTML2RTFConverterTest, BareAPushesNothing) {
  // The closing a pops what the font tag pushed.
  const Converted c = ConvertBody(u"<font color=red><a>x</a>y");
  // Red is index 0 because the first text written is already red. Black enters the table when "y"
  // is written, after the pop.
  EXPECT_EQ(c.rtf, Doc(u"", kRed + kBlack, {Text(u"x", 0), Text(u"y", 1)}));
}

// Colours are numbered when a run is written, not when a tag opens. Red is opened first, but the
// first run is the blue "a", so the table reads blue, red, black.
TEST(CHTML2RTFConverterTest, NestedFontsPopInOrder) {
  const Converted c = ConvertBody(u"<font color=red><font color=blue>a</font>b</FONT>c");
  EXPECT_EQ(c.rtf, Doc(u"", kBlue + kRed + kBlack, {Text(u"a", 0), Text(u"b", 1), Text(u"c", 2)}));
}

// The three leading closers find nothing to pop. The span closer between "a" and "b" must not
// touch bold and italic either, since those are ended by their own closing tags.
TEST(CHTML2RTFConverterTest, UnbalancedClosersDoNothingAndOpenFormatsStay) {
  RtfRun a = Text(u"a");
  a.bold = true;
  a.italic = true;
  RtfRun b = Text(u"b");
  b.bold = true;
  b.italic = true;
  const Converted c = ConvertBody(u"</font></span></a><b><i>a</span>b");
  EXPECT_EQ(c.rtf, Doc(u"", kBlack, {a, b}));
}

TEST(CHTML2RTFConverterTest, SpanStyle) {
  RtfRun x = Text(u"x", 0);
  // 1.5em is 1.5 times 12, so 18 points, and \fs counts half points: 36.
  x.fs = 36;
  const Converted c =
      ConvertBody(u"<span style=\"color:#00FF00; font-size:1.5em; font-family:Courier New\">x</span>y");
  EXPECT_EQ(c.rtf, Doc(Font(0, u"Courier New"), Color(0, 255, 0) + kBlack, {x, Text(u"y", 1)}));
}

// The font index carries over from run to run when a run has no face. "c" has no face after the
// pops, so it repeats the 1 of "b" instead of going back to 0.
TEST(CHTML2RTFConverterTest, RunWithoutFaceKeepsPreviousFontIndex) {
  RtfRun a = Text(u"a");
  RtfRun b = Text(u"b");
  b.f = 1;
  RtfRun c2 = Text(u"c");
  c2.f = 1;  // the face came from a closed font tag
  const Converted c = ConvertBody(u"<font face=A>a</font><font face=B>b</font>c");
  EXPECT_EQ(c.rtf, Doc(Font(0, u"A") + Font(1, u"B"), kBlack, {a, b, c2}));
}

// Entries are compared by what they resolve to, not by how they were written: "red" and "#FF0000"
// share index 0. Three runs therefore need two fonts and two colours.
TEST(CHTML2RTFConverterTest, FontsAndColoursAreSharedBetweenRuns) {
  RtfRun a = Text(u"a", 0);
  RtfRun b = Text(u"b", 1);
  b.f = 1;
  RtfRun c2 = Text(u"c", 0);
  const Converted c = ConvertBody(
      u"<font face=Arial color=red>a</font><font face=Tahoma color=#0000ff>b</font><font face=Arial "
      u"color=#FF0000>c</font>");
  EXPECT_EQ(c.rtf, Doc(Font(0, u"Arial") + Font(1, u"Tahoma"), kRed + kBlue, {a, b, c2}));
}

// Braces and backslashes are removed from the face name, while the other characters stay. Left in,
// a closing brace would end the font table group early and the rest would be read as control
// words.
TEST(CHTML2RTFConverterTest, HostileFaceStaysInsideTheFontTable) {
  const Converted c = ConvertBody(u"<font face=\"x}{\\field{\\*\\fldinst X}}\">a</font>");
  EXPECT_EQ(c.rtf, Doc(Font(0, u"xfield*fldinst X"), kBlack, {Text(u"a")}));
}

TEST(CHTML2RTFConverterTest, FontSizesOfRuns) {
  struct Case {
    const char16_t* size;
    int fs;
  };
  // Sizes 1 to 7 stand for 8, 10, 12, 14, 18, 24 and 36 points, written doubled. Sizes 8 and 0
  // fall back to 12 points, so 24. A sign adjusts the current size 0: "+2" gives 2 points and
  // \fs4, while "-1" gives -1, which is HTML size 1 and \fs16. "#20" is 20 points. Doubling the
  // largest int would overflow, so the last case stays at that limit.
  const Case cases[] = {
      {u"1", 16}, {u"2", 20}, {u"3", 24},  {u"4", 28}, {u"5", 36},  {u"6", 48},
      {u"7", 72}, {u"8", 24}, {u"+2", 4},  {u"-1", 16}, {u"#20", 40}, {u"0", 24},
      {u"+2147483647", 2147483647},
  };
  for (const Case& k : cases) {
    RtfRun r = Text(u"x");
    r.fs = k.fs;
    const Converted c = ConvertBody(u"<font size=" + std::u16string(k.size) + u">x");
    EXPECT_EQ(c.rtf, Doc(u"", kBlack, {r})) << k.fs;
  }
}

// Tags are found before entities are decoded, so a decoded '<' cannot open a tag and the text
// stays one run. Decoding happens once: "&amp;lt;" ends as "&lt;" and not as '<'.
TEST(CHTML2RTFConverterTest, EncodedTagIsText) {
  const Converted c = ConvertBody(u"&lt;b&gt;bold?&lt;/b&gt; &amp;lt;");
  EXPECT_EQ(c.rtf, Doc(u"", kBlack, {Text(u"<b>bold?</b> &lt;")}));
  EXPECT_EQ(c.plain, u"<b>bold?</b> &lt;");
}

TEST(CHTML2RTFConverterTest, CommentIsDroppedUpToItsFirstGreaterThan) {
  Converted c = ConvertBody(u"a<!-- note -->b");
  EXPECT_EQ(c.rtf, Doc(u"", kBlack, {Text(u"a"), Text(u"b")}));
  EXPECT_EQ(c.plain, u"ab");
  c = ConvertBody(u"a<!-- x > y -->b");
  EXPECT_EQ(c.rtf, Doc(u"", kBlack, {Text(u"a"), Text(u" y -->b")}));
  EXPECT_EQ(c.plain, u"a y -->b");
}

TEST(CHTML2RTFConverterTest, StyleAndScriptContentIsText) {
  const Converted c = ConvertBody(u"<style>p{color:red}</style><script>x=1</script>t");
  EXPECT_EQ(c.rtf, Doc(u"", kBlack, {Text(u"p{color:red}"), Text(u"x=1"), Text(u"t")}));
}

// The tag text " b " is trimmed to "b", so it turns bold on for " y". The plain text keeps the
// spaces on both sides of the tag, hence two between "x" and "y".
TEST(CHTML2RTFConverterTest, LessThanStartsATagWheneverAGreaterThanFollows) {
  RtfRun y = Text(u" y");
  y.bold = true;
  Converted c = ConvertBody(u"x < b > y");
  EXPECT_EQ(c.rtf, Doc(u"", kBlack, {Text(u"x "), y}));
  EXPECT_EQ(c.plain, u"x  y");

  // When wrapped, the closing wrapper tags end a lone '<'.
  c = ConvertBody(u"1 < 2");
  EXPECT_EQ(c.rtf, Doc(u"", kBlack, {Text(u"1 ")}));
  EXPECT_EQ(c.plain, u"1 ");
  // Without a later '>' the rest is text.
  c = ConvertBody(u"<html></html>a < b", false);
  EXPECT_EQ(c.rtf, Doc(u"", kBlack, {Text(u"a < b")}));
}

// The scan splits at line feeds. An empty line adds no second break, and the final line feed adds
// none. A carriage return stays in its line, so "b\r" followed by a break gives "b\r\r\n" in the
// plain text.
TEST(CHTML2RTFConverterTest, TextWithoutTagsUnwrappedGoesThroughLineScan) {
  const Converted c = ConvertBody(u"a\n\nb\r\nc\n", false);
  EXPECT_EQ(c.rtf, Doc(u"", kBlack, {Text(u"a"), Break(), Text(u"b\r"), Break(), Text(u"c")}));
  EXPECT_EQ(c.plain, u"a\r\nb\r\r\nc");
}

TEST(CHTML2RTFConverterTest, UnwrappedHtmlIsScanned) {
  RtfRun x = Text(u"x");
  x.bold = true;
  const Converted c = ConvertBody(u"<html><b>x</b></Html>", false);
  EXPECT_EQ(c.rtf, Doc(u"", kBlack, {x}));
}

// Black is registered by the first run, not in advance, so a document without runs has an empty
// colour table as well as an empty font table.
TEST(CHTML2RTFConverterTest, EmptyBody) {
  for (bool wrap : {true, false}) {
    const Converted c = ConvertBody(u"", wrap);
    EXPECT_EQ(c.rtf, Header(u"", u"") + kClosing);
    EXPECT_EQ(c.plain, u"");
  }
  // Unlike p, a br tag breaks even with no text before it.
  const Converted tagsOnly = ConvertBody(u"<b></b><br/>");
  EXPECT_EQ(tagsOnly.plain, u"\r\n");
}

TEST(CHTML2RTFConverterTest, WithoutAnalyserRunTextIsDecodedText) {
  CHTML2RTFConverter converter;
  converter.SetText(XOBRA_CString(u"a{b}&amp;"), 0, true);
  converter.Convert();
  RtfRun r;
  r.text = u"a{b}&";
  EXPECT_EQ(Str(converter.GetRtf()), Doc(u"", kBlack, {r}));
  EXPECT_EQ(Str(converter.GetPlainText()), u"a{b}&");
}

// The face F and the red of the first body must not show up in the tables of the second, and its
// text must not precede "second". The analyser is set once and still serves the second conversion.
TEST(CHTML2RTFConverterTest, ConvertAgainStartsANewDocument) {
  CHTML2RTFConverter converter;
  CHTMLDefaultAnalyser analyser;
  converter.SetAnalyser(&analyser);
  converter.SetText(XOBRA_CString(u"<font face=F color=red>first</font>"), 0, true);
  converter.Convert();
  converter.SetText(XOBRA_CString(u"second"), 0, true);
  converter.Convert();
  EXPECT_EQ(Str(converter.GetRtf()), Doc(u"", kBlack, {Text(u"second")}));
  EXPECT_EQ(Str(converter.GetPlainText()), u"second");
}

// Records the current tag at every call; can hide the plain text.
class RecordingAnalyser : public CHTMLLexicalAnalyser {
 public:
  XOBRA_CString ProcessRtfText(const XOBRA_CString& text) override {
    tags.push_back(m_pCurrentTag ? Str(m_pCurrentTag->text) : u"<null>");
    if (m_pCurrentTag) {
      std::u16string attributes;
      for (const auto& [name, value] : m_pCurrentTag->attributes) attributes += Str(name) + u"=" + Str(value) + u";";
      // The local string hides the member of the same name, so the member needs the explicit this.
      this->attributes.push_back(attributes);
    }
    return text;
  }
  XOBRA_CString ProcessPlainText(const XOBRA_CString& plainText) override {
    return hidePlain ? XOBRA_CString() : plainText;
  }

  std::vector<std::u16string> tags;
  std::vector<std::u16string> attributes;
  bool hidePlain = false;
};

// The analyser is called for breaks as well as for text, hence nine entries. The bare p and the
// bare a leave the current tag as it was, while the same tags with attributes replace it. The
// recorded text is trimmed, and the tag name is not among the attributes. After the scan the
// closing wrapper tag is the current one.
TEST(CHTML2RTFConverterTest, AnalyserSeesCurrentTag) {
  CHTML2RTFConverter converter;
  RecordingAnalyser analyser;
  converter.SetAnalyser(&analyser);
  converter.SetText(XOBRA_CString(u"s<i>x<p>y< p class=z >w<u>v<a>q<a href=\"h\">l"), 0, true);
  converter.Convert();
  // s, x, break after bare p, y, break after "p class=z", w, v, q, l
  const std::vector<std::u16string> expected = {u"BODY", u"i", u"i", u"i", u"p class=z", u"p class=z",
                                                u"u",    u"u", u"a href=\"h\""};
  EXPECT_EQ(analyser.tags, expected);
  const std::vector<std::u16string> expectedAttributes = {u"", u"", u"", u"", u"class=z;", u"class=z;",
                                                          u"", u"", u"href=h;"};
  EXPECT_EQ(analyser.attributes, expectedAttributes);
  EXPECT_EQ(Str(converter.GetCurrentTag().text), u"/BODY");
  EXPECT_TRUE(converter.GetCurrentTag().attributes.empty());
}

// The plain text hidden during Convert is missing when GetPlainText is called, so it is rebuilt
// from the source: tags stripped, entities decoded, then split into lines. That is why "x" and "y"
// are joined by "\r\n" here, where the tag scan would keep the bare line feed. The RTF is saved
// first to show that the rebuild leaves it alone.
TEST(CHTML2RTFConverterTest, PlainTextFallbackWritesNoRtf) {
  CHTML2RTFConverter converter;
  RecordingAnalyser analyser;
  analyser.hidePlain = true;
  converter.SetAnalyser(&analyser);
  converter.SetText(XOBRA_CString(u"<b>x</b>\n<i>y &amp; z</i>"), 0, true);
  converter.Convert();
  const std::u16string rtf = Str(converter.GetRtf());
  analyser.hidePlain = false;
  EXPECT_EQ(Str(converter.GetPlainText()), u"x\r\ny & z");
  EXPECT_EQ(Str(converter.GetRtf()), rtf);
  EXPECT_EQ(Str(converter.GetPlainText()), u"x\r\ny & z");  // not rebuilt again
}

// Once the img tag is stripped nothing is left, so the rebuilt text is empty too. This also covers
// the fallback with no analyser set.
TEST(CHTML2RTFConverterTest, FallbackOfEmptyTextStaysEmpty) {
  CHTML2RTFConverter converter;
  converter.SetText(XOBRA_CString(u"<img src=x>"), 0, true);
  converter.Convert();
  EXPECT_EQ(Str(converter.GetPlainText()), u"");
}

// Both the opening and the closing html tag must occur, in either order and in any letter case.
// The tag must be written exactly, so "<HTML >" with a space does not count.
TEST(CHTML2RTFConverterTest, IsHtml) {
  struct Case {
    const char16_t* text;
    bool html;
  };
  const Case cases[] = {
      {u"", false},
      {u"<HTML></HTML>", true},
      {u"x<html>y</Html>z", true},
      {u"</HTML><HTML>", true},
      {u"<HTML>", false},
      {u"</HTML>", false},
      {u"<HTML >x</HTML>", false},
      {u"plain", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CHTML2RTFConverter::IsHtml(XOBRA_CString(c.text)), c.html);
  }
}

// A '>' outside a tag is kept. A '<' that is never closed drops the rest of the text, unlike in
// the tag scan, which keeps such a rest as text. A second '<' inside a tag is part of that tag, so
// "<<x>y" leaves "y".
TEST(CHTML2RTFConverterTest, StripTags) {
  struct Case {
    const char16_t* text;
    const char16_t* stripped;
  };
  const Case cases[] = {
      {u"", u""},
      {u"a<b>c</b>d", u"acd"},
      {u"a > b", u"a > b"},
      {u"a <b", u"a "},
      {u"<<x>y", u"y"},
      {u"<>", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(CHTML2RTFConverter::StripTags(XOBRA_CString(c.text))), c.stripped);
  }
}

// Whatever the body, the document's braces balance and close exactly at its
// end: message text and font names cannot change the document's structure.
TEST(CHTML2RTFConverterTest, RandomBodiesKeepTheDocumentWellFormed) {
  const std::u16string pieces[] = {
      u"<", u">", u"&", u";", u"#", u"=", u"\"", u"'", u" ", u"\n", u"\r", u"{", u"}", u"\\", u"/",
      u"b", u"a", u"p", u"br", u"font", u"span", u"face=", u"color=", u"size=", u"style=", u"href=",
      u"font-size:", u"font-family:", u"1.5em", u"+2", u"-9", u"#ff", u"red", u"lt", u"amp", u"#65",
      u"\u0416", u"\U0001F600", u"x}{\\field", u"<font face=\"", u"</font>", u"</span>", u"<span style=\""};
  // The fixed seed repeats the same bodies on each run with one standard library. The
  // distributions may draw differently in another library, so a round number is not portable.
  std::mt19937 random(12345);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 60);
  for (int round = 0; round < 400; ++round) {
    std::u16string body;
    for (int i = length(random); i > 0; --i) body += pieces[pick(random)];
    for (bool wrap : {true, false}) {
      const Converted c = ConvertBody(body, wrap);
      SCOPED_TRACE(round);
      // The comparison stops before the end of the font table group, because its entries depend on
      // the random body.
      ASSERT_EQ(c.rtf.rfind(u"{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl", 0), 0u);
      ASSERT_GE(c.rtf.size(), kClosing.size());
      ASSERT_EQ(c.rtf.substr(c.rtf.size() - kClosing.size()), kClosing);
      int depth = 0;
      for (std::size_t i = 0; i < c.rtf.size(); ++i) {
        if (c.rtf[i] == u'{') ++depth;
        if (c.rtf[i] == u'}') --depth;
        ASSERT_TRUE(depth > 0 || i + 1 == c.rtf.size()) << "structure closed early at " << i;
      }
      ASSERT_EQ(depth, 0);
    }
  }
}

// Message bodies with colour and size values holding zero units, or otherwise
// malformed, convert without throwing and keep their text.
TEST(CHTML2RTFConverterTest, MalformedValuesInBodiesNeverThrow) {
  using namespace std::string_literals;
  // The s suffix is needed: it keeps the full length of the literal, while a conversion from a
  // plain pointer would end at the first zero unit.
  const std::u16string bodies[] = {
      u"<font color=#\0nt>x"s,
      u"<font color=#\0>x"s,
      u"<font color=\"#\0\0\0\0\0\0\0\">x"s,
      u"<font color=#1\0>x</font>"s,
      u"<span style=\"color:#\0\">x</span>"s,
      u"<span style=\"color:#\0;font-size:\0em\">x"s,
      u"<font size=+\0>x"s,
      u"<font size=#>x"s,
      u"<span style=\"font-size:\0\">x"s,
      u"<span style=\"font-size:e\">x"s,
      u"<font face=\"\0\">x"s,
      u"<font color=#\0nt size=-\0 face=\0>x"s,
  };
  for (const std::u16string& body : bodies) {
    Converted out;
    ASSERT_NO_THROW(out = ConvertBody(body)) << body.size();
    EXPECT_EQ(out.plain, u"x") << body.size();
    // The tables and sizes differ from body to body, so the check looks for the encoded "x"
    // instead of comparing the whole document.
    EXPECT_NE(out.rtf.find(U(u"x")), std::u16string::npos);
  }
}

// An analyser that fails on its first run: the scan fails, and the converter
// answers with the plain-text fallback instead of throwing.
class FailingOnceAnalyser : public CHTMLDefaultAnalyser {
 public:
  XOBRA_CString ProcessRtfText(const XOBRA_CString& text) override {
    if (calls_++ == 0) throw std::runtime_error("analyser failure");
    return CHTMLDefaultAnalyser::ProcessRtfText(text);
  }

 private:
  int calls_ = 0;
};

// The failure comes at the bold "Hi". The result is one unformatted run with no leftover of the
// failed scan, and the plain text holds "Hi" once.
TEST(CHTML2RTFConverterTest, FailedScanGivesThePlainTextFallback) {
  CHTML2RTFConverter converter;
  FailingOnceAnalyser analyser;
  converter.SetText(XOBRA_CString(u"<b>Hi</b> you"), 0, true);
  converter.SetAnalyser(&analyser);
  ASSERT_NO_THROW(converter.Convert());
  // The text without its tags, as one run by the line scan.
  EXPECT_EQ(Str(converter.GetRtf()), Doc(u"", kBlack, {Text(u"Hi you")}));
  EXPECT_EQ(Str(converter.GetPlainText()), u"Hi you");
}

// The code is decimal and padded to at least four digits: 'A' gives 0065, while U+2710 is 10000
// and takes five. Text is encoded by UTF-16 unit, so an emoji gives two words, 55357 and 56832.
// The '?' is the substitute character for readers without Unicode support.
TEST(CHTMLDefaultAnalyserTest, EveryUnitBecomesAUnicodeWord) {
  struct Case {
    std::u16string text;
    const char16_t* rtf;
  };
  const Case cases[] = {
      {u"", u""},
      {u"A", u"\\u0065?"},
      {u"Hi ", u"\\u0072?\\u0105?\\u0032?"},
      {u"\\{}", u"\\u0092?\\u0123?\\u0125?"},
      {std::u16string(1, u'\0'), u"\\u0000?"},
      {u"\u0416", u"\\u1046?"},
      {u"\u2710", u"\\u10000?"},
      {u"\uFFFF", u"\\u65535?"},
      {u"\U0001F600", u"\\u55357?\\u56832?"},
  };
  CHTMLDefaultAnalyser analyser;
  for (const Case& c : cases) {
    EXPECT_EQ(Str(analyser.ProcessRtfText(XOBRA_CString(std::u16string_view(c.text)))), c.rtf);
  }
  EXPECT_EQ(Str(analyser.ProcessPlainText(XOBRA_CString(u"a\r\nb"))), u"a\r\nb");
  // Checks the helper U against literal words, since the expected runs in other tests depend on
  // it.
  EXPECT_EQ(U(u"Hi "), u"\\u0072?\\u0105?\\u0032?");
}

}  // namespace
