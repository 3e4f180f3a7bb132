// CRtfLib: builds one Rich Text Format document as UTF-16 text in memory.
//
// The document has a fixed shape: a header with a font table and a colour
// table, one line of view settings, one line of section settings, and a body of
// runs. Every run restates the complete paragraph and character format
// (starting with \pard and \plain), so no run depends on the one before. The
// caller decides a run's text, whether it starts a paragraph and its character
// format (through the current paragraph format); every other control word keeps
// the value NewDocument sets.
//
// Run text is written unescaped: callers that need valid RTF pass text that is
// already escaped (the HTML converter writes every unit as a \u control word).
// Font names are the exception: they come from message HTML, so the RTF
// specials are dropped from them before they reach the font table.
//
// Use: NewDocument, any number of AddFont / AddColor / format changes /
// AddText, CloseDocument, GetRtf. One thread at a time.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/runtime/text/xobra_string.h"

// Status codes of the writer's operations; callers compare with RTF_STATUS_OK.
constexpr int RTF_STATUS_OK = 0x1000;
constexpr int RTF_STATUS_HEADER_FAILED = 3;
constexpr int RTF_STATUS_VIEW_FAILED = 4;
constexpr int RTF_STATUS_RUN_FAILED = 6;

// Document settings, written as the view line (measurements in twips).
struct RtfDocumentFormat {
  int viewKind = 1;                    // \viewkind
  int viewScale = 100;                 // \viewscale (percent)
  int paperWidth = 12240;              // \paperw
  int paperHeight = 15840;             // \paperh
  int marginLeft = 1800;               // \margl
  int marginRight = 1800;              // \margr
  int marginTop = 1440;                // \margt
  int marginBottom = 1440;             // \margb
  bool facingPages = false;            // \facingp when true
  int gutter = 0;                      // \gutter
  bool annotationProtection = false;   // \annotprot when true
};

// Section settings, written as the section line.
struct RtfSectionFormat {
  bool newSection = false;             // \sect when true
  bool sectionDefaults = true;         // \sectd when true
  int pageWidth = 12240;               // \pgwsxn
  int pageHeight = 15840;              // \pghsxn
  int marginLeft = 1800;               // \marglsxn
  int marginRight = 1800;              // \margrsxn
  int marginTop = 1440;                // \margtsxn
  int marginBottom = 1440;             // \margbsxn
  int gutter = 0;                      // \guttersxn
  int headerDistance = 720;            // \headery
  int footerDistance = 720;            // \footery
  bool pageNumberPositionOn = false;   // enables \pgnx and \pgny
  int pageNumberX = 720;               // \pgnx
  int pageNumberY = 720;               // \pgny
  bool columnsOn = false;              // enables \cols and \colsx
  int columnCount = 1;                 // \cols
  int columnSpacing = 720;             // \colsx
  bool lineBetweenColumns = false;     // \linebetcol when true and columns are on
};

// Break kinds, alignments, tab kinds and leaders, border sides: the values of
// the matching RtfParagraphFormat fields.
enum RtfBreakKind { RTF_BREAK_NONE = 0, RTF_BREAK_PAGE = 1, RTF_BREAK_COLUMN = 2, RTF_BREAK_LINE = 3 };
enum RtfAlignment { RTF_ALIGN_LEFT = 0, RTF_ALIGN_CENTER = 1, RTF_ALIGN_RIGHT = 2, RTF_ALIGN_JUSTIFY = 3 };
enum RtfTabKind { RTF_TAB_LEFT = 0, RTF_TAB_CENTER = 1, RTF_TAB_RIGHT = 2, RTF_TAB_DECIMAL = 3 };
enum RtfTabLeader {
  RTF_LEADER_NONE = 0, RTF_LEADER_DOTS = 1, RTF_LEADER_MIDDLE_DOTS = 2, RTF_LEADER_HYPHENS = 3,
  RTF_LEADER_UNDERLINE = 4, RTF_LEADER_THICK_LINE = 5, RTF_LEADER_EQUAL_SIGNS = 6
};
enum RtfBorderSide {
  RTF_BORDER_NONE = 0, RTF_BORDER_TOP = 1, RTF_BORDER_BOTTOM = 2, RTF_BORDER_LEFT = 3,
  RTF_BORDER_RIGHT = 4, RTF_BORDER_BOX = 5
};

// The format of the next run: paragraph part, run text, character part.
struct RtfParagraphFormat {
  // --- paragraph ---
  int breakKind = RTF_BREAK_NONE;      // \page, \column, \line
  bool startParagraph = false;         // \par when true
  bool resetParagraph = true;          // \pard when true
  int alignment = RTF_ALIGN_LEFT;      // \ql, \qc, \qr, \qj
  int firstLineIndent = 0;             // \fi
  int leftIndent = 0;                  // \li
  int rightIndent = 0;                 // \ri
  int spaceBefore = 0;                 // \sb
  int spaceAfter = 0;                  // \sa
  int lineSpacing = 0;                 // \sl
  XOBRA_CString text;                  // the run text
  bool tabRun = false;                 // the run is "\tab " and the text only
  bool inTable = false;                // \intbl instead of \plain
  bool tabStopOn = false;              // enables the tab-stop words
  int tabPosition = 0;                 // \tx
  int tabKind = RTF_TAB_LEFT;          // \tqc, \tqr, \tqdec
  int tabLeader = RTF_LEADER_NONE;     // \tldot ... \tleq
  bool bulletOn = false;               // enables the bullet group
  int bulletLevel = 11;                // \pnlvl
  int bulletIndent = 360;              // \pnsp
  unsigned char bulletChar = 0x95;     // \pntxtb text (written as the unit U+00xx)
  bool borderOn = false;               // enables the border group
  int borderSide = RTF_BORDER_NONE;    // \brdrt, \brdrb, \brdrl, \brdrr, \box
  int borderStyle = 0;                 // RtfBorderStyleWord
  int borderWidth = 0;                 // \brdrw
  int borderColor = 0;                 // \brdrcf (colour index)
  int borderSpacing = 0;               // \brsp
  bool shadingOn = false;              // enables the shading group
  int shading = 0;                     // \shading
  int backgroundPattern = 0;           // RtfBackgroundPatternWord
  int patternColor = 0;                // \cfpat (colour index)
  int patternBackgroundColor = 0;      // \cbpat (colour index)

