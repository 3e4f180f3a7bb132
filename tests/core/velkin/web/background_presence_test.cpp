// Background presence over HTTPS: a session that never connects reports
// "away", "present" or the last report to a loopback HTTPS presence service,
// authenticated by the stored background push token.
#include <gtest/gtest.h>

#include "core/velkin/velkin_web_session.h"
#include "tests/core/velkin/web/web_test_support.h"

namespace {

using namespace velkin_web_test;
using velkin_test::HttpTestServer;

class VelkinBackgroundPresenceTest : public WebSessionFixture {
 protected:
  void SetUp() override {
    WebSessionFixture::SetUp();
    // A skip raised in the base SetUp ends that function but not this one, so the check keeps the
    // code below from using members such as pki_ that may not be ready.
    if (IsSkipped()) return;
    // The handler reads presenceStatus_ at each request, so a test can change the answer while the
    // server is running.
    presence_ = std::make_unique<HttpTestServer>(
        [this](const velkin_test::HttpRequestRecord&) {
          return HttpTestServer::Answer(presenceStatus_.load(), "{}");
        },
        pki_->ServerCert(), pki_->ServerKey());
    // The port is known once the server exists, and the sessions are created after SetUp, so they
    // start with this address.
    web_.presenceHost = Text("127.0.0.1:" + std::to_string(presence_->Port()));
  }
  // The base is torn down while the presence server still exists; the server goes last.
  void TearDown() override {
    WebSessionFixture::TearDown();
    presence_.reset();
  }

  platform::String Key(const std::shared_ptr<XOBRA_CVelkinIM>& s, const char16_t* name) {
    return (s->GetStorageKey() + XOBRA_CString(name)).ToPlatformString();
  }
  // A background session: never connected, its account's values stored.
  std::shared_ptr<XOBRA_CVelkinIM> Background(std::optional<int> requested, std::optional<int> bgStatus,
                                              const char16_t* token = u"w8:https://push.example/ch?a=b") {
    auto s = MakeSession(u"alice+mail@velkin.net", false);
    // An empty optional is written as null. All three values are written on each call, so nothing
    // left by an earlier case with the same login survives into the next one.
    auto number = [](std::optional<int> v) -> platform::Ref<platform::Object> {
      return v ? platform::box<std::int32_t>(*v) : nullptr;
    };
    settings_->SetValue(Key(s, u"background_push_notification_token"),
                        token ? platform::box(platform::String(token)) : nullptr);
    settings_->SetValue(Key(s, u"last_requested_status"), number(requested));
    settings_->SetValue(Key(s, u"last_background_task_status"), number(bgStatus));
    return s;
  }
  std::optional<int> StoredBgStatus(const std::shared_ptr<XOBRA_CVelkinIM>& s) {
    return platform::try_unbox<std::int32_t>(settings_->GetValue(Key(s, u"last_background_task_status")));
  }
  std::vector<std::string> Shows() {
    std::vector<std::string> shows;
    for (const auto& r : presence_->Requests()) {
      // "?show=" is six characters long, so "/x/presence?show=away" gives "away". A target without
      // it is kept whole, which makes a mismatch readable in the test output.
      const std::size_t at = r.target.find("?show=");
      shows.push_back(at == std::string::npos ? r.target : r.target.substr(at + 6));
    }
    return shows;
  }

  std::unique_ptr<HttpTestServer> presence_;
  // Atomic because the test writes it while the server's handler may be reading it.
  std::atomic<int> presenceStatus_{200};
};

// Change 0 reports "away" and stores 3; change 1 reports the requested status and stores that
// number, so requested 2 gives "status_dnd" and 2. When nothing is to be sent, SendStatus returns
// false and the stored value stays empty.
TEST_F(VelkinBackgroundPresenceTest, StatusChangesByTheTable) {
  struct Case {
    bool arm;
    std::optional<int> requested;
    int change;
    const char* show;  // nullptr: nothing is sent
    std::optional<int> stored;
  };
  const Case cases[] = {
      {false, 2, 0, "away", 3},       // do-not-disturb goes away
      {false, 6, 0, "away", 3},
      {false, std::nullopt, 0, "away", 3},  // nothing stored counts as online
      {true, 6, 0, nullptr, std::nullopt},  // Arm: never away
      {true, 6, 1, "online", 6},
      {false, 2, 1, "status_dnd", 2},
      {false, 4, 1, nullptr, std::nullopt},  // invisible
      {false, 1, 1, nullptr, std::nullopt},  // offline
      {false, 4, 0, nullptr, std::nullopt},
      {false, 0, 1, "online", 0},  // gray counts as visibly online
      {false, 5, 1, "online", 5},
      {false, 6, 2, nullptr, std::nullopt},  // unknown change
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "arm " << c.arm << " requested " << c.requested.value_or(-1) << " change "
                                      << c.change);
    // Set in each case and before the session is created, so an earlier Arm case has no effect on
    // the next.
    web_.armPackage = c.arm;
    auto s = Background(c.requested, std::nullopt);
    // All cases share one server, so the count is compared with the one taken just before the
    // call.
    const std::size_t before = presence_->RequestCount();
    EXPECT_EQ(s->SendStatus(c.change, stop_), c.show != nullptr);
    if (c.show) {
      // This must stop the test on failure, because back() on an empty list is undefined.
      ASSERT_EQ(presence_->RequestCount(), before + 1);
      EXPECT_EQ(Shows().back(), c.show);
    } else {
      EXPECT_EQ(presence_->RequestCount(), before);
    }
    EXPECT_EQ(StoredBgStatus(s), c.stored);
  }
}

