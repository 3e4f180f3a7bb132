// Real proxy programs from Debian, started by tests on loopback with config
// files written to a temporary folder: tinyproxy (HTTP CONNECT and plain
// HTTP, optionally with Basic authentication) and dante-server's danted
// (SOCKS4 without and SOCKS5 with user name and password, checked through a
// PAM service that reads a user file of the test's own). Each listens on an
// unused 127.0.0.1 port, is waited for until it accepts connections and is
// killed by the destructor. Ok() is false (with the reason in Why()) when
// the program is missing or did not come up; tests then skip.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace velkin_test {

// A child process (argument list, no shell), killed and reaped on destruction.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv, const std::string& output_file);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  bool Running() const;
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Waits until 127.0.0.1:port accepts a connection (at most `timeout_ms`).
bool WaitForListening(std::uint16_t port, int timeout_ms = 5000);

class RealTinyproxy {
 public:
  // With a user name, the proxy asks for Basic authentication. With an
  // upstream ("127.0.0.1:port"), every request goes on to that HTTP proxy
  // (a test server then answers for any host name).
  explicit RealTinyproxy(const std::string& user = "", const std::string& password = "",
                         const std::string& upstream = "");
  ~RealTinyproxy();
  bool Ok() const { return ok_; }
  const std::string& Why() const { return why_; }
  std::uint16_t Port() const { return port_; }

 private:
  TempFolder folder_;
  std::uint16_t port_ = 0;
  bool ok_ = false;
  std::string why_;
  ChildProcess* process_ = nullptr;
};

class RealDante {
 public:
  // SOCKS5 requires user and password; SOCKS4 needs none.
  RealDante(const std::string& user, const std::string& password);
  ~RealDante();
  bool Ok() const { return ok_; }
  const std::string& Why() const { return why_; }
  std::uint16_t Port() const { return port_; }

 private:
  TempFolder folder_;
  std::uint16_t port_ = 0;
  bool ok_ = false;
  std::string why_;
  std::string pam_service_file_;
  ChildProcess* process_ = nullptr;
};

}  // namespace velkin_test
