// The seven task classes, loaded from the built library through the host's
// TaskLibrary: activation by name, the session step over stored logins, the
// presence requests both networks send, the away tasks' tests, Cancel, and
// the push task's toast.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/net/connectivity.h"
#include "Umbrel/task_frame.h"
#include "tests/Umbrel/host/umbrel_test_support.h"

namespace {

using namespace umbrel_test;
using platform::background::CLASS_E_CLASSNOTAVAILABLE;

// Runs the task classes directly from the library, without registrations or triggers, and judges
// them by their result, the requests the two test servers logged and the values left in the
// settings store. A typical test stores logins and settings, notes a server's request count, runs
// a task and looks at what was added. The server logs grow through a whole test, which is why the
// tables of cases compare against a count taken before each run.
constexpr const char16_t* kClasses[] = {
    u"Umbrel.CAddedToLockScreenTask", u"Umbrel.CRemovedFromLockScreenTask", u"Umbrel.CUserPresentTask",
    u"Umbrel.CUserStatusPollingTask", u"Umbrel.CUserAwayTask",            u"Umbrel.CUserAwayTimerTask",
    u"Umbrel.CPushNotificationTask",
};

using UmbrelActivationTest = UmbrelFixture;

TEST_F(UmbrelActivationTest, EachNameGivesItsClassAndNoOtherNameDoes) {
  for (const char16_t* name : kClasses) {
    SCOPED_TRACE(platform::Utf16ToUtf8(name));
    // Starts as a failure so that S_OK has to come from the call; the loop for unknown names
    // starts from S_OK for the same reason.
    platform::HRESULT hr = platform::E_FAIL;
    auto factory = library_->GetActivationFactory(name, &hr);
    ASSERT_TRUE(factory);
    EXPECT_EQ(hr, platform::S_OK);
    auto task = factory->ActivateInstance();
    ASSERT_TRUE(task);
    EXPECT_EQ(task->GetRuntimeClassName(), String(name));
  }
  // The whole name must match exactly: another prefix, other letter case or one extra character at
  // the end is refused.
  for (const char16_t* name : {u"Other.CUserAwayTask", u"umbrel.cuserawaytask", u"Umbrel.CUserAwayTask2", u""}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(name));
    platform::HRESULT hr = platform::S_OK;
    EXPECT_FALSE(library_->GetActivationFactory(name, &hr));
    EXPECT_EQ(hr, CLASS_E_CLASSNOTAVAILABLE);
  }
}

// A factory holds the library just as a task does. The factory is dropped first, so the second
// S_FALSE is owed to the task alone.
TEST_F(UmbrelActivationTest, UnloadsOnlyWhenNoObjectLives) {
  auto factory = library_->GetActivationFactory(u"Umbrel.CUserAwayTask");
  EXPECT_EQ(library_->CanUnloadNow(), platform::S_FALSE);
  auto task = factory->ActivateInstance();
  factory = nullptr;
  EXPECT_EQ(library_->CanUnloadNow(), platform::S_FALSE);
  EXPECT_FALSE(library_->TryUnload());
  EXPECT_TRUE(library_->IsLoaded());
  task = nullptr;
  EXPECT_EQ(library_->CanUnloadNow(), platform::S_OK);
  EXPECT_TRUE(library_->TryUnload());
  EXPECT_FALSE(library_->IsLoaded());
  // The refused TryUnload must not have closed anything, so the count is 1 and not 2.
  EXPECT_EQ(library_->CloseCount(), 1);
}

// ---- the session step ----

using UmbrelSessionStepTest = UmbrelFixture;

