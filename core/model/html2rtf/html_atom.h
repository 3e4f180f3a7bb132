// CHTMLAtom: one formatted run on its way from the HTML-to-RTF converter to the
// RTF writer. It lives only for the writing of its run.
#pragma once

#include "core/model/html2rtf/html_text_format.h"
#include "core/model/html2rtf/rtf_lib.h"
#include "core/runtime/text/xobra_string.h"

class CHTMLAtom {
 public:
  // `text` is the run text as the analyser made it; with `newParagraph` the
  // run is an empty one that starts a paragraph.
  CHTMLAtom(CRtfLib* writer, const XOBRA_CString& text, const HtmlTextFormat& format, bool newParagraph);
  virtual ~CHTMLAtom();

  // Sets the writer's character format from the run format, registers font and
  // colour, and writes the run. True when the writer reports success.
  bool Write();

  // Points of a run format's size: positive sizes are points, -1 to -7 the
  // HTML sizes 1 to 7 (8, 10, 12, 14, 18, 24, 36), anything else 12.
  static int PointSize(int size);

 private:
  CRtfLib* m_pRtfLib;
  RtfParagraphFormat* m_lpCurrentPar;
  bool m_bNewParagraph;
  XOBRA_CString m_strText;
  HtmlTextFormat m_Format;
};
