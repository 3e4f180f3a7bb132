// The request base against the Tazu test server: execution results, the
// answer envelope and its result codes, error records, stops, stalls and
// dropped connections.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/runtime/xml/xml_tag.h"
#include "core/tazu/qaro/qaro_base_request.h"
#include "platform/clock/clock.h"
#include "tests/core/tazu/tazu_test_support.h"

namespace {

using tazu_test::N;
using tazu_test::NewStop;
using tazu_test::U;
using velkin_test::TazuReply;
using velkin_test::TazuTestServer;

// A request of the web API host with error records; it knows 462 (code 9),
// any other status gives 10; "data" must hold <ok/>.
class TestRequest : public CQaroBaseRequest {
 public:
  // Both extra arguments are handed on to Run. The default time-out of 0 is what most tests use;
  // the stall test passes 300 ms so that it ends quickly.
  TestRequest(XOBRA_EVENT stop, std::shared_ptr<XOBRA_CTazuLogin> login, bool record = true, int timeoutMs = 0)
      : CQaroBaseRequest(std::move(stop), std::move(login)), record_(record), timeout_(timeoutMs) {}
  // Builds the address at run time from the current setting, then leaves the transfer to Run,
  // which hands the body of a successful answer to ParseResponse and turns transport and HTTP
  // failures into result codes itself.
  int Execute() override {
    QaroParams params = {{"f", "xml"}, {"aimsid", "SID-secret"}};
    auto loader = MakeLoader(U(N(QaroApiUrl()) + "/aim/test"), XOBRA_CHttpDataLoader::kPost, params);
    return Run(*loader, record_, timeout_);
  }
  // The reader passed last is what judges the data element of a 200 answer. Without <ok/> it
  // returns kUnreadable, which the table below expects as 3, the same result as for broken XML.
  int ParseResponse(const XOBRA_CString& body) override {
    return ParseEnvelope(body, record_, {{462, 9}}, 10,
                         [](XMLTag* data) { return data->FindChildTag(u"ok") ? 0 : QaroResult::kUnreadable; });
  }
  // Carries x=1, which Execute does not send. When x=1 turns up in an error record, the recorded
  // address must have come from here and not from the transfer.
  XOBRA_CString GetName() const override { return U(N(QaroApiUrl()) + "/aim/test?f=xml&aimsid=SID-secret&x=1"); }

 private:
  // Used twice, for Run and for ParseEnvelope, so one switch governs the records of HTTP failures
  // and of status codes alike.
  bool record_;
  int timeout_;
};

// Keeps the base Execute over CreateRequest.
class CreatedRequest : public CQaroBaseRequest {
 public:
  CreatedRequest(XOBRA_EVENT stop, bool make) : CQaroBaseRequest(std::move(stop), nullptr), make_(make) {}
  // Returning no loader is a valid outcome, which the base Execute must turn into -1 without
  // touching the network.
  std::unique_ptr<XOBRA_CHttpDataLoader> CreateRequest() override {
    if (!make_) return nullptr;
    return MakeLoader(U(N(QaroApiUrl()) + "/voice"), XOBRA_CHttpDataLoader::kGet, {{"x", "1"}});
  }
  // Compares plain text instead of reading an envelope, which shows that the base Execute leaves
  // the body's format to the subclass.
  int ParseResponse(const XOBRA_CString& body) override { return N(body) == "fine" ? 0 : 3; }

