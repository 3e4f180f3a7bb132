// The session base's status state machine: Connect, the connection
// outcomes, the login and the requested and background-task statuses.
#include <gtest/gtest.h>

#include "session_test_support.h"

namespace {

using namespace session_test;

// Moves a session between offline, connecting and the online statuses and checks each step from
// both sides: the session's own state and the reports the dispatcher recorded. Connect starts a
// connection thread and leaves the session connecting; NotifyContactsStatuses completes the login
// and takes the requested status, if it is an online one. The OnConnectionState calls and
// NotifyStatusChanged play the connection's outcomes. The tables use bare status codes: 0 gray, 1
// offline, 3 away, 4 invisible, 6 online, 8 connecting.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { session = TestSession::Create(root.Get(), &dispatcher); }

  // Connects and completes a login with `requested` as the requested status.
  void LogIn(std::int32_t requested = XOBRA_CIMUserStatus::kOnline) {
    // Has to be set for the login to leave connecting: Connect does not store the status it is
    // given, and without a requested one the session stays at 8.
    session->SetRequestedStatus(Status(requested));
    // A failed ASSERT here ends only this helper, not the test that called it.
    ASSERT_TRUE(session->Connect(Status(requested)));
    ASSERT_TRUE(session->NotifyContactsStatuses());
    // Tests that use LogIn then count only the reports made after the login.
    dispatcher.Clear();
  }

  // A new store for each test keeps a requested status saved by one from being read by another.
  std::shared_ptr<ValueStore> store = std::make_shared<ValueStore>();
  ScopedStore scopedStore{store};
  RootQueue root;
  RecordingDispatcher dispatcher;
  std::shared_ptr<TestSession> session;
};

TEST_F(SessionTest, StartsOfflineWithoutErrors) {
  EXPECT_EQ(session->GetCurrentStatus()->GetCode(), XOBRA_CIMUserStatus::kOffline);
  EXPECT_EQ(session->GetRequestedStatusRecord(), nullptr);
  EXPECT_EQ(session->GetErrorCode(), 0);
  EXPECT_EQ(session->GetErrorDetail(), 0);
  EXPECT_EQ(session->GetConnectionThread(), nullptr);
  // The key is the login, three # signs and the protocol; the names of the session's settings are
  // appended straight to it.
  EXPECT_EQ(Str(session->GetStorageKey()), u"user###velkin");
  EXPECT_EQ(XOBRA_GetSessionCalls(session.get()), static_cast<XOBRA_IIMSessionCalls*>(session.get()));
}

TEST_F(SessionTest, ConnectWithoutLoginRecordFails) {
  // The last argument leaves out the login record. Without it there is no storage key, and Connect
  // gives up before any thread or report is made.
  auto noLogin = TestSession::Create(root.Get(), &dispatcher, false);
  EXPECT_FALSE(noLogin->Connect(Status(XOBRA_CIMUserStatus::kOnline)));
  EXPECT_TRUE(noLogin->GetStorageKey().IsEmpty());
  EXPECT_TRUE(noLogin->threads.empty());
  EXPECT_TRUE(dispatcher.Reports().empty());
}

TEST_F(SessionTest, ConnectWithCurrentStatusChangesNothing) {
  // A new session is already offline, so this asks for the status it holds.
  EXPECT_FALSE(session->Connect(Status(XOBRA_CIMUserStatus::kOffline)));
  EXPECT_TRUE(dispatcher.Reports().empty());
  EXPECT_FALSE(session->Connect(nullptr));
}

