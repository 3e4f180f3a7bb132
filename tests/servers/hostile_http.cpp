/*
 * Builds handlers that answer a request with a redirect, a false length, an unfinished chunk, a
 * trickle of bytes or a reset. Each returned lambda captures its arguments by value, so it can
 * outlive the call that made it and serve many connections.
 */
#include "tests/servers/hostile_http.h"

#include <sys/socket.h>

#include <chrono>
#include <thread>

namespace velkin_test::hostile {

namespace {

// Waits until the client leaves (or the server's I/O bound passes).
void Stall(LoopbackConnection& c) {
  // An empty read means a hang-up, an error or a time-out; data from the client restarts the wait.
  while (!c.ReadSome().empty()) {
  }
}

}  // namespace

HttpTestServer::Route RedirectTo(const std::string& location) {
  return [location](const HttpRequestRecord&) {
    return "HTTP/1.0 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
  };
}

HttpTestServer::Serve AnnounceLength(const std::string& announced, std::size_t sent, bool close) {
  return [announced, sent, close](const HttpRequestRecord&, LoopbackConnection& c) {
    // AnnounceLength("10", 3, true) promises ten bytes, sends "xxx" and closes.
    if (!c.Write("HTTP/1.0 200 OK\r\nContent-Length: " + announced + "\r\n\r\n" + std::string(sent, 'x'))) return;
    if (close) {
      c.Close();
      return;
    }
    Stall(c);
  };
}

HttpTestServer::Serve HugeChunk(const std::string& chunkSizeHex) {
  return [chunkSizeHex](const HttpRequestRecord&, LoopbackConnection& c) {
    if (!c.Write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunkSizeHex + "\r\nabcdef")) return;
    Stall(c);
  };
}

HttpTestServer::Serve Drip(int gapMs) {
  return [gapMs](const HttpRequestRecord&, LoopbackConnection& c) {
    const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'd');
    for (char byte : answer) {
      // A failed write ends the loop once the client is gone. With a gap of 10 ms the body alone
      // would take at least 1000 seconds.
      if (!c.Write(std::string(1, byte))) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    }
  };
}

HttpTestServer::Serve ResetAfterRequest() {
  return [](const HttpRequestRecord&, LoopbackConnection& c) {
    // Lingering switched on with zero seconds makes the close reset the connection, so it has to
    // be set before Close.
    linger hard{1, 0};
    ::setsockopt(c.Fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    c.Close();
  };
}

}  // namespace velkin_test::hostile
