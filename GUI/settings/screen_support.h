// What the settings and feedback screens share: the GUI's settings object,
// the settings pane that every back button shows again, the window's
// pointer cursor, the deployment addresses the screens open, and the
// binding of a page's bindable members through the GUI's type table.
// Threading: UI thread only. Failures: none of their own; a missing GUI
// dispatcher gives a null settings object.
#pragma once

#include <cstdint>

#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/window.h"

namespace GUI {

class CSettings;

// The GUI dispatcher's settings object, fetched at every use; null without
// a GUI dispatcher.
platform::Ref<CSettings> CurrentSettings();

// The back buttons: the settings pane of the current view, shown again.
void ShowSettingsPaneAgain();

// The pointer cursor of the current window's core window, a new cursor of
// that type and id (hand 0, arrow 5 on these screens).
void SetWindowCursor(platform::ui::CoreCursorType type, std::uint32_t id);
inline void SetHandCursor() { SetWindowCursor(platform::ui::CoreCursorType::Hand, 0); }
inline void SetArrowCursor() { SetWindowCursor(platform::ui::CoreCursorType::Arrow, 5); }

// Deployment values of these screens, settings of the core's store with
// https defaults (the launcher opens only http, https and mailto links).
namespace settings_links {
inline constexpr char16_t kPrivacyPolicyUrlKey[] = u"privacy_policy_url";
inline constexpr char16_t kPrivacyPolicyUrlDefault[] = u"https://www.velkin.net/legal/privacypolicy/";
inline constexpr char16_t kSupportPageUrlKey[] = u"support_page_url";
inline constexpr char16_t kSupportPageUrlDefault[] = u"https://www.velkin.net/support/";
inline constexpr char16_t kReviewUrlKey[] = u"store_review_url";
inline constexpr char16_t kReviewUrlDefault[] = u"https://www.velkin.net/review";
}  // namespace settings_links

// The stored text of `key` in the core's settings store, or `fallback`
// when it is absent, empty or not a text.
platform::String DeploymentSetting(const char16_t* key, const char16_t* fallback);
// The privacy-policy and support addresses (each ends with "/", the
// language code is appended directly).
platform::String PrivacyPolicyUrl();
platform::String SupportPageUrl();
// The page where the application is rated, and its product page.
platform::String ReviewPageUrl();
platform::String ProductPageUrl();
// The reply address sent with a report whose author gave none.
platform::String PlaceholderReplyMail();
// Opens `url` with the system launcher without waiting; an address the
// launcher refuses is dropped.
void LaunchLink(const platform::String& url);

// Holds an open popup until it closes (the platform keeps open popups only
// weakly): the light-dismiss popups of these screens belong to nobody else.
void KeepUntilClosed(const platform::Ref<platform::xaml::controls::primitives::Popup>& popup);

// A page whose layout binds to its own members: the bindings find them in
// the GUI's type table under the page's class name.
class TypeTableMembers : public platform::xaml::data::ICustomPropertyProvider {
 public:
  platform::Ref<platform::xaml::data::ICustomProperty> GetCustomProperty(const platform::String& name) override;

 protected:
  // The class name the members are registered under.
  virtual platform::String MemberTypeName() const = 0;
};

}  // namespace GUI
