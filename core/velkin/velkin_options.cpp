/*
 * Builds a session's options from the stored net settings and cuts the host name out of an address
 * text. The plain-login flag and the login time-out are read as text and checked here; a time-out
 * that does not parse leaves the structure's own default. The two functions share no state.
 */
#include "core/velkin/velkin_options.h"

#include <string>

#include "core/net/net_settings.h"

XOBRA_VelkinOptions XOBRA_ReadVelkinOptions() {
  XOBRA_VelkinOptions options;
  options.balancerAddress = XOBRA_GetNetSetting(XOBRA_VelkinSettingsKeys::kBalancerAddress,
                                                XOBRA_VelkinSettingsKeys::kBalancerAddressDefault);
  const std::u16string plain(XOBRA_GetNetSetting(XOBRA_VelkinSettingsKeys::kAllowPlainLogin, u"").View());
  options.allowPlainLogin = plain == u"1" || plain == u"true";
  const std::u16string timeout(XOBRA_GetNetSetting(XOBRA_VelkinSettingsKeys::kLoginTimeoutMs, u"").View());
  // At most eight digits, so the largest value, 99999999, fits an int without overflow. "15000" is
  // taken; "15s", "0" and an empty text keep the default of 10000.
  if (!timeout.empty() && timeout.size() < 9) {
    int value = 0;
    bool ok = true;
    for (char16_t c : timeout) {
      if (c < u'0' || c > u'9') {
        ok = false;
        break;
      }
      value = value * 10 + (c - u'0');
    }
    if (ok && value > 0) options.loginTimeoutMs = value;
  }
  options.photoServiceUrl = XOBRA_GetNetSetting(XOBRA_VelkinSettingsKeys::kPhotoServiceUrl,
                                                XOBRA_VelkinSettingsKeys::kPhotoServiceUrlDefault);
  options.tazuAccountSuffix = XOBRA_GetNetSetting(XOBRA_VelkinSettingsKeys::kTazuAccountSuffix,
                                                  XOBRA_VelkinSettingsKeys::kTazuAccountSuffixDefault);
  options.smsGatewayAddress =
      XOBRA_GetNetSetting(XOBRA_VelkinSettingsKeys::kSmsGatewayAddress, kDwexDefaultSmsGatewayAddress);
  return options;
}

XOBRA_CString XOBRA_VelkinAddressHost(const XOBRA_CString& address) {
  std::u16string text(address.View());
  const std::size_t scheme = text.find(u"://");
  if (scheme != std::u16string::npos) text.erase(0, scheme + 3);
  if (!text.empty() && text[0] == u'[') {
    // The brackets keep the colons of an IPv6 address from ending the host: [::1]:2042 gives ::1.
    const std::size_t close = text.find(u']');
    return XOBRA_CString(text.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1).c_str());
  }
  // host:{2042;443} gives host; with neither sign present the whole text stays.
  const std::size_t end = text.find_first_of(u":/");
  return XOBRA_CString(text.substr(0, end).c_str());
}
