// The character format of one HTML run, and the record of one HTML tag, as the
// HTML-to-RTF converter reads them.
#pragma once

#include <cstdint>
#include <map>

#include "core/runtime/text/xobra_string.h"

// Attributes of a tag: name to value, keys compared exactly; a later attribute
// with the same key replaces the earlier one.
using HtmlAttributeMap = std::map<XOBRA_CString, XOBRA_CString>;
// Declarations of a "style" attribute: property to value, keys compared
// exactly; the first declaration of a key wins.
using HtmlStyleMap = std::map<XOBRA_CString, XOBRA_CString>;

struct HtmlTextFormat {
  // Longest face name kept; a longer one is replaced by "Tahoma".
  static constexpr int kMaxFaceName = 31;

  bool bold = false;
  bool italic = false;
  bool underline = false;
  XOBRA_CString faceName;      // empty: no font
  std::uint32_t color = 0;     // 0x00BBGGRR
  // > 0: points; -1 to -7: HTML font sizes 1 to 7; 0: not set.
  int size = 0;
};

// One tag: its text between '<' and '>' (trimmed of white space) and the
// attributes read from it (empty for tags whose attributes are not read).
struct HtmlTag {
  XOBRA_CString text;
  HtmlAttributeMap attributes;
};
