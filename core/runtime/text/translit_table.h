// XOBRA_CCyrSymbols: Cyrillic-to-Latin transliteration used by the contact and
// recent-call search filters, so a query typed in one script finds a name
// written in the other. Four renderings per letter: default, Ukrainian,
// Kazakh and Uzbek, chosen by the application's language tag. Immutable after
// construction.
#pragma once

#include <vector>

#include "core/runtime/text/xobra_string.h"

struct XOBRA_CyrSymbol {
  char16_t lower = 0;
  char16_t upper = 0;
  // Default, Ukrainian, Kazakh, Uzbek; empty drops the letter.
  XOBRA_CString renderings[4];
};

class XOBRA_CCyrSymbols {
 public:
  // `alphabet` is the 33 lower-case Russian letters а..я then ё (the text of
  // the resource "alphabet_russian_small"); any other length gives an empty
  // table that passes every letter through.
  XOBRA_CCyrSymbols(const XOBRA_CString& language, const XOBRA_CString& alphabet);
  virtual ~XOBRA_CCyrSymbols();

  // Every unit in U+0400..U+0513 transliterated, every other unit copied.
  XOBRA_CString Transliterate(const XOBRA_CString& text) const;
  // The rendering of one unit in the current language's column; the unit
  // itself when no row holds it.
  XOBRA_CString TransliterateChar(char16_t unit) const;
  static bool IsCyrillic(char16_t unit) { return unit >= 0x0400 && unit <= 0x0513; }

  const std::vector<XOBRA_CyrSymbol>& Rows() const { return rows_; }
  int MaximumLength() const { return maximum_length_; }

 private:
  int Column() const;

  XOBRA_CString language_;
  int maximum_length_ = 0;
  std::vector<XOBRA_CyrSymbol> rows_;
};
