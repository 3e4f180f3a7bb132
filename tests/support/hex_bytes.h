// Bytes written out by hand in a test: the `Bytes` alias the suites share,
// Hex("00 2A ff") for a fixture typed as hex digits, and ToHex for the
// other way. Not for untrusted input: anything but hex digits is skipped.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>


namespace velkin_test {

using Bytes = std::vector<std::uint8_t>;

// "00 2A 00 00" -> bytes; spaces, line breaks and any other non-hex
// characters are ignored (a lone last digit too).
inline Bytes Hex(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  Bytes bytes;
  bytes.reserve(digits.size() / 2);
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Lower-case hex digits of `n` bytes, no separators.
inline std::string ToHex(const std::uint8_t* data, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 15]);
  }
  return out;
}
inline std::string ToHex(const Bytes& bytes) { return ToHex(bytes.data(), bytes.size()); }

}  // namespace velkin_test
