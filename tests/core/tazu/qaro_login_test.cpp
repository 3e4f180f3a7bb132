// Client login over HTTPS, the signed session start and the client-to-web
// login link against the Tazu test server, which checks every signature
// itself.
#include <gtest/gtest.h>

#include "core/tazu/requests/qaro_client_login.h"
#include "core/tazu/requests/qaro_start_session.h"
#include "platform/clock/clock.h"
#include "platform/system/package.h"
#include "tests/core/tazu/tazu_test_support.h"
#include "tests/support/require_tool.h"

namespace {

using tazu_test::N;
using tazu_test::NewStop;
using tazu_test::U;
using velkin_test::TazuReply;
using velkin_test::TazuTestServer;

constexpr std::int64_t kNow = 1700000000;  // device clock, Unix seconds

// Runs real HTTPS exchanges against a local test server while the device clock is pinned to kNow.
// A test queues the reply it wants, executes the request and then reads back what the server
// recorded.
class QaroLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELKIN_SKIP_UNLESS_AVAILABLE(fixture_.TlsReady(), "the openssl tool could not make test certificates");
  }
  // Members are built in this order and destroyed in reverse, so the clock is set before the
  // server fixture exists and released after it is gone.
  platform::ScopedTestClock clock_{platform::Clock::UnixSecondsToTicks(kNow)};
  tazu_test::TazuServerFixture fixture_;
  TazuTestServer& server_ = fixture_.Server();
};

// The inner text is inserted as raw XML, so an ampersand inside a value has to be written as an
// entity by the caller.
std::string LoginData(const std::string& inner) { return TazuTestServer::Envelope(200, "<data>" + inner + "</data>"); }

TEST_F(QaroLoginTest, ClientLoginStoresTokenSessionKeyAndClockOffset) {
  server_.Queue("/auth/clientLogin",
                TazuReply::Xml(LoginData("<token><expiresIn>1</expiresIn><a>tok&amp;1</a></token>"
                                         "<sessionSecret>secret-from-server</sessionSecret>"
                                         "<hostTime>1699999900</hostTime>")));
  auto login = tazu_test::MakeLogin("user@tazu", "p@ss word");
  CQaroClientLogin request(NewStop(), login);
  ASSERT_EQ(request.Execute(), 0);
  EXPECT_EQ(N(login->GetToken()), "tok&1");
  // openssl dgst -sha256 -hmac 'p@ss word' over "secret-from-server", base64.
  EXPECT_EQ(N(login->GetSessionKey()), "1czWQDlaSNoWeJkySNpO0MQQIDri3XqoYR+rr0Yl0ZI=");
  // The offset is device time minus server time: 1700000000 - 1699999900 = 100 seconds, held in
  // ticks and positive when the device runs ahead.
  EXPECT_EQ(login->GetClockOffset(), 100 * platform::Clock::kTicksPerSecond);
  // The text must follow the running clock and not repeat hostTime: 1700000007 on the device minus
  // the offset of 100 gives 1699999907.
  platform::Clock::AdvanceForTest(7 * platform::Clock::kTicksPerSecond);
  XOBRA_CString ts;
  login->GetServerTimeText(ts);
  EXPECT_EQ(N(ts), "1699999907");
  EXPECT_FALSE(request.GetLastError());
  // The record keeps the password.
  EXPECT_EQ(N(login->GetPassword()), "p@ss word");

  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].secure);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].http.body,
            "f=xml&devId=Tq4fBnE3LzvH_rPm&s=user%40tazu&pwd=p%40ss%20word&clientName=TazuMetro"
            "&clientVersion=v1.0.0&tokenType=longterm");
  EXPECT_EQ(requests[0].http.Header("Content-Type"), "application/x-www-form-urlencoded");
}

