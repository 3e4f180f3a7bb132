// The accounts' push-channel publication end to end: each account's channel
// request waits in the push fake; once it has a channel the account posts
// its record through the real GUI dispatcher to the real root dispatcher,
// whose IM container hands it to the account's test session. The session
// keeps what it got: the keys are checked exactly, and "im_login_data"
// holds the login and the protocol only (no password, nothing else of the
// stored login).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "GUI/app/notification_manager.h"
#include "GUI/login/root_logins.h"
#include "GUI/model/base_im.h"
#include "GUI/model/event_args.h"
#include "GUI/model/im_container.h"
#include "GUI/settings/settings.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "tests/support/fake_push_channels.h"
#include "tests/support/gui/gui_end_to_end.h"
#include "tests/support/gui/scoped_string_table.h"

namespace {

using platform::Ref;
using platform::String;
using velkin_test::GuiEndToEnd;
using Container = Ref<GUI::CValueContainer>;
using Keys = std::vector<std::u16string>;

// The product network's record with e-mail notifications on: its 14
// entries, then what publishing adds.
const Keys kVelkinKeys = [] {
  Keys keys = {u"im_push_notification_url",
               u"im_tile_template_small",
               u"im_tile_template_wide",
               u"im_toast_template_with_image",
               u"call_tile_template_small",
               u"call_tile_template_wide",
               u"call_toast_template_with_image",
               u"email_tile_template_small",
               u"email_tile_template_wide",
               u"email_toast_template_with_image",
               u"email_badge_template_small",
               u"email_toast_notification_enabled",
               u"conference_tile_template_wide",
               u"conference_toast_template_with_image",
               u"im_login_data",
               u"enable_sounds"};
  std::sort(keys.begin(), keys.end());
  return keys;
}();

// The second network's record: the channel and its 32 parameters, then what
// publishing adds.
const Keys kTazuKeys = [] {
  Keys keys = {u"im_push_notification_url", u"im_push_notification_url_params", u"im_login_data", u"enable_sounds"};
  std::sort(keys.begin(), keys.end());
  return keys;
}();

// What a session got, copied on the root thread.
struct Published {
  Keys keys;
  Keys login_keys;
  std::u16string login, protocol, url;
  std::optional<bool> sounds;
  std::size_t params = 0;
};

class PushPublicationEndToEndTest : public ::testing::Test {
 protected:
  PushPublicationEndToEndTest() { strings_.Write("en-US", {{"call_state_incoming", "Incoming call"}}); }

  // Logs `login` in on `protocol` with its password kept; the account's
  // channel request waits in the fake.
  void SignIn(const char16_t* login, const char16_t* protocol) {
    rig_.Start();
    rig_.SignIn(login, protocol, true);
    session_ = rig_.Session(login, protocol);
    ASSERT_TRUE(session_);
    tag_ = session_->Tag() + ":";
    ASSERT_EQ(push_->RequestCount(), 1u);
    EXPECT_EQ(Count("SetPushNotificationUrl"), 0u);  // nothing before a channel
    const std::int64_t expiry = platform::Clock::NowTicks() + 3600 * platform::Clock::kTicksPerSecond;
    ASSERT_TRUE(push_->CompleteNext(u"https://push.example/channel", expiry));
    rig_.Settle();
  }
  // Turns a notification setting off as the settings page does.
  void SoundsOff() {
    rig_.Gui().GetSettings()->EnableSounds(false);  // raises the hub's EnableSounds
    rig_.Settle();
  }
  void EmailNotificationsOff() {
    rig_.Gui().GetSettings()->EnableEmailNotifications(false);  // raises the hub's event
    rig_.Settle();
  }

  // What the session got last.
  Published What() {
    Published out;
    rig_.OnRoot([&] {
      const Container& c = session_->lastPushRequest;
      if (!c) return;
      out.keys = container_test::Keys(c);
      auto login = container_test::Nested(c, u"im_login_data");
      out.login_keys = container_test::Keys(login);
      out.login = container_test::Text(login, u"login");
      out.protocol = container_test::Text(login, u"protocol");
      out.url = container_test::Text(c, u"im_push_notification_url");
      out.sounds = platform::try_unbox<bool>(c->GetValue(u"enable_sounds"));
      out.params = session_->lastPushParams ? session_->lastPushParams->size() : 0;
    });
    return out;
  }
  // How often the session logged `what`.
  std::size_t Count(const std::string& what) {
    const auto all = rig_.Log().Events();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), tag_ + what));
  }

  velkin_test::ScopedStringTable strings_;
  // Before the rig: the accounts' channel requests wait in the fake.
  velkin_test::ScopedFakePushChannels push_;
  GuiEndToEnd rig_;
  std::shared_ptr<container_test::TestSession> session_;
  std::string tag_;
};

TEST_F(PushPublicationEndToEndTest, TheProductNetworksRecordCarriesLoginAndProtocolOnly) {
  ASSERT_NO_FATAL_FAILURE(SignIn(u"ann", u"velkin"));
  Published got = What();
  EXPECT_EQ(got.keys, kVelkinKeys);
  EXPECT_EQ(got.login_keys, (Keys{u"login", u"protocol"}));
  EXPECT_EQ(got.login, u"ann");
  EXPECT_EQ(got.protocol, u"velkin");
  EXPECT_EQ(got.url, u"https://push.example/channel");
  EXPECT_EQ(got.sounds, true);
  EXPECT_EQ(got.params, 0u);
  EXPECT_EQ(Count("SetPushNotificationUrl"), 1u);

  SoundsOff();
  EXPECT_EQ(Count("SetPushNotificationUrl"), 2u);
  got = What();
  EXPECT_EQ(got.sounds, false);
  EXPECT_EQ(got.keys, kVelkinKeys);
  EXPECT_EQ(got.login_keys, (Keys{u"login", u"protocol"}));

  // Without e-mail notifications: 10 entries, then login data and sounds.
  EmailNotificationsOff();
  EXPECT_EQ(Count("SetPushNotificationUrl"), 3u);
  got = What();
  EXPECT_EQ(got.keys.size(), 12u);
  EXPECT_EQ(std::count(got.keys.begin(), got.keys.end(), u"email_toast_notification_enabled"), 1);
  EXPECT_EQ(std::count(got.keys.begin(), got.keys.end(), u"email_badge_template_small"), 0);
}

TEST_F(PushPublicationEndToEndTest, TheSecondNetworksRecordCarriesLoginAndProtocolOnly) {
  ASSERT_NO_FATAL_FAILURE(SignIn(u"123", u"tazu"));
  Published got = What();
  EXPECT_EQ(got.keys, kTazuKeys);
  EXPECT_EQ(got.login_keys, (Keys{u"login", u"protocol"}));
  EXPECT_EQ(got.login, u"123");
  EXPECT_EQ(got.protocol, u"tazu");
  EXPECT_EQ(got.url, u"https://push.example/channel");
  EXPECT_EQ(got.sounds, true);
  EXPECT_EQ(got.params, 32u);  // the core took every parameter
  EXPECT_EQ(Count("SetPushNotificationParams:32"), 1u);

  SoundsOff();
  EXPECT_EQ(Count("SetPushNotificationUrl"), 2u);
  got = What();
  EXPECT_EQ(got.sounds, false);
  EXPECT_EQ(got.keys, kTazuKeys);
  EXPECT_EQ(got.login_keys, (Keys{u"login", u"protocol"}));

  // E-mail notifications concern the product network only.
  EmailNotificationsOff();
  EXPECT_EQ(Count("SetPushNotificationUrl"), 2u);
}

}  // namespace
