// The session base's share of the contact-list caches, the call
// notifications and the pending operations: what the session's own
// operations do with them (save and load, the freshness of a saved list at
// login, the pending incoming call kept across a restart and offered again
// at the next login, and the four call reports).
#include <gtest/gtest.h>

#include "core/dispatcher/im/incompleted_operation.h"
#include "platform/clock/clock.h"
#include "session_test_support.h"

namespace {

using namespace session_test;

// Takes a session through saving and loading its contact list, reporting calls and offering an
// unfinished incoming call again at login. Each test has its own store, root queue and recording
// dispatcher. A second session created over the same store plays the restarted program, so what it
// finds must have come from the files the first one wrote. NotifyCallState makes and drops pending
// calls, and NotifyContactsStatuses, run after Connect, offers them again.
class SessionCachesCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session = TestSession::Create(root.Get(), &dispatcher);
    // The flag belongs to one session, so a test that saves through a session of its own sets it
    // there again.
    session->writeCaches = true;
  }

  // The order of these members matters: scopedStore is built from store, and session, declared
  // last, is released before the dispatcher and root queue whose pointers it was given.
  std::shared_ptr<ValueStore> store = std::make_shared<ValueStore>();
  ScopedStore scopedStore{store};
  RootQueue root;
  RecordingDispatcher dispatcher;
  std::shared_ptr<TestSession> session;
};

constexpr std::int64_t kNow = platform::Clock::UnixSecondsToTicks(1700000000);
constexpr std::int64_t kSecond = platform::Clock::kTicksPerSecond;

platform::Guid CallGuid(std::uint8_t seed) {
  platform::Guid g;
  // The seed changes only the low byte, so CallGuid(1) has Data1 0xC0FFEE01 and CallGuid(101) has
  // 0xC0FFEE65.
  g.Data1 = 0xC0FFEE00u + seed;
  g.Data4[0] = seed;
  return g;
}

p2p::CallInfo Call(const char16_t* login, std::int32_t state, std::uint8_t seed = 1) {
  p2p::CallInfo info;
  info.peerLogin = XOBRA_CString(login);
  info.localCallId = CallGuid(seed);
  // The remote id differs from the local one, so a test can tell which was used: seed 1 gives
  // CallGuid(1) as local and CallGuid(101) as remote. Seeds above 155 would wrap round in the
  // 8-bit parameter.
  info.remoteCallId = CallGuid(seed + 100);
  info.callType = 1;
  info.state = state;
  info.protocolVersion = 3;
  info.startTime = kNow;
  // This is the limit the pending-call tests work against: 30 seconds after kNow the call is still
  // offered, at 91 seconds it is dropped.
  info.shiftedTime = kNow + 90 * kSecond;
  return info;
}

TEST_F(SessionCachesCallsTest, SessionWithSharedOperationsHasAPendingStore) {
  ASSERT_NE(session->GetPendingOperations(), nullptr);
  EXPECT_TRUE(session->GetPendingOperations()->GetOperations().empty());
  // The path is made of the protocol, the login and the file name, as it is for the two
  // contact-list files.
  EXPECT_EQ(Str(session->GetPendingOperations()->GetFileName()), u"velkin/user/incompleted");
}

TEST_F(SessionCachesCallsTest, SaveModesWriteTheCacheFiles) {
  struct Case {
    // Mode 0 leaves out the services file, and a mode outside 0 to 2 must fail without writing
    // either file.
    std::int32_t mode;
    bool result, contacts, services;
  } cases[] = {{0, true, true, false}, {1, true, true, true}, {2, true, true, true}, {3, false, false, false},
               {-1, false, false, false}};
  for (const Case& c : cases) {
    // Each mode gets an empty store; otherwise files written by mode 0, 1 or 2 would still be
    // found when modes 3 and -1 are checked.
    auto fresh = std::make_shared<ValueStore>();
    ScopedStore scoped(fresh);
    EXPECT_EQ(session->SaveContactList(c.mode), c.result) << c.mode;
    EXPECT_EQ(fresh->HasFile(u"velkin/user/cntlst"), c.contacts) << c.mode;
    EXPECT_EQ(fresh->HasFile(u"velkin/user/svclst"), c.services) << c.mode;
  }
}

