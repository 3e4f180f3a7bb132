/*
 * Turns a complaint about a received message into one enciphered form value and posts it. Execute
 * reads the clock once and gives that time to BuildFormValue, which chains BuildComplaint, Pad,
 * BuildKey and Encipher; the answer's text then goes to ParseResponse. No web session is needed,
 * just the login record for the sender's name. Every failure that is reported by a code comes out
 * as kStopped, so a caller cannot tell a refusal from a lost connection.
 */
#include "core/tazu/requests/qaro_spam_report.h"

#include <exception>
#include <new>
#include <utility>

#include "core/net/net_settings.h"
#include "core/runtime/crypto/blowfish.h"
#include "core/runtime/xml/xml_tag.h"
#include "platform/clock/clock.h"
#include "platform/data/json.h"

namespace {

// Digits and the minus sign are ASCII, so widening them char by char gives valid UTF-16.
XOBRA_CString Decimal(std::int64_t value) {
  const std::string text = std::to_string(value);
  return XOBRA_CString(std::u16string(text.begin(), text.end()));
}

// Whole days since 1970-01-01 (rounded down also before 1970).
std::int64_t DaysSinceEpoch(std::int64_t seconds) {
  // Integer division truncates towards zero, so a negative time with a remainder needs one day
  // less: -1 gives 0 and then -1, while -86400 gives -1 at once and stays.
  std::int64_t days = seconds / 86400;
  if (seconds % 86400 != 0 && seconds < 0) --days;
  return days;
}

}  // namespace

CQaroSendSpamReport::CQaroSendSpamReport(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                         const XOBRA_CString& text, const XOBRA_CString& spammer,
                                         const XOBRA_CString& messageTime)
    : CQaroBaseRequest(std::move(stopEvent), std::move(login)),
      m_text(text),
      m_spammer(spammer),
      m_messageTime(messageTime) {}

CQaroSendSpamReport::~CQaroSendSpamReport() = default;

XOBRA_CString CQaroSendSpamReport::Url() {
  XOBRA_CString url = XOBRA_GetNetSetting(QaroSettingsKeys::kComplaintUrl, QaroSettingsKeys::kComplaintUrlDefault);
  // A setting stored as empty counts as not set. The loop below then drops all trailing slashes,
  // since kPath brings its own: a base ending in "//" still joins with a single one.
  if (url.IsEmpty()) url = XOBRA_CString(QaroSettingsKeys::kComplaintUrlDefault);
  while (url.GetLength() > 0 && url.GetAt(url.GetLength() - 1) == u'/') url = url.Left(url.GetLength() - 1);
  url += XOBRA_CString(kPath);
  return url;
}

XOBRA_CString CQaroSendSpamReport::BuildComplaint(std::int64_t nowSeconds) const {
  XMLTag head;
  head.SetName(XOBRA_CString(u"head"));
  XMLTag* message = head.AddChild(XOBRA_CString(u"message"));
  message->AddAttribute(XOBRA_CString(u"type"), XOBRA_CString(u"0"));
  message->AddAttribute(XOBRA_CString(u"uin_spam"), m_spammer);
  // Without a login record the attribute is still written, with an empty value.
  message->AddAttribute(XOBRA_CString(u"uin_from"), m_login ? m_login->GetLogin() : XOBRA_CString());
  message->AddAttribute(XOBRA_CString(u"message_time"), m_messageTime);
  message->AddAttribute(XOBRA_CString(u"current_time"), Decimal(nowSeconds));
  message->AddAttribute(XOBRA_CString(u"text"), m_text);
  XMLTag* client = head.AddChild(XOBRA_CString(u"client"));
  client->AddAttribute(XOBRA_CString(u"name"), XOBRA_CString(kClientName));
  return head.ToString();
}

std::string CQaroSendSpamReport::BuildKey(std::int64_t nowSeconds) {
  XOBRA_CString constant = XOBRA_GetNetSetting(QaroSettingsKeys::kComplaintKey, QaroSettingsKeys::kComplaintKeyDefault);
  if (constant.IsEmpty()) constant = XOBRA_CString(QaroSettingsKeys::kComplaintKeyDefault);
  // The day number changes the key at midnight UTC: 172799 ends it with "1", 172800 with "2". A
  // second clock reading could therefore put the key and "current_time" on different days.
  return QaroUtf8(constant) + std::to_string(DaysSinceEpoch(nowSeconds));
}

std::vector<std::uint8_t> CQaroSendSpamReport::Pad(const std::string& bytes) {
  std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
  // 5 bytes get 3 blanks, 8 bytes get 8 more, and empty input becomes one block of 8. The result
  // is thus a non-empty multiple of 8, as Encipher needs.
  out.insert(out.end(), 8 - out.size() % 8, 0x20);
  return out;
}

std::vector<std::uint8_t> CQaroSendSpamReport::Encipher(const std::vector<std::uint8_t>& padded,
                                                        const std::string& key) {
  std::vector<std::uint8_t> out(padded.size());
  XOBRA_CBlowfish cipher(key.data(), static_cast<int>(key.size()), nullptr);
  // ECB enciphers each 8-byte block by itself and adds nothing, so the output has exactly the size
  // of the padded input.
  cipher.Encrypt(padded.data(), out.data(), static_cast<int>(padded.size()), XOBRA_CBlowfish::ECB);
  return out;
}

std::string CQaroSendSpamReport::BuildFormValue(std::int64_t nowSeconds) const {
  const std::vector<std::uint8_t> padded = Pad(QaroUtf8(BuildComplaint(nowSeconds)));
  return QaroUtf8(PercentEncodeAlnum(Encipher(padded, BuildKey(nowSeconds))));
}

int CQaroSendSpamReport::Execute() {
  // One reading of the clock for the document and the key.
  const std::int64_t now = platform::Clock::NowUnixSeconds();
  QaroParams params;
  params.emplace_back("xml", BuildFormValue(now));
  auto loader = MakeLoader(Url(), XOBRA_CHttpDataLoader::kPost, params);
  if (IsStopped()) return QaroResult::kStopped;
  // A transport failure is kStopped here, not kTransport as in the end-session request.
  if (loader->Execute(m_stopEvent) != 0) return QaroResult::kStopped;
  return ParseResponse(loader->GetResponseString());
}

int CQaroSendSpamReport::ParseResponse(const XOBRA_CString& body) {
  if (body.IsEmpty()) return QaroResult::kStopped;
  try {
    platform::Ref<platform::data::JsonObject> root = platform::data::JsonObject::Parse(body.ToPlatformString());
    return root->GetNamedBoolean(u"success") ? QaroResult::kOk : QaroResult::kStopped;
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so it needs this earlier handler; otherwise running
    // out of memory would be reported as a refused complaint.
    throw;
  } catch (const std::exception&) {
    return QaroResult::kStopped;
  }
}
