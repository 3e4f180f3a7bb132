// The relay-peer port: reaches a peer's "relay" candidate through one of the
// configured relay servers without allocating a relay binding of its own.
// It announces one placeholder "relaypeer" candidate (the local address with
// port 0); for each remote "relay" candidate from signalling it opens a
// connection that sends every packet to the relay server it currently uses,
// accepts packets only from that server, and moves on to the next server
// when the server cannot be reached or the connection is not writable in
// time. Everything runs on the port's network thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/task_queue/pending_task_safety_flag.h"
#include "p2p/base/connection.h"
#include "p2p/base/port.h"
#include "p2p/client/relay_port_factory_interface.h"
#include "rtc_base/async_packet_socket.h"
#include "rtc_base/third_party/sigslot/sigslot.h"

namespace vexa::transport {

inline constexpr char kRelayPeerPortType[] = "relaypeer";
// The substrate's allocator and channel take only the candidate types they
// know: the port's candidate goes through them as a relay candidate marked
// by this URL, and is signalled and reported as "relaypeer".
inline constexpr char kRelayPeerCandidateUrl[] = "relaypeer:";

// A candidate's type as the transport signals and reports it.
inline std::string SignalledType(const cricket::Candidate& c) {
  return c.url() == kRelayPeerCandidateUrl ? std::string(kRelayPeerPortType) : c.type();
}
// The delays of the server checks (TCP and SSL-TCP: both; UDP: the second).
inline constexpr int kRelayPeerConnectCheckMs = 2000;
inline constexpr int kRelayPeerWritableCheckMs = 4000;

class RelayPeerPort final : public cricket::Port {
 public:
  RelayPeerPort(webrtc::TaskQueueBase* thread, rtc::PacketSocketFactory* factory, const rtc::Network* network,
                const rtc::IPAddress& ip, uint16_t minPort, uint16_t maxPort, absl::string_view ufrag,
                absl::string_view password, std::vector<std::string> further);
  ~RelayPeerPort() override;

  void AddServer(const cricket::ProtocolAddress& server) { servers_.push_back(server); }
  const std::vector<cricket::ProtocolAddress>& servers() const { return servers_; }
  const std::vector<std::pair<rtc::Socket::Option, int>>& options() const { return options_; }
  const rtc::IPAddress& ip() const { return ip_; }
  rtc::WeakPtr<cricket::Port> NewWeakPtrForConnections() { return NewWeakPtr(); }

  void PrepareAddress() override;
  cricket::Connection* CreateConnection(const cricket::Candidate& remote, CandidateOrigin origin) override;
  int SendTo(const void* data, size_t size, const rtc::SocketAddress& addr, const rtc::PacketOptions& options,
             bool payload) override;
  int SetOption(rtc::Socket::Option opt, int value) override;
  int GetOption(rtc::Socket::Option opt, int* value) override;
  int GetError() override { return error_; }
  bool SupportsProtocol(absl::string_view protocol) const override;
  cricket::ProtocolType GetProtocol() const override { return cricket::PROTO_UDP; }

  // The port's proxy settings, for the TCP sockets of its connections.
  const rtc::ProxyInfo& ProxySettings() { return proxy(); }
  const std::string& ClientName() { return user_agent(); }

 protected:
  void OnSentPacket(rtc::AsyncPacketSocket*, const rtc::SentPacket& sent) override { PortInterface::SignalSentPacket(sent); }

 private:
  const rtc::IPAddress ip_;
  std::vector<std::pair<rtc::Socket::Option, int>> options_;
  std::vector<cricket::ProtocolAddress> servers_;
  std::vector<std::string> further_;  // kept, never read
  int error_ = 0;
};

class RelayPeerConnection final : public cricket::Connection, public sigslot::has_slots<> {
 public:
  RelayPeerConnection(RelayPeerPort* port, const cricket::Candidate& remote);
  ~RelayPeerConnection() override;

  // The server switch: gives up the current server and tries the next one;
  // past the last one the connection destroys itself.
  void TryNextServer();

  int Send(const void* data, size_t size, const rtc::PacketOptions& options) override;
  int GetError() override { return error_; }

  // Tests.
  int server_index() const { return index_; }
  rtc::AsyncPacketSocket* socket() const { return socket_.get(); }
  int accepted_packets() const { return accepted_; }
  bool is_connected() const { return connected(); }

 private:
  void ServerCheck(unsigned generation);
  void PostServerCheck(int delayMs);
  void PostDestroy();
  bool ReadTimedOut() const;
  void OnSocketPacket(rtc::AsyncPacketSocket* socket, const char* data, size_t size,
                      const rtc::SocketAddress& remote, const int64_t& packetTime);
  void OnSocketConnect(rtc::AsyncPacketSocket* socket);
  void OnSocketClose(rtc::AsyncPacketSocket* socket, int error);

  RelayPeerPort* const owner_;
  std::unique_ptr<rtc::AsyncPacketSocket> socket_;
  cricket::ProtocolAddress server_;
  int index_ = -1;
  int error_ = 0;
  int accepted_ = 0;
  // Server checks carry the generation they were posted in; a server switch
  // starts a new one, which removes the pending checks.
  unsigned generation_ = 0;
  webrtc::ScopedTaskSafety safety_;
};

// Makes relay-peer ports for the allocator's relay step: one port per relay
// configuration, holding its server addresses in order.
class RelayPeerPortFactory final : public cricket::RelayPortFactoryInterface {
 public:
  std::unique_ptr<cricket::Port> Create(const cricket::CreateRelayPortArgs& args,
                                        rtc::AsyncPacketSocket* udp_socket) override;
  std::unique_ptr<cricket::Port> Create(const cricket::CreateRelayPortArgs& args, int minPort, int maxPort) override;

 private:
  std::unique_ptr<cricket::Port> Make(const cricket::CreateRelayPortArgs& args, int minPort, int maxPort);
};

}  // namespace vexa::transport
