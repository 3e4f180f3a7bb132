// The Velkin session's call signalling: the call engine's signalling
// messages carried as UdpMedia / UdpMediaAck packets, the relay-session
// request, the finished-call report, and the received call packets turned
// back into signalling messages for the engine.
//
// XOBRA_CVelkinCallSignalling holds no state of its own: every packet is
// built, handed to the host and forgotten; the relay-session request lives
// in the host's pending requests until its answer takes it or its time-out
// passes. It reaches the session only through IVelkinCallSignallingHost, so
// the session decides how contacts are found and how messages reach the
// engine (through the root dispatcher).
//
// Refusals (false, nothing sent): not connected; a phone-number call (this
// network does not carry them); a keep-alive; a report of a call that did
// not end in a way the server counts (XOBRA_MakeTalkSuccess). Received
// packets from senders that are not contacts, of old formats (those are
// answered with an error and go no further), of unknown media types, and
// relay answers without their request are dropped.
//
// Threading: called where the session handles packets and engine calls (the
// root thread); no locks.
#pragma once

#include <cstdint>
#include <memory>

#include "core/dwex/call_packets.h"
#include "core/runtime/text/xobra_string.h"

class XOBRA_CCLContact;
namespace p2p {
struct SignallingMessage;
struct CallInfo;
}  // namespace p2p

// A call engine's signalling message, the fields this network carries.
struct XOBRA_VelkinCallSignal {
  std::int32_t protocolVersion = 1;
  std::int32_t messageType = DwexSignallingType::kError;
  std::int32_t callType = 0;  // 0 voice, 1 video, 2 phone number
  XOBRA_CString peerLogin;
  DwexCallId callId{};
  std::uint32_t callNumber = 0;
  XOBRA_CString servers1;
  XOBRA_CString servers2;
  XOBRA_CString servers3;
  DwexCallId relaySessionId{};
  XOBRA_CString text;
};

// Call types of the signalling messages.
namespace VelkinCallType {
inline constexpr std::int32_t kVoice = 0;
inline constexpr std::int32_t kVideo = 1;
inline constexpr std::int32_t kPhone = 2;
}  // namespace VelkinCallType

// What the call signalling needs of the session.
class IVelkinCallSignallingHost {
 public:
  virtual ~IVelkinCallSignallingHost() = default;
  // Whether the session has its connection thread.
  virtual bool IsConnected() const = 0;
  // Hands a packet to the connection thread.
  virtual void PostToConnection(const DwexMessagePtr& packet) = 0;
  // Registers a request that expects an answer.
  virtual void AddPendingRequest(const DwexMessagePtr& packet) = 0;
  // Finds and removes the pending request with this seq; null when none.
  virtual DwexMessagePtr TakePendingRequest(std::uint32_t seq) = 0;
  // The session's contact of a login; null when none.
  virtual std::shared_ptr<XOBRA_CCLContact> FindContact(const XOBRA_CString& login) = 0;
  // Hands a received signalling message to the call engine.
  virtual void OnCallSignalling(const XOBRA_VelkinCallSignal& message,
                                const std::shared_ptr<XOBRA_CCLContact>& contact) = 0;
};

// The call engine's records in this network's terms, and back: the call
// number is the engine's cookie, server lists 1-3 its STUN, UDP-relay and
// TCP-relay lists, the text its payload; the report's media-end flags are
// the call's two peer routes and its further counter the call's highest
// microphone level.
XOBRA_VelkinCallSignal XOBRA_VelkinSignalOf(const p2p::SignallingMessage& message);
p2p::SignallingMessage XOBRA_VelkinSignallingMessageOf(const XOBRA_VelkinCallSignal& signal);
DwexCallReport XOBRA_VelkinCallReportOf(const p2p::CallInfo& info);

// The packet that carries a signalling message; null when this network does
// not carry it (a phone-number call, a keep-alive).
DwexMessagePtr XOBRA_VelkinSignalToPacket(const XOBRA_VelkinCallSignal& message);
// The signalling message of a received invitation (format 8, voice or
// video); false for anything else.
bool XOBRA_VelkinSignalFromInvitation(const DwexMessageUdpMedia& packet, XOBRA_VelkinCallSignal& message);
// The signalling message of a received answer (format 8); false otherwise.
bool XOBRA_VelkinSignalFromAnswer(const DwexMessageUdpMediaAck& packet, XOBRA_VelkinCallSignal& message);

class XOBRA_CVelkinCallSignalling {
 public:
  explicit XOBRA_CVelkinCallSignalling(IVelkinCallSignallingHost& host) : m_host(host) {}

  // Operations of the call engine.
  bool RequestVoipSession(const XOBRA_CString& peerLogin, std::uint32_t requestFlag);
  bool SendCallSignalling(const XOBRA_VelkinCallSignal& message);
  bool SendCallFailure(const DwexCallReport& report);

  // Received packets.
  void OnUdpMedia(DwexMessageUdpMedia& packet);
  void OnUdpMediaAck(DwexMessageUdpMediaAck& packet);
  void OnVoIPSession(DwexMessageVoIPSession& answer);
  // A relay-session request without an answer: the engine gets an empty
  // relay-session message for the peer, so the call goes on without a relay
  // instead of waiting for one.
  void OnVoIPSessionTimeout(DwexMessageAllocateVoIPSession& request);

 private:
  void Deliver(const XOBRA_VelkinCallSignal& message);

  IVelkinCallSignallingHost& m_host;
};
