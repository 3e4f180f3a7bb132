// The call packets of the Velkin network: the invitation (UdpMedia 0x1059)
// and its answers and signalling data (UdpMediaAck 0x1060), the request for
// a relay session (AllocateVoIPSession 0x1097) and its answer (VoIPSession
// 0x1098), and the report of a finished call (TalkSuccess 0x1034).
//
// Bodies (little-endian; LPS-8 = u32 byte count then 8-bit text, written in
// the ANSI code page; logins are read as code page 1251; LPS(n) = an LPS of
// exactly n bytes; block = packed block, lps_block.h):
//   Session record: LPS relay session id (16 bytes, or empty for none); LPS
//     reserved (empty); LPS-8 server lists 1, 2, 3.
//   UdpMedia: LPS-8 peer login; u32 call number; u32 format version (8);
//     media type 1 or 2 only: block {LPS(4) call protocol version; LPS(16)
//     call id; LPS(4) media type; block {session record}}. Old formats 5
//     and 6 (read only): block {LPS-8; LPS-8; LPS(16) call id; LPS(4) call
//     protocol version}.
//   UdpMediaAck: LPS-8 peer login; u32 status (1 for media type 3); u32 call
//     number; u32 format version; then format 8, media type 1 to 3: block
//     {LPS(4) protocol; LPS(16) call id; LPS(4) media type; media 1 and 2:
//     block {session record with the call id as its id}, media 3: LPS-8
//     signalling text}; format 5 and 6: the old block. Statuses 2, 3 and 9
//     of format 8 carry no block.
//   AllocateVoIPSession: request flag set: u32 9, LPS-8 peer login; else
//     empty. VoIPSession: one session record.
//   TalkSuccess: u32 call number; u32 flags; LPS-8 peer login; u32 talk time
//     (seconds); LPS-8 type text when not empty.
//
// Readers answer false at the first missing or malformed field; writers do
// not fail (a packet without a block it cannot fill is shortened). The
// session's handlers (IDwexCallHandler) run on the session's thread; no
// locks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/dwex/dwex_message.h"
#include "core/runtime/text/xobra_string.h"

class DwexMessageUdpMedia;
class DwexMessageUdpMediaAck;
class DwexMessageVoIPSession;
class DwexMessageAllocateVoIPSession;

using DwexCallId = std::array<std::uint8_t, 16>;

// What the call packets call on the session.
class IDwexCallHandler {
 public:
  virtual ~IDwexCallHandler() = default;
  virtual void OnUdpMedia(DwexMessageUdpMedia& packet) = 0;
  virtual void OnUdpMediaAck(DwexMessageUdpMediaAck& packet) = 0;
  virtual void OnVoIPSession(DwexMessageVoIPSession& answer) = 0;
  // A relay-session request that got no answer in time.
  virtual void OnVoIPSessionTimeout(DwexMessageAllocateVoIPSession& request) = 0;
};

// The call engine's signalling message types, as these packets map them.
namespace DwexSignallingType {
inline constexpr std::int32_t kInvite = 0;
inline constexpr std::int32_t kAccept = 1;
inline constexpr std::int32_t kDecline = 2;
inline constexpr std::int32_t kError = 3;
inline constexpr std::int32_t kIncompatibleVersion = 4;
inline constexpr std::int32_t kNoHardware = 5;
inline constexpr std::int32_t kBusy = 6;
inline constexpr std::int32_t kSignallingData = 7;
inline constexpr std::int32_t kHandledByAnotherInstance = 8;
inline constexpr std::int32_t kKeepAlive = 9;
inline constexpr std::int32_t kVoipSession = 10;
}  // namespace DwexSignallingType

namespace DwexMediaType {
inline constexpr std::uint32_t kVoice = 1;
inline constexpr std::uint32_t kVideo = 2;
inline constexpr std::uint32_t kSignalling = 3;
}  // namespace DwexMediaType

inline constexpr std::uint32_t kDwexCallFormatVersion = 8;

// The status a UdpMediaAck carries for a signalling type (sending).
std::uint32_t XOBRA_SignallingTypeToUdpMediaStatus(std::int32_t type);
// The signalling type of a received status (media type 3: signalling data).
std::int32_t XOBRA_UdpMediaStatusToSignallingType(std::uint32_t status, std::uint32_t mediaType);

// Reads a session record: the relay session id (all zero unless the first
// field holds at least 16 bytes), the reserved field, and the three server
// lists (a missing one reads as empty). False when one of the first two
// fields is incomplete.
bool XOBRA_ReadCallSessionRecord(DwexInputStream& in, XOBRA_CString& servers1, XOBRA_CString& servers2,
                                 XOBRA_CString& servers3, DwexCallId& relaySessionId);

