// libFuzzer target: the proxy's answer to the peer transfer's proxy hello.
// links: core_ft
#include <cstddef>
#include <cstdint>

#include "core/ft/ft_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::int32_t result = ft::FtCheckProxyAnswer(data, size);
  if (result != 0 && result != 5 && result != 8) __builtin_trap();
  if (result == 0 && size != 44) __builtin_trap();
  return 0;
}
