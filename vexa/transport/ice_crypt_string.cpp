/*
 * Copies the held text into a caller's buffer, which needs room for GetLength() characters and one
 * more when a terminator is asked for, or returns it percent-encoded.
 */
#include "vexa/transport/ice_crypt_string.h"

#include <cstring>

#include "vexa/transport/secret_mask.h"

namespace vexa::transport {

void MyCryptString::CopyTo(char* dest, bool nullterminate) const {
  std::memcpy(dest, text_.data(), text_.size());
  if (nullterminate) dest[text_.size()] = '\0';
}

std::string MyCryptString::UrlEncode() const { return PercentEncode(text_); }

}  // namespace vexa::transport
