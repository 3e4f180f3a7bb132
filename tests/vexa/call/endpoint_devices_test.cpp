// The voice engine on the real-devices layer over WAV-file endpoints listed
// in audio-endpoints.json: it lists them by name and id and selects them,
// and a call between two engines runs on the endpoints' streams, whose
// device clock the test advances by hand (each Advance is one 10 ms period
// of virtual time, after which the test waits, bounded, until the sound
// devices' threads have served it).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "platform/media/audio/file_audio_client.h"
#include "platform/media/audio/file_endpoints.h"
#include "tests/support/audio_endpoint_fixture.h"
#include "tests/support/temp_data_root.h"
#include "tests/support/temp_folder.h"
#include "tests/vexa/call/voice_test_support.h"
#include "vexa/call/device_observers.h"
#include "vexa/call/voe_wrap.h"
#include "vexa/engine/voice_engine_impl.h"

namespace {

using namespace vexa_voice_test;

class EndpointDevicesTest : public velkin_test::AudioEndpointFixture {
 protected:
  void SetUp() override {
    AudioEndpointFixture::SetUp();
    std::filesystem::create_directories(root_.Root());
    std::ofstream(root_.Root() / platform::media::audio::kAudioEndpointsFileName) << R"({
      "capture": [{"id": "wav-mic-1", "name": "Desk microphone", "file": "mic1.wav"},
                  {"id": "wav-mic-2", "name": "Headset microphone", "file": "mic2.wav", "communications": true}],
      "render": [{"id": "wav-spk", "name": "Speaker file", "file": "spk.wav"}]
    })";
    // The registry in use is picked again: the list under the data root.
    platform::media::audio::SetEndpointRegistry(nullptr);
  }

  velkin_test::TempDataRoot root_;
};

TEST_F(EndpointDevicesTest, EngineListsAndSelectsFileEndpoints) {
  Voice voice;
  ASSERT_EQ(voice.Init(), 0);
  voip::VoEWrap& wrap = *voice.wrap;
  int count = 0;
  ASSERT_EQ(wrap.GetNumOfRecordingDevices(&count), 0);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(wrap.GetNumOfPlayoutDevices(&count), 0);
  EXPECT_EQ(count, 1);

  const std::tuple<int, int, const char*, const char*> rows[] = {
      {0, 0, "Desk microphone", "wav-mic-1"},
      {0, 1, "Headset microphone", "wav-mic-2"},
      {1, 0, "Speaker file", "wav-spk"},
  };
  for (const auto& [kind, index, name, id] : rows) {
    SCOPED_TRACE(id);
    std::string gotName, gotId;
    ASSERT_EQ(wrap.GetAudioDeviceName(kind, index, &gotName, &gotId), 0);
    EXPECT_EQ(gotName, name);
    EXPECT_EQ(gotId, id);
    EXPECT_EQ(wrap.SetAudioDevice(kind, id), 0);
  }
  EXPECT_EQ(wrap.GetAudioDeviceName(0, 2, nullptr, nullptr), -1);
  EXPECT_EQ(wrap.SetAudioDevice(0, "wav-spk"), -2);  // not a capture endpoint
  EXPECT_EQ(wrap.SetAudioDevice(1, ""), 0);           // the first one
}

// Waits (at most 10 s) until `done` holds.
bool WaitUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// How much of a stretch's energy is one frequency's: 1 for a pure tone of
// that frequency, near 0 for silence or another tone.
double ToneShare(const std::vector<std::int16_t>& s, std::size_t from, std::size_t n, double rate, double hz) {
  if (from + n > s.size()) return 0;
  const double w = 2 * M_PI * hz / rate;
  double s1 = 0, s2 = 0, energy = 0;
  for (std::size_t i = from; i < from + n; ++i) {
    const double v = s[i] + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = v;
    energy += static_cast<double>(s[i]) * s[i];
  }
  const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
  return energy > 0 ? 2 * power / (static_cast<double>(n) * energy) : 0;
}

double Rms(const std::vector<std::int16_t>& s, std::size_t from, std::size_t n) {
  double energy = 0;
  for (std::size_t i = from; i < from + n && i < s.size(); ++i) energy += static_cast<double>(s[i]) * s[i];
  return n == 0 ? 0 : std::sqrt(energy / static_cast<double>(n));
}

// One channel of an interleaved recording.
std::vector<std::int16_t> Channel(const std::vector<std::int16_t>& s, std::size_t channels, std::size_t which) {
  std::vector<std::int16_t> out;
  for (std::size_t i = which; i < s.size(); i += channels) out.push_back(s[i]);
  return out;
}

