// The Velkin session end to end against the loopback Velkin server: the
// login over TLS and its refusal, the reports to the GUI, reconnection,
// keep-alive pings, logout, the pending-request expiry and answer matching.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/dispatcher/logins/velkin_login.h"
#include "core/dwex/connection_packets.h"
#include "core/model/operation/base_operation_data.h"
#include "core/runtime/concurrency/message_executor.h"
#include "core/runtime/concurrency/message_queue.h"
#include "core/velkin/velkin_connection_thread.h"
#include "core/velkin/velkin_im.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "platform/net/connectivity.h"
#include "platform/net/stream_socket.h"
#include "platform/system/package.h"
#include "tests/core/velkin/velkin_session_harness.h"

namespace {

using namespace std::chrono_literals;
using velkin_test::VelkinServerScript;
using velkin_test::VelkinTestServer;

// One report to the GUI, flattened from its container when it arrives, so a test can compare plain
// values. All kinds share one vector in RecordingDispatcher, which is what lets tests check the
// order between kinds.
struct Report {
  enum Kind { kSelf, kLoggedOut, kContacts, kResult } kind;
  // -1 stands for a report without a status id; the optionals stay empty when the kind doesn't
  // carry the value.
  int status = -1;
  std::optional<int> error;
  std::optional<int> detail;
  std::optional<platform::Guid> request;
};

// Empty when the value under `key` can't be unboxed as a 32-bit integer, so "no error code" stays
// distinct from "error code 0". `c` is dereferenced unchecked and must not be null.
std::optional<int> IntValue(const IIMRootDispatcher::Container& c, const char16_t* key) {
  return platform::try_unbox<std::int32_t>(c->GetValue(platform::String(key)));
}

// Records four of the root dispatcher's reports and leaves the rest to NullRootDispatcher. Reports
// are delivered while a test pumps the queue, so a test sees nothing new in `reports` until it
// calls PumpUntil or PumpFor.
class RecordingDispatcher : public velkin_test::NullRootDispatcher {
 public:
  std::int32_t OnSelfStatus(XOBRA_CIM*, const Container& c) override {
    reports.push_back({Report::kSelf, IntValue(c, u"status_id").value_or(-1), IntValue(c, u"im_error_code"), {}, {}});
    return 0;
  }
  std::int32_t OnLoggedOut(XOBRA_CIM*, const Container& c) override {
    reports.push_back(
        {Report::kLoggedOut, -1, IntValue(c, u"im_error_code"), IntValue(c, u"im_error_detail"), {}});
    return 0;
  }
  // Only the arrival counts here: the container is ignored, and the entry marks where the contacts
  // came among the status reports.
  std::int32_t OnContactsStatuses(XOBRA_CIM*, const Container&) override {
    reports.push_back({Report::kContacts, -1, {}, {}, {}});
    return 0;
  }
  std::int32_t OnRequestResult(XOBRA_CIM*, const Container& c) override {
    Report r{Report::kResult, -1, {}, {}, {}};
    // The id ties the result to the GUI request that caused it; a result without one leaves
    // `request` empty and matches no id.
    r.request = platform::try_unbox<platform::Guid>(c->GetValue(platform::String(u"gui_request_id")));
    reports.push_back(r);
    return 0;
  }
  // Accessed on the test thread only (the test thread is the root thread).
  std::vector<Report> reports;
};

// A request whose expected answer runs a callback.
class ProbeRequest : public DwexMessage {
 public:
  // The answer is built with sequence number 0 because matching goes by the request's own number
  // and the answer's code.
  ProbeRequest(std::uint32_t code, std::uint32_t answerCode) : DwexMessage(code, NewSequenceNumber()) {
    auto answer = std::make_shared<DwexMessage>(answerCode, 0u);
    // The callback holds a bare `this`, so the probe has to stay alive for as long as its answer
    // can still be received.
    answer->SetReceivedCallback([this] { ++answered; });
    SetExpectedAnswer(answer);
  }
  int answered = 0;
};

// Runs the shared harness with the dispatcher above. That dispatcher has no Of or Count, so
// StartOnline, WaitReports and StartWithList can't be called from these tests: as template members
// they compile only when used. WaitOnline and HasSelf take their place.
class VelkinSessionTest : public velkin_test::BasicVelkinSessionHarness<RecordingDispatcher> {
 protected:
  // The script has to be in place before the session connects. Tests that need a different script
  // for each connection call SetScript with a function and then StartSession.
  void Start(VelkinServerScript script = {}) {
    server_->SetScript(script);
    StartSession();
  }
  // MakeSession hands `options_` to the session's constructor, so a test sets its options before
  // this call.
  void StartSession() {
    MakeSession();
    Connect();
  }

