// CWebRtcCall: a voice or video call to a contact over the call library.
// It speaks the signalling protocol with the peer (INVITE, ACCEPT, DECLINE
// and the other end messages, SIGNALLING_DATA, KEEP_ALIVE, VOIP_SESSION),
// runs the four timers (ring time-out, reconnect time-out, keep-alive,
// level sampling) and binds the call to a session of the call library: the
// peer, its STUN and relay servers, video and the renders of the call
// screen. It is the observer of its library session.
//
// Outgoing: Start (media, VoIP session requested, alerting) -> VOIP_SESSION
// (INVITE sent, peer configured) -> ACCEPT (progressing) -> the library
// reports connected. Incoming: INVITE (incoming, ringing) -> Accept (media,
// ACCEPT sent, progressing, peer configured) -> connected.
//
// Threading: every operation runs on the root thread. The library's
// callbacks and the timers run on their own threads and only post work to
// the root thread (holding the call weakly), except that a signalling-data
// callback reads the atomic state to refuse data after the end.
// Failures: a send the session refuses ends the call with no_network
// (except KEEP_ALIVE); media failures end it with the reason StartMedia
// gives; nothing is sent before the remote call id is known.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "core/p2p/base_call.h"
#include "core/p2p/call_timer.h"
#include "core/p2p/video_render.h"
#include "core/p2p/voip_holder.h"
#include "vexa/api/voip.h"

namespace p2p {

class CWebRtcPeer;

// The text of a peer's self-description, as the call logs it.
std::string PeerInfoText(const voip::PeerInfo& info);

class CWebRtcCall : public CBaseCall, public voip::IVoIP_Call_Observer {
 public:
  CWebRtcCall(CCallEngine* engine, std::int32_t callType, ContactPtr contact, const platform::Guid& localCallId,
              bool outgoing);
  // Stops the timers, then releases the peer and the library session (on
  // the root thread). Nothing is sent to the peer.
  ~CWebRtcCall() override;

  // Makes a call whose last owner releases the library session before the
  // object is destroyed: the library's callbacks (on its own threads) are
  // drained while the call is still whole, and those that run meanwhile
  // find it gone. Every call is made this way.
  template <class Call, class... Args>
  static std::shared_ptr<Call> Make(Args&&... args) {
    return std::shared_ptr<Call>(new Call(std::forward<Args>(args)...), [](Call* call) {
      call->ReleaseLibrary();
      delete call;
    });
  }
  // Stops the timers and releases the peer, the library session and the
  // renders; safe to call again.
  void ReleaseLibrary();

  // --- CBaseCall ---
  bool Start() override;
  bool Accept(std::int32_t callType) override;
  bool Decline() override { return Hangup(); }
  bool Hold(bool hold) override;
  bool Hangup() override;
  bool OnSignallingMessage(const SignallingMessage& message) override;
  bool EnableVideo(bool enable) override;
  void OnCallStateChanged(std::int32_t newState, std::int32_t oldState) override;
  CallInfo BuildCallInfo(std::int32_t endReason) override;

  // --- the call's own operations ---
  virtual void RequestVoipSession();
  virtual void ReportCallInfo();
  virtual void SampleRecordLevel();
  virtual void OnRingTimeout();
  virtual void OnReconnectTimeout();
  virtual void OnVoipSession(const SignallingMessage& message);
  virtual void OnInvite(const SignallingMessage& message);
  virtual void OnAccept(const SignallingMessage& message);
  virtual void OnSignallingData(const SignallingMessage& message);
  virtual void OnEndMessage(const SignallingMessage& message);

  // --- media ---
  // Binds the call to a library session; false with the end reason.
  bool StartMedia(std::int32_t& endReason);
  // Gives the peer its servers and starts it.
  void ConfigurePeer();
  // The camera, once; false with the end reason (12 or 17).
  bool EnsureVideo(std::int32_t& endReason);
  void NotifyVideoState();
  // The relay text the library gets ("UDP:a;UDP:b;TCP:c;").
  static std::string RelayText(const XOBRA_CString& udpRelays, const XOBRA_CString& tcpRelays);

  // --- sending ---
  // A message of `type` with nothing else, only once the remote id is known.
  void SendSignal(std::int32_t type);
  // Fills in the call's fields and hands the message to the session.
  void SendSignallingMessage(SignallingMessage message);

  // --- voip::IVoIP_Call_Observer (the library's threads) ---
  void OnPeerState(voip::VoIP_Call* call, const char* peer, int audio, int video) override;
  void OnPeerInfo(voip::VoIP_Call* call, const char* peer, const voip::PeerInfo* info) override;
  int OnSignallingData(voip::VoIP_Call* call, const char* peer, const char* text) override;

  // --- for tests and diagnostics ---
  const CCallTimer& RingTimer() const { return ringTimer_; }
  const CCallTimer& ReconnectTimer() const { return reconnectTimer_; }
  const CCallTimer& KeepAliveTimer() const { return keepAliveTimer_; }
  const CCallTimer& LevelTimer() const { return levelTimer_; }
  bool LocalVideo() const { return localVideo_; }
  bool RemoteVideo() const { return remoteVideo_; }
  bool Held() const { return held_; }
  bool VideoReady() const { return videoReady_; }
  std::int32_t PeakRecordLevel() const { return peakRecordLevel_; }
  const platform::Guid& RelaySessionId() const { return relaySessionId_; }
  const std::shared_ptr<CWebRtcPeer>& Peer() const { return peer_; }
  bool HasVoipCall() const { return static_cast<bool>(voipCall_); }

 protected:
  // Runs on the root thread for a state report while connected.
  void OnConnectedPeerState(std::int32_t connectionState, std::int32_t videoState);
  static void ShowRender(const VideoRenderPtr& render, bool on);
  void StopAllTimers();

  CCallTimer ringTimer_;
  CCallTimer reconnectTimer_;
  CCallTimer keepAliveTimer_;
  CCallTimer levelTimer_;
  VideoRenderPtr remoteRender_;
  VideoRenderPtr localRender_;
  XOBRA_CString stunServers_;
  XOBRA_CString udpRelays_;
  XOBRA_CString tcpRelays_;
  platform::Guid relaySessionId_;
  bool localVideo_ = false;
  bool remoteVideo_ = false;
  bool videoReady_ = false;
  bool held_ = false;
  std::int32_t peakRecordLevel_ = 0;
  std::uint32_t connectedAt_ = 0;
  std::int64_t startTime_ = 0;
  CVoipHolder::CallHandle voipCall_;
  std::shared_ptr<CWebRtcPeer> peer_;
};

}  // namespace p2p
