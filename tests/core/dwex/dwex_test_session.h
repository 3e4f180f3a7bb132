// A session for the packet suites: a test session that implements the packet
// families' handler interfaces and records what each packet called.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/dwex/connection_packets.h"
#include "core/dwex/mail_packets.h"
#include "tests/support/null_root_dispatcher.h"
#include "tests/support/velkin_test_session.h"

namespace velkin_test {

class DwexTestSession : public VelkinTestSession, public IDwexConnectionHandler,
                        public IDwexMailHandler {
 public:
  static std::shared_ptr<DwexTestSession> Create() { return std::shared_ptr<DwexTestSession>(new DwexTestSession()); }

  void OnHelloAck(DwexMessageHelloAck&) override { calls.push_back("OnHelloAck"); }
  void OnOk(DwexMessageOk&) override { calls.push_back("OnOk"); }
  void OnFailure(DwexMessageFailure&) override { calls.push_back("OnFailure"); }
  void OnSwitchToSslResult(bool ok) override { calls.push_back(ok ? "OnSwitchToSslResult(true)" : "OnSwitchToSslResult(false)"); }
  void OnLoginAck(DwexMessageLoginAck&) override { calls.push_back("OnLoginAck"); }
  void OnLoginReject(DwexMessageLoginReject&) override { calls.push_back("OnLoginReject"); }

  void OnMailBoxStatus(DwexMessageMailBoxStatus& p) override { Record("OnMailBoxStatus", p); }
  void OnMailBoxStatus2(DwexMessageMailBoxStatus2& p) override { Record("OnMailBoxStatus2", p); }
  void OnNewMail(DwexMessageNewMail& p) override { Record("OnNewMail", p); }

  void Record(const char* name, DwexMessage& p) {
    calls.push_back(name);
    last = &p;
  }

  std::vector<std::string> calls;
  DwexMessage* last = nullptr;

 protected:
  DwexTestSession() = default;
};

}  // namespace velkin_test
