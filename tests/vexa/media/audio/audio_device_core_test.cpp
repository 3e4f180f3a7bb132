// The sound device's lists, names, selection and fixed answers over the
// scripted registry, with a real UI thread.
#include "vexa/media/audio/audio_device_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/support/audio_endpoint_fixture.h"

namespace {

namespace audio = platform::media::audio;
using audio::AudioDeviceRole;
using audio::DeviceClass;
using audio::MakeEndpoint;
using audio::ScriptedEndpointRegistry;
using voe::AudioDeviceWindowsCore;

constexpr const char* kNotAvailable = "<Device not available>";

// Gives each test two speakers and one microphone. The default and the communication speaker
// differ on purpose: the name or id that comes back tells which role the device asked for.
class AudioDeviceCoreTest : public velkin_test::AudioEndpointFixture {
 protected:
  // The base class is set up first, since the endpoints go into its registry. One test calls this
  // a second time in its body to bring the standard lists back after emptying them.
  void SetUp() override {
    AudioEndpointFixture::SetUp();
    registry_->SetEndpoints(DeviceClass::AudioRender, {MakeEndpoint(DeviceClass::AudioRender, "spk-1", "Speaker one"),
                                                       MakeEndpoint(DeviceClass::AudioRender, "spk-2", "Speaker two")});
    registry_->SetEndpoints(DeviceClass::AudioCapture, {MakeEndpoint(DeviceClass::AudioCapture, "mic-1", "Mic one")});
    for (auto role : {AudioDeviceRole::Default, AudioDeviceRole::Communications}) {
      registry_->SetDefault(DeviceClass::AudioCapture, role, "mic-1");
    }
    registry_->SetDefault(DeviceClass::AudioRender, AudioDeviceRole::Default, "spk-1");
    registry_->SetDefault(DeviceClass::AudioRender, AudioDeviceRole::Communications, "spk-2");
  }