TEST_F(VelkinBackgroundPresenceTest, TheAddressCarriesLoginAndTokenEncoded) {
  auto s = Background(6, std::nullopt);
  ASSERT_TRUE(s->SendStatus(1, stop_));
  const auto requests = presence_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // Login and token must each stay one path segment. Unencoded, the token's "/" would split the
  // path and its "?" would start the query early; here they become %2F and %3F, and the login's
  // "+" and "@" become %2B and %40.
  EXPECT_EQ(requests[0].target,
            "/alice%2Bmail%40velkin.net/session/instance/w8%3Ahttps%3A%2F%2Fpush.example%2Fch%3Fa%3Db"
            "/presence?show=online");
  // The session has loaded its requested status: it refuses a second report.
  EXPECT_FALSE(s->SendStatus(1, stop_));
  // Polling is refused as well, and the count below shows that neither call sent a request.
  EXPECT_FALSE(s->ValidateSession(stop_));
  EXPECT_EQ(presence_->RequestCount(), 1u);
}

// A stored background status wins over the requested one: requested 6 with background 3 gives
// "away". Without it the requested status is used, and with neither the report is "online". Unlike
// SendStatus, polling does send "offline" and "invisible".
TEST_F(VelkinBackgroundPresenceTest, StatusPollingRepeatsTheLastReport) {
  struct Case {
    std::optional<int> requested;
    std::optional<int> bgStatus;
    const char* show;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "online"},
      {2, std::nullopt, "status_dnd"},
      {6, 3, "away"},
      {6, 1, "offline"},
      {6, 4, "invisible"},
  };
  for (const Case& c : cases) {
    // Each case needs a new session, because one that has already reported refuses to report
    // again.
    auto s = Background(c.requested, c.bgStatus);
    const std::size_t before = presence_->RequestCount();
    EXPECT_TRUE(s->ValidateSession(stop_));
    ASSERT_EQ(presence_->RequestCount(), before + 1);
    EXPECT_EQ(Shows().back(), c.show);
  }
}

TEST_F(VelkinBackgroundPresenceTest, FailuresStoreNothing) {
  // No token: nothing is sent.
  auto noToken = Background(6, std::nullopt, nullptr);
  EXPECT_FALSE(noToken->SendStatus(0, stop_));
  EXPECT_EQ(presence_->RequestCount(), 0u);
  // Any answer but "200".
  presenceStatus_ = 500;
  auto refused = Background(6, std::nullopt);
  EXPECT_FALSE(refused->SendStatus(0, stop_));
  // The request did go out, so the false result comes from the answer and not from a missing
  // token.
  EXPECT_EQ(presence_->RequestCount(), 1u);
  // A status the service did not accept must not be stored, or later polling would repeat it as
  // the last report.
  EXPECT_EQ(StoredBgStatus(refused), std::nullopt);
  // The requested status changed in memory only.
  EXPECT_EQ(platform::try_unbox<std::int32_t>(settings_->GetValue(Key(refused, u"last_requested_status"))), 6);
  // A transfer that fails (no server there).
  web_.presenceHost = u"127.0.0.1:1";
  auto unreachable = Background(6, std::nullopt);
  EXPECT_FALSE(unreachable->SendStatus(1, stop_));
}

TEST_F(VelkinBackgroundPresenceTest, AConnectedSessionRefuses) {
  Login();
  EXPECT_FALSE(session_->SendStatus(1, stop_));
  EXPECT_FALSE(session_->ValidateSession(stop_));
  // The refusal comes before any request, not from the service's answer.
  EXPECT_EQ(presence_->RequestCount(), 0u);
}

}  // namespace
