// DwexMessageSetBackgroundToken (0x1099): registers the device's push channel
// with the Velkin server and hands it the payload templates of the toasts,
// tiles and badges that the server sends while the application does not run.
// Sent once each time the GUI hands the session a push channel; no answer.
//
// Body (LPS-U = u32 byte count then UTF-8 text):
//   LPS-U "velkin"; LPS-U background push token ("w8:" + channel URI);
//   LPS-U settings JSON (compact); u32 1209600 (14 days); LPS-U a new
//   registration id ("{8-4-4-4-12}" GUID text, new for every body written);
//   then, with no length prefix, the 54-byte presence rule:
//   3,46 { 2,26 { 1,18 { 4,10 "status_dnd" } } 1,4 interval }
//   (u32 tag, u32 length, content; interval 3600 s for an Arm package,
//   else 1800 s).
// The JSON carries the client's description, the device id, privacy and
// badge choices, the templates ("template_im_message", "..._conference",
// "..._call", "..._mail") and the capabilities. A template the GUI did not
// supply is an empty text. The small message tile, the small call tile and
// the wide mail tile are kept but not sent (the mail's "tile_wide" takes the
// small mail tile).
//
// The values that come from the device and the package (version, device id,
// application name, architecture) are members the session sets; their
// defaults are this build's. Not synchronised: built and written once.
#pragma once

#include "core/dwex/dwex_message.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/string.h"
#include "platform/data/json.h"

// "w8:" followed by the channel URI, unchanged.
XOBRA_CString MakeBackgroundPushToken(const XOBRA_CString& channelUri);

// The client description both push registrations carry (this packet's
// settings and the push hub's subscription): "ClientTimeZone", "profile",
// "client" (with `appVersion` and `appName`), "badge", "device_id" and
// "privacy", added to `settings` in that order.
void DwexPutPushClientSettings(const platform::Ref<platform::data::JsonObject>& settings,
                               const XOBRA_CString& appVersion, const XOBRA_CString& appName,
                               const XOBRA_CString& deviceId);

// The default application identifier sent as the client's "name".
inline constexpr const char16_t* kDwexDefaultApplicationName = u"velkin";

class DwexMessageSetBackgroundToken : public DwexMessage {
 public:
  static constexpr std::uint32_t kLifetimeSeconds = 1209600;
  static constexpr std::uint32_t kArmInterval = 3600;
  static constexpr std::uint32_t kDefaultInterval = 1800;

  // Version from the package, application name the default, device id empty,
  // Arm when this build is.
  DwexMessageSetBackgroundToken();
  void WriteBody(XOBRA_COutputStream& out) override;

  // The settings object as JSON text (compact).
  platform::String BuildSettingsJson() const;
  // The 54 bytes of the presence rule.
  std::vector<std::uint8_t> BuildPresenceRule() const;

  XOBRA_CString m_channelUri;
  XOBRA_CString m_messageTileSmall;
  XOBRA_CString m_messageTileWide;
  XOBRA_CString m_messageToast;
  XOBRA_CString m_callTileSmall;
  XOBRA_CString m_callTileWide;
  XOBRA_CString m_callToast;
  XOBRA_CString m_mailTileSmall;
  XOBRA_CString m_mailTileWide;
  XOBRA_CString m_mailToast;
  XOBRA_CString m_mailBadge;
  bool m_mailFlag = true;
  XOBRA_CString m_conferenceTileWide;
  XOBRA_CString m_conferenceToast;

  // Values of the device and the package.
  XOBRA_CString m_appVersion;
  XOBRA_CString m_deviceId;
  XOBRA_CString m_applicationName;
  bool m_armPackage = false;
};

// Whether this build is the Arm package.
bool DwexIsArmPackage();
