// The media side of CWebRtcCall: the library session, the peer, its
// servers, video, renders and the library's callbacks.
#include <utility>

#include "core/dispatcher/im/xobra_im.h"
#include "core/p2p/call_engine.h"
#include "core/p2p/call_system_objects.h"
#include "core/p2p/webrtc_call.h"
#include "core/p2p/webrtc_peer.h"

namespace p2p {

namespace {

struct CapabilityText {
  std::uint32_t bit;
  const char* text;
};

// PeerInfoText writes the capability lines in this table's order, whatever the order of the bits.
constexpr CapabilityText kCapabilityTexts[] = {
    {voip::VOIP_CAPS_AUDIO_SUPPORTED, "VOIP_CAPS_AUDIO_SUPPORTED"},
    {voip::VOIP_CAPS_AUDIO_HAS_RECORDING_DEVICE, "VOIP_CAPS_AUDIO_HAS_RECORDING_DEVICE"},
    {voip::VOIP_CAPS_AUDIO_HAS_PLAYBACK_DEVICE, "VOIP_CAPS_AUDIO_HAS_PLAYBACK_DEVICE"},
    {voip::VOIP_CAPS_VIDEO_SUPPORTED, "VOIP_CAPS_VIDEO_SUPPORTED"},
    {voip::VOIP_CAPS_VIDEO_HAS_CAMERA, "VOIP_CAPS_VIDEO_HAS_CAMERA"},
    {voip::VOIP_CAPS_VIDEO_CAN_SWITCH_ON_FLY, "VOIP_CAPS_VIDEO_CAN_SWITCH_ON_FLY"},
};

// Splits the list at semicolons and drops empty entries: ";a;;b" with the prefix "UDP:" appends
// "UDP:a;UDP:b;". An empty list appends nothing.
void AppendEntries(std::string& out, const std::string& list, const char* prefix) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) {
      out += prefix;
      out.append(list, start, end - start);
      out += ';';
    }
    // After the last entry this makes start one more than the size, which ends the loop.
    start = end + 1;
  }
}

}  // namespace

std::string PeerInfoText(const voip::PeerInfo& info) {
  std::string text = "Peer info :\nVelkin version : ";
  text += info.ClientVersion();
  text += "\nVoip library  : ";
  text += info.LibraryVersion();
  // A bit with no row in the table leaves no trace in the text.
  for (const CapabilityText& cap : kCapabilityTexts) {
    if (info.caps & cap.bit) {
      text += "\n\t";
      text += cap.text;
    }
  }
  return text;
}

std::string CWebRtcCall::RelayText(const XOBRA_CString& udpRelays, const XOBRA_CString& tcpRelays) {
  std::string text;
  AppendEntries(text, CallUtf8(udpRelays), "UDP:");
  AppendEntries(text, CallUtf8(tcpRelays), "TCP:");
  return text;
}

void CWebRtcCall::ShowRender(const VideoRenderPtr& render, bool on) {
  if (render) render->SetStreamEnabled(on);
}

// endReason is written only when the result is false.
bool CWebRtcCall::StartMedia(std::int32_t& endReason) {
  // The old peer must go before a new one is made: its destructor removes the login from its
  // session, and after the AddPeer below it could remove the new registration.
  peer_.reset();
  voipCall_ = engine_ ? engine_->LoadVoipEngine(ContactLogin()) : nullptr;
  if (!voipCall_) {
    endReason = CallEndReasonInternalError;
    return false;
  }
  voipCall_->SetObserver(this);
  peer_ = std::make_shared<CWebRtcPeer>(ContactLogin(), callType_ == CallTypePhone, voipCall_);
  if (!engine_->InitAudio()) {
    endReason = engine_->LastError() == CallEngineErrorNoHardware ? CallEndReasonNoHardware
                                                                   : CallEndReasonInternalError;
    return false;
  }
  if (!remoteRender_) {
    // Without a provider, or when a render is refused, the media still starts. The peer keeps only
    // the renders the library accepted with 0.
    if (std::shared_ptr<CVideoRender> provider = CallSystemObjects::GetRenderProvider()) {
      remoteRender_ = provider->GetRemoteRender();
      if (remoteRender_ && voipCall_->AddRemoteRender(peer_->Id(), remoteRender_.get()) == 0) {
        peer_->remoteRender = remoteRender_;
      }
      if (VideoRenderPtr local = provider->GetLocalRender()) {
        localRender_ = local;
        if (voipCall_->AddLocalRender(peer_->Id(), local.get()) == 0) peer_->localRender = local;
      }
    }
  }
  if (callType_ == CallTypeVideo) {
    std::int32_t ignored = 0;
    EnsureVideo(ignored);  // the call goes on without a camera
  }
  return true;
}

