// The first real calls: two engines in one process, each with its voice
// engine on WAV files, whose sessions' observers hand each other's texts
// across; media over the real transport on loopback (and through coturn for
// the relay case).
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/vexa/api/call_pair_support.h"
#include "tests/vexa/call/video/video_test_support.h"
#include "tests/vexa/call/voice_test_support.h"
#include "tests/vexa/transport/turn_server.h"
#include "vexa/api/call_session.h"
#include "vexa/api/debug_settings.h"
#include "vexa/api/voip_impl.h"
#include "vexa/call/engine_wrappers.h"
#include "vexa/call/video_render.h"
#include "vexa/call/vie_wrap.h"
#include "vexa/call/voe_wrap.h"
#include "vexa/engine/video_engine.h"
#include "vexa/engine/voice_engine_impl.h"
#include "vexa/media/render/memory_render_module.h"
#include "vexa/media/video/picture_functions.h"
#include "vexa/media/video/synthetic_camera.h"
#include "vexa/transport/rtp_dump.h"

namespace {

using namespace std::chrono_literals;

using vexa_call_pair::kBound;
constexpr const char* kRelayPassword = "turn-secret-91";
constexpr std::uint8_t kRelayKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                        0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
constexpr const char* kRelayUser = "0123456789abcdef1032547698badcfe";
// The voice engine sends telephone events under this payload type.
constexpr int kTelephoneEventPayloadType = 106;

int ThreadCount() { return vexa_call_pair::CountEntries("/proc/self/task"); }

using Side = vexa_call_pair::CrossedObserver;

// Two engines: A's microphone plays a 1 kHz tone, B's plays silence; each
// speaker is recorded.
//
// With VELKIN_CALL_TEXT_SEEDS set to a folder, each test writes there every
// signalling text its two sessions handed across, one file per text (the
// seeds of the signalling fuzz target are taken from such a run).
class CallEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    threadsBefore_ = ThreadCount();
    vexa_voice_test::WriteWav(Path("a_mic.wav"), vexa_voice_test::Sine(16000, 1000, 20, 8000), 16000);
    vexa_voice_test::WriteWav(Path("b_mic.wav"), std::vector<std::int16_t>(16000 * 20, 0), 16000);
    previousVoice_ = voip::SetVoiceWrapperMaker([this] {
      const std::string side = made_++ % 2 == 0 ? "a" : "b";
      const std::string mic = Path(side + "_mic.wav"), speaker = Path(side + "_spk.wav");
      return std::make_unique<voip::VoEWrap>(
          voe::VoiceEngineImpl::Create(),
          voip::DebugLookup{[mic, speaker](const char* key, const std::string& def) {
                              const std::string k(key);
                              return k == "audioFileMic" ? mic : k == "audioFileSpk" ? speaker : def;
                            },
                            [](const char* key, std::int32_t def) {
                              return std::string(key) == "apmAecMode" ? 0 : def;
                            }});
    });
    previousVideo_ = voip::SetVideoWrapperMaker([] { return std::make_unique<voip::ViEWrap>(vie::CreateVideoEngine()); });
    previousSession_ = voip::SetCallSessionMaker(voip::RealCallSessionMaker(
        [this](vexa::transport::TransportParams& p) {
          return vexa_call_pair::LoopbackTransports(relayOnly_, kRelayPassword, adjust_)(p);
        }));
  }
  void TearDown() override {
    End("ce");
    ReleaseRenders();
    WriteTextSeeds();
    ::unsetenv("VELKIN_VOIP_DEBUG_FILE");
    voip::ResetDebugSettingsForTest();
    voip::SetVoiceWrapperMaker(std::move(previousVoice_));
    voip::SetVideoWrapperMaker(std::move(previousVideo_));
    voip::SetCallSessionMaker(std::move(previousSession_));
  }
  std::string Path(const std::string& name) { return (folder_.Path() / name).string(); }

  void WriteTextSeeds() {
    const char* folder = std::getenv("VELKIN_CALL_TEXT_SEEDS");
    if (folder == nullptr || *folder == '\0') return;
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (auto [side, name] : {std::pair{&sideA_, "a"}, std::pair{&sideB_, "b"}}) {
      const std::vector<std::string> texts = side->Texts();
      for (std::size_t i = 0; i < texts.size(); ++i) {
        std::ofstream out(std::filesystem::path(folder) / (test + "_" + name + "_" + std::to_string(i)),
                          std::ios::binary);
        out << texts[i];
      }
    }
  }

  // Every transport made from now on records its packets under
  // rec<N>/ (N counting the transports made, A's first).
  void RecordDumps() {
    adjust_.params = [this](vexa::transport::TransportParams& p) {
      std::lock_guard<std::mutex> g(dumpLock_);
      p.rtpDumpMode = 1;
      const std::string folder = Path("rec" + std::to_string(dumps_++));
      const char* names[6] = {"audio_in.rtp", "audio_out.rtp", "audio_sent.rtp",
                              "video_in.rtp", "video_out.rtp", "video_sent.rtp"};
      for (std::size_t i = 0; i < 6; ++i) p.dumpFiles[i] = folder + "/" + names[i];
    };
  }
  int DumpsMade() {
    std::lock_guard<std::mutex> g(dumpLock_);
    return dumps_;
  }
  // The RTP packets (no RTCP) of one recorded file, e.g. "rec1/audio_in.rtp".
  std::vector<std::vector<std::uint8_t>> RtpOf(const std::string& name) {
    std::vector<std::vector<std::uint8_t>> out;
    std::FILE* file = std::fopen(Path(name).c_str(), "rb");
    if (file == nullptr) return out;
    vexa::transport::RtpDumpReader reader(file);
    vexa::transport::RtpDumpPacket packet;
    while (reader.ReadPacket(packet)) {
      if (!packet.rtcp && packet.data.size() >= 12) out.push_back(packet.data);
    }
    std::fclose(file);
    return out;
  }

  // Waits (bounded) until the speaker file has grown by `seconds` of sound.
  void WaitSpeaker(const std::string& name, int seconds) {
    const auto size = [&] {
      std::error_code ec;
      const auto n = std::filesystem::file_size(Path(name), ec);
      return ec ? 0 : n;
    };
    const auto start = size();
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (size() < start + 16000u * 2u * static_cast<unsigned>(seconds) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Both engines, both sessions, each with the other as its peer.
  void Make(const std::string& relays = std::string(), bool video = false) {
    voip::VoIP::CreatePrms prms;
    a_.reset(voip::VoIPimpl::Create(nullptr, &prms));
    b_.reset(voip::VoIPimpl::Create(nullptr, &prms));
    ASSERT_NE(a_, nullptr);
    ASSERT_NE(b_, nullptr);
    callA_ = a_->CreateCall("call");
    callB_ = b_->CreateCall("call");
    ASSERT_NE(callA_, nullptr);
    ASSERT_NE(callB_, nullptr);
    callA_->SetObserver(&sideA_);
    callB_->SetObserver(&sideB_);
    sideA_.Target(callB_);
    sideB_.Target(callA_);
    ASSERT_EQ(callA_->AddPeer("B", 0), 0);
    ASSERT_EQ(callB_->AddPeer("A", 0), 0);
    if (!relays.empty()) {
      ASSERT_EQ(callA_->SetRelayServers("B", relays.c_str(), 1, kRelayKey), 0);
      ASSERT_EQ(callB_->SetRelayServers("A", relays.c_str(), 1, kRelayKey), 0);
    }
    ASSERT_EQ(callA_->SetAudioSend("B", true), 0);
    ASSERT_EQ(callB_->SetAudioSend("A", true), 0);
    if (video) {
      for (auto [engine, call, peer, render] : {std::tuple{a_.get(), callA_, "B", &renderA_},
                                                std::tuple{b_.get(), callB_, "A", &renderB_}}) {
        ASSERT_EQ(engine->SetVideoDevice("synthetic:0"), 0);
        *render = voip::IVoIP_VideoRender::Create(platform::Ref<platform::Object>());
        ASSERT_NE(*render, nullptr);
        ASSERT_NO_FATAL_FAILURE((render == &renderA_ ? sizeA_ : sizeB_).Watch(*render));
        (*render)->Start();
        ASSERT_EQ(call->AddRemoteRender(peer, *render), 0);
        ASSERT_EQ(call->SetVideoSend(peer, true), 0);
      }
    }
    ASSERT_EQ(callA_->StartCall("B", 0), 0);
    ASSERT_EQ(callB_->StartCall("A", 0), 0);
  }
  // Ends the call in the given order of steps: 's' StopCall, 'r' RemovePeer,
  // 'c' ReleaseCall, 'e' engine destruction.
  void End(const std::string& order = "srce") {
    for (char step : order) {
      switch (step) {
        case 's':
          if (callA_ != nullptr) callA_->StopCall("B");
          if (callB_ != nullptr) callB_->StopCall("A");
          break;
        case 'r':
          if (callA_ != nullptr) callA_->RemovePeer("B");
          if (callB_ != nullptr) callB_->RemovePeer("A");
          break;
        case 'c':
          sideA_.Target(nullptr);
          sideB_.Target(nullptr);
          if (a_ && callA_ != nullptr) a_->ReleaseCall(callA_);
          if (b_ && callB_ != nullptr) b_->ReleaseCall(callB_);
          callA_ = callB_ = nullptr;
          break;
        case 'e':
          sideA_.Target(nullptr);
          sideB_.Target(nullptr);
          a_.reset();
          b_.reset();
          callA_ = callB_ = nullptr;
          break;
        default:
          break;
      }
    }
  }

  // The frames a renderer's drawing module received. Each picture after the
  // camera's first second is compared with the test card it was made of
  // (the card's index follows from the time stamp, as the camera stamps it).
  struct FramesSeen {
    void Watch(voip::IVoIP_VideoRender* render) {
      auto* module = dynamic_cast<voip::MemoryRenderModule*>(static_cast<voip::VoIP_VideoRender*>(render)->Module());
      ASSERT_NE(module, nullptr);
      {
        std::lock_guard<std::mutex> g(lock);
        frames = compared = wrongSize = 0;
        worstPsnr = 1000;
      }
      module->SetFrameHook([this](std::uint32_t, const voip::RawVideoFrame& frame) { Check(frame); });
    }
    void Check(const voip::RawVideoFrame& frame) {
      const auto index = static_cast<std::uint32_t>(
          (static_cast<std::uint64_t>(frame.timeStamp) * voip::kCaptureMaxFps + 45000) / 90000);
      std::vector<std::uint8_t> card(voip::I420Size(voip::kCaptureWidth, voip::kCaptureHeight));
      voip::DrawTestCard(index, voip::kCaptureWidth, voip::kCaptureHeight, card.data());
      std::lock_guard<std::mutex> g(lock);
      ++frames;
      if (frame.width != static_cast<std::uint32_t>(voip::kCaptureWidth) ||
          frame.height != static_cast<std::uint32_t>(voip::kCaptureHeight) || frame.length < card.size()) {
        ++wrongSize;
      } else if (index >= static_cast<std::uint32_t>(voip::kCaptureMaxFps)) {
        worstPsnr = std::min(worstPsnr,
                             voip::video_test::LumaPsnr(frame.buffer, card.data(),
                                                        static_cast<std::size_t>(voip::kCaptureWidth) *
                                                            voip::kCaptureHeight));
        ++compared;
      }
      cv.notify_all();
    }
    // Until `count` pictures were compared with their cards (bounded).
    bool Wait(int count = 10) {
      std::unique_lock<std::mutex> g(lock);
      return cv.wait_for(g, kBound, [&] { return compared >= count; });
    }
    std::mutex lock;
    std::condition_variable cv;
    int frames = 0;
    int compared = 0;
    int wrongSize = 0;
    double worstPsnr = 1000;
  };
  void ReleaseRenders() {
    for (voip::IVoIP_VideoRender** r : {&renderA_, &renderB_}) {
      if (*r != nullptr) (*r)->Release(true);
      *r = nullptr;
    }
  }

  FramesSeen sizeA_, sizeB_;
  voip::IVoIP_VideoRender* renderA_ = nullptr;
  voip::IVoIP_VideoRender* renderB_ = nullptr;
  velkin_test::TempFolder folder_;
  int threadsBefore_ = 0;
  int made_ = 0;
  bool relayOnly_ = false;
  std::mutex dumpLock_;
  int dumps_ = 0;
  vexa_call_pair::TransportAdjust adjust_;
  voip::VoiceWrapperMaker previousVoice_;
  voip::VideoWrapperMaker previousVideo_;
  voip::CallSessionMaker previousSession_;
  Side sideA_{"A"};
  Side sideB_{"B"};
  std::unique_ptr<voip::VoIP> a_, b_;
  voip::VoIP_Call* callA_ = nullptr;
  voip::VoIP_Call* callB_ = nullptr;
};

// Audio only, directly over UDP: both report state 2, B hears A's tone, and
// the APP packets and DTMF go through.
TEST_F(CallEndToEndTest, AudioOnlyDirect) {
  RecordDumps();
  ASSERT_NO_FATAL_FAILURE(Make());
  ASSERT_TRUE(sideA_.WaitAudio(2));
  ASSERT_TRUE(sideB_.WaitAudio(2));
  int audio = -1, video = -1;
  EXPECT_EQ(callA_->GetMediaState("B", &audio, &video), 0);
  EXPECT_EQ(audio, 2);
  EXPECT_EQ(video, 0);  // no camera on either side

  EXPECT_EQ(callA_->SendAppPacket("B", 1, 0x54414C4B, "ping", 4), 0);
  EXPECT_EQ(callA_->SendAppPacket("B", 2, 0x42594520, "byeb", 4), 0);
  EXPECT_EQ(callA_->SendAppPacket("B", 1, 0x54414C4B, "odd", 3), -2);
  EXPECT_EQ(callA_->SendDtmf("B", 5, 101), 0);
  ASSERT_TRUE(sideB_.WaitApps(2));
  const auto apps = sideB_.Apps();
  EXPECT_EQ(apps[0].subtype, 1);
  EXPECT_EQ(apps[0].name, 0x54414C4Bu);  // "TALK"
  EXPECT_EQ(apps[0].payload, "ping");
  EXPECT_EQ(apps[1].name, 0x42594520u);  // "BYE "
  EXPECT_EQ(apps[1].payload, "byeb");

  // Two seconds of B's speaker after the connection (bounded wait on the file).
  WaitSpeaker("b_spk.wav", 3);
  End();
  const auto heard = vexa_voice_test::ReadWav(Path("b_spk.wav"));
  ASSERT_GT(heard.size(), 16000u * 2);
  const auto reference = vexa_voice_test::Sine(16000, 1000, 1, 8000);
  std::size_t lag = 0;
  const double c = vexa_voice_test::Correlation(reference, 0, heard, heard.size() - 16000 - 32, 8000, 16, &lag);
  EXPECT_GT(c, 0.8);
  RecordProperty("tone_lag_samples", static_cast<int>(lag));

  // The DTMF event reached B's transport as telephone events for event 5
  // (under the engine's own payload type, whatever the caller named).
  int events = 0;
  for (const auto& packet : RtpOf("rec1/audio_in.rtp")) {
    std::size_t at = 12 + 4 * static_cast<std::size_t>(packet[0] & 0x0F);
    if ((packet[0] & 0x10) != 0 && at + 4 <= packet.size()) at += 4 + 4 * (packet[at + 2] << 8 | packet[at + 3]);
    if ((packet[1] & 0x7F) == kTelephoneEventPayloadType && at < packet.size()) {
      ++events;
      EXPECT_EQ(packet[at], 5);
    }
  }
  EXPECT_GT(events, 0);
}

// Relay only, through coturn: both report state 4.
TEST_F(CallEndToEndTest, RelayOnlyThroughTurn) {
  vexa::transport::test::TurnServer turn(kRelayUser, kRelayPassword);
  ASSERT_TRUE(turn.ready());
  relayOnly_ = true;
  ASSERT_NO_FATAL_FAILURE(Make("UDP:" + turn.address() + ";"));
  EXPECT_TRUE(sideA_.WaitAudio(4));
  EXPECT_TRUE(sideB_.WaitAudio(4));
  End();
}

// With the synthetic cameras: video connected both ways, and the cards at
// both remote renderers. Both sides offer "h264" and "vp8" and choose
// H.264: its RTP (payload type 122) is what each transport received, coded
// by our encoder and decoded by our decoder. With forceVideoCodec "vp8" in
// the debug settings both choose VP8 and no H.264 packet goes.
TEST_F(CallEndToEndTest, VideoBothWaysChoosesH264UnlessVp8IsForced) {
  constexpr int kH264PayloadType = 122;
  const struct {
    const char* forced;
    const char* codec;
  } cases[] = {{nullptr, "H264"}, {"vp8", "VP8"}};
  RecordDumps();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codec);
    const int first = DumpsMade();
    if (c.forced != nullptr) {
      std::ofstream(Path("debug.json")) << R"({"forceVideoCodec":")" << c.forced << R"("})";
      ::setenv("VELKIN_VOIP_DEBUG_FILE", Path("debug.json").c_str(), 1);
    }
    sideA_.Clear();
    sideB_.Clear();
    ASSERT_NO_FATAL_FAILURE(Make(std::string(), /*video*/ true));
    EXPECT_TRUE(sideA_.WaitVideo(2));
    EXPECT_TRUE(sideB_.WaitVideo(2));
    EXPECT_TRUE(sizeA_.Wait());
    EXPECT_TRUE(sizeB_.Wait());
    EXPECT_EQ(callA_->GetVideoSend("B"), 1);
    for (auto [call, peer] : {std::pair{callA_, "B"}, std::pair{callB_, "A"}}) {
      auto* session = dynamic_cast<voip::TSession*>(call);
      ASSERT_NE(session, nullptr);
      ASSERT_NE(session->PeerForTest(peer), nullptr);
      EXPECT_EQ(session->PeerForTest(peer)->CurrentVideo().name, c.codec) << peer;
    }
    End();
    ReleaseRenders();
    ::unsetenv("VELKIN_VOIP_DEBUG_FILE");
    voip::ResetDebugSettingsForTest();
    for (auto [seen, side] : {std::pair{&sizeA_, "a"}, std::pair{&sizeB_, "b"}}) {
      std::lock_guard<std::mutex> g(seen->lock);
      EXPECT_EQ(seen->wrongSize, 0);
      EXPECT_GT(seen->worstPsnr, 30.0) << seen->compared << " pictures compared";
      RecordProperty(std::string(c.codec) + "_worst_psnr_db_" + side, std::to_string(seen->worstPsnr));
    }
    // The video RTP each transport received, by payload type.
    for (int index = first; index < first + 2; ++index) {
      int h264 = 0, other = 0;
      for (const auto& packet : RtpOf("rec" + std::to_string(index) + "/video_in.rtp")) {
        ++((packet[1] & 0x7F) == kH264PayloadType ? h264 : other);
      }
      RecordProperty(std::string(c.codec) + "_packets_" + std::to_string(index - first),
                     std::to_string(h264) + " h264, " + std::to_string(other) + " other");
      const bool wantH264 = std::string(c.codec) == "H264";
      EXPECT_GT(wantH264 ? h264 : other, 0) << index;
      EXPECT_EQ(wantH264 ? other : h264, 0) << index;
    }
  }
}

