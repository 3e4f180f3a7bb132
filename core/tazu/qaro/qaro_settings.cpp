/*
 * Looks up each deployment setting of the web API by its key and built-in default at every call,
 * keeping nothing in between, and passes the base addresses through one shared trimming helper.
 */
#include "core/tazu/qaro/qaro_settings.h"

#include "core/net/net_settings.h"

namespace {

// Cuts trailing slashes one at a time, so "host//" becomes "host" and a caller can append a path
// that begins with "/"; a text of slashes alone ends up empty.
XOBRA_CString BaseUrl(const char16_t* key, const char16_t* fallback) {
  XOBRA_CString url = XOBRA_GetNetSetting(key, fallback);
  while (url.GetLength() > 0 && url.GetAt(url.GetLength() - 1) == u'/') url = url.Left(url.GetLength() - 1);
  return url;
}

}  // namespace

XOBRA_CString QaroApiUrl() { return BaseUrl(QaroSettingsKeys::kApiUrl, QaroSettingsKeys::kApiUrlDefault); }
XOBRA_CString QaroApiSecureUrl() {
  return BaseUrl(QaroSettingsKeys::kApiSecureUrl, QaroSettingsKeys::kApiSecureUrlDefault);
}
XOBRA_CString QaroLoginUrl() { return BaseUrl(QaroSettingsKeys::kLoginUrl, QaroSettingsKeys::kLoginUrlDefault); }
XOBRA_CString QaroWebUrl() { return BaseUrl(QaroSettingsKeys::kWebUrl, QaroSettingsKeys::kWebUrlDefault); }
XOBRA_CString QaroDeveloperKey() {
  // This is not an address, so a trailing "/" stays part of the key.
  return XOBRA_GetNetSetting(QaroSettingsKeys::kDeveloperKey, QaroSettingsKeys::kDeveloperKeyDefault);
}
XOBRA_CString QaroPhoneRegistrationUrl() {
  return BaseUrl(QaroSettingsKeys::kPhoneRegistrationUrl, QaroSettingsKeys::kPhoneRegistrationUrlDefault);
}
XOBRA_CString QaroPhonePlaceholderPassword() {
  XOBRA_CString text = XOBRA_GetNetSetting(QaroSettingsKeys::kPhonePlaceholderPassword,
                                           QaroSettingsKeys::kPhonePlaceholderPasswordDefault);
  // An empty lookup result is replaced here, so callers never get an empty password.
  if (text.IsEmpty()) text = XOBRA_CString(QaroSettingsKeys::kPhonePlaceholderPasswordDefault);
  return text;
}
