// Post-processors of the run text of the HTML-to-RTF converter.
#pragma once

#include "core/model/html2rtf/html_text_format.h"
#include "core/runtime/text/xobra_string.h"

// The converter sets the current tag (the last tag it handled) before every
// call, so an analyser may look at it.
class CHTMLLexicalAnalyser {
 public:
  // The text that goes into the RTF run for one stretch of decoded text.
  virtual XOBRA_CString ProcessRtfText(const XOBRA_CString& text) = 0;
  // The new plain text, given the whole plain text so far.
  virtual XOBRA_CString ProcessPlainText(const XOBRA_CString& plainText) = 0;
  virtual ~CHTMLLexicalAnalyser() = default;

  void SetCurrentTag(const HtmlTag* tag) noexcept { m_pCurrentTag = tag; }
  const HtmlTag* GetCurrentTag() const noexcept { return m_pCurrentTag; }

 protected:
  const HtmlTag* m_pCurrentTag = nullptr;
};

// Writes every UTF-16 unit as "\u" + at least four decimal digits + "?" (a
// surrogate pair gives two words), so no character of a message reaches the
// document literally; leaves the plain text unchanged.
class CHTMLDefaultAnalyser : public CHTMLLexicalAnalyser {
 public:
  XOBRA_CString ProcessRtfText(const XOBRA_CString& text) override;
  XOBRA_CString ProcessPlainText(const XOBRA_CString& plainText) override;
};