TEST_F(UmbrelSessionStepTest, StoredLoginsDecideTheActiveSession) {
  struct Case {
    const char* what;
    std::optional<Stored> logins;
    std::vector<std::string> tazuPaths;  // what the user-present run sent
  };
  // "none stored" has to stay first: it skips StoreLogins, so after another case it would run with
  // that case's logins.
  const Case cases[] = {
      {"none stored", std::nullopt, {}},
      {"two, the second active", Stored{.velkin = true, .tazu = true, .tazuActive = true}, {"/presence/setState"}},
      {"two, none active", Stored{.velkin = true, .tazu = true}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.logins) StoreLogins(*c.logins);
    // With a push token in place, the lack of a Velkin request comes from the inactive session and
    // not from a missing token.
    Value(VelkinKey("background_push_notification_token"), platform::box(String(u"tok")));
    const std::size_t before = tazu_->RequestCount();
    EXPECT_EQ(Run(u"Umbrel.CUserPresentTask"), platform::S_OK);
    auto paths = TazuPaths();
    // Drops the requests of earlier cases, leaving those of this run.
    paths.erase(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(paths, c.tazuPaths);
    EXPECT_EQ(presence_->RequestCount(), 0u);  // the Velkin session is never the active one here
  }
}

TEST_F(UmbrelSessionStepTest, LockScreenTasksConnectNowhere) {
  // An active login and a token are stored, so a task that did take the session step would have
  // something to connect with.
  StoreLogins({.velkin = true, .velkinActive = true, .tazu = true});
  Value(VelkinKey("background_push_notification_token"), platform::box(String(u"tok")));
  for (const char16_t* name : {u"Umbrel.CAddedToLockScreenTask", u"Umbrel.CRemovedFromLockScreenTask"}) {
    auto task = Make(name);
    EXPECT_EQ(Run(task), platform::S_OK);
    // The same object is run twice, so a second Run must succeed as well.
    EXPECT_EQ(Run(task), platform::S_OK);
  }
  EXPECT_EQ(Connections(), 0);
}

// ---- presence ----

using UmbrelPresenceTest = UmbrelFixture;

TEST_F(UmbrelPresenceTest, VelkinPresenceByTheStoredValues) {
  struct Case {
    const char* what;
    const char16_t* task;
    std::optional<int> requested, bg;
    bool token;
    int status;                      // the service's answer
    std::vector<std::string> shows;  // what it received
    std::optional<int> recorded;     // "last_background_task_status" afterwards
  };
  // With no requested status the task shows "online" and records 6. Requested 4 or 1 sends
  // nothing, and 2 gives "status_dnd". The status is recorded only after a good answer: the 500
  // case sends its request but leaves no record.
  const Case cases[] = {
      {"nothing stored", u"Umbrel.CUserPresentTask", std::nullopt, std::nullopt, true, 200, {"online"}, 6},
      {"requested invisible", u"Umbrel.CUserPresentTask", 4, std::nullopt, true, 200, {}, std::nullopt},
      {"requested offline", u"Umbrel.CUserPresentTask", 1, std::nullopt, true, 200, {}, std::nullopt},
      {"polling after away", u"Umbrel.CUserStatusPollingTask", 6, 3, true, 200, {"away"}, 3},
      {"no push token", u"Umbrel.CUserPresentTask", std::nullopt, std::nullopt, false, 200, {}, std::nullopt},
      {"an answer 500", u"Umbrel.CUserPresentTask", 2, std::nullopt, true, 500, {"status_dnd"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Has to start the stored values over for each case: the first leaves a recorded 6, yet the
    // second expects none.
    VelkinAccount(c.requested, c.bg, c.token);
    presenceStatus_ = c.status;
    const std::size_t before = presence_->RequestCount();
    EXPECT_EQ(Run(c.task), platform::S_OK);
    auto shows = Shows();
    shows.erase(shows.begin(), shows.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(shows, c.shows);
    EXPECT_EQ(Number(VelkinKey("last_background_task_status")), c.recorded);
  }
  // The address carries login and token, percent-encoded.
  ASSERT_FALSE(presence_->Requests().empty());
  // The first request is that of the first case. "@" becomes %40 and the "/" inside the token %2F,
  // which would otherwise split the token into two path segments.
  EXPECT_EQ(presence_->Requests()[0].target, "/alice%40velkin.net/session/instance/tok%2F1/presence?show=online");
}

TEST_F(UmbrelPresenceTest, TazuStateNamesAndValidateSession) {
  tazu_->SetReply("/presence/setState", velkin_test::TazuReply::Xml(velkin_test::TazuTestServer::Envelope(200, "<data/>")));
  tazu_->SetReply("/aim/validateSid", velkin_test::TazuReply::Xml(velkin_test::TazuTestServer::Envelope(200, "<data/>")));
  StoreLogins({.tazu = true, .tazuActive = true});
  struct Case {
    const char16_t* task;
    std::optional<int> requested;
    const char* path;
    const char* view;  // the set-state's "view", nullptr for none
  };
  // The user-present task turns 6, 2 and 3 into "online", "na" and "away". The away task sends
  // "away" although 6 was requested, and polling with 4 only validates the session, without a
  // view.
  const Case cases[] = {
      {u"Umbrel.CUserPresentTask", 6, "/presence/setState", "online"},
      {u"Umbrel.CUserPresentTask", 2, "/presence/setState", "na"},
      {u"Umbrel.CUserPresentTask", 3, "/presence/setState", "away"},
      {u"Umbrel.CUserAwayTask", 6, "/presence/setState", "away"},
      {u"Umbrel.CUserStatusPollingTask", 4, "/aim/validateSid", nullptr},
  };
  // The away task sends nothing without a connection, so its case needs a level set.
  platform::net::ScopedConnectivityForTest online(platform::net::NetworkConnectivityLevel::InternetAccess);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.view ? c.view : ""));
    Value(TazuKey("last_requested_status"), Int(c.requested));
    const std::size_t before = tazu_->RequestCount();
    EXPECT_EQ(Run(c.task), platform::S_OK);
    const auto requests = tazu_->Requests();
    // Exactly one request per run, which also makes back() the one this run sent.
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().path, c.path);
    if (c.view) EXPECT_EQ(requests.back().Decoded("view"), c.view);
  }
}

