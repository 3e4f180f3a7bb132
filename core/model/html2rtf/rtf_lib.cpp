/*
 * Turns format structs, a font table and a colour table into RTF text held in two strings, one for
 * the header part and one for the body. NewDocument clears both; runs then gather in the body
 * while fonts and colours gather in their tables. CloseDocument writes the header part last,
 * because the tables are complete only by then, and GetRtf joins the two in reading order. Runs
 * name fonts and colours by index, so an index is good only for the document it was added to.
 */
#include "core/model/html2rtf/rtf_lib.h"

#include <iterator>
#include <limits>
#include <string>

namespace {

// Looks up `value` in a table of words indexed from `first`; u"" outside it.
template <std::size_t N>
const char16_t* WordAt(const char16_t* const (&table)[N], int first, int value) {
  // With the break words (first 1, N 3), value 3 gives entry 2, \line, while 0 and 4 give u"",
  // which callers append without a test.
  if (value < first || value - first >= static_cast<int>(N)) return u"";
  return table[value - first];
}

const char16_t* const kBreakWords[] = {u"\\page", u"\\column", u"\\line"};  // from 1

const char16_t* const kAlignmentWords[] = {u"\\ql", u"\\qc", u"\\qr", u"\\qj"};  // from 0

const char16_t* const kTabKindWords[] = {u"\\tqc", u"\\tqr", u"\\tqdec"};  // from 1

const char16_t* const kTabLeaderWords[] = {  // from 1
    u"\\tldot", u"\\tlmdot", u"\\tlhyph", u"\\tlul", u"\\tlth", u"\\tleq"};

const char16_t* const kBorderSideWords[] = {  // from 1
    u"\\brdrt", u"\\brdrb", u"\\brdrl", u"\\brdrr", u"\\box"};

const char16_t* const kBorderStyleWords[] = {  // from 0
    u"\\brdrs",      u"\\brdrth",     u"\\brdrsh",         u"\\brdrdb",     u"\\brdrdot",
    u"\\brdrdash",   u"\\brdrhair",   u"\\brdrinset",      u"\\brdrdashsm", u"\\brdrdashd",
    u"\\brdrdashdd", u"\\brdroutset", u"\\brdrtriple",     u"\\brdrwavy",   u"\\brdrwavydb",
    u"\\brdrdashdotstr", u"\\brdremboss", u"\\brdrengrave"};

const char16_t* const kBackgroundPatternWords[] = {  // from 1
    u"\\bghoriz",   u"\\bgvert",    u"\\bgfdiag",    u"\\bgbdiag",    u"\\bgcross",     u"\\bgdcross",
    u"\\bgdkhoriz", u"\\bgdkvert",  u"\\bgdkfdiag",  u"\\bgdkbdiag",  u"\\bgdkcross",   u"\\bgdkdcross"};

const char16_t* const kUnderlineWords[] = {  // from 0
    u"\\ulnone",    u"\\ul",         u"\\uld",        u"\\uldash",     u"\\uldashd",   u"\\uldashdd",
    u"\\uldb",      u"\\ulhwave",    u"\\ulldash",    u"\\ulth",       u"\\ulthd",     u"\\ulthdash",
    u"\\ulthdashd", u"\\ulthdashdd", u"\\ulthldash",  u"\\ululdbwave", u"\\ulw",       u"\\ulwave"};

// The sizes fix the accepted ranges (0 to 17, 1 to 12, 0 to 17). A lost or extra word stops the
// build, but a changed order does not, and position is what selects the word.
static_assert(std::size(kBorderStyleWords) == 18);
static_assert(std::size(kBackgroundPatternWords) == 12);
static_assert(std::size(kUnderlineWords) == 18);

}  // namespace