class DeviceErrors : public voip::IVoEDeviceObserver {
 public:
  void OnDeviceEvent(int, int) override {}
  void OnVolumeChanged(int, int, float) override {}
  void OnMuteChanged(int, bool) override {}
  void OnDeviceError(int kind, int code) override {
    std::lock_guard<std::mutex> guard(lock_);
    errors_.emplace_back(kind, code);
  }
  void OnDeviceState(int, int) override {}
  std::vector<std::pair<int, int>> Errors() {
    std::lock_guard<std::mutex> guard(lock_);
    return errors_;
  }

 private:
  std::mutex lock_;
  std::vector<std::pair<int, int>> errors_;
};

// Two engines on the real-devices layer, each with a microphone and a
// speaker among the WAV-file endpoints: A at 48 kHz stereo, B at 44.1 kHz
// mono (handed to the engine as 440-frame blocks at 44000 Hz), and a second
// speaker for B at 16 kHz.
class PlatformCallTest : public velkin_test::AudioEndpointFixture {
 protected:
  struct Endpoint {
    const char* id;
    double rate;
    std::size_t channels;
    std::uint32_t block;  // frames the sound device moves per 10 ms
  };
  static constexpr Endpoint kMicA{"a-mic", 48000, 2, 480};
  static constexpr Endpoint kSpkA{"a-spk", 48000, 2, 480};
  static constexpr Endpoint kMicB{"b-mic", 44100, 1, 440};
  static constexpr Endpoint kSpkB{"b-spk", 44100, 1, 440};
  static constexpr Endpoint kSpkB2{"b-spk2", 16000, 1, 160};

