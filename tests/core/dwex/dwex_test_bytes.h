// Test helpers of the packet suites: bytes from hex text written out by hand,
// little-endian words and length-prefixed strings for building bodies.
#pragma once

#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velkin_test {

// "EF BE AD DE" -> {0xEF, 0xBE, 0xAD, 0xDE}; white space is ignored.
inline std::vector<std::uint8_t> Hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  int high = -1;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else throw std::invalid_argument("bad hex");
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd hex");
  return out;
}

// Appends pieces to a body under construction.
class Bytes {
 public:
  Bytes& U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes& U64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes& Raw(std::string_view s) {
    b_.insert(b_.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& Raw(const std::vector<std::uint8_t>& v) {
    b_.insert(b_.end(), v.begin(), v.end());
    return *this;
  }
  Bytes& Hex(std::string_view text) { return Raw(velkin_test::Hex(text)); }
  // LPS of 8-bit bytes.
  Bytes& Lps(std::string_view s) {
    U32(static_cast<std::uint32_t>(s.size()));
    return Raw(s);
  }
  Bytes& Lps(const std::vector<std::uint8_t>& v) {
    U32(static_cast<std::uint32_t>(v.size()));
    return Raw(v);
  }
  // LPS of UTF-16LE text.
  Bytes& LpsW(std::u16string_view s) {
    U32(static_cast<std::uint32_t>(s.size() * 2));
    for (char16_t c : s) {
      b_.push_back(static_cast<std::uint8_t>(c));
      b_.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return *this;
  }
  // UTF-16LE text and a zero unit.
  Bytes& WideZ(std::u16string_view s) {
    for (char16_t c : s) {
      b_.push_back(static_cast<std::uint8_t>(c));
      b_.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    b_.push_back(0);
    b_.push_back(0);
    return *this;
  }
  const std::vector<std::uint8_t>& Get() const { return b_; }
  operator const std::vector<std::uint8_t>&() const { return b_; }
  std::size_t Size() const { return b_.size(); }

 private:
  std::vector<std::uint8_t> b_;
};

}  // namespace velkin_test