TEST_F(SessionTest, ConnectOnlineWhileOfflineReportsOnlyConnecting) {
  EXPECT_TRUE(session->Connect(Status(XOBRA_CIMUserStatus::kOnline)));
  EXPECT_EQ(session->GetCurrentStatus()->GetCode(), XOBRA_CIMUserStatus::kConnecting);
  // The connecting report (with the error code), then WriteStatus.
  EXPECT_EQ(SelfStatusCodes(dispatcher), (std::vector<std::int32_t>{8, 8}));
  const auto reports = dispatcher.Reports("OnSelfStatus");
  EXPECT_EQ(reports[0].session, session.get());
  EXPECT_EQ(Value<std::int32_t>(reports[0].container, u"im_error_code"), 0);
  EXPECT_FALSE(Has(reports[1].container, u"im_error_code"));
  for (const Report& r : reports) {
    // The login data is checked before use because both reports, not only the first, must name the
    // account.
    ASSERT_TRUE(Nested(r.container, u"im_login_data"));
    EXPECT_EQ(Text(Nested(r.container, u"im_login_data"), u"login"), u"user");
    EXPECT_EQ(Text(Nested(r.container, u"im_login_data"), u"protocol"), u"velkin");
  }
  ASSERT_EQ(session->threads.size(), 1u);
  EXPECT_EQ(session->GetConnectionThread(), session->threads[0]);
  EXPECT_TRUE(session->threads[0]->IsStarted());
  EXPECT_EQ(session->threads[0]->GetSession(), session);
  EXPECT_EQ(session->threads[0]->GetRootQueue(), root.Get());
  // Connect does not store the requested status.
  EXPECT_TRUE(store->Writes().empty());
  // The connection was started above, so it is ended before the fixture goes away.
  session->Disconnect();
}

TEST_F(SessionTest, ConnectCases) {
  struct Case {
    std::int32_t current;  // reached through the session's own steps
    std::int32_t given;
    // False appears only where the session is asked for the status it already holds. True does not
    // promise a change: offline asked for connecting returns true and starts nothing.
    bool result;
    std::int32_t after;
    bool threadStarted;
  } cases[] = {
      {1, 8, true, 1, false},  // offline, asked for connecting: nothing
      {1, 4, true, 8, true},   // invisible is online-like
      {8, 6, true, 8, false},  // already connecting
      {8, 1, true, 1, false},  // connecting, asked for offline
      {6, 3, true, 3, false},  // online to away: applied on the connection
      {6, 6, false, 6, false},
  };
  for (const Case& c : cases) {
    auto s = TestSession::Create(root.Get(), &dispatcher);
    // Connect alone reaches connecting. Getting to 6 also takes a requested status, set before the
    // login is completed.
    if (c.current == 8) {
      ASSERT_TRUE(s->Connect(Status(6)));
    }
    if (c.current == 6) {
      s->SetRequestedStatus(Status(6));
      ASSERT_TRUE(s->Connect(Status(6)));
      s->NotifyContactsStatuses();
    }
    ASSERT_EQ(s->GetCurrentStatus()->GetCode(), c.current);
    // Counted after the setup, which itself starts a thread for 8 and 6. From 6 to 3 the count is
    // 1 before and 1 after, so no new thread is seen.
    const std::size_t threadsBefore = s->threads.size();
    EXPECT_EQ(s->Connect(Status(c.given)), c.result) << c.current << "->" << c.given;
    EXPECT_EQ(s->GetCurrentStatus()->GetCode(), c.after) << c.current << "->" << c.given;
    EXPECT_EQ(s->threads.size() > threadsBefore, c.threadStarted) << c.current << "->" << c.given;
    s->Disconnect();
  }
}

TEST_F(SessionTest, ConnectOtherOnlineStatusAppliesIt) {
  LogIn();
  // The login has already applied the requested status once, so the list is emptied to show only
  // what Connect applies.
  session->applied.clear();
  auto away = Status(XOBRA_CIMUserStatus::kAway);
  EXPECT_TRUE(session->Connect(away));
  EXPECT_EQ(session->applied, (std::vector<std::int32_t>{3}));
  // Compares pointers: the session holds the very object it was given, not just one with the same
  // code.
  EXPECT_EQ(session->GetCurrentStatus(), away);
  // The same connection goes on and nothing is reported.
  EXPECT_EQ(session->threads.size(), 1u);
  EXPECT_TRUE(dispatcher.Reports().empty());
  session->Disconnect();
}

