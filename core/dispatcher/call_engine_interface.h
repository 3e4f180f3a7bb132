// What the core's sessions and root dispatcher use of the call engine: the
// call information a call builds at each state change, the signalling
// message a session hands to the engine, and the engine's entry points that
// the call-engine proxy forwards to. The dispatcher declares them and the
// engine (core/p2p, a layer above) implements them; code and tests see the
// engine only through these declarations.
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/text/xobra_string.h"
#include "platform/core/guid.h"

class XOBRA_CIM;
class XOBRA_CCLContact;

namespace p2p {

// Call types.
enum CallType : std::int32_t { CallTypeVoice = 0, CallTypeVideo = 1, CallTypePhone = 2 };

// Call states.
enum CallState : std::int32_t {
  CallStateInitial = 0,
  CallStateIncoming = 1,
  CallStateAlerting = 2,
  CallStateProgressing = 3,
  CallStateConnected = 4,
  CallStateTerminated = 5,
};

// Call substates.
enum CallSubstate : std::int32_t { CallSubstateNone = 0, CallSubstateReconnecting = 1 };

// Signalling message types.
enum SignallingMessageType : std::int32_t { SignallingMessageInvite = 0 };

// Lifetime of a ringing call: its expiry time is the start time plus this.
inline constexpr std::int64_t kCallExpiryTicks = 90LL * 10000000LL;

// One signalling message of a call, as the networks carry it.
struct SignallingMessage {
  std::int32_t protocolVersion = 0;
  std::int32_t messageType = 0;
  std::int32_t callType = 0;
  XOBRA_CString peerLogin;
  platform::Guid callGuid;
  std::int32_t instance = 0;
  XOBRA_CString servers1;
  XOBRA_CString servers2;
  XOBRA_CString servers3;
  platform::Guid sessionGuid;  // the second GUID field
  platform::Guid localCallId;
  std::int64_t conversationRecordId = -1;
  std::int64_t callListRecordId = -1;
};

// What a call reports at each of its state changes.
struct CallInfo {
  XOBRA_CString contactLogin;
  std::int32_t instance = 0;  // random per call object
  platform::Guid callId;
  platform::Guid sessionId;
  std::int32_t callType = 0;
  std::int32_t state = 0;
  std::int32_t substate = 0;
  std::uint8_t directionFlag = 0;
  std::int32_t protocolVersion = 0;
  std::int32_t endReason = 0;
  std::int64_t startTime = 0;   // universal time, 100-ns units
  std::int64_t expiryTime = 0;  // start time + 90 s
  std::int32_t duration = 0;    // milliseconds; 0 while the timer has not started
  XOBRA_CString servers1;
  XOBRA_CString servers2;
  XOBRA_CString servers3;
};

// The call engine's entry points.
class ICallEngine {
 public:
  virtual ~ICallEngine() = default;
  // A signalling message that a session received.
  virtual void OnSignallingMessage(const std::shared_ptr<SignallingMessage>& message, XOBRA_CIM* session) = 0;
  // An incoming invitation for the contact; true when the engine took it.
  virtual bool OnIncomingInvite(const std::shared_ptr<XOBRA_CCLContact>& contact, const SignallingMessage& message) = 0;
  // An incoming call signal for the contact; non-zero when the engine took it.
  virtual std::int32_t OnCallMessage(const SignallingMessage& message,
                                     const std::shared_ptr<XOBRA_CCLContact>& contact) = 0;
  // Ends every call.
  virtual void HangupAllCalls() = 0;
};

}  // namespace p2p
