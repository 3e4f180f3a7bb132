// The call's four timers, shortened: ring time-out, reconnect time-out,
// keep-alive and level sampling. Their work runs on the test thread (the
// root thread here), never on the timer threads.
#include <gtest/gtest.h>

#include <thread>

#include "call_test_support.h"
#include "platform/threading/thread_id.h"

namespace {

using namespace call_test;
using std::chrono::milliseconds;

// The base fixture asks Timings() for the engine's times. A test that needs other values changes
// the member and then builds a new engine from it, because the fixture's engine was made with the
// ones below.
class CallTimerTest : public EngineFixture {
 protected:
  p2p::CallTimings Timings() override { return timings; }
  // Milliseconds. Keep-alive and level sampling repeat several times within one ring or reconnect
  // period.
  p2p::CallTimings timings{/*ring*/ 60, /*reconnect*/ 60, /*keepAlive*/ 25, /*level*/ 15};
};

// With 60 seconds for all four timers none runs out during a test, so state changes here come from
// the messages and peer reports that the test itself raises.
class LongTimerTest : public CallTimerTest {
 protected:
  p2p::CallTimings Timings() override { return {60000, 60000, 60000, 60000}; }
};

TEST_F(CallTimerTest, RingTimeoutEndsIncomingAsMissedAndOutgoingAsNoAnswer) {
  struct Case {
    const char* name;
    bool outgoing;
    std::int32_t reason;
    // Whether the last signal sent is a decline. An outgoing call that is still alerting ends
    // without one, while the progressing call of the next test does send it.
    bool declineSent;
  };
  const Case cases[] = {
      {"incoming", false, p2p::CallEndReasonMissed, true},
      {"outgoing before the remote id", true, p2p::CallEndReasonNoAnswer, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one engine and session. Calls left from the case before are ended, their
    // queued work is run, and the sent list is emptied last, so that what is found there later
    // belongs to this case.
    engine->HangupAllCalls();
    tasks.RunAll();
    session->sent.clear();
    const platform::Guid id = c.outgoing ? Outgoing(bob, CallStateAlerting, 1) : Incoming(bob, 1);
    // Looked up before the time-out, so that the state can still be read through this handle once
    // the call has ended.
    auto call = engine->FindCall(id);
    EXPECT_TRUE(tasks.RunUntil([&] { return call->State() == CallStateTerminated; }));
    EXPECT_EQ(session->LastState().info.endReason, c.reason);
    // The emptiness check comes first because back() on an empty list is undefined, and the
    // outgoing case may have sent nothing.
    EXPECT_EQ(!session->sent.empty() && session->sent.back().type == p2p::SignallingDecline, c.declineSent);
  }
}

// Progressing does not stop the ring timer: a call that stays progressing
// ends the same way.
TEST_F(CallTimerTest, RingTimeoutAlsoEndsAProgressingCall) {
  const platform::Guid id = Outgoing(bob, CallStateProgressing, 1);
  auto call = engine->FindCall(id);
  EXPECT_TRUE(tasks.RunUntil([&] { return call->State() == CallStateTerminated; }));
  EXPECT_EQ(session->LastState().info.endReason, p2p::CallEndReasonNoAnswer);
  EXPECT_EQ(session->sent.back().type, p2p::SignallingDecline);
}

TEST_F(CallTimerTest, ConnectedCallKeepsAliveAndSamplesTheLevel) {
  // With the fixture's 60 ms a ring time-out could interfere while the call is being set up. The
  // new value counts only for an engine built after it, hence the replacement, which also needs
  // the task poster set again before calls are made.
  timings.ringMs = 60000;
  engine = std::make_unique<p2p::CCallEngine>(timings);
  engine->SetTaskPoster(tasks.Poster());
  script.level = 42;
  const platform::Guid id = Outgoing(bob, CallStateConnected, 1);
  auto* call = Call(id);
  EXPECT_EQ(call->KeepAliveTimer().GetState(), p2p::CCallTimer::Running);
  EXPECT_EQ(call->LevelTimer().GetState(), p2p::CCallTimer::Running);
  // Counts under the session's lock; the comparison adds 1 for a keep-alive and 0 for other
  // messages.
  auto keepAlives = [&] {
    std::lock_guard<std::mutex> g(session->lock);
    int n = 0;
    for (auto& m : session->sent) n += m.type == p2p::SignallingKeepAlive;
    return n;
  };
  // Three keep-alives show that the timer repeats, and 42 is the level scripted above, so both
  // timers must have done their work.
  EXPECT_TRUE(tasks.RunUntil([&] { return keepAlives() >= 3 && call->PeakRecordLevel() == 42; }));
  // A refused keep-alive changes nothing.
  session->refusedTypes = {p2p::SignallingKeepAlive};
  // Taken after the refusal is set, so the two further ones are refused ones. The session lists
  // them all the same, which is why the count still grows.
  const int before = keepAlives();
  EXPECT_TRUE(tasks.RunUntil([&] { return keepAlives() >= before + 2; }));
  EXPECT_EQ(call->State(), CallStateConnected);
  // After the end no timer runs.
  EXPECT_TRUE(engine->HangupCall(id));
  // A stopped repeating timer reads Paused; Finished would be the state of a stopped one-shot.
  EXPECT_EQ(call->KeepAliveTimer().GetState(), p2p::CCallTimer::Paused);
  EXPECT_EQ(call->LevelTimer().GetState(), p2p::CCallTimer::Paused);
}

// Connection state 1 while connected: reconnecting, and interrupted after
// the reconnect time unless 2 or more arrives first.
TEST_F(CallTimerTest, LostConnectionEndsAsInterruptedUnlessItComesBack) {
  timings.ringMs = 60000;
  timings.reconnectMs = 80;
  engine = std::make_unique<p2p::CCallEngine>(timings);
  engine->SetTaskPoster(tasks.Poster());
  const platform::Guid id = Outgoing(bob, CallStateConnected, 1);
  auto call = engine->FindCall(id);
  auto* webrtc = Call(id);
  auto* fake = FakeCallOf(*webrtc);
  // Lost, then back before the time-out.
  fake->RaisePeerState("bob", 1, 0);
  // A peer report takes two hops: Drain lets the fake library's callback thread finish, then the
  // queued task runs on this thread. Checking between the two would still see the old substate.
  lastEngine->Drain();
  tasks.RunQueued();
  EXPECT_EQ(call->Substate(), p2p::CallSubstateReconnecting);
  EXPECT_EQ(webrtc->ReconnectTimer().GetState(), p2p::CCallTimer::Running);
  EXPECT_EQ(session->LastState().info.substate, p2p::CallSubstateReconnecting);
  fake->RaisePeerState("bob", 2, 0);
  lastEngine->Drain();
  tasks.RunQueued();
  EXPECT_EQ(call->Substate(), p2p::CallSubstateNone);
  // Paused, not Finished, matters here: a finished timer could not start again for the second loss
  // below.
  EXPECT_EQ(webrtc->ReconnectTimer().GetState(), p2p::CCallTimer::Paused);
  // 200 ms is well past the 80 ms reconnect time, so a timer left running would have posted its
  // work by now, and RunAll would end the call.
  std::this_thread::sleep_for(milliseconds(200));
  tasks.RunAll();
  EXPECT_EQ(call->State(), CallStateConnected);
  // Lost for good.
  fake->RaisePeerState("bob", 1, 0);
  lastEngine->Drain();
  EXPECT_TRUE(tasks.RunUntil([&] { return call->State() == CallStateTerminated; }));
  EXPECT_EQ(session->LastState().info.endReason, p2p::CallEndReasonInterrupted);
  EXPECT_EQ(session->sent.back().type, p2p::SignallingDecline);
}

// State 0 reports reconnecting and at once normal again, timer stopped.
TEST_F(LongTimerTest, ConnectionStateZeroBouncesTheSubstate) {
  const platform::Guid id = Outgoing(bob, CallStateConnected, 1);
  auto* webrtc = Call(id);
  const std::size_t before = session->StateCount();
  FakeCallOf(*webrtc)->RaisePeerState("bob", 0, 0);
  lastEngine->Drain();
  tasks.RunAll();
  // Must stop the test on a mismatch, since the next lines index the two new reports. The first
  // new one sits at index `before`.
  ASSERT_EQ(session->StateCount(), before + 2);
  EXPECT_EQ(session->states[before].info.substate, p2p::CallSubstateReconnecting);
  EXPECT_EQ(session->states[before + 1].info.substate, p2p::CallSubstateNone);
  EXPECT_EQ(webrtc->ReconnectTimer().GetState(), p2p::CCallTimer::Paused);
}

// A state report of 2 while alerting changes nothing; while progressing
// it connects the call.
TEST_F(LongTimerTest, PeerStateConnectsOnlyAProgressingCall) {
  const platform::Guid id = Outgoing(bob, CallStateAlerting, 1);
  EXPECT_TRUE(engine->OnSignallingMessage(bob, VoipSession(MakeGuid(9))));
  auto* webrtc = Call(id);
  FakeCallOf(*webrtc)->RaisePeerState("bob", 2, 0);
  lastEngine->Drain();
  tasks.RunAll();
  EXPECT_EQ(webrtc->State(), CallStateAlerting);
  // The report is kept on the peer even though the call's state does not move.
  EXPECT_EQ(webrtc->Peer()->peerState, 2);
  // The accept carries the same id as the session message above. The same report of 2, raised
  // again after it, now connects the call.
  EXPECT_TRUE(engine->OnSignallingMessage(bob, Message(p2p::SignallingAccept, MakeGuid(9))));
  FakeCallOf(*webrtc)->RaisePeerState("bob", 2, 0);
  lastEngine->Drain();
  tasks.RunAll();
  EXPECT_EQ(webrtc->State(), CallStateConnected);
  EXPECT_EQ(webrtc->RingTimer().GetState(), p2p::CCallTimer::Finished);
}

TEST(CallTimer, StatesOfOneShotAndRepeating) {
  // Atomic because the timers' callbacks run on other threads while the test reads the count.
  std::atomic<int> fired{0};
  p2p::CCallTimer once(10, false, [&] { ++fired; });
  p2p::CCallTimer every(10, true, [&] { ++fired; });
  EXPECT_EQ(once.GetState(), p2p::CCallTimer::Idle);
  once.Start();
  every.Start();
  EXPECT_EQ(once.GetState(), p2p::CCallTimer::Running);
  // Stopping ends a one-shot for good, whereas the repeating timer is merely paused and can be
  // started again below.
  once.Stop();
  every.Stop();
  EXPECT_EQ(once.GetState(), p2p::CCallTimer::Finished);
  EXPECT_EQ(every.GetState(), p2p::CCallTimer::Paused);
  once.Start();  // a finished one-shot stays finished
  EXPECT_EQ(once.GetState(), p2p::CCallTimer::Finished);
  every.Start();
  // Polls for up to 500 x 2 ms, about one second, and goes on as soon as two runs are seen, so a
  // slow machine does not fail the test.
  for (int i = 0; i < 500 && fired.load() < 2; ++i) std::this_thread::sleep_for(milliseconds(2));
  EXPECT_GE(fired.load(), 2);
  every.Finish();
  const int after = fired.load();
  // Four intervals of 10 ms, enough for a timer that still ran to raise the count.
  std::this_thread::sleep_for(milliseconds(40));
  EXPECT_EQ(fired.load(), after);  // nothing runs after Finish
}

}  // namespace