const char16_t* RtfBreakWord(int breakKind) { return WordAt(kBreakWords, 1, breakKind); }
const char16_t* RtfAlignmentWord(int alignment) { return WordAt(kAlignmentWords, 0, alignment); }
const char16_t* RtfTabKindWord(int tabKind) { return WordAt(kTabKindWords, 1, tabKind); }
const char16_t* RtfTabLeaderWord(int tabLeader) { return WordAt(kTabLeaderWords, 1, tabLeader); }
const char16_t* RtfBorderSideWord(int borderSide) { return WordAt(kBorderSideWords, 1, borderSide); }
const char16_t* RtfBorderStyleWord(int borderStyle) { return WordAt(kBorderStyleWords, 0, borderStyle); }
const char16_t* RtfBackgroundPatternWord(int pattern) { return WordAt(kBackgroundPatternWords, 1, pattern); }
const char16_t* RtfUnderlineWord(int underline) { return WordAt(kUnderlineWords, 0, underline); }

CRtfLib::CRtfLib() = default;

CRtfLib::~CRtfLib() = default;

// Assigns whole structs in place, so pointers from the format getters stay valid, but values
// written through them before NewDocument are lost.
void CRtfLib::SetDefaults() {
  m_DocumentFormat = RtfDocumentFormat();
  m_SectionFormat = RtfSectionFormat();
  m_CurrentPar = RtfParagraphFormat();
}

// Each map must be emptied together with its table text, because the map's size supplies the next
// index.
void CRtfLib::NewDocument() {
  m_FontMap.clear();
  m_ColorMap.clear();
  m_strFontTable.Empty();
  m_strColorTable.Empty();
  m_strDocument.Empty();
  m_strBody.Empty();
  SetDefaults();
}

int CRtfLib::AddText(XOBRA_CString text, bool startParagraph) {
  // Only the text and the paragraph flag are replaced; the other fields carry over from the
  // previous run.
  m_CurrentPar.text = std::move(text);
  m_CurrentPar.startParagraph = startParagraph;
  return WriteRun() ? RTF_STATUS_OK : RTF_STATUS_RUN_FAILED;
}

int CRtfLib::CloseDocument() {
  // The brace closes the group that WriteHeader opens at the very start of the document text, so
  // the two must stay paired.
  m_strBody += u"\n\\par}";
  if (!WriteHeader()) return RTF_STATUS_HEADER_FAILED;
  if (!WriteView()) return RTF_STATUS_VIEW_FAILED;
  WriteSection();
  return RTF_STATUS_OK;
}

XOBRA_CString CRtfLib::GetRtf() const { return m_strDocument + m_strBody; }

void CRtfLib::ReserveBody(int units) {
  const int length = m_strBody.GetLength();
  // Keeps length plus units within half the int range; subtracting on the right avoids overflow in
  // the test itself. A request outside the limit is ignored, which costs only later regrowth.
  if (units <= 0 || units > std::numeric_limits<int>::max() / 2 - length) return;
  m_strBody.GetBuffer(length + units);
  // Restores the real length: with 1000 units held and 500 asked for, the buffer is requested for
  // 1500 and released at 1000.
  m_strBody.ReleaseBuffer(length);
}

XOBRA_CString CRtfLib::FontTableName(const XOBRA_CString& name) {
  std::u16string out;
  out.reserve(name.GetLength());
  for (char16_t c : name.View()) {
    // For example, "Ari;al{1}" becomes "Arial1".
    if (c < 0x20 || c == u'\\' || c == u'{' || c == u'}' || c == u';') continue;
    out.push_back(c);
  }
  return XOBRA_CString(std::u16string_view(out));
}

int CRtfLib::AddFont(const XOBRA_CString& name) {
  int index = FindFont(name);
  if (index >= 0) return index;
  // The index is the count of fonts so far, which matches the entry's position in the table text.
  // Text and map must therefore grow together.
  index = static_cast<int>(m_FontMap.size());
  XOBRA_CString entry;
  const XOBRA_CString tableName = FontTableName(name);
  // The filtered name holds no zero unit, so %s writes it whole. The map below keeps the
  // unfiltered name, so two names that filter to the same text still get separate indexes.
  entry.Format(u"{\\f%d\\fnil\\fcharset0\\cpg1251 %s}", index, tableName.GetString());
  m_strFontTable += entry;
  m_FontMap.emplace(name, index);
  return index;
}

