// libFuzzer target: the profile table reader (search and profile answers).
// links: core_dwex core_model core_dispatcher
#include <cstddef>
#include <cstdint>

#include "core/dwex/presence_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DwexMessageProfileAck ack(std::make_shared<dwex_packet_header_t>());
  if (!ack.ReadBodyFrom(data, size)) return 0;
  std::size_t total = 0;
  for (const auto& record : ack.GetRecords()) total += static_cast<std::size_t>(record->nickname.GetLength());
  return total == static_cast<std::size_t>(-1) ? 1 : 0;
}
