/*
 * Decides whether a link or a file may be opened and, if so, passes it to the current backend, by
 * default one that starts an external opener program. The two async entry points check first,
 * fetch the backend second and launch last, all on the calling thread, so the operation they
 * return already holds its result. Backend and program name are process-wide state under one
 * mutex, which is released before a launch because the default backend locks it again to read the
 * program name.
 */
#include "platform/system/launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>

#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace platform::system {

namespace {

class DesktopOpener final : public ILauncherBackend {
 public:
  bool Launch(const Uri& uri) override;
  bool LaunchFile(const std::filesystem::path& path) override;
};

std::mutex g_mutex;
std::shared_ptr<ILauncherBackend> g_backend;
std::string g_program = "xdg-open";

// Hands out a shared copy, so a backend replaced during a launch lives until that launch returns.
// The default is made on first use, and again after SetBackend has stored null.
std::shared_ptr<ILauncherBackend> Backend() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_backend) g_backend = std::make_shared<DesktopOpener>();
  return g_backend;
}

// Starts the opener with one argument; the child is reaped in the background.
bool SpawnOpener(std::string argument) {
  std::string program;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    program = g_program;
  }
  // posix_spawnp wants mutable char pointers ended by a null; both strings are locals that outlive
  // the call.
  std::vector<char*> argv{program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  // A child nobody waits for would stay a zombie; the wait is repeated when a signal interrupts
  // it.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

bool DesktopOpener::Launch(const Uri& uri) { return SpawnOpener(uri.AbsoluteUri().ToUtf8()); }

bool DesktopOpener::LaunchFile(const std::filesystem::path& path) { return SpawnOpener(path.native()); }

// Extensions (lower case, without the dot) of programs, scripts, installers
// and desktop entries: a desktop opener would run them rather than show them.
constexpr const char* kRefusedExtensions[] = {
    "desktop", "sh",    "bash",  "zsh",  "ksh",  "csh",     "fish",  "command", "run",  "bin",  "out",
    "appimage", "py",   "pyc",   "pyw",  "pl",   "pm",      "rb",    "php",     "lua",  "tcl",  "js",
    "mjs",     "jar",   "exe",   "com",  "bat",  "cmd",     "msi",   "ps1",     "vbs",  "wsf",  "scr",
    "deb",     "rpm",   "flatpakref", "snap", "elf", "so",  "ko",    "service", "awk",  "expect", "x86_64"};

// Looks at the last extension alone, ignoring case: "notes.txt.SH" gives "sh" and is refused,
// while a name ending in a bare dot has nothing to compare.
bool HasRefusedExtension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  if (ext.size() < 2) return false;
  ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::any_of(std::begin(kRefusedExtensions), std::end(kRefusedExtensions),
                     [&ext](const char* e) { return ext == e; });
}

}  // namespace

bool Launcher::IsLaunchableFile(const std::filesystem::path& path) {
  if (path.empty() || !path.is_absolute()) return false;
  struct stat st {};
  // A link is refused whatever it names: its target is not the file shown.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return false;
  if (HasRefusedExtension(path)) return false;
  // The path may have changed since lstat: O_NOFOLLOW fails on a link, and O_NONBLOCK keeps open
  // from waiting on a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  std::array<unsigned char, 4> head{};
  ssize_t got = -1;
  do {
    got = ::read(fd, head.data(), head.size());
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got < 0) return false;
  // Each test needs enough bytes read, so an empty file matches no signature and is accepted.
  const bool elf = got >= 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
  const bool script = got >= 2 && head[0] == '#' && head[1] == '!';
  const bool dos = got >= 2 && head[0] == 'M' && head[1] == 'Z';
  return !elf && !script && !dos;
}

Ref<AsyncOperation<bool>> Launcher::LaunchFileAsync(const std::filesystem::path& path) {
  const bool started = IsLaunchableFile(path) && Backend()->LaunchFile(path);
  return AsyncOperation<bool>::FromResult(started);
}

bool Launcher::IsLaunchable(const Uri& uri) {
  const String& scheme = uri.SchemeName();
  if (scheme != String(u"http") && scheme != String(u"https") && scheme != String(u"mailto")) return false;
  // A mailto link has no host, so just the two web schemes must name one.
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
