// The call engine with the fake call library and a recording session:
// which calls may be made or accepted, where signalling goes, the library
// engine's life, devices, volume and mute.
#include "core/p2p/call_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "call_test_support.h"
#include "core/p2p/phone_call.h"

namespace {

using namespace call_test;
using p2p::CallStateAlerting;
using p2p::CallStateConnected;
using p2p::CallStateIncoming;
using p2p::CallStateProgressing;
using p2p::CallStateTerminated;

using CallEngineTest = EngineFixture;

TEST_F(CallEngineTest, CreateCallTakesVoiceOrVideoOnly) {
  // Phone calls have their own entry, CreatePhoneCall, so their type is refused here just like the
  // undefined 7 and a null contact.
  EXPECT_FALSE(engine->CreateCall(bob, p2p::CallTypePhone, MakeGuid(1)));
  EXPECT_FALSE(engine->CreateCall(bob, 7, MakeGuid(1)));
  EXPECT_FALSE(engine->CreateCall(nullptr, p2p::CallTypeVoice, MakeGuid(1)));
  EXPECT_TRUE(engine->Calls().empty());
  EXPECT_TRUE(engine->CreateCall(bob, p2p::CallTypeVideo, MakeGuid(1)));
  ASSERT_EQ(engine->Calls().size(), 1u);
  EXPECT_EQ(engine->Calls()[0]->State(), CallStateAlerting);
  // One allocation for the three refused attempts and the good one together, so a refusal asks the
  // session for nothing. The flag is false for a contact's login and true for a phone number.
  EXPECT_EQ(session->allocations, (std::vector<std::pair<std::string, bool>>{{"bob", false}}));
}

// A second call while one is active is refused; while the other only
// rings it is allowed.
TEST_F(CallEngineTest, CreateCallAgainstTheOtherCallsState) {
  struct Case {
    const char* name;
    std::int32_t otherState;  // incoming (1) or an outgoing state 2..4
    bool allowed;
  };
  const Case cases[] = {
      {"incoming", CallStateIncoming, true},
      {"alerting", CallStateAlerting, false},
      {"progressing", CallStateProgressing, false},
      {"connected", CallStateConnected, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the list at once, so a row starts with no call from the row before and ids 9 and 50
    // can be used again.
    engine->HangupAllCalls();
    if (c.otherState == CallStateIncoming) {
      Incoming(carol, 9);
    } else {
      Outgoing(carol, c.otherState, 9);
    }
    // Counted after the other call is made, so the check covers just the new one: a refused create
    // leaves the count as it was.
    const std::size_t before = engine->Calls().size();
    EXPECT_EQ(engine->CreateCall(bob, p2p::CallTypeVoice, MakeGuid(50)), c.allowed);
    EXPECT_EQ(engine->Calls().size(), before + (c.allowed ? 1 : 0));
  }
}

TEST_F(CallEngineTest, PhoneCallIsMadeWhileAnotherIsConnected) {
  // A connected call would block CreateCall, but the phone entry is not bound by that rule.
  Outgoing(carol, CallStateConnected, 3);
  EXPECT_TRUE(engine->CreatePhoneCall(bob, MakeGuid(4), XOBRA_CString(u"+15550100")));
  ASSERT_EQ(engine->Calls().size(), 2u);
  EXPECT_EQ(engine->Calls()[1]->CallType(), p2p::CallTypePhone);
  // The servers are asked for with the dialled number, while the library's peer, checked next, is
  // still named by the contact's login.
  EXPECT_EQ(session->allocations.back(), (std::pair<std::string, bool>{"+15550100", true}));
  EXPECT_TRUE(journal->Has("call.AddPeer(bob,1)"));
}

TEST_F(CallEngineTest, AcceptIsRefusedWhileAnotherCallProgresses) {
  // The ringing call comes first; the outgoing one can then be made beside it, because a call that
  // only rings does not block a create.
  const platform::Guid ringing = Incoming(bob, 1);
  const platform::Guid other = Outgoing(carol, CallStateProgressing, 2);
  EXPECT_FALSE(engine->AcceptCall(MakeGuid(77), p2p::CallTypeVoice));
  // The id is right this time, so what refuses the accept is the other call's progress. Both calls
  // keep their state, and the ringing one goes on ringing.
  EXPECT_FALSE(engine->AcceptCall(ringing, p2p::CallTypeVoice));
  EXPECT_EQ(Call(ringing)->State(), CallStateIncoming);
  EXPECT_EQ(Call(other)->State(), CallStateProgressing);
}

TEST_F(CallEngineTest, TwoRingingCallsEitherAcceptedButNotBoth) {
  const platform::Guid first = Incoming(bob, 1);
  const platform::Guid second = Incoming(carol, 2);
  // The other ringing call does not stand in the way, but once this one is progressing it blocks
  // accepting the first, in whichever order they came.
  EXPECT_TRUE(engine->AcceptCall(second, p2p::CallTypeVoice));
  EXPECT_EQ(Call(second)->State(), CallStateProgressing);
  EXPECT_FALSE(engine->AcceptCall(first, p2p::CallTypeVoice));
  EXPECT_EQ(Call(first)->State(), CallStateIncoming);
}

TEST_F(CallEngineTest, UnknownCallIdsFailEveryOperation) {
  const platform::Guid none = MakeGuid(99);
  EXPECT_FALSE(engine->DeclineCall(none));
  EXPECT_FALSE(engine->HangupCall(none));
  EXPECT_FALSE(engine->HoldCall(none, true));
  EXPECT_FALSE(engine->EnableVideo(none, true));
  // With an empty list there is no call that could fail, so holding all succeeds where an
  // operation on an unknown id does not.
  EXPECT_TRUE(engine->HoldAllCalls(true));
}

// VOIP_SESSION reaches only an alerting call of the same contact object.
TEST_F(CallEngineTest, VoipSessionOnlyToAnAlertingCallOfTheSameContactObject) {
  const platform::Guid id = Outgoing(bob, CallStateAlerting, 1);
  // The same login as another object (a contact list reloaded) is not it.
  auto twin = session->AddListedContact(u"bob2");
  // Listed under another login and then renamed, which gives two contact objects with the login
  // "bob" in one session.
  twin->SetLogin(XOBRA_CString(u"bob"));
  EXPECT_FALSE(engine->OnSignallingMessage(twin, VoipSession(MakeGuid(5))));
  // The remote id of an outgoing call is empty until a VOIP_SESSION brings it.
  EXPECT_TRUE(Call(id)->RemoteCallId().IsEmpty());
  EXPECT_TRUE(engine->OnSignallingMessage(bob, VoipSession(MakeGuid(5))));
  EXPECT_EQ(Call(id)->RemoteCallId(), MakeGuid(5));
  // Once progressing, a VOIP_SESSION is dropped.
  EXPECT_TRUE(engine->OnSignallingMessage(bob, Message(p2p::SignallingAccept, MakeGuid(5))));
  // The accept moved the call on from alerting, so a later session cannot replace the remote id 5
  // under which the peer's messages are matched.
  EXPECT_FALSE(engine->OnSignallingMessage(bob, VoipSession(MakeGuid(6))));
  EXPECT_EQ(Call(id)->RemoteCallId(), MakeGuid(5));
}

// Table of MatchCall: login, login record, remote id, cookie.
TEST_F(CallEngineTest, MatchCallTable) {
  const platform::Guid id = Incoming(bob, 1, 0x5151);
  // The reference is good for as long as the engine keeps the call in its list, which is the whole
  // test, as nothing here ends it.
  const p2p::CBaseCall& call = *engine->FindCall(id);
  auto otherSession = RecordingCallSession::Make(u"alice");  // another login record
  auto otherBob = otherSession->AddListedContact(u"bob");
  auto sameRecordSession = RecordingCallSession::Make(u"alice");
  // A different session object that shares the login record of the first, to show that the record
  // counts and not the session.
  sameRecordSession->SetLoginRecord(session->GetLoginData());
  auto sameRecordBob = sameRecordSession->AddListedContact(u"bob");
  struct Case {
    const char* name;
    std::shared_ptr<XOBRA_CCLContact> contact;
    platform::Guid callId;
    std::int32_t cookie;
    bool match;
  };
  // Login and login record must both agree; after that either the remote id or a non-zero cookie
  // is enough. Id 42 with cookie 0x5151 matches, with cookie 0 it does not, and carol fails
  // although both id and cookie are right. Unlike VOIP_SESSION, no identical contact object is
  // asked for, as the last row shows.
  const Case cases[] = {
      {"remote id", bob, MakeGuid(1), 0, true},
      {"cookie, any id", bob, MakeGuid(42), 0x5151, true},
      {"zero cookie, unknown id", bob, MakeGuid(42), 0, false},
      {"other cookie, unknown id", bob, MakeGuid(42), 0x5152, false},
      {"other login", carol, MakeGuid(1), 0x5151, false},
      {"other login record", otherBob, MakeGuid(1), 0x5151, false},
      {"same record, other session", sameRecordBob, MakeGuid(1), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(p2p::CCallEngine::MatchCall(call, c.contact, Message(p2p::SignallingData, c.callId, c.cookie)),
              c.match);
  }
}

TEST_F(CallEngineTest, InviteWithoutSessionOrOfAPhoneTypeMakesNoCall) {
  auto gone = RecordingCallSession::Make();
  auto orphan = gone->AddListedContact(u"dave");
  gone.reset();  // the contact's session is gone
  EXPECT_FALSE(engine->OnSignallingMessage(orphan, Message(p2p::SignallingInvite, MakeGuid(1))));
  // This contact has a live session, so the phone type alone is the reason for the refusal.
  EXPECT_FALSE(
      engine->OnSignallingMessage(bob, Message(p2p::SignallingInvite, MakeGuid(2), 0, p2p::CallTypePhone)));
  EXPECT_TRUE(engine->Calls().empty());
  // A refused invite is not announced to the session either, so the GUI has no call to show.
  EXPECT_TRUE(session->incoming.empty());
}

TEST_F(CallEngineTest, InviteAnnouncesTheCallThenRingsIt) {
  auto invite = Message(p2p::SignallingInvite, MakeGuid(1), 0x77, p2p::CallTypeVideo);
  invite.protocolVersion = 5;
  EXPECT_TRUE(engine->OnSignallingMessage(bob, invite));
  ASSERT_EQ(session->incoming.size(), 1u);
  // Bound by reference to the recorded entry, so nothing may be added to the session's list while
  // these names are in use.
  const auto& [login, id, type, protocol] = session->incoming[0];
  EXPECT_EQ(login, "bob");
  EXPECT_FALSE(id.IsEmpty());
  EXPECT_EQ(type, p2p::CallTypeVideo);
  // The packet says version 5, yet the session is told 1.
  EXPECT_EQ(protocol, 1);
  // The announced id is the local one, since the engine finds the call by it; the caller's id 1 is
  // kept as the remote id.
  const auto& call = *engine->FindCall(id);
  EXPECT_EQ(call.State(), CallStateIncoming);
  EXPECT_EQ(call.Cookie(), 0x77);  // the caller's cookie
  EXPECT_EQ(call.RemoteCallId(), MakeGuid(1));
  EXPECT_EQ(session->StateList(), std::vector<std::int32_t>{CallStateIncoming});
}

// The pending invite offered again at login (or a repeated packet) makes
// no second call while the first one lives.
TEST_F(CallEngineTest, RepeatedInviteMakesNoSecondCall) {
  const platform::Guid id = Incoming(bob, 1);
  p2p::InviteRecord record;
  record.message = Message(p2p::SignallingInvite, MakeGuid(1));
  // A local id unlike the living call's. The repeat is answered with true, as handled, but the
  // call keeps its first local id and 60 is dropped.
  record.localCallId = MakeGuid(60);
  EXPECT_TRUE(engine->OnIncomingInvite(bob, record));
  EXPECT_TRUE(engine->OnSignallingMessage(bob, Message(p2p::SignallingInvite, MakeGuid(1))));
  ASSERT_EQ(engine->Calls().size(), 1u);
  EXPECT_EQ(engine->Calls()[0]->LocalCallId(), id);
  // The session is not told of the call again, so the GUI does not ring twice for one invite.
  EXPECT_EQ(session->incoming.size(), 1u);
  // Another remote id is another call.
  EXPECT_TRUE(engine->OnSignallingMessage(bob, Message(p2p::SignallingInvite, MakeGuid(2))));
  EXPECT_EQ(engine->Calls().size(), 2u);
}

TEST_F(CallEngineTest, IncomingInviteKeepsItsIdsAndLocalId) {
  p2p::InviteRecord record;
  record.message = Message(p2p::SignallingInvite, MakeGuid(1));
  record.localCallId = MakeGuid(60);
  record.historyMessageId = 11;
  record.callRecordId = 12;
  EXPECT_TRUE(engine->OnIncomingInvite(bob, record));
  // The history and record ids pass from the invite through the call into its state reports, and
  // the local id is the record's 60 and not a new one.
  ASSERT_EQ(session->states.size(), 1u);
  EXPECT_EQ(session->states[0].historyMessageId, 11);
  EXPECT_EQ(session->states[0].callRecordId, 12);
  EXPECT_EQ(session->states[0].info.localCallId, MakeGuid(60));
  record.message.callType = p2p::CallTypePhone;
  // A fresh id, so that the phone type is refused on its own account and the invite cannot pass
  // for a repeat of the call made above.
  record.message.callId = MakeGuid(2);
  EXPECT_FALSE(engine->OnIncomingInvite(bob, record));
}

// One library engine per run of calls: made by the first, destroyed after
// the last, made again (observer set again) for the next.
TEST_F(CallEngineTest, LibraryEngineLivesForARunOfCalls) {
  // The counter covers the fake engines of the whole process, so the test compares with the value
  // at its start and not with zero.
  const int live = velkin_test::FakeVoIP::Live();
  const platform::Guid first = Outgoing(bob, CallStateAlerting, 1);
  const platform::Guid second = Incoming(carol, 2);
  ASSERT_TRUE(engine->AcceptCall(second, p2p::CallTypeVoice) == false);  // bob's call alerts
  // The incoming call and its refused accept asked for no second engine.
  EXPECT_EQ(created, 1);
  EXPECT_EQ(velkin_test::FakeVoIP::Live(), live + 1);
  EXPECT_TRUE(engine->HangupCall(first));
  EXPECT_TRUE(engine->DeclineCall(second));
  EXPECT_EQ(engine->Calls().size(), 2u);  // removal waits for the root queue
  // The ended calls leave the list in the queued tasks, and the library engine goes with the last
  // of them. Before this step both calls are still listed, though ended.
  tasks.RunAll();
  EXPECT_TRUE(engine->Calls().empty());
  EXPECT_EQ(velkin_test::FakeVoIP::Live(), live);
  EXPECT_FALSE(engine->Holder().HasEngine());
  Outgoing(bob, CallStateAlerting, 3);
  EXPECT_EQ(created, 2);
  // The journal outlasts a single library engine: one entry comes from the first and one from the
  // second, which starts without an observer of its own.
  EXPECT_EQ(journal->With("engine.SetObserver(observer)").size(), 2u);
}

TEST_F(CallEngineTest, NoLibraryEndsTheCallWithInternalError) {
  refuseEngine = true;
  EXPECT_FALSE(engine->CreateCall(bob, p2p::CallTypeVoice, MakeGuid(1)));
  // The reason stays readable after the failed create, as a code and as a text, although the call
  // itself is gone.
  EXPECT_EQ(engine->LastError(), 1);
  EXPECT_EQ(engine->GetErrorText(), XOBRA_CString(u"vexa not loaded"));
  // No queue run is needed here: a call that fails while being created is off the list when
  // CreateCall returns.
  EXPECT_TRUE(engine->Calls().empty());
  // The session hears of the end alone, with no alerting state before it.
  ASSERT_EQ(session->StateCount(), 1u);
  EXPECT_EQ(session->LastState().info.state, CallStateTerminated);
  EXPECT_EQ(session->LastState().info.endReason, p2p::CallEndReasonInternalError);
}

// Device selection while a library engine lives: the id, else the default
// device, else the kind's error.
TEST_F(CallEngineTest, DeviceFallbackTable) {
  // A living engine makes the choice take effect at once, so a refusal shows up in the result;
  // without one the id would just be stored.
  Outgoing(bob, CallStateAlerting, 1);
  struct Case {
    const char* name;
    bool (p2p::CCallEngine::*select)(const XOBRA_CString&);
    const char16_t* id;
    std::string refused;
    bool refuseAll;
    bool result;
    std::int32_t error;
  };
  // With "p1" refused the default device is tried and the choice counts as a success, error 0.
  // Only when the default fails too is the result false, with 5 for playback, 6 for record and 7
  // for capture.
  const Case cases[] = {
      {"playback ok", &p2p::CCallEngine::SelectPlaybackDevice, u"p1", "", false, true, 0},
      {"playback falls back", &p2p::CCallEngine::SelectPlaybackDevice, u"p1", "p1", false, true, 0},
      {"playback default fails", &p2p::CCallEngine::SelectPlaybackDevice, u"", "", true, false, 5},
      {"playback both fail", &p2p::CCallEngine::SelectPlaybackDevice, u"p1", "", true, false, 5},
      {"record both fail", &p2p::CCallEngine::SelectRecordDevice, u"r1", "", true, false, 6},
      {"capture both fail", &p2p::CCallEngine::SelectCaptureDevice, u"c1", "", true, false, 7},
      {"capture falls back", &p2p::CCallEngine::SelectCaptureDevice, u"c1", "c1", false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both script fields are set in each row, so a refusal from the row before cannot leak into
    // the next.
    lastEngine->Script().refusedDeviceId = c.refused;
    lastEngine->Script().refuseAllDevices = c.refuseAll;
    // The parentheses are needed: a call binds tighter than the member pointer operator.
    EXPECT_EQ(((*engine).*(c.select))(XOBRA_CString(c.id)), c.result);
    // The last row expects 0 right after a row that ended with 7, so a successful choice has to
    // clear the earlier error.
    EXPECT_EQ(engine->LastError(), c.error);
  }
}

TEST_F(CallEngineTest, DeviceChoiceWithoutLibraryIsStoredForLater) {
  EXPECT_TRUE(engine->SelectCaptureDevice(XOBRA_CString(u"cam9")));
  EXPECT_EQ(engine->LastError(), 0);
  EXPECT_EQ(created, 0);
  // A video call, so that the stored camera is put to use when the library engine is made for it.
  Outgoing(bob, CallStateAlerting, 1, p2p::CallTypeVideo);
  EXPECT_TRUE(journal->Has("engine.SetVideoDevice(cam9)"));
}

TEST_F(CallEngineTest, VolumeAndMuteReachTheLibrary) {
  Outgoing(bob, CallStateAlerting, 1);
  struct Case {
    double percent;
    unsigned library;
  };
  // Percent is clamped to 0..100 and then scaled so that 100 gives 254: 50 becomes 127, 150 counts
  // as 100 and gives 254, and -3 gives 0.
  const Case cases[] = {{50.0, 127}, {100.0, 254}, {0.0, 0}, {150.0, 254}, {-3.0, 0}};
  for (const Case& c : cases) {
    engine->SetPlaybackVolume(c.percent);
    // Starts at 1, a value no row expects, so a read that left it untouched would fail the check.
    unsigned volume = 1;
    lastEngine->GetVolume(voip::VOIP_DEVICE_PLAYBACK, &volume);
    EXPECT_EQ(volume, c.library) << c.percent;
  }
  engine->SetPlaybackVolume(std::numeric_limits<double>::quiet_NaN());
  // The 0 is left over from the last row, where -3 was clamped; NaN must change nothing.
  EXPECT_EQ(engine->Holder().PlaybackVolume(), 0.0);
  engine->SetPlaybackMute(true);
  engine->SetRecordMute(true);
  EXPECT_TRUE(journal->Has("engine.SetMute(1,1)"));
  EXPECT_TRUE(journal->Has("engine.SetMute(0,1)"));
}

// The library's device events arrive on its callback thread and reach the
// handlers there.
TEST_F(CallEngineTest, ObserverEventsReachTheHandlers) {
  // The handlers hold these locals by reference, so the events have to be drained before the body
  // ends.
  std::mutex lock;
  std::vector<std::string> events;
  engine->SetVolumeChangedHandler([&](double v) {
    std::lock_guard<std::mutex> g(lock);
    // The engine hands over percent, so 0.5 arrives as 50; rounding keeps the text independent of
    // small floating-point differences.
    events.push_back("volume " + std::to_string(static_cast<int>(std::lround(v))));
  });
  engine->SetPlaybackMuteHandler([&](bool m) {
    std::lock_guard<std::mutex> g(lock);
    events.push_back(std::string("playback ") + (m ? "1" : "0"));
  });
  engine->SetRecordMuteHandler([&](bool m) {
    std::lock_guard<std::mutex> g(lock);
    events.push_back(std::string("record ") + (m ? "1" : "0"));
  });
  // The handlers are in place before the call brings the library engine to life, so its first
  // event finds them.
  Outgoing(bob, CallStateAlerting, 1);
  lastEngine->RaiseVolumeChanged(voip::VOIP_DEVICE_PLAYBACK, 0.5f);
  lastEngine->RaiseVolumeChanged(voip::VOIP_DEVICE_RECORD, 0.25f);  // ignored
  lastEngine->RaiseMuteChanged(voip::VOIP_DEVICE_PLAYBACK, true);
  lastEngine->RaiseMuteChanged(voip::VOIP_DEVICE_RECORD, false);
  lastEngine->RaiseDeviceError(0);  // accepted, ignored
  lastEngine->Drain();
  // Only after Drain, since the handlers take this lock on the callback thread and could not
  // finish if it were held here.
  std::lock_guard<std::mutex> g(lock);
  // The whole list is compared, which also proves that the record volume and the device error left
  // no entry.
  EXPECT_EQ(events, (std::vector<std::string>{"volume 50", "playback 1", "record 0"}));
}

TEST_F(CallEngineTest, HangupAllLeavesTheListEmpty) {
  // One connected and one ringing call, so the hang-up has to deal with both directions and with
  // different states.
  Outgoing(bob, CallStateConnected, 1);
  Incoming(carol, 2);
  engine->HangupAllCalls();
  EXPECT_TRUE(engine->Calls().empty());
  tasks.RunAll();  // the removal tasks find nothing
  EXPECT_TRUE(engine->Calls().empty());
  // The library engine is gone along with the last call, just as after single hang-ups.
  EXPECT_FALSE(engine->Holder().HasEngine());
}

TEST_F(CallEngineTest, CookiesAreNonZeroAndDiffer) {
  std::set<std::int32_t> seen;
  for (int i = 0; i < 64; ++i) {
    const std::int32_t cookie = engine->NewCookie();
    // Zero must not be given out: MatchCall takes a zero cookie as no match, so such a call could
    // be found by its remote id alone.
    EXPECT_NE(cookie, 0);
    seen.insert(cookie);
  }
  // A few repeats are tolerated, as distinctness is not promised: of 64 cookies at least 61 must
  // differ.
  EXPECT_GT(seen.size(), 60u);
}

}  // namespace
