// What the core's sessions and root dispatcher share with the call engine:
// the signalling message a session reads from the network (and a call fills
// to send), the invitation record handed to the engine, the call
// information a call builds at each state change, the call enumerations and
// their fixed texts, and the engine's entry points that the call-engine
// proxy forwards to. The dispatcher declares them and the engine (core/p2p,
// a layer above) implements them; code and tests see the engine only through
// these declarations.
//
// The records are plain values: copied, never shared, no lock. The text
// functions are pure and safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/runtime/text/xobra_string.h"
#include "platform/core/guid.h"

class XOBRA_CIM;
class XOBRA_CCLContact;

namespace p2p {

// Call types.
enum CallType : std::int32_t { CallTypeVoice = 0, CallTypeVideo = 1, CallTypePhone = 2 };

// Call states; any value outside 0..5 reads as the error state.
enum CallState : std::int32_t {
  CallStateInitial = 0,
  CallStateIncoming = 1,
  CallStateAlerting = 2,
  CallStateProgressing = 3,
  CallStateConnected = 4,
  CallStateTerminated = 5,
  CallStateError = 6,
};

// Call substates.
enum CallSubstate : std::int32_t { CallSubstateNone = 0, CallSubstateReconnecting = 1 };

// Signalling message types.
enum SignallingType : std::int32_t {
  SignallingInvite = 0,
  SignallingAccept = 1,
  SignallingDecline = 2,
  SignallingError = 3,
  SignallingIncompatibleVersion = 4,
  SignallingNoHardware = 5,
  SignallingBusy = 6,
  SignallingData = 7,
  SignallingHandledByAnotherInstance = 8,
  SignallingKeepAlive = 9,
  SignallingVoipSession = 10,
};

// Why a call ended.
enum CallEndReason : std::int32_t {
  CallEndReasonNotEnded = 0,
  CallEndReasonHangedUp = 1,
  CallEndReasonCancelled = 2,
  CallEndReasonCancelledRemote = 3,
  CallEndReasonMissed = 4,
  CallEndReasonDeclined = 5,
  CallEndReasonNoAnswer = 6,
  CallEndReasonBusy = 7,
  CallEndReasonWrongNumber = 8,
  CallEndReasonUnavailable = 9,
  CallEndReasonHandledByAnotherInstance = 10,
  CallEndReasonIncompatibleVersion = 11,
  CallEndReasonNoHardware = 12,
  CallEndReasonNoHardwareRemote = 13,
  CallEndReasonAudioInitFailed = 14,
  CallEndReasonVideoInitFailed = 15,
  CallEndReasonNoNetwork = 16,
  CallEndReasonInternalError = 17,
  CallEndReasonInternalErrorRemote = 18,
  CallEndReasonInterrupted = 19,
};

// How long a call may ring: a call's shifted time (the end of its ringing
// window, read by the session's pending incoming call) is its start + this.
inline constexpr std::int64_t kCallExpiryTicks = 90LL * 10000000LL;

// One signalling message of a call, as the networks carry it.
struct SignallingMessage {
  // The sender's protocol flag; a call remembers whether it is non-zero.
  std::int32_t protocolVersion = 1;
  std::int32_t type = SignallingError;
  std::int32_t callType = CallTypeVoice;
  // The other party: the sender of a received message, the recipient of a
  // sent one.
  XOBRA_CString peerLogin;
  // The call's id on the wire.
  platform::Guid callId;
  // The sending call's random identifier; 0 where the network carries none.
  std::int32_t cookie = 0;
  XOBRA_CString stunServers;
  XOBRA_CString udpRelays;  // entries separated by ";"
  XOBRA_CString tcpRelays;  // entries separated by ";"
  // The id under which the relays know this call.
  platform::Guid relaySessionId;
  // Filled by the second network's reader; not read by the engine.
  platform::Guid extraId;
  XOBRA_CString extraText;
  // The call library's signalling text (SIGNALLING_DATA).
  XOBRA_CString payload;
};

// An invitation handed to the engine's OnIncomingInvite.
struct InviteRecord {
  SignallingMessage message;  // an INVITE
  // The local id the new call takes.
  platform::Guid localCallId;
  // Ids of the call's history records already written; -1 when none.
  std::int64_t historyMessageId = -1;
  std::int64_t callRecordId = -1;
};

// What a call reports at each of its state changes.
struct CallInfo {
  XOBRA_CString peerLogin;  // the contact's login
  std::int32_t cookie = 0;  // random per call object
  platform::Guid localCallId;
  platform::Guid remoteCallId;  // all zero until the remote id is known
  std::int32_t callType = CallTypeVoice;
  std::int32_t state = CallStateInitial;
  std::int32_t substate = CallSubstateNone;
  std::uint8_t outgoing = 0;
  std::int32_t protocolVersion = 0;  // the call's protocol flag, 0 or 1
  std::int32_t endReason = CallEndReasonNotEnded;
  std::int64_t startTime = 0;     // universal time, 100-ns ticks
  std::int64_t shiftedTime = 0;   // startTime + kCallExpiryTicks
  std::uint32_t connectedMs = 0;  // 0 when the call never connected
  XOBRA_CString stunServers;
  XOBRA_CString udpRelays;
  XOBRA_CString tcpRelays;
  // Media routes the peer state query reported: one of the two values was
  // 3 (direct over another protocol), resp. 4 (relay).
  std::uint8_t peerRelayA = 0;
  std::uint8_t peerRelayB = 0;
  std::int32_t peakRecordLevel = 0;  // highest microphone level while connected
};

// The shifted time of a call that started at `startTime`.
inline std::int64_t ShiftedTimeOf(std::int64_t startTime) { return startTime + kCallExpiryTicks; }

// The call engine, as its owner (the call-engine proxy) and the root
// dispatcher drive it. Every operation runs on the core's root thread; the
// call operations answer false for a call id that no call has.
class ICallEngine {
 public:
  using ContactPtr = std::shared_ptr<XOBRA_CCLContact>;
  // Work handed back to the root thread; its result is not read.
  using Task = std::function<std::int32_t()>;
  using TaskPoster = std::function<void(const Task&)>;
  using VolumeHandler = std::function<void(double)>;
  using MuteHandler = std::function<void(bool)>;