TEST_F(SessionCachesCallsTest, LoadCacheReportsTheSavedList) {
  session->AddListedContact(u"alice", XOBRA_CIMUserStatus::kOnline);
  ASSERT_TRUE(session->SaveContactList(1));

  auto next = TestSession::Create(root.Get(), &dispatcher);
  // Drops what was recorded earlier, so the single report counted below can only come from
  // LoadCache.
  dispatcher.Clear();
  next->LoadCache();
  const auto reports = dispatcher.Reports("OnContactListReceived");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].session, next.get());
  EXPECT_TRUE(Nested(reports[0].container, u"im_login_data"));
  EXPECT_TRUE(Has(reports[0].container, u"contacts_tree"));
  ASSERT_TRUE(next->FindContact(XOBRA_CString(u"alice")));
  // The contact belongs to the session that loaded it.
  EXPECT_EQ(next->FindContact(XOBRA_CString(u"alice"))->GetIM(), next);

  // Without a cache file nothing is reported.
  auto stranger = TestSession::Create(root.Get(), &dispatcher, false);
  // The stranger was created without a login record, so it does not find alice's list although
  // that is still in the store.
  dispatcher.Clear();
  EXPECT_FALSE(stranger->LoadContactList());
  EXPECT_TRUE(dispatcher.Reports().empty());
}

TEST_F(SessionCachesCallsTest, ListSavedLessThan361SecondsAgoIsNotRefreshed) {
  struct Case {
    bool saved;
    std::int64_t elapsedSeconds;
    int refreshes;
  } cases[] = {{false, 0, 1}, {true, 0, 0}, {true, 360, 0}, {true, 361, 1}};
  // The cases share the fixture's store, so the case without a save comes first, before any other
  // has called SaveContactList.
  for (const Case& c : cases) {
    platform::ScopedTestClock clock(kNow);
    auto s = TestSession::Create(root.Get(), &dispatcher);
    s->writeCaches = true;
    if (c.saved) {
      ASSERT_TRUE(s->SaveContactList(0));
    }
    // The clock moves between the save and the login: 360 seconds still counts as fresh, 361
    // causes one refresh.
    platform::Clock::AdvanceForTest(c.elapsedSeconds * kSecond);
    ASSERT_TRUE(s->Connect(Status(XOBRA_CIMUserStatus::kOnline)));
    s->NotifyContactsStatuses();
    EXPECT_EQ(s->refreshes, c.refreshes) << c.saved << " " << c.elapsedSeconds;
    s->Disconnect();
  }
}

TEST_F(SessionCachesCallsTest, CallReportsGoToTheirDispatcherOperations) {
  const platform::Guid id = CallGuid(7);
  EXPECT_TRUE(session->NotifyIncomingCall(XOBRA_CString(u"bob"), id, 1, 3));
  EXPECT_TRUE(session->NotifyVideoState(id, true, false));
  EXPECT_TRUE(session->NotifyCallTrace(XOBRA_CString(u"bob"), id, 4, XOBRA_CString(u"ice ok")));

  struct Case {
    const char* operation;
    // The video state report is the one that carries no login data; its call is known by call_id
    // alone.
    bool loginData;
  } cases[] = {{"OnIncomingCall", true}, {"OnVideoState", false}, {"OnCallAux", true}};
  for (const Case& c : cases) {
    const auto reports = dispatcher.Reports(c.operation);
    // Must stop the test on a wrong count, because reports[0] is read next.
    ASSERT_EQ(reports.size(), 1u) << c.operation;
    EXPECT_EQ(Text(reports[0].container, u"call_id"), id.ToString().Str()) << c.operation;
    EXPECT_EQ(Has(reports[0].container, u"im_login_data"), c.loginData) << c.operation;
  }
  EXPECT_EQ(Text(dispatcher.Reports("OnIncomingCall")[0].container, u"call_type"), u"call_type_video");
  EXPECT_EQ(Text(dispatcher.Reports("OnVideoState")[0].container, u"video_state_local"), u"on");
  EXPECT_EQ(Text(dispatcher.Reports("OnCallAux")[0].container, u"call_trace"), u"ice ok");
}

TEST_F(SessionCachesCallsTest, CallSignalReachesTheEngineOnlyForAContact) {
  p2p::InviteRecord message;
  message.message.peerLogin = XOBRA_CString(u"bob");
  EXPECT_EQ(session->HandleCallSignalling(XOBRA_CString(u"bob"), message), 0);
  EXPECT_TRUE(dispatcher.CallMessages().empty());

  session->AddListedContact(u"bob", XOBRA_CIMUserStatus::kOnline);
  // A result other than 0 shows that the dispatcher's answer is passed back, since 0 is also what
  // an unknown peer gives.
  dispatcher.callMessageResult = 5;
  EXPECT_EQ(session->HandleCallSignalling(XOBRA_CString(u"bob"), message), 5);
  ASSERT_EQ(dispatcher.CallMessages().size(), 1u);
}