// The reply is used in the order token, session secret, host time, and what was stored before a
// failure stays on the login. A missing host time, for example, returns 3 although the token and
// session key are already set.
TEST_F(QaroLoginTest, ClientLoginPartialFailures) {
  const std::string secret = "<sessionSecret>secret-from-server</sessionSecret>";
  const std::string host = "<hostTime>1699999900</hostTime>";
  struct Case {
    const char* name;
    std::string body;
    // Serves as the HMAC key when the session key is derived. The last row shows that an empty one
    // gives -1 even though the reply is complete, with the token kept.
    const char* password;
    int result;
    const char* token;
    bool sessionKey;
  } cases[] = {
      {"no data", TazuTestServer::Envelope(200), "pw", 3, "", false},
      {"no token", LoginData(secret + host), "pw", 3, "", false},
      {"token without a", LoginData("<token/>" + secret + host), "pw", 3, "", false},
      {"no secret", LoginData("<token><a>T</a></token>" + host), "pw", 3, "T", false},
      {"empty secret", LoginData("<token><a>T</a></token><sessionSecret/>" + host), "pw", 3, "T", false},
      {"no host time", LoginData("<token><a>T</a></token>" + secret), "pw", 3, "T", true},
      {"empty password", LoginData("<token><a>T</a></token>" + secret + host), "", -1, "T", false},
  };
  for (const Case& c : cases) {
    server_.Queue("/auth/clientLogin", TazuReply::Xml(c.body));
    auto login = tazu_test::MakeLogin("user", c.password);
    CQaroClientLogin request(NewStop(), login);
    EXPECT_EQ(request.Execute(), c.result) << c.name;
    EXPECT_EQ(N(login->GetToken()), c.token) << c.name;
    EXPECT_EQ(!login->GetSessionKey().IsEmpty(), c.sessionKey) << c.name;
    // The device is 100 seconds ahead of the hostTime in these replies, so 0 proves that no offset
    // was stored, even in the empty password row where hostTime was present.
    EXPECT_EQ(login->GetClockOffset(), 0) << c.name;
  }
}

// A status inside the envelope maps to its own code (330 to 4, 408 to 47, 401 to 5), the HTTP
// errors share 2 and a dropped connection gives 1. Each of these failures leaves an error record.
TEST_F(QaroLoginTest, ClientLoginStatusCodesAndErrorRecords) {
  struct Case {
    TazuReply reply;
    int result;
    // 1 when the server answered with a failing status inside its envelope, 0 when the exchange
    // itself failed through an HTTP status or a lost connection.
    int recordType;
    const char* code;
  } cases[] = {
      {TazuReply::Xml(TazuTestServer::Envelope(330, "", "Wrong password")), 4, 1, "330"},
      {TazuReply::Xml(TazuTestServer::Envelope(408)), 47, 1, "408"},
      {TazuReply::Xml(TazuTestServer::Envelope(401)), 5, 1, "401"},
      {TazuReply::Http(404), 2, 0, "404"},
      {TazuReply::Http(500), 2, 0, "500"},
      {TazuReply::Drop(), 1, 0, "network"},
  };
  for (const Case& c : cases) {
    server_.Queue("/auth/clientLogin", c.reply);
    auto login = tazu_test::MakeLogin("alice@tazu", "Sup3rSecret");
    CQaroClientLogin request(NewStop(), login);
    EXPECT_EQ(request.Execute(), c.result) << c.code;
    auto record = request.GetLastError();
    ASSERT_TRUE(record) << c.code;
    EXPECT_EQ(record->Type, c.recordType) << c.code;
    EXPECT_EQ(N(record->HttpError), c.code);
    // The record stores the request's name as its address, so whatever a name contains also ends
    // up in error records.
    EXPECT_EQ(N(record->Url), N(request.GetName()));
  }
}

