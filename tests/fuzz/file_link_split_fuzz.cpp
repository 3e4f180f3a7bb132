// libFuzzer target: the split of a chat text around links to shared files,
// on arbitrary UTF-16 text (two bytes a unit). Whatever the text, every link
// part's link text and file id come from the text, the id is a run of
// hexadecimal digits and no text part is blank.
// links: core_model
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/model/messages/file_link_split.h"

namespace {

bool IsHex(std::u16string_view text) {
  if (text.empty()) return false;
  for (const char16_t c : text) {
    const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 21)) return 0;
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  const XOBRA_CString text{std::u16string_view(units)};
  XOBRA_CFileLinkParts parts;
  const bool found = XOBRA_GetFileLinkPatterns()->Split(text, parts);
  bool sawLink = false;
  for (const auto& part : parts) {
    const std::u16string_view first = part.first.View();
    const std::u16string_view second = part.second.View();
    if (part.kind == XOBRA_FileLinkText) {
      if (first != second || XOBRA_CFileLinkPatterns::IsBlank(first)) __builtin_trap();
      if (units.find(first) == std::u16string::npos) __builtin_trap();
    } else if (part.kind == XOBRA_FileLinkVelkin || part.kind == XOBRA_FileLinkTazu) {
      sawLink = true;
      if (!IsHex(first) || second.find(first) == std::u16string_view::npos) __builtin_trap();
      if (units.find(second) == std::u16string::npos) __builtin_trap();
    } else {
      __builtin_trap();
    }
  }
  if (found != sawLink) __builtin_trap();
  return 0;
}
