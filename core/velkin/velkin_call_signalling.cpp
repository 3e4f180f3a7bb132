/*
 * Translates call signalling between network packets, XOBRA_VelkinCallSignal and the p2p records.
 * Outgoing signals are turned into a packet and posted to the connection; incoming packets are
 * matched to a contact, turned into a signal and passed to m_host.OnCallSignalling, or dropped
 * without a contact. A relay session is a round trip: RequestVoipSession lists its request,
 * OnVoIPSession takes it back by sequence number, and OnVoIPSessionTimeout passes on a request
 * that ended without an answer. The class reaches connection, contacts and pending requests
 * through m_host.
 */
#include "core/velkin/velkin_call_signalling.h"

#include "core/dispatcher/call_engine_interface.h"
#include "core/model/cl_contact.h"

namespace {

namespace Type = DwexSignallingType;
namespace Media = DwexMediaType;

// Everything but kVideo counts as voice, kSignalling included. Signalling data of a video call
// therefore arrives with callType kVoice, so its callType does not tell the call's media.
std::int32_t CallTypeOfMedia(std::uint32_t mediaType) {
  return mediaType == Media::kVideo ? VelkinCallType::kVideo : VelkinCallType::kVoice;
}

std::uint32_t MediaOfCallType(std::int32_t callType) {
  return callType == VelkinCallType::kVideo ? Media::kVideo : Media::kVoice;
}

}  // namespace

// Null means there is no packet to send: phone calls and keep-alives have none here. An invitation
// carries the servers and the relay session; every other type becomes an acknowledgement whose
// status is derived from the type and which carries the text instead.
DwexMessagePtr XOBRA_VelkinSignalToPacket(const XOBRA_VelkinCallSignal& message) {
  if (message.callType == VelkinCallType::kPhone) return nullptr;
  if (message.messageType == Type::kKeepAlive) return nullptr;
  if (message.messageType == Type::kInvite) {
    auto invite = std::make_shared<DwexMessageUdpMedia>(message.peerLogin, message.callNumber, 1,
                                                        MediaOfCallType(message.callType), message.callId);
    invite->SetServers(message.servers1, message.servers2, message.servers3);
    invite->SetRelaySessionId(message.relaySessionId);
    return invite;
  }
  const std::uint32_t media =
      message.messageType == Type::kSignallingData ? Media::kSignalling : MediaOfCallType(message.callType);
  auto answer = std::make_shared<DwexMessageUdpMediaAck>(message.peerLogin, message.callNumber, 1, media,
                                                         message.callId);
  answer->SetStatus(XOBRA_SignallingTypeToUdpMediaStatus(message.messageType));
  answer->SetSignallingText(message.text);
  return answer;
}

bool XOBRA_VelkinSignalFromInvitation(const DwexMessageUdpMedia& packet, XOBRA_VelkinCallSignal& message) {
  if (packet.GetFormatVersion() != kDwexCallFormatVersion) return false;
  if (packet.GetMediaType() != Media::kVoice && packet.GetMediaType() != Media::kVideo) return false;
  // Clears what the caller's record held before, such as an old text. The checks above come first,
  // so a false return leaves the record untouched.
  message = XOBRA_VelkinCallSignal();
  message.protocolVersion = static_cast<std::int32_t>(packet.GetProtocolVersion());
  message.messageType = Type::kInvite;
  message.callType = CallTypeOfMedia(packet.GetMediaType());
  message.peerLogin = packet.GetPeerLogin();
  message.callId = packet.GetCallId();
  message.callNumber = packet.GetCallNumber();
  message.servers1 = packet.GetServers1();
  message.servers2 = packet.GetServers2();
  message.servers3 = packet.GetServers3();
  message.relaySessionId = packet.GetRelaySessionId();
  return true;
}

// Unlike with an invitation, the media type is not checked, because signalling data travels as
// kSignalling; status and media type together give the message type. Servers and relay session
// stay at their defaults.
bool XOBRA_VelkinSignalFromAnswer(const DwexMessageUdpMediaAck& packet, XOBRA_VelkinCallSignal& message) {
  if (packet.GetFormatVersion() != kDwexCallFormatVersion) return false;
  message = XOBRA_VelkinCallSignal();
  message.messageType = XOBRA_UdpMediaStatusToSignallingType(packet.GetStatus(), packet.GetMediaType());
  message.callType = CallTypeOfMedia(packet.GetMediaType());
  message.peerLogin = packet.GetPeerLogin();
  message.callId = packet.GetCallId();
  message.callNumber = packet.GetCallNumber();
  message.text = packet.GetSignallingText();
  message.protocolVersion = static_cast<std::int32_t>(packet.GetProtocolVersion());
  return true;
}

bool XOBRA_CVelkinCallSignalling::RequestVoipSession(const XOBRA_CString& peerLogin, std::uint32_t requestFlag) {
  if (!m_host.IsConnected()) return false;
  auto request = std::make_shared<DwexMessageAllocateVoIPSession>(peerLogin, requestFlag);
  // Listed before it is posted: an answer that came first would find no request in OnVoIPSession
  // and be dropped.
  m_host.AddPendingRequest(request);
  m_host.PostToConnection(request);
  return true;
}

bool XOBRA_CVelkinCallSignalling::SendCallSignalling(const XOBRA_VelkinCallSignal& message) {
  if (!m_host.IsConnected()) return false;
  DwexMessagePtr packet = XOBRA_VelkinSignalToPacket(message);
  if (!packet) return false;
  m_host.PostToConnection(packet);
  return true;
}

