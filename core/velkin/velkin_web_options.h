// XOBRA_VelkinWebOptions: the deployment values of the web side of a Velkin
// session: the web-login service that turns a one-time key into the
// "Fenwo" web-session cookie, the redirect service of the signed links, the
// profile and web-mail sites, the push hub and the background presence
// service, and the application identifier the push registrations carry.
// XOBRA_ReadVelkinWebOptions fills them from the settings store (local
// container) with their defaults; tests build them by hand to point the
// session at loopback servers.
//
// Every service that carries the login, the one-time key or the cookie is
// addressed over HTTPS by default. Plain values, copied freely.
#pragma once

#include "core/runtime/text/xobra_string.h"

namespace XOBRA_VelkinWebSettingsKeys {
// Base address (scheme, host, optional port) of the web-login service; the
// path "/cgi-bin/auth?..." is appended.
inline constexpr const char16_t* kWebLoginUrl = u"velkin_web_login_url";
inline constexpr const char16_t* kWebLoginUrlDefault = u"https://swa.velkin.net";
// Base address of the redirect service that opens the signed pages.
inline constexpr const char16_t* kRedirectUrl = u"velkin_redirect_url";
inline constexpr const char16_t* kRedirectUrlDefault = u"https://r.velkin.net";
// Host names of the profile site and the web mail, written into the pages.
inline constexpr const char16_t* kProfileHost = u"velkin_profile_host";
inline constexpr const char16_t* kProfileHostDefault = u"my.velkin.net";
inline constexpr const char16_t* kMailHost = u"velkin_mail_host";
inline constexpr const char16_t* kMailHostDefault = u"e.velkin.net";
// Base address of the push hub, ending in "/" ("settings/v2/" is appended).
inline constexpr const char16_t* kPushHubUrl = u"velkin_push_hub_url";
inline constexpr const char16_t* kPushHubUrlDefault = u"https://hub.velkin.net/";
// Host (and optional port) of the presence service, always asked over HTTPS.
inline constexpr const char16_t* kPresenceHost = u"velkin_presence_host";
inline constexpr const char16_t* kPresenceHostDefault = u"presence.velkin.net";
// The application identifier sent as the client's "name".
inline constexpr const char16_t* kApplicationId = u"velkin_application_id";
}  // namespace XOBRA_VelkinWebSettingsKeys

struct XOBRA_VelkinWebOptions {
  XOBRA_CString webLoginUrl = XOBRA_VelkinWebSettingsKeys::kWebLoginUrlDefault;
  XOBRA_CString redirectUrl = XOBRA_VelkinWebSettingsKeys::kRedirectUrlDefault;
  XOBRA_CString profileHost = XOBRA_VelkinWebSettingsKeys::kProfileHostDefault;
  XOBRA_CString mailHost = XOBRA_VelkinWebSettingsKeys::kMailHostDefault;
  XOBRA_CString pushHubUrl = XOBRA_VelkinWebSettingsKeys::kPushHubUrlDefault;
  XOBRA_CString presenceHost = XOBRA_VelkinWebSettingsKeys::kPresenceHostDefault;
  XOBRA_CString applicationId = u"velkin";
  // Whether the installed package is the Arm one (a background "away" is
  // then never sent).
  bool armPackage = false;
};

// The options from the settings store, defaults where nothing is stored.
XOBRA_VelkinWebOptions XOBRA_ReadVelkinWebOptions();
