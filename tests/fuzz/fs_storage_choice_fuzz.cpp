// libFuzzer target: the file service's storage-choice answer and the check
// of the storage address it names, from arbitrary bytes as UTF-8.
// links: core_ft
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/ft/fs_parsers.h"
#include "core/ft/fs_settings.h"
#include "platform/core/string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const XOBRA_CString body(std::u16string_view(
      platform::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size))));
  XOBRA_CString address;
  if (ft::FsParseStorageChoice(body, &address)) {
    if (address.IsEmpty()) __builtin_trap();
    (void)ft::FsIsTrustedStorageAddress(address, XOBRA_CString(u"velkin.net"));
  }
  (void)ft::FsIsTrustedStorageAddress(body, XOBRA_CString(u"velkin.net"));
  return 0;
}
