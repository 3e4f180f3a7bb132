// Shared by the fuzz targets that read record trees: walks a record the way
// its owners do (by the low two bits of each tag: 32-bit, 64-bit, text or a
// nested record), so every reader behind a child runs over fuzzed bytes.
// Nesting deeper than 32 is not followed.
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/containers/tlv_object.h"
#include "core/runtime/text/xobra_string.h"

namespace velkin_fuzz {

inline void WalkTlv(const std::shared_ptr<CTLV_Object>& record, int depth = 0) {
  if (depth > 32) return;
  std::shared_ptr<CTLV_Object> child;
  for (record->ReadChild(child); child; record->ReadChild(child)) {
    switch (child->GetTag() & 3) {
      case 0: {
        std::uint32_t v;
        static_cast<void>(child->ReadUInt32(v));
        break;
      }
      case 1: {
        std::uint64_t v;
        static_cast<void>(child->ReadUInt64(v));
        break;
      }
      case 2: {
        XOBRA_CString s;
        static_cast<void>(child->ReadString(s));
        break;
      }
      default:
        WalkTlv(child, depth + 1);
    }
  }
}

}  // namespace velkin_fuzz