  // Searches the status reports from index `from` on. An empty `error` accepts any report with the
  // status, whatever its error; it doesn't ask for a report without one.
  bool HasSelf(int status, std::optional<int> error = std::nullopt, std::size_t from = 0) const {
    for (std::size_t i = from; i < dispatcher_.reports.size(); ++i) {
      const Report& r = dispatcher_.reports[i];
      if (r.kind == Report::kSelf && r.status == status && (!error || r.error == error)) return true;
    }
    return false;
  }
  // After a reconnect, pass the number of reports seen so far as `from`; otherwise the online
  // report of the first login satisfies the wait at once.
  bool WaitOnline(std::size_t from = 0) {
    return PumpUntil([&] { return HasSelf(XOBRA_CIMUserStatus::kOnline, std::nullopt, from); });
  }
  std::vector<std::uint32_t> Codes() const {
    std::vector<std::uint32_t> codes;
    for (const auto& p : server_->Packets()) codes.push_back(p.header.msg);
    return codes;
  }
};

TEST_F(VelkinSessionTest, LoginOverTlsGoesOnline) {
  Start();
  ASSERT_TRUE(WaitOnline());
  const std::vector<velkin_test::VelkinPacket> packets = server_->Packets();
  // Stops the test here on a short list, since the loop below indexes the first five packets.
  ASSERT_GE(packets.size(), 5u);
  const std::uint32_t expected[] = {DwexCode::kHello, DwexCode::kSwitchToSSL, DwexCode::kSetRealm,
                                    DwexCode::kCapabilities, DwexCode::kLogin3};
  // The switch request itself still travels in plain; the realm, the capabilities and the login
  // must all be protected.
  const bool tls[] = {false, false, true, true, true};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(packets[i].header.msg, expected[i]) << i;
    EXPECT_EQ(packets[i].tls, tls[i]) << i;
  }
  // The Hello as the wire carries it: the 44-byte header alone.
  EXPECT_EQ(packets[0].header.magic, 0xDEADBEEFu);
  EXPECT_EQ(packets[0].header.proto, 0x00010017u);
  EXPECT_EQ(packets[0].header.dlen, 0u);
  EXPECT_TRUE(packets[0].body.empty());
  // SwitchToSSL is answered under its own sequence number and recorded.
  EXPECT_EQ(session_->GetVelkinThread()->GetTlsSwitchSeq(), packets[1].header.seq);
  // connecting (with the error code), connecting again, the contacts, online.
  const auto& r = dispatcher_.reports;
  ASSERT_GE(r.size(), 4u);
  EXPECT_EQ(r[0].kind, Report::kSelf);
  EXPECT_EQ(r[0].status, XOBRA_CIMUserStatus::kConnecting);
  EXPECT_EQ(r[0].error, 0);
  EXPECT_EQ(r[1].status, XOBRA_CIMUserStatus::kConnecting);
  // The first connecting report carries error code 0, the second carries no code at all; the
  // optional keeps the two apart.
  EXPECT_FALSE(r[1].error.has_value());
  EXPECT_EQ(r[2].kind, Report::kContacts);
  EXPECT_EQ(r[3].status, XOBRA_CIMUserStatus::kOnline);
  EXPECT_EQ(session_->GetErrorCode(), 0);
}

