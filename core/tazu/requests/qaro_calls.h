// The call carrier of the Tazu network: the requests that carry the call
// engine's signalling, and the record of the voice service's answer.
//
//  - CQaroVoiceRequest asks the voice service (its own host, HTTPS only:
//    the setting "tazu_voice_url") for a call session: a session id and the
//    STUN, UDP relay and TCP relay addresses. The account is identified by
//    its token, session key and the developer key; they travel in the
//    request body of a POST, never in an address, and nothing is sent to an
//    address that is not HTTPS (-1). Both logins get the account suffix
//    when they hold no "@" and are percent-encoded as UTF-8. The answer is
//    read into a qarotype::VoiceRequestResponse, which the caller keeps (it
//    holds the peer even when the request failed).
//    Codes: -1 stopped or no HTTPS address, 0 read, 1 transport failure,
//    2 HTTP status other than "200", 74 not XML or root not "voicerequest".
//  - CQaroWebRtcMessage sends one signalling message of the running session
//    ("/voip/webrtcMsg" on the web API, identified by aimsid). "INVITE"
//    adds the three server lists, "SIGNALLING_DATA" the signalling text;
//    other types send the nine common parameters. A "DECLINE" (a refusal) is
//    not stopped by the thread's stop event: it runs on a private event
//    bounded by its own time-outs (so a call is still refused while the
//    account goes offline), and never answers -1.
//    Codes: -1 stopped, 0 status 200, 1 transport failure, 2 HTTP status
//    other than "200", 3 not XML / root not "response" / no "statusCode",
//    76 status 401, 77 462, 79 605, 78 any other status (with the error
//    text "statusText statusCode = N").
//  - CTazuPendingRefusals: the refusals the connection thread still has to
//    send; locked, bounded (the oldest beyond the bound are dropped).
//
// Requests run synchronously on the calling thread (the connection thread),
// one call each; the answer record is written only before it is handed on.
// Untrusted input: the answers are read with the bounded XML reader; GUID
// texts from the network are read by QaroGuidFromText, which never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "core/tazu/qaro/qaro_base_request.h"
#include "core/tazu/qarotype/presence.h"
#include "core/tazu/qarotype/qaro_object.h"
#include "core/tazu/requests/qaro_start_session.h"
#include "platform/core/guid.h"

namespace QaroSettingsKeys {
// The voice service (call sessions); HTTPS only.
inline constexpr const char16_t* kVoiceUrl = u"tazu_voice_url";
inline constexpr const char16_t* kVoiceUrlDefault = u"https://voice.tazu.net";
// The domain that completes a login without "@" for the voice service.
inline constexpr const char16_t* kAccountDomain = u"tazu_account_domain";
inline constexpr const char16_t* kAccountDomainDefault = u"tazu.net";
}  // namespace QaroSettingsKeys

// The voice service's base address (no trailing "/") and the account domain.
XOBRA_CString QaroVoiceUrl();
XOBRA_CString QaroAccountDomain();

// Capabilities of a call as the network carries them.
inline constexpr const char16_t* kQaroVoiceCapability = u"094613504c7f11d18222444553540000";
inline constexpr const char16_t* kQaroVideoCapability = u"094613514c7f11d18222444553540000";

// A call id from the network: the text form this client sends
// ("XXXXXXXX-XXXX-XXXX-XXXXXXXXXXXXXXXX", also with a fourth dash and in
// braces) read field by field, else 32 hexadecimal digits in memory order
// (XOBRA_HexToGuid). A text that gives fewer than 16 bytes is the all-zero
// GUID.
platform::Guid QaroGuidFromText(const XOBRA_CString& text);
// A login for the voice service: with "@" + the account domain appended
// when it holds no "@" (and `addDomain`), then percent-encoded as UTF-8.
std::string QaroCallLogin(const XOBRA_CString& login, bool addDomain);

