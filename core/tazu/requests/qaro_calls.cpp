/*
 * Builds, sends and reads the requests that set up and steer a call, and queues refusals until
 * they are sent. CQaroVoiceRequest works from the login record: CreateRequest vets the address and
 * packs what BuildParams lists, and ParseResponse fills the answer record that GetResponse shares.
 * CQaroWebRtcMessage copies one event record at construction but keeps a bare pointer to the
 * session, which must live until Execute has built the parameters. CTazuPendingRefusals is a
 * mutex-guarded queue, filled by Push and emptied by TakeAll.
 */
#include "core/tazu/requests/qaro_calls.h"

#include <random>
#include <string>
#include <utility>

#include "core/net/net_settings.h"
#include "core/runtime/text/text_functions.h"
#include "core/runtime/xml/xml_tag.h"
#include "core/tazu/qaro/qaro_settings.h"
#include "core/tazu/requests/qaro_session_upkeep.h"
#include "platform/threading/sync.h"

namespace {

// Folds A to Z in the address alone, since kScheme is already lower-case. The length is tested
// first because the loop indexes url up to kScheme.size().
bool StartsWithHttps(std::u16string_view url) {
  constexpr std::u16string_view kScheme = u"https://";
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char16_t c = url[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The 32 digits of a dashed GUID text (8-4-4-16 or 8-4-4-4-12, braces
// allowed); false when the text has another shape.
bool DashedDigits(std::u16string_view text, std::u16string& digits) {
  // Braces go only as a pair and before the length test: 38 characters become 36, 37 become 35. A
  // single brace stays and fails by length or as a non-digit.
  if (text.size() >= 2 && text.front() == u'{' && text.back() == u'}') text = text.substr(1, text.size() - 2);
  std::vector<std::size_t> dashes;
  if (text.size() == 35) {
    // 32 digits and three dashes make 35 characters, four dashes make 36, so the length alone
    // fixes where the dashes must stand.
    dashes = {8, 13, 18};
  } else if (text.size() == 36) {
    dashes = {8, 13, 18, 23};
  } else {
    return false;
  }
  digits.clear();
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (next < dashes.size() && i == dashes[next]) {
      if (text[i] != u'-') return false;
      ++next;
      continue;
    }
    if (HexValue(text[i]) < 0) return false;
    digits += text[i];
  }
  return digits.size() == 32;
}

// Expects digits that DashedDigits has accepted, at most eight of them: more would shift the first
// ones out, and the -1 of HexValue would set every bit. For "1f" the value goes 0, 1, 31.
std::uint32_t HexNumber(std::u16string_view digits) {
  std::uint32_t value = 0;
  for (char16_t c : digits) value = (value << 4) | static_cast<std::uint32_t>(HexValue(c));
  return value;
}

XOBRA_CString TrimmedBase(const char16_t* key, const char16_t* fallback) {
  XOBRA_CString url = XOBRA_GetNetSetting(key, fallback);
  while (url.GetLength() > 0 && url.GetAt(url.GetLength() - 1) == u'/') url = url.Left(url.GetLength() - 1);
  return url;
}

}  // namespace

XOBRA_CString QaroVoiceUrl() { return TrimmedBase(QaroSettingsKeys::kVoiceUrl, QaroSettingsKeys::kVoiceUrlDefault); }

XOBRA_CString QaroAccountDomain() {
  XOBRA_CString domain = XOBRA_GetNetSetting(QaroSettingsKeys::kAccountDomain, QaroSettingsKeys::kAccountDomainDefault);
  // An empty setting gets the default as well, so QaroCallLogin never appends a bare "@".
  if (domain.IsEmpty()) domain = XOBRA_CString(QaroSettingsKeys::kAccountDomainDefault);
  return domain;
}

// The digits come without dashes, so both dashed shapes use the same offsets.
// "00112233-4455-6677-8899aabbccddeeff" gives Data1 0x00112233, Data2 0x4455, Data3 0x6677, and
// Data4 starts with 0x88, 0x99. Text of another shape goes to XOBRA_HexToGuid.
platform::Guid QaroGuidFromText(const XOBRA_CString& text) {
  std::u16string digits;
  if (DashedDigits(text.View(), digits)) {
    platform::Guid guid;
    const std::u16string_view d(digits);
    guid.Data1 = HexNumber(d.substr(0, 8));
    guid.Data2 = static_cast<std::uint16_t>(HexNumber(d.substr(8, 4)));
    guid.Data3 = static_cast<std::uint16_t>(HexNumber(d.substr(12, 4)));
    for (std::size_t i = 0; i < 8; ++i) guid.Data4[i] = static_cast<std::uint8_t>(HexNumber(d.substr(16 + 2 * i, 2)));
    return guid;
  }
  return XOBRA_HexToGuid(text);
}

// The "@" is looked for in the raw text, so the domain is added before the encoding. With the
// default domain, "user1" gets "@tazu.net" appended.
std::string QaroCallLogin(const XOBRA_CString& login, bool addDomain) {
  XOBRA_CString full = login;
  if (addDomain && full.Find(u'@') < 0) {
    full += u"@";
    full += QaroAccountDomain();
  }
  return PercentEncodeUtf8(QaroUtf8(full));
}

// ---- answer record

namespace qarotype {

int VoiceRequestResponse::Parse(XMLTag* element) {
  using R = VoiceRequestResponse;
  // peer has no entry in the table, so an answer cannot overwrite the value that the constructor
  // of CQaroVoiceRequest put there.
  static const QaroField<R> kFields[] = {
      QaroF<&R::guid>(u"guid"),
      QaroF<&R::stun_addresses>(u"stun_addresses"),
      QaroF<&R::relay_udp_addresses>(u"relay_udp_addresses"),
      QaroF<&R::relay_tcp_addresses>(u"relay_tcp_addresses"),
  };
  return QaroParseFields(*this, element, kFields);
}

}  // namespace qarotype

// ---- voice request

CQaroVoiceRequest::CQaroVoiceRequest(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                     const XOBRA_CString& peer, bool kindFlag)
    : CQaroBaseRequest(std::move(stopEvent), std::move(login)),
      m_kind(kindFlag ? kKindPhone : kKindCall),
      m_peer(peer),
      m_response(std::make_shared<qarotype::VoiceRequestResponse>()) {
  m_response->peer = peer;
}

CQaroVoiceRequest::~CQaroVoiceRequest() = default;

QaroParams CQaroVoiceRequest::BuildParams() const {
  QaroParams params;
  if (!m_login) return params;
  XOBRA_CString ts;
  m_login->GetServerTimeText(ts);
  params.emplace_back("login", QaroCallLogin(m_login->GetLogin(), true));
  // The token and the session key travel as the server gave them.
  params.emplace_back("a", QaroUtf8(m_login->GetToken()));
  params.emplace_back("k", PercentEncodeUtf8(QaroUtf8(QaroDeveloperKey())));
  params.emplace_back("session_key", QaroUtf8(m_login->GetSessionKey()));
  params.emplace_back("ts", QaroUtf8(ts));
  params.emplace_back("to", QaroCallLogin(m_peer, true));
  params.emplace_back("type", m_kind);
  return params;
}

std::unique_ptr<XOBRA_CHttpDataLoader> CQaroVoiceRequest::CreateRequest() {
  if (!m_login) return nullptr;
  XOBRA_CString url = QaroVoiceUrl();
  // The token and the session key go to this host: over TLS only, and in
  // the body, so no address (logs, proxies, error records) ever holds them.
  if (!StartsWithHttps(url.View())) return nullptr;
  url += XOBRA_CString(kPath);
  return MakeLoader(url, XOBRA_CHttpDataLoader::kPost, BuildParams());
}

// The root name is checked before any field is read, so an answer of another kind leaves
// m_response as it was.
int CQaroVoiceRequest::ParseResponse(const XOBRA_CString& body) {
  XMLTag root(nullptr);
  if (!root.Parse(body) || root.NameView() != u"voicerequest") return kNotVoiceAnswer;
  return m_response->Parse(&root);
}

// ---- signalling message

CQaroWebRtcMessage::CQaroWebRtcMessage(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                       const CQaroStartSessionResult* session,
                                       const qarotype::WebRtcMessageEventData& record, int refusalTimeoutMs)
    : CQaroBaseRequest(std::move(stopEvent), std::move(login)),
      m_session(session),
      m_peer(record.source.aimId),
      m_capability(record.uuidCapability),
      m_type(record.subtype),
      m_sessionId(record.guidSession),
      m_stun(record.stun_ip_list),
      m_udpRelays(record.udp_relay_ip_list),
      m_tcpRelays(record.tcp_relay_ip_list),
      m_signalling(record.signalling_json),
      m_refusal(record.subtype == u"DECLINE"),
      m_refusalTimeoutMs(refusalTimeoutMs > 0 ? refusalTimeoutMs : kDefaultRefusalTimeoutMs) {}

CQaroWebRtcMessage::~CQaroWebRtcMessage() = default;

// Each thread has its own generator, seeded on first use, so no lock is needed. r1 stays below
// 2^15, which keeps the sign bit clear after the shift; draws of 1 and 5 give 65541.
std::int32_t CQaroWebRtcMessage::NextRequestNumber() {
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::int32_t> draw(0, 32767);
  const std::int32_t r1 = draw(generator);
  const std::int32_t r2 = draw(generator);
  return (r1 << 16) | r2;
}

QaroParams CQaroWebRtcMessage::BuildParams(std::int32_t r) const {
  auto encoded = [](const XOBRA_CString& text) { return PercentEncodeUtf8(QaroUtf8(text)); };
  QaroParams params = QaroSessionParams(m_session);  // f, aimsid
  params.emplace_back("guidSession", encoded(m_sessionId));
  params.emplace_back("t", QaroCallLogin(m_peer, false));
  params.emplace_back("r", std::to_string(r));
  params.emplace_back("uuidCapability", encoded(m_capability));
  params.emplace_back("k", encoded(QaroDeveloperKey()));
  params.emplace_back("version", "1");
  params.emplace_back("subtype", encoded(m_type));
  // The comparison is exact. For other subtypes the lists and the signalling text stay out of the
  // request even when the record held them.
  if (m_type == u"INVITE") {
    params.emplace_back("stun_ip_list", encoded(m_stun));
    params.emplace_back("udp_relay_ip_list", encoded(m_udpRelays));
    params.emplace_back("tcp_relay_ip_list", encoded(m_tcpRelays));
  } else if (m_type == u"SIGNALLING_DATA") {
    params.emplace_back("signalling_json", encoded(m_signalling));
  }
  return params;
}

int CQaroWebRtcMessage::Execute() {
  // A missing session ends a refusal with kStopped as well, since aimsid comes from it.
  if (m_session == nullptr) return QaroResult::kStopped;
  std::unique_ptr<XOBRA_CHttpDataLoader> loader =
      MakeLoader(QaroApiPath(kPath), XOBRA_CHttpDataLoader::kGet, BuildParams(NextRequestNumber()));
  XOBRA_EVENT handle;
  if (m_refusal) {
    // A refusal must reach the peer also while the account goes offline:
    // its own event, which nothing sets, bounded by the time-outs.
    loader->SetReceiveTimeout(m_refusalTimeoutMs);
    loader->SetSendTimeout(m_refusalTimeoutMs);
    handle = platform::sync::Event::Create(true, false);
  } else {
    if (IsStopped()) return QaroResult::kStopped;
    handle = m_stopEvent;
  }
  if (loader->Execute(handle) != 0) {
    // A set stop event can itself end the transfer, so a stop is told apart from a network failure
    // here. The next test discards an answer when the stop came during the transfer. Refusals skip
    // both.
    if (!m_refusal && IsStopped()) return QaroResult::kStopped;
    return QaroResult::kTransport;
  }
  if (!m_refusal && IsStopped()) return QaroResult::kStopped;
  if (!(loader->GetResponseCode() == u"200")) return QaroResult::kHttpStatus;
  return ParseResponse(loader->GetResponseString());
}

int CQaroWebRtcMessage::ParseResponse(const XOBRA_CString& body) {
  return ParseEnvelope(body, false, {{401, kUnauthorized}, {462, kStatus462}, {605, kStatus605}}, kOtherStatus,
                       nullptr, true);
}

// ---- pending refusals

void CTazuPendingRefusals::Push(std::shared_ptr<qarotype::WebRtcMessageEventData> record) {
  // Null records are dropped here, so TakeAll never returns a null pointer.
  if (!record) return;
  std::lock_guard<std::mutex> guard(m_lock);
  m_records.push_back(std::move(record));
  while (m_records.size() > kMaxPending) m_records.pop_front();
}

std::vector<std::shared_ptr<qarotype::WebRtcMessageEventData>> CTazuPendingRefusals::TakeAll() {
  // Copy and clear share one lock, so a concurrent Push falls wholly before or after them and its
  // record is not cleared unseen.
  std::lock_guard<std::mutex> guard(m_lock);
  std::vector<std::shared_ptr<qarotype::WebRtcMessageEventData>> out(m_records.begin(), m_records.end());
  m_records.clear();
  return out;
}
