/*
 * Converts HTML or plain text into an RTF document and a tag-free plain text. Convert chooses
 * between a tag scan and a line scan, and both pass their pieces to AddText, which decodes
 * entities, extends m_strPlainText and writes a formatted run to m_RtfLib. During the tag scan
 * HandleTag updates the format in ScanState between pieces. Call SetText first and Convert after
 * each new source, because SetText does not clear earlier results. GetPlainText returns the text
 * already collected, or runs a text-only scan when there is none.
 */
#include "core/model/html2rtf/html2rtf_converter.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string>
#include <string_view>

#include "core/model/html2rtf/html_atom.h"
#include "core/model/html2rtf/html_text_util.h"

using html2rtf::EqualsNoCase;
using html2rtf::StartsWithNoCase;

namespace {

// Colour of link text: blue, as 0x00BBGGRR.
constexpr std::uint32_t kLinkColor = 0x00FF0000;

// About how many units of RTF body a source gives: every unit becomes a \u word
// of up to eight units, and each run (at most one per tag or line) adds a line
// of about 250 units of control words. Bounded in proportion to the source.
std::int64_t EstimateBodyUnits(std::u16string_view source) {
  // Starts at one because a source without tags or line breaks still produces a run.
  std::int64_t runs = 1;
  for (char16_t c : source) {
    if (c == u'<' || c == u'\n') ++runs;
  }
  const std::int64_t length = static_cast<std::int64_t>(source.size());
  // "Hi" gives 8*2 + 256*1 = 272 units. The second term caps sources full of '<': 1000 of them
  // would give 264256, but the cap holds it to 68096.
  return std::min(8 * length + 256 * runs, 64 * length + 4096);
}

}  // namespace

CHTML2RTFConverter::CHTML2RTFConverter() = default;

CHTML2RTFConverter::~CHTML2RTFConverter() = default;

void CHTML2RTFConverter::SetText(const XOBRA_CString& text, std::int16_t /*alignment*/, bool wrap) {
  // The alignment is accepted for callers' sake; runs always carry the
  // writer's default alignment.
  if (wrap) {
    // The added tags are what make IsHtml choose the tag scan. Without wrapping, a fragment such
    // as "<b>hi</b>" goes through the line scan and its tags show up as text.
    m_strSource = XOBRA_CString(u"<HTML><BODY>") + text + u"</HTML></BODY>";
  } else {
    m_strSource = text;
  }
  m_strSourceCopy = m_strSource;
}

void CHTML2RTFConverter::Convert() {
  try {
    m_strRtf.Empty();
    m_strPlainText.Empty();
    // GetPlainText leaves this flag set; if it were still true here, AddText would write no runs
    // and the RTF would have no text.
    m_bPlainOnly = false;
    m_RtfLib.NewDocument();
    const std::int64_t estimate = EstimateBodyUnits(m_strSource.View());
    // Reserving only saves reallocations, so an estimate above the limit is simply skipped. The
    // limit also keeps the cast to int in range.
    if (estimate <= std::numeric_limits<int>::max() / 4) m_RtfLib.ReserveBody(static_cast<int>(estimate));
    if (IsHtml(m_strSource)) {
      ConvertHtml(m_strSource, m_DefaultFormat);
    } else {
      ConvertPlainText(m_strSource, m_DefaultFormat);
    }
    m_RtfLib.CloseDocument();
    m_strRtf = m_RtfLib.GetRtf();
  } catch (const std::bad_alloc&) {
    // This handler has to stand before the catch-all, which would otherwise send allocation
    // failures to the fallback.
    throw;  // an allocation failure is never swallowed
  } catch (...) {
    ConvertFallback();
  }
}

// Runs inside Convert's exception handler and is noexcept, so an escaping exception would end the
// process. It clears the results first because Convert may have stopped halfway.
void CHTML2RTFConverter::ConvertFallback() noexcept {
  // The text without its tags, by the line scan: what the plain-text fallback
  // gives, as a document of its own.
  try {
    m_strRtf.Empty();
    m_strPlainText.Empty();
    m_bPlainOnly = false;
    m_RtfLib.NewDocument();
    ConvertPlainText(StripTags(m_strSourceCopy), m_DefaultFormat);
    m_RtfLib.CloseDocument();
    m_strRtf = m_RtfLib.GetRtf();
  } catch (...) {
    // Nothing left to try: an empty result.
    m_strRtf.Empty();
    m_strPlainText.Empty();
  }
}

