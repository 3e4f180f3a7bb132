// The main screen's suites: a UI loop with the real GUI dispatcher over a
// recording core, accounts signed in as the core reports them, the signed
// link requests that reached the core and their answers, and the root
// frame's pages.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GUI/app/app.h"
#include "GUI/app/gui_dispatcher.h"
#include "GUI/app/gui_request.h"
#include "GUI/main/active_pages.h"
#include "GUI/main/web_viewer_page.h"
#include "GUI/model/im_container.h"
#include "platform/core/box.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window.h"
#include "tests/support/fake_push_channels.h"
#include "tests/support/gui/recording_root_dispatcher.h"
#include "platform/resources/string_resources.h"
#include "tests/support/recording_launcher.h"

namespace main_screen_test {

using GUI::WebViewerPage;
using GUI::WebViewerParams;
using platform::make;
using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
using Container = Ref<GUI::CValueContainer>;

inline std::string Text(const Container& c, const char16_t* key) {
  auto v = c ? c->GetValue(key) : nullptr;
  auto s = v ? platform::try_unbox<String>(v) : std::nullopt;
  return s ? s->ToUtf8() : "<none>";
}
inline Container Sub(const Container& c, const char16_t* key) {
  return c ? platform::as<GUI::CValueContainer>(c->GetValue(key)) : nullptr;
}

class MainScreenTest : public ::testing::Test {
 protected:
  // The resource loader is shared beyond this fixture, so its language is saved before it is
  // overridden, and the cache is cleared so that texts already loaded in another language are not
  // reused.
  MainScreenTest() {
    // The packaged English texts.
    saved_language_ = platform::resources::ResourceLoader::Default().Language();
    platform::resources::ResourceLoader::Default().Language(u"en-US");
    platform::resources::ResourceLoader::Default().ClearCache();
    GUI::CGUIDispatcher::Parts parts;
    // The dispatcher gets a pointer into this fixture, which holds because root_ is declared
    // before dispatcher_ and so is destroyed after the fixture's own reference to it.
    parts.rootDispatcher = [this] { return &root_; };
    dispatcher_ = std::make_shared<GUI::CGUIDispatcher>(nullptr, driver_.Dispatcher(), parts);
    GUI::SetGUIDispatcher(dispatcher_);
  }
  // Queued UI work is drained first, while the dispatcher is still registered for it to use. Only
  // then are the global dispatcher and the language put back.
  ~MainScreenTest() override {
    driver_.RunIdle();
    GUI::SetGUIDispatcher(nullptr);
    platform::resources::ResourceLoader::Default().Language(saved_language_);
    platform::resources::ResourceLoader::Default().ClearCache();
  }

  // Accounts (login, protocol) as the core reports its sessions.
  void SignIn(std::vector<std::pair<const char16_t*, const char16_t*>> accounts) {
    auto sessions = make<GUI::CValueContainer>();
    int n = 1;
    for (const auto& [login, protocol] : accounts) {
      auto record = make<GUI::CValueContainer>();
      record->SetValue(u"login", platform::box(String(login)));
      record->SetValue(u"protocol", platform::box(String(protocol)));
      auto session = make<GUI::CValueContainer>();
      session->SetValue(u"im_login_data", record);
      // Keys count from one within each call: two accounts become im1 and im2, and a second call
      // starts at im1 again. The suffix is a single character, so it is a digit for up to nine
      // accounts.
      sessions->SetValue(String(u"im" + std::u16string(1, static_cast<char16_t>(u'0' + n++))), session);
    }
    dispatcher_->GetIMContainer()->AddIM(sessions);
  }
  // The signed-link requests that reached the core since the last call.
  std::vector<Container> Sent() {
    // The UI loop runs first so that anything it posts to the root dispatcher is there for
    // RunPosted.
    driver_.RunIdle();
    root_.RunPosted();
    auto sent = root_.Of("OnGuiRequest");
    // Drops every recorded call, not just the requests returned, so take any other expectations on
    // root_.calls before calling Sent().
    root_.calls.clear();
    return sent;
  }
  void AnswerWith(const Container& sent, const char16_t* url) {
    auto answer = make<GUI::CValueContainer>();
    // The answer carries the id of the request it belongs to, so sent must be a non-null
    // container, normally one returned by Sent().
    answer->SetValue(GUI::kGuiRequestId, sent->GetValue(GUI::kGuiRequestId));
    answer->SetValue(u"operation_url_signed_target", platform::box(String(url)));
    GUI::RouteGuiRequestResult(*dispatcher_->GetRequestList(), answer);
    driver_.RunIdle();
  }
  Ref<xaml::controls::Frame> Frame() { return dispatcher_->GetActivePages()->GetRootFrame(); }
  Ref<WebViewerPage> Shown() { return platform::as<WebViewerPage>(Frame()->Content()); }
  // The page shown for a parameter made here.
  Ref<WebViewerPage> Open(const char16_t* url, const char16_t* title, const char16_t* mail = nullptr) {
    auto params = make<WebViewerParams>();
    if (url) params->Url(make<platform::Uri>(String(url)));
    if (title) params->Title(title);
    if (mail) params->MailId(mail);
    Frame()->Navigate(String(GUI::kWebViewerPageType), params);
    driver_.RunIdle();
    return Shown();
  }
  static bool Visible(const Ref<xaml::UIElement>& e) { return e->Visibility() == xaml::Visibility::Visible; }

  // Declared first so that it outlives the other members, which are destroyed in reverse order.
  xaml::testing::XamlTestDriver driver_;
  platform::String saved_language_;
  velkin_test::ScopedFakePushChannels push_;
  velkin_test::ScopedRecordingLauncher launcher_;
  velkin_test::RecordingRootDispatcher root_;
  std::shared_ptr<GUI::CGUIDispatcher> dispatcher_;
  // Built before the constructor body runs, so the App already exists when the dispatcher is
  // created and registered.
  Ref<GUI::App> app_ = make<GUI::App>(nullptr);
};


}  // namespace main_screen_test
