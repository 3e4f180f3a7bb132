/*
 * Runs one CRtfLib through a complete document per call and hands back the finished text.
 */
#include "core/model/html2rtf/plain_text_rtf.h"

XOBRA_CString XOBRA_PlainTextToRtf(CRtfLib& writer, const XOBRA_CString& text) {
  // Drops the previous call's text and formats, since the writer is reused.
  writer.NewDocument();
  const int status = writer.AddText(text, false);
  writer.CloseDocument();
  if (status != RTF_STATUS_OK) return XOBRA_CString();
  return writer.GetRtf();
}

platform::String CPlainTextRtfWriter::PlainTextToRtf(const platform::String& text) {
  if (!m_pRtfLib) m_pRtfLib = std::make_shared<CRtfLib>();
  return XOBRA_PlainTextToRtf(*m_pRtfLib, XOBRA_CString(text.View())).ToPlatformString();
}