  // Returns the default-endpoint queries logged after the first `from` ones. Take the log's size
  // before a call and pass it here afterwards to see just what that call asked for.
  std::vector<std::pair<DeviceClass, AudioDeviceRole>> QueriesSince(std::size_t from) {
    auto all = registry_->DefaultQueries();
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
  }
};

TEST_F(AudioDeviceCoreTest, SupportedOnlyWithDispatcher) {
  // Empty lists with a dispatcher: supported.
  registry_->SetEndpoints(DeviceClass::AudioRender, {});
  registry_->SetEndpoints(DeviceClass::AudioCapture, {});
  EXPECT_TRUE(AudioDeviceWindowsCore::CoreAudioIsSupported());
  // Every listed endpoint is opened by the probe.
  SetUp();
  // The counter runs on over the whole test, so the probe is judged by its growth and not by an
  // absolute number.
  const int before = registry_->ActivationsStarted();
  EXPECT_TRUE(AudioDeviceWindowsCore::CoreAudioIsSupported());
  EXPECT_GT(registry_->ActivationsStarted(), before);
  // A disabled endpoint is not available.
  registry_->SetEndpoints(DeviceClass::AudioCapture, {MakeEndpoint(DeviceClass::AudioCapture, "m", "M", false)});
  EXPECT_FALSE(AudioDeviceWindowsCore::CoreAudioIsSupported());
  // No dispatcher: unsupported, and no endpoint is asked for.
  voip::g_coreDispatcher.ResetForTest();
  // With completions held, an activation that was started would stay in the held list. A count of
  // 0 therefore shows that the probe returned before asking for an endpoint.
  registry_->HoldCompletions(true);
  EXPECT_FALSE(AudioDeviceWindowsCore::CoreAudioIsSupported());
  EXPECT_EQ(registry_->HeldCount(), 0u);
}

TEST_F(AudioDeviceCoreTest, ListsAndNames) {
  AudioDeviceWindowsCore adm(1);
  ASSERT_EQ(adm.Init(), 0);
  EXPECT_EQ(adm.PlayoutDevices(), 2);
  EXPECT_EQ(adm.RecordingDevices(), 1);
  char name[128];
  char guid[128];
  ASSERT_EQ(adm.PlayoutDeviceName(1, name, guid), 0);
  EXPECT_STREQ(name, "Speaker two");
  EXPECT_STREQ(guid, "spk-2");
  // 0xFFFF: the default communication endpoint.
  ASSERT_EQ(adm.PlayoutDeviceName(0xFFFF, name, guid), 0);
  EXPECT_STREQ(name, "Speaker two");
  EXPECT_STREQ(guid, "spk-2");
  // The id buffer is optional and may be null; the name buffer is required, as the null name
  // further down shows.
  ASSERT_EQ(adm.RecordingDeviceName(0, name, nullptr), 0);
  EXPECT_STREQ(name, "Mic one");
  // Index 2 equals the count, so it is the first position past the end of the two speakers.
  EXPECT_EQ(adm.PlayoutDeviceName(2, name, guid), -1);
  EXPECT_EQ(adm.PlayoutDeviceName(0, nullptr, guid), -1);
  // An empty list refuses every index, 0xFFFF included.
  registry_->SetEndpoints(DeviceClass::AudioRender, {});
  EXPECT_EQ(adm.PlayoutDeviceName(0xFFFF, name, guid), -1);
  EXPECT_EQ(adm.PlayoutDeviceName(0, name, guid), -1);
}

TEST_F(AudioDeviceCoreTest, MissingNameOrIdIsNotAvailable) {
  // An empty name is replaced by the fixed text, while the id, which can be read, is still
  // returned.
  registry_->SetEndpoints(DeviceClass::AudioRender, {MakeEndpoint(DeviceClass::AudioRender, "spk-x", "")});
  AudioDeviceWindowsCore adm(1);
  char name[128];
  char guid[128];
  ASSERT_EQ(adm.PlayoutDeviceName(0, name, guid), 0);
  EXPECT_STREQ(name, kNotAvailable);
  EXPECT_STREQ(guid, "spk-x");
  // GetId fails (its allocation): the id is the same text.
  registry_->SetEndpoints(DeviceClass::AudioRender, {MakeEndpoint(DeviceClass::AudioRender, "spk-y", "Named")});
  ASSERT_EQ(adm.PlayoutDevices(), 1);
  // Makes just the next task-memory allocation fail. It is armed after the PlayoutDevices call and
  // directly before the name call, so that the id read is the one to meet it.
  platform::com::FailNextCoTaskMemAllocsForTesting(1);
  // The count inside the call takes no task memory; the name read neither.
  ASSERT_EQ(adm.PlayoutDeviceName(0, name, guid), 0);
  // Disarms the failure in case the call did not use it up; otherwise it could hit a later
  // allocation.
  platform::com::FailNextCoTaskMemAllocsForTesting(0);
  EXPECT_STREQ(name, "Named");
  EXPECT_STREQ(guid, kNotAvailable);
}

// Walks one device through selecting, refusing and losing a speaker. The steps build on each
// other: the refused selections must leave index 1 in place, and the shrinking list is what later
// makes that index stale.
TEST_F(AudioDeviceCoreTest, SelectionByIndex) {
  AudioDeviceWindowsCore adm(1);
  bool available = false;
  EXPECT_EQ(adm.SpeakerIsAvailable(available), -1);  // nothing selected yet
  EXPECT_EQ(adm.InitSpeaker(), -1);
  EXPECT_EQ(adm.SetPlayoutDevice(uint16_t{2}), -1);  // the count
  EXPECT_EQ(adm.SetPlayoutDevice(uint16_t{1}), 0);
  EXPECT_EQ(adm.SpeakerIsAvailable(available), 0);
  EXPECT_TRUE(available);
  // Refused while playout is initialised; the selection stays.
  adm.SetStreamStateForTesting(true, false, false, false);
  EXPECT_EQ(adm.SetPlayoutDevice(uint16_t{0}), -1);
  EXPECT_EQ(adm.SetPlayoutDevice(voe::kDefaultDevice), -1);
  // With the flag cleared, the speaker is still available without a new selection, which shows
  // that the two refused calls did not drop index 1.
  adm.SetStreamStateForTesting(false, false, false, false);
  EXPECT_EQ(adm.SpeakerIsAvailable(available), 0);
  EXPECT_EQ(adm.InitSpeaker(), 0);
  EXPECT_TRUE(adm.SpeakerIsInitialized());
  // The list shrank below the selected position: InitSpeaker fails.
  registry_->SetEndpoints(DeviceClass::AudioRender, {MakeEndpoint(DeviceClass::AudioRender, "spk-1", "Speaker one")});
  EXPECT_EQ(adm.InitSpeaker(), -1);
  // InitSpeaker while playing: refused.
  EXPECT_EQ(adm.SetPlayoutDevice(uint16_t{0}), 0);
  adm.SetStreamStateForTesting(false, false, true, false);
  EXPECT_EQ(adm.InitSpeaker(), -1);
}

// Checks which role each device-type value stands for: -2 asks for the default endpoint, -1 for
// the communication endpoint, and an unknown value such as 7 is treated like -1. The query log is
// used because the result code is 0 in all three cases.
TEST_F(AudioDeviceCoreTest, SelectionByRole) {
  struct Row {
    int32_t role;
    AudioDeviceRole asked;
  } rows[] = {{-2, AudioDeviceRole::Default}, {-1, AudioDeviceRole::Communications}, {7, AudioDeviceRole::Communications}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.role);
    AudioDeviceWindowsCore adm(1);
    std::size_t from = registry_->DefaultQueries().size();
    ASSERT_EQ(adm.SetPlayoutDevice(static_cast<voe::WindowsDeviceType>(row.role)), 0);
    auto asked = QueriesSince(from);
    // Exactly one query is expected; a second lookup for the same selection would fail here.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(DeviceClass::AudioRender, row.asked));
    // The value is kept: InitSpeaker resolves the same role again.
    from = registry_->DefaultQueries().size();
    ASSERT_EQ(adm.InitSpeaker(), 0);
    asked = QueriesSince(from);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(DeviceClass::AudioRender, row.asked));
  }
  // No default endpoint: the selection fails and leaves none selected.
  AudioDeviceWindowsCore adm(1);
  // A working selection is made first, so that the failure below can be seen to clear it and not
  // just to leave an empty one empty.
  ASSERT_EQ(adm.SetRecordingDevice(uint16_t{0}), 0);
  // An empty id removes the default for this role; the endpoint itself stays in the list.
  registry_->SetDefault(DeviceClass::AudioCapture, AudioDeviceRole::Communications, "");
  EXPECT_EQ(adm.SetRecordingDevice(voe::kDefaultCommunicationDevice), -1);
  bool available = false;
  EXPECT_EQ(adm.MicrophoneIsAvailable(available), -1);
}

