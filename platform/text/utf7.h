// UTF-7 (RFC 2152) decoding into UTF-16, for the markup reader's documents
// that declare it (code page CP_UTF7): direct characters pass through, "+-"
// is a plus sign, "+" opens a modified-base64 run of 16-bit units that ends
// at the first character outside the base64 alphabet (a "-" there is
// absorbed). Any byte sequence decodes (bad input gives odd text, never a
// failure); no state; nothing throws but allocation.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

std::u16string DecodeUtf7(std::string_view in);

}  // namespace platform::text
