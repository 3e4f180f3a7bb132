/*
 * Registers or logs in by phone number in two stages, each started by one Execute call. The first
 * stage runs two exchanges: ParseNormalizeAnswer takes the msisdn from the first answer and starts
 * the second itself, and ParseValidationAnswer gives the host a new record. The second stage sends
 * the number, the transaction id and the SMS code, and ParseLoginAnswer gives the host a filled
 * copy of its login. Each step sets m_requestUrl for the error records, then hands separately
 * encoded parameters and its reader to RunStep, which does the transfer.
 */
#include "core/tazu/requests/qaro_phone_registration.h"

#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <random>
#include <utility>

#include "core/tazu/qaro/qaro_settings.h"
#include "platform/data/json.h"

namespace {

using platform::Ref;
using platform::data::JsonObject;
using platform::data::JsonValue;

// A JSON number as the service's integer: truncated, saturating at the
// type's limits (NaN gives 0).
template <class T>
T NumberTo(double value) {
  // Converting a double outside T's range is undefined behaviour, so the limits are tested before
  // the cast. For int64 the maximum becomes 2^63 as a double, one more than the type holds, and >=
  // catches that value too. As int32, 200.9 gives 200 and 3e9 gives 2147483647.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  if (value <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  return static_cast<T>(value);
}

XOBRA_CString Text(const platform::String& s) { return XOBRA_CString(s.View()); }

XOBRA_CString DecimalText(std::int32_t value) {
  XOBRA_CString text;
  text.Format(u"%d", value);
  return text;
}

// The answer's "response" object; throws for text that is not a JSON object
// or has no "response" object.
Ref<JsonObject> ResponseOf(const XOBRA_CString& body) {
  Ref<JsonObject> root = JsonObject::Parse(body.ToPlatformString());
  return root->GetNamedObject(u"response");
}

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

bool QaroIsPhonePlaceholderPassword(const XOBRA_CIMLoginData& login) {
  const XOBRA_CString password = login.GetPassword();
  // The emptiness test keeps a record without a password from matching when the setting is empty
  // too.
  return !password.IsEmpty() && password == QaroPhonePlaceholderPassword();
}

// The base gets no login record; m_login is set by a successful ParseLoginAnswer. Host and record
// are held as plain pointers and must outlive Execute.
CQaroPhoneRegistration::CQaroPhoneRegistration(XOBRA_EVENT stopEvent, IQaroPhoneRegistrationHost* host,
                                               XOBRA_PhoneRegistrationData* record)
    : CQaroBaseRequest(std::move(stopEvent), nullptr), m_host(host), m_record(record) {}

CQaroPhoneRegistration::~CQaroPhoneRegistration() = default;

int CQaroPhoneRegistration::ParseResponse(const XOBRA_CString&) { return QaroResult::kStopped; }

std::int32_t CQaroPhoneRegistration::NextRandom() {
  // One engine serves all instances, and std::mt19937 must not be used by two threads at once,
  // hence the lock.
  static std::mutex lock;
  static std::mt19937 engine{std::random_device{}()};
  std::lock_guard<std::mutex> guard(lock);
  std::uniform_int_distribution<std::int32_t> part(0, 32767);
  const std::int32_t high = part(engine);
  const std::int32_t low = part(engine);
  // Two 15-bit draws are joined around bit 15, which stays 0, and the sign bit is never set: 1 and
  // 5 give 65541, and the highest value is 2147450879.
  return (high << 16) | low;
}

int CQaroPhoneRegistration::Execute() {
  if (m_record == nullptr) return QaroResult::kStopped;
  // Any stage other than kStageRequestSms leads to the login.
  if (m_record->GetStage() == XOBRA_PhoneRegistrationData::kStageRequestSms) return NormalizePhoneNumber();
  return LoginWithPhoneNumber();
}

// The caller must have set m_requestUrl, since errors are recorded under it and not under the
// address really sent. The reader runs only for status 200, and its result becomes the step's
// result.
int CQaroPhoneRegistration::RunStep(const char* path, const QaroParams& params, Reader reader) {
  const XOBRA_CString base = QaroPhoneRegistrationUrl();
  // The SMS code and the token travel only over TLS.
  if (!StartsWithNoCase(base.View(), u"https://")) return QaroResult::kStopped;
  if (IsStopped()) return QaroResult::kStopped;
  XOBRA_CString url = base;
  url += XOBRA_CString(path);
  auto loader = MakeLoader(url, XOBRA_CHttpDataLoader::kGet, params);
  if (loader->Execute(m_stopEvent) != 0) {
    // A stop during the transfer is a stop, not a network failure.
    if (IsStopped()) return QaroResult::kStopped;
    RecordHttpError(0, m_requestUrl, XOBRA_CString(u"network"));
    return QaroResult::kTransport;
  }
  if (IsStopped()) return QaroResult::kStopped;
  const XOBRA_CString status = loader->GetResponseCode();
  if (!(status == u"200")) {
    RecordHttpError(0, m_requestUrl, status);
    return QaroResult::kHttpStatus;
  }
  // ParseNormalizeAnswer starts the next exchange from here, so a second RunStep runs inside the
  // first one, with its own stop checks.
  return (this->*reader)(loader->GetResponseString());
}

// ---- stage 0

int CQaroPhoneRegistration::NormalizePhoneNumber() {
  if (m_host == nullptr || m_record == nullptr) return QaroResult::kStopped;
  // This readable form is for the error records; what is sent is built apart in params, which
  // alone carries the developer key and the random number.
  m_requestUrl = QaroPhoneRegistrationUrl();
  m_requestUrl += XOBRA_CString(kNormalizePath);
  m_requestUrl += u"?countryCode=";
  m_requestUrl += m_record->GetCountryCode();
  m_requestUrl += u"&phoneNumber=";
  m_requestUrl += m_record->GetPhone();
  QaroParams params;
  // The country code is sent encoded as well: it comes from the GUI and
  // must not add parameters.
  params.emplace_back("countryCode", PercentEncodeUtf8(QaroUtf8(m_record->GetCountryCode())));
  params.emplace_back("phoneNumber", PercentEncodeUtf8(QaroUtf8(m_record->GetPhone())));
  params.emplace_back("k", QaroUtf8(QaroDeveloperKey()));
  params.emplace_back("r", std::to_string(NextRandom()));
  return RunStep(kNormalizePath, params, &CQaroPhoneRegistration::ParseNormalizeAnswer);
}

int CQaroPhoneRegistration::ParseNormalizeAnswer(const XOBRA_CString& body) {
  if (body.IsEmpty()) return QaroResult::kStopped;
  XOBRA_CString msisdn;
  try {
    Ref<JsonObject> response = ResponseOf(body);
    const std::int32_t status = NumberTo<std::int32_t>(response->GetNamedNumber(u"statusCode"));
    // The status decides before "data" is touched, so an error answer needs no such object.
    if (status != 200) {
      RecordHttpError(1, m_requestUrl, DecimalText(status));
      return status == 462 ? kWrongNumber : kOtherStatus;
    }
    (void)response->GetNamedString(u"statusText");
    (void)response->GetNamedString(u"statusDetailCode");
    Ref<JsonObject> data = response->GetNamedObject(u"data");
    msisdn = Text(data->GetNamedString(u"msisdn"));
    // A 200 answer can still rule out SMS; an empty msisdn counts the same, as there would be no
    // number to validate.
    if (!data->GetNamedBoolean(u"smsEnabled") || msisdn.IsEmpty()) return kSmsDisabled;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return QaroResult::kStopped;
  }
  // Outside the try block, so an exception that leaves the second exchange is not mistaken for an
  // unreadable first answer. Its result is the result of the whole stage.
  return RequestPhoneValidation(msisdn);
}

int CQaroPhoneRegistration::RequestPhoneValidation(const XOBRA_CString& msisdn) {
  if (m_host == nullptr || m_record == nullptr) return QaroResult::kStopped;
  if (msisdn.IsEmpty()) return QaroResult::kStopped;
  // Replaces the address of the first exchange, so an error from here on is recorded under the
  // validation step.
  m_requestUrl = QaroPhoneRegistrationUrl();
  m_requestUrl += XOBRA_CString(kValidationPath);
  m_requestUrl += u"?locale=en-us&smsFormatType=human&msisdn=";
  m_requestUrl += msisdn;
  QaroParams params;
  params.emplace_back("locale", "en-us");
  params.emplace_back("smsFormatType", "human");
  // The service's own msisdn, encoded so that no answer can add parameters.
  params.emplace_back("msisdn", PercentEncodeUtf8(QaroUtf8(msisdn)));
  params.emplace_back("k", QaroUtf8(QaroDeveloperKey()));
  params.emplace_back("r", std::to_string(NextRandom()));
  return RunStep(kValidationPath, params, &CQaroPhoneRegistration::ParseValidationAnswer);
}

int CQaroPhoneRegistration::ParseValidationAnswer(const XOBRA_CString& body) {
  if (body.IsEmpty()) return QaroResult::kStopped;
  XOBRA_CString msisdn;
  XOBRA_CString transId;
  try {
    Ref<JsonObject> response = ResponseOf(body);
    const std::int32_t status = NumberTo<std::int32_t>(response->GetNamedNumber(u"statusCode"));
    if (status != 200) {
      RecordHttpError(1, m_requestUrl, DecimalText(status));
      return status == 467 ? kSmsDisabled : kOtherStatus;
    }
    (void)response->GetNamedString(u"statusText");
    (void)response->GetNamedString(u"statusDetailCode");
    Ref<JsonObject> data = response->GetNamedObject(u"data");
    msisdn = Text(data->GetNamedString(u"msisdn"));
    transId = Text(data->GetNamedString(u"trans_id"));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return QaroResult::kStopped;
  }
  if (msisdn.IsEmpty() || transId.IsEmpty()) return QaroResult::kStopped;
  // Only the request id is taken over from the stage's own record, which stays as it was.
  auto answer = std::make_shared<XOBRA_PhoneRegistrationData>(m_record->GetRequestId());
  answer->SetPhone(msisdn);
  answer->SetTransactionId(transId);
  m_host->OnPhoneRegistrationSmsRequested(std::move(answer));
  return QaroResult::kOk;
}

// ---- stage 1

int CQaroPhoneRegistration::LoginWithPhoneNumber() {
  if (m_host == nullptr || m_record == nullptr) return QaroResult::kStopped;
  // Never the SMS code: the address reaches the usage statistics.
  m_requestUrl = QaroPhoneRegistrationUrl();
  m_requestUrl += XOBRA_CString(kLoginPath);
  m_requestUrl += u"?msisdn=";
  m_requestUrl += m_record->GetPhone();
  m_requestUrl += u"&trans_id=";
  m_requestUrl += m_record->GetTransactionId();
  QaroParams params;
  params.emplace_back("msisdn", PercentEncodeUtf8(QaroUtf8(m_record->GetPhone())));
  params.emplace_back("trans_id", PercentEncodeUtf8(QaroUtf8(m_record->GetTransactionId())));
  params.emplace_back("k", QaroUtf8(QaroDeveloperKey()));
  params.emplace_back("r", std::to_string(NextRandom()));
  params.emplace_back("f", "json");
  params.emplace_back("sms_code", PercentEncodeUtf8(QaroUtf8(m_record->GetAuthCode())));
  params.emplace_back("create_account", "1");
  return RunStep(kLoginPath, params, &CQaroPhoneRegistration::ParseLoginAnswer);
}

int CQaroPhoneRegistration::ParseLoginAnswer(const XOBRA_CString& body) {
  if (body.IsEmpty()) return QaroResult::kStopped;
  XOBRA_CString token;
  XOBRA_CString sessionKey;
  XOBRA_CString loginId;
  std::int64_t hostTime = 0;
  try {
    Ref<JsonObject> response = ResponseOf(body);
    const double number = response->GetNamedNumber(u"statusCode");
    (void)response->GetNamedString(u"statusText");
    (void)response->GetNamedString(u"statusDetailCode");
    const std::int32_t status = NumberTo<std::int32_t>(number);
    if (status != 200) {
      // Recorded from the double rather than the truncated status: 401.5 is recorded with its
      // fraction, yet compared as 401.
      RecordHttpError(1, m_requestUrl, Text(JsonValue::CreateNumberValue(number)->Stringify()));
      return status == 401 ? kWrongCode : kOtherStatus;
    }
    Ref<JsonObject> data = response->GetNamedObject(u"data");
    Ref<JsonObject> tokenObject = data->GetNamedObject(u"token");
    (void)tokenObject->GetNamedNumber(u"expiresIn");
    token = Text(tokenObject->GetNamedString(u"a"));
    sessionKey = Text(data->GetNamedString(u"sessionKey"));
    hostTime = NumberTo<std::int64_t>(data->GetNamedNumber(u"hostTime"));
    loginId = Text(data->GetNamedString(u"loginId"));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return QaroResult::kStopped;
  }
  // All three must be present before the host is asked for its login record.
  if (token.IsEmpty() || sessionKey.IsEmpty() || loginId.IsEmpty()) return QaroResult::kStopped;
  const std::shared_ptr<XOBRA_CIMLoginData> current = m_host->GetPhoneRegistrationLogin();
  if (!current) return QaroResult::kStopped;
  // The cast fails for a login of another type, which ends the step before anything is handed
  // over. The fields are set on a clone, so a failure here leaves the host's record untouched.
  auto copy = std::dynamic_pointer_cast<XOBRA_CTazuLogin>(current->CloneShared());
  if (!copy) return QaroResult::kStopped;
  // Setting the password forgets the token fields, so it comes first.
  copy->SetPassword(QaroPhonePlaceholderPassword());
  copy->SetToken(token);
  copy->SetSessionKey(sessionKey);
  copy->SetServerTime(hostTime);
  copy->SetSavePassword(true);
  // The host receives the same object that m_login keeps, not a second copy.
  m_login = copy;
  m_host->OnPhoneLogin(std::move(copy));
  return QaroResult::kOk;
}