TEST_F(AudioDeviceCoreTest, InitAndTerminate) {
  AudioDeviceWindowsCore adm(1);
  EXPECT_EQ(adm.Terminate(), 0);  // before Init
  EXPECT_FALSE(adm.Initialized());
  ASSERT_EQ(adm.Init(), 0);
  const int walked = registry_->ActivationsStarted();
  // Two speakers and one microphone from SetUp make 3 activations.
  EXPECT_EQ(walked, 3);  // each endpoint's volume, once
  EXPECT_EQ(adm.Init(), 0);
  // The second Init succeeds without walking the endpoints again, so the count stays at 3.
  EXPECT_EQ(registry_->ActivationsStarted(), walked);
  EXPECT_TRUE(adm.Initialized());
  ASSERT_EQ(adm.SetPlayoutDevice(uint16_t{0}), 0);
  ASSERT_EQ(adm.InitSpeaker(), 0);
  EXPECT_EQ(adm.Terminate(), 0);
  EXPECT_FALSE(adm.Initialized());
  EXPECT_FALSE(adm.SpeakerIsInitialized());
  bool available = false;
  EXPECT_EQ(adm.SpeakerIsAvailable(available), -1);  // the endpoint is released
  // A failing listing does not fail Init.
  AudioDeviceWindowsCore other(2);
  // The listing error shows only when the devices are counted: Init gives 0, PlayoutDevices gives
  // -1.
  registry_->FailListing(DeviceClass::AudioRender, true);
  EXPECT_EQ(other.Init(), 0);
  EXPECT_EQ(other.PlayoutDevices(), -1);
}

