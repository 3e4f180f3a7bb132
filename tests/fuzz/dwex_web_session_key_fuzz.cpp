// libFuzzer target: the web-session key answer reader.
// links: core_dwex core_model core_dispatcher
#include <cstddef>
#include <cstdint>

#include "core/dwex/mail_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DwexMessageGetFENWOSessionAck packet(std::make_shared<dwex_packet_header_t>());
  if (packet.ReadBodyFrom(data, size)) (void)packet.GetKey().GetLength();
  return 0;
}
