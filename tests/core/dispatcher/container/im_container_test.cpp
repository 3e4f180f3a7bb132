// The IM container and the root dispatcher's operations, end to end: the
// GUI's containers posted through IGuiRootDispatcher::Post, the sessions
// made by the login records' factories, the GUI's events in order.
#include <algorithm>
#include <tuple>
#include <utility>

#include "container_test_support.h"
#include "core/dispatcher/background_task_manager.h"

namespace {

using namespace container_test;

// Start is left to each test, because some have to fill the store before the root runs.
class IMContainerTest : public ContainerFixture {};

// ---- start and the stored logins ----

TEST_F(IMContainerTest, InitOffersTheStoredLogins) {
  // Has to come before Start: the stored logins are read while the core starts, and the request
  // built from them is already logged when Start returns.
  store_->SetStoredLogins(RootLogins({{u"alice", u"velkin", true}, {u"bob", u"tazu"}}));
  Start();
  auto requests = GuiContainers("gui:OnLoginRequest");
  ASSERT_EQ(requests.size(), 1u);
  // Entries are keyed "protocol:login" (one login may be kept on both networks).
  EXPECT_EQ(Keys(requests[0]), (std::vector<std::u16string>{u"tazu:bob", u"velkin:alice"}));
  EXPECT_EQ(Text(Nested(requests[0], u"tazu:bob"), u"protocol"), u"tazu");
  const std::vector<std::string> events = Events("gui:");
  EXPECT_LT(IndexOf(events, "gui:OnLoginRequest"), IndexOf(events, "gui:OnCoreStarted"));
}

TEST_F(IMContainerTest, InitWithoutStoredLoginsStillAsks) {
  Start();
  auto requests = GuiContainers("gui:OnLoginRequest");
  ASSERT_EQ(requests.size(), 1u);
  // With nothing stored the GUI still gets a container, an empty one and not a null.
  ASSERT_TRUE(requests[0]);
  EXPECT_TRUE(Keys(requests[0]).empty());
}

// ---- AddLogin ----

TEST_F(IMContainerTest, SetRootLoginsReportsSessionsThenLoadsCachesThenConnects) {
  Start();
  const std::size_t mark = Mark();
  // Alice is the active record and brings bob as a child, so both start. Zed stands in a record of
  // its own that is not active, so he gets no session.
  LogIn({{u"alice", u"velkin", true, {{u"bob", u"tazu"}}}, {u"zed", u"tazu"}});
  const std::vector<std::string> events = Events(mark);
  // The GUI's list is merged into the stored one and saved.
  EXPECT_TRUE(Contains(events, "store:SaveRootLogins"));
  // The active record and its child, nothing of the other record.
  EXPECT_EQ(Events("s:", mark).size(), 6u);
  // The six session lines are accounted for by the indexes taken here: created, LoadCache and
  // Reconnect for alice, and the same three for bob. A seventh line of any kind would fail the
  // count above.
  const std::size_t aliceMade = IndexOf(events, "s:alice/velkin:created");
  const std::size_t bobMade = IndexOf(events, "s:bob/tazu:created");
  const std::size_t created = IndexOf(events, "gui:OnIMCreated");
  const std::size_t aliceCache = IndexOf(events, "s:alice/velkin:LoadCache");
  const std::size_t bobCache = IndexOf(events, "s:bob/tazu:LoadCache");
  const std::size_t aliceConnect = IndexOf(events, "s:alice/velkin:Reconnect");
  const std::size_t bobConnect = IndexOf(events, "s:bob/tazu:Reconnect");
  // The comparisons below form one strict chain that ends at bobConnect, so bounding this last
  // index proves that each of the seven lines was really logged.
  ASSERT_LT(bobConnect, events.size());
  EXPECT_LT(aliceMade, bobMade);
  EXPECT_LT(bobMade, created);
  // The work goes in phases over all sessions, not session by session: create them all, report
  // them to the GUI, load all the caches, then connect them all. Within a phase the parent comes
  // before its child.
  EXPECT_LT(created, aliceCache);
  EXPECT_LT(aliceCache, bobCache);
  EXPECT_LT(bobCache, aliceConnect);
  EXPECT_LT(aliceConnect, bobConnect);

  auto ims = GuiContainers("gui:OnIMCreated");
  ASSERT_EQ(ims.size(), 1u);
  EXPECT_EQ(Keys(ims[0]), (std::vector<std::u16string>{u"im0", u"im1"}));
  EXPECT_EQ(Text(Nested(Nested(ims[0], u"im0"), u"im_login_data"), u"login"), u"alice");
  EXPECT_EQ(Text(Nested(Nested(ims[0], u"im1"), u"im_login_data"), u"protocol"), u"tazu");
}

TEST_F(IMContainerTest, AddLoginReplacesTheRunningSessions) {
  Start();
  LogIn({{u"alice", u"velkin", true}});
  // A weak pointer, because a strong one would itself keep the old session alive and the expiry
  // check below could never hold.
  std::weak_ptr<TestSession> first = Session(u"alice", u"velkin");
  ASSERT_FALSE(first.expired());
  const std::size_t mark = Mark();
  // A null list brings no new logins, so the sessions are made again from the ones already kept,
  // which is why alice returns.
  OnRoot([&] { root_->AddLogin(nullptr); });
  const std::vector<std::string> events = Events(mark);
  // The old session goes offline before the new one is made, and is dropped.
  EXPECT_LT(IndexOf(events, "s:alice/velkin:Connect:1"), IndexOf(events, "s:alice/velkin:created"));
  EXPECT_TRUE(first.expired());
  EXPECT_TRUE(Contains(events, "gui:OnIMCreated"));
  EXPECT_TRUE(Contains(events, "s:alice/velkin:Reconnect"));
}

TEST_F(IMContainerTest, NoLoginsNoSessionsNoReport) {
  Start();
  const std::size_t mark = Mark();
  // Both ways in are tried, an empty list from the GUI and a null one straight to the root.
  // Neither may announce sessions, since there are none to announce.
  LogIn({});
  OnRoot([&] { root_->AddLogin(nullptr); });
  const std::vector<std::string> events = Events(mark);
  EXPECT_FALSE(Contains(events, "gui:OnIMCreated"));
  EXPECT_TRUE(Events("s:", mark).empty());
}

TEST_F(IMContainerTest, WithoutAnActiveLoginTheFirstRecordStarts) {
  Start();
  // No record is marked active, so the first one is taken, and its child starts along with it.
  LogIn({{u"alice", u"velkin", false, {{u"kid", u"tazu"}}}});
  EXPECT_TRUE(Session(u"alice", u"velkin"));
  EXPECT_TRUE(Session(u"kid", u"tazu"));
  // Only the active record starts when there is one.
  LogIn({{u"alice", u"velkin", false, {{u"kid", u"tazu"}}}, {u"bob", u"velkin", true}});
  EXPECT_FALSE(Session(u"alice", u"velkin"));
  EXPECT_FALSE(Session(u"kid", u"tazu"));
  EXPECT_TRUE(Session(u"bob", u"velkin"));
}

TEST_F(IMContainerTest, AChildRepeatingItsParentMakesOneSession) {
  Start();
  const std::size_t mark = Mark();
  // The child has both the login and the protocol of its parent, so it names a session that
  // already exists.
  LogIn({{u"alice", u"velkin", true, {{u"alice", u"velkin"}}}});
  EXPECT_EQ(Events("s:alice/velkin:created", mark).size(), 1u);
  // The repeated record is not simply skipped: its data goes to the existing session. A login
  // without repeats logs no SetLoginData at all, so this single line comes from the child.
  EXPECT_EQ(Events("s:alice/velkin:SetLoginData", mark).size(), 1u);
  EXPECT_EQ(Keys(GuiContainers("gui:OnIMCreated").back()), std::vector<std::u16string>{u"im0"});
}

TEST_F(IMContainerTest, WriteIMsCountsFromZeroOnEveryCall) {
  Start();
  LogIn({{u"a", u"velkin", true, {{u"b", u"tazu"}, {u"c", u"velkin"}}}});
  // Two rounds, each with a fresh container. A counter kept between calls would number the second
  // round from im3.
  for (int round = 0; round < 2; ++round) {
    auto ims = NewContainer();
    OnRoot([&] { container_->WriteIMs(ims); });
    EXPECT_EQ(Keys(ims), (std::vector<std::u16string>{u"im0", u"im1", u"im2"}));
    // The parent's session comes first; every session once.
    EXPECT_EQ(Text(Nested(Nested(ims, u"im0"), u"im_login_data"), u"login"), u"a");
    std::vector<std::u16string> logins;
    for (const char16_t* key : {u"im0", u"im1", u"im2"})
      logins.push_back(Text(Nested(Nested(ims, key), u"im_login_data"), u"login"));
    std::sort(logins.begin(), logins.end());
    EXPECT_EQ(logins, (std::vector<std::u16string>{u"a", u"b", u"c"}));
  }
}

// ---- lookups ----

TEST_F(IMContainerTest, TheSameLoginOnTwoNetworksIsTwoSessions) {
  Start();
  // Parent and child share the login and differ only in the network, so a lookup by login alone
  // could not tell them apart.
  LogIn({{u"alice", u"velkin", true, {{u"alice", u"tazu"}}}});
  // The data of one search and the lines it must cause; an empty list means that no session was
  // found and nothing was logged.
  struct Case {
    ContainerRef data;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {For(u"alice", u"tazu"), {"s:alice/tazu:SearchUsers"}},
      {For(u"alice", u"velkin"), {"s:alice/velkin:SearchUsers"}},
      {For(u"Alice", u"tazu"), {}},   // letter case counts
      {For(u"alice", u"TAZU"), {}},
      {For(u"alice", u""), {}},        // an empty protocol names nothing
      {[] {                            // no protocol at all
         // Built by hand, because For always takes a protocol. The login alone must not pick one
         // of the two alices.
         auto d = NewContainer();
         auto login = NewContainer();
         With(login, u"login", u"alice");
         d->SetValue(u"im_login_data", login);
         return d;
       }(),
       {}},
      {With(NewContainer(), u"im_login_data", u"alice"), {}},  // not a container
  };
  for (const Case& c : cases) {
    const std::size_t mark = Mark();
    SendRequest(u"gui_request_type_usersearch", c.data);
    EXPECT_EQ(Events(mark), c.expected);
  }
}

// ---- the GUI's own operations ----

TEST_F(IMContainerTest, LogoutOrderAndAnswerWithTheGuisContainer) {
  Start();
  LogIn({{u"alice", u"velkin", true}});
  // Posted empty. The same container comes back as the answer, by then holding the login list
  // under "im_container_logins".
  auto request = NewContainer();
  const std::size_t mark = Mark();
  Post(&IGuiRootDispatcher::Logout, request);
  const std::vector<std::string> events = Events(mark);
  const std::size_t offline = IndexOf(events, "s:alice/velkin:Connect:1");
  const std::size_t unsubscribe = IndexOf(events, "s:alice/velkin:RegisterPushHub");
  const std::size_t signOut = IndexOf(events, "s:alice/velkin:SignOut");
  const std::size_t clear = IndexOf(events, "ft:Clear");
  const std::size_t done = IndexOf(events, "gui:OnLogoutComplete");
  // The chain below is strict and ends at done, so this bound shows that all five steps took
  // place.
  ASSERT_LT(done, events.size());
  // The push service is told before the session's background tasks end.
  EXPECT_LT(offline, unsubscribe);
  EXPECT_LT(unsubscribe, signOut);
  EXPECT_LT(signOut, clear);
  EXPECT_LT(clear, done);
  auto answers = GuiContainers("gui:OnLogoutComplete");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], request);
  EXPECT_EQ(Keys(Nested(request, u"im_container_logins")), std::vector<std::u16string>{u"velkin:alice"});

  // The session stays, offline, until sessions are made anew.
  const std::size_t after = Mark();
  // Logging out does not remove the session: a search sent afterwards still finds it and is passed
  // on.
  SendRequest(u"gui_request_type_usersearch", For(u"alice", u"velkin"));
  EXPECT_EQ(Events(after), std::vector<std::string>{"s:alice/velkin:SearchUsers"});
  auto session = Session(u"alice", u"velkin");
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->GetCurrentStatus()->IsOffline());
}

