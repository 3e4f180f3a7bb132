// The sound-server backend against a real PulseAudio started for the test:
// two null sinks (each with its monitor source) and one null source, on a
// native-protocol socket in a private runtime folder.
#include "platform/media/audio/pulse_endpoints.h"

#include "platform/media/audio/file_audio_client.h"
#include "platform/threading/sync.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <vector>

#include "tests/support/require_tool.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace {

namespace audio = platform::media::audio;

class PulseServer {
 public:
  // The default devices: two null sinks and a null source.
  PulseServer()
      : PulseServer({"module-null-sink sink_name=alpha sink_properties=device.description=Alpha",
                     "module-null-sink sink_name=beta sink_properties=device.description=Beta",
                     "module-null-source source_name=mic description=Microphone"}) {}
  explicit PulseServer(const std::vector<std::string>& modules) {
    const std::string runtime = folder_.Path().string();
    socket_ = "unix:" + runtime + "/native";
    std::vector<std::string> args = {
        "pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no",
        "--log-target=stderr", "--log-level=error",
        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + runtime + "/native"};
    for (const std::string& m : modules) args.push_back("--load=" + m);
    std::vector<std::string> env = {"HOME=" + runtime, "XDG_RUNTIME_DIR=" + runtime, "XDG_CONFIG_HOME=" + runtime,
                                    "PATH=/usr/bin:/bin"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~PulseServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Connects, retrying while the server starts (at most ~10 s).
  std::shared_ptr<audio::PulseEndpointRegistry> Connect() {
    if (pid_ <= 0) return nullptr;
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (auto r = audio::PulseEndpointRegistry::Connect(socket_)) return r;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;  // it could not start
        return nullptr;
      }
      usleep(50 * 1000);
    }
    return nullptr;
  }

 private:
  velkin_test::TempFolder folder_;
  std::string socket_;
  pid_t pid_ = -1;
};

std::vector<std::string> Ids(audio::EndpointRegistry& r, const std::string& selector,
                             std::vector<std::string>* names = nullptr) {
  std::promise<std::shared_ptr<const audio::DeviceList>> done;
  auto result = done.get_future();
  r.FindAllAsync(selector, [&done](std::shared_ptr<const audio::DeviceList> list, std::exception_ptr) {
    done.set_value(std::move(list));
  });
  auto list = result.get();
  std::vector<std::string> ids;
  if (!list) return ids;
  for (const auto& d : *list) {
    ids.push_back(d.id);
    if (names) names->push_back(d.name);
    EXPECT_TRUE(d.isEnabled);
    EXPECT_FALSE(d.formats.empty());
  }
  return ids;
}