TEST_F(SessionTest, ConnectOfflineWhileOnlineTakesContactsOffline) {
  auto gray = session->AddListedContact(u"gray", XOBRA_CIMUserStatus::kGray);
  auto online = session->AddListedContact(u"online", XOBRA_CIMUserStatus::kOnline);
  auto away = session->AddListedContact(u"away", XOBRA_CIMUserStatus::kAway);
  LogIn();
  // Kept here because the session lets go of its thread when it goes offline, and the test still
  // has to see that it was stopped.
  auto thread = session->threads.at(0);

  EXPECT_TRUE(session->Connect(Status(XOBRA_CIMUserStatus::kOffline)));
  EXPECT_EQ(session->logouts, 1);
  EXPECT_EQ(session->stops, 1);
  EXPECT_EQ(session->resets, 1);
  EXPECT_TRUE(thread->IsStopped());
  EXPECT_EQ(session->GetConnectionThread(), nullptr);
  // A gray contact keeps its code 0; only those with a known status are set to offline.
  EXPECT_EQ(gray->GetStatus()->GetCode(), 0);
  EXPECT_EQ(online->GetStatus()->GetCode(), 1);
  EXPECT_EQ(away->GetStatus()->GetCode(), 1);
  // The list is saved once in mode 1, the mode that writes both contacts and services.
  EXPECT_EQ(session->saves, (std::vector<std::int32_t>{1}));
  EXPECT_EQ(SelfStatusCodes(dispatcher), (std::vector<std::int32_t>{1}));
}

TEST_F(SessionTest, ConnectionErrorReconnects) {
  ASSERT_TRUE(session->Connect(Status(XOBRA_CIMUserStatus::kOnline)));
  auto first = session->threads.at(0);
  dispatcher.Clear();

  // The argument is the error detail, while the error code 3 comes from the method itself.
  EXPECT_TRUE(session->OnConnectionState3(77));
  EXPECT_EQ(session->GetErrorCode(), 3);
  EXPECT_EQ(session->GetErrorDetail(), 77);
  EXPECT_EQ(session->logouts, 1);
  EXPECT_EQ(session->stops, 1);
  EXPECT_TRUE(first->IsStopped());
  // Two threads in all: the first was stopped, and the session started the second by itself,
  // without another Connect from the test.
  ASSERT_EQ(session->threads.size(), 2u);
  EXPECT_TRUE(session->threads[1]->IsStarted());
  // The new thread is given the detail of the error that ended the one before it.
  EXPECT_EQ(session->threads[1]->GetErrorDetail(), 77);
  EXPECT_EQ(session->GetCurrentStatus()->GetCode(), XOBRA_CIMUserStatus::kConnecting);
  // Offline and connecting with error 3, then two WriteStatus reports.
  const auto reports = dispatcher.Reports("OnSelfStatus");
  EXPECT_EQ(SelfStatusCodes(dispatcher), (std::vector<std::int32_t>{1, 8, 8, 8}));
  EXPECT_EQ(Value<std::int32_t>(reports[0].container, u"im_error_code"), 3);
  EXPECT_EQ(Value<std::int32_t>(reports[1].container, u"im_error_code"), 3);
  // The logout counted above is part of reconnecting, so the dispatcher is not told that the
  // account logged out.
  EXPECT_TRUE(dispatcher.Reports("OnLoggedOut").empty());
  session->Disconnect();
}

TEST_F(SessionTest, LoginFailuresLogOut) {
  struct Case {
    // A pointer to the member function lets both outcomes run through the same checks; they differ
    // only in the error code they leave.
    bool (XOBRA_CIM::*outcome)();
    std::int32_t error;
  } cases[] = {{&XOBRA_CIM::OnConnectionState2, 2}, {&XOBRA_CIM::OnConnectionState1, 1}};
  for (const Case& c : cases) {
    auto s = TestSession::Create(root.Get(), &dispatcher);
    ASSERT_TRUE(s->Connect(Status(XOBRA_CIMUserStatus::kOnline)));
    // Removes the reports of Connect, so exactly one status report, the offline one, is left to
    // count.
    dispatcher.Clear();
    EXPECT_TRUE(((*s).*c.outcome)());
    EXPECT_EQ(s->GetErrorCode(), c.error);
    EXPECT_EQ(s->GetCurrentStatus()->GetCode(), XOBRA_CIMUserStatus::kOffline);
    EXPECT_EQ(s->GetConnectionThread(), nullptr);
    EXPECT_TRUE(s->threads.at(0)->IsStopped());
    EXPECT_EQ(s->logouts, 1);
    EXPECT_EQ(s->stops, 1);
    const auto statuses = dispatcher.Reports("OnSelfStatus");
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(Value<std::int32_t>(statuses[0].container, u"im_error_code"), c.error);
    // Unlike the connection error with code 3, these outcomes end the session's attempt: the
    // logout is reported, with the same error code as the status.
    const auto loggedOut = dispatcher.Reports("OnLoggedOut");
    ASSERT_EQ(loggedOut.size(), 1u);
    EXPECT_EQ(loggedOut[0].session, s.get());
    EXPECT_EQ(Value<std::int32_t>(loggedOut[0].container, u"im_error_code"), c.error);
    EXPECT_TRUE(Nested(loggedOut[0].container, u"im_login_data"));
    // No new connection is started.
    EXPECT_EQ(s->threads.size(), 1u);
  }
}

