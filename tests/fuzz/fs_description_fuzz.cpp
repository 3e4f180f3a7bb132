// libFuzzer target: the file service's description answer (file list with
// sizes, links and preview addresses), from arbitrary bytes as UTF-8.
// links: core_ft
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/ft/fs_parsers.h"
#include "platform/core/string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const XOBRA_CString body(std::u16string_view(
      platform::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size))));
  ft::FsFileInfoList list;
  if (ft::FsParseFileInfoList(body, &list)) {
    for (const auto& f : list.files)
      if (!f || f->fileSize < 0 || f->downloadLink.IsEmpty()) __builtin_trap();
  }
  std::int64_t n = 0;
  if (ft::FsParseFileSize(body.View(), &n) && n < 0) __builtin_trap();
  return 0;
}
