// The settings and feedback screens on a UI-thread loop: the test driver's
// window over the real GUI dispatcher and a running root dispatcher (the
// end-to-end rig), the screens' types in the GUI's table, the launcher
// recorded, the packaged English texts, the test clock at a fixed time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "GUI/main/active_pages.h"
#include "GUI/settings/screen_support.h"
#include "GUI/settings/settings.h"
#include "GUI/settings/settings_types.h"
#include "GUI/xaml/xaml_type_info.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "platform/net/connectivity.h"
#include "platform/resources/string_resources.h"
#include "platform/xaml/popups.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/gui/gui_end_to_end.h"
#include "tests/support/recording_launcher.h"

namespace screens_test {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;

// 2026-01-05 00:00 UTC in ticks since 1601.
constexpr std::int64_t kNow = 134119296000000000;
constexpr std::int64_t kTicksPerHour = 36000000000;
constexpr std::int64_t kTicksPerDay = 24 * kTicksPerHour;

inline std::string Utf8(const String& s) { return s.ToUtf8(); }

class ScreensTest : public ::testing::Test {
 protected:
  ScreensTest() {
    saved_language_ = platform::resources::ResourceLoader::Default().Language();
    platform::resources::ResourceLoader::Default().Language(u"en-US");
    platform::resources::ResourceLoader::Default().ClearCache();
    GUI::RegisterSettingsTypes(GUI::XamlTypes());
    driver_.emplace();
  }
  ~ScreensTest() override {
    driver_.reset();
    platform::resources::ResourceLoader::Default().Language(saved_language_);
    platform::resources::ResourceLoader::Default().ClearCache();
  }

  // Starts the core and takes the stored settings in, as the first start.
  void Start() {
    rig_.Start();
    rig_.Gui().PostSettings();
    // The root frame follows the window (and its view state) from now on;
    // the tests show their own content in the window.
    rig_.Gui().GetActivePages()->GetRootFrame();
    Settle();
  }
  void Settle() {
    rig_.Settle();
    driver_->RunIdle();
    rig_.Settle();
  }
  GUI::CSettings& Settings() { return *rig_.Gui().GetSettings(); }
  xaml::testing::XamlTestDriver& Driver() { return *driver_; }

  // Every key posted to the core from now on, in order (each post raises
  // SettingsChanged once).
  void RecordPosts() {
    Settings().SettingsChanged.add([this](const auto&, const Ref<GUI::CSettingsChangedEventArgs>& e) {
      posted_.push_back(Utf8(e->Key()));
    });
  }
  std::vector<std::string> TakePosts() { return std::exchange(posted_, {}); }

  // A stored value, read on the root thread.
  Ref<platform::Object> Stored(const char16_t* key) {
    Ref<platform::Object> value;
    rig_.OnRoot([&] { value = XOBRA_GetSettings()->GetValue(key); });
    return value;
  }

  // The window's pointer cursor (type, id).
  static std::pair<platform::ui::CoreCursorType, std::uint32_t> Cursor() {
    const auto& cursor = xaml::Window::Current()->CoreWindow()->PointerCursor();
    return {cursor->Type(), cursor->Id()};
  }
  // How often the settings pane was shown.
  static int PaneShows() { return platform::ui::applicationsettings::SettingsPane::ShowCount(); }

  template <class T>
  static Ref<T> Part(const Ref<xaml::FrameworkElement>& root, const char16_t* name) {
    return platform::as<T>(root->FindName(name));
  }

  platform::ScopedTestClock clock_{kNow};
  platform::net::ScopedConnectivityForTest offline_{std::nullopt};
  velkin_test::ScopedRecordingLauncher launcher_;
  velkin_test::GuiEndToEnd rig_;
  // After the rig: the driver takes the rig's UI dispatcher and makes a
  // clean window.
  std::optional<xaml::testing::XamlTestDriver> driver_;
  std::vector<std::string> posted_;
  String saved_language_;
};

}  // namespace screens_test
