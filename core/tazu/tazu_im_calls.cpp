// The Tazu session's call signalling: received "webrtcMsg" events become the
// call engine's signalling messages, the engine's messages go out as
// signalling requests, its server requests as voice requests, and ended
// calls become usage-statistics records. The session keeps no call state:
// calls live in the call engine.
#include <memory>
#include <utility>

#include "core/dispatcher/call_engine_interface.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/model/cl_contact.h"
#include "core/runtime/text/text_functions.h"
#include "core/tazu/qarotype/fetched_events.h"
#include "core/tazu/tazu_im.h"

namespace {

// The types the network delivers, in the order they are compared.
constexpr struct {
  const char16_t* text;
  std::int32_t type;
} kReceivedTypes[] = {
    {u"INVITE", p2p::SignallingInvite},
    {u"ACCEPT", p2p::SignallingAccept},
    {u"DECLINE", p2p::SignallingDecline},
    {u"ERROR", p2p::SignallingError},
    {u"INCOMPATIBLE_VERSION", p2p::SignallingIncompatibleVersion},
    {u"NO_HARDWARE", p2p::SignallingNoHardware},
    {u"BUSY", p2p::SignallingBusy},
    {u"SIGNALLING_DATA", p2p::SignallingData},
    {u"HANDLED_BY_ANOTHER_INSTANCE", p2p::SignallingHandledByAnotherInstance},
};

// Flags of the call statistics record.
namespace TalkFlag {
constexpr std::uint32_t kAlways = 0x82000000;
constexpr std::uint32_t kOutgoing = 0x01000000;
constexpr std::uint32_t kNoPeakWithDuration = 0x08000000;
constexpr std::uint32_t kVideo = 0x00400000;
constexpr std::uint32_t kPhone = 0x00100000;
constexpr std::uint32_t kInterrupted = 0x04000000;
constexpr std::uint32_t kTalked = 0x00800000;
constexpr std::uint32_t kNotDirectOther = 0x00200000;
constexpr std::uint32_t kRelay = 0x00004000;
constexpr std::uint32_t kIncompatibleVersion = 0x00090000;
constexpr std::uint32_t kNoHardware = 0x00050000;
constexpr std::uint32_t kFailure = 0x00010000;
}  // namespace TalkFlag

}  // namespace

// ---- received signalling

void XOBRA_CTazuIM::OnWebRtcMessage(std::shared_ptr<qarotype::WebRtcMessage> event) {
  if (event) (void)HandleWebRtcMessage(*event);
}

std::int32_t XOBRA_CTazuIM::HandleWebRtcMessage(const qarotype::WebRtcMessage& event) {
  const qarotype::WebRtcMessageEventData& data = event.eventData;
  if (!m_rootDispatcher) return 0;
  // Only people the user added may ring: a stranger, a contact kept only
  // because a message came from it (temporary) and a suggested contact are
  // all treated as outside the list.
  std::shared_ptr<XOBRA_CCLContact> contact = FindContact(data.source.aimId);
  if (!contact || contact->IsTemporary() || contact->IsSuggestion()) return 0;

  auto message = std::make_shared<p2p::SignallingMessage>();
  bool known = false;
  for (const auto& row : kReceivedTypes) {
    if (data.subtype == row.text) {
      message->type = row.type;
      known = true;
      break;
    }
  }
  if (!known) return 0;

  message->callType = data.uuidCapability == kVideoCapability ? p2p::CallTypeVideo : p2p::CallTypeVoice;
  message->peerLogin = data.source.aimId;
  message->callId = QaroGuidFromText(data.guidSession);
  message->cookie = 0;
  message->protocolVersion = 1;
  message->stunServers = data.stun_ip_list;
  message->udpRelays = data.udp_relay_ip_list;
  message->tcpRelays = data.tcp_relay_ip_list;
  message->relaySessionId = message->callId;
  message->payload = data.signalling_json;
  message->extraId = QaroGuidFromText(data.conference_guid);
  message->extraText = data.conference_member_list;
  return m_rootDispatcher->OnCallSignalling(message, contact);
}

// ---- call sessions

bool XOBRA_CTazuIM::AllocateVoIPSession(const XOBRA_CString& loginOrNumber, bool isPhone) {
  const XOBRA_CString peer = loginOrNumber;
  return PostToThread(
      [peer, isPhone](XOBRA_CTazuIMConnectionThread& thread) { thread.DoVoiceRequest(peer, isPhone); });
}

std::int32_t XOBRA_CTazuIM::OnVoiceRequestResult(std::shared_ptr<qarotype::VoiceRequestResponse> answer) {
  if (!answer || !IsConnected() || !m_rootDispatcher) return 0;
  auto message = std::make_shared<p2p::SignallingMessage>();
  message->type = p2p::SignallingVoipSession;
  message->callId = QaroGuidFromText(answer->guid);
  message->stunServers = answer->stun_addresses;
  message->udpRelays = answer->relay_udp_addresses;
  message->tcpRelays = answer->relay_tcp_addresses;
  message->protocolVersion = 1;
  // The engine finds its waiting call by the contact, which may be missing.
  return m_rootDispatcher->OnCallSignalling(message, FindContact(answer->peer));
}

