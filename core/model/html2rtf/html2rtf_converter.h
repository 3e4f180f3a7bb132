// CHTML2RTFConverter: turns the HTML body of a message into an RTF document
// and a plain text at once.
//
// It understands a small set of inline tags (bold, italic, underline, line and
// paragraph breaks, links, "font" and "span" with a few attributes and style
// properties) and a few character entities; every other tag is dropped and its
// text kept. Each stretch of text between two tags becomes one RTF run whose
// character format reflects the tags open at that point. Malformed HTML never
// fails.
//
// Use: SetText, SetAnalyser (optional), Convert, GetRtf and GetPlainText.
// A converter and its analyser belong to one thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/model/html2rtf/html_lexical_analyser.h"
#include "core/model/html2rtf/html_text_format.h"
#include "core/model/html2rtf/rtf_lib.h"
#include "core/runtime/text/xobra_string.h"

class CHTML2RTFConverter {
 public:
  CHTML2RTFConverter();
  virtual ~CHTML2RTFConverter();

  CHTML2RTFConverter(const CHTML2RTFConverter&) = delete;
  CHTML2RTFConverter& operator=(const CHTML2RTFConverter&) = delete;

  // With `wrap` the text is converted as "<HTML><BODY>" + text +
  // "</HTML></BODY>", else as it is. The alignment has no effect on the output.
  virtual void SetText(const XOBRA_CString& text, std::int16_t alignment, bool wrap);
  // Not owned; may be null (run text then goes into the RTF unescaped).
  void SetAnalyser(CHTMLLexicalAnalyser* analyser) noexcept { m_pAnalyser = analyser; }
  // Converts the text into a new document: the HTML scan when IsHtml accepts
  // it, else the line scan. Throws only std::bad_alloc (never swallowed):
  // should a scan fail otherwise, the document is the text without its tags
  // by the line scan (the plain-text fallback), and when even that fails both
  // results are empty.
  void Convert();

  XOBRA_CString GetRtf() const { return m_strRtf; }
  // The plain text; when it is empty, first rebuilds it from the text without
  // its tags (writing nothing more to the RTF). Empty on failure; throws only
  // std::bad_alloc.
  XOBRA_CString GetPlainText();
  // The last tag the HTML scan handled (what analysers see).
  const HtmlTag& GetCurrentTag() const noexcept { return m_CurrentTag; }

  // True for a non-empty text containing both "<HTML>" and "</HTML>" (any case).
  static bool IsHtml(const XOBRA_CString& text);
  // The text without every '<' and what follows it up to and including the
  // next '>'; an unclosed '<' removes the rest.
  static XOBRA_CString StripTags(const XOBRA_CString& text);

  // --- value parsing (lenient: nothing fails, unreadable values change nothing) ---
  // Attribute list of a tag, from the text after the tag name.
  static HtmlAttributeMap ParseAttributes(const XOBRA_CString& text);
  // Declarations of a style attribute.
  static HtmlStyleMap ParseStyle(const XOBRA_CString& text);
  // Decodes "&lt;", "&gt;", "&amp;", "&apos;", "&quot;" and "&#N;" (N of one
  // to three digits); anything else stays as it is.
  static XOBRA_CString DecodeEntities(const XOBRA_CString& text);
  // "#rrggbb" for a CSS colour keyword (any letter case), else `text` unchanged.
  static XOBRA_CString ColorNameToHex(const XOBRA_CString& text);
  // Reads a colour value (keyword or "#" and hexadecimal digits) as 0x00BBGGRR;
  // false when it is neither.
  static bool ParseColor(const XOBRA_CString& value, std::uint32_t& color);
  // One attribute of a "font" tag: "face", "size" and "color" (any case).
  static void ApplyFontAttribute(HtmlTextFormat& format, const XOBRA_CString& name, const XOBRA_CString& value);
  // One style declaration: "font-family", "font-size" and "color" (any case).
  static void ApplyStyle(HtmlTextFormat& format, const XOBRA_CString& property, const XOBRA_CString& value);
  static void SetFontSize(HtmlTextFormat& format, int size) noexcept { format.size = size; }

 protected:
  // State of one HTML scan.
  struct ScanState {
    HtmlTextFormat format;
    std::vector<HtmlTextFormat> stack;
    XOBRA_CString linkTarget;
    bool atParagraphStart = true;
  };

  // Adds one stretch of text (entities decoded) to the plain text and, unless
  // plain-only, as a run to the RTF. False for an empty text.
  bool AddText(const XOBRA_CString& text, const HtmlTextFormat& format, bool newParagraph);
  void ConvertHtml(const XOBRA_CString& source, const HtmlTextFormat& format);
  void ConvertPlainText(const XOBRA_CString& text, const HtmlTextFormat& format);
  // Applies one tag (the text between '<' and '>') to the scan state; true when
  // it asks for a paragraph break.
  bool HandleTag(const XOBRA_CString& tag, ScanState& state);
  // Rebuilds both results from the text without its tags after a failed scan.
  void ConvertFallback() noexcept;

 private:
  static void SetFace(HtmlTextFormat& format, const XOBRA_CString& value);
  static void ApplySize(HtmlTextFormat& format, const XOBRA_CString& value);

  XOBRA_CString m_strRtf;
  XOBRA_CString m_strPlainText;
  XOBRA_CString m_strSource;
  XOBRA_CString m_strSourceCopy;
  HtmlTag m_CurrentTag;
  bool m_bPlainOnly = false;
  CHTMLLexicalAnalyser* m_pAnalyser = nullptr;
  CRtfLib m_RtfLib;
  HtmlTextFormat m_DefaultFormat;
};
