// The messaging requests against the Tazu test server: bodies compared with
// bytes written out by hand (order, encoding, the SMS and file forms), the
// length bound, every status of the answer, the SMS information and the
// error records.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/runtime/xml/xml_tag.h"
#include "core/tazu/requests/qaro_messaging.h"
#include "tests/core/tazu/tazu_test_support.h"

namespace {

using tazu_test::Data;
using tazu_test::N;
using tazu_test::NewStop;
using tazu_test::U;
using velkin_test::TazuReply;
using velkin_test::TazuTestServer;

// GoogleTest builds a new object of this class for every test, so the session id, the stop events
// and the records checked in one test don't come from another.
class QaroMessagingTest : public ::testing::Test {
 protected:
  // The session starts from a null argument and gets only its aimsid by hand. That text is what
  // each expected body below shows as aimsid=SID-1.
  QaroMessagingTest() : session_(nullptr) { session_.aimsid = U("SID-1"); }

  std::shared_ptr<XOBRA_CTazuLogin> Login() { return tazu_test::MakeLogin("me", "pw"); }
  std::string LastBody() {
    const auto requests = server_.Requests();
    return requests.empty() ? std::string("<none>") : requests.back().http.body;
  }
  // Only the return code survives this helper, since the request is destroyed on return. Tests
  // that look at the error record or the result build the request themselves.
  int SendIM(const std::string& target, const XOBRA_CString& text, bool sms) {
    CQaroSendIM request(NewStop(), Login(), &session_, U(target), text, sms);
    return request.Execute();
  }

  // Must stay declared before server_, which is bound from it: members are initialised in the
  // order of declaration, not of use.
  tazu_test::TazuServerFixture fixture_;
  TazuTestServer& server_ = fixture_.Server();
  CQaroStartSessionResult session_;
};

TEST_F(QaroMessagingTest, MessageBodyIsEncodedInOrder) {
  server_.Queue(CQaroSendIM::kPath, TazuReply::Xml(Data()));
  // "hi Ж+&": the blank as %20, the letter's two UTF-8 bytes, "+" and "&"
  // encoded so that they cannot cut the form.
  EXPECT_EQ(SendIM("bob", XOBRA_CString(u"hi \u0416+&"), false), 0);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].secure);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/im/sendIM");
  EXPECT_EQ(requests[0].http.body, "f=xml&aimsid=SID-1&t=bob&message=hi%20%D0%96%2B%26&offlineIM=1&notifyDelivery=true");
  // The raw body pins the encoding, and this check shows that it decodes back to the same text. In
  // the literal, the "+" ends the hex escape, which would otherwise swallow any hex digits that
  // follow.
  EXPECT_EQ(requests[0].Decoded("message"), "hi \xD0\x96+&");
  EXPECT_FALSE(requests[0].HasParam("sig_sha256"));
}

TEST_F(QaroMessagingTest, SmsBodyHasNoOfflineParameters) {
  server_.Queue(CQaroSendIM::kPath, TazuReply::Xml(Data()));
  // The SMS flag swaps offlineIM and notifyDelivery for displaySMSSegmentData. The leading "+" of
  // the number must go out as %2B, because a form reader takes a bare "+" for a blank.
  EXPECT_EQ(SendIM("+79001234567", U("x"), true), 0);
  EXPECT_EQ(LastBody(), "f=xml&aimsid=SID-1&t=%2B79001234567&message=x&displaySMSSegmentData=true");
}

