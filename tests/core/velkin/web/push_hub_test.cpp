// The push channel and templates handed to the Velkin server and the push
// hub, the hub's exchanges and answer codes, and the logout's unsubscribe,
// against the loopback Velkin server and loopback HTTPS servers.
#include <gtest/gtest.h>

#include "core/runtime/containers/value_container.h"
#include "core/velkin/push_notification_subscriber.h"
#include "core/velkin/velkin_web_session.h"
#include "tests/core/velkin/web/web_test_support.h"

namespace {

using namespace velkin_web_test;
using velkin_test::HttpTestServer;
using velkin_test::LoopbackConnection;

// The bare channel address, as it stands in PushSettings. The Velkin server and the stored token
// carry it with "w8:" in front, while the hub gets it bare with the platform in a field of its
// own.
constexpr const char* kChannel = "https://push.example/ch?a=b";

// Each template has its own text, so a test can tell which one was sent where. The mail templates
// are present even when mail is false, so their absence from a packet shows that the session left
// them out.
platform::Ref<GUI::CValueContainer> PushSettings(bool mail) {
  auto c = platform::make<GUI::CValueContainer>();
  auto text = [&](const char16_t* key, const char16_t* value) {
    c->SetValue(platform::String(key), platform::box(platform::String(value)));
  };
  text(u"im_push_notification_url", u"https://push.example/ch?a=b");
  text(u"im_tile_template_small", u"<im-small/>");
  text(u"im_tile_template_wide", u"<im-wide/>");
  text(u"im_toast_template_with_image", u"<im-toast/>");
  text(u"call_tile_template_small", u"<call-small/>");
  text(u"call_tile_template_wide", u"<call-wide/>");
  text(u"call_toast_template_with_image", u"<call-toast/>");
  text(u"conference_tile_template_wide", u"<conf-wide/>");
  text(u"conference_toast_template_with_image", u"<conf-toast/>");
  c->SetValue(u"email_toast_notification_enabled", platform::box(mail));
  text(u"email_tile_template_small", u"<mail-small/>");
  text(u"email_tile_template_wide", u"<mail-wide/>");
  // The quotes and the "&" test both layers of encoding: the quotes must be escaped in the JSON,
  // and a bare "&" would end the form field early.
  text(u"email_toast_template_with_image", u"<mail-toast a=\"1&2\"/>");
  text(u"email_badge_template_small", u"<mail-badge/>");
  return c;
}

// The subscription as the hub must receive it, written out by hand.
std::string ExpectedSubscription() {
  // Compared as one string, so the order of the keys and the lack of spaces count too. In these
  // raw literals \" is a backslash and a quote, which is the JSON escape expected around 1&2.
  return R"([{"account":"alice+mail@velkin.net","platform":"w8","application":"velkin","count":"0",)"
         R"("token":"https://push.example/ch?a=b","status":0,"settings":{"ClientTimeZone":"GMT+0400",)"
         R"("profile":"production","client":{"locale":"ru_RU","version":"4.3.2.1","name":"velkin-test",)"
         R"("platform":"w8","model":"unknown","os_version":"8.0"},"badge":{"mode":"unread","status":"true"},)"
         R"("device_id":"dev-42","privacy":{"HideSender":false,"HideSubject":false,)"
         R"("NewMessageText":"New message"},"w8":{"tile":"true","toast":"true","w8":{"template_im_mail":)"
         R"({"tile_wide":"<mail-wide/>","toast":"<mail-toast a=\"1&2\"/>","badge":"<mail-badge/>"}}},)"
         R"("Filter":{"SocialNetwork":{"excludeList":[],"enabled":"false"},"Folder":{"filterList":[],)"
         R"("enabled":"false"},"Service":{"excludeList":[],"enabled":"false"}},"capabilities":)"
         R"({"can_mail":1,"can_velkin":1,"can_im_conference":1,"can_voice_call":1}}}])";
}

class VelkinPushHubTest : public WebSessionFixture {
 protected:
  // Needs an existing session_, so it is called after MakeSession or Login. The cookie is filed
  // under the hub's address, where the subscriber finds it without asking the server for a key.
  void CacheHubCookie(const char16_t* value) {
    CCookie cookie;
    cookie.m_name = u"Fenwo";
    cookie.m_value = value;
    session_->GetCookieCache()->Insert(Text(HubBase()), cookie);
  }
  // Waits for at least n requests; a test that needs exactly n checks the size itself.
  bool WaitHubRequests(std::size_t n) {
    return PumpUntil([&] { return HubRequests().size() >= n; });
  }
};

