/*
 * Opens a web session: gathers the client's description and token, sorts and signs the parameters,
 * posts them and fills the caller's result object from the answer. Execute leads through
 * BuildSignedParams and BuildParams to the base class's Run; ParseResponse hands the answer's
 * "data" to the result's ParseData. The aimsid stored there is what the requests of a running
 * session later identify themselves with. A new parameter belongs in BuildParams, since one added
 * after the sort would be left out of the signature.
 */
#include "core/tazu/requests/qaro_start_session.h"

#include <string>
#include <utility>

#include "core/runtime/helpers/platform_helpers.h"
#include "core/runtime/xml/xml_tag.h"
#include "core/tazu/qaro/qaro_settings.h"
#include "platform/core/exception.h"
#include "platform/system/package.h"

namespace {

XOBRA_CString FromUtf8(const std::string& text) { return XOBRA_CString(std::u16string_view(platform::Utf8ToUtf16(text))); }

}  // namespace

CQaroStartSessionResult::CQaroStartSessionResult(void* creator) : CQaroBaseRequestResult(creator) {}

// Restores a session from the login record without a request. Just the id and the fetch address
// come from there: ts stays 0 and wellKnownUrls stays empty. A null login leaves all fields at
// their defaults.
CQaroStartSessionResult::CQaroStartSessionResult(void* creator, const std::shared_ptr<XOBRA_CTazuLogin>& login)
    : CQaroBaseRequestResult(creator) {
  if (login) {
    aimsid = login->GetAimSessionId();
    fetchBaseURL = login->GetFetchUrl();
  }
}

CQaroStartSessionResult::~CQaroStartSessionResult() = default;

// Fields are stored as they are found, so a failure part-way leaves the earlier ones set: without
// "fetchBaseURL" the result is kUnreadable, yet aimsid already holds the new id. Callers must go
// by the return code, not by a filled field. A missing "ts" is no error and keeps the former
// value.
int CQaroStartSessionResult::ParseData(XMLTag* data) {
  if (data == nullptr) return QaroResult::kStopped;
  if (XMLTag* tsTag = data->FindChildTag(u"ts")) ts = QaroParseInt32(tsTag->GetValue().View());
  XMLTag* aimsidTag = data->FindChildTag(u"aimsid");
  if (aimsidTag == nullptr) return QaroResult::kUnreadable;
  aimsid = aimsidTag->GetValue();
  XMLTag* fetchTag = data->FindChildTag(u"fetchBaseURL");
  if (fetchTag == nullptr) return QaroResult::kUnreadable;
  fetchBaseURL = fetchTag->GetValue();
  XMLTag* urls = data->FindChildTag(u"wellKnownUrls");
  // An empty address list counts as unreadable, the same as a missing one.
  if (urls == nullptr || urls->GetChildTags().empty()) return QaroResult::kUnreadable;
  // emplace does not overwrite, so the first value of a repeated name stays.
  for (XMLTag* child : urls->GetChildTags()) wellKnownUrls.emplace(child->GetName(), child->GetValue());
  return QaroResult::kOk;
}

CQaroStartSession::CQaroStartSession(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                     const XOBRA_CString& view, CQaroStartSessionResult* result)
    : CQaroBaseRequest(std::move(stopEvent), std::move(login)), m_result(result), m_view(view) {}

CQaroStartSession::~CQaroStartSession() = default;

XOBRA_CString CQaroStartSession::Url() {
  XOBRA_CString url = QaroApiSecureUrl();
  url += XOBRA_CString(kPath);
  return url;
}

XOBRA_CString CQaroStartSession::DeviceId() const {
  // An identifier set by the caller wins, and the installation's is then not read at all.
  if (!m_deviceId.IsEmpty()) return m_deviceId;
  try {
    return XOBRA_CString(XOBRA_GetDeviceId().View());
  } catch (const platform::Exception&) {
    // A damaged stored identifier: the request goes without one.
    return XOBRA_CString();
  }
}

