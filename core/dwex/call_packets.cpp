/*
 * Converts call packets to bytes and back: invitations, their answers, signalling text, relay
 * session requests and end-of-call reports. WriteBody and ReadBody handle the same fields by
 * position, so the two sides have to change together. The helpers in the unnamed namespace build
 * and parse the packed blocks that the invitation and its answer share. Once read, a packet
 * reaches the session's IDwexCallHandler through Dispatch, if there is one. Two factory functions
 * build an answer from a received invitation and a report from a finished call.
 */
#include "core/dwex/call_packets.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "core/dwex/dwex_handler.h"
#include "core/dwex/lps_block.h"
#include "core/dwex/lps_block_items.h"
#include "platform/text/code_page.h"

namespace {

using platform::text::CP_1251;
using platform::text::CP_ACP;
using platform::text::CP_THREAD_ACP;
namespace Signal = DwexSignallingType;
namespace Media = DwexMediaType;


bool IsZero(const DwexCallId& id) {
  return std::all_of(id.begin(), id.end(), [](std::uint8_t b) { return b == 0; });
}

// LPS(16), or an empty LPS for an all-zero id.
std::shared_ptr<XOBRA_CReaderWriter> IdItem(const DwexCallId& id) {
  // An empty field stands for no id; XOBRA_ReadCallSessionRecord turns a field shorter than 16
  // bytes back into an all-zero id, so both directions agree.
  return IsZero(id) ? DwexMakeBytesItem(nullptr, 0) : DwexMakeBytesItem(id.data(), id.size());
}

// A packed block of five items holding a session record, as one item.
std::shared_ptr<XOBRA_CReaderWriter> SessionRecordItem(const DwexCallId& id, const XOBRA_CString& s1,
                                                       const XOBRA_CString& s2, const XOBRA_CString& s3) {
  auto item = std::make_shared<XOBRA_CReaderWriter>();
  // The item order is the record's field order. XOBRA_ReadCallSessionRecord reads by position, so
  // a moved or dropped item would shift everything after it.
  XOBRA_WriteLpsBlockList(*item, 0,
                          XOBRA_LpsBlockItems{IdItem(id), DwexMakeBytesItem(nullptr, 0), XOBRA_MakeLpsItemA(s1, CP_ACP),
                                              XOBRA_MakeLpsItemA(s2, CP_ACP), XOBRA_MakeLpsItemA(s3, CP_ACP)});
  return item;
}

// The block of the old formats (5, 6): two empty texts, call id, protocol.
void WriteOldBlock(XOBRA_COutputStream& out, const DwexCallId& callId, std::uint32_t protocolVersion) {
  XOBRA_WriteLpsBlockList(out, 0,
                          XOBRA_LpsBlockItems{DwexMakeBytesItem(nullptr, 0), DwexMakeBytesItem(nullptr, 0),
                                              DwexMakeBytesItem(callId.data(), callId.size()),
                                              DwexMakeU32Item(protocolVersion)});
}

// The old block: call id and protocol version.
bool ReadOldBlock(DwexInputStream& in, DwexCallId& callId, std::uint32_t& protocolVersion) {
  std::vector<XOBRA_CReaderWriter> items;
  int declared = 0;
  // A block that declares fewer than four items is refused before items[2] and items[3] are
  // indexed. The first two items are not looked at.
  if (!DwexReadBlockItems(in, XOBRA_LPSBLOCK_TOLERANT, 4, items, declared) || declared < 4) return false;
  return DwexReadId16Item(items[2], callId) && DwexReadU32Item(items[3], protocolVersion);
}

// The first three items of a call block: protocol, call id, media type.
bool ReadCallItems(std::vector<XOBRA_CReaderWriter>& items, std::uint32_t& protocolVersion, DwexCallId& callId,
                   std::uint32_t& mediaType) {
  return DwexReadU32Item(items[0], protocolVersion) && DwexReadId16Item(items[1], callId) &&
         DwexReadU32Item(items[2], mediaType);
}

bool IsOldFormat(std::uint32_t version) { return version == 5 || version == 6; }

}  // namespace

// Several types share a status: kAccept and kSignallingData both give 1, and kError and types
// without a case, such as kInvite, give 2. The receiver needs the media type to tell the first
// pair apart.
std::uint32_t XOBRA_SignallingTypeToUdpMediaStatus(std::int32_t type) {
  switch (type) {
    case Signal::kAccept: return 1;
    case Signal::kDecline: return 0;
    case Signal::kError: return 2;
    case Signal::kIncompatibleVersion: return 3;
    case Signal::kNoHardware: return 4;
    case Signal::kBusy: return 8;
    case Signal::kSignallingData: return 1;
    case Signal::kHandledByAnotherInstance: return 9;
    case Signal::kKeepAlive: return 10;
    default: return 2;
  }
}

