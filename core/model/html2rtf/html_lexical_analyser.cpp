#include "core/model/html2rtf/html_lexical_analyser.h"

namespace {

// Units of "\u%04d?" for one code unit.
int WordLength(char16_t unit) { return unit >= 10000 ? 8 : 7; }

}  // namespace

XOBRA_CString CHTMLDefaultAnalyser::ProcessRtfText(const XOBRA_CString& text) {
  // "\u%04d?" for each unit, written straight into one buffer of the exact
  // size: message bodies can be long.
  const std::u16string_view units = text.View();
  int length = 0;
  for (char16_t unit : units) length += WordLength(unit);

  XOBRA_CString out;
  char16_t* p = out.GetBuffer(length);
  for (char16_t unit : units) {
    *p++ = u'\\';
    *p++ = u'u';
    const int digits = WordLength(unit) - 3;
    unsigned value = unit;
    for (int i = digits - 1; i >= 0; --i) {
      p[i] = static_cast<char16_t>(u'0' + value % 10);
      value /= 10;
    }
    p += digits;
    *p++ = u'?';
  }
  out.ReleaseBuffer(length);
  return out;
}

XOBRA_CString CHTMLDefaultAnalyser::ProcessPlainText(const XOBRA_CString& plainText) { return plainText; }
