// The media half of a call over the real voice and video engines (file
// devices, synthetic camera); the voice engine's base and codec faces record
// the calls made on them and fail the steps a test names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/vexa/call/media/media_fakes.h"
#include "vexa/call/base_call.h"
#include "vexa/call/vie_wrap.h"
#include "vexa/engine/video_engine.h"
#include "vexa/engine/voice_engine_impl.h"
#include "vexa/media/video/synthetic_camera.h"

namespace {

using vexa_media_test::CallLog;
using vexa_media_test::RecordingVoiceEngine;
using Names = std::vector<std::string>;

// The signalling call's part: records the calls it gets.
class TestCall final : public voip::BaseCall {
 public:
  using BaseCall::BaseCall;
  // Closing here, while this class is still whole, lets hooks called from Close reach the
  // overrides below; in the base destructor a virtual call would no longer come here.
  ~TestCall() override { Close(); }
  int SendPacket(int, int, const void*, std::size_t length) override { return static_cast<int>(length); }
  void OnApplicationData(int, int, std::uint8_t, std::uint32_t, const std::uint8_t*, std::uint16_t) override {}
  // A non-zero startAnswer turns the start down, and StartMedia hands that same number back to its
  // caller.
  int OnMediaStart(int argument) override {
    log->Note("OnMediaStart " + std::to_string(argument));
    return startAnswer;
  }
  void OnMediaStop() override { log->Note("OnMediaStop"); }
  void OnMediaStateChanged() override { log->Note("OnMediaStateChanged"); }
  // Call() sets this right after construction. The hooks use it without a null check, so a
  // TestCall made in another way must set it before media starts or stops.
  CallLog* log = nullptr;
  int startAnswer = 0;
};

class BaseCallTest : public ::testing::Test {
 protected:
  // The camera script is static state shared by the tests in this process, so it is reset on both
  // sides of each test.
  BaseCallTest() { voip::SyntheticCameraScript::Reset(); }
  // Drop runs first because members would otherwise be destroyed only after this body, and the
  // script would be reset under a live camera.
  ~BaseCallTest() override {
    Drop();
    voip::SyntheticCameraScript::Reset();
  }
  // The call, then the wrappers, then the engines.
  void Drop() {
    // Each object holds a plain pointer or reference to one released after it; fake_ even calls
    // into the engine from its destructor. Resetting an empty pointer does nothing, so Drop may
    // also run before the first Engines.
    call_.reset();
    video_.reset();
    voice_.reset();
    fake_.reset();
    engine_.reset();
  }
  // Builds the stack from the bottom up. A failed ASSERT leaves only this function, so callers
  // wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void Engines(bool hideIsacUwb = false) {
    engine_ = voe::VoiceEngineImpl::Create();
    // Audio time then moves only when a test calls Tick, as PlayPcmKeepsItsOwnCopy does.
    engine_->RunClockByHand();
    fake_ = std::make_unique<RecordingVoiceEngine>(*engine_, &log_);
    fake_->Codec().hideIsacUwb = hideIsacUwb;
    const std::string speaker = (folder_.Path() / "speaker.wav").string();
    voice_ = std::make_unique<voip::VoEWrap>(*fake_, voip::DebugLookup{
        [this, speaker](const char* key, const std::string& def) {
          // Playout goes to a file in the test's own folder. The path is captured by value because
          // the lookup is handed to the wrapper and may be called after this function has
          // returned.
          if (std::strcmp(key, "audioFileSpk") == 0) return speaker;
          auto it = strings_.find(key);
          return it == strings_.end() ? def : it->second;
        },
        [](const char*, std::int32_t def) { return def; }});
    ASSERT_EQ(voice_->Init(false), 0);
    video_ = std::make_unique<voip::ViEWrap>(vie::CreateVideoEngine());
  }
  // The new call is built before the assignment destroys the old one, so the two overlap briefly
  // and the old one's closing notes can land in the log. References from an earlier Call() dangle
  // afterwards, and tests that compare the log clear it after this.
  TestCall& Call(int peerKind = voip::kPeerInternet, bool devicePlayout = false) {
    call_ = std::make_unique<TestCall>(voice_.get(), video_.get(), peerKind, "peer", nullptr, devicePlayout,
                                       voip::DebugLookup{[this](const char* key, const std::string& def) {
                                                           // strings_ is read at lookup time, so a forced codec
                                                           // must be entered before the call that should see it
                                                           // is made.
                                                           auto it = strings_.find(key);
                                                           return it == strings_.end() ? def : it->second;
                                                         },
                                                         [](const char*, std::int32_t def) { return def; }});
    call_->log = &log_;
    return *call_;
  }
  // Asks the real engine rather than the recorder, which shows what really reached the channel. A
  // pltype of -1 stands for a channel without a send codec.
  voe::CodecInst SendCodec(int channel) {
    voe::CodecInst codec;
    if (engine_->GetCodec()->GetSendCodec(channel, codec) != 0) codec.pltype = -1;
    engine_->GetCodec()->Release();
    return codec;
  }