  void SetUp() override {
    AudioEndpointFixture::SetUp();
    std::ofstream(folder_.Path() / "audio-endpoints.json") << R"({
      "capture": [
        {"id": "a-mic", "name": "A mic", "file": "a-mic.wav", "formats": [{"rate": 48000, "channels": 2, "bits": 16}]},
        {"id": "b-mic", "name": "B mic", "file": "b-mic.wav", "formats": [{"rate": 44100, "channels": 1, "bits": 16}]}],
      "render": [
        {"id": "a-spk", "name": "A speaker", "file": "a-spk.wav", "formats": [{"rate": 48000, "channels": 2, "bits": 16}]},
        {"id": "b-spk", "name": "B speaker", "file": "b-spk.wav", "formats": [{"rate": 44100, "channels": 1, "bits": 16}]},
        {"id": "b-spk2", "name": "B headset", "file": "b-spk2.wav",
         "formats": [{"rate": 16000, "channels": 1, "bits": 16}]}]
    })";
    platform::media::audio::SetEndpointRegistry(
        std::make_shared<platform::media::audio::FileEndpointRegistry>(folder_.Path() / "audio-endpoints.json",
                                                                       pacer_));
    // A's tone is 1000 Hz, B's 400 Hz, both from 300 ms on.
    WriteWav(File("a-mic"), Stereo(Sine(48000, 1000, 3.0, 12000, 0.3)), 48000, 2);
    WriteWav(File("b-mic"), Sine(44100, 400, 3.0, 12000, 0.3), 44100);
    a_ = std::make_unique<Voice>();
    b_ = std::make_unique<Voice>();
  }

  std::string File(const char* id) const { return (folder_.Path() / (std::string(id) + ".wav")).string(); }
  static std::vector<std::int16_t> Stereo(const std::vector<std::int16_t>& mono) {
    std::vector<std::int16_t> out;
    for (std::int16_t v : mono) out.insert(out.end(), {v, v});
    return out;
  }

  // Both engines up with their endpoints, each sending to the other and
  // playing what it receives.
  void StartCall() {
    Voice& a = *a_;
    Voice& b = *b_;
    ASSERT_EQ(a.Init(), 0);
    ASSERT_EQ(b.Init(), 0);
    a.ProcessingOff();
    b.ProcessingOff();
    a.wrap->SetDeviceObserver(&errorsA_);
    b.wrap->SetDeviceObserver(&errorsB_);
    ASSERT_EQ(a.wrap->SetAudioDevice(0, kMicA.id), 0);
    ASSERT_EQ(a.wrap->SetAudioDevice(1, kSpkA.id), 0);
    ASSERT_EQ(b.wrap->SetAudioDevice(0, kMicB.id), 0);
    ASSERT_EQ(b.wrap->SetAudioDevice(1, kSpkB.id), 0);
    Connect(a, b, link_);
    std::vector<voe::CodecInst> g722;
    ASSERT_EQ(a.wrap->FindCodecs("G722", &g722), 0);
    ASSERT_FALSE(g722.empty());
    for (auto [voice, channel] : {std::pair{&a, link_.a}, std::pair{&b, link_.b}}) {
      voe::VoEBase* base = voice->wrap->Base();
      ASSERT_EQ(voice->wrap->SetSendCodec(channel, g722[0]), 0);
      ASSERT_EQ(base->StartReceive(channel), 0);
      ASSERT_EQ(base->StartPlayout(channel), 0);
      ASSERT_EQ(base->StartPlayout(-1), 0);
      ASSERT_EQ(base->StartSend(channel), 0);
    }
  }

  // Stops both engines' streams: no device thread runs past this.
  void HangUp() {
    for (auto [voice, channel] : {std::pair{a_.get(), link_.a}, std::pair{b_.get(), link_.b}}) {
      if (voice == nullptr || !voice->wrap) continue;
      voice->wrap->Base()->StopSend(channel);
      voice->wrap->Base()->StopPlayout(-1);
    }
  }
  void TearDown() override {
    HangUp();
    b_.reset();
    a_.reset();
    AudioEndpointFixture::TearDown();
  }

  // One device period; then waits until every running stream is served:
  // no render buffer has room for another block, no captured packet is
  // left unread.
  void Advance(int periods) {
    for (int i = 0; i < periods; ++i) {
      pacer_->Advance();
      ASSERT_TRUE(WaitUntil([&] {
        for (const Endpoint& e : {kMicA, kMicB}) {
          const auto stats = pacer_->Stats(e.id);
          if (stats.running && stats.queuedPackets != 0) return false;
        }
        for (const Endpoint& e : {kSpkA, kSpkB, kSpkB2}) {
          if (unserved_.contains(e.id)) continue;
          const auto stats = pacer_->Stats(e.id);
          if (stats.running && stats.bufferFrames - stats.padding >= e.block) return false;
        }
        return true;
      }));
    }
  }

  // The first sample of a speaker's recording (one channel) from which the
  // tone `hz` carries the next 100 ms, or -1.
  static long ToneOnset(const std::vector<std::int16_t>& s, const Endpoint& e, double hz) {
    const auto window = static_cast<std::size_t>(e.rate / 10);
    for (std::size_t at = 0; at + window <= s.size(); at += window / 10) {
      if (Rms(s, at, window) > 1000 && ToneShare(s, at, window, e.rate, hz) > 0.8) return static_cast<long>(at);
    }
    return -1;
  }
  // How many of `windows` 100 ms windows from `from` on carry the tone.
  static int ToneWindows(const std::vector<std::int16_t>& s, std::size_t from, const Endpoint& e, double hz,
                         int windows) {
    const auto window = static_cast<std::size_t>(e.rate / 10);
    int n = 0;
    for (int k = 0; k < windows; ++k) n += ToneShare(s, from + k * window, window, e.rate, hz) > 0.8;
    return n;
  }

  velkin_test::TempFolder folder_;
  std::shared_ptr<platform::media::audio::ManualPacer> pacer_ =
      std::make_shared<platform::media::audio::ManualPacer>();
  // Render endpoints the test keeps from their period events.
  std::set<std::string> unserved_;
  // The transports and observers outlive the engines that call them.
  Link link_;
  DeviceErrors errorsA_, errorsB_;
  std::unique_ptr<Voice> a_, b_;
};

// The device at 44.1 kHz plays 440 frames of 44000 Hz as 441 of 44100 Hz:
// a tone comes out that much higher.
constexpr double kAt441 = 44100.0 / 44000.0;