TEST_F(IMContainerTest, SelfInfoThenTheRefreshedLoginList) {
  Start();
  LogIn({{u"alice", u"velkin", true}});
  auto session = Session(u"alice", u"velkin");
  auto info = NewContainer();
  const std::size_t mark = Mark();
  // Called the way a session reports to the root: through its own dispatcher pointer, on the root
  // thread, naming itself as the sender.
  OnRoot([&] { session->GetRootDispatcher()->OnSelfInfo(session.get(), info); });
  EXPECT_EQ(Events(mark), (std::vector<std::string>{"gui:OnSelfInfo", "gui:OnContainerLogins"}));
  EXPECT_EQ(GuiContainers("gui:OnSelfInfo").back(), info);
  EXPECT_EQ(Keys(Nested(GuiContainers("gui:OnContainerLogins").back(), u"im_container_logins")),
            std::vector<std::u16string>{u"velkin:alice"});
}

TEST_F(IMContainerTest, IMCreatedSendsTheLoginListFirstThenTheSessions) {
  Start();
  LogIn({{u"alice", u"velkin", true, {{u"bob", u"tazu"}}}});
  // The child does the reporting, so that an answer holding both sessions cannot be mistaken for
  // one about the sender alone.
  auto session = Session(u"bob", u"tazu");
  // The extra key marks this container. The GUI must get a newly written one with im0 and im1, not
  // what the session passed in.
  auto ignored = With(NewContainer(), u"ignored", u"x");
  const std::size_t mark = Mark();
  OnRoot([&] { session->GetRootDispatcher()->OnIMCreated(session.get(), ignored); });
  EXPECT_EQ(Events(mark), (std::vector<std::string>{"gui:OnContainerLogins", "gui:OnIMCreated"}));
  auto ims = GuiContainers("gui:OnIMCreated").back();
  EXPECT_NE(ims, ignored);
  EXPECT_EQ(Keys(ims), (std::vector<std::u16string>{u"im0", u"im1"}));
}

