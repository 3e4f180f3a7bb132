/*
 * Builds the web options in one pass, reading each text value from the network settings with a
 * default beside it, while the Arm flag comes from the package check and has no settings key.
 */
#include "core/velkin/velkin_web_options.h"

#include "core/dwex/background_token_packet.h"
#include "core/net/net_settings.h"

XOBRA_VelkinWebOptions XOBRA_ReadVelkinWebOptions() {
  namespace keys = XOBRA_VelkinWebSettingsKeys;
  XOBRA_VelkinWebOptions options;
  options.webLoginUrl = XOBRA_GetNetSetting(keys::kWebLoginUrl, keys::kWebLoginUrlDefault);
  options.redirectUrl = XOBRA_GetNetSetting(keys::kRedirectUrl, keys::kRedirectUrlDefault);
  options.profileHost = XOBRA_GetNetSetting(keys::kProfileHost, keys::kProfileHostDefault);
  options.mailHost = XOBRA_GetNetSetting(keys::kMailHost, keys::kMailHostDefault);
  options.pushHubUrl = XOBRA_GetNetSetting(keys::kPushHubUrl, keys::kPushHubUrlDefault);
  options.presenceHost = XOBRA_GetNetSetting(keys::kPresenceHost, keys::kPresenceHostDefault);
  // The fallback is the packet code's default name, which replaces the struct's own initial value.
  options.applicationId = XOBRA_GetNetSetting(keys::kApplicationId, kDwexDefaultApplicationName);
  options.armPackage = DwexIsArmPackage();
  return options;
}
