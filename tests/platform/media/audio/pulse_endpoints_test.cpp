// The sound-server backend against a real PulseAudio started for the test:
// two null sinks (each with its monitor source) and one null source, on a
// native-protocol socket in a private runtime folder.
#include "platform/media/audio/pulse_endpoints.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
  PulseServer() {
    const std::string runtime = folder_.Path().string();
    socket_ = "unix:" + runtime + "/native";
    std::vector<std::string> args = {
        "pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no",
        "--log-target=stderr", "--log-level=error",
        "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + runtime + "/native",
        "-L", "module-null-sink sink_name=alpha sink_properties=device.description=Alpha",
        "-L", "module-null-sink sink_name=beta sink_properties=device.description=Beta",
        "-L", "module-null-source source_name=mic description=Microphone"};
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

}  // namespace