bool XOBRA_CVelkinCallSignalling::SendCallFailure(const DwexCallReport& report) {
  if (!m_host.IsConnected()) return false;
  auto packet = XOBRA_MakeTalkSuccess(report);
  if (!packet) return false;
  m_host.PostToConnection(packet);
  return true;
}

void XOBRA_CVelkinCallSignalling::OnUdpMedia(DwexMessageUdpMedia& packet) {
  auto contact = m_host.FindContact(packet.GetPeerLogin());
  if (!contact) return;
  const std::uint32_t version = packet.GetFormatVersion();
  // Tested before the conversion, which gives the sender no answer. A version other than 5, 6 or
  // kDwexCallFormatVersion is dropped silently, as is any version from an unknown peer.
  if (version == 5 || version == 6) {
    // An old client: answered with an error, the engine never sees it.
    m_host.PostToConnection(XOBRA_MakeUdpMediaAnswer(packet, 2));
    return;
  }
  XOBRA_VelkinCallSignal message;
  if (XOBRA_VelkinSignalFromInvitation(packet, message)) m_host.OnCallSignalling(message, contact);
}

void XOBRA_CVelkinCallSignalling::OnUdpMediaAck(DwexMessageUdpMediaAck& packet) {
  auto contact = m_host.FindContact(packet.GetPeerLogin());
  if (!contact) return;
  XOBRA_VelkinCallSignal message;
  if (XOBRA_VelkinSignalFromAnswer(packet, message)) m_host.OnCallSignalling(message, contact);
}

void XOBRA_CVelkinCallSignalling::OnVoIPSession(DwexMessageVoIPSession& answer) {
  DwexMessagePtr taken = m_host.TakePendingRequest(answer.GetSeq());
  // The cast gives null for an empty result as well as for a pending request of another kind. The
  // raw pointer is valid while taken holds the request.
  auto* request = dynamic_cast<DwexMessageAllocateVoIPSession*>(taken.get());
  if (request == nullptr) return;
  XOBRA_VelkinCallSignal message;
  message.messageType = Type::kVoipSession;
  // The relay session's id becomes the call id; the peer comes from the request kept since
  // RequestVoipSession, not from the answer.
  message.callId = answer.GetRelaySessionId();
  message.callNumber = 0;
  message.servers1 = answer.GetServers1();
  message.servers2 = answer.GetServers2();
  message.servers3 = answer.GetServers3();
  message.peerLogin = request->GetPeerLogin();
  message.protocolVersion = 1;
  Deliver(message);
}

// Passes on the same kVoipSession type as an answer would, but with call id and servers left at
// their defaults, so the wait for a session ends without one.
void XOBRA_CVelkinCallSignalling::OnVoIPSessionTimeout(DwexMessageAllocateVoIPSession& request) {
  XOBRA_VelkinCallSignal message;
  message.messageType = Type::kVoipSession;
  message.peerLogin = request.GetPeerLogin();
  message.protocolVersion = 1;
  Deliver(message);
}

void XOBRA_CVelkinCallSignalling::Deliver(const XOBRA_VelkinCallSignal& message) {
  auto contact = m_host.FindContact(message.peerLogin);
  if (contact) m_host.OnCallSignalling(message, contact);
}

XOBRA_VelkinCallSignal XOBRA_VelkinSignalOf(const p2p::SignallingMessage& message) {
  XOBRA_VelkinCallSignal signal;
  signal.protocolVersion = message.protocolVersion;
  signal.messageType = message.type;
  signal.callType = message.callType;
  signal.peerLogin = message.peerLogin;
  signal.callId = message.callId.ToBytes();
  // The bits are kept, not the sign: cookie -1 becomes callNumber 4294967295, and the opposite
  // function turns that back into -1.
  signal.callNumber = static_cast<std::uint32_t>(message.cookie);
  signal.servers1 = message.stunServers;
  signal.servers2 = message.udpRelays;
  signal.servers3 = message.tcpRelays;
  signal.relaySessionId = message.relaySessionId.ToBytes();
  signal.text = message.payload;
  return signal;
}

p2p::SignallingMessage XOBRA_VelkinSignallingMessageOf(const XOBRA_VelkinCallSignal& signal) {
  p2p::SignallingMessage message;
  message.protocolVersion = signal.protocolVersion;
  message.type = signal.messageType;
  message.callType = signal.callType;
  message.peerLogin = signal.peerLogin;
  message.callId = platform::Guid::FromBytes(signal.callId.data());
  message.cookie = static_cast<std::int32_t>(signal.callNumber);
  message.stunServers = signal.servers1;
  message.udpRelays = signal.servers2;
  message.tcpRelays = signal.servers3;
  message.relaySessionId = platform::Guid::FromBytes(signal.relaySessionId.data());
  message.payload = signal.text;
  return message;
}

DwexCallReport XOBRA_VelkinCallReportOf(const p2p::CallInfo& info) {
  DwexCallReport report;
  report.peerLogin = info.peerLogin;
  // Converted as in XOBRA_VelkinSignalOf, so equal cookies give the same number in the report and
  // in the call's signals.
  report.callNumber = static_cast<std::uint32_t>(info.cookie);
  report.callType = info.callType;
  report.outgoing = info.outgoing != 0;
  report.endReason = info.endReason;
  report.talkTimeMs = info.connectedMs;
  // Just zero or not is kept here: 1 and 7 both give true.
  report.mediaEndKind3 = info.peerRelayA != 0;
  report.mediaEndKind4 = info.peerRelayB != 0;
  // The further counter: the microphone's highest level while connected
  // (a talked call in which nothing was ever heard is flagged).
  report.furtherCounter = info.peakRecordLevel;
  return report;
}