TEST_F(IMContainerTest, LoggedOutAddsTheLoginListToTheSessionsContainer) {
  Start();
  LogIn({{u"alice", u"velkin", true}});
  auto session = Session(u"alice", u"velkin");
  auto report = NewContainer();
  // In contrast to OnIMCreated, the session's own container is the one that reaches the GUI, with
  // the login list added to it.
  OnRoot([&] { session->GetRootDispatcher()->OnLoggedOut(session.get(), report); });
  EXPECT_EQ(GuiContainers("gui:OnLoggedOut").back(), report);
  EXPECT_TRUE(Nested(report, u"im_container_logins"));
}

TEST_F(IMContainerTest, UpdateLoginDataSavesOnlyAChangedKnownAccount) {
  Start();
  LogIn({{u"alice", u"velkin", true}});
  // The same protocol and login as the running account, with a new nick: the record is matched by
  // the first two, and the nick is the change worth saving.
  auto changed = XOBRA_CIMLoginData::Create(XOBRA_CString(u"velkin"));
  changed->SetLogin(XOBRA_CString(u"alice"));
  changed->SetNick(XOBRA_CString(u"Alice A."));
  // The right login on the wrong network. It has to be refused, as an account is known by both
  // parts.
  auto unknown = XOBRA_CIMLoginData::Create(XOBRA_CString(u"tazu"));
  unknown->SetLogin(XOBRA_CString(u"alice"));
  // Each flag starts at the opposite of the value expected, so a call that never ran would be
  // noticed.
  bool matchedChanged = false;
  bool matchedUnknown = true;
  const std::size_t mark = Mark();
  OnRoot([&] {
    matchedChanged = container_->UpdateLoginDataResult(changed);
    matchedUnknown = container_->UpdateLoginDataResult(unknown);
  });
  EXPECT_TRUE(matchedChanged);
  EXPECT_FALSE(matchedUnknown);
  EXPECT_EQ(Events("store:SaveRootLogins", mark).size(), 1u);
  // The mark is older than both rounds, so the count staying at one means that this repeat saved
  // nothing.
  OnRoot([&] { root_->UpdateLoginData(changed); });  // nothing new to take
  EXPECT_EQ(Events("store:SaveRootLogins", mark).size(), 1u);
}

