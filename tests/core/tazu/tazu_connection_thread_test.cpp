// The Tazu connection thread against the Tazu test server with shortened
// pauses: the login state machine, permit/deny first, the event thread's
// start and stop, network loss and return, logout while stopping, and
// retries without end.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/concurrency/message_executor.h"
#include "core/runtime/concurrency/message_queue.h"
#include "core/tazu/qarotype/permit_deny.h"
#include "core/tazu/requests/qaro_permit_deny.h"
#include "core/tazu/requests/qaro_session_upkeep.h"
#include "core/tazu/tazu_connection_thread.h"
#include "platform/net/connectivity.h"
#include "platform/net/network_information.h"
#include "tests/core/tazu/tazu_session_harness.h"

namespace tazu_connection_thread_test {
namespace {

using namespace std::chrono_literals;
using tazu_test::N;
using tazu_test::U;
using tazu_test::Data;
using velkin_test::TazuReply;
using velkin_test::TazuTestServer;

// Records every report the thread posts to its session.
class RecordingSession : public ITazuSessionEvents {
 public:
  // Every reported login record is kept, not just the latest, so a test can look back through the
  // history. The search for an emptied token relies on each report bringing a record of its own:
  // one object changed later would show only its last token.
  void OnLoginDataChanged(std::shared_ptr<XOBRA_CTazuLogin> login) override {
    Add("login");
    logins.push_back(login);
  }
  void OnQaroError(std::shared_ptr<IMStat::QaroError>) override { Add("qaroError"); }
  // The code becomes part of the event's name, so a test waits for one exact failure such as
  // "connectionError 6". Has("connectionError") without a code matches nothing.
  void OnConnectionError(std::int32_t code) override { Add("connectionError " + std::to_string(code)); }
  void OnWrongCredentials() override { Add("wrongCredentials"); }
  void OnRateLimited() override { Add("rateLimited"); }
  void NotifyStatusChanged() override { Add("statusChanged"); }
  void NotifyContactsStatuses() override { Add("contactsStatuses"); }
  void OnPermitDeny(std::shared_ptr<qarotype::PDResultsGet> lists) override {
    Add("permitDeny");
    this->lists = lists;
  }
  void OnBuddyList(std::shared_ptr<qarotype::BuddyListEvent>) override { Add("buddyList"); }
  void OnPresence(std::shared_ptr<qarotype::BuddyListEvent> event) override {
    Add("presence");
    presence = event;
  }
  void OnMyInfo(std::shared_ptr<qarotype::MyInfoEvent>) override { Add("myInfo"); }
  void OnIM(std::shared_ptr<qarotype::IMEvent> event) override {
    Add("im");
    im = event;
  }
  void OnOfflineIM(std::shared_ptr<qarotype::OfflineIMEvent>) override { Add("offlineIM"); }
  void OnTyping(std::shared_ptr<qarotype::TypingEvent>) override { Add("typing"); }
  void OnUserAddedToBuddyList(std::shared_ptr<qarotype::UserAddedToBuddyListEvent>) override {
    Add("userAdded");
  }
  void OnWebRtcMessage(std::shared_ptr<qarotype::WebRtcMessage>) override { Add("webrtc"); }

  // Compares whole strings, so the number counted is that of identical reports, with the code
  // included for connection errors.
  int Count(const std::string& what) const {
    int n = 0;
    for (const auto& e : events)
      if (e == what) ++n;
    return n;
  }
  bool Has(const std::string& what) const { return Count(what) > 0; }
  // Reports other than login records, in order.
  std::vector<std::string> Reports() const {
    // Login records and qaroError are left out because they can accompany any outcome. A refused
    // permit/deny read also reports a changed login, yet its test can still compare the whole list
    // with the single entry "connectionError 6".
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e != "login" && e != "qaroError") out.push_back(e);
    return out;
  }

  // Nothing here is locked, so the reports must run on the same thread that reads these fields.
  // That is why the tests pump before they look: a report still waiting to be delivered is not
  // visible here.
  std::vector<std::string> events;
  std::vector<std::shared_ptr<XOBRA_CTazuLogin>> logins;
  std::shared_ptr<qarotype::PDResultsGet> lists;
  std::shared_ptr<qarotype::BuddyListEvent> presence;
  std::shared_ptr<qarotype::IMEvent> im;

