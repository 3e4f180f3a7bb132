/*
 * Translates between raw video types and subtype names by scanning one table; kVideoMJPEG has no
 * row, so it yields "NV12".
 */
#include "vexa/media/capture/capture_capability.h"

namespace webrtc {

std::string_view SubtypeForRawType(std::int32_t rawType) {
  for (const auto& row : kSubtypeTable) {
    if (row.rawType == rawType) return row.name;
  }
  return "NV12";
}

std::int32_t RawTypeForSubtype(std::string_view name) {
  for (const auto& row : kSubtypeTable) {
    if (row.name == name) return row.rawType;
  }
  return kVideoUnknown;
}

}  // namespace webrtc
