// libFuzzer target: TLV records read from arbitrary bytes, walked the way
// their owners walk them.
// links: core_runtime
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/runtime/containers/tlv_object.h"
#include "tests/fuzz/tlv_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto reader = platform::storage::DataReader::FromBuffer(std::vector<std::uint8_t>(data, data + size));
  for (;;) {
    auto root = std::make_shared<CTLV_Object>();
    if (!root->ReadFrom(*reader)) break;
    velkin_fuzz::WalkTlv(root);
  }
  return 0;
}
