/*
 * Turns UTF-7 bytes into UTF-16 units in one forward pass, switching between copied bytes and
 * base64 runs at each plus sign.
 */
#include "platform/text/utf7.h"

#include <cstdint>

namespace platform::text {

std::u16string DecodeUtf7(std::string_view in) {
  auto value = [](unsigned char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::u16string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i++]);
    if (c != '+') {
      out.push_back(c);
      continue;
    }
    if (i < in.size() && in[i] == '-') {
      out.push_back(u'+');
      ++i;
      continue;
    }
    std::uint32_t bits = 0;
    int count = 0;
    while (i < in.size()) {
      const int v = value(static_cast<unsigned char>(in[i]));
      if (v < 0) break;
      ++i;
      // Fewer than 16 bits are pending before each step, so 22 bits hold them and the new six. In
      // "+BBY-" the letters give 1, 1, 24, so bits is 4184 with count 18, and 4184 >> 2 is 0x0416
      // ('Ж').
      bits = ((bits << 6) | static_cast<std::uint32_t>(v)) & 0x3FFFFF;
      count += 6;
      if (count >= 16) {
        count -= 16;
        out.push_back(static_cast<char16_t>((bits >> count) & 0xFFFF));
      }
    }
    if (i < in.size() && in[i] == '-') ++i;
  }
  return out;
}

}  // namespace platform::text