 private:
  void Add(const std::string& e) { events.push_back(e); }
};

// Login builds the record to start from, Start launches the thread with it, and StartOk and
// LoginOk are the server's good answers. A test sets its replies and options before Start, then
// pumps until a request or a report shows how far the thread got.
class TazuConnectionThreadTest : public tazu_test::TazuThreadHarness<RecordingSession> {
 protected:
  void SetUp() override {
    TazuThreadHarness::SetUp();
    // A skip raised in the base SetUp only returns from that function, so it has to be checked
    // here before the setup goes on.
    if (IsSkipped()) return;
    tazu_test::ShortPauses(options_);
  }

  // The session id goes both into aimsid and into the fetch address, so later requests can be
  // recognised by it. A stored session uses "STORED" instead, which tells the two origins apart.
  std::string StartOk(const std::string& sid = "S1") {
    return Data("<aimsid>" + sid + "</aimsid><fetchBaseURL>" + FetchUrl(sid) +
                "</fetchBaseURL><wellKnownUrls><webApi>x</webApi></wellKnownUrls>");
  }
  // The default token differs from the stored "T1", so the parameter "a" of a session start shows
  // whether it used the stored token or the one won by the password.
  static std::string LoginOk(const std::string& token = "T2") {
    return Data("<token><a>" + token + "</a></token><sessionSecret>secret</sessionSecret><hostTime>1700000000</hostTime>");
  }

  // With a token the record holds "T1", with or without the stored session. Without one the
  // session must be set by hand, fetch address and id together. With both flags false only the
  // login and password remain, so the thread has to begin with a client login.
  std::shared_ptr<XOBRA_CTazuLogin> Login(bool token, bool storedSession) {
    if (token) return TokenLogin("user", "pw", storedSession ? "STORED" : "");
    auto login = tazu_test::MakeLogin("user", "pw");
    if (storedSession) login->SetSession(U(FetchUrl("STORED")), U("STORED"));
    return login;
  }