TEST_F(IMContainerTest, StatusConnectsThenBecomesTheRequestedOne) {
  Start();
  LogIn({{u"alice", u"velkin", true}});
  auto data = For(u"alice", u"velkin");
  data->SetValue(u"status_id", platform::box(std::int32_t{3}));
  With(data, u"status_title", u"lunch");
  const std::size_t mark = Mark();
  Post(&IGuiRootDispatcher::SetStatus, data);
  const std::vector<std::string> session = Events("s:", mark);
  // The order matters here: the session is first connected with status 3, and only then is the
  // full record, with its title, set as the requested status.
  EXPECT_EQ(session, (std::vector<std::string>{"s:alice/velkin:Connect:3", "s:alice/velkin:SetRequestedStatus:3"}));
  EXPECT_EQ(Session(u"alice", u"velkin")->GetRequestedStatusRecord()->GetTitle(), XOBRA_CString(u"lunch"));
}

TEST_F(IMContainerTest, DirectFormsReadTheirKeys) {
  Start();
  LogIn({{u"alice", u"velkin", true}});
  struct Case {
    // A pointer to member lets one table drive different operations, as they all take a container
    // and share one signature.
    std::int32_t (IGuiRootDispatcher::*operation)(const ContainerRef&);
    ContainerRef data;
    std::vector<std::string> expected;
  };
  auto addContact = For(u"alice", u"velkin");
  With(addContact, u"add_contact_target", u"bob");
  With(addContact, u"add_contact_group", u"Friends");
  With(addContact, u"add_contact_auth_message", u"please");
  With(addContact, u"add_contact_friendly_name", u"Bobby");
  // Only the target is given. The group, the message and the friendly name come out as empty
  // texts, so the logged line ends in "carl:::".
  auto addPartial = With(For(u"alice", u"velkin"), u"add_contact_target", u"carl");
  auto requestAuth = With(For(u"alice", u"velkin"), u"auth_user_target", u"bob");
  With(requestAuth, u"auth_user_message", u"hello");
  auto replyAuth = With(For(u"alice", u"velkin"), u"auth_user_target", u"bob");
  replyAuth->SetValue(u"auth_user_replay_value", platform::box(true));
  // The yes or no is left out. A missing answer must not be taken for a refusal, so nothing is
  // sent at all.
  auto replyNoValue = With(For(u"alice", u"velkin"), u"auth_user_target", u"bob");
  auto microblog = For(u"alice", u"velkin");
  microblog->SetValue(u"contact_microblog", With(NewContainer(), u"mblog_last_record", u"at home"));
  // The target is present but holds a number. Unlike an absent optional key, a value of the wrong
  // kind stops the operation.
  auto badTarget = For(u"alice", u"velkin");
  badTarget->SetValue(u"add_contact_target", platform::box(std::int32_t{7}));
  const Case cases[] = {
      {&IGuiRootDispatcher::AddContact, addContact, {"s:alice/velkin:AddContact:bob:Friends:please:Bobby"}},
      {&IGuiRootDispatcher::AddContact, addPartial, {"s:alice/velkin:AddContact:carl:::"}},
      {&IGuiRootDispatcher::AddContact, badTarget, {}},  // a value of another kind ends it
      {&IGuiRootDispatcher::RequestAuthorization, requestAuth, {"s:alice/velkin:RequestAuthorization:bob:hello"}},
      {&IGuiRootDispatcher::ReplyAuthorization, replyAuth, {"s:alice/velkin:ReplyAuthorization:bob:true"}},
      {&IGuiRootDispatcher::ReplyAuthorization, replyNoValue, {}},
      {&IGuiRootDispatcher::SetMicroblog, microblog, {"s:alice/velkin:SetMicroblog:at home"}},
      {&IGuiRootDispatcher::SetMicroblog, For(u"alice", u"velkin"), {}},
      {&IGuiRootDispatcher::AddContact, With(For(u"nobody", u"velkin"), u"add_contact_target", u"x"), {}},
  };
  for (const Case& c : cases) {
    const std::size_t mark = Mark();
    Post(c.operation, c.data);
    EXPECT_EQ(Events(mark), c.expected);
  }
}