// A speaker or microphone whose volume interface cannot be opened still counts as initialised. The
// failure shows in the error flag and in later volume calls, so a caller must look there and not
// at the result of InitSpeaker.
TEST_F(AudioDeviceCoreTest, FailingVolumeStillInitialisesTheSpeaker) {
  AudioDeviceWindowsCore adm(1);
  ASSERT_EQ(adm.SetPlayoutDevice(uint16_t{0}), 0);
  ASSERT_EQ(adm.InitSpeaker(), 0);
  EXPECT_EQ(adm.SetSpeakerVolume(128), 0);
  EXPECT_EQ(adm.SetSpeakerVolume(256), -1);
  // The refused level 256 is a bad argument, not a device error, and leaves the flag unset.
  EXPECT_FALSE(adm.PlayoutError());

  // The script is set per interface and not per endpoint, so the microphone's volume further down
  // fails as well.
  registry_->SetActivation(audio::IID_IAudioEndpointVolume, ScriptedEndpointRegistry::Activation::kFailLater);
  // A second InitSpeaker on the same selection replaces the working volume from before, as the
  // failing SetSpeakerVolume after it shows.
  EXPECT_EQ(adm.InitSpeaker(), 0);
  EXPECT_TRUE(adm.SpeakerIsInitialized());
  EXPECT_EQ(adm.SetSpeakerVolume(128), -1);
  EXPECT_TRUE(adm.PlayoutError());  // the failure is on record
  adm.ClearPlayoutError();
  EXPECT_FALSE(adm.PlayoutError());

  ASSERT_EQ(adm.SetRecordingDevice(uint16_t{0}), 0);
  EXPECT_EQ(adm.InitMicrophone(), 0);
  EXPECT_TRUE(adm.MicrophoneIsInitialized());
  EXPECT_TRUE(adm.RecordingError());
}

// Pins the answers that do not depend on any endpoint: the layer, three availability flags, and
// the calls that are refused with -1. No Init or selection is made beforehand, so these answers
// must not need one.
TEST_F(AudioDeviceCoreTest, FixedAnswers) {
  AudioDeviceWindowsCore adm(1);
  voe::AudioLayer layer{};
  EXPECT_EQ(adm.ActiveAudioLayer(layer), 0);
  EXPECT_EQ(layer, voe::AudioLayer::kWindowsCoreAudio);
  struct Flag {
    const char* what;
    std::function<int32_t(bool&)> call;
    bool expected;
  } flags[] = {
      {"MicrophoneBoostIsAvailable", [&](bool& f) { return adm.MicrophoneBoostIsAvailable(f); }, false},
      {"StereoPlayoutIsAvailable", [&](bool& f) { return adm.StereoPlayoutIsAvailable(f); }, true},
      {"StereoRecordingIsAvailable", [&](bool& f) { return adm.StereoRecordingIsAvailable(f); }, true},
  };
  for (const Flag& f : flags) {
    SCOPED_TRACE(f.what);
    // Starts from the opposite of the expected answer, so a call that returns 0 without writing
    // its output is caught.
    bool value = !f.expected;
    EXPECT_EQ(f.call(value), 0);
    EXPECT_EQ(value, f.expected);
  }
  // Targets for the refused getters; their contents are not checked afterwards.
  uint16_t left = 0, right = 0;
  bool flag = false;
  const std::pair<const char*, std::function<int32_t()>> refused[] = {
      {"SetWaveOutVolume", [&] { return adm.SetWaveOutVolume(1, 1); }},
      {"WaveOutVolume", [&] { return adm.WaveOutVolume(left, right); }},
      {"RecordingFromWavFile", [&] { return adm.RecordingFromWavFile("a.wav"); }},
      {"SetMicrophoneBoost", [&] { return adm.SetMicrophoneBoost(true); }},
      {"MicrophoneBoost", [&] { return adm.MicrophoneBoost(flag); }},
      {"SetRecordingSampleRate", [&] { return adm.SetRecordingSampleRate(16000); }},
      {"SetPlayoutSampleRate", [&] { return adm.SetPlayoutSampleRate(16000); }},
      {"SetLoudspeakerStatus", [&] { return adm.SetLoudspeakerStatus(true); }},
      {"GetLoudspeakerStatus", [&] { return adm.GetLoudspeakerStatus(flag); }},
      {"ResetAudioDevice", [&] { return adm.ResetAudioDevice(); }},
      {"SoundDeviceControl", [&] { return adm.SoundDeviceControl(0, 0, 0, 0); }},
      {"EnableBuiltInAEC", [&] { return adm.EnableBuiltInAEC(true); }},
  };
  for (const auto& [what, call] : refused) {
    SCOPED_TRACE(what);
    EXPECT_EQ(call(), -1);
  }
  EXPECT_FALSE(adm.BuiltInAECIsEnabled());
  EXPECT_FALSE(adm.PlayoutWarning());
  EXPECT_FALSE(adm.RecordingWarning());
  EXPECT_FALSE(adm.RecordingError());
}

