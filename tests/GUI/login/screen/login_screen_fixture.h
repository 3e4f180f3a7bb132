// The login screens' fixture: the real GUI dispatcher and root dispatcher
// (GuiEndToEnd), the test driver's window and clock, the packaged English
// texts, the real login page and add-connectors page made by the frame, a
// recording page for the pages the screens navigate to, and a recording
// browser launcher.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GUI/login/add_connectors_page.h"
#include "GUI/login/login_control.h"
#include "GUI/login/login_page.h"
#include "GUI/model/im_container.h"
#include "platform/resources/string_resources.h"
#include "platform/system/launcher.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window.h"
#include "tests/support/gui/gui_end_to_end.h"

namespace login_screen_test {

namespace xaml = platform::xaml;
using platform::make;
using platform::Ref;
using platform::String;

// A page the screens navigate to: keeps its navigation parameter.
class TargetPage : public xaml::controls::Page {
 public:
  Ref<platform::Object> parameter;

 protected:
  void OnNavigatedTo(const Ref<xaml::navigation::NavigationEventArgs>& e) override { parameter = e->Parameter(); }
};

class RecordingLauncher : public platform::system::ILauncherBackend {
 public:
  bool Launch(const platform::Uri& uri) override {
    std::lock_guard<std::mutex> g(lock_);
    launched_.push_back(uri.AbsoluteUri().ToUtf8());
    return true;
  }
  std::vector<std::string> Launched() {
    std::lock_guard<std::mutex> g(lock_);
    return launched_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> launched_;
};

class LoginScreenTest : public ::testing::Test {
 protected:
  LoginScreenTest() {
    saved_language_ = platform::resources::ResourceLoader::Default().Language();
    platform::resources::ResourceLoader::Default().Language(u"en-US");
    platform::resources::ResourceLoader::Default().ClearCache();
    xaml::TypeActivator::Register(GUI::kLoginPageType, [] { return make<GUI::LoginPage>(); });
    xaml::TypeActivator::Register(GUI::kAddConnectorsPageType, [] { return make<GUI::AddConnectorsPage>(); });
    for (const char16_t* page : {GUI::kExternalLoginPageType, GUI::kTazuPhoneRegistrationPageType, u"GUI.Elsewhere"}) {
      xaml::TypeActivator::Register(page, [] { return make<TargetPage>(); });
    }
    platform::system::Launcher::SetBackend(launcher_);
    platform::ui::viewmanagement::ApplicationView::SetUnsnapAllowedForTest(true);
  }
  ~LoginScreenTest() override {
    platform::system::Launcher::SetBackend(nullptr);
    rig_.Settle();
    platform::resources::ResourceLoader::Default().Language(saved_language_);
    platform::resources::ResourceLoader::Default().ClearCache();
  }

  Ref<xaml::controls::Frame> Frame() { return rig_.Gui().GetActivePages()->GetRootFrame(); }
  Ref<GUI::LoginPage> Page() { return platform::as<GUI::LoginPage>(Frame()->Content()); }
  Ref<TargetPage> Target() { return platform::as<TargetPage>(Frame()->Content()); }
  Ref<GUI::CRootLogins> Stored() { return rig_.Gui().GetIMContainer()->RootLogins(); }

  // A stored login of `protocol` in the GUI's list.
  Ref<GUI::CLoginData> AddStored(const char16_t* login, const char16_t* nick = u"", bool active = false,
                                 const char16_t* password = u"", const char16_t* protocol = u"velkin") {
    auto record = Stored()->CreateLoginData(protocol);
    record->Login(login);
    record->Nick(nick);
    record->Active(active);
    record->Password(password);
    Stored()->Logins()->Append(record);
    return record;
  }

  // Shows a fresh login page.
  Ref<GUI::LoginPage> ShowLoginPage() {
    Frame()->Navigate(String(GUI::kLoginPageType), nullptr);
    rig_.Settle();
    driver_.RunIdle();
    return Page();
  }

  // Runs both sides and the window's loop until `done()` or the bound.
  bool PumpWindowUntil(const std::function<bool()>& done,
                       std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    return rig_.PumpUntil(
        [&] {
          driver_.RunIdle();
          return done();
        },
        bound);
  }

  velkin_test::GuiEndToEnd rig_;
  xaml::testing::XamlTestDriver driver_;
  std::shared_ptr<RecordingLauncher> launcher_ = std::make_shared<RecordingLauncher>();
  String saved_language_;
};

}  // namespace login_screen_test