TEST_F(IMContainerTest, SearchUsersOfTheGuiUsesTheZeroRequestId) {
  Start();
  LogIn({{u"alice", u"velkin", true}});
  Post(&IGuiRootDispatcher::SearchUsers, For(u"alice", u"velkin"));
  auto record = Session(u"alice", u"velkin")->Record<XOBRA_CUserMatchCriteriaSearch>("SearchUsers");
  ASSERT_TRUE(record);
  // The GUI's direct search carries no request id, so the record gets a default Guid, whereas a
  // routed search keeps the id of its request.
  EXPECT_EQ(record->GetRequestId(), platform::Guid());
}

TEST_F(IMContainerTest, TypingStates) {
  Start();
  LogIn({{u"alice", u"velkin", true}});
  struct Case {
    const char16_t* state;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {u"typing_status_started", {"s:alice/velkin:SendTyping:bob:0"}},
      {u"typing_status_finished", {"s:alice/velkin:SendTyping:bob:1"}},
      {u"Typing_status_started", {}},
      {u"typing_status_paused", {}},
      {nullptr, {}},
  };
  for (const Case& c : cases) {
    auto data = With(For(u"alice", u"velkin"), u"contact_login", u"bob");
    // For the null case the key is left out altogether, which tests a missing state and not an
    // empty one.
    if (c.state) With(data, u"typing_status", c.state);
    const std::size_t mark = Mark();
    Post(&IGuiRootDispatcher::SendTyping, data);
    EXPECT_EQ(Events(mark), c.expected);
  }
}

