/*
 * Drives one relay-peer port step by step from a test. The constructor installs the clock, starts
 * the network thread and builds the port on it; Offer() then makes a connection and stores its
 * remote address, by which the later queries find it again. Port and connection are touched only
 * inside blocking calls on the network thread, while AdvanceMs() moves the clock from the caller's
 * side. The clock and the log level are process-wide, so two probes alive at once would disturb
 * each other.
 */
#include "vexa/transport/ice_relay_peer_probe.h"

#include <atomic>

#include "p2p/base/basic_packet_socket_factory.h"
#include "p2p/base/p2p_constants.h"
#include "rtc_base/logging.h"
#include "rtc_base/network.h"
#include "rtc_base/thread.h"
#include "rtc_base/time_utils.h"
#include "vexa/transport/ice_relay_peer.h"

namespace vexa::transport {

namespace {

class TestClock final : public rtc::ClockInterface {
 public:
  int64_t TimeNanos() const override { return nanos_.load(); }
  void Advance(int64_t ms) { nanos_ += ms * rtc::kNumNanosecsPerMillisec; }

 private:
  // Atomic because the test advances it while the network thread reads it. It starts at 1000 s, or
  // 1,000,000 ms, so times stay above 0, the value that ReadTimedOut() takes as nothing received.
  std::atomic<int64_t> nanos_{1000 * rtc::kNumNanosecsPerSec};
};

// With null from every call, each server takes the no-socket branch of TryNextServer(), and the
// connection runs through its list by zero-delay checks until it destroys itself.
class NoSocketFactory final : public rtc::PacketSocketFactory {
 public:
  rtc::AsyncPacketSocket* CreateUdpSocket(const rtc::SocketAddress&, uint16_t, uint16_t) override { return nullptr; }
  rtc::AsyncListenSocket* CreateServerTcpSocket(const rtc::SocketAddress&, uint16_t, uint16_t, int) override {
    return nullptr;
  }
  rtc::AsyncPacketSocket* CreateClientTcpSocket(const rtc::SocketAddress&, const rtc::SocketAddress&,
                                                const rtc::ProxyInfo&, const std::string&,
                                                const rtc::PacketSocketTcpOptions&) override {
    return nullptr;
  }
};

}  // namespace

struct RelayPeerProbe::State {
  TestClock clock;
  std::unique_ptr<rtc::Thread> thread;
  std::unique_ptr<rtc::PacketSocketFactory> factory;
  std::unique_ptr<rtc::Network> network;
  std::unique_ptr<RelayPeerPort> port;
  rtc::SocketAddress remote;

