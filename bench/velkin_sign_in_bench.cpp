// links: core_velkin velkin_test_servers
// Signing in to the Velkin network on loopback: from the session's Connect
// to its status online (the balancer's line, the server connection, Hello,
// the switch to TLS, the login and its answer), against, in turns in the
// same run, a bare client that connects to a loopback TLS server, completes
// the handshake and makes one round trip of a 44-byte frame.
// Counters: `session_ms`, `baseline_ms` per sign-in, `ratio` = session /
// baseline (goal_max_ratio 2).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/velkin_bench_rig.h"
#include "platform/net/stream_socket.h"
#include "tests/servers/test_pki.h"
#include "tests/support/null_root_dispatcher.h"

namespace {

using velkin_bench::Clock;

// One sign-in of a fresh session; the time until it is online, or a
// negative value when it did not get there.
double SessionSignIn(velkin_test::VelkinTestServer& server) {
  velkin_bench::RootQueue root;
  velkin_test::NullRootDispatcher dispatcher;
  XOBRA_VelkinOptions options = velkin_bench::OptionsFor(server);
  options.allowPlainLogin = false;
  auto session =
      std::make_shared<XOBRA_CVelkinIM>(velkin_bench::BenchLogin(), &dispatcher, root.queue.get(), options);
  const auto start = Clock::now();
  const bool online = velkin_bench::GoOnline(*session, root);
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  session->Disconnect();
  session.reset();
  return online ? took : -1;
}

// The baseline: TCP connect, TLS handshake (verifying the server against
// the test CA) and one 44-byte round trip.
double BareTlsRoundTrip(SSL_CTX* context, std::uint16_t port) {
  const auto start = Clock::now();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, fd);
  SSL_set_tlsext_host_name(ssl, "localhost");
  SSL_set1_host(ssl, "localhost");
  ok = ok && SSL_connect(ssl) == 1;
  char frame[kDwexHeaderSize] = {};
  ok = ok && SSL_write(ssl, frame, sizeof(frame)) == static_cast<int>(sizeof(frame));
  int got = 0;
  while (ok && got < static_cast<int>(sizeof(frame))) {
    const int n = SSL_read(ssl, frame + got, static_cast<int>(sizeof(frame)) - got);
    if (n <= 0) ok = false;
    got += n;
  }
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  SSL_shutdown(ssl);
  SSL_free(ssl);
  ::close(fd);
  return ok ? took : -1;
}

void BM_VelkinSignIn(benchmark::State& state) {
  velkin_test::TestPki pki;
  if (!pki.Ok()) {
    state.SkipWithError("the openssl tool could not make the test certificates");
    return;
  }
  platform::net::TlsSettings::SetAdditionalCaFile(pki.CaFile());
  velkin_test::VelkinTestServer server(pki.ServerCert(), pki.ServerKey(), 60000);
  server.SetScript(velkin_test::VelkinServerScript());
  const std::string cert = pki.ServerCert();
  const std::string key = pki.ServerKey();
  velkin_test::LoopbackServer tls(
      [cert, key](velkin_test::LoopbackConnection& c) {
        if (!c.StartTls(cert, key)) return;
        const std::string frame = c.Read(kDwexHeaderSize);
        if (frame.size() == kDwexHeaderSize) c.Write(frame);
        c.ReadToEnd();
      },
      60000);
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_load_verify_locations(context, pki.CaFile().c_str(), nullptr);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  double sessionTime = 0;
  double bareTime = 0;
  for (auto _ : state) {
    const double s = SessionSignIn(server);
    const double b = BareTlsRoundTrip(context, tls.Port());
    if (s < 0 || b < 0) {
      state.SkipWithError(s < 0 ? "the session did not sign in" : "the bare TLS round trip failed");
      break;
    }
    sessionTime += s;
    bareTime += b;
  }
  SSL_CTX_free(context);
  const double n = static_cast<double>(state.iterations());
  state.counters["session_ms"] = sessionTime / n * 1e3;
  state.counters["baseline_ms"] = bareTime / n * 1e3;
  state.counters["ratio"] = bareTime > 0 ? sessionTime / bareTime : 0;
  state.counters["goal_max_ratio"] = 2;
}
BENCHMARK(BM_VelkinSignIn)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