  // A previousFailure other than 0 stands for a connection that ended badly before. The test that
  // passes 3 expects the thread to pause before its first request.
  void Start(std::shared_ptr<XOBRA_CTazuLogin> login, std::int32_t previousFailure = 0) {
    StartThread(session_, std::move(login), previousFailure);
  }
};

// A stored session skips both login steps: the first request is already the permit/deny read, and
// the fetch follows it.
TEST_F(TazuConnectionThreadTest, StoredSessionIsUsedAndStopEndsTheLongPollPromptly) {
  Start(Login(true, true));
  ASSERT_TRUE(PumpUntil(Requested("/aim/fetchEvents")));
  // The fetch request reaching the server does not mean that the permit/deny report has been
  // delivered to the session, so each is waited for separately.
  ASSERT_TRUE(PumpUntil([this] { return session_->Has("permitDeny"); }));
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/preference/getPermitDeny", "/aim/fetchEvents"}));
  const auto requests = server_.Requests();
  EXPECT_EQ(requests[0].Param("aimsid"), "STORED");
  EXPECT_EQ(requests[1].Param("aimsid"), "STORED");
  // The vectors are compared element by element, so an added, missing or reordered parameter fails
  // the test.
  EXPECT_EQ(requests[1].ParamNames(), (std::vector<std::string>{"f", "r", "timeout", "peek", "aimsid", "seqNum"}));
  EXPECT_EQ(N(session_->lists->pdMode), "permitSome");

  const auto before = std::chrono::steady_clock::now();
  // Stop has to break off the long poll instead of waiting for its answer. The limit of two
  // seconds covers the whole call, the event thread's end included.
  thread_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  // Checked straight after Stop with no further wait: when Stop returns, the event thread must
  // already be gone.
  EXPECT_FALSE(thread_->HasEventThread());
}

// A 401 on the permit/deny read means the stored session is no good, so its id and fetch address
// are cleared while the token stays for the next session start. The event stream must not be
// opened at all.
TEST_F(TazuConnectionThreadTest, PermitDenyFailureForgetsTheStoredSessionAndReports) {
  server_.SetReply(CQaroGetPermitDeny::kPath, TazuReply::Xml(TazuTestServer::Envelope(401)));
  Start(Login(true, true));
  ASSERT_TRUE(PumpUntil([this] { return session_->Has("connectionError 6"); }));
  // Gives the login record and any surplus report time to arrive. Without this wait the exact
  // comparison at the end could pass before a second report came.
  Pump(100ms);
  ASSERT_FALSE(session_->logins.empty());
  EXPECT_TRUE(session_->logins.back()->GetAimSessionId().IsEmpty());
  EXPECT_TRUE(session_->logins.back()->GetFetchUrl().IsEmpty());
  EXPECT_EQ(N(session_->logins.back()->GetToken()), "T1");
  EXPECT_EQ(PathCount("/aim/fetchEvents"), 0);
  EXPECT_EQ(session_->Reports(), (std::vector<std::string>{"connectionError 6"}));
}

TEST_F(TazuConnectionThreadTest, RefusedStoredTokenLeadsToClientLoginThenSessionStart) {
  // Queued replies are used up in order, one for each request, while SetReply gives a standing
  // answer. Here the first session start is refused and the second accepted.
  server_.Queue("/aim/startSession", TazuReply::Xml(TazuTestServer::Envelope(401)));
  server_.Queue("/aim/startSession", TazuReply::Xml(StartOk()));
  server_.SetReply("/auth/clientLogin", TazuReply::Xml(LoginOk()));
  Start(Login(true, false));
  ASSERT_TRUE(PumpUntil(Requested("/aim/fetchEvents")));
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/aim/startSession", "/auth/clientLogin", "/aim/startSession",
                                               "/preference/getPermitDeny", "/aim/fetchEvents"}));
  const auto requests = server_.Requests();
  // The indexes follow the path list above: 0 is the refused start with T1, 2 the start with the
  // new T2, and 3 the permit/deny read under the session S1.
  EXPECT_EQ(requests[0].Param("a"), "T1");
  EXPECT_EQ(requests[2].Param("a"), "T2");
  EXPECT_EQ(requests[3].Param("aimsid"), "S1");
  // The login records are read only after permitDeny has been delivered, since the fetch request
  // alone does not show that the session has received its reports.
  ASSERT_TRUE(PumpUntil([this] { return session_->Has("permitDeny"); }));
  // The refused token was forgotten and saved, then the new one.
  bool sawEmpty = false;
  // The whole history is searched because the last record already holds T2. The emptied token can
  // only be found in an earlier one.
  for (const auto& l : session_->logins) sawEmpty = sawEmpty || l->GetToken().IsEmpty();
  EXPECT_TRUE(sawEmpty);
  EXPECT_EQ(N(session_->logins.back()->GetToken()), "T2");
  EXPECT_EQ(N(session_->logins.back()->GetAimSessionId()), "S1");
  EXPECT_FALSE(session_->Has("wrongCredentials"));
}

// The password gets one try. T1 is refused, the client login brings T2, and when T2 is refused as
// well the thread reports wrong credentials and stops trying.
TEST_F(TazuConnectionThreadTest, SecondRefusalIsOneWrongCredentialsReport) {
  server_.SetReply("/aim/startSession", TazuReply::Xml(TazuTestServer::Envelope(401)));
  server_.SetReply("/auth/clientLogin", TazuReply::Xml(LoginOk()));
  Start(Login(true, false));
  ASSERT_TRUE(PumpUntil([this] { return session_->Has("wrongCredentials"); }));
  // Time for a further attempt or a second report to show up. Both comparisons below are exact, so
  // either would fail them.
  Pump(200ms);
  EXPECT_EQ(session_->Reports(), (std::vector<std::string>{"wrongCredentials"}));
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/aim/startSession", "/auth/clientLogin", "/aim/startSession"}));
}

