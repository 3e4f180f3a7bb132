/*
 * Carries ICE traffic for a remote relay candidate through a list of servers, one at a time. The
 * port announces its candidate, then makes and registers a connection, whose TryNextServer() opens
 * a socket to the first server. Outgoing checks pass from the port's SendTo() to the connection's
 * Send() and on to that socket; incoming packets enter through OnSocketPacket(). Posted server
 * checks, started by timers, a closed socket or a failed socket creation, drive the move to the
 * next server until the list is used up.
 */
#include "vexa/transport/ice_relay_peer.h"

#include "api/units/time_delta.h"
#include "p2p/base/p2p_constants.h"
#include "rtc_base/time_utils.h"

namespace vexa::transport {

namespace {
constexpr int kWouldBlock = 10035;
}

RelayPeerPort::RelayPeerPort(webrtc::TaskQueueBase* thread, rtc::PacketSocketFactory* factory,
                             const rtc::Network* network, const rtc::IPAddress& ip, uint16_t minPort,
                             uint16_t maxPort, absl::string_view ufrag, absl::string_view password,
                             std::vector<std::string> further)
    : cricket::Port(thread, kRelayPeerPortType, factory, network, minPort, maxPort, ufrag, password),
      ip_(ip),
      further_(std::move(further)) {}

// The connections' pending tasks go with them (their safety flags).
RelayPeerPort::~RelayPeerPort() = default;

void RelayPeerPort::PrepareAddress() {
  // No socket is opened and no server contacted here. The closing true marks this as the port's
  // final address, which completes its gathering.
  const rtc::SocketAddress address(ip_, 0);
  AddAddress(address, address, rtc::SocketAddress(), cricket::UDP_PROTOCOL_NAME, "", "", cricket::RELAY_PORT_TYPE,
             cricket::ICE_TYPE_PREFERENCE_RELAY_UDP, 0, kRelayPeerCandidateUrl, true);
}

bool RelayPeerPort::SupportsProtocol(absl::string_view protocol) const {
  return protocol == cricket::UDP_PROTOCOL_NAME;
}

cricket::Connection* RelayPeerPort::CreateConnection(const cricket::Candidate& remote, CandidateOrigin origin) {
  if (origin != ORIGIN_MESSAGE || remote.type() != cricket::RELAY_PORT_TYPE) return nullptr;
  // With no server the first attempt would destroy the connection at once.
  if (servers_.empty()) return nullptr;
  auto* conn = new RelayPeerConnection(this, remote);
  // Registered before the first attempt, whose check goes out through SendTo.
  AddOrReplaceConnection(conn);
  // The list is not empty, so this first call selects server 0 and cannot reach the branch that
  // destroys the connection; conn can still be returned.
  conn->TryNextServer();
  return conn;
}

int RelayPeerPort::SendTo(const void* data, size_t size, const rtc::SocketAddress& addr,
                          const rtc::PacketOptions& options, bool /*payload*/) {
  // The address is the remote candidate's and serves only to find the connection; the packet
  // itself leaves for that connection's current server.
  cricket::Connection* conn = GetConnection(addr);
  if (conn == nullptr) return -1;
  const int sent = conn->Send(data, size, options);
  if (sent < 0) error_ = conn->GetError();
  return sent;
}

int RelayPeerPort::SetOption(rtc::Socket::Option opt, int value) {
  // Options are added, not replaced, and sockets already open are left as they are.
  // TryNextServer() replays the list on each new socket.
  options_.emplace_back(opt, value);
  return 0;
}

int RelayPeerPort::GetOption(rtc::Socket::Option opt, int* value) {
  // Searched from the newest entry: after 1000 and then 2000 were set for one option, 2000 is
  // returned. An option that was never set leaves the output untouched and gives -1.
  for (auto it = options_.rbegin(); it != options_.rend(); ++it) {
    if (it->first == opt) {
      *value = it->second;
      return 0;
    }
  }
  return -1;
}

// Index 0 refers to the port's one local candidate, so PrepareAddress() has to come before the
// first connection.
RelayPeerConnection::RelayPeerConnection(RelayPeerPort* port, const cricket::Candidate& remote)
    : cricket::Connection(port->NewWeakPtrForConnections(), 0, remote),
      owner_(port),
      server_(rtc::SocketAddress(), cricket::PROTO_UDP) {}

RelayPeerConnection::~RelayPeerConnection() {
  if (socket_) socket_->UnsubscribeClose(this);
  socket_.reset();
}

// The substrate's connection starts "not receiving"; it has timed out on
// reading only once it had received something.
bool RelayPeerConnection::ReadTimedOut() const { return !receiving() && last_received() > 0; }

// The task carries the generation current at posting time, and the safety flag drops it once the
// connection is gone. Even a delay of 0 goes through the queue, so a switch does not run inside
// the caller.
void RelayPeerConnection::PostServerCheck(int delayMs) {
  const unsigned generation = generation_;
  network_thread()->PostDelayedTask(webrtc::SafeTask(safety_.flag(), [this, generation] { ServerCheck(generation); }),
                                    webrtc::TimeDelta::Millis(delayMs));
}

// Destruction is queued because the callers go on using the connection after this returns.
void RelayPeerConnection::PostDestroy() {
  network_thread()->PostTask(webrtc::SafeTask(safety_.flag(), [this] { Destroy(); }));
}

void RelayPeerConnection::ServerCheck(unsigned generation) {
  // For a TCP server in generation 1, checks are due at 2000 and 4000 ms. If the first one
  // switches servers, the generation becomes 2 and the second does nothing.
  if (generation != generation_) return;  // removed by a server switch
  if (write_state() != STATE_WRITABLE) TryNextServer();
}

void RelayPeerConnection::TryNextServer() {
  // The pending server checks go; this connection's outstanding ICE checks
  // stay with the substrate, which times them out.
  ++generation_;
  // The index starts at -1, so the first call picks server 0. With two servers the third call
  // reaches 2, which resets the index and destroys the connection.
  ++index_;
  const auto& servers = owner_->servers();
  if (index_ >= static_cast<int>(servers.size())) {
    index_ = -1;
    Destroy();
    return;
  }
  server_ = servers[static_cast<std::size_t>(index_)];
  // The close callback holds a pointer to this connection, so it is removed before the old socket
  // is released.
  if (socket_) socket_->UnsubscribeClose(this);
  socket_.reset();

  const rtc::SocketAddress local(owner_->ip(), 0);
  rtc::PacketSocketFactory* factory = owner_->socket_factory();
  switch (server_.proto) {
    case cricket::PROTO_UDP:
      socket_.reset(factory->CreateUdpSocket(local, owner_->min_port(), owner_->max_port()));
      break;
    case cricket::PROTO_TCP:
    case cricket::PROTO_SSLTCP: {
      rtc::PacketSocketTcpOptions tcp;
      tcp.opts = server_.proto == cricket::PROTO_SSLTCP ? rtc::PacketSocketFactory::OPT_SSLTCP : 0;
      socket_.reset(factory->CreateClientTcpSocket(local, server_.address, owner_->ProxySettings(),
                                                   owner_->ClientName(), tcp));
      break;
    }
    default:
      break;
  }
  // A socket that cannot be made counts as a failed server. A connection still marked writable is
  // demoted first, since ServerCheck() would otherwise stay here; the queued check then moves on.
  if (!socket_) {
    if (write_state() == STATE_WRITABLE) {
      set_write_state(STATE_WRITE_TIMEOUT);
      if (ReadTimedOut()) PostDestroy();
    }
    PostServerCheck(0);
    return;
  }
  socket_->SignalReadPacket.connect(this, &RelayPeerConnection::OnSocketPacket);
  // Replayed in the order they were set, so the latest value of a repeated option is the one that
  // holds.
  for (const auto& [opt, value] : owner_->options()) socket_->SetOption(opt, value);
  // UDP has no handshake, so the first ping goes out at once. For TCP and SSL-TCP the ping waits
  // for OnSocketConnect().
  if (server_.proto == cricket::PROTO_UDP) {
    set_connected(true);
    Ping(rtc::TimeMillis());
  } else {
    set_connected(false);
    socket_->SubscribeClose(this, [this](rtc::AsyncPacketSocket* s, int error) { OnSocketClose(s, error); });
    socket_->SignalConnect.connect(this, &RelayPeerConnection::OnSocketConnect);
    PostServerCheck(kRelayPeerConnectCheckMs);
  }
  PostServerCheck(kRelayPeerWritableCheckMs);
}

void RelayPeerConnection::OnSocketPacket(rtc::AsyncPacketSocket* socket, const char* data, size_t size,
                                         const rtc::SocketAddress& remote, const int64_t& packetTime) {
  if (socket != socket_.get() || remote != server_.address) return;
  ++accepted_;
  OnReadPacket(data, size, packetTime);
}

void RelayPeerConnection::OnSocketConnect(rtc::AsyncPacketSocket* socket) {
  if (socket != socket_.get()) return;
  set_connected(true);
  Ping(rtc::TimeMillis());
}

void RelayPeerConnection::OnSocketClose(rtc::AsyncPacketSocket* socket, int /*error*/) {
  if (socket == socket_.get()) {
    set_connected(false);
    // A connection that had received packets and has since gone quiet is destroyed; one that never
    // received anything stays and tries the next server.
    if (write_state() != STATE_WRITE_TIMEOUT) {
      set_write_state(STATE_WRITE_TIMEOUT);
      if (ReadTimedOut()) PostDestroy();
    }
  }
  // For the current socket the state is no longer writable by now, so the queued check will switch
  // servers.
  PostServerCheck(0);
}

int RelayPeerConnection::Send(const void* data, size_t size, const rtc::PacketOptions& options) {
  // Covers the time before a server is chosen, after the list is used up, and while the current
  // server has no socket.
  if (!socket_ || index_ < 0) {
    error_ = kWouldBlock;
    return -1;
  }
  const int sent = socket_->SendTo(data, size, server_.address, options);
  if (sent < 0) {
    error_ = socket_->GetError();
    return sent;
  }
  // A successful send is reported as the full size, whatever count the socket returned.
  return static_cast<int>(size);
}

std::unique_ptr<cricket::Port> RelayPeerPortFactory::Make(const cricket::CreateRelayPortArgs& args, int minPort,
                                                          int maxPort) {
  // One port per relay configuration: made for its first address, holding
  // them all.
  if (args.config == nullptr || args.config->ports.empty() || args.server_address == nullptr ||
      !(*args.server_address == args.config->ports.front())) {
    // With addresses A, B and C in one configuration, the call for A builds the port with all
    // three, and those for B and C end here.
    return nullptr;
  }
  auto port = std::make_unique<RelayPeerPort>(args.network_thread, args.socket_factory, args.network,
                                              args.network->GetBestIP(), static_cast<uint16_t>(minPort),
                                              static_cast<uint16_t>(maxPort), args.username, args.password,
                                              std::vector<std::string>());
  for (const cricket::ProtocolAddress& server : args.config->ports) port->AddServer(server);
  return port;
}

std::unique_ptr<cricket::Port> RelayPeerPortFactory::Create(const cricket::CreateRelayPortArgs& args,
                                                            rtc::AsyncPacketSocket* /*udp_socket*/) {
  // The offered shared socket is not used, since each connection opens its own; the range 0 to 0
  // leaves the local port to the system.
  return Make(args, 0, 0);
}

std::unique_ptr<cricket::Port> RelayPeerPortFactory::Create(const cricket::CreateRelayPortArgs& args, int minPort,
                                                            int maxPort) {
  return Make(args, minPort, maxPort);
}

}  // namespace vexa::transport