std::int32_t XOBRA_UdpMediaStatusToSignallingType(std::uint32_t status, std::uint32_t mediaType) {
  // Tested before the status, because signalling data travels with status 1, which the table would
  // read as kAccept.
  if (mediaType == Media::kSignalling) return Signal::kSignallingData;
  // Indexed by status, so the order of the entries is the mapping: 0 gives kDecline, 8 gives
  // kBusy. Entries 5, 6 and 7 cover statuses that XOBRA_SignallingTypeToUdpMediaStatus does not
  // produce.
  static constexpr std::int32_t kTypes[] = {
      Signal::kDecline, Signal::kAccept,  Signal::kError, Signal::kIncompatibleVersion, Signal::kNoHardware,
      Signal::kError,   Signal::kDecline, Signal::kIncompatibleVersion, Signal::kBusy,
      Signal::kHandledByAnotherInstance,
  };
  return status < std::size(kTypes) ? kTypes[status] : Signal::kError;
}

bool XOBRA_ReadCallSessionRecord(DwexInputStream& in, XOBRA_CString& servers1, XOBRA_CString& servers2,
                                 XOBRA_CString& servers3, DwexCallId& relaySessionId) {
  relaySessionId.fill(0);
  servers1 = servers2 = servers3 = XOBRA_CString();
  const std::uint8_t* bytes = nullptr;
  std::uint32_t length = 0;
  if (!in.ReadLpsSpan(bytes, length)) return false;
  // A longer field gives its first 16 bytes, a shorter one leaves the id at zero: 20 bytes are cut
  // to 16, 15 bytes are ignored.
  if (length >= relaySessionId.size()) std::copy(bytes, bytes + relaySessionId.size(), relaySessionId.begin());
  if (!in.ReadLpsSpan(bytes, length)) return false;
  // The lists are optional from the end: once one cannot be read, the later ones are not tried,
  // and the result is still true.
  if (in.ReadLpsA(servers1, CP_THREAD_ACP) && in.ReadLpsA(servers2, CP_THREAD_ACP)) {
    in.ReadLpsA(servers3, CP_THREAD_ACP);
  }
  return true;
}

// --- UdpMedia ---

DwexMessageUdpMedia::DwexMessageUdpMedia(const XOBRA_CString& peerLogin, std::uint32_t callNumber,
                                         std::uint32_t protocolVersion, std::uint32_t mediaType,
                                         const DwexCallId& callId)
    : DwexMessage(DwexCode::kUdpMedia),
      peer_login_(peerLogin),
      call_number_(callNumber),
      protocol_version_(protocolVersion),
      media_type_(mediaType),
      call_id_(callId) {}

DwexMessageUdpMedia::DwexMessageUdpMedia(HeaderPtr header) : DwexMessage(std::move(header)) {}

void DwexMessageUdpMedia::WriteBody(XOBRA_COutputStream& out) {
  DwexWriteLpsA(out, peer_login_, CP_ACP);
  DwexWriteU32(out, call_number_);
  DwexWriteU32(out, kDwexCallFormatVersion);
  if (media_type_ != Media::kVoice && media_type_ != Media::kVideo) return;
  XOBRA_WriteLpsBlockList(out, 0,
                          XOBRA_LpsBlockItems{DwexMakeU32Item(protocol_version_),
                                              DwexMakeBytesItem(call_id_.data(), call_id_.size()),
                                              DwexMakeU32Item(media_type_),
                                              SessionRecordItem(relay_session_id_, servers1_, servers2_, servers3_)});
}

bool DwexMessageUdpMedia::ReadBody(DwexInputStream& in) {
  if (!in.ReadLpsA(peer_login_, CP_1251) || !in.ReadU32(call_number_) || !in.ReadU32(format_version_)) return false;
  // Old blocks carry no media type, server lists or relay id, so on a packet built from a header
  // these keep their initial zero or empty values.
  if (IsOldFormat(format_version_)) return ReadOldBlock(in, call_id_, protocol_version_);
  if (format_version_ != kDwexCallFormatVersion) return false;
  std::vector<XOBRA_CReaderWriter> items;
  int declared = 0;
  if (!DwexReadBlockItems(in, XOBRA_LPSBLOCK_TOLERANT, 4, items, declared) || declared < 4) return false;
  if (!ReadCallItems(items, protocol_version_, call_id_, media_type_)) return false;
  if (media_type_ != Media::kVoice && media_type_ != Media::kVideo) return false;
  DwexInputStream record = DwexItemStream(items[3]);
  std::uint32_t length = 0;
  std::uint32_t count = 0;
  // The fourth item is itself a block, so its length and item count come before the record's
  // fields and have to be consumed here. The count must cover the record's five items; the length
  // is not compared with anything.
  if (!record.ReadU32(length) || !record.ReadU32(count) || count < 5) return false;
  return XOBRA_ReadCallSessionRecord(record, servers1_, servers2_, servers3_, relay_session_id_);
}

