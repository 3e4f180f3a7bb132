// Session upkeep and permit/deny requests against the Tazu test server:
// exact bodies, every status code mapping, the stop rules (nothing on the
// wire) and values that would corrupt a form body if sent unencoded.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/tazu/requests/qaro_permit_deny.h"
#include "core/tazu/requests/qaro_session_upkeep.h"
#include "platform/threading/sync.h"
#include "tests/core/tazu/tazu_test_support.h"

namespace {

using tazu_test::N;
using tazu_test::NewStop;
using tazu_test::U;
using velkin_test::TazuReply;
using velkin_test::TazuTestServer;

// Holds one session whose id has a colon, which makes missing encoding visible in the request
// bodies. Unlike the fixtures that use HTTPS, it needs no TLS check.
class QaroUpkeepTest : public ::testing::Test {
 protected:
  QaroUpkeepTest() : session_(nullptr) { session_.aimsid = U("sid:1"); }

  std::shared_ptr<XOBRA_CTazuLogin> Login() { return tazu_test::MakeLogin("me", "pw"); }
  // A successful answer with an empty data element by default. The element matters, since most of
  // these requests refuse a 200 without it.
  std::string Data(const std::string& inner = "") { return TazuTestServer::Envelope(200, "<data>" + inner + "</data>"); }

