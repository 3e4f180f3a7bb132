// coturn's turnserver on 127.0.0.1 for the transport's tests: ephemeral
// listening and relay ports, one static long-term user, loopback peers
// allowed; stopped by its process id.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace vexa::transport::test {

// A port the system just gave out for UDP and TCP on 127.0.0.1.
inline std::uint16_t FreeLoopbackPort() {
  // Binding UDP to port 0 makes the system choose a number, and TCP is then tried on the same one.
  // If TCP has it in use, the next round starts over with another; after 50 failures the result is
  // 0.
  for (int tries = 0; tries < 50; ++tries) {
    const int u = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(u, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(u, reinterpret_cast<sockaddr*>(&a), &len);
    const int t = ::socket(AF_INET, SOCK_STREAM, 0);
    // The address now holds the port that getsockname wrote into it, so this asks for that port
    // and not for any free one.
    const bool ok = ::bind(t, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(t);
    ::close(u);
    if (ok) return ntohs(a.sin_port);
  }
  return 0;
}

class TurnServer {
 public:
  TurnServer(const std::string& user, const std::string& password) {
    // The process id separates test runs and the object's address separates servers alive in the
    // same run, so no two share a folder.
    dir_ = std::filesystem::temp_directory_path() / ("vexa-turn-" + std::to_string(::getpid()) + "-" +
                                                     std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(dir_);
    port_ = FreeLoopbackPort();
    const int relayLow = 49152 + static_cast<int>(port_ % 8000) * 2;
    // With -n turnserver reads no configuration file, so these arguments are its whole setup. The
    // process id, user database and log files go into dir_ and disappear with it.
    std::vector<std::string> args = {"turnserver",
                                     "-n",
                                     "--listening-ip=127.0.0.1",
                                     "--relay-ip=127.0.0.1",
                                     "--listening-port=" + std::to_string(port_),
                                     "--min-port=" + std::to_string(relayLow),
                                     "--max-port=" + std::to_string(relayLow + 400),
                                     "--lt-cred-mech",
                                     "--user=" + user + ":" + password,
                                     "--realm=velkin.test",
                                     "--allow-loopback-peers",
                                     "--no-cli",
                                     "--no-tls",
                                     "--no-dtls",
                                     "--no-rfc5780",
                                     "--pidfile=" + (dir_ / "pid").string(),
                                     "--userdb=" + (dir_ / "db").string(),
                                     "--log-file=" + (dir_ / "log").string(),
                                     "--no-stdout-log"};
    pid_ = ::fork();
    // The child only redirects its output and becomes turnserver. execvp returns only on failure,
    // and _exit then ends the child without running the test program's exit handlers.
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      // These pointers refer into args, which must stay unchanged until execvp; the list has to
      // end with a null pointer.
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execvp("turnserver", argv.data());
      ::_exit(127);
    }
    // Ready once its TCP listener answers (bounded).
    for (int i = 0; i < 500 && !ready_; ++i) {
      // A new socket for each try, as one whose connect failed cannot be relied on for another.
      const int t = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port_);
      ready_ = ::connect(t, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      ::close(t);
      // 500 tries with 20 ms between them give up after about 10 s. ready_ then stays false and
      // nothing is thrown, so a test has to check ready().
      if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~TurnServer() {
    // A failed fork leaves -1 here, and kill with -1 would signal every process the user may
    // signal. waitpid reaps the child and makes sure it has ended before its folder is removed.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    // With an error code remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool ready() const { return ready_; }
  std::uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  std::filesystem::path dir_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace vexa::transport::test
