// Helpers of the tile and toast tests: a GUI dispatcher whose settings and
// window flag the test sets (the flag reads false until first reported, as
// in the real dispatcher), a recording notification backend, and contacts
// of real accounts.
#pragma once

#include <memory>
#include <optional>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/tiles.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/model/im_container.h"
#include "GUI/settings/settings.h"
#include "platform/notifications/notifications.h"
#include "platform/xaml/window.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/recording_notification_backend.h"

namespace toast_test {

class TestSettings : public GUI::CSettings {
 public:
  void Sounds(bool on) { enable_sounds_ = on; }
  void Mail(bool on) { enable_email_notifications_ = on; }
};

class ToastDispatcher : public velkin_test::FakeGuiDispatcher {
 public:
  platform::Ref<GUI::CSettings> GetSettings() override { return settings; }
  bool IsWindowVisible() const override { return visible.value_or(false); }
  void SetWindowVisible(bool v) override { visible = v; }

  platform::Ref<TestSettings> settings = platform::make<TestSettings>();
  std::optional<bool> visible;  // not reported yet
};

// Installs the dispatcher, a fresh window in the full-screen view state, a
// recording backend and a CTiles on the dispatcher's hub.
class ToastFixture {
 public:
  ToastFixture() {
    GUI::SetGUIDispatcher(gui);
    platform::xaml::Window::ResetCurrentForTest();
    platform::ui::viewmanagement::ApplicationView::SetValueForTest(
        platform::ui::viewmanagement::ApplicationViewState::FullScreenLandscape);
    tiles = platform::make<GUI::CTiles>(gui->GetNotificationManager());
  }
  ~ToastFixture() {
    // A window left with content outlives the layout's thread state at exit.
    platform::xaml::Window::ResetCurrentForTest();
    platform::ui::viewmanagement::ApplicationView::SetValueForTest(
        platform::ui::viewmanagement::ApplicationViewState::FullScreenLandscape);
    GUI::SetGUIDispatcher(nullptr);
  }

  platform::Ref<CGUINotificationManager> Hub() const { return gui->GetNotificationManager(); }
  static std::vector<platform::String> Toasts() { return platform::notifications::NotificationLog::Get().toasts; }

  velkin_test::ScopedNotificationBackend backend;
  std::shared_ptr<ToastDispatcher> gui = std::make_shared<ToastDispatcher>();
  platform::Ref<GUI::CTiles> tiles;
};

// A contact of `account` with `login` and `nick`.
inline platform::Ref<GUI::CContact> MakeContact(const platform::Ref<GUI::CBaseIM>& account, const char16_t* login,
                                                const char16_t* nick = u"") {
  auto contact = account->CreateContact();
  contact->Login(login);
  if (nick && *nick) contact->Nick(nick);
  return contact;
}

// Makes the container's accounts from (protocol, login) pairs, in order.
inline std::vector<platform::Ref<GUI::CBaseIM>> AddAccounts(
    GUI::CIMContainer& ims, const std::vector<std::pair<const char16_t*, const char16_t*>>& logins) {
  auto sessions = platform::make<GUI::CValueContainer>();
  int n = 0;
  for (const auto& [protocol, login] : logins) {
    auto record = platform::make<GUI::CValueContainer>();
    record->SetValue(u"protocol", platform::box(platform::String(protocol)));
    record->SetValue(u"login", platform::box(platform::String(login)));
    auto session = platform::make<GUI::CValueContainer>();
    session->SetValue(u"im_login_data", platform::Ref<platform::Object>(record));
    const std::string key = "im" + std::to_string(n++);
    sessions->SetValue(platform::String::FromUtf8(key), platform::Ref<platform::Object>(session));
  }
  ims.AddIM(sessions);
  return ims.GetIMs();
}

// A contact of `account`'s contacts tree (group "friends").
inline platform::Ref<GUI::CContact> AddListedContact(const platform::Ref<GUI::CBaseIM>& account, const char16_t* login) {
  auto tree = account->GetContacts();
  if (!tree->FindGroup(u"friends")) {
    auto group = platform::make<GUI::CGroup>(u"friends");
    group->IM(account);
    tree->AddGroup(group);
  }
  auto contact = MakeContact(account, login);
  tree->SetContact(u"friends", contact);
  return contact;
}

}  // namespace toast_test