TEST_F(SessionTest, ReconnectingReportsConnectingAndKeepsTheThread) {
  LogIn();
  auto thread = session->GetConnectionThread();
  // Despite its name this call marks a reconnection: it sets error 4 and returns the session to
  // connecting, while the thread goes on running.
  EXPECT_TRUE(session->NotifyStatusChanged());
  EXPECT_EQ(session->GetErrorCode(), 4);
  EXPECT_EQ(session->GetCurrentStatus()->GetCode(), XOBRA_CIMUserStatus::kConnecting);
  EXPECT_EQ(session->GetConnectionThread(), thread);
  EXPECT_FALSE(std::static_pointer_cast<TestConnectionThread>(thread)->IsStopped());
  const auto reports = dispatcher.Reports("OnSelfStatus");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(Value<std::int32_t>(reports[0].container, u"im_error_code"), 4);
  // A second change to the same status is not reported.
  EXPECT_TRUE(session->NotifyStatusChanged());
  EXPECT_EQ(dispatcher.Reports("OnSelfStatus").size(), 1u);
  session->Disconnect();
}

TEST_F(SessionTest, DisconnectKeepsErrorCode) {
  ASSERT_TRUE(session->Connect(Status(XOBRA_CIMUserStatus::kOnline)));
  session->NotifyStatusChanged();
  session->Disconnect();
  EXPECT_EQ(session->GetCurrentStatus()->GetCode(), XOBRA_CIMUserStatus::kOffline);
  // The 4 left by NotifyStatusChanged is not reset by Disconnect; a completed login does reset the
  // error.
  EXPECT_EQ(session->GetErrorCode(), 4);
  EXPECT_EQ(session->stops, 1);
  // Disconnect stops the connection without a logout, whereas Connect with offline on a logged-in
  // session does both.
  EXPECT_EQ(session->logouts, 0);
}

TEST_F(SessionTest, LoginTakesOnlineRequestedStatus) {
  struct Case {
    std::int32_t requested;  // -1: none
    // Online, away and invisible are taken over. With offline, connecting or no requested status,
    // the session stays at 8 even though the login call returns true.
    std::int32_t after;
  } cases[] = {{6, 6}, {3, 3}, {4, 4}, {1, 8}, {8, 8}, {-1, 8}};
  for (const Case& c : cases) {
    auto s = TestSession::Create(root.Get(), &dispatcher);
    ASSERT_TRUE(s->Connect(Status(XOBRA_CIMUserStatus::kOnline)));
    if (c.requested >= 0) {
      auto requested = Status(c.requested);
      // The title and the flags are set to see that the report carries the whole requested status
      // and not just its code.
      requested->SetTitle(XOBRA_CString(u"busy"));
      requested->SetFeatureFlags(5);
      s->SetRequestedStatus(requested);
    }
    dispatcher.Clear();
    EXPECT_TRUE(s->NotifyContactsStatuses());
    EXPECT_EQ(s->GetCurrentStatus()->GetCode(), c.after) << c.requested;
    const auto reports = dispatcher.Reports("OnSelfStatus");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(Value<std::int32_t>(reports[0].container, u"status_id"), c.after);
    EXPECT_FALSE(Has(reports[0].container, u"im_error_code"));
    const bool taken = c.requested >= 0 && c.requested != 1 && c.requested != 8;
    if (taken) {
      EXPECT_EQ(Text(reports[0].container, u"status_title"), u"busy");
      EXPECT_EQ(Value<std::uint32_t>(reports[0].container, u"contact_features_flags"), 5u);
    }
    // OnLoggedIn applied the requested status on the connection.
    EXPECT_EQ(s->applied.size(), c.requested >= 0 ? 1u : 0u);
    s->Disconnect();
  }
}

