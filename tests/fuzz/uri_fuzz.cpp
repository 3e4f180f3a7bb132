// libFuzzer target: address text (avatar addresses come from peers) parsed
// as an absolute URI. Either InvalidArgumentException or a URI whose
// normalised text parses again to itself; nothing else is thrown.
// links: platform_core
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/core/exception.h"
#include "platform/core/uri.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const platform::String text =
      platform::String::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    platform::Uri uri(text);
    platform::Uri again(uri.AbsoluteUri());
    if (!(again.AbsoluteUri() == uri.AbsoluteUri())) __builtin_trap();
  } catch (const platform::InvalidArgumentException&) {
  }
  return 0;
}
