// The call session over real worker and signalling threads: its peer map,
// its results, the setters' rules and the forwarding to the caller's
// observer.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/vexa/api/call_peer_fixture.h"
#include "vexa/api/call_session.h"

namespace {

using vexa_call_test::CoreLog;
using vexa_call_test::Engines;
using vexa_call_test::RecordingTransports;

// The buffer starts zeroed, so a failed lookup yields an empty name instead of garbage.
std::string ThreadName() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// Entries at the same index of texts and threads belong to the same call, since both are pushed
// under one lock.
class Observer : public voip::IVoIP_Call_Observer {
 public:
  int OnSignallingData(voip::VoIP_Call*, const char* peer, const char* text) override {
    std::lock_guard<std::mutex> g(lock);
    texts.push_back(std::string(peer) + ":" + text);
    threads.push_back(ThreadName());
    changed.notify_all();
    return 0;
  }
  bool WaitTexts(std::size_t n) {
    // The predicate is checked before sleeping, so texts that arrived earlier count as well. Real
    // time is used here, and the result is false after 20 seconds.
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, std::chrono::seconds(20), [&] { return texts.size() >= n; });
  }
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> texts;
  std::vector<std::string> threads;
};

// Unlike CallPeerTest, nothing is run by hand here: both threads really run, so tests must wait
// for whatever arrives asynchronously.
class CallSessionTest : public ::testing::Test {
 protected:
  // The names are set before the start because a test later compares the observer's thread with
  // "voip_signal". The session comes last, as its context hands it both running threads.
  CallSessionTest() {
    worker_.SetName("voip_worker");
    signaller_.SetName("voip_signal");
    worker_.Start();
    signaller_.Start();
    session_ = std::make_unique<voip::TSession>(Context(), "label");
  }
  // Ends the session while threads, engines and log still exist. When a test has already reset it,
  // this does nothing.
  ~CallSessionTest() override { session_.reset(); }
  // The context lends plain pointers; the fixture keeps ownership of the threads and engines.
  voip::TSession::Context Context() {
    voip::TSession::Context c;
    c.worker = &worker_;
    c.signaller = &signaller_;
    c.voice = engines_.voice.get();
    c.video = engines_.video.get();
    c.makeTransport = RecordingTransports(&log_);
    return c;
  }

  Engines engines_;
  CoreLog log_;
  talk_base::Thread worker_;
  talk_base::Thread signaller_;
  std::unique_ptr<voip::TSession> session_;
};

// Results seen here: -1 for a null, duplicate or unknown peer and -4 for a second start. The state
// goes from 0 after adding to 1 after the start and 3 after the stop.
TEST_F(CallSessionTest, PeerMapAndCallStates) {
  voip::TSession& s = *session_;
  EXPECT_EQ(s.AddPeer(nullptr, 0), -1);
  EXPECT_EQ(s.GetCallState("a"), -1);
  EXPECT_EQ(s.AddPeer("a", 0), 0);
  voip::JCall* first = s.PeerForTest("a");
  // The kind differs from the first call's on purpose: PeerKind still being 0 below shows that the
  // entry was not overwritten.
  EXPECT_EQ(s.AddPeer("a", 1), -1);
  EXPECT_EQ(s.PeerForTest("a"), first);  // the first stays as it was
  EXPECT_EQ(first->PeerKind(), 0);
  EXPECT_EQ(s.GetCallState("a"), 0);
  EXPECT_EQ(s.StartCall("a", 0), 0);
  EXPECT_EQ(s.GetCallState("a"), 1);
  EXPECT_EQ(s.StartCall("a", 0), -4);
  s.StopCall("a");
  // A stopped peer stays in the map and answers 3; only its removal brings back -1.
  EXPECT_EQ(s.GetCallState("a"), 3);
  EXPECT_EQ(s.StartCall("nobody", 0), -1);
  s.RemovePeer("a");
  EXPECT_EQ(s.GetCallState("a"), -1);
  // Removing an absent or null peer has to be harmless, as there is no result to report it.
  s.RemovePeer("a");
  s.RemovePeer(nullptr);
}