TEST_F(VelkinSessionTest, RefusedTlsNeverSendsTheLoginInPlain) {
  VelkinServerScript script;
  script.tls = VelkinServerScript::Tls::kFailure;
  Start(script);
  ASSERT_TRUE(PumpUntil([&] {
    for (const Report& r : dispatcher_.reports) {
      if (r.kind == Report::kLoggedOut) return true;
    }
    return false;
  }));
  // A reference into the vector, so it is read only before the PumpFor below, which could add
  // reports and move the elements.
  const Report& out = dispatcher_.reports.back();
  EXPECT_EQ(out.error, XOBRA_CIM::kErrorConnection);
  EXPECT_EQ(out.detail, XOBRA_CVelkinIM::kDetailTlsRefused);
  EXPECT_TRUE(HasSelf(XOBRA_CIMUserStatus::kOffline, XOBRA_CIM::kErrorConnection));
  // Twice the harness's reconnect delay of 300 ms, so a session that wrongly retried would show a
  // second connection.
  PumpFor(600ms);
  EXPECT_EQ(server_->Count(DwexCode::kLogin3), 0);
  EXPECT_EQ(server_->Count(DwexCode::kSetRealm), 0);
  EXPECT_EQ(server_->Connections(), 1);  // no new attempt
}

// The server refuses TLS exactly as in the test before; only the option differs, so the login in
// plain is due to the option alone.
TEST_F(VelkinSessionTest, PlainLoginOnlyWhenTheSettingAllowsIt) {
  options_.allowPlainLogin = true;
  VelkinServerScript script;
  script.tls = VelkinServerScript::Tls::kFailure;
  Start(script);
  ASSERT_TRUE(WaitOnline());
  for (const auto& p : server_->Packets()) EXPECT_FALSE(p.tls);
  EXPECT_EQ(server_->Count(DwexCode::kLogin3), 1);
}

TEST_F(VelkinSessionTest, LoginRejectGoesOfflineWithoutReconnecting) {
  VelkinServerScript script;
  script.login = VelkinServerScript::Login::kReject;
  Start(script);
  // Waits until the logged-out report is the last one, which makes the entry at size - 2 the
  // report that came just before it.
  ASSERT_TRUE(PumpUntil([&] { return !dispatcher_.reports.empty() && dispatcher_.reports.back().kind == Report::kLoggedOut; }));
  const auto& r = dispatcher_.reports;
  ASSERT_GE(r.size(), 2u);
  EXPECT_EQ(r[r.size() - 2].kind, Report::kSelf);
  EXPECT_EQ(r[r.size() - 2].status, XOBRA_CIMUserStatus::kOffline);
  EXPECT_EQ(r[r.size() - 2].error, XOBRA_CIM::kErrorWrongCredentials);
  EXPECT_EQ(r.back().error, XOBRA_CIM::kErrorWrongCredentials);
  // Well past the 300 ms reconnect delay: wrong credentials must not lead to another attempt,
  // unlike a lost connection.
  PumpFor(800ms);
  EXPECT_EQ(server_->Connections(), 1);
  EXPECT_EQ(session_->GetCurrentStatus()->GetCode(), XOBRA_CIMUserStatus::kOffline);
}