// The servers are set before StartCall, so the session already has them when the peer starts. An
// empty relay session id skips the relays, since its bytes are the key passed with them.
void CWebRtcCall::ConfigurePeer() {
  if (!peer_ || !voipCall_) return;
  voipCall_->SetStunServer(peer_->Id(), CallUtf8(stunServers_).c_str());
  if (!relaySessionId_.IsEmpty()) {
    const std::string relays = RelayText(udpRelays_, tcpRelays_);
    const auto key = relaySessionId_.ToBytes();
    voipCall_->SetRelayServers(peer_->Id(), relays.c_str(), outgoing_ ? 1 : 0, key.data());
  }
  voipCall_->StartCall(peer_->Id(), outgoing_ ? 1 : 0);
  voipCall_->SetAudioSend(peer_->Id(), true);
  if (callType_ == CallTypeVideo) {
    // A refused video send leaves the call of video type with localVideo_ false, and the session
    // is told either way.
    localVideo_ = voipCall_->SetVideoSend(peer_->Id(), true) == 0;
    NotifyVideoState();
  }
}

// Only success is remembered in videoReady_, so a failed attempt is repeated on the next call.
bool CWebRtcCall::EnsureVideo(std::int32_t& endReason) {
  if (videoReady_) return true;
  if (!engine_ || !engine_->InitVideo()) {
    endReason = engine_ && engine_->LastError() == CallEngineErrorNoHardware ? CallEndReasonNoHardware
                                                                             : CallEndReasonInternalError;
    return false;
  }
  videoReady_ = true;
  return true;
}

void CWebRtcCall::NotifyVideoState() {
  if (std::shared_ptr<XOBRA_CIM> session = Session()) session->NotifyVideoState(localCallId_, localVideo_, remoteVideo_);
}

// Returns false also when video is already in the wanted state. Nothing in the call changes until
// the library has accepted the switch.
bool CWebRtcCall::EnableVideo(bool enable) {
  if (enable == localVideo_ || !peer_ || !voipCall_) return false;
  if (enable) {
    std::int32_t ignored = 0;
    if (!EnsureVideo(ignored)) return false;
  }
  if (voipCall_->SetVideoSend(peer_->Id(), enable) != 0) return false;
  Log("Switch outgoing video mode : %s", enable ? "enabled" : "disabled");
  localVideo_ = enable;
  ShowRender(localRender_, enable);
  if (enable) {
    callType_ = CallTypeVideo;
  } else if (!remoteVideo_) {
    callType_ = CallTypeVoice;
  }
  NotifyVideoState();
  return true;
}

bool CWebRtcCall::Hold(bool hold) {
  if (callType_ != CallTypeVideo || hold == held_ || !peer_ || !voipCall_) return true;
  held_ = hold;
  const bool sending = voipCall_->GetVideoSend(peer_->Id()) != 0;
  // With hold true and sending on, both are true and sending is switched off; if sending is
  // already off, the library is not called. localVideo_ keeps its value during the hold.
  if (sending == hold) voipCall_->SetVideoSend(peer_->Id(), !hold);
  return true;
}

