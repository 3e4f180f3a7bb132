// A loopback sending peer of the own network's peer-to-peer file transfer,
// and a fake proxy in front of it.
//
// FtPeerTestServer listens on 127.0.0.1 (direct connections) and can also
// connect out to endpoints a receiver announced (ConnectTo). On every
// connection it waits for the receiver's hello ("KWX_FT_HELLO <login>" and
// a byte 0), answers with its own hello, then serves each
// "KWX_FT_GET_FILE <name>" with the raw bytes of that file (no framing).
// It misbehaves on demand (FtPeerScript): another hello, none, extra bytes
// after a file, a close in the middle, writes split into small pieces.
// Every text it received is recorded.
//
// FtProxyTestServer checks the proxy hello: it reads 60 bytes (the 44-byte
// header and the 16-byte session id), records them, writes a scripted
// answer (any bytes, optionally split), and when told to relays: it then
// serves the connection as the sending peer does.
//
// Every blocking call has a bound (the servers' I/O time-out); destructors
// stop and join everything.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/servers/loopback_server.h"

namespace velkin_test {

struct FtPeerScript {
  // The login in the peer's hello answer.
  std::string login = "buddy";
  // No hello answer: the connection is closed instead.
  bool noHello = false;
  // Files by name.
  std::map<std::string, std::string> files;
  // Bytes sent after each file's content (an overrun).
  std::string extraAfterFile;
  // Stop after this many bytes of a file and close (-1: never).
  long long closeAfterBytes = -1;
  // Write file data in pieces of this many bytes with a short pause (0: at once).
  std::size_t pieceSize = 0;
};

class FtPeerTestServer {
 public:
  explicit FtPeerTestServer(FtPeerScript script, int io_timeout_ms = 5000);
  ~FtPeerTestServer();

  std::uint16_t Port() const { return server_.Port(); }
  void StopListening() { server_.StopListening(); }
  int AcceptedCount() const { return server_.AcceptedCount(); }
  // Connects to 127.0.0.1:port on a thread of its own and serves there;
  // false when the connect failed (at once).
  bool ConnectTo(std::uint16_t port);
  // The texts received (without terminators), in order, all connections.
  std::vector<std::string> Texts();
  // Serves one connection (the proxy's relay uses it).
  void Serve(LoopbackConnection& c);

 private:
  FtPeerScript script_;
  int io_timeout_ms_;
  std::mutex lock_;
  std::vector<std::string> texts_;
  std::vector<std::thread> outgoing_;
  std::vector<std::unique_ptr<LoopbackConnection>> outgoingConnections_;
  LoopbackServer server_;
};

struct FtProxyScript {
  // Written after the 60 hello bytes arrived.
  std::string answer;
  // Write the answer in pieces of this many bytes (0: at once).
  std::size_t pieceSize = 0;
  // Close after the answer; otherwise relay to `peer` (when given).
  bool closeAfterAnswer = false;
  FtPeerTestServer* peer = nullptr;
};

class FtProxyTestServer {
 public:
  explicit FtProxyTestServer(FtProxyScript script, int io_timeout_ms = 5000);

  std::uint16_t Port() const { return server_.Port(); }
  // The hello bytes of each connection.
  std::vector<std::string> Hellos();

 private:
  FtProxyScript script_;
  std::mutex lock_;
  std::vector<std::string> hellos_;
  LoopbackServer server_;
};

// The 44-byte header of a proxy answer (little-endian fields).
std::string FtProxyAnswer(std::uint32_t magic, std::uint32_t proto, std::uint32_t msg, std::uint32_t dlen);

}  // namespace velkin_test
