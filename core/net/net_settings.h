// Deployment settings of the network transport's own services, read from
// the process's settings store (local container) with their defaults. The
// statistics and support services carry logins and e-mail addresses, so
// their defaults are HTTPS addresses. Tests point them at loopback servers.
#pragma once

#include "core/runtime/text/xobra_string.h"

namespace XOBRA_NetSettingsKeys {
// Base address of the statistics service (the path "/imstat" is appended).
inline constexpr const char16_t* kStatServerUrl = u"stat_server_url";
inline constexpr const char16_t* kStatServerUrlDefault = u"https://stat.velkin.net";
// Base address of the support form (the path "/mobilevelkin-support/all" is appended).
inline constexpr const char16_t* kSupportServerUrl = u"support_server_url";
inline constexpr const char16_t* kSupportServerUrlDefault = u"https://support.velkin.net";
// The reply address sent when the user gave none.
inline constexpr const char16_t* kSupportPlaceholderMail = u"support_placeholder_mail";
inline constexpr const char16_t* kSupportPlaceholderMailDefault = u"noreply@velkin.net";
// A PEM file of CA certificates trusted besides the system store.
inline constexpr const char16_t* kTlsExtraCaFile = u"tls_extra_ca_file";
}  // namespace XOBRA_NetSettingsKeys

// The stored text of `key`, or `fallback` when there is none (or no store).
XOBRA_CString XOBRA_GetNetSetting(const char16_t* key, const char16_t* fallback);

// Installs the network transport's services in the layers below it: the
// statistics upload as the collector's default reporter, the bug-report
// sender, and the TLS trust setting. The program calls it once at start.
void XOBRA_InstallNetServices();
