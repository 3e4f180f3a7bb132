/*
 * Plays the sending side of a peer-to-peer file transfer over loopback, and a scripted proxy in
 * front of it. Accepted connections, those opened by ConnectTo and those relayed by the proxy all
 * run through the same Serve loop: a hello, its answer, then file requests until one side ends it.
 * Connections are served on separate threads, so the recorded texts and hellos are guarded by
 * lock_, while the scripts are read without it because nothing changes them after construction.
 */
#include "tests/servers/ft_peer_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace velkin_test {

namespace {

// A text up to its 0, without it; empty when the connection ended first.
std::string ReadText(LoopbackConnection& c) {
  // ReadUntil also returns what it has on a time-out, a hang-up or at the 4096-byte limit, so the
  // last byte decides whether the text is whole. A lone 0 gives an empty text as well, which Serve
  // treats as the end.
  std::string text = c.ReadUntil(std::string(1, '\0'), 4096);
  if (text.empty() || text.back() != '\0') return std::string();
  text.pop_back();
  return text;
}

void WritePieces(LoopbackConnection& c, const std::string& bytes, std::size_t piece) {
  if (piece == 0) {
    c.Write(bytes);
    return;
  }
  // 10 bytes with a piece of 4 go out as 4, 4 and 2, since substr clips the last one.
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    if (!c.Write(bytes.substr(at, piece))) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void PutLE32(std::string& out, std::uint32_t v) {
  // Lowest byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string FtProxyAnswer(std::uint32_t magic, std::uint32_t proto, std::uint32_t msg, std::uint32_t dlen) {
  std::string out;
  PutLE32(out, magic);
  PutLE32(out, proto);
  PutLE32(out, 0);  // seq
  PutLE32(out, msg);
  PutLE32(out, dlen);
  PutLE32(out, 0);  // from
  PutLE32(out, 0);  // fromport
  // The seven 32-bit fields above make 28 bytes; these 16 complete the 44-byte header.
  out.append(16, '\0');
  return out;
}

FtPeerTestServer::FtPeerTestServer(FtPeerScript script, int io_timeout_ms)
    : script_(std::move(script)),
      io_timeout_ms_(io_timeout_ms),
      server_([this](LoopbackConnection& c) { Serve(c); }, io_timeout_ms) {}

FtPeerTestServer::~FtPeerTestServer() {
  // New connections end first, then the shutdown wakes threads blocked on outgoing ones. The joins
  // happen outside the lock because Serve takes it to record a text.
  server_.StopListening();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> g(lock_);
    for (auto& c : outgoingConnections_) ::shutdown(c->Fd(), SHUT_RDWR);
    threads.swap(outgoing_);
  }
  for (auto& t : threads) t.join();
}

std::vector<std::string> FtPeerTestServer::Texts() {
  std::lock_guard<std::mutex> g(lock_);
  return texts_;
}

bool FtPeerTestServer::ConnectTo(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  auto connection = std::make_unique<LoopbackConnection>(fd, io_timeout_ms_);
  // The connection lives on the heap, so this pointer stays valid when the vector grows. The
  // vector keeps it until after the destructor has joined the thread.
  LoopbackConnection* raw = connection.get();
  std::lock_guard<std::mutex> g(lock_);
  outgoingConnections_.push_back(std::move(connection));
  outgoing_.emplace_back([this, raw] { Serve(*raw); });
  return true;
}

void FtPeerTestServer::Serve(LoopbackConnection& c) {
  const std::string hello = ReadText(c);
  if (hello.empty()) return;
  {
    std::lock_guard<std::mutex> g(lock_);
    texts_.push_back(hello);
  }
  if (script_.noHello) {
    c.Close();
    return;
  }
  const std::string answer = "KWX_FT_HELLO " + script_.login;
  // The terminator is built with a count, because a "\0" literal would append nothing.
  c.Write(answer + std::string(1, '\0'));
  for (;;) {
    const std::string request = ReadText(c);
    if (request.empty()) return;
    {
      std::lock_guard<std::mutex> g(lock_);
      texts_.push_back(request);
    }
    const std::string prefix = "KWX_FT_GET_FILE ";
    if (request.rfind(prefix, 0) != 0) return;
    auto file = script_.files.find(request.substr(prefix.size()));
    if (file == script_.files.end()) {
      c.Close();
      return;
    }
    std::string bytes = file->second;
    // The sign is tested before the cast, as -1 would turn into a huge size. For a 10-byte file, 4
    // sends four bytes and closes, while 10 or more sends it whole, extra bytes included.
    if (script_.closeAfterBytes >= 0 && static_cast<std::size_t>(script_.closeAfterBytes) < bytes.size()) {
      WritePieces(c, bytes.substr(0, static_cast<std::size_t>(script_.closeAfterBytes)), script_.pieceSize);
      c.Close();
      return;
    }
    WritePieces(c, bytes + script_.extraAfterFile, script_.pieceSize);
  }
}

FtProxyTestServer::FtProxyTestServer(FtProxyScript script, int io_timeout_ms)
    : script_(std::move(script)),
      server_(
          [this](LoopbackConnection& c) {
            const std::string hello = c.Read(60);
            {
              std::lock_guard<std::mutex> g(lock_);
              hellos_.push_back(hello);
            }
            // A short hello is recorded above but gets no answer.
            if (hello.size() != 60) return;
            WritePieces(c, script_.answer, script_.pieceSize);
            if (script_.closeAfterAnswer || !script_.peer) {
              // Keep the connection until the client has read the answer.
              c.ShutdownWrite();
              c.ReadToEnd();
              return;
            }
            // The peer serves on this proxy's worker thread and records the texts itself, so it
            // must outlive the proxy.
            script_.peer->Serve(c);
          },
          io_timeout_ms) {}

std::vector<std::string> FtProxyTestServer::Hellos() {
  std::lock_guard<std::mutex> g(lock_);
  return hellos_;
}

}  // namespace velkin_test