void DwexMessageUdpMedia::Dispatch(XOBRA_CIM* session) {
  if (auto* handler = DwexHandler<IDwexCallHandler>(session)) handler->OnUdpMedia(*this);
}

// --- UdpMediaAck ---

DwexMessageUdpMediaAck::DwexMessageUdpMediaAck(const XOBRA_CString& peerLogin, std::uint32_t callNumber,
                                               std::uint32_t protocolVersion, std::uint32_t mediaType,
                                               const DwexCallId& callId)
    : DwexMessage(DwexCode::kUdpMediaAck),
      peer_login_(peerLogin),
      call_number_(callNumber),
      protocol_version_(protocolVersion),
      media_type_(mediaType),
      call_id_(callId) {}

DwexMessageUdpMediaAck::DwexMessageUdpMediaAck(HeaderPtr header) : DwexMessage(std::move(header)) {}

void DwexMessageUdpMediaAck::WriteBody(XOBRA_COutputStream& out) {
  DwexWriteLpsA(out, peer_login_, CP_ACP);
  DwexWriteU32(out, media_type_ == Media::kSignalling ? 1u : status_);
  DwexWriteU32(out, call_number_);
  // The old formats are handled before the media type is tested: an answer to an old invitation
  // has media type 0 and would otherwise be written without its block.
  if (IsOldFormat(format_version_)) {
    DwexWriteU32(out, format_version_);
    WriteOldBlock(out, call_id_, protocol_version_);
    return;
  }
  DwexWriteU32(out, kDwexCallFormatVersion);
  std::shared_ptr<XOBRA_CReaderWriter> last;
  if (media_type_ == Media::kVoice || media_type_ == Media::kVideo) {
    last = SessionRecordItem(call_id_, XOBRA_CString(), XOBRA_CString(), XOBRA_CString());
  } else if (media_type_ == Media::kSignalling) {
    last = XOBRA_MakeLpsItemA(signalling_text_, CP_ACP);
  } else {
    return;
  }
  XOBRA_WriteLpsBlockList(out, 0,
                          XOBRA_LpsBlockItems{DwexMakeU32Item(protocol_version_),
                                              DwexMakeBytesItem(call_id_.data(), call_id_.size()),
                                              DwexMakeU32Item(media_type_), last});
}

bool DwexMessageUdpMediaAck::ReadBody(DwexInputStream& in) {
  if (!in.ReadLpsA(peer_login_, CP_1251) || !in.ReadU32(status_) || !in.ReadU32(call_number_) ||
      !in.ReadU32(format_version_)) {
    return false;
  }
  if (IsOldFormat(format_version_)) return ReadOldBlock(in, call_id_, protocol_version_);
  if (format_version_ != kDwexCallFormatVersion) return false;
  // These statuses end the parse before the block, so call id, protocol and media type keep their
  // earlier values, zero on a packet built from a header. A handler has to match such an answer by
  // call number or login.
  if (status_ == 2 || status_ == 3 || status_ == 9) return true;
  std::vector<XOBRA_CReaderWriter> items;
  int declared = 0;
  if (!DwexReadBlockItems(in, XOBRA_LPSBLOCK_TOLERANT, 4, items, declared) || declared < 4) return false;
  if (!ReadCallItems(items, protocol_version_, call_id_, media_type_)) return false;
  if (media_type_ == Media::kVoice || media_type_ == Media::kVideo) return true;
  if (media_type_ != Media::kSignalling) return false;
  DwexInputStream text = DwexItemStream(items[3]);
  return text.ReadLpsA(signalling_text_, CP_ACP);
}

void DwexMessageUdpMediaAck::Dispatch(XOBRA_CIM* session) {
  if (auto* handler = DwexHandler<IDwexCallHandler>(session)) handler->OnUdpMediaAck(*this);
}

std::shared_ptr<DwexMessageUdpMediaAck> XOBRA_MakeUdpMediaAnswer(const DwexMessageUdpMedia& received,
                                                                 std::uint32_t status) {
  auto answer = std::make_shared<DwexMessageUdpMediaAck>(received.GetPeerLogin(), received.GetCallNumber(),
                                                         received.GetProtocolVersion(), received.GetMediaType(),
                                                         received.GetCallId());
  answer->SetStatus(status);
  // Carrying the format over makes WriteBody answer a format 5 or 6 invitation with the old block;
  // without this line the answer would go out as format 8.
  answer->SetFormatVersion(received.GetFormatVersion());
  return answer;
}

