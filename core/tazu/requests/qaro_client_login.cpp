/*
 * Logs the account in and leaves a token, a session key and the server's time in the login record.
 * Execute posts BuildParams to Url through Run of the base class; ParseResponse has ParseEnvelope
 * map the status and gives the data tag to ParseData. The record is written in the order token,
 * key, time, so a caller must go by the result code and not by which values are set.
 */
#include "core/tazu/requests/qaro_client_login.h"

#include <string>
#include <utility>

#include "core/runtime/xml/xml_tag.h"
#include "core/tazu/qaro/qaro_settings.h"

CQaroClientLogin::CQaroClientLogin(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login)
    : CQaroBaseRequest(std::move(stopEvent), std::move(login)) {}

CQaroClientLogin::~CQaroClientLogin() = default;

XOBRA_CString CQaroClientLogin::Url() {
  XOBRA_CString url = QaroLoginUrl();
  url += XOBRA_CString(kPath);
  return url;
}

QaroParams CQaroClientLogin::BuildParams() const {
  QaroParams params;
  params.emplace_back("f", "xml");
  params.emplace_back("devId", QaroUtf8(QaroDeveloperKey()));
  // Without a login record both values are empty texts, but Execute returns before it could send
  // such a list.
  params.emplace_back("s", PercentEncodeUtf8(m_login ? QaroUtf8(m_login->GetLogin()) : std::string()));
  params.emplace_back("pwd", PercentEncodeUtf8(m_login ? QaroUtf8(m_login->GetPassword()) : std::string()));
  params.emplace_back("clientName", PercentEncodeUtf8(kClientName));
  params.emplace_back("clientVersion", kClientVersion);
  params.emplace_back("tokenType", kTokenType);
  return params;
}

int CQaroClientLogin::Execute() {
  if (!m_login) return QaroResult::kStopped;
  std::unique_ptr<XOBRA_CHttpDataLoader> loader = MakeLoader(Url(), XOBRA_CHttpDataLoader::kPost, BuildParams());
  return Run(*loader, true, kLoginTimeoutMs);
}

XOBRA_CString CQaroClientLogin::GetName() const {
  // Repeats the parameters of BuildParams by hand, without s and pwd, so a change to that list has
  // to be made here too.
  std::string name = QaroUtf8(Url());
  name += "?f=xml&devId=";
  name += QaroUtf8(QaroDeveloperKey());
  name += "&clientName=";
  name += kClientName;
  name += "&clientVersion=";
  name += kClientVersion;
  name += "&tokenType=";
  name += kTokenType;
  return XOBRA_CString(std::u16string_view(platform::Utf8ToUtf16(name)));
}

int CQaroClientLogin::ParseResponse(const XOBRA_CString& body) {
  return ParseEnvelope(body, true, {{330, 4}, {408, 47}}, 5, [this](XMLTag* data) { return ParseData(data); });
}

int CQaroClientLogin::ParseData(XMLTag* data) {
  if (data == nullptr || !m_login) return QaroResult::kStopped;
  XMLTag* token = data->FindChildTag(u"token");
  if (token == nullptr) return QaroResult::kUnreadable;
  XMLTag* a = token->FindChildTag(u"a");
  if (a == nullptr) return QaroResult::kUnreadable;
  m_login->SetToken(a->GetValue());

  XMLTag* secretTag = data->FindChildTag(u"sessionSecret");
  if (secretTag == nullptr) return QaroResult::kUnreadable;
  const XOBRA_CString secret = secretTag->GetValue();
  if (secret.IsEmpty()) return QaroResult::kUnreadable;

  // Uses the password still held in the login record, so it must not be cleared before this answer
  // is read. The 32-byte digest gives a key of 44 Base64 characters; an empty result returns
  // before it could replace the stored key.
  const std::string key = HmacSha256Base64(QaroUtf8(secret), QaroUtf8(m_login->GetPassword()));
  if (key.empty()) return QaroResult::kStopped;
  m_login->SetSessionKey(XOBRA_CString(std::u16string_view(platform::Utf8ToUtf16(key))));

  XMLTag* hostTime = data->FindChildTag(u"hostTime");
  if (hostTime == nullptr) return QaroResult::kUnreadable;
  m_login->SetServerTime(QaroParseInt32(hostTime->GetValue().View()));
  return QaroResult::kOk;
}
