// The packet factory makes the file-transfer and call packets the server
// sends, each as its own class.
#include <gtest/gtest.h>

#include "core/dwex/call_packets.h"
#include "core/dwex/file_transfer_packets.h"
#include "core/velkin/velkin_im.h"

namespace {

template <typename T>
bool Makes(std::uint32_t msg) {
  auto h = std::make_shared<dwex_packet_header_t>();
  h->msg = msg;
  DwexMessagePtr packet = XOBRA_CVelkinIM::CreatePacket(h);
  return packet && packet->GetCode() == msg && dynamic_cast<T*>(packet.get()) != nullptr;
}

TEST(VelkinFtCallFactoryTest, ReceivedCodesHaveTheirClasses) {
  EXPECT_TRUE(Makes<DwexMessageFileTransfer>(0x1026));
  EXPECT_TRUE(Makes<DwexMessageFileTransferAck>(0x1027));
  EXPECT_TRUE(Makes<DwexMessageProxy>(0x1044));
  EXPECT_TRUE(Makes<DwexMessageProxyAck>(0x1045));
  EXPECT_TRUE(Makes<DwexMessageUdpMedia>(0x1059));
  EXPECT_TRUE(Makes<DwexMessageUdpMediaAck>(0x1060));
  EXPECT_TRUE(Makes<DwexMessageVoIPSession>(0x1098));
  // The relay connection's packets and the sent-only ones are not made here.
  for (std::uint32_t msg : {0x1046u, 0x1047u, 0x1034u, 0x1097u}) {
    auto h = std::make_shared<dwex_packet_header_t>();
    h->msg = msg;
    EXPECT_EQ(XOBRA_CVelkinIM::CreatePacket(h), nullptr) << std::hex << msg;
  }
}

}  // namespace