TEST_F(PlatformCallTest, EachSpeakerPlaysThePeersMicrophone) {
  ASSERT_NO_FATAL_FAILURE(StartCall());
  Advance(200);
  HangUp();

  const std::vector<std::int16_t> atB = ReadWav(File(kSpkB.id));
  const std::vector<std::int16_t> atA = ReadWav(File(kSpkA.id));
  ASSERT_GE(atB.size(), 44100u * 19 / 10);
  ASSERT_GE(atA.size(), 2u * 48000u * 19 / 10);
  const std::vector<std::int16_t> leftA = Channel(atA, 2, 0);
  EXPECT_EQ(Channel(atA, 2, 1), leftA);  // the engine's mono on both channels

  // B's speaker: A's tone, from shortly after it started (codec, jitter
  // buffer and the two device buffers), then steadily for a second.
  const long onsetB = ToneOnset(atB, kSpkB, 1000 * kAt441);
  ASSERT_GT(onsetB, 0);
  EXPECT_GT(onsetB, 44100 * 3 / 10);
  EXPECT_LT(onsetB, 44100 * 7 / 10);
  EXPECT_GE(ToneWindows(atB, static_cast<std::size_t>(onsetB) + 4410, kSpkB, 1000 * kAt441, 10), 9);
  EXPECT_EQ(ToneWindows(atB, static_cast<std::size_t>(onsetB) + 4410, kSpkB, 400 * kAt441, 10), 0);
  // At the level A's microphone gave it (12000 peak).
  EXPECT_NEAR(Rms(atB, static_cast<std::size_t>(onsetB) + 4410, 44100), 12000 / std::sqrt(2.0), 500);
  // Before it, A's silence (through the codec: near zero).
  for (long i = 0; i < 44100 * 3 / 10; ++i) ASSERT_LT(std::abs(atB[static_cast<std::size_t>(i)]), 200) << i;

  // A's speaker: B's tone, read by B's device at 44.1 kHz and handed on as
  // 44000 Hz, so that much lower.
  const double fromB = 400 / kAt441;
  const long onsetA = ToneOnset(leftA, kSpkA, fromB);
  ASSERT_GT(onsetA, 48000 * 3 / 10);
  EXPECT_LT(onsetA, 48000 * 7 / 10);
  EXPECT_GE(ToneWindows(leftA, static_cast<std::size_t>(onsetA) + 4800, kSpkA, fromB, 10), 9);
  EXPECT_NEAR(Rms(leftA, static_cast<std::size_t>(onsetA) + 4800, 48000), 12000 / std::sqrt(2.0), 500);

  EXPECT_EQ(pacer_->Stats(kSpkB.id).underruns, 0u);
  EXPECT_EQ(pacer_->Stats(kSpkA.id).underruns, 0u);
  EXPECT_TRUE(errorsA_.Errors().empty());
  EXPECT_TRUE(errorsB_.Errors().empty());
}

TEST_F(PlatformCallTest, PlayoutMovesToANewlySelectedSpeaker) {
  ASSERT_NO_FATAL_FAILURE(StartCall());
  Advance(100);
  ASSERT_EQ(b_->wrap->SetAudioDevice(1, kSpkB2.id), 0);
  EXPECT_FALSE(pacer_->Stats(kSpkB.id).running);
  EXPECT_TRUE(pacer_->Stats(kSpkB2.id).running);
  const std::size_t before = ReadWav(File(kSpkB.id)).size();
  Advance(100);
  HangUp();
  EXPECT_EQ(ReadWav(File(kSpkB.id)).size(), before);  // the first speaker is left alone
  const std::vector<std::int16_t> atB2 = ReadWav(File(kSpkB2.id));
  ASSERT_GE(atB2.size(), 16000u * 9 / 10);
  // A's tone at its own pitch now: the engine's rate is the device's.
  EXPECT_GE(ToneWindows(atB2, 1600, kSpkB2, 1000, 8), 7);
}

TEST_F(PlatformCallTest, DeviceFailuresReachTheObserver) {
  platform::media::audio::FileStreamScript refuse;
  refuse.refuseStarts = 1;
  pacer_->SetScript(kSpkB.id, refuse);
  ASSERT_NO_FATAL_FAILURE(StartCall());
  // B's speaker would not start: the call goes on, and the wrapper's
  // observer hears of the playout device.
  EXPECT_EQ(errorsB_.Errors(), (std::vector<std::pair<int, int>>{{1, voip::kDeviceErrorCode}}));
  EXPECT_FALSE(pacer_->Stats(kSpkB.id).running);
  // Playout switched off and on again starts it, once the device lets it.
  pacer_->SetScript(kSpkB.id, {});
  ASSERT_EQ(b_->wrap->Base()->StopPlayout(-1), 0);
  ASSERT_EQ(b_->wrap->Base()->StartPlayout(-1), 0);
  EXPECT_TRUE(pacer_->Stats(kSpkB.id).running);
  Advance(10);
  EXPECT_EQ(errorsB_.Errors().size(), 1u);

  // A's speaker stops getting its period events: after the render thread's
  // 500 ms bound the playout fails, and A's capture blocks report it once.
  ASSERT_EQ(a_->wrap->Base()->StopPlayout(-1), 0);
  platform::media::audio::FileStreamScript silent;
  silent.withholdEvents = true;
  pacer_->SetScript(kSpkA.id, silent);
  unserved_.insert(kSpkA.id);
  ASSERT_EQ(a_->wrap->Base()->StartPlayout(-1), 0);
  ASSERT_TRUE(WaitUntil([&] {
    Advance(1);
    return !errorsA_.Errors().empty();
  }));
  Advance(10);
  EXPECT_EQ(errorsA_.Errors(), (std::vector<std::pair<int, int>>{{1, voip::kDeviceErrorCode}}));
  EXPECT_EQ(errorsB_.Errors().size(), 1u);
}

}  // namespace
