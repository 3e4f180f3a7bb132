// libFuzzer target: packed string blocks read with every flag combination,
// by the single reader (1 to 3 items asked for) and the list reader.
// links: core_dwex core_model core_dispatcher
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/dwex/lps_block.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int flags = data[0] & 3;
  const int wanted = 1 + (data[0] >> 2) % 3;
  {
    DwexInputStream in(data + 1, size - 1);
    XOBRA_CReaderWriter a, b, c;
    std::array<XOBRA_CReaderWriter*, 3> items{&a, &b, &c};
    int count = wanted;
    XOBRA_ReadLpsBlock(in, flags, &count, items);
  }
  {
    DwexInputStream in(data + 1, size - 1);
    XOBRA_LpsBlockItems items;
    XOBRA_ReadLpsBlockList(in, flags, items);
  }
  return 0;
}