TEST_F(QaroLoginTest, NamesNeverHoldLoginPasswordOrToken) {
  auto login = tazu_test::MakeLogin("alice@tazu", "Sup3rSecret");
  login->SetToken(U("TOKEN-XYZ"));
  login->SetSessionKey(U("KEY-XYZ"));
  login->SetSession(U("http://fetch/"), U("SID-XYZ"));
  CQaroClientLogin clientLogin(NewStop(), login);
  EXPECT_EQ(N(clientLogin.GetName()), server_.HttpsBase() +
                                           "/auth/clientLogin?f=xml&devId=Tq4fBnE3LzvH_rPm&clientName=TazuMetro"
                                           "&clientVersion=v1.0.0&tokenType=longterm");
  CQaroStartSession start(NewStop(), login, U("online"), nullptr);
  // Unlike the signed body, the name is neither sorted nor encoded: its commas stay as they are,
  // and the token parameter a is absent.
  EXPECT_EQ(N(start.GetName()),
            server_.HttpsBase() +
                "/aim/startSession?f=xml&k=Tq4fBnE3LzvH_rPm&clientName=TazuMetro&events=myInfo,presence,buddylist,"
                "typing,im,sentIM,dataIM,offlineIM,userAddedToBuddyList,service,webrtcMsg&includePresenceFields=aimId,"
                "buddyIcon,bigBuddyIcon,displayId,friendly,offlineMsg,state,statusMsg,userType,phoneNumber,cellNumber,"
                "smsNumber,workNumber,otherNumber,capabilities&deviceId=device-1");
  for (const std::string& name : {N(clientLogin.GetName()), N(start.GetName())}) {
    // The login is searched for without its domain part, so it would be found whether or not the @
    // sign had been encoded.
    for (const char* secret : {"alice", "Sup3rSecret", "TOKEN-XYZ", "KEY-XYZ", "SID-XYZ"})
      EXPECT_EQ(name.find(secret), std::string::npos) << secret;
  }
}

// Adds a login that is ready to sign: it has a token, a session key and a server time equal to the
// device clock. The server gets the same key, so it can recompute each signature.
class QaroStartSessionTest : public QaroLoginTest {
 protected:
  void SetUp() override {
    QaroLoginTest::SetUp();
    platform::system::Package::SetVersionForTest({1, 2, 3, 4});
    login_->SetToken(U("tok/1+2"));
    login_->SetSessionKey(U("sk=="));
    login_->SetServerTime(kNow);
    server_.SetSessionKey("sk==");
  }
  // The package version is shared by the whole process. Left in place, it would change the v1.0.0
  // that the client login tests expect.
  void TearDown() override { platform::system::Package::ResetForTest(); }
  std::shared_ptr<XOBRA_CTazuLogin> login_ = tazu_test::MakeLogin("alice", "pw");
};

std::string SessionData() {
  return "<data><ts>1700000001</ts><aimsid>SID.1</aimsid><fetchBaseURL>http://h/fetch?x=1&amp;y=2</fetchBaseURL>"
         "<wellKnownUrls><a>first</a><b>bee</b><a>second</a></wellKnownUrls></data>";
}