  // Members are destroyed in reverse order, which matches Drop and keeps the log, the settings and
  // the folder alive until the call and engines are gone. Drop leaves log_ and strings_ as they
  // are, so table tests carry them from row to row.
  velkin_test::TempFolder folder_;
  CallLog log_;
  std::map<std::string, std::string> strings_;
  std::unique_ptr<voe::VoiceEngineImpl> engine_;
  std::unique_ptr<RecordingVoiceEngine> fake_;
  std::unique_ptr<voip::VoEWrap> voice_;
  std::unique_ptr<voip::ViEWrap> video_;
  std::unique_ptr<TestCall> call_;
};

// The order counts, since whole lists are compared, and SupportedListsFollowTheEngines removes
// "isac-uwb" by its position, index 1.
const Names kAllAudio = {"isac", "isac-uwb", "speex-wb", "speex", "g729", "pcma", "pcmu", "g722", "ilbc"};

TEST_F(BaseCallTest, SupportedListsFollowTheEngines) {
  ASSERT_NO_FATAL_FAILURE(Engines());
  TestCall& call = Call();
  EXPECT_EQ(call.SupportedAudio(), kAllAudio);
  // H.264 first, as the engine's codec database makes both.
  EXPECT_EQ(call.SupportedVideo(), (Names{"h264", "vp8"}));
  vie::VideoCodec codec;
  ASSERT_TRUE(call.FindVideoCodec("h264", &codec));
  EXPECT_STREQ(codec.plName, "H264");
  EXPECT_EQ(codec.plType, 122);
  // The lookup takes the lower-case list name and is case-sensitive, although the engine's own
  // plName is upper case.
  EXPECT_FALSE(call.FindVideoCodec("VP8", &codec));
  ASSERT_TRUE(call.FindVideoCodec("vp8", &codec));
  EXPECT_STREQ(codec.plName, "VP8");
  // Nothing has been negotiated or started yet, so this is the codec a new call begins with.
  EXPECT_EQ(call.CurrentAudioCodec().pltype, 103);
  EXPECT_STREQ(call.CurrentAudioCodec().plname, "ISAC");
  EXPECT_EQ(call.CurrentAudioCodec().rate, -1);
  EXPECT_TRUE(call.VideoOn());

  call_.reset();
  // The engines stay up and only the call is made anew, which shows that each call reads the
  // engine's codec list for itself.
  fake_->Codec().hideIsacUwb = true;
  Names without = kAllAudio;
  without.erase(without.begin() + 1);
  EXPECT_EQ(Call().SupportedAudio(), without);
}

