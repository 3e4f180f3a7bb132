// links: core_tazu core_ft velkin_test_servers velkin_test_support
// Signing in to the Tazu network on loopback: a session with a login and
// password only (no stored token), from its Connect to its status online
// (the credentials' login over TLS, the session start, the first long poll
// and the permit/deny list), against, in turns in the same run, a bare
// client that connects to a loopback TLS server, completes the handshake and
// makes one round trip.
// Counters: `session_ms`, `baseline_ms` per sign-in, `ratio` = session /
// baseline (goal_max_ratio 2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/tls_round_trip.h"
#include "core/runtime/concurrency/message_executor.h"
#include "core/runtime/concurrency/message_queue.h"
#include "core/tazu/requests/qaro_permit_deny.h"
#include "core/tazu/requests/qaro_session_upkeep.h"
#include "core/tazu/tazu_im.h"
#include "platform/core/box.h"
#include "tests/support/null_root_dispatcher.h"
#include "tests/support/tazu_server_fixture.h"
#include "bench/private_data_root.h"

namespace {

using Clock = std::chrono::steady_clock;
using velkin_test::TazuReply;

// Notes whether the session has reported itself online.
class OnlineDispatcher : public velkin_test::NullRootDispatcher {
 public:
  std::int32_t OnSelfStatus(XOBRA_CIM*, const platform::Ref<GUI::CValueContainer>& c) override {
    auto status = c ? platform::try_unbox<std::int32_t>(c->GetValue(platform::String(u"status_id"))) : std::nullopt;
    if (status && *status == XOBRA_CIMUserStatus::kOnline) online = true;
    return 0;
  }
  bool online = false;
};

// One sign-in of a fresh session; seconds until it is online, negative
// when it did not get there within 10 s.
double SessionSignIn(const XOBRA_TazuSessionOptions& options) {
  XOBRA_CMessageExecutor executor;
  XOBRA_EVENT stop = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  XOBRA_CSemaphoreMessageQueue root(&executor, stop);
  OnlineDispatcher dispatcher;
  auto session = std::make_shared<XOBRA_CTazuIM>(tazu_test::MakeLogin("alice", "pw"), &dispatcher, &root, options);
  auto requested = std::make_shared<XOBRA_CIMUserStatus>(XOBRA_CIMUserStatus::kOnline, XOBRA_CString(), XOBRA_CString());
  const auto start = Clock::now();
  session->SetRequestedStatus(requested);
  session->Connect(std::make_shared<XOBRA_CIMUserStatus>(*requested));
  const auto end = start + std::chrono::seconds(10);
  while (!dispatcher.online && Clock::now() < end) {
    XOBRA_CMessage* message = nullptr;
    if (root.GetMessage(message, 10)) root.DispatchMessage(message);
  }
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  const bool online = dispatcher.online;
  session->Disconnect();
  session.reset();
  XOBRA_CMessage* message = nullptr;
  while (root.GetMessage(message, 0)) root.DispatchMessage(message);
  return online ? took : -1;
}

void BM_TazuSignIn(benchmark::State& state) {
  velkin_bench::UsePrivateDataRoot();
  tazu_test::TazuServerFixture fixture;
  if (!fixture.TlsReady()) {
    state.SkipWithError("the openssl tool could not make the test certificates");
    return;
  }
  auto& server = fixture.Server();
  // Connections stay open between requests, as the production servers' do.
  server.KeepConnections();
  const std::string fetch = server.HttpBase() + "/aim/fetchEvents?aimsid=S1";
  server.SetReply("/auth/clientLogin",
                  TazuReply::Xml(tazu_test::Data("<token><a>T1</a></token><sessionSecret>s1</sessionSecret>"
                                                 "<hostTime>1700000000</hostTime>")));
  server.SetReply("/aim/startSession",
                  TazuReply::Xml(tazu_test::Data("<aimsid>S1</aimsid><fetchBaseURL>" + fetch +
                                                 "</fetchBaseURL><wellKnownUrls><webApi>x</webApi></wellKnownUrls>")));
  // Every long poll answers at once with no events and asks for the next
  // one a minute later: the session does not poll again while measured.
  server.SetReply("/aim/fetchEvents",
                  TazuReply::Xml(tazu_test::Data("<fetchBaseURL>" + fetch +
                                                 "</fetchBaseURL><timeToNextFetch>60000</timeToNextFetch><events></events>")));
  server.SetReply(CQaroGetPermitDeny::kPath, TazuReply::Xml(tazu_test::Data("<pdMode>permitSome</pdMode>")));
  server.SetReply(CQaroSetState::kPath, TazuReply::Xml(tazu_test::Data()));
  server.SetReply(CQaroEndSession::kPath, TazuReply::Xml(tazu_test::Data()));
  XOBRA_TazuSessionOptions options = XOBRA_ReadTazuSessionOptions();
  options.armPackage = false;
  bench_tls::EchoServer tls(tazu_test::TazuServerFixture::Pki());
  bench_tls::MeasureSignIn(state, tls, [&] { return SessionSignIn(options); });
}
BENCHMARK(BM_TazuSignIn)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
