// The voice engine on the real-devices layer over WAV-file endpoints listed
// in audio-endpoints.json: it lists them by name and id and selects them.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/media/audio/file_endpoints.h"
#include "tests/support/audio_endpoint_fixture.h"
#include "tests/support/temp_data_root.h"
#include "tests/vexa/call/voice_test_support.h"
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

}  // namespace