// A forced name narrows the offer to that one codec only if it matches an available list name
// exactly. "isac-uwb" is hidden in its row and "PCMA" has the wrong case, so both fall back to the
// whole available list and ISAC. sendRate is compared with plfreq, the sampling frequency, not
// with the bit rate.
TEST_F(BaseCallTest, ForcedAudioCodecTable) {
  const struct {
    const char* forced;
    bool hideUwb;
    Names offer;
    const char* sendName;
    int sendRate;
  } cases[] = {
      {"g729", false, {"g729"}, "G729", 8000},
      {"isac-uwb", true, {"isac", "speex-wb", "speex", "g729", "pcma", "pcmu", "g722", "ilbc"}, "ISAC", 16000},
      {"PCMA", false, kAllAudio, "ISAC", 16000},
      {"", false, kAllAudio, "ISAC", 16000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.forced);
    // Engines assigns engine_ first, which would destroy the last row's engine while its wrappers
    // and call still point to it.
    Drop();
    strings_["forceAudioCodec"] = c.forced;
    ASSERT_NO_FATAL_FAILURE(Engines(c.hideUwb));
    TestCall& call = Call();
    EXPECT_EQ(call.SupportedAudio(), c.offer);
    EXPECT_STREQ(call.CurrentAudioCodec().plname, c.sendName);
    EXPECT_EQ(call.CurrentAudioCodec().plfreq, c.sendRate);
    ASSERT_EQ(call.StartMedia(0), 0);
    // CurrentAudioCodec is the call's own record; this checks that StartMedia passed the same
    // codec on to the engine.
    EXPECT_STREQ(SendCodec(call.VoiceChannel()).plname, c.sendName);
  }
}

TEST_F(BaseCallTest, PeerKinds) {
  ASSERT_NO_FATAL_FAILURE(Engines());
  {
    // The inner scope ends the reference before the next Call() destroys this object.
    TestCall& phone = Call(voip::kPeerPhone);
    EXPECT_FALSE(phone.VideoOn());
    const voe::CodecInst codec = phone.CurrentAudioCodec();
    EXPECT_EQ(codec.pltype, 18);
    EXPECT_STREQ(codec.plname, "G729");
    EXPECT_EQ(codec.pacsize, 160);
    EXPECT_EQ(codec.rate, 8000);
    ASSERT_EQ(phone.StartMedia(0), 0);
    EXPECT_EQ(phone.VideoChannel(), -1);
    EXPECT_STREQ(SendCodec(phone.VoiceChannel()).plname, "G729");
  }
  log_.Clear();
  TestCall& offline = Call(voip::kPeerNoNetwork);
  ASSERT_EQ(offline.StartMedia(0), 0);
  // Without a network the start still succeeds and a voice channel exists, but no codec is set on
  // it.
  EXPECT_EQ(SendCodec(offline.VoiceChannel()).pltype, -1);
  // The log entry carries the codec name, as in "SetSendCodec PCMU", so the search is for a part
  // of the string.
  for (const std::string& call : log_.Calls()) EXPECT_EQ(call.find("SetSendCodec"), std::string::npos) << call;
}

// The peer's order decides: "pcmu" wins in the first row although "isac" leads our own list.
// Forcing "isac" leaves it as the only candidate, so the same offer then gives ISAC.
TEST_F(BaseCallTest, AudioNegotiationTable) {
  const struct {
    const char* forced;
    Names peer;
    const char* expect;
    int rate;
  } cases[] = {
      {"", {"pcmu", "isac"}, "PCMU", 8000},
      {"isac", {"pcmu", "isac"}, "ISAC", 16000},
      {"isac", {"pcmu"}, "ISAC", 16000},  // nothing in common: unchanged
      {"", {}, "ISAC", 16000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.forced) + " " + std::to_string(c.peer.size()));
    Drop();
    strings_["forceAudioCodec"] = c.forced;
    ASSERT_NO_FATAL_FAILURE(Engines());
    TestCall& call = Call();
    ASSERT_EQ(call.StartMedia(0), 0);
    // The answer is true even for an empty or unmatched offer; keeping the current codec is not a
    // failure.
    EXPECT_TRUE(call.SetPeerAudioCodecs(c.peer));
    EXPECT_STREQ(call.CurrentAudioCodec().plname, c.expect);
    EXPECT_EQ(call.CurrentAudioCodec().plfreq, c.rate);
    EXPECT_STREQ(SendCodec(call.VoiceChannel()).plname, c.expect);
  }
}