TEST_F(SessionTest, LoginReportsContactsThatAreNotOffline) {
  session->AddListedContact(u"gray", XOBRA_CIMUserStatus::kGray);
  session->AddListedContact(u"offline", XOBRA_CIMUserStatus::kOffline);
  session->AddListedContact(u"dnd", XOBRA_CIMUserStatus::kDnd);
  ASSERT_TRUE(session->Connect(Status(XOBRA_CIMUserStatus::kOnline)));
  dispatcher.Clear();
  // Fetched before the login, so the test holds the event that this login completes.
  auto completed = session->GetLoginCompletedEvent();
  EXPECT_TRUE(session->NotifyContactsStatuses());

  // A list never saved is not fresh.
  EXPECT_EQ(session->refreshes, 1);
  const auto reports = dispatcher.Reports("OnContactsStatuses");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].session, session.get());
  EXPECT_TRUE(Nested(reports[0].container, u"im_login_data"));
  auto list = platform::as<GUI::CObjectsCustomList>(reports[0].container->GetValue(u"contacts_statuses_list"));
  ASSERT_TRUE(list);
  std::vector<std::u16string> logins;
  // First and Next walk the list until a null item; each item wraps its contact in a nested
  // container.
  for (auto item = list->First(); item; item = list->Next()) {
    auto contact = Nested(platform::as<GUI::CValueContainer>(item), u"contact");
    logins.push_back(Text(contact, u"login"));
  }
  // Only the offline contact is left out, so gray is reported as well. The order is not the one in
  // which the contacts were added.
  EXPECT_EQ(logins, (std::vector<std::u16string>{u"dnd", u"gray"}));
  // The login-completed event was set to true.
  EXPECT_TRUE(platform::task<bool>(completed).get());
  session->Disconnect();
}

TEST_F(SessionTest, LoginClearsTheErrorOfTheReconnection) {
  ASSERT_TRUE(session->Connect(Status(XOBRA_CIMUserStatus::kOnline)));
  // Leaves error 3 with detail 5 and a new connection under way, which the login on the next line
  // completes.
  session->OnConnectionState3(5);
  session->NotifyContactsStatuses();
  EXPECT_EQ(session->GetErrorCode(), 0);
  EXPECT_EQ(session->GetErrorDetail(), 0);
  dispatcher.Clear();
  session->Connect(Status(XOBRA_CIMUserStatus::kOffline));
  const auto reports = dispatcher.Reports("OnSelfStatus");
  ASSERT_EQ(reports.size(), 1u);
  // Going offline later reports 0; a 3 kept from the reconnection would show up here.
  EXPECT_EQ(Value<std::int32_t>(reports[0].container, u"im_error_code"), 0);
}

TEST_F(SessionTest, RequestedStatusIsKeptInSettings) {
  EXPECT_TRUE(session->GetRequestedStatusRecord() == nullptr);
  session->Reconnect();
  // Nothing stored: connects with 6 (online).
  ASSERT_TRUE(session->GetRequestedStatusRecord());
  EXPECT_EQ(session->GetRequestedStatusRecord()->GetCode(), XOBRA_CIMUserStatus::kOnline);
  EXPECT_EQ(session->GetCurrentStatus()->GetCode(), XOBRA_CIMUserStatus::kConnecting);
  session->Disconnect();

  auto away = Status(XOBRA_CIMUserStatus::kAway);
  session->SetRequestedStatus(away);
  EXPECT_EQ(session->GetRequestedStatusRecord(), away);
  // The setting's name follows the storage key with no separator between them.
  const std::u16string key = u"user###velkinlast_requested_status";
  ASSERT_TRUE(store->Holds(key));
  EXPECT_EQ(platform::unbox<std::int32_t>(store->GetValue(platform::String(key))), 3);

  // A new session over the same store has no record of its own, so the away status it gets can
  // only come from the setting.
  auto other = TestSession::Create(root.Get(), &dispatcher);
  // Called for its effect: it reads the stored code into the record that the next line checks.
  other->GetRequestedStatus();
  EXPECT_EQ(other->GetRequestedStatusRecord()->GetCode(), XOBRA_CIMUserStatus::kAway);
  // Reconnect connects with a copy of the requested status.
  other->Reconnect();
  EXPECT_NE(other->GetRequestedStatusRecord(), nullptr);
  other->NotifyContactsStatuses();
  // Away rather than 6 shows that Reconnect used the stored status and not its fallback.
  EXPECT_EQ(other->GetCurrentStatus()->GetCode(), XOBRA_CIMUserStatus::kAway);
  other->Disconnect();
}

