#include "core/runtime/text/translit_table.h"

namespace {

struct Rendering {
  const char16_t* column[4];  // default, Ukrainian, Kazakh, Uzbek
};

// Rows 1..33: the letters of the alphabet string, in its order
// (а б в г д е ж з и й к л м н о п р с т у ф х ц ч ш щ ъ ы ь э ю я ё).
constexpr Rendering kAlphabetRows[33] = {
    {{u"a", u"a", u"a", u"a"}},          {{u"b", u"b", u"b", u"b"}},
    {{u"v", u"v", u"v", u"v"}},          {{u"g", u"h", u"g", u"g"}},
    {{u"d", u"d", u"d", u"d"}},          {{u"e", u"e", u"e", u"e"}},
    {{u"zh", u"zh", u"zh", u"j"}},       {{u"z", u"z", u"z", u"z"}},
    {{u"i", u"y", u"i", u"i"}},          {{u"iy", u"y", u"y", u"y"}},
    {{u"k", u"k", u"k", u"k"}},          {{u"l", u"l", u"l", u"l"}},
    {{u"m", u"m", u"m", u"m"}},          {{u"n", u"n", u"n", u"n"}},
    {{u"o", u"o", u"o", u"o"}},          {{u"p", u"p", u"p", u"p"}},
    {{u"r", u"r", u"r", u"r"}},          {{u"s", u"s", u"s", u"s"}},
    {{u"t", u"t", u"t", u"t"}},          {{u"u", u"u", u"u", u"u"}},
    {{u"f", u"f", u"f", u"f"}},          {{u"x", u"kh", u"kh", u"h"}},
    {{u"c", u"ts", u"ts", u"ts"}},       {{u"ch", u"ch", u"ch", u"ch"}},
    {{u"sh", u"sh", u"sh", u"sh"}},      {{u"sh", u"shch", u"shch", u""}},
    {{u"'", u"'", u"'", u"'"}},          {{u"i", u"y", u"y", u""}},
    {{u"'", u"'", u"'", u"'"}},          {{u"e", u"ye", u"e", u"e"}},
    {{u"u", u"yu", u"yu", u"yu"}},       {{u"ia", u"ya", u"ya", u"ya"}},
    {{u"yo", u"", u"yo", u"yo"}},
};

struct FixedRow {
  char16_t lower;
  char16_t upper;
  Rendering rendering;
};

// Rows 34..47: letters of the other Cyrillic alphabets.
constexpr FixedRow kFixedRows[14] = {
    {0x0454, 0x0404, {{u"", u"ye", u"", u""}}},     // є
    {0x0456, 0x0406, {{u"", u"i", u"i", u""}}},     // і
    {0x0457, 0x0407, {{u"", u"yi", u"", u""}}},     // ї
    {0x045E, 0x040E, {{u"", u"", u"o", u""}}},      // ў
    {0x0491, 0x0490, {{u"", u"g", u"", u""}}},      // ґ
    {0x0493, 0x0492, {{u"", u"", u"gh", u"gh"}}},   // ғ
    {0x049B, 0x049A, {{u"", u"", u"k", u"q"}}},     // қ
    {0x04D9, 0x04D8, {{u"", u"", u"a", u""}}},      // ә
    {0x04A3, 0x04A2, {{u"", u"", u"ng", u""}}},     // ң
    {0x04AF, 0x04AE, {{u"", u"", u"u", u""}}},      // ү
    {0x04B1, 0x04B0, {{u"", u"", u"u", u""}}},      // ұ
    {0x04B3, 0x04B2, {{u"", u"", u"", u"h"}}},      // ҳ
    {0x04BB, 0x04BA, {{u"", u"", u"h", u""}}},      // һ
    {0x04E9, 0x04E8, {{u"", u"", u"o", u""}}},      // ө
};

void Fill(XOBRA_CyrSymbol& row, const Rendering& rendering) {
  for (int c = 0; c < 4; ++c) row.renderings[c] = rendering.column[c];
}

}  // namespace

XOBRA_CCyrSymbols::XOBRA_CCyrSymbols(const XOBRA_CString& language, const XOBRA_CString& alphabet)
    : language_(language) {
  XOBRA_CString upper(alphabet);
  upper.MakeUpper();
  if (alphabet.GetLength() == 33) {
    rows_.reserve(47);
    for (int k = 0; k < 33; ++k) {
      XOBRA_CyrSymbol row;
      row.lower = alphabet.GetAt(k);
      row.upper = upper.GetAt(k);
      Fill(row, kAlphabetRows[k]);
      rows_.push_back(row);
    }
    for (const FixedRow& fixed : kFixedRows) {
      XOBRA_CyrSymbol row;
      row.lower = fixed.lower;
      row.upper = fixed.upper;
      Fill(row, fixed.rendering);
      rows_.push_back(row);
    }
  }
  maximum_length_ = 4;
}

XOBRA_CCyrSymbols::~XOBRA_CCyrSymbols() = default;

int XOBRA_CCyrSymbols::Column() const {
  if (language_.Find(u"ua") >= 0) return 1;
  if (language_.Find(u"kz") >= 0) return 2;
  if (language_.Find(u"uz") >= 0) return 3;
  return 0;
}

XOBRA_CString XOBRA_CCyrSymbols::TransliterateChar(char16_t unit) const {
  for (const XOBRA_CyrSymbol& row : rows_) {
    bool isLower = row.lower == unit;
    if (!isLower && row.upper != unit) continue;
    XOBRA_CString rendering = row.renderings[Column()];
    if (!isLower && !rendering.IsEmpty() && rendering != XOBRA_CString(u"'")) {
      char16_t first = rendering.GetAt(0);
      // Every rendering starts with a lower-case ASCII letter or the apostrophe.
      if (first >= u'a' && first <= u'z') rendering.SetAt(0, static_cast<char16_t>(first - 32));
    }
    return rendering;
  }
  return XOBRA_CString(&unit, 1);
}

XOBRA_CString XOBRA_CCyrSymbols::Transliterate(const XOBRA_CString& text) const {
  XOBRA_CString result;
  int length = text.GetLength();
  // Room for the longest rendering of every unit.
  if (length > 0 && length < (1 << 28) / (maximum_length_ + 1)) {
    result.GetBuffer(length * maximum_length_ + 1);
    result.ReleaseBuffer(0);
  }
  for (char16_t unit : text.View()) {
    if (IsCyrillic(unit)) {
      result += TransliterateChar(unit);
    } else {
      result += unit;
    }
  }
  return result;
}