// A null peer is refused on the caller's thread: the answer comes while the
// worker is held busy, so no worker message was sent for it.
TEST_F(CallSessionTest, NullPeerIsRefusedWithoutAWorkerMessage) {
  // Occupies the worker from inside a message until the test releases it. Waiting on the condition
  // variable gives up the lock, so the test can still read and set the flags.
  struct Hold : talk_base::MessageHandler {
    void OnMessage(talk_base::Message*) override {
      std::unique_lock<std::mutex> g(lock);
      running = true;
      cv.notify_all();
      cv.wait(g, [&] { return released; });
    }
    std::mutex lock;
    std::condition_variable cv;
    bool running = false;
    bool released = false;
  } hold;
  worker_.Post(&hold);
  {
    std::unique_lock<std::mutex> g(hold.lock);
    // Without this wait AddPeer could run before the worker is blocked, and the test would prove
    // nothing.
    ASSERT_TRUE(hold.cv.wait_for(g, std::chrono::seconds(20), [&] { return hold.running; }));
  }
  std::promise<int> answer;
  std::future<int> answered = answer.get_future();
  // Made on a thread of its own, so that a call stuck behind the busy worker shows up as a timeout
  // and does not hang the test.
  std::thread caller([&] { answer.set_value(session_->AddPeer(nullptr, 0)); });
  const bool inTime = answered.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  {
    // Released whatever the outcome was, since a caller waiting for the worker could otherwise
    // never be joined.
    std::lock_guard<std::mutex> g(hold.lock);
    hold.released = true;
  }
  hold.cv.notify_all();
  worker_.ClearAndWait(&hold);  // the held message has returned
  caller.join();
  // Asserted only after the join: leaving the test with a joinable std::thread would terminate the
  // process.
  ASSERT_TRUE(inTime);
  EXPECT_EQ(answered.get(), -1);
}

// The setters answer -3 for an empty STUN address or a peer of kind 2, -1 for an unknown peer and
// -4 once the call has started.
TEST_F(CallSessionTest, ServerSettersAndTheirRules) {
  voip::TSession& s = *session_;
  ASSERT_EQ(s.AddPeer("a", 0), 0);
  ASSERT_EQ(s.AddPeer("offline", 2), 0);
  EXPECT_EQ(s.SetStunServer("a", ""), -3);
  EXPECT_EQ(s.SetStunServer("offline", "127.0.0.1:3478"), -3);
  EXPECT_EQ(s.SetRelayServers("offline", "UDP:127.0.0.1:3478;", 1, nullptr), -3);
  EXPECT_EQ(s.SetProxy("offline", 1, "127.0.0.1:8080", "", ""), -3);
  EXPECT_EQ(s.SetStunServer("nobody", "x:1"), -1);
  EXPECT_EQ(s.SetStunServer("a", "127.0.0.1:3478"), 0);
  // The last byte is 16, so finding 16 at relayKey[15] below shows that the copy reached the key's
  // end.
  const std::uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(s.SetRelayServers("a", "UDP:127.0.0.1:3478;TCP:127.0.0.1:3479;", 0, key), 0);
  struct Case {
    int type;
    int stored;
  };
  // Types 1 and 2 are stored as 1, types 3 and 4 as 2, and both 7 and 0 as 0. An unlisted type
  // such as 7 is still accepted with result 0.
  for (const Case& c : {Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{4, 2}, Case{7, 0}, Case{0, 0}}) {
    EXPECT_EQ(s.SetProxy("a", c.type, "127.0.0.1:1080", "user", "secret"), 0);
    EXPECT_EQ(s.PeerForTest("a")->Params().proxyType, c.stored) << c.type;
  }
  const vexa::transport::TransportParams p = s.PeerForTest("a")->Params();
  EXPECT_EQ(p.stunServer, "127.0.0.1:3478");
  EXPECT_EQ(p.relayServers, "UDP:127.0.0.1:3478;TCP:127.0.0.1:3479;");
  EXPECT_EQ(p.relayFlag, 0);
  EXPECT_EQ(p.relayKey[15], 16);
  // The last case stored type 0, yet address, user and password remain: the type alone changes.
  EXPECT_EQ(p.proxyAddress, "127.0.0.1:1080");
  EXPECT_EQ(p.proxyUser, "user");
  EXPECT_EQ(p.proxyPassword, "secret");
  ASSERT_EQ(s.StartCall("a", 1), 0);
  EXPECT_EQ(s.SetStunServer("a", "127.0.0.1:3478"), -4);
  EXPECT_EQ(s.SetRelayServers("a", "", 1, key), -4);
  EXPECT_EQ(s.SetProxy("a", 1, "", "", ""), -4);
}