TEST_F(IMContainerTest, PushParameters) {
  Start();
  LogIn({{u"alice", u"velkin", true}});
  auto params = NewContainer();
  With(params, u"b_text", u"x");
  // A number among the texts. Only text values are passed on, so three entries in the container
  // become two parameters, and the expected line ends in 2.
  params->SetValue(u"a_number", platform::box(std::int32_t{5}));
  With(params, u"c_text", u"y");

  auto full = With(For(u"alice", u"velkin"), u"im_push_notification_url", u"https://push.example/1");
  // What counts is that the value is there and is a boolean. False leads to the parameters being
  // set here, just as true does further down.
  full->SetValue(u"enable_sounds", platform::box(false));
  full->SetValue(u"im_push_notification_url_params", params);
  std::size_t mark = Mark();
  Post(&IGuiRootDispatcher::SetPushNotificationUrl, full);
  EXPECT_EQ(Events(mark), (std::vector<std::string>{"s:alice/velkin:SetPushNotificationUrl",
                                                    "s:alice/velkin:SetPushNotificationParams:2"}));
  auto session = Session(u"alice", u"velkin");
  EXPECT_EQ(session->lastPushRequest, full);
  ASSERT_TRUE(session->lastPushParams);
  std::vector<std::pair<std::u16string, std::u16string>> pairs;
  for (const auto& [key, value] : *session->lastPushParams)
    pairs.emplace_back(std::u16string(key.View()), std::u16string(value.View()));
  // Sorted because the order in which the parameters are walked is not part of what is tested.
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ(pairs, (std::vector<std::pair<std::u16string, std::u16string>>{{u"b_text", u"x"}, {u"c_text", u"y"}}));

  // No parameter container: an empty list.
  auto noParams = With(For(u"alice", u"velkin"), u"im_push_notification_url", u"https://push.example/1");
  noParams->SetValue(u"enable_sounds", platform::box(true));
  mark = Mark();
  Post(&IGuiRootDispatcher::SetPushNotificationUrl, noParams);
  EXPECT_EQ(Events(mark).back(), "s:alice/velkin:SetPushNotificationParams:0");

  // Without "enable_sounds", or with a value of another kind: the URL only.
  auto noSounds = With(For(u"alice", u"velkin"), u"im_push_notification_url", u"https://push.example/1");
  auto badSounds = With(For(u"alice", u"velkin"), u"im_push_notification_url", u"https://push.example/1");
  With(badSounds, u"enable_sounds", u"yes");
  for (const ContainerRef& data : {noSounds, badSounds}) {
    mark = Mark();
    Post(&IGuiRootDispatcher::SetPushNotificationUrl, data);
    EXPECT_EQ(Events(mark), std::vector<std::string>{"s:alice/velkin:SetPushNotificationUrl"});
  }
}

