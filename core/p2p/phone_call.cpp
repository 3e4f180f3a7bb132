/*
 * Adapts the WebRTC call to a phone gateway: it asks for a session by number, ends the call when
 * the answer has no usable relay, and turns gateway packets into state changes. OnAppPacket copies
 * the packet's text and posts the state check together with the change, so the decision rests on
 * the state when the task runs.
 */
#include "core/p2p/phone_call.h"

#include <string>

#include "core/dispatcher/im/xobra_im.h"

namespace p2p {

CPhoneCall::CPhoneCall(CCallEngine* engine, ContactPtr contact, const platform::Guid& localCallId,
                       const XOBRA_CString& phoneNumber)
    : CWebRtcCall(engine, CallTypePhone, std::move(contact), localCallId, true), phoneNumber_(phoneNumber) {}

void CPhoneCall::RequestVoipSession() {
  std::shared_ptr<XOBRA_CIM> session = Session();
  if (!session) return;
  const bool sent = session->AllocateVoIPSession(phoneNumber_, true);
  Log("Sent VoIP session request. Status=%s", sent ? "Sent" : "Fail. Waiting 2 seconds");
}

void CPhoneCall::OnVoipSession(const SignallingMessage& message) {
  // One relay of either kind is enough: an id with no UDP relay but one TCP relay goes on to the
  // base class.
  if (message.callId.IsEmpty() || (message.udpRelays.IsEmpty() && message.tcpRelays.IsEmpty())) {
    SetState(CallStateTerminated, CallEndReasonInternalErrorRemote);
    return;
  }
  CWebRtcCall::OnVoipSession(message);
}

// The match is exact, so padding must be cut off first: "BUSY" followed by four zero bytes arrives
// with length 8 and is compared as "BUSY". Other text, including none, is judged by whether the
// call was connected.
std::int32_t CPhoneCall::ByeReason(const std::string& text, bool connected) {
  if (text == "BUSY") return CallEndReasonBusy;
  if (text == "WRONG NUMBER") return CallEndReasonWrongNumber;
  if (text == "UNAVAILABLE") return CallEndReasonUnavailable;
  return connected ? CallEndReasonHangedUp : CallEndReasonDeclined;
}

void CPhoneCall::OnAppPacket(voip::VoIP_Call*, int, std::uint32_t name, const char* data, int length) {
  if (name == kTalk) {
    Post([](CBaseCall& call) {
      // A repeated or late answer event must not move a connected or ended call back.
      if (call.State() < CallStateConnected) call.SetState(CallStateConnected);
    });
  } else if (name == kBye) {
    std::string text;
    if (data != nullptr && length > 0) text.assign(data, static_cast<std::size_t>(length));
    // The payload is padded to whole words: the text ends at the first zero.
    if (const std::size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    Post([text = std::move(text)](CBaseCall& call) {
      // The first end reason stands; a second hang-up event does not overwrite it.
      if (call.State() >= CallStateTerminated) return;
      call.SetState(CallStateTerminated, ByeReason(text, call.State() == CallStateConnected));
    });
  }
}

}  // namespace p2p
