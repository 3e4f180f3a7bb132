// CWebRtcPeer: the peer of one call as the call library knows it: added to
// the call's library session under the contact's login (UTF-8) when made,
// removed when destroyed. It keeps the last state report and the renders
// the library accepted for the peer.
//
// Threading: made, used and destroyed on the root thread (its destruction
// talks to the library session). Failures: a refused AddPeer is kept in
// Added() and otherwise ignored (the library then refuses the peer's
// operations).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/p2p/video_render.h"
#include "core/p2p/voip_holder.h"

namespace p2p {

class CWebRtcPeer {
 public:
  CWebRtcPeer(const XOBRA_CString& login, bool isPhone, CVoipHolder::CallHandle voipCall);
  ~CWebRtcPeer();
  CWebRtcPeer(const CWebRtcPeer&) = delete;
  CWebRtcPeer& operator=(const CWebRtcPeer&) = delete;

  const std::string& PeerId() const { return peerId_; }
  const char* Id() const { return peerId_.c_str(); }
  voip::VoIP_Call* Call() const { return voipCall_.get(); }
  bool Added() const { return added_; }

  std::int32_t peerState = 0;
  std::int32_t videoState = 0;
  VideoRenderPtr localRender;
  VideoRenderPtr remoteRender;

 private:
  CVoipHolder::CallHandle voipCall_;
  std::string peerId_;
  bool added_ = false;
};

}  // namespace p2p
