#include "core/model/html2rtf/html_atom.h"

#include <cstdint>
#include <cstring>
#include <limits>

CHTMLAtom::CHTMLAtom(CRtfLib* writer, const XOBRA_CString& text, const HtmlTextFormat& format,
                     bool newParagraph)
    : m_pRtfLib(writer),
      m_lpCurrentPar(writer->GetCurrentParagraphFormat()),
      m_bNewParagraph(newParagraph),
      m_strText(text),
      m_Format(format) {}

CHTMLAtom::~CHTMLAtom() = default;

int CHTMLAtom::PointSize(int size) {
  static constexpr int kHtmlSizes[7] = {8, 10, 12, 14, 18, 24, 36};
  if (size > 0) return size;
  if (size >= -7 && size <= -1) return kHtmlSizes[-size - 1];
  return 12;
}

bool CHTMLAtom::Write() {
  RtfParagraphFormat* par = m_lpCurrentPar;
  par->underline = m_Format.underline ? 1 : 0;
  par->italic = m_Format.italic;
  par->bold = m_Format.bold;

  // Half-points; a size from the message may be anything up to INT_MAX.
  const std::int64_t halfPoints = 2 * static_cast<std::int64_t>(PointSize(m_Format.size));
  par->fontSize = halfPoints > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                                : static_cast<int>(halfPoints);

  if (!m_Format.faceName.IsEmpty()) {
    // Through the ANSI code page and back: characters it lacks become its
    // replacement character, as the font table declares an 8-bit code page.
    XOBRA_CString face = m_Format.faceName;
    const char* ansi = face.GetMultiByte(CP_ACP);
    XOBRA_CString ansiFace;
    ansiFace.SetMultiByte(ansi, static_cast<int>(std::strlen(ansi)), CP_ACP);
    par->fontIndex = m_pRtfLib->AddFont(ansiFace);
  }

  par->colorIndex = m_pRtfLib->AddColor(m_Format.color);

  XOBRA_CString text = m_bNewParagraph ? XOBRA_CString() : m_strText;
  return m_pRtfLib->AddText(std::move(text), m_bNewParagraph) == RTF_STATUS_OK;
}
