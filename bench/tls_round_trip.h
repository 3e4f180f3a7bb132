// The sign-in benchmarks' baseline: a bare client that connects to a
// loopback TLS server, completes the handshake (verifying the server against
// the test CA) and makes one round trip of a 44-byte frame; and the loop
// that measures a sign-in against it in turns.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>

#include "tests/servers/loopback_server.h"
#include "tests/servers/test_pki.h"

namespace bench_tls {

class EchoServer {
 public:
  explicit EchoServer(const velkin_test::TestPki& pki)
      : server_(
            [cert = pki.ServerCert(), key = pki.ServerKey()](velkin_test::LoopbackConnection& c) {
              if (!c.StartTls(cert, key)) return;
              const std::string frame = c.Read(kFrame);
              if (frame.size() == kFrame) c.Write(frame);
              c.ReadToEnd();
            },
            60000),
        context_(SSL_CTX_new(TLS_client_method())) {
    SSL_CTX_load_verify_locations(context_, pki.CaFile().c_str(), nullptr);
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
  }
  ~EchoServer() { SSL_CTX_free(context_); }
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  // Seconds for connect, handshake and the round trip; negative on failure.
  double RoundTrip() {
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server_.Port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, fd);
    SSL_set_tlsext_host_name(ssl, "localhost");
    SSL_set1_host(ssl, "localhost");
    ok = ok && SSL_connect(ssl) == 1;
    char frame[kFrame] = {};
    ok = ok && SSL_write(ssl, frame, sizeof(frame)) == static_cast<int>(sizeof(frame));
    int got = 0;
    while (ok && got < static_cast<int>(sizeof(frame))) {
      const int n = SSL_read(ssl, frame + got, static_cast<int>(sizeof(frame)) - got);
      if (n <= 0) ok = false;
      got += n;
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ::close(fd);
    return ok ? took : -1;
  }

 private:
  static constexpr std::size_t kFrame = 44;
  velkin_test::LoopbackServer server_;
  SSL_CTX* context_;
};

// Runs `signIn` (seconds, negative on failure) and a bare round trip in
// turns; counters `session_ms`, `baseline_ms`, `ratio` (goal_max_ratio 2).
inline void MeasureSignIn(benchmark::State& state, EchoServer& bare, const std::function<double()>& signIn) {
  double sessionTime = 0;
  double bareTime = 0;
  for (auto _ : state) {
    const double s = signIn();
    const double b = bare.RoundTrip();
    if (s < 0 || b < 0) {
      state.SkipWithError(s < 0 ? "the session did not sign in" : "the bare TLS round trip failed");
      return;
    }
    sessionTime += s;
    bareTime += b;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["session_ms"] = sessionTime / n * 1e3;
  state.counters["baseline_ms"] = bareTime / n * 1e3;
  state.counters["ratio"] = bareTime > 0 ? sessionTime / bareTime : 0;
  state.counters["goal_max_ratio"] = 2;
}

}  // namespace bench_tls
