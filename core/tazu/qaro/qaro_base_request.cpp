/*
 * Executes one web API call and turns its outcome into a small result code. Execute drives a
 * loader from CreateRequest, while Run drives one passed in, with time-outs and optional error
 * records. Both hand a "200" body to ParseResponse, from which a subclass can call ParseEnvelope
 * to split the XML answer by statusCode. The stop event is tested before and after the transfer,
 * so a stop wins over a failure. MakeClientToWebLoginUrl stands apart: it sends nothing and builds
 * a signed link from the login.
 */
#include "core/tazu/qaro/qaro_base_request.h"

#include <string>
#include <string_view>
#include <utility>

#include "core/runtime/xml/xml_tag.h"
#include "core/tazu/qaro/qaro_settings.h"
#include "platform/clock/clock.h"
#include "platform/threading/sync.h"

namespace {

// Names must match exactly, case included. CleanUrlForRecord relies on this list, so a new secret
// parameter has to be added here or its value will be kept in error records.
bool IsSecretParam(std::u16string_view name) {
  return name == u"a" || name == u"aimsid" || name == u"pwd" || name == u"sig_sha256" || name == u"token";
}

// Only text is folded, and only its ASCII letters, so prefix must be given in lower case.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

// A null stopEvent is replaced by a fresh event because IsStopped dereferences m_stopEvent without
// a check.
CQaroBaseRequest::CQaroBaseRequest(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login)
    : m_stopEvent(stopEvent ? std::move(stopEvent) : platform::sync::Event::Create(true, false)),
      m_login(std::move(login)) {}

CQaroBaseRequest::~CQaroBaseRequest() = default;

bool CQaroBaseRequest::IsStopped() const { return m_stopEvent->IsSet(); }

std::unique_ptr<XOBRA_CHttpDataLoader> CQaroBaseRequest::CreateRequest() { return nullptr; }

XOBRA_CString CQaroBaseRequest::CleanUrlForRecord(const XOBRA_CString& url) {
  const std::u16string_view text = url.View();
  const std::size_t q = text.find(u'?');
  if (q == std::u16string_view::npos) return url;
  std::u16string out(text.substr(0, q + 1));
  bool first = true;
  std::size_t pos = q + 1;
  // Each round takes one pair and drops it whole, name included, if it is empty or secret:
  // "p?a=1&x=2&&token=3" becomes "p?x=2". A pair without "=" is tested too, since substr with npos
  // then yields all of it as the name.
  while (pos <= text.size()) {
    std::size_t end = text.find(u'&', pos);
    if (end == std::u16string_view::npos) end = text.size();
    const std::u16string_view pair = text.substr(pos, end - pos);
    const std::u16string_view name = pair.substr(0, pair.find(u'='));
    if (!pair.empty() && !IsSecretParam(name)) {
      if (!first) out += u'&';
      out += pair;
      first = false;
    }
    pos = end + 1;
  }
  if (first) out.pop_back();  // nothing left after "?"
  return XOBRA_CString(std::u16string_view(out));
}

void CQaroBaseRequest::RecordHttpError(std::int32_t type, const XOBRA_CString& url, const XOBRA_CString& code) {
  // A new record replaces the old one instead of being edited in place, so a pointer obtained
  // earlier from GetLastError keeps its contents.
  auto record = std::make_shared<IMStat::QaroError>();
  record->Type = type;
  record->Time = platform::Clock::NowTicks();
  record->Url = CleanUrlForRecord(url);
  record->HttpError = code;
  m_httpError = std::move(record);
}

std::unique_ptr<XOBRA_CHttpDataLoader> CQaroBaseRequest::MakeLoader(const XOBRA_CString& url, int method,
                                                                    const QaroParams& params) {
  auto loader = std::make_unique<XOBRA_CHttpDataLoader>(url, method, StartsWithNoCase(url.View(), u"https://"));
  for (const auto& param : params) loader->AddParam(param);
  return loader;
}

int CQaroBaseRequest::Run(XOBRA_CHttpDataLoader& loader, bool recordErrors, int timeoutMs) {
  if (IsStopped()) return QaroResult::kStopped;
  if (timeoutMs > 0) {
    loader.SetReceiveTimeout(timeoutMs);
    loader.SetSendTimeout(timeoutMs);
  }
  if (loader.Execute(m_stopEvent) != 0) {
    // A stop during the transfer is a stop, not a network failure.
    if (IsStopped()) return QaroResult::kStopped;
    if (recordErrors) RecordHttpError(0, GetName(), XOBRA_CString(u"network"));
    return QaroResult::kTransport;
  }
  // A stop can also arrive as the transfer succeeds; the answer is then dropped unread.
  if (IsStopped()) return QaroResult::kStopped;
  const XOBRA_CString status = loader.GetResponseCode();
  if (!(status == u"200")) {
    if (recordErrors) RecordHttpError(0, GetName(), status);
    return QaroResult::kHttpStatus;
  }
  return ParseResponse(loader.GetResponseString());
}

int CQaroBaseRequest::Execute() {
  std::unique_ptr<XOBRA_CHttpDataLoader> loader = CreateRequest();
  if (!loader) return QaroResult::kStopped;
  if (IsStopped()) return QaroResult::kStopped;
  if (loader->Execute(m_stopEvent) != 0) return IsStopped() ? QaroResult::kStopped : QaroResult::kTransport;
  if (IsStopped()) return QaroResult::kStopped;
  const XOBRA_CString status = loader->GetResponseCode();
  if (!(status == u"200")) {
    // Unlike Run, this path records the loader's address instead of GetName(), and it leaves
    // transport failures unrecorded.
    RecordHttpError(0, loader->GetUrl(), status);
    return QaroResult::kHttpStatus;
  }
  return ParseResponse(loader->GetResponseString());
}

int CQaroBaseRequest::ParseEnvelope(const XOBRA_CString& body, bool recordErrors,
                                    std::initializer_list<QaroStatusCode> known, int otherCode,
                                    const std::function<int(XMLTag* data)>& readData, bool dataOptional) {
  XMLTag root(nullptr);
  if (!root.Parse(body)) return QaroResult::kUnreadable;
  if (root.NameView() != u"response") return QaroResult::kUnreadable;
  XMLTag* statusTag = root.FindChildTag(u"statusCode");
  if (statusTag == nullptr) return QaroResult::kUnreadable;
  const XOBRA_CString statusText = statusTag->GetValue();
  // Text that does not start with a number parses to 0, so it takes the failure path and ends in
  // otherCode unless known lists 0.
  const std::int32_t status = QaroParseInt32(statusText.View());
  if (status != 200 && recordErrors) RecordHttpError(1, GetName(), statusText);
  if (status == 200) {
    XMLTag* data = root.FindChildTag(u"data");
    if (data == nullptr && !dataOptional) return QaroResult::kUnreadable;
    return readData ? readData(data) : QaroResult::kOk;
  }
  XMLTag* explanation = root.FindChildTag(u"statusText");
  for (const QaroStatusCode& entry : known) {
    if (entry.status == status) {
      if (explanation != nullptr) m_errorText = explanation->GetValue();
      return entry.code;
    }
  }
  // Reached only for a status outside known: statusText "Busy" with status 500 gives "Busy
  // statusCode = 500". Without a statusText element m_errorText keeps its earlier value.
  if (explanation != nullptr) {
    XOBRA_CString text = explanation->GetValue();
    text += u" statusCode = ";
    text += statusText;
    m_errorText = text;
  }
  return otherCode;
}

XOBRA_CString MakeClientToWebLoginUrl(const XOBRA_CString& destination,
                                      const std::shared_ptr<XOBRA_CTazuLogin>& login) {
  if (!login) return XOBRA_CString();
  XOBRA_CString owner = login->GetInternalLogin();
  if (owner.IsEmpty()) owner = login->GetLogin();
  XOBRA_CString ts;
  login->GetServerTimeText(ts);
  QaroParams params;
  params.emplace_back("k", QaroUtf8(QaroDeveloperKey()));
  params.emplace_back("a", QaroUtf8(login->GetToken()));
  params.emplace_back("d", PercentEncodeUtf8(QaroUtf8(destination)));
  params.emplace_back("owner", QaroUtf8(owner));
  params.emplace_back("ts", QaroUtf8(ts));
  // The signature covers the joined text byte for byte, so the order must be settled before
  // signing; here it becomes a, d, k, owner, ts.
  QaroSortParams(params);
  const std::string url = QaroUtf8(QaroWebUrl()) + "/karma_api/karma_client2web_login.php";
  const std::string signature =
      QaroSignRequest(url, QaroJoinParams(params), QaroUtf8(login->GetSessionKey()), false);
  // Appended after signing because the signature cannot cover itself.
  params.emplace_back("sig_sha256", signature);
  const std::string link = url + "?" + QaroJoinParams(params);
  return XOBRA_CString(std::u16string_view(platform::Utf8ToUtf16(link)));
}