  RelayPeerConnection* Conn() {
    // The cast holds because the port creates no other kind of connection. The result is null
    // before an accepted offer and after the connection is gone; call it on the network thread.
    return static_cast<RelayPeerConnection*>(port->GetConnection(remote));
  }
};

RelayPeerProbe::RelayPeerProbe(const std::vector<RelayAddress>& servers, bool noSockets)
    : state_(std::make_unique<State>()) {
  rtc::LogMessage::LogToDebug(rtc::LS_NONE);
  // Installed before the thread exists, so the times of the thread and the port all come from this
  // clock.
  rtc::SetClockForTesting(&state_->clock);
  State& s = *state_;
  s.thread = rtc::Thread::CreateWithSocketServer();
  s.thread->SetName("relay_peer_probe", nullptr);
  s.thread->Start();
  // Built on the network thread, where the port and its sockets have to live; the real factory
  // also needs that thread's socket server.
  s.thread->BlockingCall([&] {
    if (noSockets) {
      s.factory = std::make_unique<NoSocketFactory>();
    } else {
      s.factory = std::make_unique<rtc::BasicPacketSocketFactory>(s.thread->socketserver());
    }
    const rtc::IPAddress loopback(INADDR_LOOPBACK);
    s.network = std::make_unique<rtc::Network>("lo", "lo", rtc::TruncateIP(loopback, 8), 8,
                                               rtc::ADAPTER_TYPE_LOOPBACK);
    s.network->AddIP(loopback);
    s.port = std::make_unique<RelayPeerPort>(s.thread.get(), s.factory.get(), s.network.get(), loopback, 0, 0,
                                             "probeUfragAbcdef", "probePasswordAbcdefghijk",
                                             std::vector<std::string>{"unused"});
    s.port->SetIceRole(cricket::ICEROLE_CONTROLLING);
    s.port->SetIceTiebreaker(42);
    // Indexed by the value of RelayProtocol, so the order must follow that enum: SslTcp is 2 and
    // picks the third entry.
    static constexpr cricket::ProtocolType kProto[] = {cricket::PROTO_UDP, cricket::PROTO_TCP, cricket::PROTO_SSLTCP};
    for (const RelayAddress& a : servers) {
      s.port->AddServer(cricket::ProtocolAddress(rtc::SocketAddress(a.host, a.port),
                                                 kProto[static_cast<int>(a.protocol)]));
    }
    s.port->PrepareAddress();
  });
  Drain();
}

RelayPeerProbe::~RelayPeerProbe() {
  State& s = *state_;
  s.thread->BlockingCall([&] {
    // The port goes first because it was given plain pointers to the network and the factory, and
    // it goes on its own thread.
    s.port.reset();
    s.network.reset();
    s.factory.reset();
  });
  s.thread->Stop();
  s.thread.reset();
  // The global clock pointer is cleared after the thread has stopped and before state_ frees the
  // clock.
  rtc::SetClockForTesting(nullptr);
}

std::vector<CandidateRecord> RelayPeerProbe::Candidates() {
  std::vector<CandidateRecord> out;
  state_->thread->BlockingCall([&] {
    for (const cricket::Candidate& c : state_->port->Candidates()) {
      CandidateRecord r;
      r.protocol = c.protocol();
      r.ipv4 = c.address().ipaddr().v4AddressAsHostOrderInteger();
      r.port = c.address().port();
      r.type = SignalledType(c);
      r.username = c.username();
      r.password = c.password();
      out.push_back(r);
    }
  });
  return out;
}

bool RelayPeerProbe::Offer(const std::string& type, bool fromSignalling, std::uint16_t port) {
  State& s = *state_;
  bool made = false;
  s.thread->BlockingCall([&] {
    cricket::Candidate c;
    c.set_component(1);
    c.set_protocol("udp");
    c.set_address(rtc::SocketAddress("127.0.0.1", port));
    c.set_type(type);
    c.set_username("peerUfragAbcdefg");
    c.set_password("peerPasswordAbcdefghijkl");
    c.set_priority(1000);
    // Stored even when the port refuses the offer; the queries then look up this address and may
    // report no connection.
    s.remote = c.address();
    made = s.port->CreateConnection(c, fromSignalling ? cricket::PortInterface::ORIGIN_MESSAGE
                                                      : cricket::PortInterface::ORIGIN_OTHER_PORT) != nullptr;
  });
  return made;
}

void RelayPeerProbe::Drain() {
  // A blocking call returns after the tasks queued ahead of it have run. Tasks posted by those
  // land behind it, so the further rounds give them their turn.
  for (int i = 0; i < 3; ++i) state_->thread->BlockingCall([] {});
}

void RelayPeerProbe::AdvanceMs(int ms) {
  // The clock moves in one jump, so advancing by 4000 makes both the 2000 ms and the 4000 ms check
  // due together.
  state_->clock.Advance(ms);
  Drain();
}

bool RelayPeerProbe::Alive() {
  return state_->thread->BlockingCall([&] { return state_->Conn() != nullptr; });
}

int RelayPeerProbe::ServerIndex() {
  return state_->thread->BlockingCall([&] {
    auto* c = state_->Conn();
    // -2 means no connection, apart from -1, which the connection itself uses for no server
    // selected.
    return c ? c->server_index() : -2;
  });
}

bool RelayPeerProbe::Connected() {
  return state_->thread->BlockingCall([&] {
    auto* c = state_->Conn();
    return c != nullptr && c->is_connected();
  });
}

int RelayPeerProbe::AcceptedPackets() {
  return state_->thread->BlockingCall([&] {
    auto* c = state_->Conn();
    return c ? c->accepted_packets() : -1;
  });
}

std::uint16_t RelayPeerProbe::SocketPort() {
  return state_->thread->BlockingCall([&]() -> std::uint16_t {
    auto* c = state_->Conn();
    return c && c->socket() ? c->socket()->GetLocalAddress().port() : 0;
  });
}

int RelayPeerProbe::SocketReceiveBuffer() {
  return state_->thread->BlockingCall([&] {
    auto* c = state_->Conn();
    // Stays -1 without a connection or socket. The system may report another size than was set;
    // Linux doubles it.
    int value = -1;
    if (c && c->socket()) c->socket()->GetOption(rtc::Socket::OPT_RCVBUF, &value);
    return value;
  });
}

void RelayPeerProbe::SetReceiveBuffer(int bytes) {
  // Reaches only sockets opened afterwards, so call it before Offer() or before a server switch.
  state_->thread->BlockingCall([&] { state_->port->SetOption(rtc::Socket::OPT_RCVBUF, bytes); });
}

}  // namespace vexa::transport