namespace qarotype {

// The voice service's answer. The address fields are single texts as sent.
class VoiceRequestResponse final : public CQaroObject {
 public:
  // Reads "guid", "stun_addresses", "relay_udp_addresses" and
  // "relay_tcp_addresses"; missing ones stay as they were. Always 0.
  int Parse(XMLTag* element) override;

  XOBRA_CString peer;  // set by the request, not read
  XOBRA_CString guid;
  XOBRA_CString stun_addresses;
  XOBRA_CString relay_udp_addresses;
  XOBRA_CString relay_tcp_addresses;
};

}  // namespace qarotype

class CQaroVoiceRequest : public CQaroBaseRequest {
 public:
  static constexpr const char* kPath = "/cgi-bin/voicerequest";
  static constexpr const char* kKindCall = "88";
  static constexpr const char* kKindPhone = "96";
  static constexpr int kNotVoiceAnswer = 74;

  // `kindFlag` set: kind "96" (a call to a telephone number), else "88".
  CQaroVoiceRequest(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, const XOBRA_CString& peer,
                    bool kindFlag);
  ~CQaroVoiceRequest() override;

  int ParseResponse(const XOBRA_CString& body) override;
  // The prepared POST; null (Execute answers -1) without a login record or
  // when the voice address is not HTTPS.
  std::unique_ptr<XOBRA_CHttpDataLoader> CreateRequest() override;
  XOBRA_CString GetName() const override { return XOBRA_CString(u"CQaroVoiceRequest"); }

  // The parameters in wire order (public for tests).
  QaroParams BuildParams() const;
  const std::shared_ptr<qarotype::VoiceRequestResponse>& GetResponse() const { return m_response; }

 private:
  const char* m_kind;
  XOBRA_CString m_peer;
  std::shared_ptr<qarotype::VoiceRequestResponse> m_response;
};

class CQaroWebRtcMessage : public CQaroBaseRequest {
 public:
  static constexpr const char* kPath = "/voip/webrtcMsg";
  static constexpr int kUnauthorized = 76;
  static constexpr int kStatus462 = 77;
  static constexpr int kOtherStatus = 78;
  static constexpr int kStatus605 = 79;
  // The time-outs of a refusal's connection.
  static constexpr int kDefaultRefusalTimeoutMs = 50000;

  // The record's fields are copied; `session` (not owned) supplies aimsid.
  CQaroWebRtcMessage(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                     const CQaroStartSessionResult* session, const qarotype::WebRtcMessageEventData& record,
                     int refusalTimeoutMs = kDefaultRefusalTimeoutMs);
  ~CQaroWebRtcMessage() override;

  int ParseResponse(const XOBRA_CString& body) override;
  int Execute() override;
  XOBRA_CString GetName() const override { return XOBRA_CString(u"CQaroWebRtcMessage"); }

  bool IsRefusal() const { return m_refusal; }
  // The parameters in wire order with request number `r` (public for tests).
  QaroParams BuildParams(std::int32_t r) const;
  // (r1 << 16) | r2 of two draws from 0 to 32767: 0 to 2147450879.
  static std::int32_t NextRequestNumber();

 private:
  const CQaroStartSessionResult* m_session;
  XOBRA_CString m_peer;
  XOBRA_CString m_capability;
  XOBRA_CString m_type;
  XOBRA_CString m_sessionId;
  XOBRA_CString m_stun;
  XOBRA_CString m_udpRelays;
  XOBRA_CString m_tcpRelays;
  XOBRA_CString m_signalling;
  bool m_refusal;
  int m_refusalTimeoutMs;
};

class CTazuPendingRefusals {
 public:
  static constexpr std::size_t kMaxPending = 8;

  // Any thread. Beyond kMaxPending the oldest is dropped.
  void Push(std::shared_ptr<qarotype::WebRtcMessageEventData> record);
  // Everything pending, oldest first; the list is left empty.
  std::vector<std::shared_ptr<qarotype::WebRtcMessageEventData>> TakeAll();

 private:
  std::mutex m_lock;
  std::deque<std::shared_ptr<qarotype::WebRtcMessageEventData>> m_records;
};