TEST_F(QaroStartSessionTest, BodyIsSortedSignedAndVerifiedByTheServer) {
  server_.Queue("/aim/startSession", TazuReply::Xml(TazuTestServer::Envelope(200, SessionData())));
  CQaroStartSessionResult result(nullptr);
  CQaroStartSession request(NewStop(), login_, U("online"), &result);
  ASSERT_EQ(request.Execute(), 0);
  EXPECT_EQ(result.ts, 1700000001);
  EXPECT_EQ(N(result.aimsid), "SID.1");
  EXPECT_EQ(N(result.fetchBaseURL), "http://h/fetch?x=1&y=2");
  // Three child elements give two entries: the name a comes twice, and the first value stays.
  ASSERT_EQ(result.wellKnownUrls.size(), 2u);
  EXPECT_EQ(N(result.wellKnownUrls[U("a")]), "first");
  EXPECT_EQ(N(result.wellKnownUrls[U("b")]), "bee");

  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const velkin_test::TazuRequest& r = requests[0];
  EXPECT_TRUE(r.secure);
  EXPECT_EQ(r.method, "POST");
  ASSERT_TRUE(r.HasSignature());
  EXPECT_TRUE(r.signatureSorted);
  EXPECT_TRUE(r.signatureValid) << r.expectedSignature;
  const bool arm = platform::system::Package::Architecture() == platform::system::ProcessorArchitecture::Arm;
  // Parameters stand in alphabetical order, as the signature requires, and sig_sha256 is added
  // last, outside that order. Commas in lists are encoded as %2C, but the token in a is sent raw,
  // with its slash and plus sign.
  const std::string expected =
      "a=tok/1+2&activeTimeout=" + std::string(arm ? "7200" : "1800") +
      "&assertCaps=094613504c7f11d18222444553540000%2C094613514c7f11d18222444553540000"
      "&buildNumber=4&clientName=TazuMetro&clientVersion=v1.2.4.0&deviceId=device-1"
      "&events=myInfo%2Cpresence%2Cbuddylist%2Ctyping%2Cim%2CsentIM%2CdataIM%2CofflineIM%2CuserAddedToBuddyList"
      "%2Cservice%2CwebrtcMsg&f=xml&inactiveView=na"
      "&includePresenceFields=aimId%2CbuddyIcon%2CbigBuddyIcon%2CdisplayId%2Cfriendly%2CofflineMsg%2Cstate"
      "%2CstatusMsg%2CuserType%2CphoneNumber%2CcellNumber%2CsmsNumber%2CworkNumber%2CotherNumber%2Ccapabilities"
      "&interestCaps=8eec67ce70d041009409a7c1602a5c84%2C094613504c7f11d18222444553540000"
      "%2C094613514c7f11d18222444553540000&invisible=false&k=Tq4fBnE3LzvH_rPm&language=en-us&majorVersion=1"
      "&minorVersion=2&mobile=0&pointVersion=0&rawMsg=0&sessionTimeout=1209600&ts=1700000000&view=online"
      "&sig_sha256=";
  // This has to be an ASSERT: once the prefix matches, the body is at least that long, so the
  // substr below cannot throw. What follows the prefix is the signature alone.
  ASSERT_EQ(r.http.body.substr(0, expected.size()), expected);
  EXPECT_EQ(r.http.body.substr(expected.size()), r.expectedSignature);
}

// Shows that the server's verdict really depends on the key, which the test above cannot prove.
// The order check still passes, because sorting does not involve the key.
TEST_F(QaroStartSessionTest, AWrongSessionKeyFailsTheServersCheck) {
  server_.SetSessionKey("another key");
  server_.Queue("/aim/startSession", TazuReply::Xml(TazuTestServer::Envelope(200, SessionData())));
  CQaroStartSessionResult result(nullptr);
  CQaroStartSession request(NewStop(), login_, U("online"), &result);
  request.Execute();
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].signatureSorted);
  EXPECT_FALSE(requests[0].signatureValid);
}

// The codes are not those of the client login: 401 gives 6 here and 5 there, 408 gives 46 here and
// 47 there. A status other than 200 leaves a record, while a 200 reply with missing parts returns
// 3 without one.
TEST_F(QaroStartSessionTest, StatusToCodeTable) {
  struct Case {
    const char* name;
    std::string body;
    bool withResult;
    int result;
    const char* recordCode;  // nullptr: no record
  } cases[] = {
      {"400", TazuTestServer::Envelope(400, "", "bad"), true, 39, "400"},
      {"401", TazuTestServer::Envelope(401), true, 6, "401"},
      {"408", TazuTestServer::Envelope(408), true, 46, "408"},
      {"440", TazuTestServer::Envelope(440), true, 70, "440"},
      {"607", TazuTestServer::Envelope(607), true, 7, "607"},
      {"other", TazuTestServer::Envelope(462), true, 8, "462"},
      {"200 without data", TazuTestServer::Envelope(200), true, 3, nullptr},
      {"no result object", TazuTestServer::Envelope(200, SessionData()), false, -1, nullptr},
      {"no aimsid", LoginData("<fetchBaseURL>f</fetchBaseURL><wellKnownUrls><a>x</a></wellKnownUrls>"), true, 3,
       nullptr},
      {"no fetchBaseURL", LoginData("<aimsid>S</aimsid><wellKnownUrls><a>x</a></wellKnownUrls>"), true, 3, nullptr},
      {"empty wellKnownUrls", LoginData("<aimsid>S</aimsid><fetchBaseURL>f</fetchBaseURL><wellKnownUrls/>"), true,
       3, nullptr},
  };
  for (const Case& c : cases) {
    server_.Queue("/aim/startSession", TazuReply::Xml(c.body));
    CQaroStartSessionResult result(nullptr);
    CQaroStartSession request(NewStop(), login_, U("online"), c.withResult ? &result : nullptr);
    EXPECT_EQ(request.Execute(), c.result) << c.name;
    auto record = request.GetLastError();
    if (c.recordCode == nullptr) {
      EXPECT_FALSE(record) << c.name;
    } else {
      ASSERT_TRUE(record) << c.name;
      EXPECT_EQ(record->Type, 1) << c.name;
      EXPECT_EQ(N(record->HttpError), c.recordCode) << c.name;
    }
  }
  for (const auto& r : server_.Requests()) EXPECT_TRUE(r.signatureValid);
}

