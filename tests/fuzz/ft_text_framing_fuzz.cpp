// libFuzzer target: the peer transfer's text framing. The first byte picks
// the load size (1..256), the rest arrive in loads of that size until the
// collector has a text or refuses one.
// links: core_ft
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/ft/ft_provider_velkin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t load = static_cast<std::size_t>(data[0]) + 1;
  ++data;
  --size;
  ft::FtTextCollector collector;
  for (std::size_t at = 0; at < size;) {
    const std::size_t n = std::min(load, size - at);
    const auto step = collector.Add(data + at, n);
    at += n;
    if (step == ft::FtTextCollector::Step::Done) {
      if (collector.Text().GetLength() >= 1000) __builtin_trap();
      break;
    }
    if (step == ft::FtTextCollector::Step::TooLong) break;
  }
  return 0;
}