TEST_F(BaseCallTest, UnchangedAudioCodecIsNotSentAgain) {
  ASSERT_NO_FATAL_FAILURE(Engines());
  TestCall& call = Call();
  ASSERT_EQ(call.StartMedia(0), 0);
  log_.Clear();
  EXPECT_TRUE(call.SetPeerAudioCodecs({"pcmu"}));
  EXPECT_TRUE(call.SetPeerAudioCodecs({"pcmu", "isac"}));
  // Both offers lead to PCMU, so only the first reaches the engine.
  EXPECT_EQ(log_.Calls(), Names{"SetSendCodec PCMU"});
  // The failure is armed under the bare step name, without a codec, and "g722" is offered because
  // an unchanged codec would never reach the failing step.
  log_.Fail("SetSendCodec");
  EXPECT_FALSE(call.SetPeerAudioCodecs({"g722"}));
}

// Zero means the peer states no wish. 640x480 comes down to 320x240 while 176x144 is kept; 3 fps
// is raised to 5 and 30 is cut to 20. Complexities -12 and -16 are taken over, while -5 and -20
// leave -6.
TEST_F(BaseCallTest, VideoParamsTable) {
  const struct {
    int width, height, rate, complexity;
    int expectWidth, expectHeight, expectRate, expectComplexity;
  } cases[] = {
      {640, 480, 0, 0, 320, 240, 20, -6},    {176, 144, 0, 0, 176, 144, 20, -6},
      {0, 0, 3, 0, 320, 240, 5, -6},         {0, 0, 30, 0, 320, 240, 20, -6},
      {0, 0, 15, 0, 320, 240, 15, -6},       {0, 0, 0, -20, 320, 240, 20, -6},
      {0, 0, 0, -12, 320, 240, 20, -12},     {0, 0, 0, -16, 320, 240, 20, -16},
      {0, 0, 0, -5, 320, 240, 20, -6},
  };
  ASSERT_NO_FATAL_FAILURE(Engines());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " fps " + std::to_string(c.rate) +
                 " cx " + std::to_string(c.complexity));
    // Each row needs a fresh call because the rate is never raised: after the row that ends at 5
    // fps, a shared call could not reach the 15 of a later row.
    TestCall& call = Call();
    ASSERT_EQ(call.StartMedia(0), 0);
    EXPECT_TRUE(call.SetPeerVideoParams({"vp8"}, c.width, c.height, c.rate, c.complexity));
    const auto v = call.CurrentVideo();
    EXPECT_EQ(v.name, "VP8");
    EXPECT_EQ(v.width, c.expectWidth);
    EXPECT_EQ(v.height, c.expectHeight);
    EXPECT_EQ(v.frameRate, c.expectRate);
    EXPECT_EQ(v.complexity, c.expectComplexity);
    vie::VideoCodec sent;
    // Media is running, so the new parameters must have reached the engine's channel and not just
    // the call's record.
    ASSERT_EQ(video_->Engine()->Codec()->GetSendCodec(call.VideoChannel(), sent), 0);
    EXPECT_EQ(sent.width, c.expectWidth);
    EXPECT_EQ(sent.maxFramerate, static_cast<unsigned>(c.expectRate));
    // Closes this row's call before the next is built, as Call() alone would let the two overlap.
    call_.reset();
  }
  // The rate only goes down.
  TestCall& call = Call();
  // This call is never started; parameters are taken over without a channel too. 10 replaces 20,
  // and the later 15 is ignored.
  EXPECT_TRUE(call.SetPeerVideoParams({"vp8"}, 0, 0, 10, 0));
  EXPECT_TRUE(call.SetPeerVideoParams({"vp8"}, 0, 0, 15, 0));
  EXPECT_EQ(call.CurrentVideo().frameRate, 10);
  // No common codec, or an empty offer: nothing changes.
  EXPECT_TRUE(call.SetPeerVideoParams({"theora"}, 176, 144, 5, -12));
  EXPECT_TRUE(call.SetPeerVideoParams({}, 176, 144, 5, -12));
  // The refused offers asked for 176 pixels, so 320 shows that the size was not taken from them
  // either.
  EXPECT_EQ(call.CurrentVideo().width, 320);
}

