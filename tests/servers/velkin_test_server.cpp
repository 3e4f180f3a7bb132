/*
 * Plays the balancer and the Dwex server for a client: the balancer hands out the server's
 * address, and Serve then answers the hello, the TLS switch and the login as a per-connection
 * script says. After an answered login the script's callback, if set, takes over the connection
 * until it returns. Each packet read through VelkinServerConnection is logged under lock_ before
 * it is handled, and changed_ wakes the tests that count packets.
 */
#include "tests/servers/velkin_test_server.h"

#include <thread>

#include "platform/core/byte_order.h"

namespace velkin_test {

// The length field is taken from the body, so a frame always agrees with itself; an empty body
// gives a bare header.
std::string VelkinFrame(std::uint32_t msg, std::uint32_t seq, const std::string& body) {
  dwex_packet_header_t header;
  header.magic = kDwexMagic;
  header.proto = kDwexProtocolVersion;
  header.seq = seq;
  header.msg = msg;
  header.dlen = static_cast<std::uint32_t>(body.size());
  std::uint8_t bytes[kDwexHeaderSize];
  header.Store(bytes);
  return std::string(reinterpret_cast<const char*>(bytes), kDwexHeaderSize) + body;
}

std::optional<VelkinPacket> VelkinServerConnection::Read() {
  const std::string head = connection_.Read(kDwexHeaderSize);
  VelkinPacket packet;
  // A short read means that the peer closed or the wait ran out; it ends the conversation just
  // like a header that does not load.
  if (head.size() != kDwexHeaderSize ||
      !dwex_packet_header_t::Load(reinterpret_cast<const std::uint8_t*>(head.data()), head.size(), packet.header)) {
    return std::nullopt;
  }
  // Checked before the body is read, so a bad length cannot ask for a huge buffer. A body of
  // exactly 16777216 bytes still passes.
  if (packet.header.dlen > (1u << 24)) return std::nullopt;
  if (packet.header.dlen > 0) {
    packet.body = connection_.Read(packet.header.dlen);
    if (packet.body.size() != packet.header.dlen) return std::nullopt;
  }
  packet.tls = tls_;
  packet.connection = index_;
  packet.at = std::chrono::steady_clock::now();
  // Logged before the caller can answer, so a test woken by WaitForCount may run before the reply
  // is written.
  server_.Log(packet);
  return packet;
}

bool VelkinServerConnection::Write(std::uint32_t msg, std::uint32_t seq, const std::string& body) {
  return connection_.Write(VelkinFrame(msg, seq, body));
}

bool VelkinServerConnection::StartTls() {
  tls_ = connection_.StartTls(server_.cert_, server_.key_);
  return tls_;
}

void VelkinServerConnection::ReadToEnd() {
  // Packets read here are still logged, so tests can count what arrives while nothing is answered.
  while (Read()) {
  }
}

VelkinTestServer::VelkinTestServer(std::string certFile, std::string keyFile, int ioTimeoutMs)
    : cert_(std::move(certFile)), key_(std::move(keyFile)) {
  // Made before the balancer, whose callback asks this server for its port. The destructor takes
  // them down in the opposite order for the same reason.
  server_ = std::make_unique<LoopbackServer>([this](LoopbackConnection& c) { Serve(c); }, ioTimeoutMs);
  balancer_ = std::make_unique<LoopbackServer>(
      [this](LoopbackConnection& c) {
        std::string line;
        {
          std::lock_guard<std::mutex> g(lock_);
          line = balancerLine_;
        }
        // An empty line stands for the default, the real port of the server. A line set by a test
        // is sent as it is, so it has to bring its own line end.
        if (line.empty()) line = "127.0.0.1:" + std::to_string(server_->Port()) + "\n";
        c.Write(line);
        c.ShutdownWrite();
        c.ReadToEnd();
      },
      ioTimeoutMs);
}

VelkinTestServer::~VelkinTestServer() {
  balancer_.reset();
  server_.reset();
}

std::string VelkinTestServer::BalancerAddress() const {
  // The port is wrapped in braces: 5000 is written as {5000} after the host.
  return "127.0.0.1:{" + std::to_string(balancer_->Port()) + "}";
}
std::uint16_t VelkinTestServer::BalancerPort() const { return balancer_->Port(); }
std::uint16_t VelkinTestServer::ServerPort() const { return server_->Port(); }

// Applies to connections accepted afterwards; one already being served keeps the script it was
// given.
void VelkinTestServer::SetScript(std::function<VelkinServerScript(int)> script) {
  std::lock_guard<std::mutex> g(lock_);
  script_ = std::move(script);
}

void VelkinTestServer::SetBalancerLine(const std::string& line) {
  std::lock_guard<std::mutex> g(lock_);
  balancerLine_ = line;
}

void VelkinTestServer::Log(const VelkinPacket& packet) {
  {
    std::lock_guard<std::mutex> g(lock_);
    packets_.push_back(packet);
  }
  changed_.notify_all();
}

std::vector<VelkinPacket> VelkinTestServer::Packets() const {
  std::lock_guard<std::mutex> g(lock_);
  return packets_;
}

int VelkinTestServer::Count(std::uint32_t msg) const {
  std::lock_guard<std::mutex> g(lock_);
  int n = 0;
  for (const VelkinPacket& p : packets_) n += p.header.msg == msg ? 1 : 0;
  return n;
}

bool VelkinTestServer::WaitForCount(std::uint32_t msg, int n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> g(lock_);
  // Counts here instead of calling Count, which would lock the same mutex again. Packets of all
  // connections since the start are included, so earlier ones can satisfy the wait at once.
  return changed_.wait_for(g, timeout, [&] {
    int count = 0;
    for (const VelkinPacket& p : packets_) count += p.header.msg == msg ? 1 : 0;
    return count >= n;
  });
}

int VelkinTestServer::Connections() const {
  std::lock_guard<std::mutex> g(lock_);
  return connections_;
}

int VelkinTestServer::BalancerConnections() const { return balancer_->AcceptedCount(); }

void VelkinTestServer::Serve(LoopbackConnection& raw) {
  VelkinServerScript script;
  int index = 0;
  {
    std::lock_guard<std::mutex> g(lock_);
    index = connections_++;
    // Runs under lock_, so the script function must not call methods of this server that take the
    // lock. Indexes start at 0.
    if (script_) script = script_(index);
  }
  changed_.notify_all();
  VelkinServerConnection c(*this, raw, index);
  std::vector<std::uint8_t> ackBytes;
  // The acknowledgement is three little-endian numbers, the ping period first: a period of 2 gives
  // 02 00 00 00 and eight zero bytes.
  platform::bytes::AppendLE32(ackBytes, script.pingPeriodSeconds);
  platform::bytes::AppendLE32(ackBytes, 0);
  platform::bytes::AppendLE32(ackBytes, 0);
  const std::string helloAck(ackBytes.begin(), ackBytes.end());
  for (;;) {
    std::optional<VelkinPacket> packet = c.Read();
    if (!packet) return;
    const std::uint32_t seq = packet->header.seq;
    switch (packet->header.msg) {
      case DwexCode::kHello:
        if (script.helloAck) c.Write(DwexCode::kHelloAck, seq, helloAck);
        break;
      case DwexCode::kSwitchToSSL:
        if (script.tlsSwitchDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script.tlsSwitchDelayMs));
        if (script.tls == VelkinServerScript::Tls::kOk) {
          // The agreement has to leave in plain form before the handshake starts. Any extra plain
          // bytes are joined to it in one write, so they arrive ahead of the handshake.
          c.WriteRaw(VelkinFrame(DwexCode::kOk, seq) + script.plainAfterTlsOk);
          if (!c.StartTls()) return;
        } else if (script.tls == VelkinServerScript::Tls::kFailure) {
          c.Write(DwexCode::kFailure, seq);
        }
        break;
      case DwexCode::kLogin3: {
        if (script.loginDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script.loginDelayMs));
        // A login check, when set, takes the place of the fixed answer.
        const VelkinServerScript::Login answer = script.loginCheck ? script.loginCheck(*packet) : script.login;
        if (answer == VelkinServerScript::Login::kAck) {
          c.Write(DwexCode::kLoginAck, seq);
        } else if (answer == VelkinServerScript::Login::kReject) {
          c.Write(DwexCode::kLoginReject, seq);
        }
        if (answer == VelkinServerScript::Login::kAck) {
          for (const std::string& frame : script.afterLoginAck) c.WriteRaw(frame);
        }
        if (answer != VelkinServerScript::Login::kSilent) {
          // Also runs after a rejected login, so the callback has to find out for itself whether
          // the client was accepted. Without a callback the loop goes on, and a rejected client
          // can try again.
          if (script.afterLogin) {
            script.afterLogin(c);
            return;
          }
        }
        break;
      }
      default:
        // Gets every kind not handled above; without a callback such packets are logged and
        // dropped.
        if (script.onPacket) script.onPacket(c, *packet);
        break;
    }
  }
}

}  // namespace velkin_test