 private:
  bool make_;
};

class QaroBaseRequestTest : public ::testing::Test {
 protected:
  tazu_test::TazuServerFixture fixture_;
  // Bound to the server inside fixture_, so fixture_ must stay declared first.
  TazuTestServer& server_ = fixture_.Server();
  std::shared_ptr<XOBRA_CTazuLogin> login_ = tazu_test::MakeLogin("user@tazu", "pw");
};

// Runs one answer per row through a complete request and checks three outcomes together: the
// result, the error text and the error record. Unreadable answers give 3 and leave no record; a
// status other than 200 leaves a record of type 1.
TEST_F(QaroBaseRequestTest, EnvelopeTable) {
  struct Case {
    const char* name;
    std::string body;
    int result;
    const char* errorText;
    int recordType;  // -1: no record
    const char* recordCode;
  } cases[] = {
      {"success", TazuTestServer::Envelope(200, "<data><ok/></data>"), 0, "", -1, ""},
      {"declaration and blanks", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>\n <statusCode>200</statusCode>"
       "\n <data><ok/></data>\n</response>\n", 0, "", -1, ""},
      {"non-ASCII explanation", TazuTestServer::Envelope(462, "", "\xD0\x9B\xC3\xA9 &amp; x"), 9, "\xD0\x9B\xC3\xA9 & x",
       1, "462"},
      {"not XML", "this is not xml", 3, "", -1, ""},
      {"empty body", "", 3, "", -1, ""},
      {"wrong root", "<answer><statusCode>200</statusCode><data><ok/></data></answer>", 3, "", -1, ""},
      {"missing statusCode", "<response><data><ok/></data></response>", 3, "", -1, ""},
      {"200 without data", TazuTestServer::Envelope(200), 3, "", -1, ""},
      {"200 data without what the reader needs", TazuTestServer::Envelope(200, "<data/>"), 3, "", -1, ""},
      {"known code with text", TazuTestServer::Envelope(462, "", "Rate limited"), 9, "Rate limited", 1, "462"},
      {"known code without text", TazuTestServer::Envelope(462), 9, "", 1, "462"},
      {"unknown code with text", TazuTestServer::Envelope(999, "", "Rate limited"), 10,
       "Rate limited statusCode = 999", 1, "999"},
      {"unknown code without text", TazuTestServer::Envelope(500), 10, "", 1, "500"},
      {"text status", "<response><statusCode>abc</statusCode></response>", 10, "", 1, "abc"},
      {"huge status saturates", "<response><statusCode>99999999999999</statusCode></response>", 10, "", 1,
       "99999999999999"},
  };
  for (const Case& c : cases) {
    server_.Queue("/aim/test", TazuReply::Xml(c.body));
    TestRequest request(NewStop(), login_);
    EXPECT_EQ(request.Execute(), c.result) << c.name;
    // A known code keeps the server's text as it is, while an unknown one gets the status
    // appended: "Rate limited" with 999 becomes "Rate limited statusCode = 999". Without a server
    // text nothing is appended and the error text stays empty.
    EXPECT_EQ(N(request.GetErrorText()), c.errorText) << c.name;
    auto record = request.GetLastError();
    if (c.recordType < 0) {
      EXPECT_FALSE(record) << c.name;
    } else {
      ASSERT_TRUE(record) << c.name;
      EXPECT_EQ(record->Type, c.recordType) << c.name;
      // The record holds the status as the server wrote it, so "abc" and the fourteen-digit number
      // appear unchanged although neither is a usable integer.
      EXPECT_EQ(N(record->HttpError), c.recordCode) << c.name;
    }
  }
  // One request per row: not even an unreadable answer leads to a second attempt.
  EXPECT_EQ(server_.RequestCount(), std::size(cases));
}

TEST_F(QaroBaseRequestTest, HttpErrorsAreRecordedWithoutTheSessionId) {
  // Holds the clock still so that the time in the record can be compared exactly; it has to be in
  // place before Execute runs.
  platform::ScopedTestClock clock(platform::Clock::UnixSecondsToTicks(1700000000));
  for (int status : {404, 500}) {
    // A readable envelope in the body is ignored.
    server_.Queue("/aim/test", TazuReply::Http(status, TazuTestServer::Envelope(200, "<data><ok/></data>")));
    TestRequest request(NewStop(), login_);
    EXPECT_EQ(request.Execute(), 2);
    auto record = request.GetLastError();
    ASSERT_TRUE(record);
    // Type 0 marks failures below the envelope, such as HTTP statuses and lost connections; type 1
    // in the table above marks statuses inside it.
    EXPECT_EQ(record->Type, 0);
    EXPECT_EQ(N(record->HttpError), std::to_string(status));
    EXPECT_EQ(record->Time, platform::Clock::UnixSecondsToTicks(1700000000));
    // The address given by GetName minus its aimsid parameter. The neighbours f and x stay, in
    // their order.
    EXPECT_EQ(N(record->Url), N(QaroApiUrl()) + "/aim/test?f=xml&x=1");
    EXPECT_EQ(N(request.GetErrorText()), "");
  }
  // Without error records nothing is kept.
  server_.Queue("/aim/test", TazuReply::Http(404));
  TestRequest quiet(NewStop(), login_, false);
  EXPECT_EQ(quiet.Execute(), 2);
  EXPECT_FALSE(quiet.GetLastError());
}

// Parameters are matched by their whole name, so aimsidx stays while aimsid goes. When nothing is
// left the question mark goes too, and the last row shows that the empty piece and the bare "a"
// are dropped.
TEST_F(QaroBaseRequestTest, CleanUrlDropsSecretParameters) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"http://h/p", "http://h/p"},
      {"http://h/p?f=xml&aimsid=S&a=T&pwd=P&sig_sha256=G&token=K&k=dev", "http://h/p?f=xml&k=dev"},
      {"http://h/p?aimsid=S", "http://h/p"},
      {"http://h/p?aimsidx=1&&a", "http://h/p?aimsidx=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(N(CQaroBaseRequest::CleanUrlForRecord(U(c.in))), c.out) << c.in;
}