// Unlike audio, the peer's order does not decide here: "vp8" comes first in the offer and H264
// still wins. Forcing "vp8" takes H264 out of our list and so out of the choice.
TEST_F(BaseCallTest, VideoNegotiationPrefersH264UnlessVp8IsForced) {
  ASSERT_NO_FATAL_FAILURE(Engines());
  {
    TestCall& call = Call();
    EXPECT_TRUE(call.SetPeerVideoParams({"vp8", "h264"}, 0, 0, 0, -12));
    EXPECT_EQ(call.CurrentVideo().name, "H264");
  }
  strings_["forceVideoCodec"] = "vp8";
  TestCall& call = Call();
  EXPECT_EQ(call.SupportedVideo(), (Names{"vp8"}));
  EXPECT_TRUE(call.SetPeerVideoParams({"vp8", "h264"}, 0, 0, 0, -12));
  EXPECT_EQ(call.CurrentVideo().name, "VP8");
}

TEST_F(BaseCallTest, StartTwiceAndStartAnswer) {
  ASSERT_NO_FATAL_FAILURE(Engines());
  TestCall& call = Call();
  EXPECT_EQ(call.StartMedia(7), 0);
  EXPECT_EQ(call.MediaState(), voip::kMediaStarted);
  // The second start is turned down with -4.
  EXPECT_EQ(call.StartMedia(7), -4);

  TestCall& refused = Call();
  refused.startAnswer = 9;
  // Cleared after Call(), which has just closed the first, started call and may have logged its
  // stop.
  log_.Clear();
  EXPECT_EQ(refused.StartMedia(3), 9);
  EXPECT_EQ(refused.MediaState(), voip::kMediaFailed);
  // By the time the hook refuses, the channels may exist, so the failed start has to give them
  // back.
  EXPECT_EQ(refused.VoiceChannel(), -1);
  EXPECT_EQ(refused.VideoChannel(), -1);
  const Names calls = log_.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "OnMediaStop");
  // A failed call cannot be started again; it answers like one already running.
  EXPECT_EQ(refused.StartMedia(3), -4);
}

TEST_F(BaseCallTest, EngineFailureAtEachStep) {
  // Names must match the log's spelling exactly: CreateChannel has no channel yet and is noted
  // with "-1", and SetSendCodec is matched without a suffix.
  const char* steps[] = {"CreateChannel -1", "SetSendCodec", "StartReceive ch", "StartPlayout ch"};
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    Drop();
    // Failures stay armed until Reset, so without this the previous row's step would fail here as
    // well. It follows Drop so that the old call's closing notes are wiped too.
    log_.Reset();
    ASSERT_NO_FATAL_FAILURE(Engines());
    log_.Fail(step);
    TestCall& call = Call();
    EXPECT_EQ(call.StartMedia(0), -1);
    EXPECT_EQ(call.MediaState(), voip::kMediaFailed);
    EXPECT_EQ(call.VoiceChannel(), -1);
    EXPECT_EQ(call.VideoChannel(), -1);
    const Names calls = log_.Calls();
    // The engine steps come before the hook, so a call that fails in one of them never announces a
    // start, yet it still ends with OnMediaStop.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "OnMediaStart 0"), 0);
    EXPECT_EQ(calls.back(), "OnMediaStop");
  }
}

