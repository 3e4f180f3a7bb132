#include "platform/system/launcher.h"

#include <spawn.h>
#include <cerrno>
#include <sys/wait.h>

#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace platform::system {

namespace {

class DesktopOpener final : public ILauncherBackend {
 public:
  bool Launch(const Uri& uri) override;
};

std::mutex g_mutex;
std::shared_ptr<ILauncherBackend> g_backend;
std::string g_program = "xdg-open";

std::shared_ptr<ILauncherBackend> Backend() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_backend) g_backend = std::make_shared<DesktopOpener>();
  return g_backend;
}

bool DesktopOpener::Launch(const Uri& uri) {
  std::string program;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    program = g_program;
  }
  std::string link = uri.AbsoluteUri().ToUtf8();
  std::vector<char*> argv{program.data(), link.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace

bool Launcher::IsLaunchable(const Uri& uri) {
  const String& scheme = uri.SchemeName();
  if (scheme != String(u"http") && scheme != String(u"https") && scheme != String(u"mailto")) return false;
  if (scheme != String(u"mailto") && uri.Host().IsEmpty()) return false;
  return true;
}

Ref<AsyncOperation<bool>> Launcher::LaunchUriAsync(const Ref<Uri>& uri) {
  const bool started = uri && IsLaunchable(*uri) && Backend()->Launch(*uri);
  return AsyncOperation<bool>::FromResult(started);
}

void Launcher::SetBackend(std::shared_ptr<ILauncherBackend> backend) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_backend = std::move(backend);
}

void Launcher::SetOpenerProgram(std::string program) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_program = std::move(program);
}

}  // namespace platform::system
