// A string's contents as a std::u16string, which gtest prints readably on
// failure.
#pragma once

#include <string>

#include "core/runtime/text/xobra_string.h"

namespace velkin_test {

inline std::u16string Str(const XOBRA_CString& s) { return std::u16string(s.View()); }

}  // namespace velkin_test
