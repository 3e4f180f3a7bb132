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
#include "tests/core/tazu/tazu_session_harness.h"

namespace tazu_phone_account_test {
namespace {

using namespace std::chrono_literals;
using tazu_test::U;
using tazu_test::Data;
using velkin_test::TazuReply;
using velkin_test::TazuTestServer;

// Keeps the session's reports in order; events of the stream are not used.
class PhoneSession : public tazu_test::NullTazuSessionEvents {
 public:
  void OnLoginDataChanged(std::shared_ptr<XOBRA_CTazuLogin> login) override { logins.push_back(login); }
  void OnConnectionError(std::int32_t code) override { reports.push_back("connectionError " + std::to_string(code)); }
  void OnWrongCredentials() override { reports.push_back("wrongCredentials"); }
  void OnRateLimited() override { reports.push_back("rateLimited"); }
  void OnPhoneReRegistrationRequired() override { reports.push_back("reRegister"); }
  void OnPermitDeny(std::shared_ptr<qarotype::PDResultsGet>) override { reports.push_back("permitDeny"); }

  std::vector<std::string> reports;
  std::vector<std::shared_ptr<XOBRA_CTazuLogin>> logins;
};

// Only the connection-error report of the interface's default.
class DefaultSession : public PhoneSession {
 public:
  void OnPhoneReRegistrationRequired() override { ITazuSessionEvents::OnPhoneReRegistrationRequired(); }
};

class TazuPhoneAccountTest : public tazu_test::TazuThreadHarness<PhoneSession> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixture_.TlsReady());
    TazuThreadHarness::SetUp();
    tazu_test::ShortPauses(options_);
    server_.SetReply("/auth/clientLogin", TazuReply::Xml(Data("<token><a>T2</a></token><sessionSecret>s</sessionSecret>"
                                                              "<hostTime>1700000000</hostTime>")));
  }

  std::shared_ptr<XOBRA_CTazuLogin> PhoneLogin(bool token) {
    if (token) return TokenLogin("79001234567", "QUILTMARBLES", "");
    return tazu_test::MakeLogin("79001234567", "QUILTMARBLES");
  }

  void Start(std::shared_ptr<ITazuSessionEvents> session, std::shared_ptr<XOBRA_CTazuLogin> login) {
    StartThread(std::move(session), std::move(login));
  }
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

}  // namespace tazu_phone_account_test
