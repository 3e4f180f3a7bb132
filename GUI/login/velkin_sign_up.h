// The Velkin sign-up form as it travels: VelkinSignUpData is what the
// sign-up page collected; BuildVelkinSignUpBody writes it as the form body
// of the sign-up API (POST /api/v1/user/signup on the mobile API host,
// "application/x-www-form-urlencoded"), in this order:
//   login=<mailbox>&domain=<domain>
//   &restore=<{"secret":question,"secret_answer":answer,"additional_email":mail}>
//   &name=<{"first":..,"last":..}>&lang=<locale, "-" as "_">&sex=male|female
//   &birthday=<{"day":d,"month":m,"year":y}>&password=<password>
// Each <...> is percent-encoded UTF-8 (letters, digits and "-._~" kept,
// every other byte "%XX"); the JSON texts are compact, their non-ASCII
// characters raw UTF-8 before the encoding. The recovery pair is the
// question the user chose and the answer typed: no built-in pair is sent.
// The body holds the password: it is never logged.
// The settings of the sign-up (read on the UI thread, defaults when unset):
// the API host ("velkin_signup_api_host", host with an optional port), the
// four mail domains ("velkin_signup_mail_domains", separated by ","), and
// the time limit of one request in seconds ("velkin_signup_timeout_seconds").
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/runtime/text/xobra_string.h"
#include "platform/core/string.h"

namespace GUI {

struct VelkinSignUpData {
  XOBRA_CString firstName;
  XOBRA_CString lastName;
  std::int32_t day = 0;
  std::int32_t month = 0;
  std::int32_t year = 0;
  bool male = true;
  XOBRA_CString mailbox;
  XOBRA_CString domain;
  XOBRA_CString password;
  XOBRA_CString additionalEmail;
  XOBRA_CString secretQuestion;
  XOBRA_CString secretAnswer;
};

inline constexpr const char16_t* kVelkinSignUpPath = u"/api/v1/user/signup";
inline constexpr const char16_t* kVelkinSignUpHostSetting = u"velkin_signup_api_host";
inline constexpr const char16_t* kVelkinSignUpHostDefault = u"mapi.velkin.net";
inline constexpr const char16_t* kVelkinSignUpDomainsSetting = u"velkin_signup_mail_domains";
inline constexpr const char16_t* kVelkinSignUpDomainsDefault = u"velkin.net,inbox.velkin.net,list.velkin.net,bk.velkin.net";
inline constexpr const char16_t* kVelkinSignUpTimeoutSetting = u"velkin_signup_timeout_seconds";
inline constexpr std::int32_t kVelkinSignUpTimeoutDefault = 60;

// The form body (ASCII only).
XOBRA_CString BuildVelkinSignUpBody(const VelkinSignUpData& data, std::u16string_view locale_name);
// "https://" + host + the sign-up path.
XOBRA_CString VelkinSignUpUri(std::u16string_view host);
// The non-empty, blank-trimmed entries of a ","-separated list.
std::vector<platform::String> SplitDomainList(std::u16string_view list);

// The settings (see above).
platform::String VelkinSignUpHost();
std::vector<platform::String> VelkinSignUpDomains();
// Seconds, at least 1; the default for an unset or unreadable value.
std::int32_t VelkinSignUpTimeoutSeconds();

}  // namespace GUI
