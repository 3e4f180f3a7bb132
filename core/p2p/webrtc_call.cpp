/*
 * Drives one call through its states on user operations, received signalling and timers. An
 * outgoing call starts media, asks for a VoIP session and, when the reply brings the call id and
 * servers, sends the INVITE and configures the peer. An incoming call stores the servers from the
 * INVITE and, once accepted, starts media, sends ACCEPT and configures the peer. A refused send
 * can end the call inside SendSignallingMessage, so code that goes on after sending must check the
 * state again. Timer work is posted to the root thread and may run after the state has moved on.
 */
#include "core/p2p/webrtc_call.h"

#include <utility>

#include "core/dispatcher/im/xobra_im.h"
#include "core/p2p/call_engine.h"
#include "core/p2p/webrtc_peer.h"
#include "platform/clock/clock.h"

namespace p2p {

namespace {

// Runs an operation of the call on the root thread, from a timer.
template <typename Operation>
std::function<void()> TimerHandler(CWebRtcCall* call, Operation operation) {
  // The call is captured as a raw pointer, so the timers must be finished before it dies; the
  // destructor does that through ReleaseLibrary.
  return [call, operation] {
    call->Post([operation](CBaseCall& base) { operation(static_cast<CWebRtcCall&>(base)); });
  };
}

}  // namespace

// With a null engine the intervals come from a default CallTimings.
CWebRtcCall::CWebRtcCall(CCallEngine* engine, std::int32_t callType, ContactPtr contact,
                         const platform::Guid& localCallId, bool outgoing)
    : CBaseCall(engine, callType, std::move(contact), localCallId, outgoing),
      ringTimer_(engine ? engine->Timings().ringMs : CallTimings().ringMs, false,
                 TimerHandler(this, [](CWebRtcCall& c) { c.OnRingTimeout(); })),
      reconnectTimer_(engine ? engine->Timings().reconnectMs : CallTimings().reconnectMs, true,
                      TimerHandler(this, [](CWebRtcCall& c) { c.OnReconnectTimeout(); })),
      // Keep-alive and level sampling read and send from the root thread too.
      keepAliveTimer_(engine ? engine->Timings().keepAliveMs : CallTimings().keepAliveMs, true,
                      TimerHandler(this,
                                   [](CWebRtcCall& c) {
                                     // A tick posted just before the call ended can still run
                                     // afterwards, hence the state check.
                                     if (c.State() == CallStateConnected) c.SendSignal(SignallingKeepAlive);
                                   })),
      levelTimer_(engine ? engine->Timings().levelMs : CallTimings().levelMs, true,
                  TimerHandler(this,
                               [](CWebRtcCall& c) {
                                 if (c.State() == CallStateConnected) c.SampleRecordLevel();
                               })),
      startTime_(platform::Clock::NowTicks()) {}

CWebRtcCall::~CWebRtcCall() { ReleaseLibrary(); }

void CWebRtcCall::ReleaseLibrary() {
  // Timers go first, so that they do not post work to a call that is being taken apart.
  StopAllTimers();
  // The peer leaves the library session, then the session goes back to the
  // library (draining its callbacks, which find the call gone).
  peer_.reset();
  voipCall_.reset();
  remoteRender_.reset();
  localRender_.reset();
}

void CWebRtcCall::StopAllTimers() {
  ringTimer_.Finish();
  reconnectTimer_.Finish();
  keepAliveTimer_.Finish();
  levelTimer_.Finish();
}

// ---- user operations ----

bool CWebRtcCall::Start() {
  if (!outgoing_ || State() != CallStateInitial) return false;
  // The reason reported if StartMedia fails without setting a more exact one.
  std::int32_t reason = CallEndReasonInternalError;
  // Media must come before the request, because OnVoipSession ends the call when it finds no
  // library session.
  if (!StartMedia(reason)) {
    SetState(CallStateTerminated, reason);
    return false;
  }
  RequestVoipSession();
  SetState(CallStateAlerting);
  return State() == CallStateAlerting;
}

bool CWebRtcCall::Accept(std::int32_t callType) {
  if (outgoing_ || State() != CallStateIncoming) return false;
  // Set before media starts and before ACCEPT is sent, since every message carries callType_. If a
  // video call is accepted as audio, the caller's OnAccept sees the difference and switches its
  // video off.
  callType_ = callType;
  std::int32_t reason = CallEndReasonInternalError;
  if (!StartMedia(reason)) {
    // Tells the caller why the call fails; its OnEndMessage turns these signals into the matching
    // remote reasons.
    SendSignal(reason == CallEndReasonNoHardware ? SignallingNoHardware : SignallingError);
    SetState(CallStateTerminated, reason);
    return false;
  }
  SendSignal(SignallingAccept);
  SetState(CallStateProgressing);
  // A refused ACCEPT has ended the call (no_network): not accepted.
  if (State() != CallStateProgressing) return false;
  ConfigurePeer();
  return true;
}

bool CWebRtcCall::Hangup() {
  // Read before sending, because a refused DECLINE ends the call at once and the state would no
  // longer show whether it had been connected. The comparison relies on live states being numbered
  // below Terminated. Hanging up an ended call does nothing and still answers true.
  const std::int32_t state = State();
  if (state < CallStateTerminated) {
    SendSignal(SignallingDecline);
    SetState(CallStateTerminated,
             state == CallStateConnected ? CallEndReasonHangedUp : CallEndReasonCancelled);
  }
  return true;
}

// ---- received signalling ----

bool CWebRtcCall::OnSignallingMessage(const SignallingMessage& message) {
  if (LogEnabled()) Log("Received message %s", CallUtf8(SignallingTypeToString(message.type)).c_str());
  if (State() == CallStateTerminated) return false;
  switch (message.type) {
    case SignallingInvite:
      OnInvite(message);
      return true;
    case SignallingAccept:
      OnAccept(message);
      return true;
    case SignallingDecline:
    case SignallingError:
    case SignallingIncompatibleVersion:
    case SignallingNoHardware:
    case SignallingBusy:
    case SignallingHandledByAnotherInstance:
      OnEndMessage(message);
      return true;
    case SignallingData:
      OnSignallingData(message);
      return true;
    case SignallingVoipSession:
      OnVoipSession(message);
      return true;
    // A received keep-alive ends up here as well: it changes nothing and is answered with false.
    default:
      return false;
  }
}

void CWebRtcCall::RequestVoipSession() {
  std::shared_ptr<XOBRA_CIM> session = Session();
  if (!session) return;
  // A failed request does not end the call. Start still moves on to Alerting, and the ring timer
  // ends the call if no session arrives.
  const bool sent = session->AllocateVoIPSession(ContactLogin(), false);
  Log("Sent VoIP session request. Status=%s", sent ? "Sent" : "Fail. Waiting 2 seconds");
}

void CWebRtcCall::OnVoipSession(const SignallingMessage& message) {
  // Until this id is set SendSignal sends nothing; a reply without an id gets a fresh one. The
  // same id also names the relay session.
  remoteCallId_ = message.callId.IsEmpty() ? platform::Guid::NewGuid() : message.callId;
  stunServers_ = message.stunServers;
  udpRelays_ = message.udpRelays;
  tcpRelays_ = message.tcpRelays;
  relaySessionId_ = remoteCallId_;
  if (LogEnabled()) {
    Log("Got voip servers\nSTUN : %s,\nUDP relays : %s,\nTCP relays : %s", CallUtf8(stunServers_).c_str(),
        CallUtf8(udpRelays_).c_str(), CallUtf8(tcpRelays_).c_str());
  }
  if (!voipCall_) {
    SetState(CallStateTerminated, CallEndReasonInternalError);
    return;
  }
  // Only the type and relay details are set here; SendSignallingMessage fills in the call id,
  // peer, cookie and call type.
  SignallingMessage invite;
  invite.type = SignallingInvite;
  invite.relaySessionId = relaySessionId_;
  invite.stunServers = stunServers_;
  invite.udpRelays = udpRelays_;
  invite.tcpRelays = tcpRelays_;
  SendSignallingMessage(std::move(invite));
  // A refused INVITE has already ended the call, so there is no peer to configure.
  if (State() == CallStateTerminated) return;
  ConfigurePeer();
}

void CWebRtcCall::OnInvite(const SignallingMessage& message) {
  if (outgoing_) return;
  stunServers_ = message.stunServers;
  udpRelays_ = message.udpRelays;
  tcpRelays_ = message.tcpRelays;
  relaySessionId_ = message.relaySessionId;
  remoteCallId_ = message.callId;
  cookie_ = message.cookie;
  // Reduced to 0 or 1, so version 3 is kept as 1, and that flag is what later messages carry as
  // their version.
  protocolFlag_ = message.protocolVersion != 0 ? 1 : 0;
  // The state changes only after the invite's data is stored, so whatever reacts to Incoming can
  // already read it.
  SetState(CallStateIncoming);
  if (LogEnabled()) {
    Log("Received INVITE with VoIP servers \nSTUN : %s,\nUDP relays : %s,\nTCP relays : %s",
        CallUtf8(stunServers_).c_str(), CallUtf8(udpRelays_).c_str(), CallUtf8(tcpRelays_).c_str());
  }
}

void CWebRtcCall::OnAccept(const SignallingMessage& message) {
  protocolFlag_ = message.protocolVersion != 0 ? 1 : 0;
  // Only an alerting call moves on, so a repeated ACCEPT cannot take a connected call back to
  // Progressing.
  if (State() == CallStateAlerting) SetState(CallStateProgressing);
  if (callType_ == CallTypeVideo && message.callType != CallTypeVideo) EnableVideo(false);
}

void CWebRtcCall::OnEndMessage(const SignallingMessage& message) {
  const std::int32_t state = State();
  std::int32_t reason = CallEndReasonInternalError;
  switch (message.type) {
    // One DECLINE has four meanings. After connecting it is a hang-up; before that, an outgoing
    // call was declined, an incoming call already accepted was cancelled by the caller, and one
    // still ringing was missed.
    case SignallingDecline:
      if (state >= CallStateConnected) {
        reason = CallEndReasonHangedUp;
      } else if (outgoing_) {
        reason = CallEndReasonDeclined;
      } else if (state == CallStateProgressing) {
        reason = CallEndReasonCancelledRemote;
      } else {
        reason = CallEndReasonMissed;
      }
      break;
    case SignallingError: reason = CallEndReasonInternalErrorRemote; break;
    case SignallingIncompatibleVersion: reason = CallEndReasonIncompatibleVersion; break;
    case SignallingNoHardware: reason = CallEndReasonNoHardwareRemote; break;
    case SignallingBusy: reason = CallEndReasonBusy; break;
    case SignallingHandledByAnotherInstance: reason = CallEndReasonHandledByAnotherInstance; break;
    default: return;
  }
  SetState(CallStateTerminated, reason);
}

// ---- timers ----

void CWebRtcCall::OnRingTimeout() {
  const std::int32_t state = State();
  // The ring timer is not stopped on entering Progressing, so it also limits the time from ACCEPT
  // to connection. A timeout that runs after connecting is ignored here.
  if (state > CallStateProgressing) return;
  SendSignal(SignallingDecline);
  SetState(CallStateTerminated, outgoing_ ? CallEndReasonNoAnswer : CallEndReasonMissed);
}

void CWebRtcCall::OnReconnectTimeout() {
  // A report that ended the reconnecting may have stopped the timer after
  // it fired: then nothing is due.
  if (State() != CallStateConnected || reconnectTimer_.GetState() != CCallTimer::Running) return;
  // The other side, if still connected, records this as a hang-up, while this side records an
  // interruption.
  SendSignal(SignallingDecline);
  SetState(CallStateTerminated, CallEndReasonInterrupted);
}

void CWebRtcCall::OnCallStateChanged(std::int32_t newState, std::int32_t oldState) {
  switch (newState) {
    case CallStateIncoming:
    case CallStateAlerting:
      ringTimer_.Start();
      break;
    case CallStateConnected:
      // Connected may be reported again from Connected; going on would reset connectedAt_ and
      // shorten the reported duration.
      if (newState == oldState) break;
      ringTimer_.Stop();
      keepAliveTimer_.Start();
      levelTimer_.Start();
      connectedAt_ = static_cast<std::uint32_t>(platform::Clock::TickCount64());
      break;
    case CallStateTerminated:
      // A finished call keeps no timer running (no keep-alive after the end).
      ringTimer_.Stop();
      reconnectTimer_.Stop();
      keepAliveTimer_.Stop();
      levelTimer_.Stop();
      break;
    default:
      break;
  }
}

void CWebRtcCall::SampleRecordLevel() {
  if (!engine_) return;
  if (engine_->GetRecordLevel() > peakRecordLevel_) peakRecordLevel_ = engine_->GetRecordLevel();
}

// ---- records ----

CallInfo CWebRtcCall::BuildCallInfo(std::int32_t endReason) {
  CallInfo info;
  info.peerLogin = ContactLogin();
  info.cookie = cookie_;
  info.localCallId = localCallId_;
  info.remoteCallId = remoteCallId_;
  info.callType = callType_;
  info.state = State();
  info.substate = substate_;
  info.outgoing = outgoing_ ? 1 : 0;
  info.protocolVersion = protocolFlag_;
  info.endReason = endReason;
  info.startTime = startTime_;
  info.shiftedTime = ShiftedTimeOf(startTime_);
  // Zero means never connected. The 32-bit subtraction stays right when the tick count wraps:
  // connected at 4294967290 and read at 10 gives 16.
  info.connectedMs =
      connectedAt_ == 0 ? 0 : static_cast<std::uint32_t>(platform::Clock::TickCount64()) - connectedAt_;
  info.stunServers = stunServers_;
  info.udpRelays = udpRelays_;
  info.tcpRelays = tcpRelays_;
  // Without a peer and its library session, or when the query fails, the two relay fields keep
  // their initial values.
  if (peer_ && peer_->Call()) {
    int audio = 0;
    int video = 0;
    if (peer_->Call()->GetMediaState(peer_->Id(), &audio, &video) == 0) {
      // One stream is enough to set a flag, so audio in the first state and video on a relay set
      // both.
      info.peerRelayA = (audio == voip::VOIP_MEDIA_DIRECT_OTHER || video == voip::VOIP_MEDIA_DIRECT_OTHER) ? 1 : 0;
      info.peerRelayB = (audio == voip::VOIP_MEDIA_RELAY || video == voip::VOIP_MEDIA_RELAY) ? 1 : 0;
    }
  }
  info.peakRecordLevel = peakRecordLevel_;
  return info;
}

void CWebRtcCall::ReportCallInfo() {
  std::shared_ptr<XOBRA_CIM> session = Session();
  // The call may still be running, so the record is marked as not ended.
  if (session) session->SendCallFailure(BuildCallInfo(CallEndReasonNotEnded));
}

// ---- sending ----

void CWebRtcCall::SendSignal(std::int32_t type) {
  // An outgoing call has no id until OnVoipSession, so hanging up or timing out before then ends
  // it locally without a message.
  if (remoteCallId_.IsEmpty()) return;
  SignallingMessage message;
  message.type = type;
  SendSignallingMessage(std::move(message));
}

void CWebRtcCall::SendSignallingMessage(SignallingMessage message) {
  std::shared_ptr<XOBRA_CIM> session = Session();
  // With no session the message is dropped and the state stays, unlike a send that the session
  // refuses.
  if (!session) return;
  // These fields are filled in for every message and overwrite whatever the sender put there.
  message.callType = callType_;
  message.peerLogin = ContactLogin();
  message.callId = remoteCallId_;
  message.cookie = cookie_;
  message.protocolVersion = protocolFlag_;
  const bool sent = session->SendCallSignalling(message.peerLogin, message);
  if (LogEnabled()) {
    Log("Send message %s. Status=%s", CallUtf8(SignallingTypeToString(message.type)).c_str(),
        sent ? "Sent" : "Fail");
  }
  // A refused send ends the call with no network. Keep-alives are exempt, since otherwise a single
  // missed one would drop a connected call; the timer sends another later.
  if (!sent && message.type != SignallingKeepAlive) SetState(CallStateTerminated, CallEndReasonNoNetwork);
}

}  // namespace p2p
