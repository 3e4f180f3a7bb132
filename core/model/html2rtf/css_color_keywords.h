// The CSS colour keywords that HTML "color" values may name.
#pragma once

#include <cstddef>

struct CssColorKeyword {
  const char16_t* name;   // lower case
  const char16_t* value;  // "#rrggbb"
};

// The table, sorted by name (ordinal, all names lower-case ASCII).
const CssColorKeyword* CssColorKeywords() noexcept;
std::size_t CssColorKeywordCount() noexcept;
