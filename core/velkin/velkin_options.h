// XOBRA_VelkinOptions: the deployment values and time lengths of a Velkin
// session and its connection thread. XOBRA_ReadVelkinOptions fills them from
// the settings store (local container) with their defaults; tests build
// them by hand to point the session at loopback servers and shorten waits.
// Plain values, copied freely; no threading concerns.
#pragma once

#include <cstdint>

#include "core/dwex/dwex_message.h"
#include "core/dwex/message_packets.h"
#include "core/runtime/text/xobra_string.h"

namespace XOBRA_VelkinSettingsKeys {
// The balancer's address with its port list: host ":{" port ";" port "}".
inline constexpr const char16_t* kBalancerAddress = u"velkin_balancer_address";
inline constexpr const char16_t* kBalancerAddressDefault = u"balancer.velkin.net:{2042;443}";
// "1" or "true" lets a login go on without TLS when the server refuses the
// switch (for a server without TLS); off by default.
inline constexpr const char16_t* kAllowPlainLogin = u"velkin_allow_plain_login";
// Milliseconds from the Hello to a completed login before the attempt is
// treated as a failed connection.
inline constexpr const char16_t* kLoginTimeoutMs = u"velkin_login_timeout_ms";
// Base address of the photo service (ends in "/"): avatar addresses are
// base + domain label + "/" + user + "/_dwexavatar" or "/_dwexavatarsmall".
inline constexpr const char16_t* kPhotoServiceUrl = u"velkin_photo_service_url";
inline constexpr const char16_t* kPhotoServiceUrlDefault = u"http://avt.velkin.net/";
// The domain under which accounts of the Tazu network appear as Velkin
// logins (their contacts get service 0).
inline constexpr const char16_t* kTazuAccountSuffix = u"velkin_tazu_account_suffix";
inline constexpr const char16_t* kTazuAccountSuffixDefault = u"tazu.net";
// The SMS gateway's pseudo-address: the sender named in the receipt of an
// SMS the server relays.
inline constexpr const char16_t* kSmsGatewayAddress = u"velkin_sms_gateway_address";
}  // namespace XOBRA_VelkinSettingsKeys

struct XOBRA_VelkinOptions {
  XOBRA_CString balancerAddress = XOBRA_VelkinSettingsKeys::kBalancerAddressDefault;
  bool allowPlainLogin = false;
  // Wait before contacting the balancer after a failed connection.
  int reconnectDelayMs = 3000;
  // Direct and proxy connection time-outs of the balancer and the server.
  int connectTimeoutMs = 10000;
  // Per-byte time-out of the balancer's address line.
  int balancerLineTimeoutMs = 20000;
  // From the Hello to LoginAck / LoginReject.
  int loginTimeoutMs = 10000;
  // Answer time-out of every pending request (100-ns ticks).
  std::int64_t answerTimeoutTicks = kDwexDefaultAnswerTimeout;
  // How long one write may take before the connection fails: the request
  // time-out (a peer that stops reading must not hold the connection).
  int writeTimeoutMs = static_cast<int>(kDwexDefaultAnswerTimeout / 10000);
  // Period of the pending-request sweep and of the ping check.
  int sweepPeriodMs = 1000;
  int pingTickMs = 1000;
  // Ping period until HelloAck gives the server's (100-ns ticks).
  std::int64_t initialPingPeriodTicks = 300000000;
  // Largest body accepted from the server.
  std::uint32_t maxBodyLength = kDwexDefaultMaxBodyLength;
  // How long a logout packet sent while stopping may take to be written.
  int logoutWriteMs = 2000;
  // Interface language sent in Login3.
  XOBRA_CString language = u"ru";
  // Avatar addresses and the second network's logins (see the keys above).
  XOBRA_CString photoServiceUrl = XOBRA_VelkinSettingsKeys::kPhotoServiceUrlDefault;
  XOBRA_CString tazuAccountSuffix = XOBRA_VelkinSettingsKeys::kTazuAccountSuffixDefault;
  XOBRA_CString smsGatewayAddress = kDwexDefaultSmsGatewayAddress;
};

// The options from the settings store, defaults where nothing is stored.
XOBRA_VelkinOptions XOBRA_ReadVelkinOptions();

// The host part of an address text ("[scheme://]host[:port or :{ports}]"):
// the name the server's TLS certificate must carry.
XOBRA_CString XOBRA_VelkinAddressHost(const XOBRA_CString& address);
