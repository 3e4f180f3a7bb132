// A call peer on the injected clock: its worker and signalling threads are
// never started (the test runs what is due by hand), its transport is the
// real facade over a recording core, and its engines are the real voice
// engine without devices and the real video engine.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "vexa/api/jcall.h"
#include "vexa/call/vie_wrap.h"
#include "vexa/call/voe_wrap.h"
#include "vexa/engine/video_engine.h"
#include "vexa/engine/voice_engine_impl.h"

namespace vexa_call_test {

// What the recording cores of one test saw.
struct CoreLog {
  // Guards the fields below, because cores may be called on a worker or signalling thread while
  // the test thread reads. The getters return copies, so a test compares without holding the lock.
  std::mutex lock;
  std::vector<std::string> received;   // ReceiveMsg texts
  std::vector<std::string> channels;   // CreateChannel names
  std::vector<std::string> sentOn;     // SendPkt channels
  int connects = 0;
  int made = 0;
  int destroyed = 0;

  std::vector<std::string> Received() {
    std::lock_guard<std::mutex> g(lock);
    return received;
  }
  std::vector<std::string> SentOn() {
    std::lock_guard<std::mutex> g(lock);
    return sentOn;
  }
  int Connects() {
    std::lock_guard<std::mutex> g(lock);
    return connects;
  }
  int Destroyed() {
    std::lock_guard<std::mutex> g(lock);
    return destroyed;
  }
};

// Keeps only a raw pointer to the log, which must outlive each core, since even the destructor
// writes to it.
class RecordingCore final : public vexa::transport::IJTransport {
 public:
  explicit RecordingCore(CoreLog* log) : log_(log) {
    std::lock_guard<std::mutex> g(log_->lock);
    ++log_->made;
  }
  ~RecordingCore() override {
    std::lock_guard<std::mutex> g(log_->lock);
    ++log_->destroyed;
  }
  void ReceiveMsg(const std::string& text) override {
    std::lock_guard<std::mutex> g(log_->lock);
    log_->received.push_back(text);
  }
  bool CreateChannel(const std::string& name) override {
    std::lock_guard<std::mutex> g(log_->lock);
    log_->channels.push_back(name);
    return true;
  }
  void DestroyChannel(const std::string&) override {}
  // The sink is dropped, so this core never calls back. Tests play the transport's part by calling
  // SendMsg, ReceiveNtf or ReceivePkt on the peer.
  void SetMsgSink(vexa::transport::ISendMsg*) override {}
  void Connect() override {
    std::lock_guard<std::mutex> g(log_->lock);
    ++log_->connects;
  }
  void ClearMsgSink() override {}
  // Reports the whole length as sent and keeps only the channel name: tests can check the order
  // and routing of packets, not their bytes.
  int SendPkt(const std::uint8_t*, std::size_t length, const std::string& channel) override {
    std::lock_guard<std::mutex> g(log_->lock);
    log_->sentOn.push_back(channel);
    return static_cast<int>(length);
  }
  void SetEvents(vexa::transport::ICoreEvents*) override {}

 private:
  CoreLog* log_;
};

// Each call of the maker builds a new core over the same log, so the counts add up over the peers
// of one test.
inline voip::JTransportMaker RecordingTransports(CoreLog* log) {
  return [log](vexa::transport::TransportParams& params) {
    return std::make_unique<vexa::transport::JTransport>(params, vexa::transport::DebugLookup(),
                                                         std::make_unique<RecordingCore>(log));
  };
}

// What a peer told its session.
struct PeerEvents : voip::IJCall_Observer {
  std::mutex lock;
  std::vector<std::string> texts;
  std::vector<std::pair<int, int>> states;
  std::vector<voip::PeerInfo> infos;
  struct App {
    int subtype;
    std::uint32_t name;
    std::string payload;
  };
  std::vector<App> apps;

  void OnJCallState(const char*, int audio, int video) override {
    std::lock_guard<std::mutex> g(lock);
    states.emplace_back(audio, video);
  }
  void OnJCallInfo(const char*, const voip::PeerInfo& info) override {
    std::lock_guard<std::mutex> g(lock);
    infos.push_back(info);
  }
  int OnJCallSignal(const char*, const char* text) override {
    std::lock_guard<std::mutex> g(lock);
    texts.emplace_back(text);
    return 0;
  }
  void OnJCallApp(const char*, int subtype, std::uint32_t name, const std::string& payload) override {
    std::lock_guard<std::mutex> g(lock);
    apps.push_back({subtype, name, payload});
  }
  void OnJCallRoute(const char*, int, int) override {}
  void OnJCallRemoteSending(const char*, bool, bool) override {}
};

// The real engines without devices.
struct Engines {
  Engines() {
    voice = std::make_unique<voip::VoEWrap>(voe::VoiceEngineImpl::Create(), voip::DebugLookup{});
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
    // GoogleTest does not allow that in a constructor.
    EXPECT_EQ(voice->Init(true), 0);
    video = std::make_unique<voip::ViEWrap>(vie::CreateVideoEngine());
  }
  std::unique_ptr<voip::VoEWrap> voice;
  std::unique_ptr<voip::ViEWrap> video;
};

class CallPeerTest : public ::testing::Test {
 protected:
  CallPeerTest() : clock_(platform::Clock::UnixSecondsToTicks(1700000000)) {}
  ~CallPeerTest() override {
    // A test may already have reset its peer, hence the check. The body runs before any member is
    // destroyed, so Close still finds engines, threads and log alive.
    if (peer_) {
      peer_->Close();
      peer_.reset();
    }
  }

  voip::JCall& Peer(int kind = voip::kPeerInternet) {
    // The peer receives raw pointers to fixture members. The returned reference ends with peer_,
    // so a second call invalidates the first one's result.
    peer_ = std::make_unique<voip::JCall>(&events_, &signaller_, &worker_, engines_.voice.get(),
                                          engines_.video.get(), kind, "peer-1", voip::DebugLookup{},
                                          RecordingTransports(&log_));
    return *peer_;
  }
  // Runs what is due on both threads until nothing more is.
  void Drain() {
    // The sum runs both threads in every round. Work on one may post to the other, so only a round
    // in which neither ran anything ends the loop.
    while (worker_.RunDueForTest() + signaller_.RunDueForTest() > 0) {
    }
  }
  // Runs what is due now, moves the clock and runs what became due.
  void Advance(int ms) {
    // Work already posted runs at the old time, so delays it starts count from before the move.
    Drain();
    // The clock jumps in one step. A delay started by the second Drain counts from the new time,
    // which is why the heartbeat test moves 1 ms to reach the beat and then a separate 200 ms for
    // its text.
    platform::Clock::AdvanceForTest(static_cast<std::int64_t>(ms) * platform::Clock::kTicksPerMillisecond);
    Drain();
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> g(events_.lock);
    return events_.texts;
  }
  std::vector<std::pair<int, int>> States() {
    std::lock_guard<std::mutex> g(events_.lock);
    return events_.states;
  }
  std::vector<voip::PeerInfo> Infos() {
    std::lock_guard<std::mutex> g(events_.lock);
    return events_.infos;
  }

  // Declared first, so the test clock is in place before the engines and threads are built and
  // goes only after them.
  platform::ScopedTestClock clock_;
  Engines engines_;
  talk_base::Thread worker_;
  talk_base::Thread signaller_;
  PeerEvents events_;
  CoreLog log_;
  // Declared last, as it points at the members above and has to be destroyed before them.
  std::unique_ptr<voip::JCall> peer_;
};

}  // namespace vexa_call_test
