/*
 * These tests drive the call notification functions against the fixture's in-memory session and
 * then inspect the history, reports, failures and messages left behind. The state-change function
 * takes two history record ids and returns the pair to use next time, so a test that follows one
 * call hands each result to the next step. An id of -1 means that the record has not been written
 * yet. Reports are checked by their position in the root dispatcher's list, so the order of the
 * notifications matters. The last test needs no session and checks the number-to-text functions
 * that the reports draw on.
 */
#include <gtest/gtest.h>

#include "core/dispatcher/im/call_notifications.h"
#include "core/dispatcher/im/call_texts.h"
#include "platform/clock/clock.h"
#include "tests/core/dispatcher/calls/call_session_fixture.h"

namespace session_test {
namespace {

// An outgoing call.
p2p::CallInfo MakeCall(std::int32_t state) {
  // The shared helper leaves the call as incoming; setting outgoing to 1 is what later appears as
  // direction 1 and initiator true in the history.
  p2p::CallInfo info = MakeCallInfo(state);
  info.outgoing = 1;
  return info;
}

// Adds nothing to the shared fixture; the separate name groups these tests in a suite of their
// own.
class CallNotificationsTest : public CallSessionTest {};

TEST_F(CallNotificationsTest, FirstStateAppendsTwoRecordsLaterStatesRewriteThem) {
  // With -1 for both ids, each record is appended. The first id returned belongs to the
  // conversation with bob and the second to the call list, so the two must not be swapped when
  // passed back.
  auto ids = XOBRA_NotifyCallState(*session, MakeCall(2), -1, -1);
  EXPECT_EQ(ids.first, 0);
  EXPECT_EQ(ids.second, 100);
  ASSERT_EQ(scope.settings->history.size(), 2u);
  auto conversation = scope.settings->CallsIn(u"bob");
  auto list = scope.settings->CallsIn(XOBRA_kCallListConversation);
  ASSERT_EQ(conversation.size(), 1u);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(conversation[0].account, XOBRA_CString(u"me@velkin.ua###velkin"));
  EXPECT_EQ(conversation[0].from, XOBRA_CString(u"bob"));
  // The call-list record still names bob as the sender, although it is filed under the list's own
  // conversation. Without that, the list could not show whom the call was with.
  EXPECT_EQ(list[0].from, XOBRA_CString(u"bob"));
  EXPECT_EQ(conversation[0].type, 4);
  EXPECT_EQ(conversation[0].direction, 1);
  EXPECT_TRUE(conversation[0].initiator);
  EXPECT_EQ(conversation[0].time, kCallStart);
  EXPECT_EQ(conversation[0].state, 2);
  EXPECT_EQ(conversation[0].callId, MakeCall(2).localCallId);

  auto info = MakeCall(5);
  // These values differ from the first step, so finding them below proves that the stored records
  // were replaced: 65000 ms becomes a duration of 65 seconds.
  info.endReason = 1;
  info.connectedMs = 65000;
  // Passing both ids back turns the update into two rewrites. The append count stays at 2, and the
  // same pair is returned for the next state change.
  auto again = XOBRA_NotifyCallState(*session, info, ids.first, ids.second);
  EXPECT_EQ(again, ids);
  EXPECT_EQ(scope.settings->appends, 2);
  EXPECT_EQ(scope.settings->rewrites, 2);
  ASSERT_EQ(scope.settings->history.size(), 2u);
  EXPECT_EQ(scope.settings->CallsIn(u"bob")[0].state, 5);
  EXPECT_EQ(scope.settings->CallsIn(u"CDR")[0].state, 5);
  EXPECT_EQ(scope.settings->CallsIn(u"CDR")[0].endReason, 1);
  EXPECT_EQ(scope.settings->CallsIn(u"CDR")[0].duration, 65u);
}

TEST_F(CallNotificationsTest, DurationIsCutToWholeSeconds) {
  // The first pair spells out its type so that the list's element type can be deduced; the rest
  // convert to it. Milliseconds are divided by 1000 without rounding, so 1999 gives 1 and 61999
  // gives 61.
  for (auto [ms, seconds] : {std::pair{0u, 0u}, {999u, 0u}, {1999u, 1u}, {2000u, 2u}, {61999u, 61u}}) {
    // Each pass appends with -1 ids, so the history must be emptied first or indexes 0 and 1 would
    // still show the records of the first case.
    scope.settings->history.clear();
    auto info = MakeCall(4);
    info.connectedMs = ms;
    info.outgoing = 0;
    XOBRA_NotifyCallState(*session, info, -1, -1);
    ASSERT_EQ(scope.settings->history.size(), 2u);
    EXPECT_EQ(scope.settings->history[0].duration, seconds) << ms;
    EXPECT_EQ(scope.settings->history[1].duration, seconds) << ms;
    EXPECT_EQ(scope.settings->history[0].direction, 0);
  }
}

TEST_F(CallNotificationsTest, CallStateReportCarriesTextsAndNoLoginData) {
  auto info = MakeCall(4);
  // Substate 1 is the one that has a text. End reason 250 lies outside the known range 0 to 19, so
  // the report has to fall back to the internal error text instead of leaving the field empty.
  info.substate = 1;
  info.endReason = 250;
  XOBRA_NotifyCallState(*session, info, -1, -1);
  ASSERT_EQ(session->root.reports.size(), 1u);
  const auto& report = session->root.reports[0];
  EXPECT_EQ(report.operation, "call_state");
  // State reports go out without login data, unlike the incoming-call and trace reports tested
  // further down.
  EXPECT_FALSE(report.container->GetValue(u"im_login_data"));
  EXPECT_EQ(TextOf(report.container, u"call_id"), u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}");
  EXPECT_EQ(TextOf(report.container, u"call_state"), u"call_state_connected");
  EXPECT_EQ(TextOf(report.container, u"call_substate"), u"call_substate_reconnecting");
  EXPECT_EQ(TextOf(report.container, u"call_end_reason"), u"call_end_reason_internal_error");
  EXPECT_EQ(platform::unbox<std::uint32_t>(report.container->GetValue(u"call_protocol_version")), 3u);
}

TEST_F(CallNotificationsTest, TerminatedCallSendsItsFailureOnceAfterTheHistory) {
  // State 2 is not final, so it writes the records but must send no failure; state 5 is the one
  // that triggers it.
  auto ids = XOBRA_NotifyCallState(*session, MakeCall(2), -1, -1);
  EXPECT_TRUE(session->failures.empty());
  XOBRA_NotifyCallState(*session, MakeCall(5), ids.first, ids.second);
  ASSERT_EQ(session->failures.size(), 1u);
  EXPECT_EQ(session->failures[0].localCallId, MakeCall(5).localCallId);
  EXPECT_EQ(session->historyAtFailure, 2);
  EXPECT_EQ(scope.settings->CallsIn(u"bob")[0].state, 5);
}

TEST_F(CallNotificationsTest, FailedAppendDoesNotDuplicateTheRecords) {
  // The call-list append throws: the conversation record's id still comes back.
  scope.settings->throwOnAppend = 2;
  auto ids = XOBRA_NotifyCallState(*session, MakeCall(2), -1, -1);
  // The failed append leaves -1 in its own slot while the other id survives. Losing the valid id
  // as well would make the next state change append a second conversation record.
  EXPECT_EQ(ids.first, 0);
  EXPECT_EQ(ids.second, -1);
  // The rest of the state change still ran.
  EXPECT_EQ(session->root.reports.size(), 1u);

  // With ids 0 and -1, the conversation record is rewritten and the missing call-list record is
  // appended, which brings both to one entry each.
  ids = XOBRA_NotifyCallState(*session, MakeCall(4), ids.first, ids.second);
  EXPECT_EQ(scope.settings->CallsIn(u"bob").size(), 1u);
  EXPECT_EQ(scope.settings->CallsIn(u"CDR").size(), 1u);
  // Both ids are valid by now, so this step rewrites both records. The counts stay at one, and the
  // terminated state sends the single failure.
  ids = XOBRA_NotifyCallState(*session, MakeCall(5), ids.first, ids.second);
  EXPECT_EQ(scope.settings->CallsIn(u"bob").size(), 1u);
  EXPECT_EQ(scope.settings->CallsIn(u"CDR").size(), 1u);
  EXPECT_EQ(scope.settings->CallsIn(u"CDR")[0].state, 5);
  EXPECT_EQ(session->failures.size(), 1u);
}

TEST_F(CallNotificationsTest, FailedFirstAppendIsRetriedOnce) {
  // This is the mirror case: the conversation append fails, yet the call-list append still runs
  // and returns a usable id.
  scope.settings->throwOnAppend = 1;
  auto ids = XOBRA_NotifyCallState(*session, MakeCall(2), -1, -1);
  EXPECT_EQ(ids.first, -1);
  EXPECT_GE(ids.second, 0);
  // The -1 in the first slot causes one more append for the conversation. The returned pair must
  // be kept, because passing the old one again in the next step would append a duplicate.
  ids = XOBRA_NotifyCallState(*session, MakeCall(4), ids.first, ids.second);
  ids = XOBRA_NotifyCallState(*session, MakeCall(5), ids.first, ids.second);
  EXPECT_EQ(scope.settings->CallsIn(u"bob").size(), 1u);
  EXPECT_EQ(scope.settings->CallsIn(u"CDR").size(), 1u);
}

TEST_F(CallNotificationsTest, IncomingCallAndTraceCarryLoginData) {
  // Only the call id is taken from this call; the notifications below receive their other values
  // as arguments.
  const auto callId = MakeCall(1).localCallId;
  // Here 2 is the call type, reported as call_type_phone, and 4 is the protocol version, reported
  // unchanged.
  EXPECT_TRUE(XOBRA_NotifyIncomingCall(*session, u"bob", callId, 2, 4));
  // The 3 is a call state and becomes call_state_progressing. The angle brackets in the trace must
  // reach the container as they are, without escaping.
  EXPECT_TRUE(XOBRA_NotifyCallTrace(*session, u"bob", callId, 3, u"trace <1>"));
  // The first flag is the local video and the second the remote one, so true and false must come
  // out as on and off in that order.
  EXPECT_TRUE(XOBRA_NotifyVideoState(*session, callId, true, false));
  ASSERT_EQ(session->root.reports.size(), 3u);

  const auto& incoming = session->root.reports[0];
  EXPECT_EQ(incoming.operation, "incoming_call");
  EXPECT_TRUE(incoming.container->GetValue(u"im_login_data"));
  EXPECT_EQ(TextOf(incoming.container, u"contact_login"), u"bob");
  EXPECT_EQ(TextOf(incoming.container, u"call_type"), u"call_type_phone");
  EXPECT_EQ(TextOf(incoming.container, u"call_id"), u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}");
  EXPECT_EQ(platform::unbox<std::uint32_t>(incoming.container->GetValue(u"call_protocol_version")), 4u);

  const auto& trace = session->root.reports[1];
  EXPECT_EQ(trace.operation, "call_aux");
  EXPECT_TRUE(trace.container->GetValue(u"im_login_data"));
  EXPECT_EQ(TextOf(trace.container, u"call_state"), u"call_state_progressing");
  EXPECT_EQ(TextOf(trace.container, u"call_trace"), u"trace <1>");

  const auto& video = session->root.reports[2];
  EXPECT_EQ(video.operation, "video_state");
  EXPECT_FALSE(video.container->GetValue(u"im_login_data"));
  EXPECT_EQ(TextOf(video.container, u"video_state_local"), u"on");
  EXPECT_EQ(TextOf(video.container, u"video_state_remote"), u"off");
}

TEST_F(CallNotificationsTest, SignalForUnknownLoginIsDropped) {
  p2p::InviteRecord message;
  // The root dispatcher is set to answer 7, a result that differs from the 0 returned for a
  // dropped signal. Getting 7 back therefore shows that the message was delivered and its result
  // passed through.
  session->root.callMessageResult = 7;
  EXPECT_EQ(XOBRA_HandleCallSignalling(*session, u"stranger", message), 0);
  EXPECT_TRUE(session->root.messages.empty());
  EXPECT_EQ(XOBRA_HandleCallSignalling(*session, u"bob", message), 7);
  EXPECT_EQ(session->root.messages.size(), 1u);
}

// Bare leaves the three network operations below without overrides, so the calls run the base
// class versions, which must report false.
TEST_F(CallNotificationsTest, BaseNetworkOperationsSendNothing) {
  struct Bare : XOBRA_ISessionPartsHost {
    XOBRA_CIM* GetSessionObject() override { return nullptr; }
    IIMRootDispatcher* GetRootDispatcher() override { return nullptr; }
    XOBRA_CString GetStorageKey() override { return {}; }
    XOBRA_CString GetAccountFolder() override { return {}; }
    void WriteLoginData(const platform::Ref<GUI::CValueContainer>&) override {}
    XOBRA_CContactsTree& GetContactListTree() override { return tree; }
    XOBRA_CContactsTree& GetServiceListTree() override { return tree; }
    std::shared_ptr<XOBRA_CCLContact> FindCallContact(const XOBRA_CString&) override { return nullptr; }
    CIncompletedOperationStore& GetIncompletedOperations() override { return store; }
    // The tree getters return references, so the struct has to own a real tree for them to refer
    // to.
    XOBRA_CContactsTree tree{nullptr};
    CIncompletedOperationStore store{this};
  } bare;
  XOBRA_ISessionPartsHost& parts = bare;
  EXPECT_FALSE(parts.SendCallFailure(MakeCall(5)));
  EXPECT_FALSE(parts.SendCallSignalling(u"bob", p2p::SignallingMessage{}));
  EXPECT_FALSE(parts.AllocateVoIPSession(u"bob", false));
}

// The array index is the call number in each table, so the order of the entries is part of the
// check. Numbers outside a table behave differently by kind: call types and substates give an
// empty text, states give call_state_error, and end reasons give the internal error text.
TEST(CallTextsTest, Table) {
  const char16_t* types[] = {u"call_type_voice", u"call_type_video", u"call_type_phone"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(CallTypeToString(i), XOBRA_CString(types[i]));
  EXPECT_TRUE(CallTypeToString(3).IsEmpty());
  EXPECT_TRUE(CallTypeToString(-1).IsEmpty());

  const char16_t* states[] = {u"call_state_initial",     u"call_state_incoming",  u"call_state_alerting",
                              u"call_state_progressing", u"call_state_connected", u"call_state_terminated"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(CallStateToString(i), XOBRA_CString(states[i]));
  EXPECT_EQ(CallStateToString(6), XOBRA_CString(u"call_state_error"));
  EXPECT_EQ(CallStateToString(-1), XOBRA_CString(u"call_state_error"));

  EXPECT_EQ(CallSubstateToString(1), XOBRA_CString(u"call_substate_reconnecting"));
  EXPECT_TRUE(CallSubstateToString(0).IsEmpty());
  EXPECT_TRUE(CallSubstateToString(2).IsEmpty());

  const char16_t* reasons[] = {u"call_end_reason_not_ended",
                               u"call_end_reason_hanged_up",
                               u"call_end_reason_cancelled",
                               u"call_end_reason_cancelled_remote",
                               u"call_end_reason_missed",
                               u"call_end_reason_declined",
                               u"call_end_reason_no_answer",
                               u"call_end_reason_busy",
                               u"call_end_reason_wrong_number",
                               u"call_end_reason_unavailable",
                               u"call_end_reason_handled_by_another_instance",
                               u"call_end_reason_incompatible_version",
                               u"call_end_reason_nohardware",
                               u"call_end_reason_nohardware_remote",
                               u"call_end_reason_audio_init_failed",
                               u"call_end_reason_video_init_failed",
                               u"call_end_reason_no_network",
                               u"call_end_reason_internal_error",
                               u"call_end_reason_internal_error_remote",
                               u"call_end_reason_interrupted"};
  // Index 17 holds the internal error text, which is also the fallback, so the texts for 17 and
  // for 250 cannot be told apart.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(CallEndReasonToString(i), XOBRA_CString(reasons[i])) << i;
  EXPECT_EQ(CallEndReasonToString(250), XOBRA_CString(u"call_end_reason_internal_error"));
  EXPECT_EQ(CallEndReasonToString(-3), XOBRA_CString(u"call_end_reason_internal_error"));

  EXPECT_EQ(VideoStateToString(true), XOBRA_CString(u"on"));
  EXPECT_EQ(VideoStateToString(false), XOBRA_CString(u"off"));
}

}  // namespace
}  // namespace session_test