TEST_F(QaroMessagingTest, TextLengthBound) {
  server_.SetReply(CQaroSendIM::kPath, TazuReply::Xml(Data()));
  // The two lengths sit on either side of the bound: 1024 characters are still sent, 1025 are
  // refused.
  const std::u16string a1024(1024, u'a');
  const std::u16string a1025(1025, u'a');
  const XOBRA_CString exact{std::u16string_view(a1024)};
  const XOBRA_CString over{std::u16string_view(a1025)};
  EXPECT_EQ(SendIM("bob", exact, false), 0);
  ASSERT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(server_.Requests()[0].Param("message"), std::string(1024, 'a'));

  // Too long and empty are refused alike with 11. The refusal comes before any exchange, so it
  // leaves neither an error record nor a result object.
  for (const XOBRA_CString& text : {over, XOBRA_CString()}) {
    CQaroSendIM request(NewStop(), Login(), &session_, U("bob"), text, false);
    EXPECT_EQ(request.Execute(), 11);
    EXPECT_FALSE(request.GetLastError());
    EXPECT_FALSE(request.GetResult());
  }
  // Still the single request of the 1024-character text, which proves that both refused texts
  // stayed off the network.
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(QaroMessagingTest, FileAnnouncementIsOneEncodedValue) {
  server_.Queue(CQaroSendIM::kPath, TazuReply::Xml(Data()));
  // Name and storage are joined to "f,storage=s" and then encoded as a whole. The comma becomes
  // %2C and the inner "=" becomes %3D, so storage can't be read as a parameter of its own. The
  // request goes to the same path as a message, hence the reply queued there.
  CQaroSendFile request(NewStop(), Login(), &session_, U("bob smith"), U("f"), U("s"));
  EXPECT_EQ(request.Execute(), 0);
  EXPECT_EQ(LastBody(), "f=xml&aimsid=SID-1&t=bob%20smith&offlineIM=1&notifyDelivery=true&file=f%2Cstorage%3Ds");

  // Both halves of the value are required. Leaving out either gives 11, and the count below shows
  // that nothing more was sent.
  CQaroSendFile noStorage(NewStop(), Login(), &session_, U("bob"), U("f"), XOBRA_CString());
  EXPECT_EQ(noStorage.Execute(), 11);
  CQaroSendFile noFile(NewStop(), Login(), &session_, U("bob"), XOBRA_CString(), U("s"));
  EXPECT_EQ(noFile.Execute(), 11);
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(QaroMessagingTest, TypingBody) {
  server_.Queue(CQaroSetTyping::kPath, TazuReply::Xml(Data()));
  CQaroSetTyping request(NewStop(), Login(), &session_, U("bob smith&x=1"), U("typing"));
  EXPECT_EQ(request.Execute(), 0);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/im/setTyping");
  // The target is encoded too: it can never add a parameter.
  EXPECT_EQ(requests[0].http.body, "f=xml&aimsid=SID-1&t=bob%20smith%26x%3D1&typingStatus=typing");
  EXPECT_FALSE(request.GetLastError());
}

TEST_F(QaroMessagingTest, WithoutSessionNothingIsSent) {
  // The target and the text are valid here, so the -1 comes from the missing session alone. It
  // differs from the 11 that bad content gets.
  CQaroSendIM im(NewStop(), Login(), nullptr, U("bob"), U("hi"), false);
  EXPECT_EQ(im.Execute(), -1);
  CQaroSendFile file(NewStop(), Login(), nullptr, U("bob"), U("f"), U("s"));
  EXPECT_EQ(file.Execute(), -1);
  CQaroSetTyping typing(NewStop(), Login(), nullptr, U("bob"), U("none"));
  EXPECT_EQ(typing.Execute(), -1);
  // This time the session is present and the event is already set before Execute, so the stop
  // alone accounts for the -1.
  XOBRA_EVENT stop = NewStop();
  stop->Set();
  CQaroSendIM stopped(stop, Login(), &session_, U("bob"), U("hi"), false);
  EXPECT_EQ(stopped.Execute(), -1);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// One answer body and all that a message request must show after it. The error text is compared
// even where no record is expected.
struct AnswerCase {
  std::string body;
  int code;
  const char* errorText;
  bool result;             // a result object is made
  const char* recordCode;  // nullptr: no error record
};

TEST_F(QaroMessagingTest, AnswerStatuses) {
  // Known statuses have codes of their own, such as 401 to 6 and 430 to 12, while 999 and 500
  // share 8. For 999 the text gains the number, "odd" becoming "odd statusCode = 999"; for 500,
  // sent without a text, it stays empty. A 200 without data gives 3 but still makes a result,
  // unlike the last three bodies, which aren't a usable envelope.
  const AnswerCase cases[] = {
      {Data(), 0, "", true, nullptr},
      {TazuTestServer::Envelope(200), 3, "", true, nullptr},
      {TazuTestServer::Envelope(401, "", "gone"), 6, "gone", true, "401"},
      {TazuTestServer::Envelope(430, "", "limit"), 12, "limit", true, "430"},
      {TazuTestServer::Envelope(602), 13, "", true, "602"},
      {TazuTestServer::Envelope(607, "", "slow"), 7, "slow", true, "607"},
      {TazuTestServer::Envelope(999, "", "odd"), 8, "odd statusCode = 999", true, "999"},
      {TazuTestServer::Envelope(500), 8, "", true, "500"},
      {"<answer><statusCode>200</statusCode></answer>", 3, "", false, nullptr},
      {"<response><data/></response>", 3, "", false, nullptr},
      {"not xml", 3, "", false, nullptr},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.body);
    server_.Queue(CQaroSendIM::kPath, TazuReply::Xml(c.body));
    CQaroSendIM request(NewStop(), Login(), &session_, U("bob"), U("hi"), false);
    EXPECT_EQ(request.Execute(), c.code);
    EXPECT_EQ(N(request.GetErrorText()), c.errorText);
    EXPECT_EQ(request.GetResult() != nullptr, c.result);
    if (c.result) {
      // These values belong to the SMS part of the answer, so they stay 0 even when the request
      // itself was refused, as with 401.
      EXPECT_EQ(request.GetResult()->GetErrorCode(), 0);
      EXPECT_EQ(request.GetResult()->GetRemainingCount(), 0);
    }
    if (c.recordCode) {
      // An assertion that ends the test, because the lines after it dereference the record.
      ASSERT_TRUE(request.GetLastError());
      EXPECT_EQ(request.GetLastError()->Type, 1);
      EXPECT_EQ(N(request.GetLastError()->HttpError), c.recordCode);
      // The address kept in the record leaves out the aimsid and the message text, though both
      // were in the body.
      EXPECT_EQ(N(request.GetLastError()->Url), server_.HttpBase() + "/im/sendIM?t=bob&offlineIM=1&notifyDelivery=true");
    } else {
      EXPECT_FALSE(request.GetLastError());
    }
  }
}

TEST_F(QaroMessagingTest, SmsInformation) {
  // The SMS error doesn't change the outcome of the request: Execute returns 0, while 560 appears
  // in the result as 56.
  server_.Queue(CQaroSendIM::kPath,
                TazuReply::Xml(Data("<smsCode><smsError>560</smsError><smsRemainingCount>3</smsRemainingCount>"
                                    "<smsMaxUnicodeLength>70</smsMaxUnicodeLength></smsCode>")));
  CQaroSendIM request(NewStop(), Login(), &session_, U("+1"), U("hi"), true);
  EXPECT_EQ(request.Execute(), 0);
  ASSERT_TRUE(request.GetResult());
  EXPECT_EQ(request.GetResult()->GetErrorCode(), 56);
  EXPECT_EQ(request.GetResult()->GetRemainingCount(), 3);
  EXPECT_EQ(request.GetResult()->GetMaxUnicodeLength(), 70);

  // The data is read even when the envelope refuses the message. 430 decides the return code, 12,
  // and 550 inside the data still becomes 54 in the result.
  server_.Queue(CQaroSendIM::kPath,
                TazuReply::Xml(TazuTestServer::Envelope(
                    430, "<data><smsCode><smsError>550</smsError></smsCode></data>", "limit")));
  CQaroSendIM limited(NewStop(), Login(), &session_, U("+1"), U("hi"), true);
  EXPECT_EQ(limited.Execute(), 12);
  ASSERT_TRUE(limited.GetResult());
  EXPECT_EQ(limited.GetResult()->GetErrorCode(), 54);
}

TEST(QaroSendImResultTest, ParseData) {
  struct Case {
    const char* xml;  // nullptr: no element
    int answer;
    std::int32_t error, remaining, length;
  };
  // The answer is -1 without an element and 57 when it has no smsCode child; neither is stored as
  // the error code. An smsError directly under data doesn't count. Unknown errors such as 123 and
  // the non-number "x" become 0. 99999999999 is held at 2147483647, the largest 32-bit value,
  // while -5 is kept as it is.
  const Case cases[] = {
      {nullptr, -1, 0, 0, 0},
      {"<data/>", 57, 0, 0, 0},
      {"<data><smsError>550</smsError></data>", 57, 0, 0, 0},
      {"<data><smsCode/></data>", 0, 0, 0, 0},
      {"<data><smsCode><smsError>550</smsError></smsCode></data>", 54, 54, 0, 0},
      {"<data><smsCode><smsError>600</smsError></smsCode></data>", 55, 55, 0, 0},
      {"<data><smsCode><smsError>560</smsError></smsCode></data>", 56, 56, 0, 0},
      {"<data><smsCode><smsError>123</smsError><smsRemainingCount>x</smsRemainingCount></smsCode></data>", 0, 0,
       0, 0},
      {"<data><smsCode><smsRemainingCount>99999999999</smsRemainingCount>"
       "<smsMaxUnicodeLength>-5</smsMaxUnicodeLength></smsCode></data>",
       0, 0, 2147483647, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml ? c.xml : "null");
    CQaroSendImResult result;
    if (c.xml) {
      XMLTag root(nullptr);
      ASSERT_TRUE(root.Parse(U(c.xml)));
      EXPECT_EQ(result.ParseData(&root), c.answer);
    } else {
      EXPECT_EQ(result.ParseData(nullptr), c.answer);
    }
    EXPECT_EQ(result.GetErrorCode(), c.error);
    EXPECT_EQ(result.GetRemainingCount(), c.remaining);
    EXPECT_EQ(result.GetMaxUnicodeLength(), c.length);
  }
}

TEST_F(QaroMessagingTest, HttpFailuresAndRecords) {
  // Type 0 marks a failure of the exchange itself, Type 1 a status inside the envelope.
  server_.Queue(CQaroSendIM::kPath, TazuReply::Http(503));
  CQaroSendIM im(NewStop(), Login(), &session_, U("bob"), U("hi"), false);
  EXPECT_EQ(im.Execute(), 2);
  ASSERT_TRUE(im.GetLastError());
  EXPECT_EQ(im.GetLastError()->Type, 0);
  EXPECT_EQ(N(im.GetLastError()->HttpError), "503");

  // The same 503 gives a file the same code 2 but no error record, unlike a message.
  server_.Queue(CQaroSendIM::kPath, TazuReply::Http(503));
  CQaroSendFile file(NewStop(), Login(), &session_, U("bob"), U("f"), U("s"));
  EXPECT_EQ(file.Execute(), 2);
  EXPECT_FALSE(file.GetLastError());

  // The shared answer reading records an envelope status for a file too.
  server_.Queue(CQaroSendIM::kPath, TazuReply::Xml(TazuTestServer::Envelope(430)));
  CQaroSendFile refused(NewStop(), Login(), &session_, U("bob"), U("f"), U("s"));
  EXPECT_EQ(refused.Execute(), 12);
  ASSERT_TRUE(refused.GetLastError());
  EXPECT_EQ(refused.GetLastError()->Type, 1);

  // A dropped connection has no status to report, so the code is 1 and the record says "network".
  server_.Queue(CQaroSendIM::kPath, TazuReply::Drop());
  CQaroSendIM dropped(NewStop(), Login(), &session_, U("bob"), U("hi"), false);
  EXPECT_EQ(dropped.Execute(), 1);
  ASSERT_TRUE(dropped.GetLastError());
  EXPECT_EQ(dropped.GetLastError()->Type, 0);
  EXPECT_EQ(N(dropped.GetLastError()->HttpError), "network");
}

TEST_F(QaroMessagingTest, TypingStatuses) {
  // Typing has its own table: 430 means 36 here, not the 12 of a message, and 462 means 37. A 401
  // and a 200 without data keep the codes 6 and 3.
  const std::pair<std::string, int> cases[] = {
      {Data(), 0},
      {TazuTestServer::Envelope(200), 3},
      {TazuTestServer::Envelope(401, "", "gone"), 6},
      {TazuTestServer::Envelope(462, "", "busy"), 37},
      {TazuTestServer::Envelope(430, "", "odd"), 36},
      {"garbage", 3},
  };
  for (const auto& [body, code] : cases) {
    SCOPED_TRACE(body);
    server_.Queue(CQaroSetTyping::kPath, TazuReply::Xml(body));
    CQaroSetTyping request(NewStop(), Login(), &session_, U("bob"), U("none"));
    EXPECT_EQ(request.Execute(), code);
    // Typing leaves no error record for a refused status, where a message would.
    EXPECT_FALSE(request.GetLastError());
  }
  // Code 36 also adds the status number to the text, as code 8 does for a message.
  server_.Queue(CQaroSetTyping::kPath, TazuReply::Xml(TazuTestServer::Envelope(430, "", "odd")));
  CQaroSetTyping other(NewStop(), Login(), &session_, U("bob"), U("none"));
  EXPECT_EQ(other.Execute(), 36);
  EXPECT_EQ(N(other.GetErrorText()), "odd statusCode = 430");
}

}  // namespace