XOBRA_CString CHTML2RTFConverter::GetPlainText() {
  try {
    // Text left by Convert is returned as it is, including the analyser's changes. Only when it is
    // empty does the scan run, with m_bPlainOnly set so that the RTF writer is not touched.
    if (m_strPlainText.IsEmpty()) {
      m_strPlainText.Empty();
      m_bPlainOnly = true;
      ConvertPlainText(StripTags(m_strSourceCopy), m_DefaultFormat);
    }
    return m_strPlainText;
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (...) {
    m_strPlainText.Empty();
    return XOBRA_CString();
  }
}

bool CHTML2RTFConverter::IsHtml(const XOBRA_CString& text) {
  if (text.IsEmpty()) return false;
  // Both tags must occur in exactly this bare form, in either case and at any position. A source
  // opening with "<html lang=...>" does not match and is treated as plain text.
  return html2rtf::ContainsNoCase(text.View(), u"<HTML>") && html2rtf::ContainsNoCase(text.View(), u"</HTML>");
}

// Drops everything from each '<' to the next '>': "a<b>c" becomes "ac", while "1 < 2" becomes "1 "
// because the bracket never closes.
XOBRA_CString CHTML2RTFConverter::StripTags(const XOBRA_CString& text) {
  const std::u16string_view s = text.View();
  std::u16string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t lt = s.find(u'<', pos);
    if (lt == std::u16string_view::npos) {
      out.append(s.substr(pos));
      break;
    }
    out.append(s.substr(pos, lt - pos));
    const std::size_t gt = s.find(u'>', lt + 1);
    if (gt == std::u16string_view::npos) break;  // an unclosed '<' removes the rest
    pos = gt + 1;
  }
  return XOBRA_CString(std::u16string_view(out));
}

// For a new paragraph the text is only a carrier for the RTF run; the plain text gets a line break
// instead of it. Empty text is refused with false, which lets ConvertHtml tell whether a paragraph
// has received any content.
bool CHTML2RTFConverter::AddText(const XOBRA_CString& text, const HtmlTextFormat& format, bool newParagraph) {
  if (text.IsEmpty()) return false;
  const XOBRA_CString decoded = DecodeEntities(text);
  if (newParagraph) {
    m_strPlainText += u"\r\n";
  } else {
    m_strPlainText += decoded;
  }
  XOBRA_CString runText = decoded;
  if (m_pAnalyser != nullptr) {
    // The analyser must know the current tag before it sees the text, since the tag is its only
    // context for the run.
    m_pAnalyser->SetCurrentTag(&m_CurrentTag);
    runText = m_pAnalyser->ProcessRtfText(decoded);
    // The analyser gets the whole plain text so far, not just the new piece, so it meets its own
    // earlier output again on every call.
    m_strPlainText = m_pAnalyser->ProcessPlainText(m_strPlainText);
  }
  if (!m_bPlainOnly) {
    CHTMLAtom atom(&m_RtfLib, runText, format, newParagraph);
    atom.Write();  // the writer's status is not acted on
  }
  return true;
}

void CHTML2RTFConverter::ConvertHtml(const XOBRA_CString& source, const HtmlTextFormat& format) {
  ScanState state;
  state.format = format;
  state.atParagraphStart = true;

  // Positions into one copy of the source, so the scan stays linear in its size.
  const XOBRA_CString work = source;
  const std::u16string_view s = work.View();
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t lt = s.find(u'<', pos);
    if (lt == std::u16string_view::npos) break;
    const std::size_t gt = s.find(u'>', lt + 1);
    if (gt == std::u16string_view::npos) break;

    // Text before the tag is written first, with the format still in force, and only then may
    // HandleTag change that format.
    if (AddText(XOBRA_CString(s.substr(pos, lt - pos)), state.format, false)) {
      state.atParagraphStart = false;
    }
    const bool paragraphBreak = HandleTag(XOBRA_CString(s.substr(lt + 1, gt - lt - 1)), state);
    pos = gt + 1;
    if (paragraphBreak) {
      // The single space is needed because AddText ignores empty text and would drop the break.
      AddText(XOBRA_CString(u" "), state.format, true);
      state.atParagraphStart = true;
    }
  }
  // Reached with text left over after the last complete tag. An unclosed '<' is kept here as
  // ordinary text, so "1 < 2" survives, unlike in StripTags.
  if (pos < s.size()) AddText(XOBRA_CString(s.substr(pos)), state.format, false);
}