TEST_F(AudioDeviceCoreTest, AttachAudioBufferClearsRatesAndChannels) {
  // Logs each setter in the order it is called. The channel setters take uint8_t, which is widened
  // so that all four fit one list.
  struct Buffer : voe::AudioDeviceBuffer {
    std::vector<std::pair<std::string, uint32_t>> calls;
    int32_t SetRecordingSampleRate(uint32_t v) override { return Record("rec rate", v); }
    int32_t SetPlayoutSampleRate(uint32_t v) override { return Record("play rate", v); }
    int32_t SetRecordingChannels(uint8_t v) override { return Record("rec channels", v); }
    int32_t SetPlayoutChannels(uint8_t v) override { return Record("play channels", v); }
    int32_t Record(const char* what, uint32_t v) {
      calls.emplace_back(what, v);
      return 0;
    }
  } buffer;
  AudioDeviceWindowsCore adm(1);
  adm.AttachAudioBuffer(&buffer);
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"rec rate", 0}, {"play rate", 0}, {"rec channels", 0}, {"play channels", 0}};
  // Comparing the whole list also fixes the order, rates before channels and recording before
  // playout, and rules out extra calls.
  EXPECT_EQ(buffer.calls, expected);
}

// A name buffer holds 128 bytes, one of them for the terminator, which leaves 127. Two-byte
// characters fill 126 of these (63 x 2), four-byte ones 124 (31 x 4), and plain ASCII all 127,
// since a character that does not fit whole is left out.
TEST_F(AudioDeviceCoreTest, LongNamesAreCutAtACharacterBoundary) {
  struct Row {
    std::string unit;  // repeated to 300 bytes
    std::size_t kept;  // bytes kept before the terminator
  } rows[] = {{"\xC3\xA9", 126}, {"\xF0\x9F\x98\x80", 124}, {"abc", 127}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.unit);
    std::string longName;
    while (longName.size() < 300) longName += row.unit;
    registry_->SetEndpoints(DeviceClass::AudioRender, {MakeEndpoint(DeviceClass::AudioRender, "spk", longName)});
    AudioDeviceWindowsCore adm(1);
    // One byte longer than the 128 bytes the device may write; the extra byte keeps its 'Z' unless
    // the call runs over.
    char name[129];
    std::memset(name, 'Z', sizeof name);
    char guid[128];
    ASSERT_EQ(adm.PlayoutDeviceName(0, name, guid), 0);
    EXPECT_EQ(name[128], 'Z');  // nothing past the 128 bytes
    EXPECT_EQ(std::strlen(name), row.kept);
    EXPECT_EQ(std::string(name), longName.substr(0, row.kept));
  }
}

// The byte limit includes the terminator. "abc" needs 4 bytes and loses its last letter at 3; two
// characters of 2 bytes each need 5, so a limit of 4 keeps one. The four-byte character gives an
// empty string at 4 and appears only at 5. An unpaired surrogate becomes U+FFFD, which is 3 bytes
// long.
TEST(CopyUtf8BoundedTest, Table) {
  struct Row {
    std::u16string text;
    std::size_t bytes;
    std::string expected;
  } rows[] = {
      {u"abc", 4, "abc"},
      {u"abc", 3, "ab"},
      {u"\u00e9\u00e9", 4, "\xC3\xA9"},
      {u"x\xD800y", 16, "x\xEF\xBF\xBDy"},  // unpaired surrogate
      {u"\U0001F600", 4, ""},
      {u"\U0001F600", 5, "\xF0\x9F\x98\x80"},
      {u"", 1, ""},
  };
  for (const Row& row : rows) {
    char out[32];
    // The fill serves two checks: the text must have been terminated by the call, and the byte
    // just past the limit must still be 'Z'.
    std::memset(out, 'Z', sizeof out);
    voe::CopyUtf8Bounded(row.text, out, row.bytes);
    EXPECT_EQ(std::string(out), row.expected);
    EXPECT_EQ(out[row.bytes], 'Z');
  }
}

}  // namespace