TEST_F(SessionCachesCallsTest, CallStateKeepsTwoRecordsAndThePendingCall) {
  platform::ScopedTestClock clock(kNow);
  // With -1 for both ids there is no record yet, so one is appended under the peer's login and one
  // under CDR, and their ids are returned for later calls.
  auto [conversationId, callListId] = session->NotifyCallState(Call(u"bob", p2p::CallStateIncoming), -1, -1);
  EXPECT_EQ(conversationId, 1);
  EXPECT_EQ(callListId, 2);
  EXPECT_EQ(store->Appended(), (std::vector<std::u16string>{u"bob", u"CDR"}));
  EXPECT_EQ(dispatcher.Reports("OnCallState").size(), 1u);
  // The ringing call is pending, and kept in the account's file.
  ASSERT_EQ(session->GetPendingOperations()->GetOperations().size(), 1u);
  EXPECT_TRUE(store->HasFile(u"velkin/user/incompleted"));

  // The end of the call drops it and sends the call failure.
  session->NotifyCallState(Call(u"bob", p2p::CallStateTerminated), conversationId, callListId);
  EXPECT_TRUE(session->GetPendingOperations()->GetOperations().empty());
  // Still two: given the ids from the first call, the second one appends nothing.
  EXPECT_EQ(store->Appended().size(), 2u);
  EXPECT_EQ(session->failures, (std::vector<platform::Guid>{CallGuid(1)}));
}

TEST_F(SessionCachesCallsTest, PendingCallIsOfferedAgainAtTheNextLogin) {
  platform::ScopedTestClock clock(kNow);
  session->AddListedContact(u"bob", XOBRA_CIMUserStatus::kOnline);
  // The next session gets bob from this saved list when it runs LoadCache.
  ASSERT_TRUE(session->SaveContactList(0));
  session->NotifyCallState(Call(u"bob", p2p::CallStateIncoming), -1, -1);

  // The program restarts within the call's 90 seconds.
  platform::Clock::AdvanceForTest(30 * kSecond);
  auto next = TestSession::Create(root.Get(), &dispatcher);
  next->LoadCache();
  ASSERT_EQ(next->GetPendingOperations()->GetOperations().size(), 1u);
  ASSERT_TRUE(next->Connect(Status(XOBRA_CIMUserStatus::kOnline)));
  // Going offline and connecting again leaves the call pending.
  ASSERT_EQ(next->GetPendingOperations()->GetOperations().size(), 1u);
  // Connect alone offers nothing; the offer waits for the login to complete in
  // NotifyContactsStatuses.
  EXPECT_TRUE(dispatcher.CallMessages().empty());

  EXPECT_TRUE(next->NotifyContactsStatuses());
  const auto offered = dispatcher.CallMessages();
  ASSERT_EQ(offered.size(), 1u);
  // The re-invite reaches the engine as an invitation record.
  EXPECT_EQ(Str(offered[0].message.peerLogin), u"bob");
  EXPECT_EQ(offered[0].message.type, p2p::SignallingInvite);
  // The caller's id, CallGuid(101), becomes both the call id and the relay session id, while the
  // local id stays CallGuid(1), as in the first ringing.
  EXPECT_EQ(offered[0].message.callId, CallGuid(101));
  EXPECT_EQ(offered[0].message.relaySessionId, CallGuid(101));
  EXPECT_EQ(offered[0].message.callType, 1);
  EXPECT_EQ(offered[0].localCallId, CallGuid(1));
  // These are the record ids the first session got from NotifyCallState, so they survived the
  // restart with the call.
  EXPECT_EQ(offered[0].historyMessageId, 1);
  EXPECT_EQ(offered[0].callRecordId, 2);
  // The engine took it: it stays pending until the call's state moves on.
  EXPECT_EQ(next->GetPendingOperations()->GetOperations().size(), 1u);
  next->Disconnect();
}

TEST_F(SessionCachesCallsTest, ExpiredPendingCallIsDroppedAtLogin) {
  platform::ScopedTestClock clock(kNow);
  session->AddListedContact(u"bob", XOBRA_CIMUserStatus::kOnline);
  session->NotifyCallState(Call(u"bob", p2p::CallStateIncoming), -1, -1);
  // One second past the 90 that Call allows. The same session goes on here, so the expiry does not
  // depend on a restart.
  platform::Clock::AdvanceForTest(91 * kSecond);
  ASSERT_TRUE(session->Connect(Status(XOBRA_CIMUserStatus::kOnline)));
  session->NotifyContactsStatuses();
  EXPECT_TRUE(dispatcher.CallMessages().empty());
  EXPECT_TRUE(session->GetPendingOperations()->GetOperations().empty());
  session->Disconnect();
}

}  // namespace