int CRtfLib::FindFont(const XOBRA_CString& name) const {
  auto it = m_FontMap.find(name);
  return it == m_FontMap.end() ? -1 : it->second;
}

XOBRA_CString CRtfLib::ColorEntry(std::uint32_t color) {
  XOBRA_CString entry;
  // Red is the low byte: 0x00FF8000 gives \red0\green128\blue255; and the top byte is ignored.
  entry.Format(u"\\red%d\\green%d\\blue%d;", static_cast<int>(color & 0xFF),
               static_cast<int>((color >> 8) & 0xFF), static_cast<int>((color >> 16) & 0xFF));
  return entry;
}

int CRtfLib::AddColor(std::uint32_t color) {
  XOBRA_CString entry = ColorEntry(color);
  // The entry text is the key, so colours that differ only in the top byte share one index. The
  // first colour added gets index 0, as no empty entry precedes it.
  auto it = m_ColorMap.find(entry);
  if (it != m_ColorMap.end()) return it->second;
  const int index = static_cast<int>(m_ColorMap.size());
  m_strColorTable += entry;
  m_ColorMap.emplace(std::move(entry), index);
  return index;
}

int CRtfLib::FindColor(std::uint32_t color) const {
  auto it = m_ColorMap.find(ColorEntry(color));
  return it == m_ColorMap.end() ? -1 : it->second;
}

bool CRtfLib::WriteHeader() {
  // The first brace stays open here; \deff0 makes the first font added the document's default.
  m_strDocument += u"{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl";
  m_strDocument += m_strFontTable;
  m_strDocument += u"}{\\colortbl";
  m_strDocument += m_strColorTable;
  m_strDocument += u"}";
  return true;
}

bool CRtfLib::WriteView() {
  const RtfDocumentFormat& d = m_DocumentFormat;
  XOBRA_CString line;
  line.Format(u"\\viewkind%d\\viewscale%d\\paperw%d\\paperh%d\\margl%d\\margr%d\\margt%d\\margb%d\\gutter%d",
              d.viewKind, d.viewScale, d.paperWidth, d.paperHeight, d.marginLeft, d.marginRight,
              d.marginTop, d.marginBottom, d.gutter);
  if (d.facingPages) line += u"\\facingp";
  if (d.annotationProtection) line += u"\\annotprot";
  m_strDocument += line;
  return true;
}

bool CRtfLib::WriteSection() {
  const RtfSectionFormat& s = m_SectionFormat;
  // The line break also ends the last control word of the view line.
  XOBRA_CString line(u"\n");
  if (s.newSection) line += u"\\sect";
  // \sectd resets section properties, so it has to come before the values written below.
  if (s.sectionDefaults) line += u"\\sectd";
  XOBRA_CString part;
  if (s.pageNumberPositionOn) {
    part.Format(u"\\pgnx%d\\pgny%d", s.pageNumberX, s.pageNumberY);
    line += part;
  }
  if (s.columnsOn) {
    part.Format(u"\\cols%d\\colsx%d", s.columnCount, s.columnSpacing);
    line += part;
    if (s.lineBetweenColumns) line += u"\\linebetcol";
  }
  part.Format(u"\\pgwsxn%d\\pghsxn%d\\marglsxn%d\\margrsxn%d\\margtsxn%d\\margbsxn%d\\guttersxn%d\\headery%d\\footery%d",
              s.pageWidth, s.pageHeight, s.marginLeft, s.marginRight, s.marginTop, s.marginBottom,
              s.gutter, s.headerDistance, s.footerDistance);
  line += part;
  m_strDocument += line;
  return true;
}

