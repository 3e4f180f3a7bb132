// links: core_velkin velkin_test_servers
// Signing in to the Velkin network on loopback: from the session's Connect
// to its status online (the balancer's line, the server connection, Hello,
// the switch to TLS, the login and its answer), against, in turns in the
// same run, a bare client that connects to a loopback TLS server, completes
// the handshake and makes one round trip of a 44-byte frame. One untimed
// sign-in comes first, so the trust store is built before either is timed.
// Counters: `session_ms`, `baseline_ms` per sign-in, `ratio` = session /
// baseline (goal_max_ratio 2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/tls_round_trip.h"
#include "bench/velkin_bench_rig.h"
#include "platform/net/stream_socket.h"
#include "tests/servers/test_pki.h"
#include "tests/support/null_root_dispatcher.h"
#include "bench/private_data_root.h"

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

void BM_VelkinSignIn(benchmark::State& state) {
  velkin_bench::UsePrivateDataRoot();
  velkin_test::TestPki pki;
  if (!pki.Ok()) {
    state.SkipWithError("the openssl tool could not make the test certificates");
    return;
  }
  platform::net::TlsSettings::SetAdditionalCaFile(pki.CaFile());
  velkin_test::VelkinTestServer server(pki.ServerCert(), pki.ServerKey(), 60000);
  server.SetScript(velkin_test::VelkinServerScript());
  bench_tls::EchoServer tls(pki);
  // One untimed sign-in first: the process's trust store (the system bundle,
  // built at the first TLS connection and again for this run's new test CA)
  // is set up before the turns, as the bare client's context is.
  if (SessionSignIn(server) < 0) {
    state.SkipWithError("the session did not sign in");
    return;
  }
  bench_tls::MeasureSignIn(state, tls, [&] { return SessionSignIn(server); });
}
BENCHMARK(BM_VelkinSignIn)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