QaroParams CQaroStartSession::BuildParams() const {
  const platform::system::PackageVersion version = platform::system::Package::Version();
  const std::string major = std::to_string(version.Major);
  const std::string minor = std::to_string(version.Minor);
  const std::string revision = std::to_string(version.Revision);
  // Just this one architecture value gets the longer "activeTimeout" below, 7200; any other gets
  // 1800.
  const bool arm = platform::system::Package::Architecture() == platform::system::ProcessorArchitecture::Arm;
  XOBRA_CString ts;
  // Without a login record ts stays empty; Execute has refused that case before it builds
  // anything.
  if (m_login) m_login->GetServerTimeText(ts);

  QaroParams params;
  params.emplace_back("f", "xml");
  params.emplace_back("k", QaroUtf8(QaroDeveloperKey()));
  params.emplace_back("a", m_login ? QaroUtf8(m_login->GetToken()) : std::string());
  params.emplace_back("clientName", PercentEncodeUtf8(kClientName));
  params.emplace_back("clientVersion", PercentEncodeUtf8("v" + major + "." + minor + "." + revision + ".0"));
  params.emplace_back("majorVersion", PercentEncodeUtf8(major));
  params.emplace_back("minorVersion", PercentEncodeUtf8(minor));
  params.emplace_back("buildNumber", PercentEncodeUtf8(revision));
  params.emplace_back("pointVersion", "0");
  params.emplace_back("events", PercentEncodeUtf8(kEvents));
  params.emplace_back("includePresenceFields", PercentEncodeUtf8(kPresenceFields));
  params.emplace_back("assertCaps", PercentEncodeUtf8(kAssertCaps));
  params.emplace_back("interestCaps", PercentEncodeUtf8(kInterestCaps));
  params.emplace_back("invisible", "false");
  params.emplace_back("language", PercentEncodeUtf8(kLanguage));
  params.emplace_back("mobile", "0");
  params.emplace_back("rawMsg", "0");
  params.emplace_back("deviceId", PercentEncodeUtf8(QaroUtf8(DeviceId())));
  params.emplace_back("sessionTimeout", kSessionTimeout);
  params.emplace_back("inactiveView", kInactiveView);
  params.emplace_back("activeTimeout", arm ? "7200" : "1800");
  params.emplace_back("ts", QaroUtf8(ts));
  params.emplace_back("view", QaroUtf8(m_view));
  return params;
}

QaroParams CQaroStartSession::BuildSignedParams() const {
  QaroParams params = BuildParams();
  QaroSortParams(params);
  const std::string key = m_login ? QaroUtf8(m_login->GetSessionKey()) : std::string();
  // The signature is computed over the sorted, joined list and appended afterwards, so it does not
  // cover itself. Sorting again or changing a value after this step would make it no longer match.
  // The address is signed too, which is why Execute must post to the same Url().
  params.emplace_back("sig_sha256", QaroSignRequest(QaroUtf8(Url()), QaroJoinParams(params), key, true));
  return params;
}

int CQaroStartSession::Execute() {
  if (!m_login) return QaroResult::kStopped;
  std::unique_ptr<XOBRA_CHttpDataLoader> loader =
      MakeLoader(Url(), XOBRA_CHttpDataLoader::kPost, BuildSignedParams());
  return Run(*loader, true, kLoginTimeoutMs);
}

// Put together by hand, not from BuildParams, so that the token, "ts" and the signature stay out
// of it. A new parameter does not appear here by itself, and one that holds a secret must not be
// added. The values are not percent-encoded: this is a label, not an address to send.
XOBRA_CString CQaroStartSession::GetName() const {
  std::string name = QaroUtf8(Url());
  name += "?f=xml&k=";
  name += QaroUtf8(QaroDeveloperKey());
  name += "&clientName=";
  name += kClientName;
  name += "&events=";
  name += kEvents;
  name += "&includePresenceFields=";
  name += kPresenceFields;
  name += "&deviceId=";
  name += QaroUtf8(DeviceId());
  return FromUtf8(name);
}

int CQaroStartSession::ParseResponse(const XOBRA_CString& body) {
  // Status 408 gives 46, for example, and one without an entry, such as 500, gives 8.
  return ParseEnvelope(body, true, {{400, 39}, {401, 6}, {408, 46}, {440, 70}, {607, 7}}, 8, [this](XMLTag* data) {
    // Without a result object the session data has nowhere to go, so the request ends as kStopped
    // even after a good status.
    if (m_result == nullptr) return QaroResult::kStopped;
    return m_result->ParseData(data);
  });
}