TEST(PulseEndpointsTest, ListsSinksAndSourcesWithoutMonitors) {
  PulseServer server;
  auto registry = server.Connect();
  VELKIN_SKIP_UNLESS_AVAILABLE(registry != nullptr, "pulseaudio could not be started here");
  std::vector<std::string> names;
  const auto render = Ids(*registry, registry->GetAudioRenderSelector(), &names);
  EXPECT_EQ(render, (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta"}));
  // Sources: the null source only; the sinks' monitors are left out.
  EXPECT_EQ(Ids(*registry, registry->GetAudioCaptureSelector()), std::vector<std::string>{"mic"});
  // The server's default sink is the default for both roles.
  const std::string def = registry->GetDefaultAudioRenderId(audio::AudioDeviceRole::Default);
  EXPECT_EQ(def, "alpha");
  EXPECT_EQ(registry->GetDefaultAudioRenderId(audio::AudioDeviceRole::Communications), def);
}

// A 440 Hz tone played into a null sink comes back from its monitor.
TEST(PulseEndpointsTest, ToneLoopsThroughANullSink) {
  PulseServer server({"module-null-sink sink_name=micsrc sink_properties=device.description=Loop"});
  auto registry = server.Connect();
  VELKIN_SKIP_UNLESS_AVAILABLE(registry != nullptr, "pulseaudio could not be started here");
  audio::DeviceInformation sink;
  sink.kind = audio::DeviceClass::AudioRender;
  sink.id = "micsrc";
  sink.formats.push_back(audio::MakePcmFormat(48000, 1, 16));
  audio::DeviceInformation monitor = sink;
  monitor.kind = audio::DeviceClass::AudioCapture;
  monitor.id = "micsrc.monitor";
  auto out = registry->OpenStream(sink);
  auto in = registry->OpenStream(monitor);
  ASSERT_TRUE(out && in);
  const auto format = audio::MakePcmFormat(48000, 1, 16);
  ASSERT_EQ(out->IsFormatSupported(audio::AUDCLNT_SHAREMODE_SHARED, &format, nullptr), platform::com::S_OK);
  // 200 ms of buffer, so that a busy test machine does not starve the sink.
  ASSERT_EQ(out->Initialize(0, audio::AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 2'000'000, 0, &format, nullptr),
            platform::com::S_OK);
  ASSERT_EQ(in->Initialize(0, audio::AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0, 0, &format, nullptr), platform::com::S_OK);
  auto outReady = platform::sync::Event::Create(false, false);
  auto inReady = platform::sync::Event::Create(false, false);
  ASSERT_EQ(out->SetEventHandle(outReady.get()), platform::com::S_OK);
  ASSERT_EQ(in->SetEventHandle(inReady.get()), platform::com::S_OK);
  void* raw = nullptr;
  ASSERT_EQ(out->GetService(audio::IID_IAudioRenderClient, &raw), platform::com::S_OK);
  auto render = platform::com::ComPtr<audio::IAudioRenderClient>::Adopt(static_cast<audio::IAudioRenderClient*>(raw));
  ASSERT_EQ(in->GetService(audio::IID_IAudioCaptureClient, &raw), platform::com::S_OK);
  auto capture = platform::com::ComPtr<audio::IAudioCaptureClient>::Adopt(static_cast<audio::IAudioCaptureClient*>(raw));
  uint32_t bufferFrames = 0;
  ASSERT_EQ(out->GetBufferSize(&bufferFrames), platform::com::S_OK);

  std::uint64_t phase = 0;
  auto writeTone = [&] {
    uint32_t padding = 0;
    ASSERT_EQ(out->GetCurrentPadding(&padding), platform::com::S_OK);
    const uint32_t n = bufferFrames - std::min(padding, bufferFrames);
    if (n == 0) return;
    uint8_t* data = nullptr;
    ASSERT_EQ(render->GetBuffer(n, &data), platform::com::S_OK);
    auto* samples = reinterpret_cast<int16_t*>(data);
    for (uint32_t i = 0; i < n; ++i, ++phase) samples[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440 * phase / 48000.0));
    ASSERT_EQ(render->ReleaseBuffer(n, 0), platform::com::S_OK);
  };
  writeTone();
  ASSERT_EQ(out->Start(), platform::com::S_OK);
  ASSERT_EQ(in->Start(), platform::com::S_OK);

  // Collect 1.5 s from the monitor; judge the last second in 10 ms blocks.
  std::vector<int16_t> got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (got.size() < 72000 && std::chrono::steady_clock::now() < end) {
    platform::sync::WaitAny({outReady.get(), inReady.get()}, 10);
    writeTone();
    for (;;) {
      uint8_t* data = nullptr;
      uint32_t frames = 0, flags = 0;
      const auto hr = capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
      ASSERT_TRUE(platform::com::Succeeded(hr));
      if (hr == audio::AUDCLNT_S_BUFFER_EMPTY) break;
      const auto* samples = reinterpret_cast<const int16_t*>(data);
      for (uint32_t i = 0; i < frames; ++i) got.push_back((flags & audio::AUDCLNT_BUFFERFLAGS_SILENT) ? 0 : samples[i]);
      ASSERT_EQ(capture->ReleaseBuffer(frames), platform::com::S_OK);
    }
  }
  EXPECT_EQ(out->Stop(), platform::com::S_OK);
  EXPECT_EQ(in->Stop(), platform::com::S_OK);
  ASSERT_GE(got.size(), 72000u);
  // Each loud 10 ms block must be the tone (4.4 periods: 8 to 10 sign
  // changes). A machine loaded by a parallel test run can starve the
  // writer or the sound server for a moment: a few silent blocks are not
  // the stream's fault, a stream that loses every other buffer is.
  int loud = 0, tone = 0;
  const int blocks = 100;
  for (int b = 0; b < blocks; ++b) {
    const int16_t* block = &got[got.size() - 48000 + static_cast<std::size_t>(b) * 480];
    double energy = 0;
    int crossings = 0;
    for (int i = 0; i < 480; ++i) {
      energy += std::pow(block[i], 2);
      if (i > 0 && (block[i - 1] < 0) != (block[i] < 0)) ++crossings;
    }
    if (std::sqrt(energy / 480) <= 2000) continue;
    ++loud;
    tone += crossings >= 7 && crossings <= 11;
  }
  EXPECT_GE(loud, 80);
  EXPECT_GE(tone, loud * 9 / 10);
}

}  // namespace
