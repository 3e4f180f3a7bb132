// libFuzzer target: code-page conversion of untrusted bytes (UTF-8, 1251,
// 1252) to UTF-16 and back, and of arbitrary UTF-16 units to bytes. Checks
// what the converter promises: the measured length is the converted length,
// a buffer one short is refused, single-byte text round-trips byte for byte,
// and decoded UTF-8 encodes and decodes to itself.
// links: platform_text
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/code_page.h"

namespace pt = platform::text;

namespace {

void ToWide(std::uint32_t cp, std::string_view src) {
  const std::size_t n = pt::MultiByteToWideCharLength(cp, src);
  std::u16string dst(n, u'\0');
  if (pt::MultiByteToWideChar(cp, src, dst.data(), n) != n) __builtin_trap();
  if (n > 0 && pt::MultiByteToWideChar(cp, src, dst.data(), n - 1) != 0) __builtin_trap();
  if (pt::ToUtf16(cp, src) != dst) __builtin_trap();
  if (cp != pt::CP_UTF8) {
    if (n != src.size() || pt::FromUtf16(cp, dst) != src) __builtin_trap();
  } else if (pt::ToUtf16(cp, pt::FromUtf16(cp, dst)) != dst) {
    __builtin_trap();
  }
}

void ToBytes(std::uint32_t cp, std::u16string_view src) {
  const std::size_t n = pt::WideCharToMultiByteLength(cp, src);
  std::string dst(n, '\0');
  bool usedDefault = false;
  if (pt::WideCharToMultiByte(cp, src, dst.data(), n, &usedDefault) != n) __builtin_trap();
  if (n > 0 && pt::WideCharToMultiByte(cp, src, dst.data(), n - 1) != 0) __builtin_trap();
  if (pt::FromUtf16(cp, src) != dst) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 18)) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  for (std::uint32_t cp : {pt::CP_UTF8, pt::CP_1251, pt::CP_1252, pt::CP_ACP}) {
    ToWide(cp, bytes);
    ToBytes(cp, units);
  }
  return 0;
}
