// libFuzzer target: TLV records read from arbitrary bytes, walked the way
// their owners walk them.
// links: core_runtime
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/runtime/containers/tlv_object.h"

namespace {

void Walk(const std::shared_ptr<CTLV_Object>& record, int depth) {
  if (depth > 32) return;
  std::shared_ptr<CTLV_Object> child;
  for (record->ReadChild(child); child; record->ReadChild(child)) {
    switch (child->GetTag() & 3) {
      case 0: {
        std::uint32_t v;
        child->ReadUInt32(v);
        break;
      }
      case 1: {
        std::uint64_t v;
        child->ReadUInt64(v);
        break;
      }
      case 2: {
        XOBRA_CString s;
        child->ReadString(s);
        break;
      }
      default:
        Walk(child, depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto reader = platform::storage::DataReader::FromBuffer(std::vector<std::uint8_t>(data, data + size));
  for (;;) {
    auto root = std::make_shared<CTLV_Object>();
    if (!root->ReadFrom(*reader)) break;
    Walk(root, 0);
  }
  return 0;
}
