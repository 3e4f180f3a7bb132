// A loopback relay for the relay-peer port's tests: a UDP socket and a TCP
// listener on 127.0.0.1 (ephemeral ports). It records every packet it gets
// (TCP packets framed by a 2-byte big-endian length), forwards each packet to
// the address registered for the other side, and can be told to stay silent
// (record only) or to close its TCP connections.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velkin_test {

class RelayPeerTestServer {
 public:
  struct Packet {
    bool tcp = false;
    std::uint16_t fromPort = 0;  // the sender's port on 127.0.0.1
    std::string bytes;
  };

  RelayPeerTestServer();
  ~RelayPeerTestServer();
  RelayPeerTestServer(const RelayPeerTestServer&) = delete;
  RelayPeerTestServer& operator=(const RelayPeerTestServer&) = delete;

  std::uint16_t udp_port() const { return udpPort_; }
  std::uint16_t tcp_port() const { return tcpPort_; }

  // Packets from 127.0.0.1:`from` go to 127.0.0.1:`to` (over UDP, or over the
  // TCP connection from that port when there is one).
  void Register(std::uint16_t from, std::uint16_t to);
  void SetSilent(bool silent);
  // Closes every accepted TCP connection.
  void CloseTcp();
  // Sends `bytes` from the UDP socket to 127.0.0.1:`to`.
  void SendUdp(std::uint16_t to, const std::string& bytes);

  std::vector<Packet> Packets();
  int TcpAccepted();
  // Waits (bounded) until `pred` holds over the server's state.
  bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds bound = std::chrono::seconds(10));

 private:
  void Run();
  void Forward(std::uint16_t from, const std::string& bytes);

  int udp_ = -1;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t udpPort_ = 0;
  std::uint16_t tcpPort_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Packet> packets_;
  std::map<std::uint16_t, std::uint16_t> routes_;
  struct Tcp {
    int fd;
    std::uint16_t port;
    std::string buffer;
  };
  std::vector<Tcp> tcp_;
  int accepted_ = 0;
  bool silent_ = false;
  bool closeTcp_ = false;
  std::thread thread_;
};

}  // namespace velkin_test
