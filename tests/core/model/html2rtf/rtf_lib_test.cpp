/*
 * Pins down, character for character, the text that the RTF writer produces. A writer test calls
 * NewDocument, changes the format structures or the font and colour tables, adds runs with AddText
 * and compares the result of GetRtf. Before CloseDocument that result is the runs alone; closing
 * puts a header in front, built from the tables and formats as they stand at that moment, and the
 * closing words behind. The functions that turn a number into a control word are also checked
 * directly, and the last tests cover the helpers that wrap one plain text into a finished
 * document.
 */
#include "core/model/html2rtf/rtf_lib.h"

#include <gtest/gtest.h>

#include <string>

#include "core/model/html2rtf/plain_text_rtf.h"
#include "tests/core/model/html2rtf/rtf_test_util.h"

namespace {

using rtftest::kClosing;
using rtftest::kSection;
using rtftest::kView;
using rtftest::Str;

// The header of a document with default settings and empty tables; its view
// line, section line and closing are rtftest's.
const std::u16string kHeaderEmptyTables = u"{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl}{\\colortbl}";
// Starts with the line break that separates runs. For a run that opens a paragraph the tests write
// the break and \par themselves and append substr(1), because \par stands between the break and
// \pard. The space at the end only closes the last control word and is not part of the run's text.
const std::u16string kDefaultRunPrefix =
    u"\n\\pard\\plain\\ql\\fi0\\li0\\ri0\\sb0\\sa0\\sl0\\animtext0\\expndtw0\\kerning0\\charscalex100\\f0\\fs24"
    u"\\cf0\\b0\\caps0\\striked0\\i0\\outl0\\shad0\\scaps0\\strike0\\ulnone ";

// The run line the writer writes for its current format and an empty text.
std::u16string RunLine(CRtfLib& rtf) {
  // The result is the whole body so far, so it is a single run line only if no run was added
  // before this call.
  rtf.AddText(XOBRA_CString(), false);
  std::u16string body = Str(rtf.GetRtf());
  return body;
}

TEST(CRtfLibTest, WorkedExampleHello) {
  CRtfLib rtf;
  rtf.NewDocument();
  EXPECT_EQ(rtf.AddText(XOBRA_CString(u"Hello"), false), RTF_STATUS_OK);
  EXPECT_EQ(rtf.CloseDocument(), RTF_STATUS_OK);
  // Spelled out in full instead of being put together from the shared constants, so a mistake in
  // those constants cannot hide here.
  const std::u16string expected =
      u"{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl}{\\colortbl}\\viewkind1\\viewscale100\\paperw12240"
      u"\\paperh15840\\margl1800\\margr1800\\margt1440\\margb1440\\gutter0\n"
      u"\\sectd\\pgwsxn12240\\pghsxn15840\\marglsxn1800\\margrsxn1800\\margtsxn1440\\margbsxn1440"
      u"\\guttersxn0\\headery720\\footery720\n"
      u"\\pard\\plain\\ql\\fi0\\li0\\ri0\\sb0\\sa0\\sl0\\animtext0\\expndtw0\\kerning0\\charscalex100\\f0\\fs24"
      u"\\cf0\\b0\\caps0\\striked0\\i0\\outl0\\shad0\\scaps0\\strike0\\ulnone Hello\n"
      u"\\par}";
  EXPECT_EQ(Str(rtf.GetRtf()), expected);
}

TEST(CRtfLibTest, EmptyTextStillWritesCompleteRunLine) {
  CRtfLib rtf;
  rtf.NewDocument();
  EXPECT_EQ(rtf.AddText(XOBRA_CString(), false), RTF_STATUS_OK);
  // An empty text is not skipped: the format words are written all the same. A paragraph break
  // with no text of its own depends on this.
  EXPECT_EQ(Str(rtf.GetRtf()), kDefaultRunPrefix);
}

TEST(CRtfLibTest, GetRtfBeforeCloseReturnsRunsAlone) {
  CRtfLib rtf;
  rtf.NewDocument();
  rtf.AddText(XOBRA_CString(u"a"), false);
  rtf.AddText(XOBRA_CString(u"b"), true);
  // The second run was added with the paragraph flag, so \par follows its line break directly:
  // "a", line break, \par, \pard and so on, then "b".
  EXPECT_EQ(Str(rtf.GetRtf()), kDefaultRunPrefix + u"a" + u"\n\\par" + kDefaultRunPrefix.substr(1) + u"b");
}

// Braces, backslashes and non-Latin letters pass through as given. Escaping is therefore up to the
// caller, who may also use this to pass ready-made control words in the text.
TEST(CRtfLibTest, RunTextIsWrittenUnescaped) {
  CRtfLib rtf;
  rtf.NewDocument();
  rtf.AddText(XOBRA_CString(u"{\\b x}\u0416"), false);
  EXPECT_EQ(Str(rtf.GetRtf()), kDefaultRunPrefix + u"{\\b x}\u0416");
}

TEST(CRtfLibTest, SecondCloseAppendsAnotherClosingAndHeader) {
  CRtfLib rtf;
  rtf.NewDocument();
  rtf.CloseDocument();
  rtf.CloseDocument();
  const std::u16string once = kHeaderEmptyTables + kView + kSection;
  // Closing wraps whatever the body holds at that time, including an earlier header and closing.
  // Two calls give header, header, closing, closing, so a document must be closed exactly once.
  EXPECT_EQ(Str(rtf.GetRtf()), once + once + kClosing + kClosing);
}

// Every kind of state is changed first: both tables, the run, document and section formats, and
// the body. A leftover from any of them would show in the comparisons after the second
// NewDocument.
TEST(CRtfLibTest, NewDocumentEmptiesEverythingAndResetsFormats) {
  CRtfLib rtf;
  rtf.NewDocument();
  rtf.AddFont(XOBRA_CString(u"Arial"));
  rtf.AddColor(0x123456);
  rtf.GetCurrentParagraphFormat()->bold = true;
  rtf.GetDocumentFormat()->viewScale = 50;
  rtf.GetSectionFormat()->newSection = true;
  rtf.AddText(XOBRA_CString(u"x"), false);
  rtf.CloseDocument();

  rtf.NewDocument();
  EXPECT_EQ(rtf.FindFont(XOBRA_CString(u"Arial")), -1);
  EXPECT_EQ(rtf.FindColor(0x123456), -1);
  // Read before anything is added, to show that the earlier text is gone as well as the tables.
  EXPECT_EQ(Str(rtf.GetRtf()), u"");
  rtf.AddText(XOBRA_CString(u"Hello"), false);
  rtf.CloseDocument();
  // Default words throughout prove the format reset: a surviving change would show as \b,
  // \viewscale50 or \sect.
  EXPECT_EQ(Str(rtf.GetRtf()), kHeaderEmptyTables + kView + kSection + kDefaultRunPrefix + u"Hello" + kClosing);
}

TEST(CRtfLibTest, FontsAreDeduplicatedByExactName) {
  CRtfLib rtf;
  rtf.NewDocument();
  EXPECT_EQ(rtf.FindFont(XOBRA_CString(u"Arial")), -1);
  // The index is the position in order of adding and becomes the number after \f in the table.
  // Adding a known name returns its existing index and writes no second entry.
  EXPECT_EQ(rtf.AddFont(XOBRA_CString(u"Arial")), 0);
  EXPECT_EQ(rtf.AddFont(XOBRA_CString(u"Tahoma")), 1);
  EXPECT_EQ(rtf.AddFont(XOBRA_CString(u"Arial")), 0);
  EXPECT_EQ(rtf.AddFont(XOBRA_CString(u"arial")), 2);  // letter case counts
  EXPECT_EQ(rtf.FindFont(XOBRA_CString(u"Tahoma")), 1);
  rtf.CloseDocument();
  EXPECT_EQ(Str(rtf.GetRtf()),
            u"{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0\\cpg1251 Arial}"
            u"{\\f1\\fnil\\fcharset0\\cpg1251 Tahoma}{\\f2\\fnil\\fcharset0\\cpg1251 arial}}{\\colortbl}" +
                kView + kSection + kClosing);
}

// The written name loses braces, backslashes, semicolons and control characters, since these could
// end the entry or start a control word. Spaces, letters and the asterisk stay, which turns this
// name into "xfield*fldinst HYPERLINK evil".
TEST(CRtfLibTest, FontNamesCannotBreakOutOfTheFontTable) {
  CRtfLib rtf;
  rtf.NewDocument();
  const XOBRA_CString hostile(u"x}{\\field{\\*\\fldinst HYPERLINK evil};\r\n\t}");
  EXPECT_EQ(rtf.AddFont(hostile), 0);
  EXPECT_EQ(rtf.FindFont(hostile), 0);  // the map keeps the name as given
  // Lookup goes by the name as given, not by its reduced form, so adding it again finds the first
  // entry and the table keeps one font.
  EXPECT_EQ(rtf.AddFont(hostile), 0);
  rtf.CloseDocument();
  const std::u16string doc = Str(rtf.GetRtf());
  // Only the part before the colour table is compared; an extra brace or entry in the font table
  // would change it.
  EXPECT_EQ(doc.substr(0, doc.find(u"{\\colortbl")),
            u"{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0\\cpg1251 xfield*fldinst HYPERLINK "
            u"evil}}");
  // Ordinary names, with spaces or Cyrillic letters, must pass the filter unchanged.
  EXPECT_EQ(Str(CRtfLib::FontTableName(XOBRA_CString(u"Times New Roman"))), u"Times New Roman");
  EXPECT_EQ(Str(CRtfLib::FontTableName(XOBRA_CString(u"\u0422\u0430\u0445\u043E\u043C\u0430"))),
            u"\u0422\u0430\u0445\u043E\u043C\u0430");
}

TEST(CRtfLibTest, ColoursAreDeduplicatedWithoutAutomaticEntry) {
  CRtfLib rtf;
  rtf.NewDocument();
  // Black is not entered in advance, so the first colour added gets index 0.
  EXPECT_EQ(rtf.FindColor(0), -1);
  EXPECT_EQ(rtf.AddColor(0x000000FF), 0);  // red in the low byte
  EXPECT_EQ(rtf.AddColor(0x00FF0000), 1);
  EXPECT_EQ(rtf.AddColor(0x000000FF), 0);
  EXPECT_EQ(rtf.AddColor(0xAB0000FF), 0);  // the high byte is not part of the colour
  // The bytes are blue, green, red from high to low: 0x00123456 has red 0x56 = 86, green 0x34 = 52
  // and blue 0x12 = 18, which is the last entry expected below.
  EXPECT_EQ(rtf.AddColor(0x00123456), 2);
  EXPECT_EQ(rtf.FindColor(0x00FF0000), 1);
  rtf.CloseDocument();
  EXPECT_EQ(Str(rtf.GetRtf()),
            u"{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl}{\\colortbl\\red255\\green0\\blue0;"
            u"\\red0\\green0\\blue255;\\red86\\green52\\blue18;}" +
                kView + kSection + kClosing);
}

TEST(CRtfLibTest, TablesAddedAfterRunsStillReachTheHeader) {
  CRtfLib rtf;
  rtf.NewDocument();
  rtf.GetCurrentParagraphFormat()->fontIndex = 3;  // not checked against the table
  rtf.GetCurrentParagraphFormat()->colorIndex = 7;
  rtf.AddText(XOBRA_CString(u"a"), false);
  // Added after the run was written, yet it must appear in the header, because the header is put
  // together only on closing. Callers can therefore collect fonts and colours while they write
  // runs.
  rtf.AddFont(XOBRA_CString(u"F"));
  rtf.CloseDocument();
  const std::u16string doc = Str(rtf.GetRtf());
  EXPECT_NE(doc.find(u"{\\fonttbl{\\f0\\fnil\\fcharset0\\cpg1251 F}}"), std::u16string::npos);
  // The run keeps the indices 3 and 7 although the font table has one entry and the colour table
  // none. Keeping indices and tables in step is the caller's task.
  EXPECT_NE(doc.find(u"\\f3\\fs24\\cf7\\b0"), std::u16string::npos);
}

TEST(CRtfLibTest, ViewAndSectionFlags) {
  CRtfLib rtf;
  rtf.NewDocument();
  RtfDocumentFormat* d = rtf.GetDocumentFormat();
  d->viewKind = 4;
  // Written as given, sign included; the writer applies no range check.
  d->viewScale = -5;
  d->facingPages = true;
  d->annotationProtection = true;
  RtfSectionFormat* s = rtf.GetSectionFormat();
  // Adds \sect ahead of \sectd. The order matters to a reader: the new section begins first and is
  // then set to defaults.
  s->newSection = true;
  s->pageNumberPositionOn = true;
  s->pageNumberX = 11;
  s->pageNumberY = 12;
  // The column words depend on this switch; the second half of the test leaves it off and expects
  // none of them.
  s->columnsOn = true;
  s->columnCount = 2;
  s->columnSpacing = 300;
  s->lineBetweenColumns = true;
  rtf.CloseDocument();
  EXPECT_EQ(Str(rtf.GetRtf()),
            kHeaderEmptyTables +
                u"\\viewkind4\\viewscale-5\\paperw12240\\paperh15840\\margl1800\\margr1800\\margt1440\\margb1440"
                u"\\gutter0\\facingp\\annotprot"
                u"\n\\sect\\sectd\\pgnx11\\pgny12\\cols2\\colsx300\\linebetcol\\pgwsxn12240\\pghsxn15840"
                u"\\marglsxn1800\\margrsxn1800\\margtsxn1440\\margbsxn1440\\guttersxn0\\headery720\\footery720" +
                kClosing);

  rtf.NewDocument();
  // Without the defaults flag \sectd disappears, but the page size and margin words are still
  // written.
  rtf.GetSectionFormat()->sectionDefaults = false;
  rtf.GetSectionFormat()->lineBetweenColumns = true;  // needs columns on
  rtf.CloseDocument();
  EXPECT_EQ(Str(rtf.GetRtf()), kHeaderEmptyTables + kView +
                                   u"\n\\pgwsxn12240\\pghsxn15840\\marglsxn1800\\margrsxn1800\\margtsxn1440"
                                   u"\\margbsxn1440\\guttersxn0\\headery720\\footery720" +
                                   kClosing);
}

TEST(CRtfLibTest, StartParagraphComesFirst) {
  CRtfLib rtf;
  rtf.NewDocument();
  rtf.AddText(XOBRA_CString(u"t"), true);
  // \par comes before \pard, so the previous paragraph is ended before the properties are reset
  // for the new one.
  EXPECT_EQ(Str(rtf.GetRtf()), u"\n\\par" + kDefaultRunPrefix.substr(1) + u"t");
}

// A tab run replaces the whole run line: no line break, no format words, and neither the bold
// setting nor the paragraph flag passed to AddText has an effect.
TEST(CRtfLibTest, TabRunWritesTextAlone) {
  CRtfLib rtf;
  rtf.NewDocument();
  rtf.GetCurrentParagraphFormat()->tabRun = true;
  rtf.GetCurrentParagraphFormat()->bold = true;
  rtf.AddText(XOBRA_CString(u"cell"), true);
  EXPECT_EQ(Str(rtf.GetRtf()), u"\\tab cell");
}

// Turns on the optional paragraph groups together to fix their order: table, break, alignment,
// tab, bullet, border, shading, then indents and spacing. Each group sits between its neighbours,
// so a moved or missing one shows at once.
TEST(CRtfLibTest, ParagraphGroupsInOrder) {
  CRtfLib rtf;
  rtf.NewDocument();
  RtfParagraphFormat* p = rtf.GetCurrentParagraphFormat();
  // Drops \pard and \plain, so the line begins with \intbl directly after the line break.
  p->resetParagraph = false;
  p->inTable = true;
  p->breakKind = RTF_BREAK_LINE;
  p->alignment = RTF_ALIGN_JUSTIFY;
  p->tabStopOn = true;
  p->tabKind = RTF_TAB_DECIMAL;
  p->tabLeader = RTF_LEADER_EQUAL_SIGNS;
  p->tabPosition = 720;
  p->bulletOn = true;
  p->borderOn = true;
  p->borderSide = RTF_BORDER_BOX;
  // Zero is a real style here and writes \brdrs, unlike side 0, which writes nothing.
  p->borderStyle = 0;
  p->borderWidth = 15;
  p->borderSpacing = 20;
  p->borderColor = 2;
  p->shadingOn = true;
  p->shading = 5000;
  // Zero means no pattern word, so \cfpat1 follows \shading5000 directly.
  p->backgroundPattern = 0;
  p->patternColor = 1;
  p->patternBackgroundColor = 3;
  p->firstLineIndent = -360;
  p->leftIndent = 1;
  p->rightIndent = 2;
  p->spaceBefore = 3;
  p->spaceAfter = 4;
  p->lineSpacing = 5;
  rtf.AddText(XOBRA_CString(u"x"), false);
  EXPECT_EQ(Str(rtf.GetRtf()),
            u"\n\\intbl\\line\\qj\\tqdec\\tleq\\tx720{\\*\\pn\\pnlvl11\\pnsp360\\pntxtb \u0095}"
            u"\\box\\brdrs\\brdrw15\\brsp20\\brdrcf2\\shading5000\\cfpat1\\cbpat3"
            u"\\fi-360\\li1\\ri2\\sb3\\sa4\\sl5"
            u"\\animtext0\\expndtw0\\kerning0\\charscalex100\\f0\\fs24\\cf0\\b0\\caps0\\striked0\\i0\\outl0\\shad0"
            u"\\scaps0\\strike0\\ulnone x");
}

// A switch that is on loses the 0 its off form carries, as in \b against \b0. Emboss, engrave,
// subscript and superscript have no off form in the default line, so they appear only when set.
TEST(CRtfLibTest, CharacterWordsInOrder) {
  CRtfLib rtf;
  rtf.NewDocument();
  RtfParagraphFormat* p = rtf.GetCurrentParagraphFormat();
  p->animation = 1;
  p->expansion = -2;
  p->kerning = 3;
  p->horizontalScaling = 90;
  p->fontIndex = 4;
  // The number goes into \fs as it is, and RTF counts that in half points: 36 means 18 points.
  p->fontSize = 36;
  p->colorIndex = 5;
  p->bold = p->allCaps = p->doubleStrike = p->emboss = p->engrave = p->italic = true;
  // Subscript and superscript are both written when both are set; the writer does not choose
  // between them.
  p->outline = p->shadow = p->smallCaps = p->strike = p->subscript = p->superscript = true;
  p->underline = 17;
  rtf.AddText(XOBRA_CString(u"y"), false);
  EXPECT_EQ(Str(rtf.GetRtf()),
            u"\n\\pard\\plain\\ql\\fi0\\li0\\ri0\\sb0\\sa0\\sl0"
            u"\\animtext1\\expndtw-2\\kerning3\\charscalex90\\f4\\fs36\\cf5"
            u"\\b\\caps\\striked1\\embo\\impr\\i\\outl\\shad\\scaps\\strike\\sub\\super\\ulwave y");
}

// Control-word tables: each value with the word it writes.
struct WordCase {
  // The lookup functions share one signature, so a single list can hold rows for all of them.
  const char16_t* (*table)(int);
  int value;
  const char16_t* word;
};

TEST(CRtfLibTest, ControlWordTables) {
  const WordCase cases[] = {
      {RtfBreakWord, 0, u""},           {RtfBreakWord, 1, u"\\page"},          {RtfBreakWord, 2, u"\\column"},
      {RtfBreakWord, 3, u"\\line"},     {RtfBreakWord, 4, u""},
      {RtfAlignmentWord, -1, u""},      {RtfAlignmentWord, 0, u"\\ql"},        {RtfAlignmentWord, 1, u"\\qc"},
      {RtfAlignmentWord, 2, u"\\qr"},   {RtfAlignmentWord, 3, u"\\qj"},        {RtfAlignmentWord, 4, u""},
      {RtfTabKindWord, 0, u""},         {RtfTabKindWord, 1, u"\\tqc"},         {RtfTabKindWord, 2, u"\\tqr"},
      {RtfTabKindWord, 3, u"\\tqdec"},  {RtfTabKindWord, 4, u""},
      {RtfTabLeaderWord, 0, u""},       {RtfTabLeaderWord, 1, u"\\tldot"},     {RtfTabLeaderWord, 2, u"\\tlmdot"},
      {RtfTabLeaderWord, 3, u"\\tlhyph"}, {RtfTabLeaderWord, 4, u"\\tlul"},    {RtfTabLeaderWord, 5, u"\\tlth"},
      {RtfTabLeaderWord, 6, u"\\tleq"}, {RtfTabLeaderWord, 7, u""},
      {RtfBorderSideWord, 0, u""},      {RtfBorderSideWord, 1, u"\\brdrt"},    {RtfBorderSideWord, 2, u"\\brdrb"},
      {RtfBorderSideWord, 3, u"\\brdrl"}, {RtfBorderSideWord, 4, u"\\brdrr"},  {RtfBorderSideWord, 5, u"\\box"},
      {RtfBorderSideWord, 6, u""},
      {RtfBorderStyleWord, -1, u""},    {RtfBorderStyleWord, 0, u"\\brdrs"},   {RtfBorderStyleWord, 1, u"\\brdrth"},
      {RtfBorderStyleWord, 2, u"\\brdrsh"}, {RtfBorderStyleWord, 3, u"\\brdrdb"},
      {RtfBorderStyleWord, 4, u"\\brdrdot"}, {RtfBorderStyleWord, 5, u"\\brdrdash"},
      {RtfBorderStyleWord, 6, u"\\brdrhair"}, {RtfBorderStyleWord, 7, u"\\brdrinset"},
      {RtfBorderStyleWord, 8, u"\\brdrdashsm"}, {RtfBorderStyleWord, 9, u"\\brdrdashd"},
      {RtfBorderStyleWord, 10, u"\\brdrdashdd"}, {RtfBorderStyleWord, 11, u"\\brdroutset"},
      {RtfBorderStyleWord, 12, u"\\brdrtriple"}, {RtfBorderStyleWord, 13, u"\\brdrwavy"},
      {RtfBorderStyleWord, 14, u"\\brdrwavydb"}, {RtfBorderStyleWord, 15, u"\\brdrdashdotstr"},
      {RtfBorderStyleWord, 16, u"\\brdremboss"}, {RtfBorderStyleWord, 17, u"\\brdrengrave"},
      {RtfBorderStyleWord, 18, u""},
      {RtfBackgroundPatternWord, 0, u""}, {RtfBackgroundPatternWord, 1, u"\\bghoriz"},
      {RtfBackgroundPatternWord, 2, u"\\bgvert"}, {RtfBackgroundPatternWord, 3, u"\\bgfdiag"},
      {RtfBackgroundPatternWord, 4, u"\\bgbdiag"}, {RtfBackgroundPatternWord, 5, u"\\bgcross"},
      {RtfBackgroundPatternWord, 6, u"\\bgdcross"}, {RtfBackgroundPatternWord, 7, u"\\bgdkhoriz"},
      {RtfBackgroundPatternWord, 8, u"\\bgdkvert"}, {RtfBackgroundPatternWord, 9, u"\\bgdkfdiag"},
      {RtfBackgroundPatternWord, 10, u"\\bgdkbdiag"}, {RtfBackgroundPatternWord, 11, u"\\bgdkcross"},
      {RtfBackgroundPatternWord, 12, u"\\bgdkdcross"}, {RtfBackgroundPatternWord, 13, u""},
      {RtfUnderlineWord, -1, u""},      {RtfUnderlineWord, 0, u"\\ulnone"},    {RtfUnderlineWord, 1, u"\\ul"},
      {RtfUnderlineWord, 2, u"\\uld"},  {RtfUnderlineWord, 3, u"\\uldash"},    {RtfUnderlineWord, 4, u"\\uldashd"},
      {RtfUnderlineWord, 5, u"\\uldashdd"}, {RtfUnderlineWord, 6, u"\\uldb"},  {RtfUnderlineWord, 7, u"\\ulhwave"},
      {RtfUnderlineWord, 8, u"\\ulldash"}, {RtfUnderlineWord, 9, u"\\ulth"},   {RtfUnderlineWord, 10, u"\\ulthd"},
      {RtfUnderlineWord, 11, u"\\ulthdash"}, {RtfUnderlineWord, 12, u"\\ulthdashd"},
      {RtfUnderlineWord, 13, u"\\ulthdashdd"}, {RtfUnderlineWord, 14, u"\\ulthldash"},
      {RtfUnderlineWord, 15, u"\\ululdbwave"}, {RtfUnderlineWord, 16, u"\\ulw"},
      {RtfUnderlineWord, 17, u"\\ulwave"}, {RtfUnderlineWord, 18, u""},
  };
  for (const WordCase& c : cases) {
    // A string is built from the returned pointer, so an unknown value must give an empty text and
    // not a null pointer.
    EXPECT_EQ(std::u16string(c.table(c.value)), std::u16string(c.word)) << "value " << c.value;
  }
}

// The tables reach the run line: a value outside a table writes no word.
TEST(CRtfLibTest, OutOfRangeValuesWriteNoWord) {
  CRtfLib rtf;
  rtf.NewDocument();
  RtfParagraphFormat* p = rtf.GetCurrentParagraphFormat();
  p->alignment = 9;
  p->underline = 18;
  // The border has no valid side or style, yet its width, spacing and colour are still written:
  // \brdrw0\brsp0\brdrcf0.
  p->borderOn = true;
  p->borderSide = 0;
  p->borderStyle = 99;
  p->shadingOn = true;
  // A valid value among the invalid ones: \bgbdiag must appear while the alignment and underline
  // words are missing. The final space remains even without an underline word.
  p->backgroundPattern = 4;
  const std::u16string line = RunLine(rtf);
  EXPECT_EQ(line,
            u"\n\\pard\\plain\\brdrw0\\brsp0\\brdrcf0\\shading0\\bgbdiag\\cfpat0\\cbpat0\\fi0\\li0\\ri0\\sb0\\sa0\\sl0"
            u"\\animtext0\\expndtw0\\kerning0\\charscalex100\\f0\\fs24\\cf0\\b0\\caps0\\striked0\\i0\\outl0\\shad0"
            u"\\scaps0\\strike0 ");
}

TEST(CRtfLibTest, FormatFieldsStayInEffectAcrossRuns) {
  CRtfLib rtf;
  rtf.NewDocument();
  rtf.GetCurrentParagraphFormat()->bold = true;
  rtf.AddText(XOBRA_CString(u"a"), false);
  rtf.AddText(XOBRA_CString(u"b"), false);
  std::u16string boldPrefix = kDefaultRunPrefix;
  // The search includes the backslash, so it skips \sb0 and finds the bold word. Replacing its
  // three characters by \b gives the line expected for both runs.
  boldPrefix.replace(boldPrefix.find(u"\\b0"), 3, u"\\b");
  EXPECT_EQ(Str(rtf.GetRtf()), boldPrefix + u"a" + boldPrefix + u"b");
}

TEST(CRtfLibTest, ReserveBodyChangesNoText) {
  CRtfLib rtf;
  rtf.NewDocument();
  rtf.AddText(XOBRA_CString(u"a"), false);
  rtf.ReserveBody(100000);
  // A negative size and the largest 32-bit value must be harmless too. The calls stand between two
  // runs, so text already written and text added later are both checked.
  rtf.ReserveBody(-1);
  rtf.ReserveBody(2147483647);
  rtf.AddText(XOBRA_CString(u"b"), false);
  EXPECT_EQ(Str(rtf.GetRtf()), kDefaultRunPrefix + u"a" + kDefaultRunPrefix + u"b");
}

TEST(PlainTextToRtfTest, OneRunDocumentWithDefaultFormat) {
  CRtfLib rtf;
  // The test does not start a document itself, so the helper has to open and close it on the
  // writer passed in. The braces in the text come out unescaped, as with AddText.
  const XOBRA_CString out = XOBRA_PlainTextToRtf(rtf, XOBRA_CString(u"Add me {please}"));
  EXPECT_EQ(Str(out), kHeaderEmptyTables + kView + kSection + kDefaultRunPrefix + u"Add me {please}" + kClosing);
}

// One writer serves three texts, and nothing of an earlier one may appear in a later document. The
// first result is compared only after the second call, so it must not change when the writer is
// used again.
TEST(PlainTextToRtfTest, WriterIsReusedForEveryCall) {
  CPlainTextRtfWriter writer;
  const platform::String first = writer.PlainTextToRtf(platform::String(u"one"));
  const platform::String second = writer.PlainTextToRtf(platform::String(u"two"));
  EXPECT_EQ(std::u16string(first.View()), kHeaderEmptyTables + kView + kSection + kDefaultRunPrefix + u"one" + kClosing);
  EXPECT_EQ(std::u16string(second.View()), kHeaderEmptyTables + kView + kSection + kDefaultRunPrefix + u"two" + kClosing);
  // An empty text still gives a complete document with one run.
  const platform::String empty = writer.PlainTextToRtf(platform::String());
  EXPECT_EQ(std::u16string(empty.View()), kHeaderEmptyTables + kView + kSection + kDefaultRunPrefix + kClosing);
}

}  // namespace