// ---- sent signalling

bool XOBRA_CTazuIM::SendCallSignalling(const XOBRA_CString& login, const p2p::SignallingMessage& message) {
  if (!IsConnected()) return false;
  const XOBRA_CString subtype = SignallingTypeToString(message.type);
  if (subtype.IsEmpty()) return false;  // no type the network knows

  auto record = std::make_shared<qarotype::WebRtcMessageEventData>();
  switch (message.callType) {
    case p2p::CallTypeVideo:
      record->uuidCapability = XOBRA_CString(kVideoCapability);
      break;
    case p2p::CallTypeVoice:
    case p2p::CallTypePhone:
      record->uuidCapability = XOBRA_CString(kVoiceCapability);
      break;
    default:
      return false;
  }
  record->subtype = subtype;
  record->source.aimId = message.peerLogin.IsEmpty() ? login : message.peerLogin;
  record->stun_ip_list = message.stunServers;
  record->udp_relay_ip_list = message.udpRelays;
  record->tcp_relay_ip_list = message.tcpRelays;
  record->guidSession = XOBRA_GuidToString(message.callId);
  record->signalling_json = message.payload;

  if (message.type == p2p::SignallingDecline) {
    XOBRA_CTazuIMConnectionThread* thread = GetTazuThread();
    if (!thread) return false;
    thread->QueueRefusal(std::move(record));
    return true;
  }
  return PostToThread([record](XOBRA_CTazuIMConnectionThread& thread) { thread.DoWebRtcMessage(record); });
}

// ---- call statistics

bool XOBRA_CTazuIM::MakeTalkRecord(const p2p::CallInfo& info, const XOBRA_CString& ownLogin,
                                   IMStat::TalkSuccess& record) {
  using namespace TalkFlag;
  std::uint32_t flags = kAlways;
  if (info.outgoing) flags |= kOutgoing;
  if (info.peakRecordLevel == 0 && info.connectedMs != 0) flags |= kNoPeakWithDuration;
  if (info.callType == p2p::CallTypeVideo) {
    flags |= kVideo;
  } else if (info.callType == p2p::CallTypePhone) {
    flags |= kPhone;
  }

  record = IMStat::TalkSuccess();
  switch (info.endReason) {
    case p2p::CallEndReasonInterrupted:
      flags |= kInterrupted;
      [[fallthrough]];
    case p2p::CallEndReasonHangedUp:
      flags |= kTalked;
      if (!info.peerRelayA) flags |= kNotDirectOther;
      if (info.peerRelayB) flags |= kRelay;
      record.Duration = info.connectedMs;
      break;
    case p2p::CallEndReasonIncompatibleVersion:
      flags |= kIncompatibleVersion;
      break;
    case p2p::CallEndReasonNoHardware:
    case p2p::CallEndReasonNoHardwareRemote:
      flags |= kNoHardware;
      break;
    case p2p::CallEndReasonAudioInitFailed:
      flags |= kFailure;
      record.ErrorText = XOBRA_CString(u"AUDIO HW INIT");
      break;
    case p2p::CallEndReasonVideoInitFailed:
      flags |= kFailure;
      record.ErrorText = XOBRA_CString(u"VIDEO HW INIT");
      break;
    case p2p::CallEndReasonNoNetwork:
      flags |= kFailure;
      record.ErrorText = XOBRA_CString(u"NO NETWORK");
      break;
    case p2p::CallEndReasonInternalError:
      flags |= kFailure;
      record.ErrorText = XOBRA_CString(u"REMOTE SIDE ERROR");
      break;
    case p2p::CallEndReasonInternalErrorRemote:
      flags |= kFailure;
      break;
    default:
      return false;  // not ended, or ended in a way that is not counted
  }

  // The call's id on the wire; the local one while the remote is unknown.
  const platform::Guid& id = info.remoteCallId.IsEmpty() ? info.localCallId : info.remoteCallId;
  // The first four bytes read as one little-endian number: the first field.
  record.Id = static_cast<std::int32_t>(id.Data1);
  record.Flags = flags;
  record.Login = ownLogin;
  record.Peer = info.peerLogin;
  record.SessionId = XOBRA_GuidToString(id);
  return true;
}

bool XOBRA_CTazuIM::SendCallFailure(const p2p::CallInfo& info) {
  IMStat::TalkSuccess record;
  const XOBRA_CString own = m_login ? m_login->GetLogin() : XOBRA_CString();
  if (!MakeTalkRecord(info, own, record)) return false;
  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) settings->AddAccountStatItem(this, record);
  return true;
}