// An unusable stored id must not stop the session start. The request goes out with deviceId
// present but empty, and the signature has to cover it in that form.
TEST_F(QaroStartSessionTest, ADamagedStoredDeviceIdIsNotAFailure) {
  fixture_.Settings().SetValue(platform::String(XOBRA_DeviceIdKey), platform::box(std::int32_t{7}));
  server_.Queue("/aim/startSession", TazuReply::Xml(TazuTestServer::Envelope(200, SessionData())));
  CQaroStartSessionResult result(nullptr);
  CQaroStartSession request(NewStop(), login_, U("online"), &result);
  EXPECT_EQ(request.Execute(), 0);
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].HasParam("deviceId"));
  EXPECT_EQ(requests[0].Param("deviceId"), "");
  EXPECT_TRUE(requests[0].signatureValid);
}

TEST_F(QaroStartSessionTest, StoppedBeforeExecuteSendsNothing) {
  auto stop = NewStop();
  stop->Set();
  CQaroStartSessionResult result(nullptr);
  CQaroStartSession request(stop, login_, U("online"), &result);
  EXPECT_EQ(request.Execute(), -1);
  // Looks at connections rather than requests, so even opening one without sending anything would
  // fail the test.
  EXPECT_EQ(server_.AcceptedCount(), 0);
}

// Built from a login, the result takes over aimsid and fetchBaseURL without any request. A null
// login is accepted and leaves aimsid empty.
TEST_F(QaroStartSessionTest, ResultFromAStoredSession) {
  login_->SetSession(U("http://fetch/base"), U("SID.stored"));
  CQaroStartSessionResult stored(nullptr, login_);
  EXPECT_EQ(N(stored.aimsid), "SID.stored");
  EXPECT_EQ(N(stored.fetchBaseURL), "http://fetch/base");
  CQaroStartSessionResult none(nullptr, nullptr);
  EXPECT_TRUE(none.aimsid.IsEmpty());
}

TEST_F(QaroStartSessionTest, ClientToWebLinkIsSignedInOrder) {
  const XOBRA_CString link = MakeClientToWebLoginUrl(U("https://www.tazu.net/page?x=1"), login_);
  const std::string url = server_.HttpsBase() + "/karma_api/karma_client2web_login.php";
  const std::string query = "a=tok/1+2&d=https%3A%2F%2Fwww.tazu.net%2Fpage%3Fx%3D1&k=Tq4fBnE3LzvH_rPm&owner=alice"
                            "&ts=1700000000";
  using velkin_test::PercentEncode;
  // The signed text is method, address and query joined by ampersands, with the last two encoded
  // once more, so %3A in the query becomes %253A. The Base64 result is encoded as well, since it
  // can contain plus signs, slashes and equals signs.
  const std::string signature =
      PercentEncode(velkin_test::HmacSha256Base64("GET&" + PercentEncode(url) + "&" + PercentEncode(query), "sk=="));
  EXPECT_EQ(N(link), url + "?" + query + "&sig_sha256=" + signature);

  // The internal login, when there is one, is the owner.
  login_->SetInternalLogin(U("internal7"));
  // The ampersands on both sides make the search match the complete owner value.
  EXPECT_NE(N(MakeClientToWebLoginUrl(U("x"), login_)).find("&owner=internal7&"), std::string::npos);
  EXPECT_EQ(N(MakeClientToWebLoginUrl(U("x"), nullptr)), "");
}

}  // namespace
