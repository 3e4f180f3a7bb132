/*
 * Gives the settings and feedback screens their common helpers: access to the current settings
 * object, the pane and cursor calls, deployment addresses, link launching, popup lifetime and
 * member binding. The address getters, apart from the product page, go through one lookup in the
 * core's store with a built-in fallback, and yield text that LaunchLink can parse and open. The
 * state kept here is a per-thread list of open popups.
 */
#include "GUI/settings/screen_support.h"

#include <vector>

#include "GUI/app/gui_dispatcher.h"
#include "GUI/settings/settings.h"
#include "GUI/xaml/xaml_type_info.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/net/net_settings.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"
#include "platform/core/uri.h"
#include "platform/system/launcher.h"
#include "platform/xaml/popups.h"

namespace GUI {

platform::Ref<CSettings> CurrentSettings() {
  auto gui = GetGUIDispatcher();
  return gui ? gui->GetSettings() : nullptr;
}

void ShowSettingsPaneAgain() {
  (void)platform::ui::applicationsettings::SettingsPane::GetForCurrentView();
  platform::ui::applicationsettings::SettingsPane::Show();
}

void SetWindowCursor(platform::ui::CoreCursorType type, std::uint32_t id) {
  auto window = platform::xaml::Window::Current();
  if (window && window->CoreWindow()) window->CoreWindow()->PointerCursor(platform::make<platform::ui::CoreCursor>(type, id));
}

platform::String DeploymentSetting(const char16_t* key, const char16_t* fallback) {
  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) {
    // An empty stored text counts as unset, so it yields the fallback just as a missing key or a
    // value of another kind does.
    if (auto text = platform::try_unbox<platform::String>(settings->GetValue(key)); text && !text->IsEmpty()) {
      return *text;
    }
  }
  return platform::String(fallback);
}

platform::String PrivacyPolicyUrl() {
  return DeploymentSetting(settings_links::kPrivacyPolicyUrlKey, settings_links::kPrivacyPolicyUrlDefault);
}
platform::String SupportPageUrl() {
  return DeploymentSetting(settings_links::kSupportPageUrlKey, settings_links::kSupportPageUrlDefault);
}
platform::String ReviewPageUrl() {
  return DeploymentSetting(settings_links::kReviewUrlKey, settings_links::kReviewUrlDefault);
}
platform::String ProductPageUrl() { return CGUIDispatcher::StorePageUrl(); }
platform::String PlaceholderReplyMail() {
  return DeploymentSetting(XOBRA_NetSettingsKeys::kSupportPlaceholderMail,
                           XOBRA_NetSettingsKeys::kSupportPlaceholderMailDefault);
}

void LaunchLink(const platform::String& url) {
  platform::Ref<platform::Uri> uri;
  try {
    uri = platform::make<platform::Uri>(url);
  } catch (const platform::Exception&) {
    return;  // a setting that is no address opens nothing
  }
  static_cast<void>(platform::system::Launcher::LaunchUriAsync(uri));  // started, not awaited
}

void KeepUntilClosed(const platform::Ref<platform::xaml::controls::primitives::Popup>& popup) {
  using Popup = platform::xaml::controls::primitives::Popup;
  // Static storage lets the Closed handler use the list without capturing it. Being per thread,
  // the list holds the popup only for a Closed raised on the thread that added it.
  thread_local std::vector<platform::Ref<Popup>> kept;
  if (!popup) return;
  kept.push_back(popup);
  // The handler captures a bare pointer because a Ref held by the popup's own event would keep the
  // popup alive in a cycle. The pointer is only compared, never dereferenced.
  Popup* raw = popup.get();
  popup->Closed.add([raw](platform::Ref<platform::Object>, platform::Ref<platform::Object>) {
    std::erase_if(kept, [raw](const platform::Ref<Popup>& p) { return p.get() == raw; });
  });
}

platform::Ref<platform::xaml::data::ICustomProperty> TypeTableMembers::GetCustomProperty(const platform::String& name) {
  // The lookup is scoped by the class name the page supplies, so two pages can use the same member
  // name; an unregistered name gives null.
  auto member = XamlTypes().FindMember(MemberTypeName(), name);
  if (!member) return nullptr;
  return platform::make<platform::xaml::data::CustomProperty>(name, member->getter, member->setter);
}

}  // namespace GUI
