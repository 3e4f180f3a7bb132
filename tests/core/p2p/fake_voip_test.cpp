/*
 * Checks the fake call library itself, so that tests built on it can rely on its return codes, its
 * journal and its callbacks. Calls are made directly on the engine and its call objects; the
 * return value shows whether a rule was kept, and the journal shows what was asked, refused or
 * not. Callbacks travel through the engine's own thread to an observer that stores them under a
 * lock. Tests therefore call Drain before they read the observer, and release calls through the
 * engine that made them.
 */
#include "tests/support/fake_voip.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velkin_test {
namespace {

// Records every callback with the thread it came on.
class RecordingObserver : public voip::IVoIP_Observer, public voip::IVoIP_Call_Observer {
 public:
  void OnVolumeChanged(int kind, int again, float volume) override {
    Note("volume " + std::to_string(kind) + " " + std::to_string(again) + " " + std::to_string(volume));
  }
  void OnMuteChanged(int kind, bool muted) override {
    Note("mute " + std::to_string(kind) + " " + std::to_string(muted));
  }
  void OnPeerState(voip::VoIP_Call*, const char* peer, int audio, int video) override {
    Note(std::string("state ") + peer + " " + std::to_string(audio) + " " + std::to_string(video));
  }
  int OnSignallingData(voip::VoIP_Call*, const char* peer, const char* text) override {
    // Appends here instead of through Note, which takes the same non-recursive lock and would
    // deadlock. The event names just the peer; the text is kept apart so that a test can hand it
    // to the other side.
    std::lock_guard<std::mutex> guard(lock_);
    texts_.push_back(text);
    events_.push_back(std::string("signal ") + peer);
    threads_.push_back(std::this_thread::get_id());
    return 1;
  }
  // Returns a copy, so a test can walk the result without the lock while the callback thread may
  // still append.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> guard(lock_);
    return events_;
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> guard(lock_);
    return texts_;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> guard(lock_);
    return threads_;
  }

 private:
  // Event and thread id are added under one lock, so the same index in both lists belongs to the
  // same callback.
  void Note(std::string event) {
    std::lock_guard<std::mutex> guard(lock_);
    events_.push_back(std::move(event));
    threads_.push_back(std::this_thread::get_id());
  }
  // Guards the three lists below, which the callback thread fills and the test thread reads.
  std::mutex lock_;
  std::vector<std::string> events_;
  std::vector<std::string> texts_;
  std::vector<std::thread::id> threads_;
};

