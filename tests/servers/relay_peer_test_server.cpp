/*
 * Receives datagrams and length-prefixed TCP frames on loopback, records them and passes each on
 * to the port its sender is routed to. A peer is known by its source port alone. One thread in Run
 * owns the polling and closes connections; test threads change routes and flags under lock_ and
 * write a byte to the wake_ pipe when the thread must react at once. After each round of events
 * changed_ is notified, which lets WaitFor test its condition again.
 */
#include "tests/servers/relay_peer_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velkin_test {

namespace {

// Takes the port in host order; 0 lets the kernel choose one at bind.
sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// Gives the port the kernel chose, in host order, or 0 when the query fails, as the address starts
// zeroed.
std::uint16_t BoundPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into an
// error instead of a SIGPIPE that would end the test process; the rest is then dropped.
void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

RelayPeerTestServer::RelayPeerTestServer() {
  udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Port 0 stays in this address, so both binds below can use it and each socket gets a port of
  // its own.
  sockaddr_in a = Loopback(0);
  ::bind(udp_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  udpPort_ = BoundPort(udp_);
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener_, 16);
  tcpPort_ = BoundPort(listener_);
  // Non-blocking, so that the drain loop in Run stops at an empty pipe. On failure the ends are
  // -1, which poll ignores.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  // Started last, because Run uses the sockets and the pipe at once.
  thread_ = std::thread([this] { Run(); });
}

RelayPeerTestServer::~RelayPeerTestServer() {
  // Set before the wake byte, so the woken thread sees it. Without a pipe the poll time-out still
  // ends the loop within about a second.
  stop_ = true;
  const char b = 0;
  if (wake_[1] >= 0) (void)::write(wake_[1], &b, 1);
  thread_.join();
  // No lock is needed once the thread has been joined.
  for (Tcp& t : tcp_) ::close(t.fd);
  for (int fd : {udp_, listener_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

// A route goes one way: Register(5000, 6000) carries what 5000 sends to 6000, and answers need
// Register(6000, 5000). A second call for the same `from` replaces the first.
void RelayPeerTestServer::Register(std::uint16_t from, std::uint16_t to) {
  std::lock_guard<std::mutex> hold(lock_);
  routes_[from] = to;
}

void RelayPeerTestServer::SetSilent(bool silent) {
  std::lock_guard<std::mutex> hold(lock_);
  // Silence only stops forwarding; incoming packets are still recorded.
  silent_ = silent;
}

void RelayPeerTestServer::CloseTcp() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Only a request: the server thread closes the connections itself, since it may be polling
    // them now. They can still be open when this returns.
    closeTcp_ = true;
  }
  const char b = 0;
  (void)::write(wake_[1], &b, 1);
}

void RelayPeerTestServer::SendUdp(std::uint16_t to, const std::string& bytes) {
  // Sent from udp_, so the receiver sees the server's usual UDP port as the source. It is not
  // added to packets_.
  const sockaddr_in a = Loopback(to);
  ::sendto(udp_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

std::vector<RelayPeerTestServer::Packet> RelayPeerTestServer::Packets() {
  std::lock_guard<std::mutex> hold(lock_);
  return packets_;
}

int RelayPeerTestServer::TcpAccepted() {
  std::lock_guard<std::mutex> hold(lock_);
  return accepted_;
}

bool RelayPeerTestServer::WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, bound, [&] {
    // The lock is released around the condition because a condition that calls Packets() or
    // TcpAccepted() takes it again. On time-out the condition is tested once more and decides the
    // result.
    hold.unlock();
    const bool ok = pred();
    hold.lock();
    return ok;
  });
}

// Called on the server thread with the lock held.
void RelayPeerTestServer::Forward(std::uint16_t from, const std::string& bytes) {
  if (silent_) return;
  auto route = routes_.find(from);
  if (route == routes_.end()) return;
  // A TCP connection from the target port has precedence; without one the bytes leave as a
  // datagram.
  for (Tcp& t : tcp_) {
    if (t.port == route->second) {
      std::string framed;
      // Length in two bytes, high byte first: 300 bytes give 0x01 0x2c. A datagram or a received
      // frame never exceeds 65535 bytes, so the size fits.
      framed.push_back(static_cast<char>(bytes.size() >> 8));
      framed.push_back(static_cast<char>(bytes.size() & 0xff));
      WriteAll(t.fd, framed + bytes);
      return;
    }
  }
  const sockaddr_in a = Loopback(route->second);
  ::sendto(udp_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

void RelayPeerTestServer::Run() {
  while (!stop_) {
    // Positions 0 to 2 are fixed and tested by index below; connections follow from 3.
    std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {udp_, POLLIN, 0}, {listener_, POLLIN, 0}};
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Done before the list is built, so closed descriptors are not polled.
      if (closeTcp_) {
        for (Tcp& t : tcp_) ::close(t.fd);
        tcp_.clear();
        closeTcp_ = false;
        changed_.notify_all();
      }
      for (const Tcp& t : tcp_) fds.push_back({t.fd, POLLIN, 0});
    }
    // Waits without the lock, so tests can change routes meanwhile. The 1000 ms bound makes the
    // loop look at stop_ again.
    if (::poll(fds.data(), fds.size(), 1000) <= 0) continue;
    std::lock_guard<std::mutex> hold(lock_);
    if (fds[0].revents != 0) {
      char drain[64];
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    if (fds[1].revents & POLLIN) {
      char buf[65536];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(udp_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      // An empty datagram is valid and is recorded too.
      if (n >= 0) {
        packets_.push_back({false, ntohs(from.sin_port), std::string(buf, static_cast<std::size_t>(n))});
        Forward(ntohs(from.sin_port), packets_.back().bytes);
      }
    }
    if (fds[2].revents & POLLIN) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
      if (fd >= 0) {
        // The new connection is not in fds yet, so its data is read from the next round on.
        tcp_.push_back({fd, ntohs(from.sin_port), std::string()});
        ++accepted_;
      }
    }
    for (std::size_t i = 3; i < fds.size(); ++i) {
      // Any event counts, not just POLLIN, so a hang-up or error reaches recv and the connection
      // gets closed.
      if (fds[i].revents == 0) continue;
      // Matched by descriptor, as positions in tcp_ shift when an earlier connection is erased in
      // this round.
      for (auto it = tcp_.begin(); it != tcp_.end(); ++it) {
        if (it->fd != fds[i].fd) continue;
        char buf[65536];
        const ssize_t n = ::recv(it->fd, buf, sizeof buf, 0);
        if (n <= 0) {
          ::close(it->fd);
          tcp_.erase(it);
          break;
        }
        it->buffer.append(buf, static_cast<std::size_t>(n));
        // One recv may hold several frames or part of one. With 00 03 61 62 63 00 buffered, the
        // size is 3, five bytes are taken as one packet and the last 00 waits for more.
        while (it->buffer.size() >= 2) {
          // The casts keep bytes from 0x80 up from turning negative and spoiling the size.
          const std::size_t size = (static_cast<unsigned char>(it->buffer[0]) << 8) |
                                   static_cast<unsigned char>(it->buffer[1]);
          if (it->buffer.size() < 2 + size) break;
          packets_.push_back({true, it->port, it->buffer.substr(2, size)});
          it->buffer.erase(0, 2 + size);
          // Forward changes neither tcp_ nor packets_, so the iterator and the reference passed
          // stay valid.
          Forward(it->port, packets_.back().bytes);
        }
        break;
      }
    }
    changed_.notify_all();
  }
}

}  // namespace velkin_test