// A 408 must not count as a refusal. The starts answer 408, 401 and success: if the time-out were
// counted, the 401 would look like the second refusal and end in wrongCredentials without the
// password being tried.
TEST_F(TazuConnectionThreadTest, RefusalAfterATimeOutStillTriesThePassword) {
  server_.Queue("/aim/startSession", TazuReply::Xml(TazuTestServer::Envelope(408)));
  server_.Queue("/aim/startSession", TazuReply::Xml(TazuTestServer::Envelope(401)));
  server_.Queue("/aim/startSession", TazuReply::Xml(StartOk()));
  server_.SetReply("/auth/clientLogin", TazuReply::Xml(LoginOk()));
  Start(Login(true, false));
  ASSERT_TRUE(PumpUntil(Requested("/aim/fetchEvents")));
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/aim/startSession", "/aim/startSession", "/auth/clientLogin",
                                               "/aim/startSession", "/preference/getPermitDeny",
                                               "/aim/fetchEvents"}));
  EXPECT_FALSE(session_->Has("wrongCredentials"));
}

TEST_F(TazuConnectionThreadTest, Status440LogsInAgainAtOnce) {
  // Pauses longer than the whole wait: the new login must come without one.
  options_.retryPauseMs = 60000;
  options_.otherStatusPauseMs = 60000;
  // Unlike 408, which repeats the same token, 440 leads straight to a client login, and the
  // session start after it is answered with success.
  server_.Queue("/aim/startSession", TazuReply::Xml(TazuTestServer::Envelope(440)));
  server_.Queue("/aim/startSession", TazuReply::Xml(StartOk()));
  server_.SetReply("/auth/clientLogin", TazuReply::Xml(LoginOk()));
  const auto before = std::chrono::steady_clock::now();
  Start(Login(true, false));
  ASSERT_TRUE(PumpUntil(Requested("/aim/fetchEvents")));
  // The limit is a third of either pause, so one pause of 60000 ms is enough to fail, while a slow
  // machine still has 20 seconds for the five requests.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 20000ms);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/aim/startSession", "/auth/clientLogin", "/aim/startSession",
                                               "/preference/getPermitDeny", "/aim/fetchEvents"}));
}

// A 607 ends the attempts. The reply is a standing one, so a retry would be answered the same way
// and show up as a second path or a second report.
TEST_F(TazuConnectionThreadTest, Status607IsRateLimitedAndSilent) {
  server_.SetReply("/aim/startSession", TazuReply::Xml(TazuTestServer::Envelope(607)));
  Start(Login(true, false));
  ASSERT_TRUE(PumpUntil([this] { return session_->Has("rateLimited"); }));
  Pump(200ms);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/aim/startSession"}));
  EXPECT_EQ(session_->Reports(), (std::vector<std::string>{"rateLimited"}));
}

