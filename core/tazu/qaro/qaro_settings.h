// Deployment settings of the Tazu web API: the base addresses (scheme, host
// and optional port, no path) of its endpoints and the developer key, read
// from the process's settings store with their defaults. Requests that
// carry the long-term token (session start, the client-to-web link) use
// HTTPS addresses by default. Tests point them at loopback servers.
#pragma once

#include "core/runtime/text/xobra_string.h"

namespace QaroSettingsKeys {
// The web API for session requests (they carry the session id only).
inline constexpr const char16_t* kApiUrl = u"tazu_api_url";
inline constexpr const char16_t* kApiUrlDefault = u"http://api.tazu.net";
// The web API for requests that carry the long-term token (session start).
inline constexpr const char16_t* kApiSecureUrl = u"tazu_api_secure_url";
inline constexpr const char16_t* kApiSecureUrlDefault = u"https://api.tazu.net";
// The login host (client login).
inline constexpr const char16_t* kLoginUrl = u"tazu_login_url";
inline constexpr const char16_t* kLoginUrlDefault = u"https://api.login.tazu.net";
// The web site (the signed client-to-web login link).
inline constexpr const char16_t* kWebUrl = u"tazu_web_url";
inline constexpr const char16_t* kWebUrlDefault = u"https://www.tazu.net";
// The developer key sent as "devId" or "k".
inline constexpr const char16_t* kDeveloperKey = u"tazu_developer_key";
inline constexpr const char16_t* kDeveloperKeyDefault = u"Tq4fBnE3LzvH_rPm";
// The phone-number registration service (HTTPS only).
inline constexpr const char16_t* kPhoneRegistrationUrl = u"tazu_phone_registration_url";
inline constexpr const char16_t* kPhoneRegistrationUrlDefault = u"https://reg.tazu.net";
// The password a phone-registered account carries in place of one the user
// chose; such an account signs in with its token only.
inline constexpr const char16_t* kPhonePlaceholderPassword = u"tazu_phone_placeholder_password";
inline constexpr const char16_t* kPhonePlaceholderPasswordDefault = u"QUILTMARBLES";
}  // namespace QaroSettingsKeys

// The setting's text, or its default when unset or empty. Base addresses
// lose a trailing "/".
XOBRA_CString QaroApiUrl();
XOBRA_CString QaroApiSecureUrl();
XOBRA_CString QaroLoginUrl();
XOBRA_CString QaroWebUrl();
XOBRA_CString QaroDeveloperKey();
XOBRA_CString QaroPhoneRegistrationUrl();
XOBRA_CString QaroPhonePlaceholderPassword();