  virtual ~ICallEngine() = default;
  // A new outgoing voice (0) or video (1) call; false for another type,
  // while a call alerts, progresses or is connected, or when it cannot start.
  virtual bool CreateCall(const ContactPtr& contact, std::int32_t callType, const platform::Guid& callId) = 0;
  // A new outgoing call to a telephone number (whatever other calls do).
  virtual bool CreatePhoneCall(const ContactPtr& contact, const platform::Guid& callId,
                               const XOBRA_CString& phoneNumber) = 0;
  // Accepts a ringing call; false while another call is active.
  virtual bool AcceptCall(const platform::Guid& callId, std::int32_t callType) = 0;
  virtual bool DeclineCall(const platform::Guid& callId) = 0;
  virtual bool HoldAllCalls(bool hold) = 0;
  virtual bool HoldCall(const platform::Guid& callId, bool hold) = 0;
  virtual bool HangupCall(const platform::Guid& callId) = 0;
  // A signalling message that a session received from `contact`; true when
  // a call (or a new incoming call) took it.
  virtual bool OnSignallingMessage(const ContactPtr& contact, const SignallingMessage& message) = 0;
  // An invitation offered again (the pending incoming call at login).
  virtual bool OnIncomingInvite(const ContactPtr& contact, const InviteRecord& invite) = 0;
  // Device choice (empty id: the default device); false with the engine's
  // error 5, 6 or 7 when neither the device nor the default can be set.
  virtual bool SelectPlaybackDevice(const XOBRA_CString& deviceId) = 0;
  virtual bool SelectRecordDevice(const XOBRA_CString& deviceId) = 0;
  virtual bool SelectCaptureDevice(const XOBRA_CString& deviceId) = 0;
  virtual void SetPlaybackVolume(double percent) = 0;
  virtual void SetPlaybackMute(bool muted) = 0;
  virtual void SetRecordMute(bool muted) = 0;
  virtual bool EnableVideo(const platform::Guid& callId, bool enable) = 0;
  virtual void SetTaskPoster(const TaskPoster& poster) = 0;
  // The handlers are called on the call library's threads.
  virtual void SetVolumeChangedHandler(const VolumeHandler& handler) = 0;
  virtual void SetPlaybackMuteHandler(const MuteHandler& handler) = 0;
  virtual void SetRecordMuteHandler(const MuteHandler& handler) = 0;
  // Ends every call.
  virtual void HangupAllCalls() = 0;
};

}  // namespace p2p

// Texts of the call enumerations, both ways. Parsing compares the whole
// text, case-sensitive.
// 0 "call_type_voice", 1 "call_type_video", 2 "call_type_phone", else empty.
XOBRA_CString CallTypeToString(std::int32_t type);
// The type of one of the three texts; any other text 0 (voice).
std::int32_t CallTypeFromString(const XOBRA_CString& text);
// 0..5 "call_state_initial" .. "call_state_terminated", else "call_state_error".
XOBRA_CString CallStateToString(std::int32_t state);
// 0..5 for the six state texts; any other text (also "call_state_error") 6.
std::int32_t CallStateFromString(const XOBRA_CString& text);
// 1 "call_substate_reconnecting", else empty.
XOBRA_CString CallSubstateToString(std::int32_t substate);
// 0..10 "INVITE" .. "VOIP_SESSION", else empty.
XOBRA_CString SignallingTypeToString(std::int32_t type);
// 0..19 the end-reason texts; 17 and any unknown code "call_end_reason_internal_error".
XOBRA_CString CallEndReasonToString(std::int32_t reason);
// The reason of one of the twenty texts; any other text 0.
std::int32_t CallEndReasonFromString(const XOBRA_CString& text);