TEST(FakeVoipTest, KeepsTheSessionOrderRulesAndRecordsEveryCall) {
  FakeVoIP engine;
  RecordingObserver observer;
  voip::VoIP_Call* call = engine.CreateCall("call-1");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->SetObserver(&observer), 0);
  EXPECT_EQ(call->AddPeer("bob", 0), 0);
  EXPECT_EQ(call->AddPeer("bob", 1), -1);  // a second AddPeer of the same peer
  EXPECT_EQ(call->AddPeer(nullptr, 0), -1);
  // The state runs from 0 after AddPeer to 1 after StartCall and 3 after StopCall; an unknown peer
  // gives -1.
  EXPECT_EQ(call->GetCallState("bob"), 0);
  EXPECT_EQ(call->GetCallState("eve"), -1);
  // An empty server text is refused with -3 even though the call has not started yet.
  EXPECT_EQ(call->SetStunServer("bob", ""), -3);
  EXPECT_EQ(call->SetStunServer("bob", "stun.example:3478"), 0);
  const std::uint8_t key[16] = {1, 2, 3};
  // Accepted because the call is not started. The journal line for it holds the relay list and the
  // flag but not the key.
  EXPECT_EQ(call->SetRelayServers("bob", "UDP:a:1;TCP:b:2;", 1, key), 0);
  // The packet type appears in the journal as its four characters, TALK, high byte first; the last
  // argument is the length of the text.
  EXPECT_EQ(call->SendAppPacket("bob", 0, 0x54414C4Bu, "BUSY", 4), -4);  // not started
  EXPECT_EQ(call->StartCall("bob", 1), 0);
  EXPECT_EQ(call->StartCall("bob", 1), -4);
  EXPECT_EQ(call->GetCallState("bob"), 1);
  // Server setters are refused once started.
  EXPECT_EQ(call->SetStunServer("bob", "other:1"), -4);
  EXPECT_EQ(call->SetRelayServers("bob", "UDP:c:3;", 0, key), -4);
  // Refused, yet still journalled, with the password written as ***.
  EXPECT_EQ(call->SetProxy("bob", 4, "p:1080", "u", "secret"), -4);
  EXPECT_EQ(call->SendAppPacket("bob", 0, 0x54414C4Bu, "BUSY", 4), 0);
  EXPECT_EQ(call->StopPcm("bob"), -1);
  call->StopCall("bob");
  EXPECT_EQ(call->GetCallState("bob"), 3);
  // A peer without network refuses servers.
  EXPECT_EQ(call->AddPeer("offline", 2), 0);
  EXPECT_EQ(call->SetStunServer("offline", "s:1"), -3);
  // Still the first relay list, so the refused second one changed nothing. Read before the
  // release, which destroys the call, and through a cast because the engine hands out the
  // interface type.
  EXPECT_EQ(static_cast<FakeVoIPCall*>(call)->PeerRecord("bob").relays, "UDP:a:1;TCP:b:2;");
  engine.ReleaseCall(call);

  // Whole-list equality checks order and count, so an extra or missing call fails too. The
  // engine's own destructor is absent because the engine is still alive at the comparison.
  const std::vector<std::string> expected = {
      "engine.CreateCall(call-1)",
      "call.SetObserver(observer)",
      "call.AddPeer(bob,0)",
      "call.AddPeer(bob,1)",
      "call.AddPeer(null,0)",
      "call.GetCallState(bob)",
      "call.GetCallState(eve)",
      "call.SetStunServer(bob,)",
      "call.SetStunServer(bob,stun.example:3478)",
      "call.SetRelayServers(bob,UDP:a:1;TCP:b:2;,1)",
      "call.SendAppPacket(bob,0,TALK,BUSY,4)",
      "call.StartCall(bob,1)",
      "call.StartCall(bob,1)",
      "call.GetCallState(bob)",
      "call.SetStunServer(bob,other:1)",
      "call.SetRelayServers(bob,UDP:c:3;,0)",
      "call.SetProxy(bob,4,p:1080,u,***)",
      "call.SendAppPacket(bob,0,TALK,BUSY,4)",
      "call.StopPcm(bob)",
      "call.StopCall(bob)",
      "call.GetCallState(bob)",
      "call.AddPeer(offline,2)",
      "call.SetStunServer(offline,s:1)",
      "engine.ReleaseCall(call)",
      "call.~VoIP_Call()",
  };
  EXPECT_EQ(engine.Journal().Entries(), expected);
}

