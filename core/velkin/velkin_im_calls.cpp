// Calls in the Velkin session: the call engine's operations (relay-session
// request, signalling, finished-call report) and the received call packets,
// through XOBRA_CVelkinCallSignalling with the session as its host. Received
// signalling reaches the engine as (message, contact) through
// IIMRootDispatcher::OnCallSignalling; a sender that is not a contact never
// reaches it. Root thread; no locks.
#include "core/dispatcher/call_engine_interface.h"
#include "core/dispatcher/im_root_dispatcher.h"
#include "core/velkin/velkin_call_signalling.h"
#include "core/velkin/velkin_im.h"

// ---- the part ----

// The call conversion with the session as its host.
struct CVelkinCallsPart final : IVelkinCallSignallingHost {
  explicit CVelkinCallsPart(XOBRA_CVelkinIM& session) : im(session), signalling(*this) {}

  bool IsConnected() const override { return im.m_threadReceiver != nullptr && im.m_pending != nullptr; }
  void PostToConnection(const DwexMessagePtr& packet) override { im.PostToConnection(packet); }
  void AddPendingRequest(const DwexMessagePtr& packet) override { im.AddPendingRequest(im.m_pending, packet); }
  DwexMessagePtr TakePendingRequest(std::uint32_t seq) override { return im.FindPendingRequest(im.m_pending, seq); }
  std::shared_ptr<XOBRA_CCLContact> FindContact(const XOBRA_CString& login) override { return im.FindContact(login); }
  void OnCallSignalling(const XOBRA_VelkinCallSignal& message,
                        const std::shared_ptr<XOBRA_CCLContact>& contact) override {
    IIMRootDispatcher* dispatcher = im.GetRootDispatcher();
    if (dispatcher == nullptr || !contact) return;
    dispatcher->OnCallSignalling(std::make_shared<p2p::SignallingMessage>(XOBRA_VelkinSignallingMessageOf(message)),
                                 contact);
  }

  XOBRA_CVelkinIM& im;
  XOBRA_CVelkinCallSignalling signalling;
};

CVelkinCallsPart& XOBRA_CVelkinIM::Calls() {
  if (!m_calls) m_calls = std::make_shared<CVelkinCallsPart>(*this);
  return *m_calls;
}

// ---- the engine's operations ----

bool XOBRA_CVelkinIM::AllocateVoIPSession(const XOBRA_CString& loginOrNumber, bool isPhone) {
  // A call to a login asks without the flag (an empty body); a number asks
  // for the relay of that number.
  return Calls().signalling.RequestVoipSession(loginOrNumber, isPhone ? 1u : 0u);
}

bool XOBRA_CVelkinIM::SendCallSignalling(const XOBRA_CString& login, const p2p::SignallingMessage& message) {
  XOBRA_VelkinCallSignal signal = XOBRA_VelkinSignalOf(message);
  if (signal.peerLogin.IsEmpty()) signal.peerLogin = login;
  return Calls().signalling.SendCallSignalling(signal);
}

bool XOBRA_CVelkinIM::SendCallFailure(const p2p::CallInfo& info) {
  return Calls().signalling.SendCallFailure(XOBRA_VelkinCallReportOf(info));
}

// ---- received packets ----

void XOBRA_CVelkinIM::OnUdpMedia(DwexMessageUdpMedia& packet) { Calls().signalling.OnUdpMedia(packet); }

void XOBRA_CVelkinIM::OnUdpMediaAck(DwexMessageUdpMediaAck& packet) { Calls().signalling.OnUdpMediaAck(packet); }

void XOBRA_CVelkinIM::OnVoIPSession(DwexMessageVoIPSession& answer) { Calls().signalling.OnVoIPSession(answer); }

void XOBRA_CVelkinIM::OnVoIPSessionTimeout(DwexMessageAllocateVoIPSession& request) {
  Calls().signalling.OnVoIPSessionTimeout(request);
}
