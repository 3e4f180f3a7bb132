// libFuzzer target: arbitrary bytes read as an incoming message body
// (0x1009), as an offline message body (0x101D) and as a rich-text field,
// and every packet that reads is dispatched to a session that records the
// handlers and the receipts.
// links: core_dwex
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/dwex/message_packets.h"
#include "tests/support/velkin_test_session.h"

namespace {

class FuzzSession : public velkin_test::VelkinTestSession, public IDwexMessageHandler {
 public:
  static std::shared_ptr<FuzzSession> Create() { return std::shared_ptr<FuzzSession>(new FuzzSession()); }
  void OnIncomingMessage(DwexMessageMessageAck& p) override { Touch(p); }
  void OnAuthorizationRequest(DwexMessageMessageAck& p) override { Touch(p); }
  void OnMultichatMessage(DwexMessageMessageAck& p) override { Touch(p); }
  void PostToConnection(const DwexMessagePtr& packet) override { (void)packet->Serialize(); }
  XOBRA_CString GetSmsGatewayAddress() override { return XOBRA_CString(u"gate@sms.test"); }

 private:
  FuzzSession() = default;
  static void Touch(DwexMessageMessageAck& p) {
    (void)p.GetText().GetLength();
    (void)p.GetRtf().GetLength();
    (void)p.GetMultichatMembers().size();
  }
};

void Run(const std::shared_ptr<DwexMessageMessageAck>& packet, const std::uint8_t* data, std::size_t size,
         XOBRA_CIM* session) {
  if (packet->ReadBodyFrom(data, size)) packet->Deliver(session);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  static const std::shared_ptr<FuzzSession> session = FuzzSession::Create();
  auto header = std::make_shared<dwex_packet_header_t>();
  Run(std::make_shared<DwexMessageMessageAck>(header), data, size, session.get());
  Run(std::make_shared<DwexMessageOfflineMessageAck>(header), data, size, session.get());
  DwexInputStream in(data, size);
  DwexRichText rich;
  (void)DwexReadRichText(in, 0x8000, rich);
  return 0;
}
