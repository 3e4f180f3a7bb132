// The call notifications and the pending operations through the session
// base's own operations: the notifications, the ready pass after a login
// and the offline pass when the session goes offline.
#include <gtest/gtest.h>

#include "core/dispatcher/im/call_notifications.h"
#include "core/dispatcher/im/incompleted_operation.h"
#include "platform/clock/clock.h"
#include "tests/core/dispatcher/cache/base_session.h"

namespace session_test {
namespace session_calls_test {
namespace {

constexpr std::int64_t kStart = 133000000000000000LL;
constexpr std::int64_t kSecond = 10000000LL;
const std::u16string kFile = u"velkin/me@velkin.ua/incompleted";

p2p::CallInfo MakeCall(std::int32_t state) {
  p2p::CallInfo info;
  info.peerLogin = u"bob";
  info.cookie = 5;
  info.localCallId = *platform::Guid::Parse(u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}");
  info.remoteCallId = *platform::Guid::Parse(u"{00112233-4455-6677-8899-AABBCCDDEEFF}");
  info.callType = 0;
  info.state = state;
  info.protocolVersion = 2;
  info.startTime = kStart;
  info.shiftedTime = kStart + p2p::kCallExpiryTicks;
  return info;
}

class SessionCallsTest : public ::testing::Test {
 protected:
  platform::ScopedTestClock clock_{kStart};

  void SetUp() override {
    session = BaseSession::Create(queue.Get(), &root);
    session->AddFriend(u"bob", 6);
  }

  std::size_t Pending(XOBRA_CIM& s) { return s.GetPendingOperations()->GetOperations().size(); }

  SettingsScope scope;
  RootQueue queue;
  FakeRootDispatcher root;
  std::shared_ptr<BaseSession> session;
};

TEST_F(SessionCallsTest, NotificationsReachTheRootDispatcher) {
  const auto callId = MakeCall(1).localCallId;
  EXPECT_TRUE(session->NotifyIncomingCall(u"bob", callId, 1, 2));
  EXPECT_TRUE(session->NotifyVideoState(callId, false, true));
  EXPECT_TRUE(session->NotifyCallTrace(u"bob", callId, 9, u"t"));
  ASSERT_EQ(root.reports.size(), 3u);
  EXPECT_EQ(root.reports[0].operation, "incoming_call");
  EXPECT_TRUE(root.reports[0].container->GetValue(u"im_login_data"));
  EXPECT_EQ(TextOf(root.reports[0].container, u"call_type"), u"call_type_video");
  EXPECT_EQ(root.reports[1].operation, "video_state");
  EXPECT_EQ(TextOf(root.reports[1].container, u"video_state_remote"), u"on");
  EXPECT_EQ(root.reports[2].operation, "call_aux");
  EXPECT_EQ(TextOf(root.reports[2].container, u"call_state"), u"call_state_error");

  p2p::InviteRecord message;
  root.callMessageResult = 3;
  EXPECT_EQ(session->HandleCallSignalling(u"bob", message), 3);
  EXPECT_EQ(session->HandleCallSignalling(u"eve", message), 0);
  EXPECT_EQ(root.messages.size(), 1u);

  // The network-specific operations of the base send nothing.
  XOBRA_CIM& base = *session;
  EXPECT_FALSE(base.XOBRA_CIM::SendCallFailure(MakeCall(5)));
  EXPECT_FALSE(base.SendCallSignalling(u"bob", message.message));
  EXPECT_FALSE(base.AllocateVoIPSession(u"bob", false));
}

// One call: two records appended at its first state, rewritten afterwards,
// the pending call kept while it rings, and the failure sent once.
TEST_F(SessionCallsTest, CallStatesThroughTheSession) {
  auto ids = session->NotifyCallState(MakeCall(1), -1, -1);
  EXPECT_EQ(scope.settings->appends, 2);
  EXPECT_EQ(Pending(*session), 1u);
  EXPECT_EQ(scope.settings->files.count(kFile), 1u);

  ids = session->NotifyCallState(MakeCall(4), ids.first, ids.second);
  EXPECT_EQ(Pending(*session), 0u);
  EXPECT_EQ(scope.settings->files[kFile], Nest(0, {}));

  auto last = MakeCall(5);
  last.connectedMs = 1999;
  auto final = session->NotifyCallState(last, ids.first, ids.second);
  EXPECT_EQ(final, ids);
  EXPECT_EQ(scope.settings->appends, 2);
  EXPECT_EQ(scope.settings->rewrites, 4);
  ASSERT_EQ(scope.settings->CallsIn(u"bob").size(), 1u);
  ASSERT_EQ(scope.settings->CallsIn(u"CDR").size(), 1u);
  EXPECT_EQ(scope.settings->CallsIn(u"CDR")[0].duration, 1u);
  EXPECT_EQ(scope.settings->CallsIn(u"CDR")[0].account, XOBRA_CString(u"me@velkin.ua###velkin"));
  ASSERT_EQ(session->failures.size(), 1u);
  EXPECT_EQ(session->failures[0].state, 5);
}

// A call that rang before the application ended is offered again at the
// next login, while it is within its window.
TEST_F(SessionCallsTest, LoginOffersTheStoredCallAgain) {
  session->NotifyCallState(MakeCall(1), -1, -1);

  FakeRootDispatcher otherRoot;
  auto restarted = BaseSession::Create(queue.Get(), &otherRoot);
  restarted->AddFriend(u"bob", 6);
  restarted->LoadCache();
  ASSERT_EQ(Pending(*restarted), 1u);

  platform::Clock::SetForTest(kStart + 60 * kSecond);
  ASSERT_TRUE(restarted->NotifyContactsStatuses());
  ASSERT_EQ(otherRoot.messages.size(), 1u);
  EXPECT_EQ(otherRoot.messages[0].message.type, p2p::SignallingInvite);
  EXPECT_EQ(otherRoot.messages[0].localCallId, MakeCall(1).localCallId);
  EXPECT_EQ(otherRoot.messages[0].historyMessageId, 0);
  EXPECT_EQ(otherRoot.messages[0].callRecordId, 100);
  EXPECT_EQ(Pending(*restarted), 1u);
}

TEST_F(SessionCallsTest, LoginDropsAnExpiredCall) {
  session->NotifyCallState(MakeCall(1), -1, -1);
  platform::Clock::SetForTest(kStart + 100 * kSecond);
  ASSERT_TRUE(session->NotifyContactsStatuses());
  EXPECT_TRUE(root.messages.empty());
  EXPECT_EQ(Pending(*session), 0u);
  EXPECT_EQ(scope.settings->files[kFile], Nest(0, {}));
}

// Going offline runs the offline pass: the ringing call stays, the file is
// written again.
TEST_F(SessionCallsTest, GoingOfflineKeepsTheRingingCall) {
  session->NotifyCallState(MakeCall(1), -1, -1);
  const int saves = scope.settings->saves[kFile];
  session->GoOffline();
  EXPECT_EQ(Pending(*session), 1u);
  EXPECT_EQ(scope.settings->saves[kFile], saves + 1);
}

}  // namespace
}  // namespace session_calls_test
}  // namespace session_test