// A call invitation (both directions).
class DwexMessageUdpMedia : public DwexMessage {
 public:
  DwexMessageUdpMedia(const XOBRA_CString& peerLogin, std::uint32_t callNumber, std::uint32_t protocolVersion,
                      std::uint32_t mediaType, const DwexCallId& callId);
  explicit DwexMessageUdpMedia(HeaderPtr header);
  void WriteBody(XOBRA_COutputStream& out) override;
  bool ReadBody(DwexInputStream& in) override;
  void Dispatch(XOBRA_CIM* session) override;

  const XOBRA_CString& GetPeerLogin() const { return peer_login_; }
  std::uint32_t GetCallNumber() const { return call_number_; }
  std::uint32_t GetFormatVersion() const { return format_version_; }
  std::uint32_t GetProtocolVersion() const { return protocol_version_; }
  std::uint32_t GetMediaType() const { return media_type_; }
  const DwexCallId& GetCallId() const { return call_id_; }
  void SetServers(const XOBRA_CString& s1, const XOBRA_CString& s2, const XOBRA_CString& s3) {
    servers1_ = s1;
    servers2_ = s2;
    servers3_ = s3;
  }
  const XOBRA_CString& GetServers1() const { return servers1_; }
  const XOBRA_CString& GetServers2() const { return servers2_; }
  const XOBRA_CString& GetServers3() const { return servers3_; }
  void SetRelaySessionId(const DwexCallId& id) { relay_session_id_ = id; }
  const DwexCallId& GetRelaySessionId() const { return relay_session_id_; }

 private:
  XOBRA_CString peer_login_;
  std::uint32_t call_number_ = 0;
  std::uint32_t format_version_ = kDwexCallFormatVersion;
  std::uint32_t protocol_version_ = 0;
  std::uint32_t media_type_ = 0;
  DwexCallId call_id_{};
  XOBRA_CString servers1_;
  XOBRA_CString servers2_;
  XOBRA_CString servers3_;
  DwexCallId relay_session_id_{};
};

// An answer to an invitation, or signalling data (both directions).
class DwexMessageUdpMediaAck : public DwexMessage {
 public:
  DwexMessageUdpMediaAck(const XOBRA_CString& peerLogin, std::uint32_t callNumber, std::uint32_t protocolVersion,
                         std::uint32_t mediaType, const DwexCallId& callId);
  explicit DwexMessageUdpMediaAck(HeaderPtr header);
  void WriteBody(XOBRA_COutputStream& out) override;
  bool ReadBody(DwexInputStream& in) override;
  void Dispatch(XOBRA_CIM* session) override;

  const XOBRA_CString& GetPeerLogin() const { return peer_login_; }
  std::uint32_t GetCallNumber() const { return call_number_; }
  void SetStatus(std::uint32_t status) { status_ = status; }
  std::uint32_t GetStatus() const { return status_; }
  // 8, or 5 / 6 when answering an old invitation.
  void SetFormatVersion(std::uint32_t version) { format_version_ = version; }
  std::uint32_t GetFormatVersion() const { return format_version_; }
  std::uint32_t GetProtocolVersion() const { return protocol_version_; }
  std::uint32_t GetMediaType() const { return media_type_; }
  const DwexCallId& GetCallId() const { return call_id_; }
  void SetSignallingText(const XOBRA_CString& text) { signalling_text_ = text; }
  const XOBRA_CString& GetSignallingText() const { return signalling_text_; }

 private:
  XOBRA_CString peer_login_;
  std::uint32_t call_number_ = 0;
  std::uint32_t status_ = 0;
  std::uint32_t format_version_ = kDwexCallFormatVersion;
  std::uint32_t protocol_version_ = 0;
  std::uint32_t media_type_ = 0;
  DwexCallId call_id_{};
  XOBRA_CString signalling_text_;
};

// The answer to a received invitation: its login, call number, protocol,
// media type, call id and format version, with `status`.
std::shared_ptr<DwexMessageUdpMediaAck> XOBRA_MakeUdpMediaAnswer(const DwexMessageUdpMedia& received,
                                                                 std::uint32_t status);

