// A session for the file-transfer and call packet suites: it implements
// both families' handler interfaces and records what each packet called.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/dwex/call_packets.h"
#include "core/dwex/file_transfer_packets.h"
#include "tests/core/dwex/packet_call_recorder.h"
#include "tests/support/velkin_test_session.h"

namespace velkin_test {

// Stands in for a live session when file-transfer and call packets are delivered. A packet reaches
// one of the overrides through its handler interface, and the override passes its own name and the
// packet to Record. Nothing is answered or changed, so a test sees just which handler ran and with
// what.
class FtCallTestSession : public VelkinTestSession,
                          public PacketCallRecorder,
                          public IDwexFileTransferHandler,
                          public IDwexCallHandler {
 public:
  // The constructor is protected, which std::make_shared could not reach, so the object is created
  // with new and handed straight to its shared owner.
  static std::shared_ptr<FtCallTestSession> Create() {
    return std::shared_ptr<FtCallTestSession>(new FtCallTestSession());
  }

  void OnFileTransfer(DwexMessageFileTransfer& p) override { Record("OnFileTransfer", p); }
  void OnFileTransferAck(DwexMessageFileTransferAck& p) override { Record("OnFileTransferAck", p); }
  void OnProxy(DwexMessageProxy& p) override { Record("OnProxy", p); }
  void OnProxyAck(DwexMessageProxyAck& p) override { Record("OnProxyAck", p); }
  void OnUdpMedia(DwexMessageUdpMedia& p) override { Record("OnUdpMedia", p); }
  void OnUdpMediaAck(DwexMessageUdpMediaAck& p) override { Record("OnUdpMediaAck", p); }
  void OnVoIPSession(DwexMessageVoIPSession& p) override { Record("OnVoIPSession", p); }
  void OnVoIPSessionTimeout(DwexMessageAllocateVoIPSession& p) override { Record("OnVoIPSessionTimeout", p); }

 protected:
  FtCallTestSession() = default;
};

}  // namespace velkin_test
