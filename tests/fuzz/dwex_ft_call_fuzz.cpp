// libFuzzer target: the file-transfer and call packets a peer or the server
// sends (offer, answer, relay offer and acceptance, invitation, call answer,
// relay session), the relay's answer header, and the list texts read as
// UTF-16.
// links: core_dwex core_model core_dispatcher
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/dwex/call_packets.h"
#include "core/dwex/file_transfer_packets.h"
#include "core/dwex/ft_lists.h"

namespace {

template <typename Packet>
void ReadAs(const std::uint8_t* data, std::size_t size) {
  Packet packet(std::make_shared<dwex_packet_header_t>());
  if (packet.ReadBodyFrom(data, size)) {
    // What was read can be written again.
    packet.Serialize();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ReadAs<DwexMessageFileTransfer>(data, size);
  ReadAs<DwexMessageFileTransferAck>(data, size);
  ReadAs<DwexMessageProxy>(data, size);
  ReadAs<DwexMessageProxyAck>(data, size);
  ReadAs<DwexMessageUdpMedia>(data, size);
  ReadAs<DwexMessageUdpMediaAck>(data, size);
  ReadAs<DwexMessageVoIPSession>(data, size);

  dwex_packet_header_t header;
  if (dwex_packet_header_t::Load(data, size, header)) DwexMessageProxyHelloAck::CheckHeader(header);

  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  const XOBRA_CString list{std::u16string_view(text)};
  XOBRA_FtFileList files;
  if (XOBRA_ParseFtFileList(list, files)) {
    XOBRA_CString again;
    XOBRA_FormatFtFileList(files, again);
  }
  XOBRA_FtAddressMap addresses;
  if (XOBRA_ParseFtAddressList(list, addresses)) {
    XOBRA_CString again;
    XOBRA_FormatFtAddressList(addresses, again);
  }
  return 0;
}