TEST_F(VelkinSessionTest, ServerDropReconnectsAfterTheDelay) {
  // Atomic because the server's callback writes it while the test thread runs the session.
  std::atomic<long long> droppedAt{0};
  server_->SetScript([&](int index) {
    VelkinServerScript script;
    // Only the first connection is dropped; the second gets the default script, so its login can
    // complete.
    if (index == 0) {
      script.afterLogin = [&](velkin_test::VelkinServerConnection& c) {
        // Leaves the test time to see the online report and take `mark` before the offline report
        // of the drop can arrive.
        std::this_thread::sleep_for(100ms);
        droppedAt = std::chrono::steady_clock::now().time_since_epoch().count();
        c.Close();
      };
    }
    return script;
  });
  StartSession();
  ASSERT_TRUE(WaitOnline());
  const std::size_t mark = dispatcher_.reports.size();
  ASSERT_TRUE(PumpUntil([&] { return server_->Connections() >= 2; }));
  const auto reconnectedAt = std::chrono::steady_clock::now().time_since_epoch().count();
  // The drop is timed just before the close and the reconnect only after it was noticed, so the
  // measured gap can be longer than the real one but not shorter. A slow machine therefore can't
  // make this check fail.
  EXPECT_GE(std::chrono::steady_clock::duration(reconnectedAt - droppedAt.load()),
            std::chrono::milliseconds(options_.reconnectDelayMs));
  // Searching from `mark` skips the first login's online report.
  ASSERT_TRUE(WaitOnline(mark));
  // offline with error 3, connecting with error 3, two connecting reports
  // without it, then (after the new login) online.
  const auto& r = dispatcher_.reports;
  ASSERT_GE(r.size(), mark + 4);
  EXPECT_EQ(r[mark].status, XOBRA_CIMUserStatus::kOffline);
  EXPECT_EQ(r[mark].error, XOBRA_CIM::kErrorConnection);
  EXPECT_EQ(r[mark + 1].status, XOBRA_CIMUserStatus::kConnecting);
  EXPECT_EQ(r[mark + 1].error, XOBRA_CIM::kErrorConnection);
  EXPECT_EQ(r[mark + 2].status, XOBRA_CIMUserStatus::kConnecting);
  EXPECT_FALSE(r[mark + 2].error.has_value());
  EXPECT_EQ(r[mark + 3].status, XOBRA_CIMUserStatus::kConnecting);
  EXPECT_FALSE(r[mark + 3].error.has_value());
}

// A request with operation data that is still pending when the connection drops must be reported
// to the GUI as failed, under its own id.
TEST_F(VelkinSessionTest, ReconnectReportsPendingGuiRequestsFailed) {
  server_->SetScript([&](int index) {
    VelkinServerScript script;
    if (index == 0) {
      script.afterLogin = [](velkin_test::VelkinServerConnection& c) {
        // Waits for the request below, then drops the connection.
        c.Read();
        c.Close();
      };
    }
    return script;
  });
  StartSession();
  ASSERT_TRUE(WaitOnline());
  auto request = std::make_shared<DwexMessage>(DwexCode::kProfile, DwexMessage::NewSequenceNumber());
  const platform::Guid id = platform::Guid::NewGuid();
  request->SetOperationData(std::make_shared<XOBRA_CBaseOperationData>(id));
  // Registered before it is posted: the server closes as soon as it has read a packet, and a
  // request added later could miss the failure of that connection.
  session_->AddPendingRequest(session_->GetPendingRequests(), request);
  session_->PostToConnection(request);
  ASSERT_TRUE(PumpUntil([&] {
    for (const Report& r : dispatcher_.reports) {
      if (r.kind == Report::kResult && r.request == id) return true;
    }
    return false;
  }));
  EXPECT_TRUE(request->GetOperationData()->IsFailed());
}

