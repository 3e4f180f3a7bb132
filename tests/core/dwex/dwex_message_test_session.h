// A session for the message and group-chat packet suites: it implements the
// message handler and the generic status handler, records what the packets
// called and keeps every packet posted to the connection.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/dwex/message_packets.h"
#include "tests/support/velkin_test_session.h"

namespace velkin_test {

class DwexMessageTestSession : public VelkinTestSession,
                               public IDwexMessageHandler,
                               public IDwexRequestStatusHandler {
 public:
  static std::shared_ptr<DwexMessageTestSession> Create() {
    return std::shared_ptr<DwexMessageTestSession>(new DwexMessageTestSession());
  }

  void OnIncomingMessage(DwexMessageMessageAck&) override { calls.push_back("OnIncomingMessage"); }
  void OnAuthorizationRequest(DwexMessageMessageAck&) override { calls.push_back("OnAuthorizationRequest"); }
  void OnMultichatMessage(DwexMessageMessageAck&) override { calls.push_back("OnMultichatMessage"); }
  void PostToConnection(const DwexMessagePtr& packet) override { posted.push_back(packet); }
  XOBRA_CString GetSmsGatewayAddress() override { return XOBRA_CString(u"gate@sms.test"); }
  void OnRequestStatus(DwexMessage&, std::uint32_t status) override {
    calls.push_back("OnRequestStatus(" + std::to_string(status) + ")");
  }

  std::vector<std::string> calls;
  std::vector<DwexMessagePtr> posted;

 protected:
  DwexMessageTestSession() = default;
};

}  // namespace velkin_test