// Asks the server for a relay session; the answer is a VoIPSession with the
// same seq. A request without an answer in time is reported to the session
// (IDwexCallHandler::OnVoIPSessionTimeout).
class DwexMessageAllocateVoIPSession : public DwexMessage {
 public:
  DwexMessageAllocateVoIPSession(const XOBRA_CString& peerLogin, std::uint32_t requestFlag);
  void WriteBody(XOBRA_COutputStream& out) override;
  void OnTimeout(XOBRA_CIM* session) override;

  const XOBRA_CString& GetPeerLogin() const { return peer_login_; }
  std::uint32_t GetRequestFlag() const { return request_flag_; }

 private:
  XOBRA_CString peer_login_;
  std::uint32_t request_flag_ = 0;
};

// The server's relay session (received).
class DwexMessageVoIPSession : public DwexMessage {
 public:
  explicit DwexMessageVoIPSession(HeaderPtr header);
  bool ReadBody(DwexInputStream& in) override;
  void Dispatch(XOBRA_CIM* session) override;

  void SetPeerLogin(const XOBRA_CString& login) { peer_login_ = login; }
  const XOBRA_CString& GetPeerLogin() const { return peer_login_; }
  const XOBRA_CString& GetServers1() const { return servers1_; }
  const XOBRA_CString& GetServers2() const { return servers2_; }
  const XOBRA_CString& GetServers3() const { return servers3_; }
  const DwexCallId& GetRelaySessionId() const { return relay_session_id_; }

 private:
  XOBRA_CString peer_login_;
  XOBRA_CString servers1_;
  XOBRA_CString servers2_;
  XOBRA_CString servers3_;
  DwexCallId relay_session_id_{};
};

// TalkSuccess flag bits.
namespace DwexTalkFlag {
inline constexpr std::uint32_t kAlways = 0x2000000;
inline constexpr std::uint32_t kOutgoing = 0x1000000;
inline constexpr std::uint32_t kNoFurtherCount = 0x8000000;
inline constexpr std::uint32_t kVideo = 0x400000;
inline constexpr std::uint32_t kPhone = 0x100000;
inline constexpr std::uint32_t kTalked = 0x800000;
inline constexpr std::uint32_t kInterrupted = 0x4000000;
inline constexpr std::uint32_t kNoMediaEnd3 = 0x200000;
inline constexpr std::uint32_t kPhoneOrMediaEnd4 = 0x4000;
inline constexpr std::uint32_t kIncompatibleVersion = 0x90000;
inline constexpr std::uint32_t kNoHardware = 0x50000;
inline constexpr std::uint32_t kInitFailed = 0x10010000;
inline constexpr std::uint32_t kNetworkOrInternal = 0x10000;
}  // namespace DwexTalkFlag

// The report of a finished call.
class DwexMessageTalkSuccess : public DwexMessage {
 public:
  DwexMessageTalkSuccess();
  void WriteBody(XOBRA_COutputStream& out) override;

  void SetCallNumber(std::uint32_t number) { call_number_ = number; }
  std::uint32_t GetCallNumber() const { return call_number_; }
  void SetFlags(std::uint32_t flags) { flags_ = flags; }
  std::uint32_t GetFlags() const { return flags_; }
  void SetPeerLogin(const XOBRA_CString& login) { peer_login_ = login; }
  const XOBRA_CString& GetPeerLogin() const { return peer_login_; }
  void SetTalkTime(std::uint32_t seconds) { talk_time_ = seconds; }
  std::uint32_t GetTalkTime() const { return talk_time_; }
  void SetTypeText(const XOBRA_CString& text) { type_text_ = text; }
  const XOBRA_CString& GetTypeText() const { return type_text_; }

 private:
  std::uint32_t call_number_ = 0;
  std::uint32_t flags_ = 0;
  XOBRA_CString peer_login_;
  std::uint32_t talk_time_ = 0;
  XOBRA_CString type_text_;
};

// What the call engine reports of a finished call, as the report packet
// needs it. End reasons are the engine's (1 hung up ... 19 interrupted).
struct DwexCallReport {
  XOBRA_CString peerLogin;
  std::uint32_t callNumber = 0;
  std::int32_t callType = 0;  // 0 voice, 1 video, 2 phone number
  bool outgoing = false;
  std::int32_t endReason = 0;
  std::uint32_t talkTimeMs = 0;
  bool mediaEndKind3 = false;
  bool mediaEndKind4 = false;
  std::int32_t furtherCounter = 0;
};

// The TalkSuccess of a finished call; null for the end reasons that are not
// reported (0, 2 to 10, and above 19).
std::shared_ptr<DwexMessageTalkSuccess> XOBRA_MakeTalkSuccess(const DwexCallReport& report);