TEST_F(IMContainerTest, AppStateReachesEverySessionAndTheTaskManager) {
  Start();
  LogIn({{u"alice", u"velkin", true, {{u"bob", u"tazu"}}}});
  // Done before any mark is taken, so the lines of the logout itself stay out of the comparisons.
  Post(&IGuiRootDispatcher::Logout, NewContainer());  // offline sessions are still asked
  struct Case {
    const char16_t* state;
    std::vector<std::string> expected;
  };
  // The exact comparison fixes the order too: the sessions first, parent before child, and the
  // task manager last. The manager is told in each case, even when the state is unknown or missing
  // and no session is touched.
  const Case cases[] = {
      {u"app_state_suspended",
       {"s:alice/velkin:StopEventFetch", "s:bob/tazu:StopEventFetch", "tasks:OnAppStateChanged"}},
      {u"app_state_resumed",
       {"s:alice/velkin:StartEventFetch", "s:bob/tazu:StartEventFetch", "tasks:OnAppStateChanged"}},
      {u"App_state_suspended", {"tasks:OnAppStateChanged"}},
      {nullptr, {"tasks:OnAppStateChanged"}},
  };
  for (const Case& c : cases) {
    auto data = NewContainer();
    if (c.state) With(data, u"app_state_type", c.state);
    const std::size_t mark = Mark();
    Post(&IGuiRootDispatcher::OnAppStateChanged, data);
    EXPECT_EQ(Events(mark), c.expected);
  }
}

TEST_F(IMContainerTest, ContactListViewChanges) {
  Start();
  LogIn({{u"alice", u"velkin", true}});
  auto session = Session(u"alice", u"velkin");
  std::shared_ptr<XOBRA_CCLContact> bob;
  std::shared_ptr<XOBRA_CCLGroup> ignore;
  // The contact and the group are added on the root thread, and the pointers are kept so that the
  // change can be checked on the very objects the list holds.
  OnRoot([&] {
    bob = session->AddFriend(u"bob");
    ignore = session->AddServiceGroup(u"ignored-group");
  });

  // A view change has two layers: the outer container says what kind of thing changed, and the
  // inner one names the account, the target and the new values.
  auto contactChange = With(For(u"alice", u"velkin"), u"cl_view_contact_target", u"bob");
  contactChange->SetValue(u"contact_read_msg_ctr", platform::box(std::int32_t{4}));
  auto change = NewContainer();
  With(change, u"cl_view_change_type", u"cl_view_change_contact");
  change->SetValue(u"cl_view_change_data", contactChange);
  std::size_t mark = Mark();
  Post(&IGuiRootDispatcher::OnClViewChange, change);
  EXPECT_EQ(Events(mark), std::vector<std::string>{"s:alice/velkin:SaveContactList:1"});
  // The counter is taken over as given, 4, and the single line above shows that the list was saved
  // once for it.
  EXPECT_EQ(bob->GetUnreadCounter(), 4);

  // A group only the service list holds.
  auto groupChange = With(For(u"alice", u"velkin"), u"cl_view_group_target", u"ignored-group");
  groupChange->SetValue(u"group_collapsed", platform::box(true));
  change = NewContainer();
  With(change, u"cl_view_change_type", u"cl_view_change_group");
  change->SetValue(u"cl_view_change_data", groupChange);
  mark = Mark();
  Post(&IGuiRootDispatcher::OnClViewChange, change);
  EXPECT_EQ(Events(mark), std::vector<std::string>{"s:alice/velkin:SaveContactList:1"});
  EXPECT_TRUE(ignore->IsCollapsed());

  // Unknown contact, unknown group, unknown change type: nothing.
  for (auto [type, key, target] :
       {std::tuple{u"cl_view_change_contact", u"cl_view_contact_target", u"nobody"},
        std::tuple{u"cl_view_change_group", u"cl_view_group_target", u"nogroup"},
        std::tuple{u"cl_view_change_other", u"cl_view_contact_target", u"bob"}}) {
    // In the first two rounds the kind is valid and the target is unknown. In the third the target
    // is bob, who exists, so only the kind can be the reason for the silence.
    change = NewContainer();
    With(change, u"cl_view_change_type", type);
    change->SetValue(u"cl_view_change_data", With(For(u"alice", u"velkin"), key, target));
    mark = Mark();
    Post(&IGuiRootDispatcher::OnClViewChange, change);
    EXPECT_TRUE(Events(mark).empty());
  }
}