  // --- character ---
  int animation = 0;                   // \animtext
  bool bold = false;                   // \b or \b0
  bool allCaps = false;                // \caps or \caps0
  int colorIndex = 0;                  // \cf
  int horizontalScaling = 100;         // \charscalex (percent)
  bool emboss = false;                 // \embo when true
  int expansion = 0;                   // \expndtw
  int fontIndex = 0;                   // \f
  int fontSize = 24;                   // \fs (half-points)
  bool italic = false;                 // \i or \i0
  bool engrave = false;                // \impr when true
  int kerning = 0;                     // \kerning
  bool outline = false;                // \outl or \outl0
  bool smallCaps = false;              // \scaps or \scaps0
  bool shadow = false;                 // \shad or \shad0
  bool strike = false;                 // \strike or \strike0
  bool doubleStrike = false;           // \striked1 or \striked0
  bool subscript = false;              // \sub when true
  bool superscript = false;            // \super when true
  int underline = 0;                   // RtfUnderlineWord
};

// Control-word tables. Each returns the word for a field value, or u"" when
// the value writes no word.
const char16_t* RtfBreakWord(int breakKind);            // 1..3
const char16_t* RtfAlignmentWord(int alignment);        // 0..3
const char16_t* RtfTabKindWord(int tabKind);            // 1..3
const char16_t* RtfTabLeaderWord(int tabLeader);        // 1..6
const char16_t* RtfBorderSideWord(int borderSide);      // 1..5
const char16_t* RtfBorderStyleWord(int borderStyle);    // 0..17 (0 is \brdrs)
const char16_t* RtfBackgroundPatternWord(int pattern);  // 1..12
const char16_t* RtfUnderlineWord(int underline);        // 0..17 (0 is \ulnone)

class CRtfLib {
 public:
  CRtfLib();
  virtual ~CRtfLib();

  CRtfLib(const CRtfLib&) = delete;
  CRtfLib& operator=(const CRtfLib&) = delete;

  // Empties tables, maps and texts and resets the three formats.
  void NewDocument();
  // Writes one run with the current paragraph format and `text` (unescaped).
  // RTF_STATUS_OK, or RTF_STATUS_RUN_FAILED.
  int AddText(XOBRA_CString text, bool startParagraph);
  // Appends the closing to the body and header, view and section lines to the
  // document text. RTF_STATUS_OK, RTF_STATUS_HEADER_FAILED or RTF_STATUS_VIEW_FAILED.
  int CloseDocument();
  // Document text followed by body text (only the runs before CloseDocument).
  XOBRA_CString GetRtf() const;
  // Makes room for `units` more units of body text, so a caller that knows
  // roughly how much it will write avoids repeated regrowth. Changes no text.
  void ReserveBody(int units);

  // Index of the font with exactly this name, adding it when new.
  int AddFont(const XOBRA_CString& name);
  int FindFont(const XOBRA_CString& name) const;
  // `color` is 0x00BBGGRR. Index of the equal colour entry, adding it when new.
  int AddColor(std::uint32_t color);
  int FindColor(std::uint32_t color) const;

  // The format of the next run; fields written stay in effect until written
  // again or reset by NewDocument.
  RtfParagraphFormat* GetCurrentParagraphFormat() noexcept { return &m_CurrentPar; }
  RtfDocumentFormat* GetDocumentFormat() noexcept { return &m_DocumentFormat; }
  RtfSectionFormat* GetSectionFormat() noexcept { return &m_SectionFormat; }

  // The font-table form of a name: the name without the characters that would
  // end or escape its entry ('\', '{', '}', ';' and control characters).
  static XOBRA_CString FontTableName(const XOBRA_CString& name);

 protected:
  void SetDefaults();
  bool WriteHeader();
  bool WriteView();
  bool WriteSection();
  bool WriteRun();

 private:
  static XOBRA_CString ColorEntry(std::uint32_t color);

  RtfDocumentFormat m_DocumentFormat;
  RtfSectionFormat m_SectionFormat;
  RtfParagraphFormat m_CurrentPar;
  XOBRA_CString m_strFontTable;
  std::unordered_map<XOBRA_CString, int> m_FontMap;
  XOBRA_CString m_strColorTable;
  std::unordered_map<XOBRA_CString, int> m_ColorMap;
  XOBRA_CString m_strDocument;
  XOBRA_CString m_strBody;
};
