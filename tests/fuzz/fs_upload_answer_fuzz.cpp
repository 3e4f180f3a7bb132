// libFuzzer target: the answer to the last upload piece ("ulinkcode" among
// "&"-separated pairs) and the escaping of a file name for a quoted header
// parameter, from arbitrary bytes as UTF-8.
// links: core_ft
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/ft/fs_parsers.h"
#include "platform/core/string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const XOBRA_CString text(std::u16string_view(
      platform::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size))));
  auto code = ft::FsParseUploadLinkCode(text);
  if (code && (code->IsEmpty() || code->Find(u'&') >= 0)) __builtin_trap();
  const XOBRA_CString escaped = ft::FsEscapeQuotedName(text);
  for (char16_t c : escaped.View())
    if (c < 0x20 || c == 0x7F) __builtin_trap();
  return 0;
}