TEST_F(VelkinSessionTest, PingsFollowTheHelloAckPeriodAndPauseWhileTrafficFlows) {
  // The keep-alive check reads the test clock, so the schedule is exact
  // however slowly the machine runs the session's threads.
  VelkinServerScript script;
  script.pingPeriodSeconds = 1;
  Start(script);
  ASSERT_TRUE(WaitOnline());
  constexpr std::int64_t kMs = platform::Clock::kTicksPerMillisecond;
  // Stops the test clock at the present time, so the period grows only through AdvanceForTest,
  // while PumpFor and PumpUntil still let the session's threads run.
  platform::ScopedTestClock clock(platform::Clock::NowTicks());
  auto sent = [&](std::uint32_t code) { return server_->Count(code); };
  // Traffic every 200 ms for 2 s: each packet restarts the period, no ping.
  const int profiles = sent(DwexCode::kProfile);
  // Ten steps of 200 ms make 2 s, twice the ping period. If a packet didn't restart the period, a
  // ping would fall due after the fifth step.
  for (int i = 0; i < 10; ++i) {
    platform::Clock::AdvanceForTest(200 * kMs);
    session_->PostToConnection(std::make_shared<DwexMessage>(DwexCode::kProfile, DwexMessage::NewSequenceNumber()));
    // Waiting for each packet before the next advance makes sure the period restarts at the
    // current test time.
    ASSERT_TRUE(PumpUntil([&] { return sent(DwexCode::kProfile) == profiles + i + 1; }, 4000ms)) << i;
  }
  PumpFor(200ms);  // several ticks of the keep-alive check
  EXPECT_EQ(sent(DwexCode::kPing), 0);
  const std::size_t before = server_->Packets().size();
  // Silence: the period (1 s) passes without a ping, a tick more brings one.
  platform::Clock::AdvanceForTest(1000 * kMs);
  // With a 50 ms check, 200 ms gives about four chances to ping. The silence now equals the period
  // exactly, which is not yet enough.
  PumpFor(200ms);
  EXPECT_EQ(sent(DwexCode::kPing), 0);
  platform::Clock::AdvanceForTest(1);
  // The exact count holds because the clock stands still: after this ping no time passes, so later
  // checks find nothing due.
  ASSERT_TRUE(PumpUntil([&] { return sent(DwexCode::kPing) == 1; }, 4000ms));
  // The ping itself restarts the period: the next comes a period later.
  platform::Clock::AdvanceForTest(1000 * kMs);
  PumpFor(200ms);
  EXPECT_EQ(sent(DwexCode::kPing), 1);
  platform::Clock::AdvanceForTest(1);
  ASSERT_TRUE(PumpUntil([&] { return sent(DwexCode::kPing) == 2; }, 4000ms));
  EXPECT_EQ(server_->Packets().size(), before + 2);  // the two pings, nothing else
}

TEST_F(VelkinSessionTest, PingPeriodZeroPingsAtEveryTick) {
  VelkinServerScript script;
  script.pingPeriodSeconds = 0;
  Start(script);
  ASSERT_TRUE(WaitOnline());
  // At one check every 50 ms, five pings need about 250 ms, which leaves ample room within the 2
  // s.
  EXPECT_TRUE(PumpUntil([&] { return server_->Count(DwexCode::kPing) >= 5; }, 2000ms));
}

// Anything sent between the TLS switch request and the handshake would be
// read as the start of the handshake: a ping period of zero must not slip a
// ping in while the server is slow to answer the switch.
TEST_F(VelkinSessionTest, NoPingBetweenTheTlsSwitchRequestAndTheHandshake) {
  VelkinServerScript script;
  script.pingPeriodSeconds = 0;
  // Holds the answer back for about twelve keep-alive checks of 50 ms, each of which would send a
  // ping if nothing held it back.
  script.tlsSwitchDelayMs = 600;
  Start(script);
  ASSERT_TRUE(WaitOnline());
  // Pings resume once the stream is protected.
  bool switchSeen = false;
  for (const auto& p : server_->Packets()) {
    if (p.header.msg == DwexCode::kSwitchToSSL) switchSeen = true;
    // Packets are walked in the order the server got them. A plain ping before the switch request
    // is allowed, and so is a ping under TLS after it.
    EXPECT_FALSE(switchSeen && p.header.msg == DwexCode::kPing && !p.tls) << "a plain ping followed the TLS switch request";
  }
  // Without this the loop would pass even if no switch request had been sent.
  EXPECT_TRUE(switchSeen);
}

