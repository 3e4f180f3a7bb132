// The statistics hub of the media transport: a small TCP server on a
// talk_base::Thread that hands every record it is given to each connected
// client, and forwards what one client sends to every other connected
// client. Every message on a connection is framed by a 16-bit big-endian
// length; a message longer than 65535 bytes is refused, and a message is
// dropped for a client whose earlier output (over 64 KiB) is still pending.
//
// Everything but the constructor, Send and the destructor runs on the
// server's thread. The hub is a debugging aid: its owner binds it to the
// loopback address only.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "vexa/system/message_thread.h"

namespace platform::net {
class StreamSocket;
class StreamSocketListener;
}  // namespace platform::net

namespace vexa::transport::stats {

struct ListenAddress {
  std::string host = "127.0.0.1";  // a numeric local address
  std::uint16_t port = 0;          // 0: one the system chooses
};

// The listen retry, and the sweep that drops the closed clients
// sweepDelayMs after the first close since the last sweep (tests shorten
// them).
struct ServerTiming {
  int listenRetryMs = 1000;
  int sweepDelayMs = 5000;
};

class TCPServer : public talk_base::MessageHandler {
 public:
  enum MessageId : std::uint32_t {
    kListen = 0,
    kStop = 1,
    kSweep = 2,
    kDeliver = 3,
    // Our own: events of the sockets, carried onto the thread.
    kAccepted = 4,
    kReceived = 5,
    kClosed = 6,
    kProbe = 7,
  };
  // Client states as the hub reports them.
  static constexpr int kStateClosed = 0;
  static constexpr int kStateConnected = 4;

  using Timing = ServerTiming;

  // With a null thread the server makes and starts its own. Listening
  // begins on the thread.
  TCPServer(talk_base::Thread* thread, const ListenAddress& address, Timing timing = Timing());
  // Closes the listener and every client on the thread before it returns.
  ~TCPServer() override;
  TCPServer(const TCPServer&) = delete;
  TCPServer& operator=(const TCPServer&) = delete;

  // Delivers the bytes to every connected client; returns once the thread
  // has handed them on.
  void Send(const void* data, std::size_t length);

  // The port listened on; 0 until listening.
  std::uint16_t ListenPort() const { return port_.load(); }
  // Tests: the states of the clients, in order of acceptance.
  std::vector<int> ClientStatesForTest();

  void OnMessage(talk_base::Message* msg) override;

  struct Client;

 protected:
  // Sends the message to every connected client but the sender.
  virtual void ForwardPacket(Client* sender, const std::uint8_t* data, std::size_t length);

 private:
  struct Link;
  void Listen();
  void Stop();
  void Sweep();
  void Deliver(const std::uint8_t* data, std::size_t length, const Client* except);
  void OnAccepted(platform::Ref<platform::net::StreamSocket> socket);
  void OnReceived(std::uint64_t id, const std::vector<std::uint8_t>& bytes);
  void OnClosed(std::uint64_t id);
  void StartRead(const std::shared_ptr<Client>& client);
  std::shared_ptr<Client> Find(std::uint64_t id);

  const ListenAddress address_;
  const Timing timing_;
  talk_base::Thread* thread_ = nullptr;
  std::unique_ptr<talk_base::Thread> ownThread_;
  std::shared_ptr<Link> link_;
  platform::Ref<platform::net::StreamSocketListener> listener_;
  std::list<std::shared_ptr<Client>> clients_;
  std::uint64_t nextId_ = 1;
  std::atomic<std::uint16_t> port_{0};
  bool stopped_ = false;
};

}  // namespace vexa::transport::stats
