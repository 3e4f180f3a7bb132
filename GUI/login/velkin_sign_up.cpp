/*
 * Turns the values collected by the sign-up form into one URL-encoded string, and reads the
 * settings that say where to send it, which mail domains to offer and how long to wait. Each JSON
 * part is built as an object, written as text and then percent-encoded as a whole. The domain list
 * and the time limit are checked after reading, and a value that cannot be used gives way to the
 * header's default. Nothing is kept between calls.
 */
#include "GUI/login/velkin_sign_up.h"

#include <string>

#include "GUI/login/external_login.h"
#include "core/net/bug_report_request.h"
#include "platform/data/json.h"

namespace GUI {

namespace json = platform::data;
using platform::Ref;
using platform::String;

namespace {

String Text(const XOBRA_CString& s) { return String(s.View()); }

Ref<json::JsonValue> JsonText(const XOBRA_CString& s) { return json::JsonValue::CreateStringValue(Text(s)); }

// The encoded compact JSON text of `object`.
std::string EncodedJson(const Ref<json::JsonObject>& object) {
  // Encoding the finished text keeps a "&" or "=" typed into an answer from ending the form field:
  // {"a":1} travels as %7B%22a%22%3A1%7D.
  return XOBRA_PercentEncode(XOBRA_CString(object->Stringify().View()));
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

XOBRA_CString BuildVelkinSignUpBody(const VelkinSignUpData& data, std::u16string_view locale_name) {
  auto restore = platform::make<json::JsonObject>();
  restore->SetNamedValue(u"secret", JsonText(data.secretQuestion));
  restore->SetNamedValue(u"secret_answer", JsonText(data.secretAnswer));
  restore->SetNamedValue(u"additional_email", JsonText(data.additionalEmail));
  auto name = platform::make<json::JsonObject>();
  name->SetNamedValue(u"first", JsonText(data.firstName));
  name->SetNamedValue(u"last", JsonText(data.lastName));
  auto birthday = platform::make<json::JsonObject>();
  birthday->SetNamedValue(u"day", json::JsonValue::CreateNumberValue(data.day));
  birthday->SetNamedValue(u"month", json::JsonValue::CreateNumberValue(data.month));
  birthday->SetNamedValue(u"year", json::JsonValue::CreateNumberValue(data.year));

  // A copy, because the view cannot be written to; "en-US" becomes "en_US".
  std::u16string lang(locale_name);
  for (char16_t& c : lang) {
    if (c == u'-') c = u'_';
  }
  std::string body = "login=" + XOBRA_PercentEncode(data.mailbox);
  body += "&domain=" + XOBRA_PercentEncode(data.domain);
  body += "&restore=" + EncodedJson(restore);
  body += "&name=" + EncodedJson(name);
  // A locale name is letters, digits and "_" once "-" is replaced; encoding
  // it keeps those as they are and makes anything odd harmless.
  body += "&lang=" + XOBRA_PercentEncode(XOBRA_CString(std::u16string_view(lang)));
  body += data.male ? "&sex=male" : "&sex=female";
  body += "&birthday=" + EncodedJson(birthday);
  body += "&password=" + XOBRA_PercentEncode(data.password);
  return XOBRA_CString(body.c_str());
}

XOBRA_CString VelkinSignUpUri(std::u16string_view host) {
  std::u16string uri = u"https://";
  uri.append(host);
  uri.append(kVelkinSignUpPath);
  return XOBRA_CString(std::u16string_view(uri));
}

std::vector<String> SplitDomainList(std::u16string_view list) {
  std::vector<String> out;
  std::size_t start = 0;
  // "<=" gives an empty list one pass, which adds nothing; after the last entry start is size + 1
  // and the loop ends. " a, ,b" gives "a" and "b".
  while (start <= list.size()) {
    std::size_t end = list.find(u',', start);
    if (end == std::u16string_view::npos) end = list.size();
    std::u16string_view item = list.substr(start, end - start);
    while (!item.empty() && IsBlank(item.front())) item.remove_prefix(1);
    while (!item.empty() && IsBlank(item.back())) item.remove_suffix(1);
    if (!item.empty()) out.emplace_back(item);
    start = end + 1;
  }
  return out;
}

String VelkinSignUpHost() { return LoginScreenSetting(kVelkinSignUpHostSetting, kVelkinSignUpHostDefault); }

std::vector<String> VelkinSignUpDomains() {
  auto domains = SplitDomainList(LoginScreenSetting(kVelkinSignUpDomainsSetting, kVelkinSignUpDomainsDefault).View());
  // A setting of just commas and blanks is set but yields no entry, so the default list is split
  // instead.
  if (domains.empty()) domains = SplitDomainList(kVelkinSignUpDomainsDefault);
  return domains;
}

std::int32_t VelkinSignUpTimeoutSeconds() {
  const String text = LoginScreenSetting(kVelkinSignUpTimeoutSetting, u"");
  // Six digits at most: 999999 fits in 32 bits, so the sum below cannot overflow.
  if (text.IsEmpty() || text.View().size() > 6) return kVelkinSignUpTimeoutDefault;
  std::int32_t seconds = 0;
  for (char16_t c : text.View()) {
    // One character that is not a digit rejects the whole value: "90s" gives 60, not 90.
    if (c < u'0' || c > u'9') return kVelkinSignUpTimeoutDefault;
    seconds = seconds * 10 + (c - u'0');
  }
  // Zero passes the digit check and is turned into the default here.
  return seconds >= 1 ? seconds : kVelkinSignUpTimeoutDefault;
}

}  // namespace GUI
