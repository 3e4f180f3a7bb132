// An X server of our own (Xvfb) on a display number it picks itself, for the
// window's end-to-end tests and the start benchmark. Stopped when destroyed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>

extern char** environ;

namespace velkin_test {

inline constexpr const char* kXvfb = "/usr/bin/Xvfb";

class XvfbServer {
 public:
  // `size`: the screen's WIDTHxHEIGHTxDEPTH.
  explicit XvfbServer(std::string size = "800x600x24") : size_(std::move(size)) {}
  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {kXvfb, "-displayfd", fd.c_str(), "-screen", "0", size_.c_str(), "-nolisten", "tcp", nullptr};
    const int rc = posix_spawn(&pid_, kXvfb, nullptr, nullptr, const_cast<char**>(argv), environ);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      pid_ = -1;
      return false;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos) {
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[16];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos) return false;
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
  }
  ~XvfbServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Display() const { return display_; }

 private:
  std::string size_;
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace velkin_test
