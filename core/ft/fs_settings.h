// Deployment settings of the file service, read from the process's settings
// store with their defaults; tests point them at the loopback file service.
//
// - "files_service_url": the service's base address, always ending in "/"
//   (HTTPS by default). The storage choice is "<base>cgi-bin/files/fajaxcall",
//   links and descriptions "<base>get/<code>".
// - "files_storage_domain": the domain whose hosts may take upload pieces;
//   the account's credentials (web-session cookie, token, signature) go only
//   to an HTTPS storage host equal to it or below it.
// - The Tazu web domain ("sourcehost") is the host of the Tazu web address
//   setting, and the developer key is the Tazu client's setting.
// Thread-safe (the settings store is).
#pragma once

#include "core/runtime/text/xobra_string.h"

namespace FsSettingsKeys {
inline constexpr const char16_t* kServiceUrl = u"files_service_url";
inline constexpr const char16_t* kServiceUrlDefault = u"https://files.velkin.net/";
inline constexpr const char16_t* kStorageDomain = u"files_storage_domain";
inline constexpr const char16_t* kStorageDomainDefault = u"velkin.net";
}  // namespace FsSettingsKeys

namespace ft {

XOBRA_CString FsServiceBaseUrl();
XOBRA_CString FsStorageDomain();
XOBRA_CString FsSourceHost();
XOBRA_CString FsDeveloperKey();

// True for an "https://" address whose host is `domain` or a name below it
// (compared without regard to case), without control characters or blanks.
bool FsIsTrustedStorageAddress(const XOBRA_CString& address, const XOBRA_CString& domain);

}  // namespace ft