void CHTML2RTFConverter::ConvertPlainText(const XOBRA_CString& text, const HtmlTextFormat& format) {
  const XOBRA_CString work = text;
  const std::u16string_view s = work.View();
  bool first = true;
  std::size_t pos = 0;
  while (pos <= s.size()) {
    const std::size_t lf = s.find(u'\n', pos);
    const std::size_t end = lf == std::u16string_view::npos ? s.size() : lf;
    if (end > pos) {
      // The break goes before each later non-empty line, not after each line. "a\n\nb\n" therefore
      // gives two lines with one break between them and none at the end.
      if (!first) AddText(XOBRA_CString(u" "), format, true);
      AddText(XOBRA_CString(s.substr(pos, end - pos)), format, false);
      first = false;
    }
    if (lf == std::u16string_view::npos) break;
    pos = lf + 1;
  }
}

bool CHTML2RTFConverter::HandleTag(const XOBRA_CString& tag, ScanState& state) {
  const std::u16string_view t = html2rtf::TrimWhite(tag.View());
  const XOBRA_CString tagText(t);
  HtmlAttributeMap attributes;
  bool keepCurrentTag = false;
  bool paragraphBreak = false;
  HtmlTextFormat& format = state.format;

  // Saves the whole format, so it must run before the tag's own changes. Closing a font therefore
  // also undoes a bold begun inside it: after "<font><b>x</font>" bold is back to its earlier
  // value.
  auto push = [&state] { state.stack.push_back(state.format); };
  auto pop = [&state] {
    // A closing tag with nothing saved leaves the format alone.
    if (state.stack.empty()) return;
    state.format = std::move(state.stack.back());
    state.stack.pop_back();
  };

  if (EqualsNoCase(t, u"b") || EqualsNoCase(t, u"strong")) {
    format.bold = true;
  } else if (EqualsNoCase(t, u"/b") || EqualsNoCase(t, u"/strong")) {
    format.bold = false;
  } else if (EqualsNoCase(t, u"i") || EqualsNoCase(t, u"em")) {
    format.italic = true;
  } else if (EqualsNoCase(t, u"/i") || EqualsNoCase(t, u"/em")) {
    format.italic = false;
  } else if (EqualsNoCase(t, u"u")) {
    format.underline = true;
  } else if (EqualsNoCase(t, u"/u")) {
    format.underline = false;
  } else if (EqualsNoCase(t, u"br") || EqualsNoCase(t, u"br/") || EqualsNoCase(t, u"/br")) {
    // Breaks unconditionally, so two in a row leave an empty line; the paragraph tags below break
    // only when text has been added since the last break.
    paragraphBreak = true;
  } else if (StartsWithNoCase(t, u"p")) {
    // In "<p>a</p><p>b" the closing tag has already made the break, so the second "p" adds none.
    paragraphBreak = !state.atParagraphStart;
    if (t.size() > 1) {
      attributes = ParseAttributes(tagText.Mid(2));  // "align" has no effect on the output
    } else {
      keepCurrentTag = true;
    }
  } else if (EqualsNoCase(t, u"/p") || EqualsNoCase(t, u"center") || EqualsNoCase(t, u"/center")) {
    paragraphBreak = !state.atParagraphStart;
  } else if (StartsWithNoCase(t, u"a") && t.size() > 1) {
    push();
    attributes = ParseAttributes(tagText.Mid(2));
    for (const auto& [name, value] : attributes) {
      if (EqualsNoCase(name.View(), u"href")) state.linkTarget = value;
    }
    format.underline = true;
    format.color = kLinkColor;
  } else if (StartsWithNoCase(t, u"/a")) {
    state.linkTarget.Empty();
    pop();
  } else if (StartsWithNoCase(t, u"font")) {
    push();
    // Skips the four letters of the tag name, leaving the attribute list to the parser.
    attributes = ParseAttributes(tagText.Mid(4));
    for (const auto& [name, value] : attributes) ApplyFontAttribute(format, name, value);
  } else if (StartsWithNoCase(t, u"span")) {
    push();
    attributes = ParseAttributes(tagText.Mid(4));
    for (const auto& [name, value] : attributes) {
      if (!EqualsNoCase(name.View(), u"style")) continue;
      for (const auto& [property, declared] : ParseStyle(value)) ApplyStyle(format, property, declared);
    }
  } else if (StartsWithNoCase(t, u"/span") || StartsWithNoCase(t, u"/font")) {
    pop();
  } else if (EqualsNoCase(t, u"a")) {
    keepCurrentTag = true;  // a bare "a" does nothing at all
  }

  // The analyser sees this tag with the following text. Tags that change no format are recorded
  // too, but a bare "p" or "a" leaves the previous tag in place.
  if (!keepCurrentTag) {
    m_CurrentTag.text = tagText;
    m_CurrentTag.attributes = std::move(attributes);
  }
  return paragraphBreak;
}