TEST_F(VelkinSessionTest, GoingOfflineDuringTheReconnectDelayEndsAtOnce) {
  // Long enough that the call to go offline surely falls inside the delay, and five times the 1 s
  // limit checked below.
  options_.reconnectDelayMs = 5000;
  server_->SetScript([&](int index) {
    VelkinServerScript script;
    if (index == 0) script.afterLogin = [](velkin_test::VelkinServerConnection& c) { c.Close(); };
    return script;
  });
  StartSession();
  ASSERT_TRUE(WaitOnline());
  // The offline report with the connection error shows that the drop was noticed and the wait to
  // reconnect is next.
  ASSERT_TRUE(PumpUntil([&] { return HasSelf(XOBRA_CIMUserStatus::kOffline, XOBRA_CIM::kErrorConnection); }));
  const auto start = std::chrono::steady_clock::now();
  // Connecting with the offline status ends the session. It must cut the delay short: sleeping it
  // out would take nearly 5 s.
  session_->Connect(std::make_shared<XOBRA_CIMUserStatus>(XOBRA_CIMUserStatus::kOffline, XOBRA_CString(), XOBRA_CString()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
  EXPECT_EQ(session_->GetCurrentStatus()->GetCode(), XOBRA_CIMUserStatus::kOffline);
  // Still the one balancer connection of the first login, so no second attempt had begun.
  EXPECT_EQ(server_->BalancerConnections(), 1);
}

TEST_F(VelkinSessionTest, LogoutIsSentWhenGoingOffline) {
  Start();
  ASSERT_TRUE(WaitOnline());
  auto offline = std::make_shared<XOBRA_CIMUserStatus>(XOBRA_CIMUserStatus::kOffline, XOBRA_CString(), XOBRA_CString());
  session_->Connect(offline);
  // Waits on the server's side without running the root queue, so the logout must go out without
  // help from the test thread.
  EXPECT_TRUE(server_->WaitForCount(DwexCode::kLogout, 1, 3000ms));
  EXPECT_EQ(session_->GetCurrentStatus()->GetCode(), XOBRA_CIMUserStatus::kOffline);
}

TEST_F(VelkinSessionTest, LoginTimeoutIsAConnectionError) {
  options_.loginTimeoutMs = 300;
  VelkinServerScript script;
  // The server stays silent after the Hello, so only the login timeout of 300 ms can end the
  // attempt.
  script.helloAck = false;
  Start(script);
  ASSERT_TRUE(PumpUntil([&] { return HasSelf(XOBRA_CIMUserStatus::kOffline, XOBRA_CIM::kErrorConnection); }));
  // A timeout counts as a lost connection, so the session tries again, unlike after a rejected
  // login.
  ASSERT_TRUE(PumpUntil([&] { return server_->Connections() >= 2; }));
}

TEST_F(VelkinSessionTest, OversizedBodyLengthIsAConnectionFailure) {
  options_.maxBodyLength = 1024;
  server_->SetScript([&](int index) {
    VelkinServerScript script;
    if (index == 0) {
      script.afterLogin = [](velkin_test::VelkinServerConnection& c) {
        dwex_packet_header_t header;
        header.magic = kDwexMagic;
        header.proto = kDwexProtocolVersion;
        header.msg = DwexCode::kMessageStatus;
        // Four times the limit of 1024 set above. No body follows, so the session has to fail on
        // the header alone instead of waiting for the bytes.
        header.dlen = 4096;
        std::uint8_t bytes[kDwexHeaderSize];
        header.Store(bytes);
        c.WriteRaw(std::string(reinterpret_cast<const char*>(bytes), kDwexHeaderSize));
        // Keeps the server's end open until the session closes its own, so the failure can't come
        // from a drop by the server.
        c.ReadToEnd();
      };
    }
    return script;
  });
  StartSession();
  ASSERT_TRUE(WaitOnline());
  ASSERT_TRUE(PumpUntil([&] { return HasSelf(XOBRA_CIMUserStatus::kOffline, XOBRA_CIM::kErrorConnection); }));
}

TEST_F(VelkinSessionTest, LostNetworkIsAConnectionError) {
  Start();
  ASSERT_TRUE(WaitOnline());
  {
    // Reports no network while this block runs. The server keeps the connection open, so the error
    // comes from the connectivity state alone.
    platform::net::ScopedConnectivityForTest none(std::nullopt);
    ASSERT_TRUE(PumpUntil([&] { return HasSelf(XOBRA_CIMUserStatus::kOffline, XOBRA_CIM::kErrorConnection); }));
  }
}

TEST_F(VelkinSessionTest, BalancerLineWithoutLineFeedFails) {
  // 1100 digits and no line feed, so the line never completes and yields no server address.
  server_->SetBalancerLine(std::string(1100, '1'));
  Start();
  ASSERT_TRUE(PumpUntil([&] { return HasSelf(XOBRA_CIMUserStatus::kOffline, XOBRA_CIM::kErrorConnection); }));
  // Without an address from the balancer, the session must not reach the login server at all.
  EXPECT_EQ(server_->Connections(), 0);
}

TEST_F(VelkinSessionTest, PendingRequestExpiresBetweenTenAndElevenSeconds) {
  Start();
  ASSERT_TRUE(WaitOnline());
  options_ = session_->GetOptions();
  const std::int64_t t0 = platform::Clock::NowTicks();
  // The clock is stopped before the request is made, so its age counts from exactly `t0`.
  platform::ScopedTestClock clock(t0);
  auto request = std::make_shared<DwexMessage>(DwexCode::kProfile, DwexMessage::NewSequenceNumber());
  int timedOut = 0;
  request->SetTimeoutCallback([&] { ++timedOut; });
  session_->AddPendingRequest(session_->GetPendingRequests(), request);
  // An age of exactly 10 s is still within the limit; one tick more, set below, expires the
  // request. The sweep runs every 50 ms, so 200 ms covers about four.
  platform::Clock::SetForTest(t0 + 10 * platform::Clock::kTicksPerSecond);
  PumpFor(200ms);  // several sweeps
  EXPECT_EQ(timedOut, 0);
  platform::Clock::SetForTest(t0 + 10 * platform::Clock::kTicksPerSecond + 1);
  ASSERT_TRUE(PumpUntil([&] { return timedOut == 1; }, 2000ms));
  // Expiry also takes the request off the pending list, so a late answer finds nothing to match.
  EXPECT_EQ(session_->GetPendingRequests()->Peek(request->GetSeq()), nullptr);
}

// Feeds packets straight into OnPacketReceived; the request is registered but never posted, so the
// server can't answer it. The same request stays pending through the three mismatches, and only
// the last packet completes it.
TEST_F(VelkinSessionTest, AnswerMatchingBySequenceAndCode) {
  Start();
  ASSERT_TRUE(WaitOnline());
  // Sets just the fields matching looks at, along with the magic; the bodies passed along are
  // empty.
  auto header = [](std::uint32_t msg, std::uint32_t seq) {
    auto h = std::make_shared<dwex_packet_header_t>();
    h->magic = kDwexMagic;
    h->msg = msg;
    h->seq = seq;
    return h;
  };
  auto request = std::make_shared<ProbeRequest>(DwexCode::kSMS, DwexCode::kSMSAck);
  session_->AddPendingRequest(session_->GetPendingRequests(), request);
  // Right sequence, wrong code: nothing completes.
  session_->OnPacketReceived(header(DwexCode::kProfile, request->GetSeq()), {});
  EXPECT_EQ(request->answered, 0);
  // The discarded code is dropped even with a pending request.
  session_->OnPacketReceived(header(DwexCode::kDiscarded, request->GetSeq()), {});
  EXPECT_EQ(request->answered, 0);
  // Right code, wrong sequence: no answer object; unknown code, dropped.
  session_->OnPacketReceived(header(DwexCode::kSMSAck, request->GetSeq() + 1), {});
  EXPECT_EQ(request->answered, 0);
  session_->OnPacketReceived(header(DwexCode::kSMSAck, request->GetSeq()), {});
  // Exactly one: the matching packet ran the callback once, and none of the earlier ones did.
  EXPECT_EQ(request->answered, 1);
}

// CreatePacket picks the class by the code alone and returns null for a code it doesn't build.
// Adding a code to the factory means adding it here too.
TEST(VelkinPacketFactoryTest, KnownCodesAndTheirClasses) {
  struct Case {
    std::uint32_t msg;
    bool built;
  };
  const Case cases[] = {{0x1002, true},  {0x1004, true},  {0x1005, true},  {0x1009, true},  {0x1012, true},
                        {0x101D, true},  {0x1087, true},  {0x1088, true},  {0x100F, true},  {0x1037, true},
                        {0x1015, true},  {0x1028, true},  {0x1063, true},  {0x101C, true},  {0x101A, true},  {0x1021, true},
                        {0x1098, true},  {0x1001, false}, {0x1006, false}, {0x1008, false}, {0x1102, false}};
  for (const Case& c : cases) {
    auto h = std::make_shared<dwex_packet_header_t>();
    h->msg = c.msg;
    DwexMessagePtr packet = XOBRA_CVelkinIM::CreatePacket(h);
    EXPECT_EQ(packet != nullptr, c.built) << std::hex << c.msg;
    if (packet) {
      // The packet built must carry the code it was asked for, which catches a code mapped to the
      // wrong class.
      EXPECT_EQ(packet->GetCode(), c.msg);
    }
  }
  EXPECT_TRUE(XOBRA_CVelkinIM::IsFactoryCode(0x1037));
  EXPECT_FALSE(XOBRA_CVelkinIM::IsFactoryCode(0x1102));
}

TEST(VelkinPackageTest, OnlyArmIsArm) {
  using platform::system::ProcessorArchitecture;
  // Only 5 may pass. The value 7 has every bit of 5 set and must still fail, so a bit test in
  // place of a comparison would show here.
  const std::pair<std::int32_t, bool> cases[] = {{5, true},  {0, false},  {9, false},     {11, false},
                                                 {12, false}, {14, false}, {0xFFFF, false}, {7, false}};
  for (const auto& [value, arm] : cases) {
    EXPECT_EQ(IsArmPackage(static_cast<ProcessorArchitecture>(value)), arm) << value;
  }
}

TEST(VelkinOptionsTest, BalancerHostIsTheCertificateName) {
  EXPECT_EQ(XOBRA_VelkinAddressHost(u"balancer.velkin.net:{2042;443}"), XOBRA_CString(u"balancer.velkin.net"));
  EXPECT_EQ(XOBRA_VelkinAddressHost(u"127.0.0.1:{5000}"), XOBRA_CString(u"127.0.0.1"));
  // The colons inside the brackets belong to the address, so the port can't be found by cutting at
  // the first colon.
  EXPECT_EQ(XOBRA_VelkinAddressHost(u"tcp://[::1]:2042"), XOBRA_CString(u"::1"));
  // A fresh object, since the harness overrides several options; its login timeout, for one, is
  // 5000 instead of the default 10000.
  XOBRA_VelkinOptions defaults;
  EXPECT_EQ(defaults.balancerAddress, XOBRA_CString(u"balancer.velkin.net:{2042;443}"));
  EXPECT_FALSE(defaults.allowPlainLogin);
  EXPECT_EQ(defaults.loginTimeoutMs, 10000);
}

}  // namespace