TEST_F(BaseCallTest, DevicePlayoutFlagAndStopOrder) {
  ASSERT_NO_FATAL_FAILURE(Engines());
  TestCall& call = Call(voip::kPeerInternet, true);
  ASSERT_EQ(call.StartMedia(0), 0);
  Names start = log_.Calls();
  EXPECT_NE(std::find(start.begin(), start.end(), "StartPlayout -1"), start.end());
  // Cleared before SetAudioSend, so the list below covers the notes from that call as well as from
  // the stop. Channel playout stops before device playout, and the channel is deleted only after
  // its receiving has stopped.
  log_.Clear();
  call.SetAudioSend(true);
  EXPECT_TRUE(call.AudioSend());
  call.StopMedia();
  EXPECT_FALSE(call.AudioSend());
  EXPECT_EQ(log_.Calls(), (Names{"OnMediaStateChanged", "OnMediaStateChanged", "OnMediaStateChanged",
                                 "StopPlayout ch", "StopPlayout -1", "StopReceive ch", "DeleteChannel ch",
                                 "OnMediaStop"}));

  // Without the flag a failed device playout is not asked for, and a failed
  // channel playout fails the start; with it, the channel's failure is
  // ignored.
  TestCall& plain = Call();
  log_.Clear();
  ASSERT_EQ(plain.StartMedia(0), 0);
  start = log_.Calls();
  EXPECT_EQ(std::find(start.begin(), start.end(), "StartPlayout -1"), start.end());
  plain.StopMedia();
  TestCall& flagged = Call(voip::kPeerInternet, true);
  log_.Fail("StartPlayout ch");
  EXPECT_EQ(flagged.StartMedia(0), 0);
  flagged.StopMedia();
  TestCall& deviceFails = Call(voip::kPeerInternet, true);
  // "StartPlayout ch" is still armed from above, but the flag makes the call ignore it, so the -1
  // comes from the device step.
  log_.Fail("StartPlayout -1");
  EXPECT_EQ(deviceFails.StartMedia(0), -1);
}

TEST_F(BaseCallTest, StartRestoresCameraAndAudioSend) {
  ASSERT_NO_FATAL_FAILURE(Engines());
  // The device is chosen before EnableVideo so that the start has a camera to open.
  ASSERT_EQ(video_->SetVideoDevice(voip::kSyntheticCameraId), 0);
  TestCall& call = Call();
  // Camera and microphone are asked for before any media exists; the call remembers both and
  // applies them in StartMedia.
  EXPECT_EQ(call.EnableVideo(true), 0);
  call.SetAudioSend(true);
  ASSERT_EQ(call.StartMedia(0), 0);
  EXPECT_TRUE(call.CameraOn());
  EXPECT_TRUE(call.AudioSend());
  EXPECT_NE(video_->CaptureId(), -1);
  call.StopMedia();
  // -1 means no open capture: stopping frees the camera and also turns the call's camera state
  // off.
  EXPECT_EQ(video_->CaptureId(), -1);
  EXPECT_FALSE(call.CameraOn());
}

TEST_F(BaseCallTest, ExtrasNeedStartedMedia) {
  ASSERT_NO_FATAL_FAILURE(Engines());
  TestCall& call = Call();
  const std::uint8_t app[4] = {1, 2, 3, 4};
  EXPECT_EQ(call.SendRtcpApp(1, 0x41424344, app, sizeof app), -4);
  EXPECT_EQ(call.SendDtmf(5, 101), -4);
  ASSERT_EQ(call.StartMedia(0), 0);
  EXPECT_EQ(call.SendDtmf(5, 101), -1);  // the channel does not send yet
  // Sending is started on the voice engine directly, since StartMedia leaves the channel receiving
  // and playing only.
  ASSERT_EQ(voice_->Base()->StartSend(call.VoiceChannel()), 0);
  EXPECT_EQ(call.SendRtcpApp(1, 0x41424344, app, sizeof app), 0);
  EXPECT_EQ(call.SendDtmf(5, 101), 0);
}

