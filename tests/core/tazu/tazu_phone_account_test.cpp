// A phone-registered account on the connection thread: its placeholder
// password never reaches the client login; a refused token asks the session
// for a new registration instead of reporting a wrong password, and an
// account with a chosen password still gets its client login.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/concurrency/message_executor.h"
#include "core/runtime/concurrency/message_queue.h"
#include "core/tazu/requests/qaro_permit_deny.h"
#include "core/tazu/requests/qaro_session_upkeep.h"
#include "core/tazu/tazu_connection_thread.h"
#include "tests/core/tazu/tazu_test_support.h"

namespace {

using namespace std::chrono_literals;
using tazu_test::U;
using velkin_test::TazuReply;
using velkin_test::TazuTestServer;

// Keeps the session's reports in order; events of the stream are not used.
class PhoneSession : public ITazuSessionEvents {
 public:
  void OnLoginDataChanged(std::shared_ptr<XOBRA_CTazuLogin> login) override { logins.push_back(login); }
  void OnQaroError(std::shared_ptr<IMStat::QaroError>) override {}
  void OnConnectionError(std::int32_t code) override { reports.push_back("connectionError " + std::to_string(code)); }
  void OnWrongCredentials() override { reports.push_back("wrongCredentials"); }
  void OnRateLimited() override { reports.push_back("rateLimited"); }
  void OnPhoneReRegistrationRequired() override { reports.push_back("reRegister"); }
  void NotifyStatusChanged() override {}
  void NotifyContactsStatuses() override {}
  void OnPermitDeny(std::shared_ptr<qarotype::PDResultsGet>) override { reports.push_back("permitDeny"); }
  void OnBuddyList(std::shared_ptr<qarotype::BuddyListEvent>) override {}
  void OnPresence(std::shared_ptr<qarotype::BuddyListEvent>) override {}
  void OnMyInfo(std::shared_ptr<qarotype::MyInfoEvent>) override {}
  void OnIM(std::shared_ptr<qarotype::IMEvent>) override {}
  void OnOfflineIM(std::shared_ptr<qarotype::OfflineIMEvent>) override {}
  void OnTyping(std::shared_ptr<qarotype::TypingEvent>) override {}
  void OnUserAddedToBuddyList(std::shared_ptr<qarotype::UserAddedToBuddyListEvent>) override {}
  void OnWebRtcMessage(std::shared_ptr<qarotype::WebRtcMessage>) override {}

  std::vector<std::string> reports;
  std::vector<std::shared_ptr<XOBRA_CTazuLogin>> logins;
};

// Only the connection-error report of the interface's default.
class DefaultSession : public PhoneSession {
 public:
  void OnPhoneReRegistrationRequired() override { ITazuSessionEvents::OnPhoneReRegistrationRequired(); }
};

std::string Data(const std::string& inner) { return TazuTestServer::Envelope(200, "<data>" + inner + "</data>"); }

class TazuPhoneAccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixture_.TlsReady());
    options_.retryPauseMs = 30;
    options_.otherStatusPauseMs = 30;
    options_.maxPauseMs = 120;
    options_.maxRetries = 3;
    options_.endSessionTimeoutMs = 2000;
    server_.SetReply(CQaroGetPermitDeny::kPath, TazuReply::Xml(Data("<pdMode>permitSome</pdMode>")));
    server_.SetReply("/aim/fetchEvents", TazuReply::Stall());
    server_.SetReply(CQaroEndSession::kPath, TazuReply::Xml(Data("")));
    server_.SetReply("/auth/clientLogin", TazuReply::Xml(Data("<token><a>T2</a></token><sessionSecret>s</sessionSecret>"
                                                              "<hostTime>1700000000</hostTime>")));
  }
  void TearDown() override {
    if (thread_) thread_->Stop();
    server_.Release();
  }

  std::shared_ptr<XOBRA_CTazuLogin> PhoneLogin(bool token) {
    auto login = tazu_test::MakeLogin("79001234567", "QUILTMARBLES");
    if (token) {
      login->SetToken(U("T1"));
      login->SetSessionKey(U("key"));
    }
    return login;
  }

  void Start(std::shared_ptr<ITazuSessionEvents> session, std::shared_ptr<XOBRA_CTazuLogin> login) {
    thread_ = std::make_shared<XOBRA_CTazuIMConnectionThread>(root_.get(), std::move(session), std::move(login),
                                                              U("online"), 0, options_);
    thread_->Start();
  }

  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      XOBRA_CMessage* message = nullptr;
      if (root_->GetMessage(message, 20)) root_->DispatchMessage(message);
    }
    return done();
  }
  void Pump(std::chrono::milliseconds span) { PumpUntil([] { return false; }, span); }

  std::vector<std::string> Paths() {
    std::vector<std::string> out;
    for (const auto& r : server_.Requests()) out.push_back(r.path);
    return out;
  }

  tazu_test::TazuServerFixture fixture_;
  TazuTestServer& server_ = fixture_.Server();
  XOBRA_CMessageExecutor executor_;
  XOBRA_EVENT rootStop_ = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  std::unique_ptr<XOBRA_CSemaphoreMessageQueue> root_ =
      std::make_unique<XOBRA_CSemaphoreMessageQueue>(&executor_, rootStop_);
  XOBRA_TazuThreadOptions options_;
  std::shared_ptr<XOBRA_CTazuIMConnectionThread> thread_;
};