TEST_F(CallSessionTest, ResultsForUnknownPeersAndPcm) {
  voip::TSession& s = *session_;
  ASSERT_EQ(s.AddPeer("a", 0), 0);
  // StopPcm gives -1 for a known peer too when nothing is there to stop, whereas StopPcmPlayback
  // gives -1 only for the unknown one.
  EXPECT_EQ(s.StopPcm("a"), -1);
  EXPECT_EQ(s.StopPcm("nobody"), -1);
  EXPECT_EQ(s.StopPcmPlayback("a"), 0);
  EXPECT_EQ(s.StopPcmPlayback("nobody"), -1);
  // The cast is needed because the list's element type is deduced, and a bare nullptr would not
  // match const char*.
  for (const char* peer : {"nobody", static_cast<const char*>(nullptr)}) {
    // Queries answer 0 for an unknown or null peer, just as for something switched off; the
    // operations below answer -1.
    EXPECT_EQ(s.IsPcmPlaying(peer), 0);
    EXPECT_EQ(s.GetAudioSend(peer), 0);
    EXPECT_EQ(s.GetVideoSend(peer), 0);
    int audio = 0, video = 0;
    EXPECT_EQ(s.GetMediaState(peer, &audio, &video), -1);
    EXPECT_EQ(s.SetAudioSend(peer, true), -1);
    EXPECT_EQ(s.AddRemoteRender(peer, nullptr), -1);
    EXPECT_EQ(s.SendDtmf(peer, 1, 101), -1);
    EXPECT_EQ(s.PlayDtmfTone(peer, 1, 100, 10), -1);
  }
  // Before the start the media operations are refused.
  const std::uint32_t data = 0;
  EXPECT_EQ(s.SendAppPacket("a", 1, 0x54414C4B, &data, 4), -4);
  EXPECT_EQ(s.SendDtmf("a", 1, 101), -4);
  EXPECT_EQ(s.PlayDtmfTone("a", 1, 100, 10), -4);
  // Unlike the operations above, this setting is accepted before the start and remembered.
  EXPECT_EQ(s.SetAudioSend("a", true), 0);
  EXPECT_EQ(s.GetAudioSend("a"), 1);
  // Starting from -1 shows that the call really wrote both values.
  int audio = -1, video = -1;
  EXPECT_EQ(s.GetMediaState("a", &audio, &video), 0);
  EXPECT_EQ(audio, 0);
  EXPECT_EQ(video, 0);
}

// Texts reach the caller's observer on "voip_signal", with the identifier.
TEST_F(CallSessionTest, SignallingReachesTheObserverOnTheSignallingThread) {
  Observer observer;
  voip::TSession& s = *session_;
  s.SetObserver(&observer);
  ASSERT_EQ(s.AddPeer("peer@x", 0), 0);
  ASSERT_EQ(s.StartCall("peer@x", 0), 0);
  // StartCall returns before the state text has left, so the test has to wait for it.
  ASSERT_TRUE(observer.WaitTexts(1));
  std::lock_guard<std::mutex> g(observer.lock);
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(observer.texts[0].rfind("peer@x:{\"audio\":", 0), 0u);
  EXPECT_EQ(observer.threads[0], "voip_signal");
}

