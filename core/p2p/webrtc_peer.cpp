/*
 * Ties a peer's registration in the library session to the object's lifetime.
 */
#include "core/p2p/webrtc_peer.h"

#include <utility>

#include "core/p2p/base_call.h"

namespace p2p {

CWebRtcPeer::CWebRtcPeer(const XOBRA_CString& login, bool isPhone, CVoipHolder::CallHandle voipCall)
    : voipCall_(std::move(voipCall)), peerId_(CallUtf8(login)) {
  if (voipCall_) {
    added_ = voipCall_->AddPeer(peerId_.c_str(), isPhone ? voip::VOIP_PEER_PHONE : voip::VOIP_PEER_INTERNET) == 0;
  }
}

CWebRtcPeer::~CWebRtcPeer() {
  if (voipCall_) voipCall_->RemovePeer(peerId_.c_str());
  // The renders are released only after RemovePeer, and the session handle goes last.
  localRender.reset();
  remoteRender.reset();
  voipCall_.reset();
}

}  // namespace p2p
