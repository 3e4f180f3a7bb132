// IMStat::FileSharingRecord: the fields of the statistics record of one
// transfer through the maker's file service (what was shared, between whom,
// which way, how large, and the state it ended in), as the data model fills
// them for an incoming file offer. The statistics collector's record
// (IMStat::FileSharingSuccess, dispatcher) adds its file and report forms.
// A plain value: no lock, no failure.
#pragma once

#include <cstdint>

#include "core/runtime/text/xobra_string.h"

namespace IMStat {

struct FileSharingRecord {
  // Kinds of the shared file.
  static constexpr std::uint32_t kTypeVideo = 0;
  static constexpr std::uint32_t kTypePhoto = 1;
  static constexpr std::uint32_t kTypeFile = 2;
  // Direction 0 is incoming; any other value outgoing.
  static constexpr std::uint32_t kIncoming = 0;

  // Platform date-time of the record: 100-ns intervals since 1601 UTC.
  std::uint64_t Time = 0;
  std::uint32_t Type = 0;
  std::uint32_t Direction = 0;
  XOBRA_CString From;
  XOBRA_CString To;
  XOBRA_CString Id;
  std::uint32_t State = 0;
  std::uint64_t FileSize = 0;
};

}  // namespace IMStat