TEST_F(TazuConnectionThreadTest, Status408RetriesTheSameTokenWithoutEnd) {
  server_.Queue("/aim/startSession", TazuReply::Xml(TazuTestServer::Envelope(408)));
  server_.Queue("/aim/startSession", TazuReply::Xml(TazuTestServer::Envelope(408)));
  server_.Queue("/aim/startSession", TazuReply::Xml(StartOk()));
  Start(Login(true, false));
  ASSERT_TRUE(PumpUntil(Requested("/aim/fetchEvents")));
  const auto requests = server_.Requests();
  // An ASSERT, because the loop below indexes the first three requests. With fewer in the list it
  // would read past the end.
  ASSERT_EQ(PathCount("/aim/startSession"), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(requests[i].Param("a"), "T1");
  thread_->Stop();

  // Always 408: the same token again after every pause, reporting nothing,
  // until the stop.
  server_.SetReply("/aim/startSession", TazuReply::Xml(TazuTestServer::Envelope(408)));
  // A fresh recorder, since the first run has already left reports such as permitDeny in the old
  // one and the check at the end expects none.
  session_ = std::make_shared<RecordingSession>();
  // The server's log goes on across both runs, so its length now marks where the second run
  // begins. If the first run left 5 requests, the wait below ends at 10 and the loop starts at
  // index 5.
  const std::size_t sent = server_.RequestCount();
  Start(Login(true, false));
  ASSERT_TRUE(PumpUntil([&] { return server_.RequestCount() >= sent + 5; }));
  thread_->Stop();
  // Taken after Stop, when no request can be added, so the loop covers the whole second run,
  // including any sent after the fifth.
  const auto all = server_.Requests();
  for (std::size_t i = sent; i < all.size(); ++i) {
    EXPECT_EQ(all[i].path, "/aim/startSession");
    EXPECT_EQ(all[i].Param("a"), "T1");
  }
  // Delivers what the thread posted before it stopped. Without it the list would be empty even if
  // reports were waiting.
  Pump(50ms);
  EXPECT_TRUE(session_->Reports().empty());
}

// A client login that fails without a report pauses, and the session start
// is still sent (without a token it is refused, which leads to a new client
// login); the passes go on until the login succeeds.
TEST_F(TazuConnectionThreadTest, FailedClientLoginStillSendsTheSessionStart) {
  // Both logins that time out are followed by a session start without a token, which gets the
  // queued 401. The third login then meets the standing reply and brings T2, and the third start
  // succeeds.
  server_.Queue("/auth/clientLogin", TazuReply::Xml(TazuTestServer::Envelope(408)));
  server_.Queue("/auth/clientLogin", TazuReply::Xml(TazuTestServer::Envelope(408)));
  server_.SetReply("/auth/clientLogin", TazuReply::Xml(LoginOk()));
  server_.Queue("/aim/startSession", TazuReply::Xml(TazuTestServer::Envelope(401)));
  server_.Queue("/aim/startSession", TazuReply::Xml(TazuTestServer::Envelope(401)));
  server_.SetReply("/aim/startSession", TazuReply::Xml(StartOk()));
  Start(Login(false, false));
  ASSERT_TRUE(PumpUntil(Requested("/aim/fetchEvents")));
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/auth/clientLogin", "/aim/startSession", "/auth/clientLogin",
                                               "/aim/startSession", "/auth/clientLogin", "/aim/startSession",
                                               "/preference/getPermitDeny", "/aim/fetchEvents"}));
  const auto requests = server_.Requests();
  // Index 1 is the start after the first failed login, when there is no token yet. Index 5 is the
  // third start, the first one to carry T2.
  EXPECT_EQ(requests[1].Param("a"), "");
  EXPECT_EQ(requests[5].Param("a"), "T2");
  ASSERT_TRUE(PumpUntil([this] { return session_->Has("permitDeny"); }));
  // Two session starts were refused here too, but without a token that says nothing about the
  // password, so no wrongCredentials may appear.
  EXPECT_EQ(session_->Reports(), (std::vector<std::string>{"permitDeny"}));
}

TEST_F(TazuConnectionThreadTest, StopDuringThePauseSendsNothing) {
  Start(Login(true, false), 3);
  // The pause after the earlier failure must outlast these 100 ms, or a request would go out
  // before Stop is called and the count below would not be 0.
  std::this_thread::sleep_for(100ms);
  const auto before = std::chrono::steady_clock::now();
  thread_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  EXPECT_EQ(server_.AcceptedCount(), 0);
  Pump(50ms);
  // Looks at the raw events and not at Reports(), so even a changed login record would fail the
  // test.
  EXPECT_TRUE(session_->events.empty());
}

// A read broken off by Stop is not a refusal. The 401 case forgets the session and reports an
// error, while here the session must stay stored and nothing may be reported.
TEST_F(TazuConnectionThreadTest, StopWhileReadingPermitDenyKeepsTheStoredSession) {
  server_.SetReply(CQaroGetPermitDeny::kPath, TazuReply::Stall());
  Start(Login(true, true));
  // Stop has to come while the request is open, so the test waits until the server has it. The
  // stalled reply then keeps it open.
  ASSERT_TRUE(PumpUntil(Requested(CQaroGetPermitDeny::kPath)));
  thread_->Stop();
  Pump(100ms);
  EXPECT_FALSE(session_->Has("connectionError -1"));
  // Passes as well when no login record was reported at all. What it forbids is a record in which
  // the session was cleared.
  for (const auto& l : session_->logins) EXPECT_EQ(N(l->GetAimSessionId()), "STORED");
  EXPECT_TRUE(session_->Reports().empty());
}