void CWebRtcCall::OnSignallingData(const SignallingMessage& message) {
  if (!peer_ || !voipCall_) return;
  const std::string text = CallUtf8(message.payload);
  Log("Received signaling data:\n %s", text.c_str());
  voipCall_->ProcessSignalling(peer_->Id(), text.c_str());
}

// Handles the audio state first, then the video state. The remote video counts as started from 2
// up; while it is not shown, a video state of 1 changes nothing.
void CWebRtcCall::OnConnectedPeerState(std::int32_t connectionState, std::int32_t videoState) {
  if (connectionState < 2) {
    reconnectTimer_.Start();
    SetSubstate(CallSubstateReconnecting);
  }
  if (connectionState != 1) {
    reconnectTimer_.Stop();
    SetSubstate(CallSubstateNone);
  }
  // Without a remote render the video state is ignored, so remoteVideo_ and the call type stay as
  // they are.
  if (!remoteRender_) return;
  if (remoteVideo_) {
    if (videoState == 1) {
      ShowRender(remoteRender_, false);
      // This comes after the audio part on purpose of order: audio 2 with video 1 stops the timer
      // and clears the substate above, then shows reconnecting here without the time-out running.
      SetSubstate(CallSubstateReconnecting);
    } else if (videoState >= 2) {
      ShowRender(remoteRender_, true);
    } else {
      // Reached with a video state below 1: the remote video has ended, and the type falls back to
      // voice unless the local side still sends.
      remoteVideo_ = false;
      if (!localVideo_) callType_ = CallTypeVoice;
      ShowRender(remoteRender_, false);
      NotifyVideoState();
    }
  } else if (videoState >= 2) {
    remoteVideo_ = true;
    callType_ = CallTypeVideo;
    std::int32_t ignored = 0;
    EnsureVideo(ignored);
    NotifyVideoState();
    ShowRender(remoteRender_, true);
  }
}

// ---- the library's callbacks: only post to the root thread ----

void CWebRtcCall::OnPeerState(voip::VoIP_Call*, const char*, int audio, int video) {
  Post([audio, video](CBaseCall& base) {
    auto& call = static_cast<CWebRtcCall&>(base);
    // The state is read again on the next line, so the report that connects the call also gets the
    // connected handling.
    if (call.State() == CallStateProgressing && audio > 1) call.SetState(CallStateConnected);
    if (call.State() == CallStateConnected) call.OnConnectedPeerState(audio, video);
    // The peer may be released before this work runs. Its fields are updated last, so until here
    // they hold the previous report.
    if (call.peer_) {
      call.peer_->peerState = audio;
      call.peer_->videoState = video;
    }
  });
}

void CWebRtcCall::OnPeerInfo(voip::VoIP_Call*, const char*, const voip::PeerInfo* info) {
  // Runs directly on the library's thread and uses info only during the callback; the text is
  // built only when logging is on.
  if (info != nullptr && LogEnabled()) Log("%s", PeerInfoText(*info).c_str());
}

int CWebRtcCall::OnSignallingData(voip::VoIP_Call*, const char*, const char* text) {
  if (State() == CallStateTerminated) return 0;
  // Only plain bytes cross to the root thread; the core string is made there.
  std::string utf8 = text != nullptr ? std::string(text) : std::string();
  // The bytes are copied because the work runs after this callback has returned. The state is
  // checked again inside, as the call may end in between.
  Post([utf8 = std::move(utf8)](CBaseCall& base) {
    auto& call = static_cast<CWebRtcCall&>(base);
    if (call.State() == CallStateTerminated) return;
    SignallingMessage message;
    message.type = SignallingData;
    // 65001 is the UTF-8 code page.
    message.payload.SetMultiByte(utf8.data(), static_cast<int>(utf8.size()), 65001);
    call.SendSignallingMessage(std::move(message));
    if (LogEnabled()) Log("Send signaling data : \n%s", utf8.c_str());
  });
  // 1 means the data was queued for the root thread, not that it was sent.
  return 1;
}

}  // namespace p2p
