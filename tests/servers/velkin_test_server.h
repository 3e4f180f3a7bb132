// A loopback server of the Velkin network for tests: a balancer that answers
// every connection with one address line ("127.0.0.1:<port>\n") and a Dwex
// server that speaks the 44-byte-header framing, answers Hello with HelloAck,
// SwitchToSSL with Ok (then switches the connection to TLS with the given
// certificate) or Failure, and Login3 with LoginAck or LoginReject, as the
// test's script for that connection says. Every packet the server receives
// is logged (code, seq, body, whether it came over TLS, time), and a test
// can wait for packets. After the login the script's hook runs (send more
// packets, drop the connection ...); by default the server reads until the
// client closes, handing every other packet to the script's onPacket.
//
// Both listen on 127.0.0.1 with ephemeral ports. Threading: each connection
// runs on a thread of its own; the log and the scripts are guarded by one
// lock. The destructor shuts every connection down and joins.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/dwex/dwex_message.h"
#include "tests/servers/loopback_server.h"

namespace velkin_test {

struct VelkinPacket {
  dwex_packet_header_t header;
  std::string body;
  bool tls = false;
  int connection = 0;
  std::chrono::steady_clock::time_point at;
};

// One Dwex bytes form: 44-byte header (magic, protocol, seq, msg, dlen) and body.
std::string VelkinFrame(std::uint32_t msg, std::uint32_t seq, const std::string& body = std::string());

class VelkinTestServer;

class VelkinServerConnection {
 public:
  VelkinServerConnection(VelkinTestServer& server, LoopbackConnection& connection, int index)
      : server_(server), connection_(connection), index_(index) {}
  // The next packet (logged); nothing when the client closed or a frame was
  // cut short.
  std::optional<VelkinPacket> Read();
  bool Write(std::uint32_t msg, std::uint32_t seq, const std::string& body = std::string());
  bool WriteRaw(const std::string& bytes) { return connection_.Write(bytes); }
  bool StartTls();
  // Reads (and logs) until the client closes.
  void ReadToEnd();
  void Close() { connection_.Close(); }
  bool Tls() const { return tls_; }
  int Index() const { return index_; }

 private:
  VelkinTestServer& server_;
  LoopbackConnection& connection_;
  int index_;
  bool tls_ = false;
};

struct VelkinServerScript {
  enum class Tls { kOk, kFailure, kSilent };
  enum class Login { kAck, kReject, kSilent };
  bool helloAck = true;
  std::uint32_t pingPeriodSeconds = 30;
  Tls tls = Tls::kOk;
  // With kOk: bytes written in the same write as the Ok, before the TLS
  // handshake (plain bytes a peer must not take into the protected stream).
  std::string plainAfterTlsOk;
  Login login = Login::kAck;
  // When set, decides the answer to Login3 from its packet (the login and
  // the password's digest in the body) in place of `login`.
  std::function<Login(const VelkinPacket& login)> loginCheck;
  // Wait before the login answer.
  int loginDelayMs = 0;
  // How long the answer to the TLS switch request waits.
  int tlsSwitchDelayMs = 0;
  // Whole frames (VelkinFrame) written right after LoginAck, in order: the
  // contact list, the account information ...
  std::vector<std::string> afterLoginAck;
  // Runs after the login answer; by default the connection is read to its end.
  std::function<void(VelkinServerConnection&)> afterLogin;
  // Without afterLogin: called for every received packet that the script
  // does not answer itself (searches, status changes, test triggers ...);
  // it may answer with Write.
  std::function<void(VelkinServerConnection&, const VelkinPacket&)> onPacket;
};

class VelkinTestServer {
 public:
  // `certFile` / `keyFile`: the certificate the TLS switch presents.
  VelkinTestServer(std::string certFile, std::string keyFile, int ioTimeoutMs = 30000);
  ~VelkinTestServer();

  // "127.0.0.1:{port}" (the balancer), the form of the balancer setting.
  std::string BalancerAddress() const;
  std::uint16_t BalancerPort() const;
  std::uint16_t ServerPort() const;
  // The script of every connection from now on (connection index given).
  void SetScript(std::function<VelkinServerScript(int connection)> script);
  void SetScript(const VelkinServerScript& script) {
    SetScript([script](int) { return script; });
  }
  // The balancer's line instead of the server's address ("" = default).
  void SetBalancerLine(const std::string& line);

  std::vector<VelkinPacket> Packets() const;
  int Count(std::uint32_t msg) const;
  // Waits until at least `n` packets of `msg` were received.
  bool WaitForCount(std::uint32_t msg, int n, std::chrono::milliseconds timeout) const;
  int Connections() const;
  int BalancerConnections() const;

 private:
  friend class VelkinServerConnection;
  void Log(const VelkinPacket& packet);
  void Serve(LoopbackConnection& connection);

  std::string cert_;
  std::string key_;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<VelkinPacket> packets_;
  std::function<VelkinServerScript(int)> script_;
  std::string balancerLine_;
  int connections_ = 0;
  std::unique_ptr<LoopbackServer> server_;
  std::unique_ptr<LoopbackServer> balancer_;
};

}  // namespace velkin_test