TEST_F(TazuPhoneAccountTest, RefusedTokenAsksForRegistrationNotForAPassword) {
  server_.SetReply("/aim/startSession", TazuReply::Xml(TazuTestServer::Envelope(401)));
  auto session = std::make_shared<PhoneSession>();
  Start(session, PhoneLogin(true));
  ASSERT_TRUE(PumpUntil([&] { return !session->reports.empty(); }));
  Pump(150ms);
  EXPECT_EQ(session->reports, (std::vector<std::string>{"reRegister"}));
  // One session start; the placeholder never went to the client login.
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/aim/startSession"}));
  // The refused token is forgotten (and saved so).
  ASSERT_FALSE(session->logins.empty());
  EXPECT_TRUE(session->logins.back()->GetToken().IsEmpty());
}

TEST_F(TazuPhoneAccountTest, NoTokenSendsNothing) {
  auto session = std::make_shared<DefaultSession>();
  Start(session, PhoneLogin(false));
  ASSERT_TRUE(PumpUntil([&] { return !session->reports.empty(); }));
  Pump(100ms);
  EXPECT_EQ(session->reports,
            (std::vector<std::string>{"connectionError " + std::to_string(ITazuSessionEvents::kPhoneReRegistration)}));
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(TazuPhoneAccountTest, AcceptedTokenStartsTheSession) {
  server_.SetReply("/aim/startSession",
                   TazuReply::Xml(Data("<aimsid>S1</aimsid><fetchBaseURL>" + server_.HttpBase() +
                                       "/aim/fetchEvents?aimsid=S1&amp;seqNum=1</fetchBaseURL>"
                                       "<wellKnownUrls><webApi>x</webApi></wellKnownUrls>")));
  auto session = std::make_shared<PhoneSession>();
  Start(session, PhoneLogin(true));
  ASSERT_TRUE(PumpUntil([&] { return !session->reports.empty(); }));
  EXPECT_EQ(session->reports, (std::vector<std::string>{"permitDeny"}));
}

TEST_F(TazuPhoneAccountTest, AChosenPasswordStillLogsIn) {
  // The placeholder is a setting: the default word chosen by a user of an
  // installation with another placeholder is a password like any other.
  fixture_.Settings().SetText(QaroSettingsKeys::kPhonePlaceholderPassword, "placeholder-2");
  server_.Queue("/aim/startSession", TazuReply::Xml(TazuTestServer::Envelope(401)));
  server_.Queue("/aim/startSession", TazuReply::Xml(TazuTestServer::Envelope(401)));
  auto session = std::make_shared<PhoneSession>();
  Start(session, PhoneLogin(true));
  ASSERT_TRUE(PumpUntil([&] { return !session->reports.empty(); }));
  Pump(100ms);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/aim/startSession", "/auth/clientLogin", "/aim/startSession"}));
  EXPECT_EQ(session->reports, (std::vector<std::string>{"wrongCredentials"}));
}

}  // namespace