TEST_F(VelkinPushHubTest, MailOnSubscribesAndRegistersTheTemplatesWithTheServer) {
  Login();
  // One call starts two independent exchanges, one with the hub and one with the Velkin server.
  // Both are waited for, since either may finish first.
  ASSERT_TRUE(session_->SetPushNotificationUrl(PushSettings(true)));
  ASSERT_TRUE(WaitHubRequests(1));
  ASSERT_TRUE(velkin_->WaitForCount(DwexCode::kSetBackgroundToken, 1, 20000ms));

  const auto hub = HubRequests();
  ASSERT_EQ(hub.size(), 1u);
  EXPECT_EQ(hub[0].method, "POST");
  EXPECT_EQ(hub[0].target, "/hub/settings/v2/");
  EXPECT_EQ(hub[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(FormField(hub[0].body, "action"), "subscribe");
  EXPECT_EQ(FormField(hub[0].body, "params"), ExpectedSubscription());
  // No cookie was cached by the test, so "c1" is the one the session obtained itself. It travels
  // as a JSON array with one string.
  EXPECT_EQ(FormField(hub[0].body, "fenwo"), R"(["c1"])");
  // When subscribing, the device id goes inside the params JSON. It is a form field of its own in
  // the delete request.
  EXPECT_FALSE(FormField(hub[0].body, "device_id").has_value());
  // The small mail tile never goes to the hub.
  EXPECT_EQ(hub[0].body.find("mail-small"), std::string::npos);

  // The background token, stored per account and sent with the templates.
  auto token = platform::try_unbox<platform::String>(settings_->GetValue(
      (session_->GetStorageKey() + XOBRA_CString(u"background_push_notification_token")).ToPlatformString()));
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(platform::Utf16ToUtf8(token->View()), std::string("w8:") + kChannel);
  // Stays empty if no such packet is found, and then the searches below fail.
  std::string packet;
  for (const auto& p : velkin_->Packets()) {
    if (p.header.msg == DwexCode::kSetBackgroundToken) packet = p.body;
  }
  EXPECT_NE(packet.find(std::string("w8:") + kChannel), std::string::npos);
  EXPECT_NE(packet.find("<im-toast/>"), std::string::npos);
  EXPECT_NE(packet.find("<mail-badge/>"), std::string::npos);
  EXPECT_EQ(session_->GetLastPushSettings()->GetValue(u"im_push_notification_url") != nullptr, true);
}

TEST_F(VelkinPushHubTest, MailOffDeletesAtTheHubAndSendsNoMailTemplates) {
  Login();
  ASSERT_TRUE(session_->SetPushNotificationUrl(PushSettings(false)));
  ASSERT_TRUE(WaitHubRequests(1));
  ASSERT_TRUE(velkin_->WaitForCount(DwexCode::kSetBackgroundToken, 1, 20000ms));
  // The cookie array ["c1"] appears percent-encoded as %5B%22c1%22%5D, and there is no params
  // field, since a delete carries no subscription.
  const auto hub = HubRequests();
  // Written out by hand: the form as it goes on the wire.
  EXPECT_EQ(hub[0].body, "action=delete_settings&device_id=dev-42&fenwo=%5B%22c1%22%5D");
  for (const auto& p : velkin_->Packets()) {
    if (p.header.msg != DwexCode::kSetBackgroundToken) continue;
    EXPECT_NE(p.body.find("<im-toast/>"), std::string::npos);
    // All four mail templates contain "mail-", so one search covers them. The login contains
    // "mail@" and does not match.
    EXPECT_EQ(p.body.find("mail-"), std::string::npos);
  }
}

// Without a connection the call still returns true: the settings are kept, but no token is stored
// and nothing is sent.
TEST_F(VelkinPushHubTest, OfflineOnlyKeepsTheSettings) {
  session_ = MakeSession();
  const auto settings = PushSettings(true);
  EXPECT_TRUE(session_->SetPushNotificationUrl(settings));
  // Null is accepted too and must not replace the settings kept by the call before; the pointer
  // comparison below checks this.
  EXPECT_TRUE(session_->SetPushNotificationUrl(nullptr));
  // That nothing happens cannot be waited for, so the queue is pumped for a fixed time to give a
  // wrong request the chance to show up.
  PumpFor(200ms);
  EXPECT_EQ(session_->GetLastPushSettings().get(), settings.get());
  EXPECT_EQ(HubRequests().size(), 0u);
  // Counts accepted connections, which is stricter than counting requests: the hub was not even
  // contacted.
  EXPECT_EQ(hub_->AcceptedCount(), 0);
  EXPECT_EQ(settings_->GetValue(
                (session_->GetStorageKey() + XOBRA_CString(u"background_push_notification_token")).ToPlatformString()),
            nullptr);
}

TEST_F(VelkinPushHubTest, AnswerCodes) {
  session_ = MakeSession();
  // With a cookie in the cache the exchange can run although the session never connected.
  CacheHubCookie(u"k1");
  struct Case {
    std::string answer;
    platform::AsyncStatus status;
    platform::HRESULT error;
  };
  // Success takes status 200 and a top-level object whose "success" is the number 1; further
  // members are ignored. The string "1", an array around the object or a body that is not JSON
  // gives -5. The status is judged before the body, so a 500 with a good body gives -4.
  const Case cases[] = {
      {HttpTestServer::Answer(200, R"({"success":1})"), platform::AsyncStatus::Completed, 0},
      {HttpTestServer::Answer(200, R"({"success":1,"more":[1]})"), platform::AsyncStatus::Completed, 0},
      {HttpTestServer::Answer(200, R"({"success":0})"), platform::AsyncStatus::Error, -5},
      {HttpTestServer::Answer(200, R"({"success":"1"})"), platform::AsyncStatus::Error, -5},
      {HttpTestServer::Answer(200, R"([{"success":1}])"), platform::AsyncStatus::Error, -5},
      {HttpTestServer::Answer(200, "<html>error</html>"), platform::AsyncStatus::Error, -5},
      {HttpTestServer::Answer(500, R"({"success":1})"), platform::AsyncStatus::Error, -4},
      {"", platform::AsyncStatus::Error, -3},  // closed without an answer
  };
  std::size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    QueueHubAnswer(c.answer);
    auto subscriber = std::make_shared<СPushNotificationSubscriber>(session_, true);
    const ActionEnd end = PumpAction(subscriber->Run());
    EXPECT_EQ(end.status, c.status);
    if (c.status == platform::AsyncStatus::Error) {
      EXPECT_EQ(end.error, c.error);
    }
    // Exactly one request per case: none of these answers leads to a second try.
    EXPECT_EQ(HubRequests().size(), ++sent);
  }
  // Nothing else happened: the cookie stays, no key was asked for.
  EXPECT_EQ(Utf8(session_->GetCookieCache()->Find(Text(HubBase()))->m_value), "k1");
}

TEST_F(VelkinPushHubTest, NoCookieSendsNothing) {
  session_ = MakeSession();  // never connected: no key can be had
  auto subscriber = std::make_shared<СPushNotificationSubscriber>(session_, true);
  const ActionEnd end = PumpAction(subscriber->Run());
  EXPECT_EQ(end.status, platform::AsyncStatus::Error);
  EXPECT_EQ(end.error, СPushNotificationSubscriber::kNoCookie);
  EXPECT_EQ(hub_->AcceptedCount(), 0);
  // A session that is gone starts nothing.
  std::weak_ptr<XOBRA_CVelkinIM> weak = session_;
  // Both subscribers are still alive when the session is released, so the expired pointer below
  // proves that a subscriber does not keep its session alive. Run then returns null instead of an
  // action.
  auto orphan = std::make_shared<СPushNotificationSubscriber>(session_, false);
  session_.reset();
  ASSERT_TRUE(weak.expired());
  EXPECT_EQ(orphan->Run(), nullptr);
}

TEST_F(VelkinPushHubTest, StoppingTheCoreEndsAnExchangeInFlight) {
  // Declared before the server, whose handler reads it by reference, so it is destroyed after the
  // server.
  std::atomic<bool> release{false};
  velkin_test::HttpTestServer stalling(
      velkin_test::HttpTestServer::Serve([&](const velkin_test::HttpRequestRecord&, LoopbackConnection&) {
        // Holds the answer back until released, but for about 10 seconds at most (1000 times 10
        // ms), so a failed test cannot block the handler forever.
        for (int i = 0; i < 1000 && !release; ++i) std::this_thread::sleep_for(10ms);
      }),
      pki_->ServerCert(), pki_->ServerKey());
  // Must be set before the session is created, so that the session uses the stalling server from
  // the start.
  web_.pushHubUrl = Text(stalling.Base() + "/");
  session_ = MakeSession();
  CCookie cookie;
  cookie.m_name = u"Fenwo";
  cookie.m_value = u"k1";
  // Filed under the stalling server's address. CacheHubCookie would file it under the normal hub,
  // where this exchange does not look.
  session_->GetCookieCache()->Insert(web_.pushHubUrl, cookie);
  auto subscriber = std::make_shared<СPushNotificationSubscriber>(session_, true);
  auto action = subscriber->Run();
  ASSERT_NE(action, nullptr);
  // The stop must come after the request has reached the server; otherwise the test could pass on
  // an exchange that had not started.
  ASSERT_TRUE(PumpUntil([&] { return stalling.RequestCount() == 1; }));
  stop_->Set();
  // The 5 second limit is well below the handler's 10 seconds, so an end within it comes from the
  // stop and not from the server giving up.
  const ActionEnd end = WaitAction(action, 5000ms);
  release = true;
  EXPECT_EQ(end.status, platform::AsyncStatus::Error);
  EXPECT_EQ(end.error, СPushNotificationSubscriber::kTransferFailed);
}

TEST_F(VelkinPushHubTest, RefusedCookieIsRefreshedOnce) {
  Login();
  CacheHubCookie(u"stale");
  // One refusal is queued, so the repeated request gets the hub's normal answer and the action
  // completes.
  QueueHubAnswer(HttpTestServer::Answer(401, "no"));
  auto subscriber = std::make_shared<СPushNotificationSubscriber>(session_, false);
  const ActionEnd end = PumpAction(subscriber->Run());
  EXPECT_EQ(end.status, platform::AsyncStatus::Completed);
  const auto hub = HubRequests();
  ASSERT_EQ(hub.size(), 2u);
  EXPECT_EQ(FormField(hub[0].body, "fenwo"), R"(["stale"])");
  EXPECT_EQ(FormField(hub[1].body, "fenwo"), R"(["c1"])");
  // The refusal led to a single request for a new key, and the new cookie replaced the stale one
  // in the cache.
  EXPECT_EQ(velkin_->Count(DwexCode::kGetFENWOSession), 1);
  EXPECT_EQ(Utf8(session_->GetCookieCache()->Find(Text(HubBase()))->m_value), "c1");

  // A second refusal is the end: reported as a bad status.
  QueueHubAnswer(HttpTestServer::Answer(403, "no"));
  QueueHubAnswer(HttpTestServer::Answer(403, "no"));
  auto again = std::make_shared<СPushNotificationSubscriber>(session_, false);
  const ActionEnd second = PumpAction(again->Run());
  EXPECT_EQ(second.status, platform::AsyncStatus::Error);
  EXPECT_EQ(second.error, СPushNotificationSubscriber::kBadStatus);
  EXPECT_EQ(HubRequests().size(), 4u);
}

// Two calls make two delete requests; they are not merged. The cached cookie is enough, so this
// works on a session that never connected.
TEST_F(VelkinPushHubTest, LogoutWithACachedCookieDeletesOncePerCall) {
  session_ = MakeSession();
  CacheHubCookie(u"k1");
  EXPECT_TRUE(session_->RegisterPushHub());
  EXPECT_TRUE(session_->RegisterPushHub());
  ASSERT_TRUE(WaitHubRequests(2));
  for (const auto& r : HubRequests()) {
    EXPECT_EQ(r.target, "/hub/settings/v2/");
    EXPECT_EQ(r.body, "action=delete_settings&device_id=dev-42&fenwo=%5B%22k1%22%5D");
  }
  // Later cookie requests of this session are cancelled.
  platform::task<CCookiePtr> later = session_->GetFenwoCookieAsync(u"https://other.example/");
  // get() would block the pumping thread on an unfinished task, so the test first pumps until the
  // task is done.
  ASSERT_TRUE(PumpUntil([&] { return later.is_done(); }));
  EXPECT_THROW(later.get(), platform::task_canceled);
}

// Here the cookie must first be fetched from the server. The cancelling of later cookie requests
// must not hit the one this unsubscribe itself depends on.
TEST_F(VelkinPushHubTest, LogoutWithoutACachedCookieStillUnsubscribes) {
  Login();
  EXPECT_TRUE(session_->RegisterPushHub());
  ASSERT_TRUE(WaitHubRequests(1));
  EXPECT_EQ(velkin_->Count(DwexCode::kGetFENWOSession), 1);
  EXPECT_EQ(HubRequests()[0].body, "action=delete_settings&device_id=dev-42&fenwo=%5B%22c1%22%5D");
}

TEST_F(VelkinPushHubTest, LogoutOfflineWithoutACookieSendsNothing) {
  session_ = MakeSession();
  // True does not mean that anything was sent: without a connection no key can be had, and the
  // unsubscribe is dropped silently.
  EXPECT_TRUE(session_->RegisterPushHub());
  PumpFor(300ms);
  EXPECT_EQ(hub_->AcceptedCount(), 0);
}

}  // namespace