// Every order of ending a call leaves no thread behind.
TEST_F(CallEndToEndTest, EveryEndingOrderLeavesNoThread) {
  for (const char* order : {"srce", "rsce", "csre", "e", "sce", "rce", "ce", "se", "re"}) {
    SCOPED_TRACE(order);
    sideA_.Clear();
    sideB_.Clear();
    ASSERT_NO_FATAL_FAILURE(Make());
    ASSERT_TRUE(sideA_.WaitAudio(2));
    End(order);
    End("e");
    // Threads of the engines end with them.
    int now = ThreadCount();
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (now > threadsBefore_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(10ms);
      now = ThreadCount();
    }
    EXPECT_LE(now, threadsBefore_);
  }
}

// Dumps and statistics in a real call. The transports are made A first,
// then B (StartCall waits for the start). With rtpDumpMode 1 each records
// into its own folder under the six configured names; with statMode 1 each
// streams statistics. Then a fresh pair whose B replays B's received audio
// (mode 2) hears A's tone from the dump alone.
TEST_F(CallEndToEndTest, RecordedCallStreamsStatisticsAndReplays) {
  std::mutex lock;
  std::vector<std::vector<std::string>> tables;  // channel tables of any transport
  int made = 0;
  const auto folder = [&](int index) { return folder_.Path() / ("rec" + std::to_string(index)); };
  adjust_.params = [&](vexa::transport::TransportParams& p) {
    std::lock_guard<std::mutex> g(lock);
    const int index = made++;
    p.rtpDumpMode = 1;
    p.statMode = 1;
    p.settings.statPort = 0;
    const char* names[6] = {"audio_in.rtp", "audio_out.rtp", "audio_sent.rtp",
                            "video_in.rtp", "video_out.rtp", "video_sent.rtp"};
    for (std::size_t i = 0; i < 6; ++i) p.dumpFiles[i] = (folder(index) / names[i]).string();
  };
  adjust_.made = [&](vexa::transport::JTransport& t) {
    t.ConnectStat([&](vexa::transport::stats::StatEnc::StatType type, const char* data, int length) {
      // A channel table: kind 1 at offset 2, the count at 7, then the names.
      if (type != 0 || length < 8 || data[2] != 1) return;
      std::vector<std::string> names;
      std::size_t at = 8;
      for (int i = 0; i < static_cast<std::uint8_t>(data[7]) && at < static_cast<std::size_t>(length); ++i) {
        const std::size_t n = static_cast<std::uint8_t>(data[at]);
        names.emplace_back(data + at + 1, std::min(n, static_cast<std::size_t>(length) - at - 1));
        at += 1 + n;
      }
      std::lock_guard<std::mutex> g(lock);
      tables.push_back(names);
    });
  };
  ASSERT_NO_FATAL_FAILURE(Make());
  ASSERT_TRUE(sideA_.WaitAudio(2));
  ASSERT_TRUE(sideB_.WaitAudio(2));
  WaitSpeaker("b_spk.wav", 3);
  End();
  {
    std::lock_guard<std::mutex> g(lock);
    ASSERT_EQ(made, 2);
    ASSERT_FALSE(tables.empty());
    // The call's channels (RTCP shares the RTP channels), sorted by name.
    EXPECT_EQ(tables.back(), (std::vector<std::string>{"audio_rtp", "video_rtp"}));
  }
  std::error_code ec;
  ASSERT_GT(std::filesystem::file_size(folder(1) / "audio_in.rtp", ec), 1000u);
  EXPECT_GT(std::filesystem::file_size(folder(0) / "audio_sent.rtp", ec), 1000u);

  // The replay: B plays what it received; A is an ordinary peer B never meets.
  adjust_.made = nullptr;
  adjust_.params = [&](vexa::transport::TransportParams& p) {
    std::lock_guard<std::mutex> g(lock);
    if (made++ != 3) return;
    p.rtpDumpMode = 2;
    p.dumpFiles[0] = (folder(1) / "audio_in.rtp").string();
    p.dumpFiles[1] = (folder(1) / "video_in.rtp").string();
  };
  sideA_.Clear();
  sideB_.Clear();
  std::filesystem::remove(Path("b_spk.wav"), ec);
  ASSERT_NO_FATAL_FAILURE(Make());
  WaitSpeaker("b_spk.wav", 5);
  End();
  const auto heard = vexa_voice_test::ReadWav(Path("b_spk.wav"));
  ASSERT_GT(heard.size(), 16000u * 3);
  const auto reference = vexa_voice_test::Sine(16000, 1000, 1, 8000);
  double best = -1;
  for (std::size_t at = 0; at + 8000 + 64 < heard.size(); at += 4000) {
    best = std::max(best, vexa_voice_test::Correlation(reference, 0, heard, at, 8000, 16));
  }
  EXPECT_GT(best, 0.8);
}

}  // namespace
