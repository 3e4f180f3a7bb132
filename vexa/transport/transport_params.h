// What a call peer hands its media transport: servers, relays, proxy, port
// range, the phone-network switch and the debug choices (dumps and logs),
// plus the deployment settings the transport needs (default STUN server,
// relay key and password, the phone path's credentials).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vexa::transport {

// Deployment values, read from the local settings store with defaults.
struct TransportSettings {
  std::string stunServer = "stun.velkin.net:3478";
  // The installation's own relay key (random on first use, kept protected).
  std::array<std::uint8_t, 16> relayKey{};
  std::string relayPassword;
  std::string pstnRtpUser = "ra80716395827461";
  std::string pstnRtcpUser = "ca80716395827461";
  std::string pstnRtpPassword = "Jw3mZtRk7VnXbdSq";
  std::string pstnRtcpPassword = "Jw3mZtRk7VnXbdsQ";
  // The statistics hub's port on 127.0.0.1 (0: one the system chooses).
  std::uint16_t statPort = 3300;
};

// Setting keys.
inline constexpr const char16_t* kStunServerKey = u"voip_stun_server";
inline constexpr const char16_t* kRelayKeyKey = u"voip_relay_key";
inline constexpr const char16_t* kRelayPasswordKey = u"voip_relay_password";
inline constexpr const char16_t* kPstnRtpUserKey = u"voip_pstn_rtp_user";
inline constexpr const char16_t* kPstnRtcpUserKey = u"voip_pstn_rtcp_user";
inline constexpr const char16_t* kPstnRtpPasswordKey = u"voip_pstn_rtp_password";
inline constexpr const char16_t* kPstnRtcpPasswordKey = u"voip_pstn_rtcp_password";
inline constexpr const char16_t* kStatPortKey = u"voip_stat_port";

// Reads the settings store; a missing relay key is made from random bytes and
// stored protected. Never throws: a store that cannot be read gives the
// defaults (and a random key for this process).
TransportSettings ReadTransportSettings();

struct TransportParams {
  // logPref from the local time now; stunServer and relayKey from `settings`.
  explicit TransportParams(const TransportSettings& settings = TransportSettings());

  std::string stunServer;
  std::string relayServers;
  std::int32_t relayFlag = 1;
  std::array<std::uint8_t, 16> relayKey{};
  std::int32_t portMin = 0;
  std::int32_t portMax = 0;
  std::uint32_t allocatorFlags = 0;
  std::uint8_t phoneCall = 0;
  std::int32_t proxyType = 0;  // 0 none, 1 HTTPS, 2 SOCKS5
  std::string proxyAddress;
  std::string proxyAutoconfigUrl;
  std::uint8_t proxyAutodetect = 1;
  std::string proxyBypassList;
  std::string proxyUser;
  std::string proxyPassword;
  std::string clientName;
  std::int32_t rtpDumpMode = -1;
  std::array<std::string, 6> dumpFiles;
  std::string rtpDumpPath = "C:";
  std::string logPref;
  std::string logPath = "C:";
  std::int32_t logMode = -1;
  // 1: the transport statistics run (stream and local hub); else off.
  std::int32_t statMode = -1;

  // The deployment settings this record was made with.
  TransportSettings settings;

  // Tests: gather on the loopback interface alone (127.0.0.1).
  bool testLoopbackOnly = false;
  // Tests: signal and pair relay candidates only (host and STUN filtered).
  bool testRelayOnly = false;
};

// "%04d.%02d.%02d_%02d.%02d" of a local time.
std::string FormatLogPref(int year, int month, int day, int hour, int minute);

}  // namespace vexa::transport