TEST_F(QaroBaseRequestTest, StopBeforeExecuteSendsNothing) {
  server_.SetReply("/aim/test", TazuReply::Xml(TazuTestServer::Envelope(200, "<data><ok/></data>")));
  auto stop = NewStop();
  stop->Set();
  TestRequest request(stop, login_);
  EXPECT_EQ(request.Execute(), -1);
  EXPECT_FALSE(request.GetLastError());
  // Gives a connection opened by mistake time to reach the server; otherwise the zero counts below
  // could pass too early.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Counts connections, which also catches one that was opened but carried no request; the next
  // line counts requests.
  EXPECT_EQ(server_.AcceptedCount(), 0);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(QaroBaseRequestTest, StopDuringTheTransferIsAStopNotANetworkFailure) {
  server_.SetReply("/aim/test", TazuReply::Stall());
  auto stop = NewStop();
  // Waits until the server has seen the request, so that the stop falls into the transfer and not
  // before it. The wait is bounded at 500 rounds of 10 ms, about 5 seconds, after which the stop
  // is set anyway and Execute is not left waiting for it.
  std::thread stopper([&] {
    for (int i = 0; i < 500 && server_.RequestCount() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop->Set();
  });
  TestRequest request(stop, login_);
  const int result = request.Execute();
  // Must come before the function ends: the thread uses local variables by reference, and
  // destroying an unjoined std::thread terminates the program.
  stopper.join();
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(request.GetLastError());
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(QaroBaseRequestTest, StallPastTheTimeOutAndDropAreTransportFailures) {
  server_.Queue("/aim/test", TazuReply::Stall());
  // Queued answers are used up in order, so the first pass of the loop meets the stall and the
  // second the dropped connection.
  server_.Queue("/aim/test", TazuReply::Drop());
  for (const char* name : {"stall", "drop"}) {
    TestRequest request(NewStop(), login_, true, 300);
    EXPECT_EQ(request.Execute(), 1) << name;
    auto record = request.GetLastError();
    ASSERT_TRUE(record) << name;
    EXPECT_EQ(record->Type, 0);
    // No HTTP status exists in either case, so the record holds this word where a number such as
    // "404" would stand.
    EXPECT_EQ(N(record->HttpError), "network");
  }
  server_.Release();
}

TEST_F(QaroBaseRequestTest, BaseExecuteOverCreateRequest) {
  CreatedRequest none(NewStop(), false);
  EXPECT_EQ(none.Execute(), -1);

  server_.Queue("/voice", TazuReply::Http(200, "fine"));
  CreatedRequest ok(NewStop(), true);
  EXPECT_EQ(ok.Execute(), 0);
  auto requests = server_.Requests();
  // Exactly one request, although two objects have run: the one without a loader sent nothing.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].Param("x"), "1");

  server_.Queue("/voice", TazuReply::Http(500));
  CreatedRequest failed(NewStop(), true);
  EXPECT_EQ(failed.Execute(), 2);
  ASSERT_TRUE(failed.GetLastError());
  // The recorded address ends at the path, although the request itself carried x=1.
  EXPECT_EQ(N(failed.GetLastError()->Url), N(QaroApiUrl()) + "/voice");
  EXPECT_EQ(N(failed.GetLastError()->HttpError), "500");

  server_.Queue("/voice", TazuReply::Drop());
  CreatedRequest dropped(NewStop(), true);
  EXPECT_EQ(dropped.Execute(), 1);
  // The base Execute records an HTTP failure but not a lost connection, unlike Run when called
  // with records switched on.
  EXPECT_FALSE(dropped.GetLastError());
}

TEST_F(QaroBaseRequestTest, DeploymentValuesAreSettingsWithDefaults) {
  EXPECT_EQ(N(QaroApiUrl()), server_.HttpBase());
  fixture_.Settings().SetText(QaroSettingsKeys::kApiUrl, "http://example.test:81/");
  // The trailing slash is removed, since callers append paths that begin with one, such as
  // "/aim/test".
  EXPECT_EQ(N(QaroApiUrl()), "http://example.test:81");
  fixture_.Settings().SetText(QaroSettingsKeys::kApiUrl, "");
  EXPECT_EQ(N(QaroApiUrl()), "http://api.tazu.net");
  EXPECT_EQ(N(QaroDeveloperKey()), "Tq4fBnE3LzvH_rPm");
  fixture_.Settings().SetText(QaroSettingsKeys::kDeveloperKey, "other-key");
  EXPECT_EQ(N(QaroDeveloperKey()), "other-key");
  // Token-carrying requests default to HTTPS.
  EXPECT_EQ(std::u16string(QaroSettingsKeys::kApiSecureUrlDefault).rfind(u"https://", 0), 0u);
  EXPECT_EQ(std::u16string(QaroSettingsKeys::kWebUrlDefault).rfind(u"https://", 0), 0u);
  EXPECT_EQ(std::u16string(QaroSettingsKeys::kLoginUrlDefault).rfind(u"https://", 0), 0u);
}

}  // namespace