// --- AllocateVoIPSession and VoIPSession ---

DwexMessageAllocateVoIPSession::DwexMessageAllocateVoIPSession(const XOBRA_CString& peerLogin,
                                                               std::uint32_t requestFlag)
    : DwexMessage(DwexCode::kAllocateVoIPSession), peer_login_(peerLogin), request_flag_(requestFlag) {}

void DwexMessageAllocateVoIPSession::WriteBody(XOBRA_COutputStream& out) {
  if (request_flag_ == 0) return;
  DwexWriteU32(out, 9);
  DwexWriteLpsA(out, peer_login_, CP_ACP);
}

void DwexMessageAllocateVoIPSession::OnTimeout(XOBRA_CIM* session) {
  if (auto* handler = DwexHandler<IDwexCallHandler>(session)) handler->OnVoIPSessionTimeout(*this);
}

DwexMessageVoIPSession::DwexMessageVoIPSession(HeaderPtr header) : DwexMessage(std::move(header)) {}

bool DwexMessageVoIPSession::ReadBody(DwexInputStream& in) {
  // The record lies directly in the body here, without the length and count that
  // DwexMessageUdpMedia::ReadBody consumes first. The peer login is not part of it and stays empty
  // until SetPeerLogin is called.
  return XOBRA_ReadCallSessionRecord(in, servers1_, servers2_, servers3_, relay_session_id_);
}

void DwexMessageVoIPSession::Dispatch(XOBRA_CIM* session) {
  if (auto* handler = DwexHandler<IDwexCallHandler>(session)) handler->OnVoIPSession(*this);
}

// --- TalkSuccess ---

DwexMessageTalkSuccess::DwexMessageTalkSuccess() : DwexMessage(DwexCode::kTalkSuccess) {}

void DwexMessageTalkSuccess::WriteBody(XOBRA_COutputStream& out) {
  DwexWriteU32(out, call_number_);
  DwexWriteU32(out, flags_);
  DwexWriteLpsA(out, peer_login_, CP_ACP);
  DwexWriteU32(out, talk_time_);
  // Left out entirely when empty, so it has to stay the last field: anything written after it
  // would change position from packet to packet.
  if (!type_text_.IsEmpty()) DwexWriteLpsA(out, type_text_, CP_ACP);
}

// Flags gather in three steps: direction and counter, call type, end reason. Example: an outgoing
// voice call with end reason 1, 65500 ms of talk, furtherCounter 1 and neither media end kind
// gives 0x2000000 | 0x1000000 | 0x800000 | 0x200000 = 0x3A00000 and a talk time of 65.
std::shared_ptr<DwexMessageTalkSuccess> XOBRA_MakeTalkSuccess(const DwexCallReport& report) {
  namespace Flag = DwexTalkFlag;
  auto packet = std::make_shared<DwexMessageTalkSuccess>();
  packet->SetCallNumber(report.callNumber);
  packet->SetPeerLogin(report.peerLogin);
  std::uint32_t flags = Flag::kAlways;
  if (report.outgoing) flags |= Flag::kOutgoing;
  if (report.furtherCounter == 0 && report.talkTimeMs > 0) flags |= Flag::kNoFurtherCount;
  if (report.callType == 1) flags |= Flag::kVideo;
  if (report.callType == 2) {
    flags |= Flag::kPhone | Flag::kPhoneOrMediaEnd4;
    packet->SetTypeText(XOBRA_CString(u"0x2"));
  }
  switch (report.endReason) {
    case 1:
    case 19:
      flags |= Flag::kTalked;
      if (report.endReason == 19) flags |= Flag::kInterrupted;
      // Whole seconds, rounded down: 999 ms is sent as 0 although kTalked is set. The failure
      // reasons below do not set a talk time, so it stays 0.
      packet->SetTalkTime(report.talkTimeMs / 1000u);
      if (!report.mediaEndKind3) flags |= Flag::kNoMediaEnd3;
      if (report.mediaEndKind4) flags |= Flag::kPhoneOrMediaEnd4;
      break;
    case 11:
      // The failure patterns overlap: 0x90000, 0x50000 and 0x10010000 each contain the 0x10000 of
      // kNetworkOrInternal. Testing that bit alone matches all four groups; compare the full
      // pattern to tell them apart.
      flags |= Flag::kIncompatibleVersion;
      break;
    case 12:
    case 13:
      flags |= Flag::kNoHardware;
      break;
    case 14:
    case 15:
      flags |= Flag::kInitFailed;
      break;
    case 16:
    case 17:
    case 18:
      flags |= Flag::kNetworkOrInternal;
      break;
    default:
      // Other end reasons discard the packet begun above, so a caller has to test for null before
      // sending.
      return nullptr;
  }
  packet->SetFlags(flags);
  return packet;
}
