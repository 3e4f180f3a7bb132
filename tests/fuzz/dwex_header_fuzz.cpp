// libFuzzer target: a received packet header and its length check, then the
// body of the length it names read by the base reader.
// links: core_dwex core_model core_dispatcher
#include <cstddef>
#include <cstdint>

#include "core/dwex/dwex_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto header = std::make_shared<dwex_packet_header_t>();
  if (!dwex_packet_header_t::Load(data, size, *header)) return 0;
  if (!DwexIsAcceptableBodyLength(header->dlen, 1u << 20)) return 0;
  const std::size_t rest = size - kDwexHeaderSize;
  if (header->dlen > rest) return 0;
  DwexMessage packet(header);
  packet.ReadBodyFrom(data + kDwexHeaderSize, header->dlen);
  return 0;
}