  tazu_test::TazuServerFixture fixture_;
  // A reference into fixture_, which therefore has to be declared first.
  TazuTestServer& server_ = fixture_.Server();
  CQaroStartSessionResult session_;
};

TEST_F(QaroUpkeepTest, SetStateBodyAndCodes) {
  server_.Queue(CQaroSetState::kPath, TazuReply::Xml(Data()));
  CQaroSetState request(NewStop(), Login(), &session_, U("away"), U("my status text"));
  EXPECT_EQ(request.Execute(), 0);
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // This request goes over plain HTTP.
  EXPECT_FALSE(requests[0].secure);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/presence/setState");
  // The whole body is compared, which also shows that the status text given to the constructor is
  // not sent.
  EXPECT_EQ(requests[0].http.body, "f=xml&aimsid=sid%3A1&view=away");
  EXPECT_EQ(requests[0].http.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(velkin_test::FormDecode("sid%3A1"), "sid:1");
}

// One answer body and the result expected from each of the six requests. errorText holds for all
// of them except the validation, which is left out of the common check.
struct UpkeepCodeCase {
  std::string body;
  int setState, validate, endSession, sessionParam, getPd, setPd;
  const char* errorText;
};

TEST_F(QaroUpkeepTest, StatusCodesOfEveryRequest) {
  const std::string data = "<data/>";
  // A 200 without data is an error 3, except for the validation, which needs just the status. 401
  // is 6 everywhere but 85 for the validation. 462 has a code of its own in five requests, while
  // 440 and 500 share the general one and get the number appended to the text: "oops" becomes
  // "oops statusCode = 500". A wrong root element, a missing status or text that is not XML gives
  // 3 throughout.
  const UpkeepCodeCase cases[] = {
      {TazuTestServer::Envelope(200, data), 0, 0, 0, 0, 0, 0, ""},
      {TazuTestServer::Envelope(200), 3, 0, 3, 3, 3, 3, ""},
      {TazuTestServer::Envelope(401, "", "gone"), 6, 85, 6, 6, 6, 6, "gone"},
      {TazuTestServer::Envelope(401), 6, 85, 6, 6, 6, 6, ""},
      {TazuTestServer::Envelope(440, "", "T"), 29, 84, 31, 72, 50, 53, "T statusCode = 440"},
      {TazuTestServer::Envelope(462, "", "slow"), 28, 85, 30, 73, 49, 52, "slow"},
      {TazuTestServer::Envelope(500, "", "oops"), 29, 85, 31, 72, 50, 53, "oops statusCode = 500"},
      {"<answer><statusCode>200</statusCode><data/></answer>", 3, 3, 3, 3, 3, 3, ""},
      {"<response><data/></response>", 3, 3, 3, 3, 3, 3, ""},
      {"not xml at all", 3, 3, 3, 3, 3, 3, ""},
  };
  for (const UpkeepCodeCase& c : cases) {
    // The six requests use six paths, so the same body is queued once on each.
    for (const char* path : {CQaroSetState::kPath, CQaroValidateSid::kPath, CQaroEndSession::kPath,
                             CQaroSetSessionParam::kPath, CQaroGetPermitDeny::kPath, CQaroSetPermitDeny::kPath})
      server_.Queue(path, TazuReply::Xml(c.body));
    CQaroSetState setState(NewStop(), Login(), &session_, U("online"), U(""));
    EXPECT_EQ(setState.Execute(), c.setState) << c.body;
    CQaroValidateSid validate(NewStop(), Login(), &session_);
    EXPECT_EQ(validate.Execute(), c.validate) << c.body;
    CQaroEndSession endSession(NewStop(), Login(), &session_);
    EXPECT_EQ(endSession.Execute(), c.endSession) << c.body;
    // One pair is passed because an empty list is refused before anything is sent, which would
    // hide the status mapping.
    CQaroSetSessionParam param(NewStop(), Login(), &session_, {{U("a"), U("1")}});
    EXPECT_EQ(param.Execute(), c.sessionParam) << c.body;
    CQaroGetPermitDeny getPd(NewStop(), Login(), &session_);
    EXPECT_EQ(getPd.Execute(), c.getPd) << c.body;
    // The result object exists exactly when the request returned 0, so callers have to check it
    // before use.
    EXPECT_EQ(getPd.GetResults() != nullptr, c.getPd == 0) << c.body;
    CQaroSetPermitDeny setPd(NewStop(), Login(), &session_, U("bob"), CQaroSetPermitDeny::kAddIgnore);
    EXPECT_EQ(setPd.Execute(), c.setPd) << c.body;
    // Going through base class pointers lets one loop read the error text of five different
    // request types.
    for (const CQaroBaseRequest* r : std::initializer_list<const CQaroBaseRequest*>{
             &setState, &endSession, &param, &getPd, &setPd}) {
      EXPECT_EQ(N(r->GetErrorText()), c.errorText) << c.body;
      // A refusal by the server shows up in the result and the error text, not as a last error.
      EXPECT_FALSE(r->GetLastError()) << c.body;
    }
    // The validation names 440 as its own code, so no suffix there.
    if (std::string(c.errorText) == "T statusCode = 440") {
      EXPECT_EQ(N(validate.GetErrorText()), "T");
    }
  }
}

TEST_F(QaroUpkeepTest, HttpAndTransportFailures) {
  struct Case {
    TazuReply reply;
    int result;
  } cases[] = {{TazuReply::Http(404, Data()), 2}, {TazuReply::Http(500), 2}, {TazuReply::Drop(), 1}};
  for (const Case& c : cases) {
    server_.Queue(CQaroValidateSid::kPath, c.reply);
    server_.Queue(CQaroEndSession::kPath, c.reply);
    server_.Queue(CQaroGetPermitDeny::kPath, c.reply);
    CQaroValidateSid validate(NewStop(), Login(), &session_);
    EXPECT_EQ(validate.Execute(), c.result);
    CQaroEndSession endSession(NewStop(), Login(), &session_);
    EXPECT_EQ(endSession.Execute(), c.result);
    CQaroGetPermitDeny getPd(NewStop(), Login(), &session_);
    EXPECT_EQ(getPd.Execute(), c.result);
    // After a failed transfer there are no lists at all, not a set of empty ones.
    EXPECT_FALSE(getPd.GetResults());
  }
}

TEST_F(QaroUpkeepTest, StoppedRequestsSendNothingButEndSessionStillGoesOut) {
  // One event, already set, is shared by all the requests below.
  XOBRA_EVENT stop = NewStop();
  stop->Set();
  server_.SetReply(CQaroEndSession::kPath, TazuReply::Xml(Data()));
  CQaroSetState setState(stop, Login(), &session_, U("online"), U(""));
  EXPECT_EQ(setState.Execute(), -1);
  CQaroValidateSid validate(stop, Login(), &session_);
  EXPECT_EQ(validate.Execute(), -1);
  CQaroSetSessionParam param(stop, Login(), &session_, {{U("a"), U("1")}});
  EXPECT_EQ(param.Execute(), -1);
  CQaroGetPermitDeny getPd(stop, Login(), &session_);
  EXPECT_EQ(getPd.Execute(), -1);
  CQaroSetPermitDeny setPd(stop, Login(), &session_, U("bob"), CQaroSetPermitDeny::kAddVisible);
  EXPECT_EQ(setPd.Execute(), -1);
  // Counts accepted connections, which is stricter than counting requests: the five stopped
  // requests did not even connect. It has to stand before the end-session request, which does
  // connect.
  EXPECT_EQ(server_.AcceptedCount(), 0);

  CQaroEndSession endSession(stop, Login(), &session_);
  // The same set event does not hold this request back, so a session can still be closed during a
  // shutdown.
  EXPECT_EQ(endSession.Execute(), 0);
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/aim/endSession");
  EXPECT_EQ(requests[0].http.body, "f=xml&aimsid=sid%3A1");
}

TEST_F(QaroUpkeepTest, EndSessionIsBoundedByItsOwnTimeOut) {
  // The server takes the request and gives no answer, so something on the client's side has to end
  // the wait.
  server_.Queue(CQaroEndSession::kPath, TazuReply::Stall());
  XOBRA_EVENT stop = NewStop();
  // Setting the stop event is no help here, because this request does not obey it. The limit is
  // the last constructor argument.
  stop->Set();
  CQaroEndSession request(stop, Login(), &session_, 300);
  const auto start = std::chrono::steady_clock::now();
  // Running out of time gives 1, the same result as a dropped connection.
  EXPECT_EQ(request.Execute(), 1);
  // The bound is generous so that a slow machine does not fail the test. The steady clock is not
  // moved by changes of the system time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  // The stalled reply is let go after both checks, so the release cannot be what ended the
  // request.
  server_.Release();
}

TEST_F(QaroUpkeepTest, SessionParamsKeepOrderAndRefuseAnEmptyList) {
  CQaroSetSessionParam empty(NewStop(), Login(), &session_, {});
  // An empty list is refused before a connection is opened.
  EXPECT_EQ(empty.Execute(), -1);
  EXPECT_EQ(server_.AcceptedCount(), 0);

  server_.Queue(CQaroSetSessionParam::kPath, TazuReply::Xml(Data()));
  // "b" stands before "a" to show that the pairs are sent as given and not sorted. The third pair
  // has reserved characters in its name as well as its value.
  CQaroSetSessionParam request(NewStop(), Login(), &session_,
                               {{U("b"), U("x y")}, {U("a"), U("1")}, {U("c&d=e"), U("50%+&")}});
  EXPECT_EQ(request.Execute(), 0);
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/aim/setSessionParam");
  // Names and values are both encoded: "c&d=e" becomes "c%26d%3De" and "50%+&" becomes
  // "50%25%2B%26". A blank is sent as %20, not as a plus.
  EXPECT_EQ(requests[0].http.body, "f=xml&aimsid=sid%3A1&b=x%20y&a=1&c%26d%3De=50%25%2B%26");
}

TEST_F(QaroUpkeepTest, PermitDenyReadsTheLists) {
  server_.Queue(CQaroGetPermitDeny::kPath,
                TazuReply::Xml(Data("<pdMode>permitSome</pdMode><allows><aimId>a</aimId></allows>"
                                    "<blocks><aimId>b1</aimId><aimId>b2</aimId></blocks>")));
  CQaroGetPermitDeny request(NewStop(), Login(), &session_);
  ASSERT_EQ(request.Execute(), 0);
  auto results = request.GetResults();
  // The pointer is checked with ASSERT because the lines below dereference it.
  ASSERT_TRUE(results);
  EXPECT_EQ(N(results->pdMode), "permitSome");
  ASSERT_EQ(results->blocks.size(), 2u);
  EXPECT_EQ(N(results->blocks[1]), "b2");
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/preference/getPermitDeny");
  EXPECT_EQ(requests[0].http.body, "f=xml&aimsid=sid%3A1");
}

// The kinds are passed as plain numbers to fix their values: even ones from 4 to 8 add a login to
// a list, and the odd one after each removes it.
TEST_F(QaroUpkeepTest, PermitDenyKindsAndEncodedLogins) {
  struct Case {
    int kind;
    const char* param;
  } cases[] = {{4, "pdIgnore"}, {5, "pdIgnoreRemove"}, {6, "pdBlock"},
               {7, "pdBlockRemove"}, {8, "pdAllow"}, {9, "pdAllowRemove"}};
  // A login with each character that would split or change a form value.
  const std::string login = "a&b+c%d e=f";
  for (const Case& c : cases) {
    server_.Queue(CQaroSetPermitDeny::kPath, TazuReply::Xml(Data()));
    CQaroSetPermitDeny request(NewStop(), Login(), &session_, U(login), c.kind);
    EXPECT_EQ(request.Execute(), 0) << c.param;
    auto requests = server_.Requests();
    ASSERT_FALSE(requests.empty());
    // The server's list keeps growing over the loop, so the last entry belongs to the current
    // case.
    const auto& r = requests.back();
    EXPECT_EQ(r.path, "/preference/setPermitDeny");
    // pdMode=permitSome goes out with each of the six kinds. The login's value shows the encoding
    // at work: & is %26, + is %2B, % is %25, the blank is %20 and = is %3D.
    EXPECT_EQ(r.http.body, std::string("f=xml&aimsid=sid%3A1&pdMode=permitSome&") + c.param +
                               "=a%26b%2Bc%25d%20e%3Df");
    // An unencoded & in the login would show up here as an extra field name.
    EXPECT_EQ(r.ParamNames(), (std::vector<std::string>{"f", "aimsid", "pdMode", c.param}));
    EXPECT_EQ(r.Decoded(c.param), login);
  }
  // The count is taken after the valid kinds, so any request sent by the loop below would raise
  // it.
  const std::size_t sent = server_.RequestCount();
  // 3 and 10 lie directly outside the valid range of 4 to 9. These kinds are refused without
  // sending anything.
  for (int kind : {0, 1, 2, 3, 10, -1}) {
    CQaroSetPermitDeny request(NewStop(), Login(), &session_, U("bob"), kind);
    EXPECT_EQ(request.Execute(), -1) << kind;
  }
  EXPECT_EQ(server_.RequestCount(), sent);
}

TEST_F(QaroUpkeepTest, ViewAndSessionIdAreEncoded) {
  server_.Queue(CQaroSetState::kPath, TazuReply::Xml(Data()));
  // Set before the request is built. The id contains &, =, a blank, + and %, which would split or
  // change the body if sent as they are.
  session_.aimsid = U("s&id=1 +%");
  CQaroSetState request(NewStop(), Login(), &session_, U("a b&c"), U(""));
  EXPECT_EQ(request.Execute(), 0);
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Decoding has to give back the exact id. The plus is the telling character, since a form
  // decoder reads a bare one as a blank.
  EXPECT_EQ(requests[0].Decoded("aimsid"), "s&id=1 +%");
  EXPECT_EQ(requests[0].Decoded("view"), "a b&c");
  EXPECT_EQ(requests[0].ParamNames(), (std::vector<std::string>{"f", "aimsid", "view"}));
}

}  // namespace
