/*
 * Accepts TCP connections on a loopback port chosen by the system and runs the handler for each on
 * its own thread. LoopbackConnection gives that handler bounded reads and complete writes, with
 * the same calls for plain sockets and, after StartTls, for TLS. The read methods all go through
 * RawRead, so a time-out looks to them like the end of the data. The server keeps the open
 * descriptors in order to wake blocked handlers when it is destroyed.
 */
#include "tests/servers/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstring>

namespace velkin_test {

LoopbackConnection::LoopbackConnection(int fd, int io_timeout_ms) : fd_(fd), timeout_ms_(io_timeout_ms) {}

LoopbackConnection::~LoopbackConnection() {
  Close();
  if (ctx_) SSL_CTX_free(ctx_);
}

// Returns the number of bytes read, 0 at the end of the stream, or -1 on a time-out, an error or a
// closed connection.
int LoopbackConnection::RawRead(char* out, std::size_t n) {
  if (fd_ < 0) return -1;
  // Bytes that OpenSSL has already decrypted no longer make the socket readable, so polling for
  // them could wait out the whole time-out.
  if (!ssl_ || SSL_pending(ssl_) == 0) {
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, timeout_ms_);
    if (r <= 0) return -1;
  }
  if (ssl_) {
    int r = SSL_read(ssl_, out, static_cast<int>(n));
    if (r > 0) return r;
    int e = SSL_get_error(ssl_, r);
    return e == SSL_ERROR_ZERO_RETURN || e == SSL_ERROR_SYSCALL ? 0 : -1;
  }
  ssize_t r = ::recv(fd_, out, n, 0);
  if (r < 0) return -1;
  return static_cast<int>(r);
}

std::string LoopbackConnection::Read(std::size_t n) {
  std::string out;
  char buf[4096];
  while (out.size() < n) {
    // Never asks for more than is missing: Read(5000) requests at most 4096 bytes, and after a
    // full first read at most 904.
    int r = RawRead(buf, std::min(sizeof buf, n - out.size()));
    if (r <= 0) break;
    out.append(buf, static_cast<std::size_t>(r));
  }
  return out;
}

std::string LoopbackConnection::ReadSome(std::size_t max) {
  std::string out(max, '\0');
  int r = RawRead(out.data(), max);
  out.resize(r > 0 ? static_cast<std::size_t>(r) : 0);
  return out;
}

std::string LoopbackConnection::ReadUntil(const std::string& terminator, std::size_t limit) {
  std::string out;
  char c;
  while (out.size() < limit) {
    // Reading single bytes leaves everything after the terminator unread for the next call. At the
    // limit or an early end, the result lacks the terminator.
    if (RawRead(&c, 1) <= 0) break;
    out.push_back(c);
    if (out.size() >= terminator.size() &&
        out.compare(out.size() - terminator.size(), terminator.size(), terminator) == 0)
      break;
  }
  return out;
}

std::string LoopbackConnection::ReadToEnd() {
  std::string out;
  char buf[4096];
  for (;;) {
    int r = RawRead(buf, sizeof buf);
    if (r <= 0) break;
    out.append(buf, static_cast<std::size_t>(r));
  }
  return out;
}

bool LoopbackConnection::Write(const std::string& bytes) {
  if (fd_ < 0) return false;
  // An empty write is answered here because SSL_write does not define a zero length as success.
  if (ssl_) return bytes.empty() || SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) > 0;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // send may take just part of the data, so the loop goes on from what was accepted.
    ssize_t r = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (r <= 0) return false;
    done += static_cast<std::size_t>(r);
  }
  return true;
}

bool LoopbackConnection::StartTls(const std::string& cert_file, const std::string& key_file) {
  // The context is freed in the destructor, not in Close, so it also gets released when a later
  // step here fails.
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (!ctx_) return false;
  if (SSL_CTX_use_certificate_chain_file(ctx_, cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_, key_file.c_str(), SSL_FILETYPE_PEM) != 1)
    return false;
  ssl_ = SSL_new(ctx_);
  SSL_set_fd(ssl_, fd_);
  // SSL_accept reads the socket itself, without the poll in RawRead, so the socket needs its own
  // time-out. 1500 ms becomes 1 second and 500000 microseconds.
  timeval tv{timeout_ms_ / 1000, (timeout_ms_ % 1000) * 1000};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  bool ok = SSL_accept(ssl_) == 1;
  if (!ok) {
    SSL_free(ssl_);
    ssl_ = nullptr;
    ERR_clear_error();
  }
  return ok;
}

void LoopbackConnection::ShutdownWrite() {
  if (fd_ < 0) return;
  // Just the sending side ends; the client sees the end of the data while its own bytes can still
  // be read.
  if (ssl_) SSL_shutdown(ssl_);
  ::shutdown(fd_, SHUT_WR);
}

void LoopbackConnection::Close() {
  if (fd_ < 0) return;
  if (ssl_) {
    SSL_shutdown(ssl_);
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
  // Marks the connection closed, so that a second Close, such as the destructor's, does nothing
  // and reads and writes fail at once.
  fd_ = -1;
}

// ---- server ----

LoopbackServer::LoopbackServer(Handler handler, int io_timeout_ms)
    : handler_(std::move(handler)), io_timeout_ms_(io_timeout_ms) {
  // A TLS peer that hangs up must not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname reads back below.
  addr.sin_port = 0;
  ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listen_fd_, 64);
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
  // This joins the accept thread, so no worker can be added afterwards. The shutdowns then wake
  // handlers blocked on their sockets, and the joins happen without the lock because each worker
  // takes it before it ends.
  StopListening();
  if (accept_thread_.joinable()) accept_thread_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> g(lock_);
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

std::string LoopbackServer::Address() const { return "127.0.0.1:" + std::to_string(port_); }

void LoopbackServer::StopListening() {
  // The exchange lets just the first call through. The accept thread is joined before the
  // descriptor is closed, so it cannot poll a number that has been reused.
  if (stopping_.exchange(true)) return;
  ::shutdown(listen_fd_, SHUT_RDWR);
  if (accept_thread_.joinable()) accept_thread_.join();
  ::close(listen_fd_);
}

void LoopbackServer::AcceptLoop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 50 ms bound makes the loop look at stopping_ regularly even when no client connects.
    int r = ::poll(&p, 1, 50);
    if (r <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ++accepted_;
    std::lock_guard<std::mutex> g(lock_);
    fds_.push_back(fd);
    workers_.emplace_back([this, fd] {
      LoopbackConnection connection(fd, io_timeout_ms_);
      if (handler_) handler_(connection);
      // Declared after the connection, this lock is released before the connection's destructor
      // runs. A descriptor still open at this point is thus taken off the list before it is
      // closed.
      std::lock_guard<std::mutex> g2(lock_);
      for (auto& f : fds_)
        if (f == fd) f = -1;
    });
  }
}

// Binds to port 0 to learn a free number and closes the socket again. The port is not reserved, so
// another program could take it afterwards.
std::uint16_t LoopbackServer::UnusedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace velkin_test
