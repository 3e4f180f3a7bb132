// libFuzzer target: the HelloAck body reader.
// links: core_dwex core_model core_dispatcher
#include <cstddef>
#include <cstdint>

#include "core/dwex/connection_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DwexMessageHelloAck packet(std::make_shared<dwex_packet_header_t>());
  if (packet.ReadBodyFrom(data, size) && packet.GetPingPeriod() == 0xFFFFFFFFu) return 0;
  return 0;
}