TEST_F(BaseCallTest, PlayPcmKeepsItsOwnCopy) {
  ASSERT_NO_FATAL_FAILURE(Engines());
  TestCall& call = Call();
  ASSERT_EQ(call.StartMedia(0), 0);
  auto pcm = std::make_unique<std::vector<std::int16_t>>(16000, 1000);
  // The length is in bytes: 16000 samples of two bytes make 32000.
  ASSERT_EQ(call.PlayPcm(16, pcm->data(), pcm->size() * 2, true), 0);
  pcm.reset();  // the caller's buffer is gone; playing goes on from the copy
  // The clock is run by hand, so these ticks all come after the buffer was freed, and a kept
  // pointer would read freed memory.
  for (int i = 0; i < 20; ++i) engine_->Tick();
  ASSERT_EQ(call.PlayPcm(8, nullptr, 0, false), -1);
}

// Frame fan-out.
class Recorder : public voip::ViEFrameCallback {
 public:
  void DeliverFrame(voip::RawVideoFrame& frame) override {
    // The address is kept only for comparison and must not be read later, because the buffer can
    // be refilled or replaced by then.
    buffers.push_back(frame.buffer);
    first.push_back(frame.length != 0 ? frame.buffer[0] : 0);
    widths.push_back(frame.width);
  }
  std::vector<const std::uint8_t*> buffers;
  std::vector<std::uint8_t> first;
  std::vector<std::uint32_t> widths;
};

TEST_F(BaseCallTest, FanOutTable) {
  ASSERT_NO_FATAL_FAILURE(Engines());
  for (std::size_t count : {1u, 2u, 3u}) {
    SCOPED_TRACE(count);
    TestCall& call = Call();
    // Sized once and never grown, so the addresses given to the call stay valid.
    std::vector<Recorder> recorders(count);
    for (Recorder& r : recorders) call.AddFrameCallback(&r);
    // If this were added again, the first recorder would hold ten frames instead of five.
    call.AddFrameCallback(&recorders[0]);  // no entry twice
    voip::RawVideoFrame frame;
    for (std::uint32_t size : {100u, 400u, 400u, 200u, 400u}) {
      ASSERT_EQ(voip::ReserveFrameBuffer(&frame, size), 0);
      frame.length = size;
      frame.width = size;
      // The fill byte marks the frame: 200 stays 200, while 400 & 0xFF gives 144, so a stale copy
      // would show at index 3.
      std::memset(frame.buffer, static_cast<int>(size & 0xFF), size);
      call.DeliverFrame(frame);
    }
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(recorders[i].buffers.size(), 5u);
      EXPECT_EQ(recorders[i].widths[3], 200u);
      EXPECT_EQ(recorders[i].first[3], 200u);
      // The callback added last gets the caller's own buffer; the earlier ones get the call's
      // aligned copy. With one callback no copy is made at all.
      const bool last = i + 1 == count;
      EXPECT_EQ(recorders[i].buffers[4] == frame.buffer, last);
      if (!last) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(recorders[i].buffers[4]) % voip::kFrameBufferAlignment, 0u);
      }
    }
    // The copy grew for the 100-byte frame and once for the largest; never after.
    EXPECT_EQ(call.CopyReallocations(), count > 1 ? 2u : 0u);
    call.RemoveFrameCallback(&recorders.back());
    call.DeliverFrame(frame);
    EXPECT_EQ(recorders.back().buffers.size(), 5u);
    // The recorders die at the end of this round while call_ lives on, so its pointers to them
    // must be dropped first.
    call.Close();
    call.DeliverFrame(frame);
    // Five frames from the loop, plus the one sent after the removal. With a single recorder, the
    // first is also the one removed and stays at five.
    EXPECT_EQ(recorders[0].buffers.size(), count > 1 ? 6u : 5u);
  }
}

}  // namespace
