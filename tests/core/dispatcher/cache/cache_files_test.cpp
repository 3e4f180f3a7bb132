// The caches, the pending operations and the call records through the real
// settings store: compressed record files under the data root and the
// history files.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/dispatcher/im/call_notifications.h"
#include "core/dispatcher/im/contact_list_cache.h"
#include "core/dispatcher/im/history_loads.h"
#include "core/model/history/history_messages.h"
#include "platform/clock/clock.h"
#include "tests/core/dispatcher/cache/session_parts_fakes.h"
#include "tests/core/dispatcher/settings/settings_test_support.h"

namespace {

using session_test::TestSession;

// Joins the settings fixture, whose data root holds the real files, with a fixed clock, so the
// call times taken from it are the same on every run.
class SessionFilesTest : public settings_test::SettingsFixture {
 protected:
  platform::ScopedTestClock clock_{133000000000000000LL};
};

TEST_F(SessionFilesTest, ContactListSurvivesTheCompressedFiles) {
  auto session = TestSession::Create();
  // The phone gives the contact a nested record, so the round trip covers more than flat fields.
  session->AddFriend(u"alice")->AddPhone(1, u"+38044");
  ASSERT_TRUE(XOBRA_SaveContactList(*session, 1));
  EXPECT_TRUE(std::filesystem::is_regular_file(root_.Local() / "velkin" / "me@velkin.ua" / "cntlst"));
  // The service list file is written as well, though the test puts nothing in that list.
  EXPECT_TRUE(std::filesystem::is_regular_file(root_.Local() / "velkin" / "me@velkin.ua" / "svclst"));

  // A fresh session that was never given alice, so finding her proves that she came from the file.
  auto loaded = TestSession::Create();
  ASSERT_TRUE(XOBRA_LoadContactList(*loaded));
  auto alice = loaded->GetContactListTree().FindContactByLogin(u"alice");
  ASSERT_TRUE(alice);
  ASSERT_EQ(alice->GetPhones().size(), 1u);
  EXPECT_EQ(alice->GetPhones()[0].number, XOBRA_CString(u"+38044"));
  // One load sends one report to the root dispatcher.
  EXPECT_EQ(loaded->root.reports.size(), 1u);
}

TEST_F(SessionFilesTest, PendingCallSurvivesTheCompressedFile) {
  auto session = TestSession::Create();
  session->AddFriend(u"bob");
  p2p::CallInfo info;
  info.peerLogin = u"bob";
  info.localCallId = platform::Guid::NewGuid();
  info.state = p2p::CallStateIncoming;
  info.startTime = platform::Clock::NowTicks();
  info.shiftedTime = info.startTime + p2p::kCallExpiryTicks;
  // The two -1 values say that the call has no history records yet. An incoming call is also kept
  // as a pending operation, which is what creates the file checked next.
  XOBRA_NotifyCallState(*session, info, -1, -1);
  EXPECT_TRUE(std::filesystem::is_regular_file(root_.Local() / "velkin" / "me@velkin.ua" / "incompleted"));

  // A new session that loads the store plays the part of the program after a restart.
  auto restarted = TestSession::Create();
  restarted->store.Load();
  ASSERT_EQ(restarted->store.GetOperations().size(), 1u);
  // The cast gives null for another kind of operation, so this also checks that the type was
  // restored.
  auto op = std::dynamic_pointer_cast<CIncomingCallOperation>(restarted->store.GetOperations().begin()->second);
  ASSERT_TRUE(op);
  EXPECT_EQ(op->m_callId, info.localCallId);
  EXPECT_EQ(op->m_contactLogin, XOBRA_CString(u"bob"));
  // The ids of both history records, no longer -1, were saved with the operation, so they are
  // known again after the restart.
  EXPECT_GE(op->m_conversationRecordId, 0);
  EXPECT_GE(op->m_callListRecordId, 0);
}

// The call list lives under one key, "CDR", in the account's history.
TEST_F(SessionFilesTest, CallRecordsAreStoredAndRewrittenInTheHistory) {
  auto session = TestSession::Create();
  session->AddFriend(u"bob");
  p2p::CallInfo info;
  info.peerLogin = u"bob";
  info.localCallId = platform::Guid::NewGuid();
  info.state = p2p::CallStateAlerting;
  info.startTime = platform::Clock::NowTicks();
  // Returns the ids of the two records it wrote, first the one in the conversation and second the
  // one in the call list.
  auto ids = XOBRA_NotifyCallState(*session, info, -1, -1);
  ASSERT_GE(ids.first, 0);
  ASSERT_GE(ids.second, 0);
  info.state = p2p::CallStateTerminated;
  info.connectedMs = 1999;
  // Passing the ids back rewrites those records in place. With -1 again there would be a second
  // record in both histories, and the size check below would fail.
  auto again = XOBRA_NotifyCallState(*session, info, ids.first, ids.second);
  EXPECT_EQ(again, ids);

  // The same call is recorded twice, under the peer's login and in the common call list, and both
  // copies must show the update.
  for (const char16_t* conversation : {u"bob", XOBRA_kCallListConversation}) {
    XOBRA_CHistoryMessagesList list;
    // The account's history is named by login and service, joined with "###".
    settings_->LoadHistoryMessages(-1, u"me@velkin.ua###velkin", conversation, list);
    ASSERT_EQ(list.size(), 1u) << std::u16string(conversation).size();
    auto cdr = std::dynamic_pointer_cast<XOBRA_CHistoryMessageCDR>(list.front());
    ASSERT_TRUE(cdr);
    EXPECT_EQ(cdr->m_callState, 5u);
    // The duration is kept in whole seconds, rounded down: 1999 ms gives 1.
    EXPECT_EQ(cdr->m_callDuration, 1u);
  }
}

// The recent-calls list reads the call records back under the same key the
// call notifications write them with.
TEST_F(SessionFilesTest, RecentCallsReadWhatTheCallsWrote) {
  // Keeps the reports of recent calls for inspection. It is handed to Load directly, apart from
  // the session's own root dispatcher.
  struct Recorder : session_test::FakeRootDispatcher {
    std::int32_t OnRecentCalls(const Container& c) override {
      recent.push_back(c);
      return 0;
    }
    std::vector<Container> recent;
  } root;
  auto session = TestSession::Create();
  session->AddFriend(u"bob");
  // Each round has a new call id and passes -1 for both records, so two separate records are
  // written.
  for (int i = 0; i < 2; ++i) {
    p2p::CallInfo info;
    info.peerLogin = u"bob";
    info.localCallId = platform::Guid::NewGuid();
    info.state = p2p::CallStateTerminated;
    info.startTime = platform::Clock::NowTicks();
    XOBRA_NotifyCallState(*session, info, -1, -1);
  }
  XOBRA_CRecentCallsHistory().Load(session.get(), &root);
  // Both calls arrive in a single report, as two entries of one list.
  ASSERT_EQ(root.recent.size(), 1u);
  auto list = platform::as<GUI::CObjectsCustomList>(root.recent[0]->GetValue(u"recent_calls"));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->GetCount(), 2u);
}

}  // namespace
