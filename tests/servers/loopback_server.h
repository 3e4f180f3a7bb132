// A loopback TCP server for tests: listens on 127.0.0.1 on an ephemeral
// port and runs the test's handler for every accepted connection on a thread
// of its own. A connection can switch to TLS (server side) at any point with
// the certificate and key files given. Every blocking call of a connection
// has a bound (the server's I/O time-out), so a faulty test cannot hang.
//
// The destructor stops accepting, shuts every connection down and joins the
// threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace velkin_test {

class LoopbackConnection {
 public:
  LoopbackConnection(int fd, int io_timeout_ms);
  ~LoopbackConnection();
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;

  // Exactly n bytes; fewer when the peer closed or the time-out passed.
  std::string Read(std::size_t n);
  // Whatever arrives first (up to max); empty at the end or on time-out.
  std::string ReadSome(std::size_t max = 65536);
  // Up to and including `terminator`; what came so far when the peer closed.
  std::string ReadUntil(const std::string& terminator, std::size_t limit = 1 << 20);
  // Everything until the peer closes (or the time-out).
  std::string ReadToEnd();
  bool Write(const std::string& bytes);
  // TLS server handshake with the given PEM files; false on failure.
  bool StartTls(const std::string& cert_file, const std::string& key_file);
  // Half-close (no more writes) and full close.
  void ShutdownWrite();
  void Close();
  int Fd() const { return fd_; }

 private:
  int RawRead(char* out, std::size_t n);  // >0 bytes, 0 end, -1 error/time-out
  int fd_;
  int timeout_ms_;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
};

class LoopbackServer {
 public:
  using Handler = std::function<void(LoopbackConnection&)>;

  // Starts listening at once; `handler` serves each connection.
  explicit LoopbackServer(Handler handler, int io_timeout_ms = 5000);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t Port() const { return port_; }
  // "127.0.0.1:port".
  std::string Address() const;
  int AcceptedCount() const { return accepted_.load(); }
  // Stops accepting (the port then refuses connections).
  void StopListening();

  // A port on 127.0.0.1 that nobody listens on now.
  static std::uint16_t UnusedPort();

 private:
  void AcceptLoop();

  Handler handler_;
  int io_timeout_ms_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread accept_thread_;
  std::mutex lock_;
  std::vector<std::thread> workers_;
  std::vector<int> fds_;
};

}  // namespace velkin_test
