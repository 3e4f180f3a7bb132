// The call's state machine with the fake library and a recording session:
// end messages, user operations, sending rules, history ids and removal.
#include <gtest/gtest.h>

#include "call_test_support.h"

namespace {

using namespace call_test;

// Which call a case starts from.
enum class From { OutAlerting, OutProgressing, OutConnected, InRinging, InProgressing, InConnected };

// `id` is the engine's own id of the call, used to look it up; `remote` is the id that messages
// from the other side must carry. It is empty for an outgoing call that is still alerting.
struct Made {
  platform::Guid id;
  platform::Guid remote;
};

class CallStateMachineTest : public EngineFixture {
 protected:
  // Brings a fresh call with bob to the state asked for, using only public engine steps. Outgoing
  // calls use seed 10, and Outgoing adds 100 for the remote id, hence MakeGuid(110). The alerting
  // one stops before the VoIP-session reply, so it has no remote id to return.
  Made Make(From setup) {
    switch (setup) {
      case From::OutAlerting: return {Outgoing(bob, CallStateAlerting, 10), {}};
      case From::OutProgressing: return {Outgoing(bob, CallStateProgressing, 10), MakeGuid(110)};
      case From::OutConnected: return {Outgoing(bob, CallStateConnected, 10), MakeGuid(110)};
      // The three incoming setups share one path below: ring, then accept, then connect, stopping
      // at the step asked for.
      default: break;
    }
    const platform::Guid id = Incoming(bob, 1);
    if (setup != From::InRinging) {
      EXPECT_TRUE(engine->AcceptCall(id, p2p::CallTypeVoice));
      if (setup == From::InConnected) Connect(*Call(id));
    }
    // For an incoming call the remote id is the one its INVITE carried, built from the same seed 1
    // that was given to Incoming.
    return {id, MakeGuid(1)};
  }
};

// DECLINE and the other end messages: the end reason by state and direction.
TEST_F(CallStateMachineTest, EndMessageReasonTable) {
  // Each row gives the start state, the end message received and the reason to expect. DECLINE has
  // several rows because its meaning depends on the call: the same message is "missed" for a
  // ringing incoming call, "declined" for an unanswered outgoing one and "hanged up" once
  // connected.
  struct Case {
    const char* name;
    From setup;
    std::int32_t type;
    std::int32_t reason;
  };
  const Case cases[] = {
      {"decline connected outgoing", From::OutConnected, p2p::SignallingDecline, p2p::CallEndReasonHangedUp},
      {"decline connected incoming", From::InConnected, p2p::SignallingDecline, p2p::CallEndReasonHangedUp},
      {"decline progressing incoming", From::InProgressing, p2p::SignallingDecline,
       p2p::CallEndReasonCancelledRemote},
      {"decline ringing incoming", From::InRinging, p2p::SignallingDecline, p2p::CallEndReasonMissed},
      {"decline alerting outgoing", From::OutAlerting, p2p::SignallingDecline, p2p::CallEndReasonDeclined},
      {"decline progressing outgoing", From::OutProgressing, p2p::SignallingDecline, p2p::CallEndReasonDeclined},
      {"error", From::OutConnected, p2p::SignallingError, p2p::CallEndReasonInternalErrorRemote},
      {"incompatible", From::InRinging, p2p::SignallingIncompatibleVersion, p2p::CallEndReasonIncompatibleVersion},
      {"no hardware", From::OutProgressing, p2p::SignallingNoHardware, p2p::CallEndReasonNoHardwareRemote},
      {"busy", From::OutProgressing, p2p::SignallingBusy, p2p::CallEndReasonBusy},
      {"another instance", From::InRinging, p2p::SignallingHandledByAnotherInstance,
       p2p::CallEndReasonHandledByAnotherInstance},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows reuse bob and the same seeds, so whatever call the row before left is ended first.
    engine->HangupAllCalls();
    const Made made = Make(c.setup);
    // Counted after Make, because the setup itself sends INVITE or ACCEPT; only what follows the
    // end message matters here.
    const std::size_t sentBefore = session->sent.size();
    // Outgoing calls that have no remote id yet are matched by cookie.
    const std::int32_t cookie = Call(made.id)->Cookie();
    EXPECT_TRUE(engine->OnSignallingMessage(bob, Message(c.type, made.remote, cookie)));
    EXPECT_EQ(Call(made.id)->State(), CallStateTerminated);
    EXPECT_EQ(session->LastState().info.endReason, c.reason);
    EXPECT_EQ(session->sent.size(), sentBefore);  // nothing is sent back
    // A second end message is ignored.
    EXPECT_FALSE(engine->OnSignallingMessage(bob, Message(p2p::SignallingDecline, made.remote, cookie)));
  }
}

// Runs one user operation per row and checks its result, the state after it, the end reason and
// whether a DECLINE went out. Rows with result false expect the state to stay as it was. Hanging
// up an alerting call ends it without a DECLINE, since there is no remote id yet to address it to.
TEST_F(CallStateMachineTest, UserOperationsTable) {
  struct Case {
    const char* name;
    From setup;
    // Each lambda below has its own type; std::function lets them share one table column.
    std::function<bool(p2p::CWebRtcCall&)> operation;
    bool result;
    std::int32_t state;
    std::int32_t reason;     // when terminated
    bool declineSent;
  };
  auto start = [](p2p::CWebRtcCall& c) { return c.Start(); };
  auto accept = [](p2p::CWebRtcCall& c) { return c.Accept(p2p::CallTypeVoice); };
  auto hangup = [](p2p::CWebRtcCall& c) { return c.Hangup(); };
  auto decline = [](p2p::CWebRtcCall& c) { return c.Decline(); };
  const Case cases[] = {
      {"start again", From::OutAlerting, start, false, CallStateAlerting, 0, false},
      {"start incoming", From::InRinging, start, false, CallStateIncoming, 0, false},
      {"accept outgoing", From::OutProgressing, accept, false, CallStateProgressing, 0, false},
      {"accept progressing", From::InProgressing, accept, false, CallStateProgressing, 0, false},
      {"hang up connected", From::OutConnected, hangup, true, CallStateTerminated, p2p::CallEndReasonHangedUp, true},
      {"hang up alerting, no remote id", From::OutAlerting, hangup, true, CallStateTerminated,
       p2p::CallEndReasonCancelled, false},
      {"hang up progressing", From::OutProgressing, hangup, true, CallStateTerminated, p2p::CallEndReasonCancelled,
       true},
      {"decline ringing", From::InRinging, decline, true, CallStateTerminated, p2p::CallEndReasonCancelled, true},
      {"decline connected", From::InConnected, decline, true, CallStateTerminated, p2p::CallEndReasonHangedUp, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine->HangupAllCalls();
    const Made made = Make(c.setup);
    // The reference outlives the termination below: an ended call is dropped from the engine by a
    // queued task, and nothing runs the queue between here and the end of the row.
    p2p::CWebRtcCall& call = *Call(made.id);
    const std::size_t sentBefore = session->sent.size();
    EXPECT_EQ(c.operation(call), c.result);
    EXPECT_EQ(call.State(), c.state);
    if (c.state == CallStateTerminated) {
      EXPECT_EQ(session->LastState().info.endReason, c.reason);
    }
    // The session records all rows in one list, so the size check comes first: without it a
    // DECLINE left by an earlier row would count for this one. It also keeps back() from being
    // called on an empty list.
    const bool declined = session->sent.size() > sentBefore && session->sent.back().type == p2p::SignallingDecline;
    EXPECT_EQ(declined, c.declineSent);
    // On a terminated call the operations do nothing and hang-up says true.
    if (c.state == CallStateTerminated) {
      const std::size_t sentAfter = session->sent.size();
      EXPECT_TRUE(call.Hangup());
      EXPECT_EQ(session->sent.size(), sentAfter);
    }
  }
}

// What goes on the wire: the call's fields, the remote id, the cookie.
TEST_F(CallStateMachineTest, OutgoingInviteCarriesTheCallsFields) {
  // Seed 1 only names the local call here. At the alerting state Outgoing returns before it
  // delivers a VoIP session, so the test can supply its own remote id, 7.
  const platform::Guid id = Outgoing(bob, CallStateAlerting, 1, p2p::CallTypeVideo);
  EXPECT_TRUE(session->sent.empty());  // nothing before the remote id
  EXPECT_TRUE(engine->OnSignallingMessage(bob, VoipSession(MakeGuid(7))));
  ASSERT_EQ(session->sent.size(), 1u);
  const p2p::SignallingMessage& invite = session->sent[0];
  EXPECT_EQ(invite.type, p2p::SignallingInvite);
  EXPECT_EQ(invite.callType, p2p::CallTypeVideo);
  EXPECT_EQ(p2p::CallUtf8(invite.peerLogin), "bob");
  EXPECT_EQ(invite.callId, MakeGuid(7));
  // The id from the VoIP-session reply serves twice in the INVITE: as the call id and as the relay
  // session id.
  EXPECT_EQ(invite.relaySessionId, MakeGuid(7));
  EXPECT_EQ(invite.cookie, Call(id)->Cookie());
  EXPECT_NE(invite.cookie, 0);
  EXPECT_EQ(invite.protocolVersion, 0);
  EXPECT_EQ(p2p::CallUtf8(invite.stunServers), "stun:5");
  EXPECT_EQ(p2p::CallUtf8(invite.udpRelays), "u1:1;u2:2");
  EXPECT_EQ(p2p::CallUtf8(invite.tcpRelays), "t1:3");
  EXPECT_TRUE(journal->Has("call.SetStunServer(bob,stun:5)"));
  // The INVITE keeps the two relay lists apart, while the library gets them joined, with a
  // protocol prefix on each entry and a semicolon after it: "u1:1;u2:2" and "t1:3" become
  // "UDP:u1:1;UDP:u2:2;TCP:t1:3;".
  EXPECT_TRUE(journal->Has("call.SetRelayServers(bob,UDP:u1:1;UDP:u2:2;TCP:t1:3;,1)"));
  EXPECT_TRUE(journal->Has("call.StartCall(bob,1)"));
  EXPECT_TRUE(journal->Has("call.SetAudioSend(bob,1)"));
}

// A reply with an empty id must not leave the call without one: the call makes its own id, and the
// INVITE has to carry that same value so that both ends agree on it.
TEST_F(CallStateMachineTest, VoipSessionWithZeroIdInventsOne) {
  const platform::Guid id = Outgoing(bob, CallStateAlerting, 1);
  EXPECT_TRUE(engine->OnSignallingMessage(bob, VoipSession(platform::Guid())));
  const platform::Guid remote = Call(id)->RemoteCallId();
  EXPECT_FALSE(remote.IsEmpty());
  ASSERT_EQ(session->sent.size(), 1u);
  EXPECT_EQ(session->sent[0].type, p2p::SignallingInvite);
  EXPECT_EQ(session->sent[0].callId, remote);
}

// A send the session refuses ends the call with no_network, except
// KEEP_ALIVE; a refused hang-up DECLINE ends it so too.
TEST_F(CallStateMachineTest, RefusedSendsEndTheCallWithNoNetwork) {
  {
    const platform::Guid id = Outgoing(bob, CallStateAlerting, 1);
    // The refusal is set before the VoIP-session reply because the INVITE goes out while that
    // reply is handled. The reply itself still counts as handled, so the result is true although
    // the call ends.
    session->refusedTypes = {p2p::SignallingInvite};
    EXPECT_TRUE(engine->OnSignallingMessage(bob, VoipSession(MakeGuid(5))));
    EXPECT_EQ(Call(id)->State(), CallStateTerminated);
    EXPECT_EQ(session->LastState().info.endReason, p2p::CallEndReasonNoNetwork);
    EXPECT_FALSE(journal->Has("call.StartCall(bob,1)"));  // the peer is not started
  }
  {
    engine->HangupAllCalls();
    // The INVITE must pass again, or the next call could not reach the connected state. The new
    // refusals are therefore set only after Outgoing returns.
    session->refusedTypes.clear();
    const platform::Guid id = Outgoing(bob, CallStateConnected, 2);
    session->refusedTypes = {p2p::SignallingKeepAlive};
    Call(id)->SendSignal(p2p::SignallingKeepAlive);
    EXPECT_EQ(Call(id)->State(), CallStateConnected);
    session->refusedTypes = {p2p::SignallingDecline};
    EXPECT_TRUE(Call(id)->Hangup());
    EXPECT_EQ(Call(id)->State(), CallStateTerminated);
    // With the DECLINE delivered, the same hang-up of a connected call would give HangedUp, as the
    // operations table shows; the refusal changes the reason, not the result of Hangup.
    EXPECT_EQ(session->LastState().info.endReason, p2p::CallEndReasonNoNetwork);
  }
  {
    // A refused ACCEPT: the accept fails.
    engine->HangupAllCalls();
    // Only ACCEPT is refused, so the incoming call still rings normally and the failure appears at
    // the accept.
    session->refusedTypes = {p2p::SignallingAccept};
    const platform::Guid id = Incoming(carol, 3);
    EXPECT_FALSE(engine->AcceptCall(id, p2p::CallTypeVoice));
    EXPECT_EQ(session->LastState().info.endReason, p2p::CallEndReasonNoNetwork);
  }
}

TEST_F(CallStateMachineTest, WithoutSessionStateStillChanges) {
  const platform::Guid id = Outgoing(bob, CallStateProgressing, 1);
  // Holds the call itself, so that it can still be examined after the engine drops it.
  auto keep = engine->FindCall(id);
  // Shows that the fixture held the last reference. If something else kept the session alive, the
  // hang-up below would still reach it and the case would prove nothing.
  std::weak_ptr<XOBRA_CIM> weak = session;
  session.reset();  // the contact stays, its session goes
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(keep->Hangup());
  EXPECT_EQ(keep->State(), CallStateTerminated);
  // The removal of the ended call was posted as a task, so the list empties only once the queue
  // runs.
  tasks.RunAll();
  EXPECT_TRUE(engine->Calls().empty());
}

// The session's history ids replace the call's unless negative.
TEST_F(CallStateMachineTest, HistoryIdsKeptUnlessNegative) {
  // The first report passes negative ids for both, so the recording session hands out two numbers
  // in turn, starting from nextId = 100.
  const platform::Guid id = Incoming(bob, 1);  // the store gave 100 and 101
  EXPECT_EQ(Call(id)->HistoryMessageId(), 100);
  EXPECT_EQ(Call(id)->CallRecordId(), 101);
  // From here the session answers with the scripted pair (-1, 7): the negative history id leaves
  // 100 in place, while 7 replaces the record id 101.
  session->answerIds = true;
  session->answerHistory = -1;
  session->answerRecord = 7;
  EXPECT_TRUE(engine->AcceptCall(id, p2p::CallTypeVoice));
  EXPECT_EQ(Call(id)->HistoryMessageId(), 100);
  EXPECT_EQ(Call(id)->CallRecordId(), 7);
  // The next report passes them back.
  EXPECT_TRUE(engine->HangupCall(id));
  EXPECT_EQ(session->LastState().historyMessageId, 100);
  EXPECT_EQ(session->LastState().callRecordId, 7);
}

// A terminated call leaves the list on a later turn of the root queue and
// ignores messages meanwhile.
TEST_F(CallStateMachineTest, RemovalOnALaterTurn) {
  const platform::Guid id = Incoming(bob, 1);
  EXPECT_TRUE(engine->DeclineCall(id));
  ASSERT_NE(engine->FindCall(id), nullptr);
  EXPECT_FALSE(engine->OnSignallingMessage(bob, Message(p2p::SignallingAccept, MakeGuid(1))));
  // Exactly one task is expected: the removal. A count of 2 would mean that ringing or declining
  // had posted something else.
  EXPECT_EQ(tasks.RunQueued(), 1);
  EXPECT_EQ(engine->FindCall(id), nullptr);
}

TEST_F(CallStateMachineTest, TransitionsTable) {
  // Only allowed changes are reported; the others change nothing.
  struct Case {
    // Used only as the state expected after a refused change. The call itself comes from Incoming,
    // so a row with another start state would need its own setup.
    std::int32_t from;
    std::int32_t to;
    bool allowed;
  };
  const Case cases[] = {
      {CallStateIncoming, CallStateAlerting, false},  {CallStateIncoming, CallStateConnected, false},
      {CallStateIncoming, p2p::CallStateError, false}, {CallStateIncoming, CallStateProgressing, true},
      {CallStateIncoming, CallStateTerminated, true},
  };
  for (const Case& c : cases) {
    engine->HangupAllCalls();
    const platform::Guid id = Incoming(bob, 1);
    const std::size_t before = session->StateCount();
    // The reason is the same in all rows; only the target state decides whether the change is
    // allowed.
    Call(id)->SetState(c.to, p2p::CallEndReasonBusy);
    EXPECT_EQ(Call(id)->State(), c.allowed ? c.to : c.from) << c.to;
    EXPECT_EQ(session->StateCount(), before + (c.allowed ? 1 : 0));
  }
}

TEST_F(CallStateMachineTest, AcceptTakesTheCallTypeAndSendsAccept) {
  const platform::Guid id = Incoming(bob, 1);
  EXPECT_TRUE(engine->AcceptCall(id, p2p::CallTypeVideo));
  EXPECT_EQ(Call(id)->CallType(), p2p::CallTypeVideo);
  ASSERT_FALSE(session->sent.empty());
  EXPECT_EQ(session->sent.back().type, p2p::SignallingAccept);
  // 0x1234 is the default cookie that Incoming puts in the INVITE; the reply has to return it
  // rather than one made on this side.
  EXPECT_EQ(session->sent.back().cookie, 0x1234);  // the caller's cookie
  // The second argument is 0 for this answered call and 1 for the outgoing one in the INVITE test.
  // Both are video calls, so it follows the direction, not the call type.
  EXPECT_TRUE(journal->Has("call.StartCall(bob,0)"));
  // The incoming INVITE carried no relay session: no relays are given.
  EXPECT_TRUE(journal->With("call.SetRelayServers").empty());
}

}  // namespace