TEST_F(TazuConnectionThreadTest, NetworkLostAndBack) {
  Start(Login(true, true));
  ASSERT_TRUE(PumpUntil(Requested("/aim/fetchEvents")));
  {
    // The forced level lasts for this block only. Setting it tells nobody, so the change has to be
    // raised by hand before the thread can react.
    platform::net::ScopedConnectivityForTest offline(platform::net::NetworkConnectivityLevel::None);
    platform::net::NetworkInformation::RaiseNetworkStatusChanged();
    ASSERT_TRUE(PumpUntil([this] { return session_->Has("statusChanged"); }));
    // While offline the thread must not begin a new pass, so the permit/deny read of the first
    // connection is still the only one.
    EXPECT_EQ(PathCount(CQaroGetPermitDeny::kPath), 1);
  }
  {
    platform::net::ScopedConnectivityForTest online(platform::net::NetworkConnectivityLevel::InternetAccess);
    platform::net::NetworkInformation::RaiseNetworkStatusChanged();
    // The 2 asks for a second fetch in all, counting the one sent before the loss.
    ASSERT_TRUE(PumpUntil(Requested("/aim/fetchEvents", 2)));
  }
  // The new pass begins with permit/deny again and does not go straight back to the event stream.
  EXPECT_EQ(PathCount(CQaroGetPermitDeny::kPath), 2);
  // The kept parameters are used again.
  EXPECT_EQ(server_.Requests().back().Param("aimsid"), "STORED");
}

TEST_F(TazuConnectionThreadTest, LogoutIsSentWhileStopping) {
  Start(Login(true, true));
  ASSERT_TRUE(PumpUntil(Requested("/aim/fetchEvents")));
  // The logout has to be requested before Stop, which then sends it on its way out. The request is
  // counted right after Stop returns, so Stop must not return before it has been sent.
  thread_->RequestLogout();
  thread_->Stop();
  EXPECT_EQ(PathCount(CQaroEndSession::kPath), 1);
  EXPECT_EQ(server_.Requests().back().Param("aimsid"), "STORED");
}

TEST_F(TazuConnectionThreadTest, LogoutIsBoundedWhenTheServerHangs) {
  // The logout may wait 300 ms for an answer that never comes. The limit of 3 seconds for Stop
  // leaves room for the rest of the shutdown but not for a hang.
  options_.endSessionTimeoutMs = 300;
  server_.SetReply(CQaroEndSession::kPath, TazuReply::Stall());
  Start(Login(true, true));
  ASSERT_TRUE(PumpUntil(Requested("/aim/fetchEvents")));
  thread_->RequestLogout();
  const auto before = std::chrono::steady_clock::now();
  thread_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
}

TEST_F(TazuConnectionThreadTest, FetchEndedByRefusalsForgetsTheSessionAndReports) {
  server_.SetReply("/aim/fetchEvents", TazuReply::Xml(TazuTestServer::Envelope(401)));
  Start(Login(true, true));
  ASSERT_TRUE(PumpUntil([this] { return session_->Has("connectionError 10"); }));
  // One 401 does not end the stream: the fetch is sent once more, and the second refusal leads to
  // connectionError 10.
  EXPECT_EQ(PathCount("/aim/fetchEvents"), 2);
  Pump(50ms);
  EXPECT_TRUE(session_->logins.back()->GetAimSessionId().IsEmpty());
  // The first answer is announced whatever its code; the second ends the
  // stream.
  EXPECT_EQ(session_->Count("contactsStatuses"), 1);
}