// ---- the away tasks ----

using UmbrelAwayTest = UmbrelFixture;

TEST_F(UmbrelAwayTest, AwayTaskByConnectivity) {
  using Level = platform::net::NetworkConnectivityLevel;
  struct Case {
    std::optional<Level> level;
    bool sent;
  };
  // The away task needs a level above None; LocalAccess is already enough. An unknown level counts
  // as no connection.
  const Case cases[] = {{std::nullopt, false}, {Level::None, false}, {Level::LocalAccess, true},
                        {Level::ConstrainedInternetAccess, true}, {Level::InternetAccess, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level ? static_cast<int>(*c.level) : -1);
    VelkinAccount(6);
    platform::net::ScopedConnectivityForTest connectivity(c.level);
    const std::size_t before = presence_->RequestCount();
    EXPECT_EQ(Run(u"Umbrel.CUserAwayTask"), platform::S_OK);
    EXPECT_EQ(presence_->RequestCount(), before + (c.sent ? 1 : 0));
    // 3 is the status recorded for away; a run that sent nothing leaves no record.
    EXPECT_EQ(Number(VelkinKey("last_background_task_status")), c.sent ? std::optional<int>(3) : std::nullopt);
  }
}

TEST_F(UmbrelAwayTest, TimerTaskByTheActivityStamp) {
  constexpr std::int64_t kNow = platform::Clock::UnixSecondsToTicks(1'800'000'000);
  constexpr std::int64_t kSecond = platform::Clock::kTicksPerSecond;
  platform::ScopedTestClock clock(kNow);
  struct Case {
    const char* what;
    Ref<platform::Object> stamp;
    platform::HRESULT result;
    bool sent;
  };
  // The limit is inclusive: exactly 900 seconds since the stamp sends, one tick less does not. A
  // future stamp gives a negative age and sends nothing. A missing stamp is a quiet success, while
  // a value of another type, even an Int32, fails the run with E_NOINTERFACE.
  const Case cases[] = {
      {"899.9999999 s ago", platform::box<std::int64_t>(kNow - 900 * kSecond + 1), platform::S_OK, false},
      {"900 s ago", platform::box<std::int64_t>(kNow - 900 * kSecond), platform::S_OK, true},
      {"nothing stored", nullptr, platform::S_OK, false},
      {"an Int32", platform::box<std::int32_t>(1), platform::E_NOINTERFACE, false},
      {"a string", platform::box(String(u"1")), platform::E_NOINTERFACE, false},
      {"in the future", platform::box<std::int64_t>(kNow + 3600 * kSecond), platform::S_OK, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VelkinAccount(6);
    // A null stamp has to displace the one from the case before, which is 900 seconds old and
    // would send again.
    Value("last_app_activity_time", c.stamp);
    const std::size_t before = presence_->RequestCount();
    EXPECT_EQ(Run(u"Umbrel.CUserAwayTimerTask"), c.result);
    EXPECT_EQ(presence_->RequestCount(), before + (c.sent ? 1 : 0));
  }
  // Across all six cases one request was sent, from the 900-second case.
  EXPECT_EQ(Shows(), std::vector<std::string>{"away"});
}

// ---- Cancel ----

using UmbrelCancelTest = UmbrelFixture;

// Reaches Cancel, which the tests call on CTask. A cast to a reference throws std::bad_cast on a
// mismatch instead of giving null, and the result is valid only while the caller's Ref keeps the
// task alive.
Umbrel::CTask& Task(const Ref<IBackgroundTask>& task) { return dynamic_cast<Umbrel::CTask&>(*task); }

TEST_F(UmbrelCancelTest, CancelBeforeOrDuringTheRequestEndsIt) {
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "before Run" : "during the request");
    VelkinAccount();
    // The service accepts the connection but holds back its answer, so the request is still open
    // when Cancel arrives.
    stall_ = true;
    auto task = Make(u"Umbrel.CUserPresentTask");
    // Taken before the canceller starts, so that a higher count means this run's request has
    // arrived.
    const std::size_t accepted = static_cast<std::size_t>(presence_->AcceptedCount());
    if (before) Task(task).Cancel(nullptr, 0);
    std::thread canceller;
    if (!before) {
      canceller = std::thread([&] {
        // Cancel once the request has reached the stalled service.
        for (int i = 0; i < 1000 && static_cast<std::size_t>(presence_->AcceptedCount()) == accepted; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Reached even if the loop gives up after about 5 seconds (1000 waits of 5 ms), so Run
        // still gets its Cancel and the count check after the join decides.
        Task(task).Cancel(nullptr, 0);
        Task(task).Cancel(nullptr, 0);  // a second Cancel changes nothing
      });
    }
    EXPECT_EQ(Run(task), platform::S_OK);
    if (canceller.joinable()) {
      canceller.join();
      EXPECT_GT(static_cast<std::size_t>(presence_->AcceptedCount()), accepted);  // cancelled while it waited
    }
    // A cancelled run ends with S_OK yet must not record a status that the service never
    // confirmed.
    EXPECT_EQ(Number(VelkinKey("last_background_task_status")), std::nullopt);
    stall_ = false;
  }
}

TEST_F(UmbrelCancelTest, LockScreenTasksIgnoreCancel) {
  StoreLogins({.velkin = true, .velkinActive = true});
  for (const char16_t* name : {u"Umbrel.CAddedToLockScreenTask", u"Umbrel.CRemovedFromLockScreenTask"}) {
    auto task = Make(name);
    // Cancelled before Run, the point at which the user-present task would give up its request;
    // these tasks have none to end.
    Task(task).Cancel(nullptr, 0);
    EXPECT_EQ(Run(task), platform::S_OK);
  }
  EXPECT_EQ(Connections(), 0);
}

// ---- the push task ----

using UmbrelPushTest = UmbrelFixture;

// No login is stored, so the toast must not depend on a session, and the run must open no
// connection.
TEST_F(UmbrelPushTest, ShowsTheFixedTextToast) {
  auto task = Make(u"Umbrel.CPushNotificationTask");
  Task(task).Cancel(nullptr, 0);  // changes nothing
  EXPECT_EQ(Run(task), platform::S_OK);
  const auto log = platform::notifications::NotificationLog::Get();
  ASSERT_EQ(log.toasts.size(), 1u);
  // Compares the whole XML, so a change to the template, the attributes or the text shows up here.
  EXPECT_EQ(log.toasts[0],
            String(u"<toast><visual><binding template=\"ToastText01\"><text id=\"1\">CPushNotificationTask::Run</text>"
                   u"</binding></visual></toast>"));
  EXPECT_EQ(Connections(), 0);
}

TEST_F(UmbrelPushTest, AFailingNotifierIsAFailedRunWithoutToast) {
  platform::notifications::NotificationLog::FailCallsForTest(true);
  EXPECT_LT(Run(u"Umbrel.CPushNotificationTask"), 0);
  // The switch is static and would carry over into later tests. The check above is an EXPECT, so
  // this line is reached even when it fails.
  platform::notifications::NotificationLog::FailCallsForTest(false);
  EXPECT_EQ(platform::notifications::NotificationLog::Get().toasts_shown, 0u);
}

}  // namespace

namespace {

using namespace umbrel_test;

// Two runs at once, each on a host thread of its own with its own IM
// container; they share only the settings store (checked for races under
// ThreadSanitizer).
TEST_F(UmbrelPresenceTest, TwoRunsAtOnceEachWithItsOwnContainer) {
  VelkinAccount(6);
  platform::net::ScopedConnectivityForTest online(platform::net::NetworkConnectivityLevel::InternetAccess);
  // Both tasks are made before either thread starts, so that only the runs overlap.
  auto present = Make(u"Umbrel.CUserPresentTask");
  auto away = Make(u"Umbrel.CUserAwayTask");
  std::thread first([&] { EXPECT_EQ(Run(present), platform::S_OK); });
  std::thread second([&] { EXPECT_EQ(Run(away), platform::S_OK); });
  first.join();
  second.join();
  auto shows = Shows();
  // Either run may reach the service first, so the order is removed before comparing.
  std::sort(shows.begin(), shows.end());
  EXPECT_EQ(shows, (std::vector<std::string>{"away", "online"}));
}

}  // namespace
