#include "core/dispatcher/settings/settings_logins.h"
#include "core/dispatcher/logins/protected_value.h"
#include "platform/core/box.h"

// Kept apart from the other login operations, so that the store's
// SaveSettings and LoadSettings need nothing else of them.

using platform::Ref;
using platform::String;

namespace {

// Settings keys ignore letter case, as the containers do.
bool IsKey(const String& key, const char16_t* name) {
  return XOBRA_CString(key.View()).CompareNoCase(name) == 0;
}

}  // namespace

// ---- the proxy password in the GUI's settings ----

Ref<platform::Object> XOBRA_ProtectSettingValue(const String& key, const Ref<platform::Object>& value) {
  if (!IsKey(key, XOBRA_SettingsKeys::kProxyPassword) || !platform::is_box_of<String>(value)) return value;
  const XOBRA_CString clear(platform::unbox<String>(value).View());
  return platform::box(XOBRA_ProtectSecret(clear).ToPlatformString());
}

Ref<platform::Object> XOBRA_UnprotectSettingValue(const String& key, const Ref<platform::Object>& value) {
  if (!IsKey(key, XOBRA_SettingsKeys::kProxyPassword) || !platform::is_box_of<String>(value)) return value;
  XOBRA_CString clear;
  if (!XOBRA_TryUnprotectSecret(XOBRA_CString(platform::unbox<String>(value).View()), clear)) return nullptr;
  return platform::box(clear.ToPlatformString());
}