bool CRtfLib::WriteRun() {
  const RtfParagraphFormat& p = m_CurrentPar;
  // A tab run skips every format word, the paragraph start included, so its text continues in the
  // format already in effect.
  if (p.tabRun) {
    m_strBody += u"\\tab ";
    m_strBody += p.text;
    return true;
  }

  XOBRA_CString words;  // paragraph words
  XOBRA_CString part;
  // \par ends the preceding paragraph and must come before \pard, which would otherwise reset that
  // paragraph's format.
  if (p.startParagraph) words += u"\\par";
  if (p.resetParagraph) words += u"\\pard";
  words += p.inTable ? u"\\intbl" : u"\\plain";
  words += RtfBreakWord(p.breakKind);
  words += RtfAlignmentWord(p.alignment);
  if (p.tabStopOn) {
    // In RTF the kind and leader words apply to the \tx that follows them, so the position goes
    // last.
    words += RtfTabKindWord(p.tabKind);
    words += RtfTabLeaderWord(p.tabLeader);
    part.Format(u"\\tx%d", p.tabPosition);
    words += part;
  }
  if (p.bulletOn) {
    // \* marks the group as one that a reader may skip when it does not know it.
    part.Format(u"{\\*\\pn\\pnlvl%d\\pnsp%d\\pntxtb %c}", p.bulletLevel, p.bulletIndent,
                static_cast<int>(p.bulletChar));
    words += part;
  }
  if (p.borderOn) {
    // The side word selects the border that the style, width, spacing and colour words after it
    // describe.
    words += RtfBorderSideWord(p.borderSide);
    words += RtfBorderStyleWord(p.borderStyle);
    part.Format(u"\\brdrw%d\\brsp%d", p.borderWidth, p.borderSpacing);
    words += part;
    part.Format(u"\\brdrcf%d", p.borderColor);
    words += part;
  }
  if (p.shadingOn) {
    part.Format(u"\\shading%d", p.shading);
    words += part;
    words += RtfBackgroundPatternWord(p.backgroundPattern);
    part.Format(u"\\cfpat%d\\cbpat%d", p.patternColor, p.patternBackgroundColor);
    words += part;
  }

  XOBRA_CString chars;  // character words
  // Font size is in half-points, so the default 24 means 12 points.
  chars.Format(u"\\animtext%d\\expndtw%d\\kerning%d\\charscalex%d\\f%d\\fs%d\\cf%d", p.animation,
               p.expansion, p.kerning, p.horizontalScaling, p.fontIndex, p.fontSize, p.colorIndex);
  chars += p.bold ? u"\\b" : u"\\b0";
  chars += p.allCaps ? u"\\caps" : u"\\caps0";
  chars += p.doubleStrike ? u"\\striked1" : u"\\striked0";
  // These flags write no word when false, unlike bold or italic, so clearing them between runs
  // rests on \plain.
  if (p.emboss) chars += u"\\embo";
  if (p.engrave) chars += u"\\impr";
  chars += p.italic ? u"\\i" : u"\\i0";
  chars += p.outline ? u"\\outl" : u"\\outl0";
  chars += p.shadow ? u"\\shad" : u"\\shad0";
  chars += p.smallCaps ? u"\\scaps" : u"\\scaps0";
  chars += p.strike ? u"\\strike" : u"\\strike0";
  if (p.subscript) chars += u"\\sub";
  if (p.superscript) chars += u"\\super";
  chars += RtfUnderlineWord(p.underline);

  // The text is appended rather than formatted in, so a zero unit inside it
  // does not cut the run short.
  XOBRA_CString line;
  // The final space ends the last control word; without it, text beginning with a letter or digit
  // would be read as part of that word.
  line.Format(u"\n%s\\fi%d\\li%d\\ri%d\\sb%d\\sa%d\\sl%d%s ", words.GetString(), p.firstLineIndent,
              p.leftIndent, p.rightIndent, p.spaceBefore, p.spaceAfter, p.lineSpacing, chars.GetString());
  m_strBody += line;
  m_strBody += p.text;
  return true;
}
