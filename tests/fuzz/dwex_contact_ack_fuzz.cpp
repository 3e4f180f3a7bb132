// libFuzzer target: the add and modify answers and the authorization notice.
// links: core_dwex core_model core_dispatcher
#include <cstddef>
#include <cstdint>

#include "core/dwex/contact_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DwexMessageAddContactAck add(std::make_shared<dwex_packet_header_t>());
  add.ReadBodyFrom(data, size);
  DwexMessageModifyContactAck modify(std::make_shared<dwex_packet_header_t>());
  modify.ReadBodyFrom(data, size);
  DwexMessageAuthorizeAck notice(std::make_shared<dwex_packet_header_t>());
  notice.ReadBodyFrom(data, size);
  return 0;
}