// Destroying a session stops and destroys each remaining peer.
TEST_F(CallSessionTest, DestroyingTheSessionEndsEveryPeer) {
  voip::TSession& s = *session_;
  ASSERT_EQ(s.AddPeer("a", 0), 0);
  ASSERT_EQ(s.AddPeer("b", 0), 0);
  ASSERT_EQ(s.StartCall("a", 0), 0);
  ASSERT_EQ(s.StartCall("b", 0), 0);
  EXPECT_EQ(log_.Destroyed(), 0);
  session_.reset();
  // Read straight after the reset, so both peers and their transports must be gone by the time the
  // session's destructor returns.
  EXPECT_EQ(log_.Destroyed(), 2);
}

// A peer removed from inside its own observer call, and one removed while
// its observer call runs on another thread: neither outlives its handler.
TEST_F(CallSessionTest, PeerRemovedDuringItsObserverCall) {
  struct Remover : voip::IVoIP_Call_Observer {
    int OnSignallingData(voip::VoIP_Call* call, const char* peer, const char*) override {
      // exchange returns the previous value, so only the first text removes the peer. The removal
      // runs inside that peer's own observer call and therefore cannot wait for the call to end.
      if (!removed.exchange(true)) call->RemovePeer(peer);
      return 0;
    }
    std::atomic<bool> removed{false};
  } remover;
  voip::TSession& s = *session_;
  s.SetObserver(&remover);
  ASSERT_EQ(s.AddPeer("a", 0), 0);
  ASSERT_EQ(s.StartCall("a", 0), 0);
  // The observer removes the peer; the session then answers for no peer.
  for (int i = 0; i < 2000 && s.GetCallState("a") != -1; ++i) {
    // The removal happens on another thread, so the state is polled, for about 10 seconds at most.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(s.GetCallState("a"), -1);

  struct Blocking : voip::IVoIP_Call_Observer {
    int OnSignallingData(voip::VoIP_Call* call, const char*, const char*) override {
      {
        std::lock_guard<std::mutex> g(lock);
        inside = true;
      }
      cv.notify_all();
      // A session call from the observer while the peer is being removed.
      call->GetCallState("b");
      std::unique_lock<std::mutex> g(lock);
      cv.wait(g, [&] { return release; });
      return 0;
    }
    std::mutex lock;
    std::condition_variable cv;
    bool inside = false;
    bool release = false;
  } blocking;
  s.SetObserver(&blocking);
  ASSERT_EQ(s.AddPeer("b", 0), 0);
  ASSERT_EQ(s.StartCall("b", 0), 0);
  {
    std::unique_lock<std::mutex> g(blocking.lock);
    // RemovePeer below must start while the observer call is in progress, otherwise there is
    // nothing for it to wait for.
    ASSERT_TRUE(blocking.cv.wait_for(g, std::chrono::seconds(20), [&] { return blocking.inside; }));
  }
  // A third thread has to do the release, because this one is blocked in RemovePeer and the
  // signalling thread in the observer.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> g(blocking.lock);
    blocking.release = true;
    blocking.cv.notify_all();
  });
  s.RemovePeer("b");  // returns once the observer call has ended
  {
    std::lock_guard<std::mutex> g(blocking.lock);
    // The flag is set only after 50 ms, so a RemovePeer that did not wait would most likely return
    // with it still false.
    EXPECT_TRUE(blocking.release);
  }
  release.join();
  // The session outlives this test body, while the observer is a local of it.
  s.SetObserver(nullptr);
}

}  // namespace
