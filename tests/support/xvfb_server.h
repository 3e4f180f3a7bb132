// An X server of our own (Debian's Xvfb) on a display number it picks itself
// (-displayfd), for the tests that open real windows and the start
// benchmark; stopped on destruction.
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

// An X server of our own on a display number it picks itself. With
// `ends_with_last_client` it ends by itself when its last client goes
// (-terminate): GTK keeps its connection for the life of the process, and an
// X server killed under it would make GTK's next request (at the latest at
// exit) end the process with status 1 through GDK's fatal-error handler; a
// suite whose process talks to it through GTK keeps it alive to the end.
// Without it the server outlives its clients (programs started one after
// another against it).
class XvfbServer {
 public:
  // `size`: the screen's WIDTHxHEIGHTxDEPTH.
  explicit XvfbServer(std::string size = "800x600x24", bool ends_with_last_client = true)
      : size_(std::move(size)), terminate_(ends_with_last_client) {}
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {kXvfb,       "-displayfd", fd.c_str(), "-screen",
                          "0",         size_.c_str(), "-nolisten", "tcp",
                          terminate_ ? "-terminate" : nullptr, nullptr};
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
  // ":N", empty before a successful Start.
  const std::string& Display() const { return display_; }

 private:
  std::string size_;
  bool terminate_;
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace velkin_test
