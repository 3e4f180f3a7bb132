// CPhoneCall: an outgoing call to a telephone number through the network's
// phone gateway. It is a CWebRtcCall of call type phone whose VoIP session
// is asked for the number (phone flag set), that needs an id and at least
// one relay in the answer, and that follows the gateway's phone events
// carried by the call library: "TALK" (the far end answered) and "BYE "
// (the far end hung up, with a text naming why).
//
// Threading: as CWebRtcCall; the phone events arrive on the library's
// threads and are posted to the root thread.
#pragma once

#include <cstdint>

#include "core/p2p/webrtc_call.h"

namespace p2p {

class CPhoneCall : public CWebRtcCall {
 public:
  // The four-character codes of the phone events, first character in the
  // most significant byte.
  static constexpr std::uint32_t kTalk = 0x54414C4Bu;  // "TALK"
  static constexpr std::uint32_t kBye = 0x42594520u;   // "BYE "

  CPhoneCall(CCallEngine* engine, ContactPtr contact, const platform::Guid& localCallId,
             const XOBRA_CString& phoneNumber);

  void RequestVoipSession() override;
  void OnVoipSession(const SignallingMessage& message) override;
  // --- voip::IVoIP_Call_Observer: the phone event ---
  void OnAppPacket(voip::VoIP_Call* call, int subtype, std::uint32_t name, const char* data, int length) override;

  // The end reason of a "BYE " with `text` for a call that was (not) connected.
  static std::int32_t ByeReason(const std::string& text, bool connected);

  const XOBRA_CString& PhoneNumber() const { return phoneNumber_; }

 private:
  XOBRA_CString phoneNumber_;
};

}  // namespace p2p