TEST(FakeVoipTest, ScriptedDevicesAndKinds) {
  FakeVoipScript script;
  script.audioDeviceCount[0] = 3;
  script.refusedDeviceId = "broken";
  FakeVoIP engine(script);
  // Starts at a value the engine would not report, so 3 proves that the output was written. The
  // unknown kind 2 below then resets it to 0 besides returning -2.
  int count = -7;
  EXPECT_EQ(engine.GetAudioDeviceCount(0, &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(engine.GetAudioDeviceCount(2, &count), -2);
  EXPECT_EQ(count, 0);
  unsigned volume = 0;
  EXPECT_EQ(engine.GetVolume(5, &volume), -2);
  EXPECT_EQ(engine.SetVolume(1, 127), 0);
  EXPECT_EQ(engine.GetVolume(1, &volume), 0);
  EXPECT_EQ(volume, 127u);
  EXPECT_EQ(engine.SetAudioDevice(0, "broken"), -1);
  // An empty id is accepted although a refused device is scripted; the refusal applies to the
  // named id.
  EXPECT_EQ(engine.SetAudioDevice(0, ""), 0);
  EXPECT_EQ(engine.SetVideoDevice("broken"), -1);
  // Room for three characters and the NUL. The null second buffer with size 0 shows that the other
  // text may be left out.
  char name[4];
  EXPECT_EQ(engine.GetAudioDeviceName(0, 2, name, sizeof name, nullptr, 0), 0);
  EXPECT_STREQ(name, "dev");  // cut to size - 1
}

TEST(FakeVoipTest, CallbacksArriveOnTheLibrarysThread) {
  FakeVoIP engine;
  RecordingObserver observer;
  engine.SetObserver(&observer);
  engine.RaiseVolumeChanged(1, 0.5f);
  engine.RaiseMuteChanged(0, true);
  voip::VoIP_Call* call = engine.CreateCall("c");
  call->SetObserver(&observer);
  call->AddPeer("bob", 0);
  call->StartCall("bob", 0);  // hands out a signalling text
  engine.Drain();
  const auto events = observer.Events();
  ASSERT_EQ(events.size(), 3u);
  // Kind 1 arrives in both integer arguments, and std::to_string prints a float with six decimals.
  EXPECT_EQ(events[0], "volume 1 1 0.500000");
  EXPECT_EQ(events[1], "mute 0 1");
  EXPECT_EQ(events[2], "signal bob");
  // Two checks: not the test's thread, and one and the same callback thread of this engine for the
  // three events.
  for (auto id : observer.Threads()) {
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(id, engine.Callbacks().Id());
  }
  engine.SetObserver(nullptr);
  engine.RaiseVolumeChanged(0, 0.1f);  // dropped without an observer
  engine.Drain();
  EXPECT_EQ(observer.Events().size(), 3u);
  engine.ReleaseCall(call);
}

TEST(FakeVoipTest, LiveEnginesAndCallsAreCounted) {
  // Counts are compared with their value at the start, so objects alive elsewhere in the process
  // do not disturb the test.
  const int engines = FakeVoIP::Live();
  const int calls = FakeVoIPCall::Live();
  {
    FakeVoIP engine;
    EXPECT_EQ(FakeVoIP::Live(), engines + 1);
    auto* a = engine.CreateCall("a");
    auto* b = engine.CreateCall("b");
    EXPECT_EQ(FakeVoIPCall::Live(), calls + 2);
    engine.ReleaseCall(a);
    // Releasing null must leave the count alone: from two calls only `a` goes, which leaves one.
    engine.ReleaseCall(nullptr);
    EXPECT_EQ(FakeVoIPCall::Live(), calls + 1);
    engine.ReleaseCall(b);
  }
  EXPECT_EQ(FakeVoIP::Live(), engines);
  EXPECT_EQ(FakeVoIPCall::Live(), calls);
}

// Each side processes the other's text; both report connected only then.
TEST(FakeVoipTest, PairedFakesConnectOnceEachProcessedTheOthersText) {
  FakeVoIP caller;
  FakeVoIP callee;
  FakeVoIP::Pair(caller, callee);
  RecordingObserver callerEvents;
  RecordingObserver calleeEvents;
  voip::VoIP_Call* a = caller.CreateCall("a");
  voip::VoIP_Call* b = callee.CreateCall("b");
  a->SetObserver(&callerEvents);
  b->SetObserver(&calleeEvents);
  a->AddPeer("bob", 0);
  b->AddPeer("alice", 0);

  ASSERT_EQ(a->StartCall("bob", 1), 0);
  caller.Drain();
  // Must hold before Texts()[0] is used below; Drain made sure the text had time to arrive.
  ASSERT_EQ(callerEvents.Texts().size(), 1u);
  ASSERT_EQ(b->StartCall("alice", 0), 0);
  callee.Drain();
  ASSERT_EQ(calleeEvents.Texts().size(), 1u);

  b->ProcessSignalling("alice", callerEvents.Texts()[0].c_str());
  // Both engines are drained, since a connected report that came too early could be waiting on
  // either side's thread.
  caller.Drain();
  callee.Drain();
  EXPECT_EQ(callerEvents.Events(), (std::vector<std::string>{"signal bob"}));
  EXPECT_EQ(calleeEvents.Events(), (std::vector<std::string>{"signal alice"}));

  // The second half of the exchange. Now both sides have processed a text, and both observers get
  // state 2 for audio.
  a->ProcessSignalling("bob", calleeEvents.Texts()[0].c_str());
  caller.Drain();
  callee.Drain();
  EXPECT_EQ(callerEvents.Events(), (std::vector<std::string>{"signal bob", "state bob 2 0"}));
  EXPECT_EQ(calleeEvents.Events(), (std::vector<std::string>{"signal alice", "state alice 2 0"}));
  int audio = 0;
  // Starts at -1 so that the 0 read back is known to have been written.
  int video = -1;
  EXPECT_EQ(a->GetMediaState("bob", &audio, &video), 0);
  EXPECT_EQ(audio, 2);
  EXPECT_EQ(video, 0);

  caller.ReleaseCall(a);
  callee.ReleaseCall(b);
}

}  // namespace
}  // namespace velkin_test