TEST_F(IMContainerTest, HttpErrorReportGoesToTheGlobalStatistics) {
  Start();
  auto report = NewContainer();
  report->SetValue(u"http_error_type", platform::box(std::int32_t{2}));
  With(report, u"http_error_url", u"https://web.example/page");
  With(report, u"http_error_code", u"404");
  const std::size_t mark = Mark();
  Post(&IGuiRootDispatcher::ReportHttpError, report);
  // No one is logged in: the report goes to the store under "global" and needs no session. The
  // rest of the line is the type 2, the address and the code, in that order.
  EXPECT_EQ(Events(mark), std::vector<std::string>{"store:AddStatEvent:global:2:https://web.example/page:404"});
  ASSERT_TRUE(store_->lastError);
  // The report holds no time, so a value here shows that it was stamped on the way to the store.
  EXPECT_NE(store_->lastError->Time, 0);
}

TEST_F(IMContainerTest, SettingsLoadAnswersThenRunsTheDailyCheck) {
  Start();
  auto request = NewContainer();
  const std::size_t mark = Mark();
  Post(&IGuiRootDispatcher::LoadSettings, request);
  EXPECT_EQ(Events(mark), (std::vector<std::string>{"store:LoadSettings", "gui:OnSettingsLoaded"}));
  EXPECT_EQ(GuiContainers("gui:OnSettingsLoaded").back(), request);
  bool worker = false;
  // Read on the root thread, which also lets the root finish the load before the worker is looked
  // for.
  OnRoot([&] { worker = root_->GetRootWorker() != nullptr; });
  EXPECT_TRUE(worker);
}

TEST_F(IMContainerTest, WithNoSessionsTheAllSessionOperationsDoNothing) {
  Start();
  bool loaded = false;
  bool reconnected = false;
  const std::size_t mark = Mark();
  // With nothing to work on, loading and reconnecting count as successes, and the operations leave
  // no line in the log.
  OnRoot([&] {
    container_->SetAllOffline();
    loaded = container_->LoadCachesResult();
    reconnected = container_->ReconnectAllResult();
    container_->LogoutAll();
    container_->DisconnectAll();
    EXPECT_FALSE(container_->FindIMForActiveLogin());
  });
  EXPECT_TRUE(loaded);
  EXPECT_TRUE(reconnected);
  EXPECT_TRUE(Events(mark).empty());
}

TEST_F(IMContainerTest, TheProcessDefaultsMakeTheCoresOwnContainer) {
  // Start is not called: the test wants the factories used outside tests, not the fixture's own
  // parts.
  CRootDispatcherParts parts = CRootDispatcherParts::Default();
  ASSERT_TRUE(parts.imContainer);
  std::unique_ptr<XOBRA_IIMContainer> made = parts.imContainer(nullptr, nullptr);
  EXPECT_TRUE(dynamic_cast<XOBRA_CIMContainer*>(made.get()));
  ASSERT_TRUE(parts.backgroundTaskManager);
  EXPECT_TRUE(dynamic_cast<CBackgroundTaskManager*>(parts.backgroundTaskManager().get()));
  // Init without a dispatcher reports nothing and keeps working.
  made->Init();
  // There is no dispatcher to supply logins, so no sessions can be made, and this is told by the
  // return value and not by a crash.
  EXPECT_FALSE(made->CreateIMs());
}

TEST_F(IMContainerTest, DestroyingTheContainerSetsEverySessionOffline) {
  Start();
  LogIn({{u"alice", u"velkin", true}});
  Post(&IGuiRootDispatcher::SetStatus, [] {
    auto d = For(u"alice", u"velkin");
    // Any status other than offline will do; it gives the container something to undo when it is
    // destroyed.
    d->SetValue(u"status_id", platform::box(std::int32_t{6}));
    return d;
  }());
  // Held weakly, so that the session's life depends on the container alone and its end can be
  // seen.
  std::weak_ptr<TestSession> session = Session(u"alice", u"velkin");
  const std::size_t mark = Mark();
  // The root is stopped before it is destroyed. The session must be gone after the reset, and the
  // log must show that it was set offline on the way.
  root_->Stop();
  root_.reset();
  EXPECT_TRUE(session.expired());
  EXPECT_FALSE(Events("s:alice/velkin:Connect:1", mark).empty());
}

}  // namespace