TEST_F(SessionTest, BackgroundTaskStatusIsClearedAtLogin) {
  const std::u16string key = u"user###velkinlast_background_task_status";
  EXPECT_EQ(session->GetBgTaskStatus(), nullptr);
  // Stored under its own key, apart from the requested status.
  session->SetBgTaskStatus(Status(XOBRA_CIMUserStatus::kInvisible));
  ASSERT_TRUE(store->Holds(key));
  ASSERT_TRUE(session->GetBgTaskStatus());
  EXPECT_EQ(session->GetBgTaskStatus()->GetCode(), XOBRA_CIMUserStatus::kInvisible);

  ASSERT_TRUE(session->Connect(Status(XOBRA_CIMUserStatus::kOnline)));
  session->NotifyContactsStatuses();
  // The login removes the stored value itself, so a later session would not find it either.
  EXPECT_FALSE(store->Holds(key));
  EXPECT_EQ(session->GetBgTaskStatus(), nullptr);
  session->Disconnect();
}

TEST_F(SessionTest, WithoutRootQueueOrDispatcherNothingConnects) {
  // A dispatcher of its own, so that the empty report list speaks only for the session without a
  // queue.
  RecordingDispatcher other;
  auto noQueue = TestSession::Create(nullptr, &other);
  // Connect returns true even here, so callers cannot take its result as a sign that a connection
  // was started; the status stays offline.
  EXPECT_TRUE(noQueue->Connect(Status(XOBRA_CIMUserStatus::kOnline)));
  EXPECT_TRUE(noQueue->threads.empty());
  EXPECT_EQ(noQueue->GetCurrentStatus()->GetCode(), XOBRA_CIMUserStatus::kOffline);
  EXPECT_TRUE(other.Reports().empty());

  auto noDispatcher = TestSession::Create(root.Get(), nullptr);
  EXPECT_TRUE(noDispatcher->Connect(Status(XOBRA_CIMUserStatus::kOnline)));
  EXPECT_TRUE(noDispatcher->threads.empty());
  // With no dispatcher to pass the result to, the call returns false.
  EXPECT_FALSE(noDispatcher->ReportRequestResult(std::make_shared<XOBRA_CBaseOperationData>(platform::Guid())));
}

TEST_F(SessionTest, SessionWithoutSharedOperationsDoesNothing) {
  // Bare gives both factory methods a null result, and is never handed shared operations such as
  // TestSession::Create sets up.
  class Bare : public XOBRA_CIM {
   public:
    std::shared_ptr<XOBRA_CCLContact> CreateContact(std::shared_ptr<XOBRA_CIMUserStatus>) override { return nullptr; }
    std::shared_ptr<XOBRA_CIMUserStatus> CreateUserStatus(std::int32_t) override { return nullptr; }
  };
  auto bare = std::make_shared<Bare>();
  EXPECT_FALSE(bare->Connect(Status(6)));
  EXPECT_TRUE(bare->GetStorageKey().IsEmpty());
  // The session must still have a status object to ask, although Bare's CreateUserStatus returns
  // null.
  EXPECT_EQ(bare->GetCurrentStatus()->GetCode(), XOBRA_CIMUserStatus::kOffline);
  EXPECT_TRUE(bare->SignOut());
  EXPECT_TRUE(bare->GetCancellationToken().IsCancelled());
}

}  // namespace