// The three presences stand before and after the im but come out as one report, behind im and
// typing and just before contactsStatuses. The kinds that are not forwarded, the myInfo without
// data and the element that is no event leave no report, and sessionEnded does not keep the typing
// behind it from being handled.
TEST_F(TazuConnectionThreadTest, EventsAreForwardedInOrderWithPresencesLast) {
  const std::string next = FetchUrl("STORED");
  auto presence = [](const std::string& who) {
    return "<event><type>presence</type><eventData><aimId>" + who + "</aimId></eventData></event>";
  };
  server_.Queue("/aim/fetchEvents",
                TazuReply::Xml(Data("<fetchBaseURL>" + next + "</fetchBaseURL><timeToNextFetch>0</timeToNextFetch>"
                                    "<events>" + presence("p1") + presence("p2") +
                                    "<event><type>im</type><eventData><source><aimId>bob</aimId></source>"
                                    "<message>hi</message></eventData></event>" + presence("p3") +
                                    "<event><type>sessionEnded</type><eventData/></event>"
                                    "<event><type>typing</type><eventData><aimId>bob</aimId></eventData></event>"
                                    "<event><type>dataIM</type><eventData/></event>"
                                    "<event><type>service</type><eventData/></event>"
                                    "<event><type>unknownKind</type><eventData/></event>"
                                    "<event><type>myInfo</type></event>"
                                    "<notAnEvent/></events>")));
  Start(Login(true, true));
  ASSERT_TRUE(PumpUntil([this] { return session_->Has("contactsStatuses"); }));
  std::vector<std::string> events;
  // permitDeny belongs to the start of the connection and not to the fetched answer, so it is
  // taken out before the order is compared.
  for (const auto& r : session_->Reports())
    if (r != "permitDeny") events.push_back(r);
  EXPECT_EQ(events, (std::vector<std::string>{"im", "typing", "presence", "contactsStatuses"}));
  ASSERT_TRUE(session_->presence);
  ASSERT_EQ(session_->presence->eventData.groups.size(), 1u);
  const auto& buddies = session_->presence->eventData.groups[0].buddies;
  ASSERT_EQ(buddies.size(), 3u);
  // The merged group keeps the order of arrival, p1, p2, p3, although the im stood between the
  // last two.
  EXPECT_EQ(N(buddies[2].aimId), "p3");
  EXPECT_EQ(N(session_->im->eventData.message), "hi");
}

// The answer's bytes are read as UTF-8 as they come (two-, three- and
// four-byte characters), and references are decoded wherever they stand,
// in the kind of an event as in its texts.
TEST_F(TazuConnectionThreadTest, EventTextsAreReadAsUtf8WithTheirReferences) {
  const std::string next = FetchUrl("STORED");
  // The numeric references work out as follows: &#49; is the digit 1, so the timestamp reads 17;
  // &#101; is the letter e, so the second kind reads presence; &#x44F; becomes the two bytes D1 8F
  // expected below. A hex escape in a literal swallows any hex digit after it, so text following
  // one must not begin with 0-9 or a-f.
  server_.Queue("/aim/fetchEvents",
                TazuReply::Xml(Data("<fetchBaseURL>" + next + "</fetchBaseURL><timeToNextFetch>0</timeToNextFetch>"
                                    "<events><event><type>im</type><eventData><source><aimId>bob</aimId></source>"
                                    "<message>\xD0\x9F\xD1\x80\xD0\xB8 \xE2\x82\xAC \xF0\x9F\x98\x80 &amp;&#x44F;</message>"
                                    "<autoResponse>1</autoResponse><timestamp>&#49;7</timestamp></eventData></event>"
                                    "<event><type>pres&#101;nce</type><eventData><aimId>\xC3\xA9va</aimId>"
                                    "</eventData></event></events>")));
  Start(Login(true, true));
  ASSERT_TRUE(PumpUntil([this] { return session_->Has("contactsStatuses"); }));
  ASSERT_TRUE(session_->im);
  EXPECT_EQ(N(session_->im->eventData.message), "\xD0\x9F\xD1\x80\xD0\xB8 \xE2\x82\xAC \xF0\x9F\x98\x80 &\xD1\x8F");
  EXPECT_TRUE(session_->im->eventData.autoResponse);
  EXPECT_EQ(session_->im->eventData.timestamp, 17);
  ASSERT_TRUE(session_->presence);
  ASSERT_EQ(session_->presence->eventData.groups.size(), 1u);
  ASSERT_EQ(session_->presence->eventData.groups[0].buddies.size(), 1u);
  EXPECT_EQ(N(session_->presence->eventData.groups[0].buddies[0].aimId), "\xC3\xA9va");
}

}  // namespace

}  // namespace tazu_connection_thread_test
