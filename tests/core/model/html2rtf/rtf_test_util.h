// Expected texts for the HTML-to-RTF tests, written out from the document
// shape: header, view line, section line, run lines, closing.
#pragma once

#include <string>
#include <string_view>

#include "core/runtime/text/xobra_string.h"
#include "tests/support/xobra_string_text.h"

namespace rtftest {

using velkin_test::Str;

inline std::u16string Num(long long n) {
  std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

// The \u words the default analyser writes for a text.
inline std::u16string U(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text) {
    std::u16string n = Num(c);
    while (n.size() < 4) n.insert(n.begin(), u'0');
    out += u"\\u" + n + u"?";
  }
  return out;
}

inline const std::u16string kView =
    u"\\viewkind1\\viewscale100\\paperw12240\\paperh15840\\margl1800\\margr1800\\margt1440\\margb1440\\gutter0";
inline const std::u16string kSection =
    u"\n\\sectd\\pgwsxn12240\\pghsxn15840\\marglsxn1800\\margrsxn1800\\margtsxn1440\\margbsxn1440"
    u"\\guttersxn0\\headery720\\footery720";
inline const std::u16string kClosing = u"\n\\par}";

inline std::u16string Header(std::u16string_view fonts, std::u16string_view colors) {
  return u"{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl" + std::u16string(fonts) + u"}{\\colortbl" +
         std::u16string(colors) + u"}" + kView + kSection;
}

inline std::u16string Color(int r, int g, int b) {
  return u"\\red" + Num(r) + u"\\green" + Num(g) + u"\\blue" + Num(b) + u";";
}

inline std::u16string Font(int index, std::u16string_view name) {
  return u"{\\f" + Num(index) + u"\\fnil\\fcharset0\\cpg1251 " + std::u16string(name) + u"}";
}

// One run line as the converter writes it.
struct RtfRun {
  std::u16string text;  // already in the form written (U(...) for the default analyser)
  int cf = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int fs = 24;
  int f = 0;
  bool par = false;

  std::u16string Line() const {
    return u"\n" + std::u16string(par ? u"\\par" : u"") +
           u"\\pard\\plain\\ql\\fi0\\li0\\ri0\\sb0\\sa0\\sl0\\animtext0\\expndtw0\\kerning0\\charscalex100\\f" +
           Num(f) + u"\\fs" + Num(fs) + u"\\cf" + Num(cf) + (bold ? u"\\b" : u"\\b0") + u"\\caps0\\striked0" +
           (italic ? u"\\i" : u"\\i0") + u"\\outl0\\shad0\\scaps0\\strike0" + (underline ? u"\\ul" : u"\\ulnone") +
           u" " + text;
  }
};

// A paragraph-break run line (empty text, \par first).
inline RtfRun Break(int cf = 0) {
  RtfRun r;
  r.par = true;
  r.cf = cf;
  return r;
}

inline RtfRun Text(std::u16string_view text, int cf = 0) {
  RtfRun r;
  r.text = U(text);
  r.cf = cf;
  return r;
}

}  // namespace rtftest
