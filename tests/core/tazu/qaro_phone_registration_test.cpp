// Phone-number registration against the HTTPS Tazu test server: the two
// stages with their exact queries, JSON answers written by hand for every
// answer code, the error records (never holding the SMS code), the
// placeholder password setting and the stop rules.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/containers/value_container.h"
#include "core/tazu/requests/qaro_phone_registration.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "tests/core/tazu/tazu_test_support.h"

namespace {

using tazu_test::N;
using tazu_test::NewStop;
using tazu_test::U;
using velkin_test::TazuReply;
using velkin_test::TazuTestServer;

// Keeps everything the request hands over, so a test can check both the contents and the number of
// calls. An empty list proves that the host was never told.
class FakeHost : public IQaroPhoneRegistrationHost {
 public:
  // Hands out the very object the test holds, which lets the tests see whether the request altered
  // it.
  std::shared_ptr<XOBRA_CIMLoginData> GetPhoneRegistrationLogin() override { return login; }
  void OnPhoneRegistrationSmsRequested(std::shared_ptr<XOBRA_PhoneRegistrationData> record) override {
    sms.push_back(std::move(record));
  }
  void OnPhoneLogin(std::shared_ptr<XOBRA_CTazuLogin> record) override { logins.push_back(std::move(record)); }

  std::shared_ptr<XOBRA_CIMLoginData> login;
  std::vector<std::shared_ptr<XOBRA_PhoneRegistrationData>> sms;
  std::vector<std::shared_ptr<XOBRA_CTazuLogin>> logins;
};

// Fills a record by way of a value container and ReadControl, with the phone exactly as typed. The
// phone_reg_stage entry is what sends Execute to the normalise and validation steps. Each record
// gets a new request id.
std::shared_ptr<XOBRA_PhoneRegistrationData> SmsStage(const char16_t* phone, const char16_t* country) {
  auto record = std::make_shared<XOBRA_PhoneRegistrationData>(platform::Guid::NewGuid());
  auto c = platform::make<GUI::CValueContainer>();
  c->SetValue(u"phone_reg_stage", platform::box(platform::String(u"phone_reg_stage_request_sms")));
  c->SetValue(u"phone_reg_phone", platform::box(platform::String(phone)));
  c->SetValue(u"phone_reg_country_code", platform::box(platform::String(country)));
  record->ReadControl(c);
  return record;
}

// The second stage puts the normalised number under the same phone_reg_phone key that holds the
// typed one in SmsStage. It needs no country code, but adds the transaction and the code from the
// SMS.
std::shared_ptr<XOBRA_PhoneRegistrationData> AuthStage(const char16_t* msisdn, const char16_t* transId,
                                                       const char16_t* code) {
  auto record = std::make_shared<XOBRA_PhoneRegistrationData>(platform::Guid::NewGuid());
  auto c = platform::make<GUI::CValueContainer>();
  c->SetValue(u"phone_reg_stage", platform::box(platform::String(u"phone_reg_stage_auth")));
  c->SetValue(u"phone_reg_phone", platform::box(platform::String(msisdn)));
  c->SetValue(u"phone_reg_trans_id", platform::box(platform::String(transId)));
  c->SetValue(u"phone_reg_auth_code", platform::box(platform::String(code)));
  record->ReadControl(c);
  return record;
}

// Answers of the registration service, written out by hand.
const char* kNormalizeOk =
    R"({"response":{"statusCode":200,"statusText":"OK","statusDetailCode":"0",)"
    R"("data":{"msisdn":"79001234567","smsEnabled":true}}})";
const char* kValidationOk =
    R"({"response":{"statusCode":200,"statusText":"OK","statusDetailCode":"0",)"
    R"("data":{"msisdn":"79001234567","trans_id":"T-1/x"}}})";
const char* kLoginOk =
    R"({"response":{"statusCode":200,"statusText":"OK","statusDetailCode":"0","data":{)"
    R"("token":{"expiresIn":31536000,"a":"TOKEN%2Fa+b"},"sessionKey":"SKEY","hostTime":1700000000,)"
    R"("loginId":"79001234567","extra":[1,2]}}})";

// The extra text is pasted right behind the number, inside the response object, so it must begin
// with a comma. Status(462) gives {"response":{"statusCode":462}}, and an extra of ,"data":{}
// lands between the 462 and the two closing braces.
std::string Status(int code, const std::string& extra = "") {
  return R"({"response":{"statusCode":)" + std::to_string(code) + extra + "}}";
}
// Adds the two text fields that the login stage demands before it acts on a status: a 401 without
// statusText is treated there as a malformed answer.
std::string StatusFull(int code) { return Status(code, R"(,"statusText":"T","statusDetailCode":"D")"); }

class QaroPhoneRegistrationTest : public ::testing::Test {
 protected:
  // The service address has to be set before a test runs its request, and it must be the HTTPS
  // one, since a plain address makes Execute refuse to send.
  QaroPhoneRegistrationTest() {
    fixture_.Settings().SetText(QaroSettingsKeys::kPhoneRegistrationUrl, server_.HttpsBase());
    host_.login = tazu_test::MakeLogin("79001234567", "");
  }
  // The check stands here and not in the constructor because an ASSERT macro returns from its
  // function, which a constructor doesn't allow. A failure in SetUp also keeps the test body from
  // running.
  void SetUp() override { ASSERT_TRUE(fixture_.TlsReady()); }

  std::string Base() const { return const_cast<TazuTestServer&>(server_).HttpsBase(); }

  // Has to come before server_, which is bound from it, and the constructor body uses both.
  tazu_test::TazuServerFixture fixture_;
  TazuTestServer& server_ = fixture_.Server();
  FakeHost host_;
};

TEST_F(QaroPhoneRegistrationTest, SmsStageNormalisesAndAsksForTheCode) {
  // One reply for each step, queued under its own path. The second step is reached only after the
  // first has delivered a usable msisdn.
  server_.Queue(CQaroPhoneRegistration::kNormalizePath, TazuReply::Json(kNormalizeOk));
  server_.Queue(CQaroPhoneRegistration::kValidationPath, TazuReply::Json(kValidationOk));
  auto record = SmsStage(u"+7 (900) 123-45.67", u"7");
  // The request is given plain pointers to the host and the record, so both have to outlive
  // Execute. The test keeps the shared pointer for that.
  CQaroPhoneRegistration request(NewStop(), &host_, record.get());
  EXPECT_EQ(request.Execute(), 0);
  EXPECT_FALSE(request.GetLastError());

  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_TRUE(r.secure);
    EXPECT_EQ(r.method, "GET");
    EXPECT_TRUE(r.http.body.empty());
  }
  EXPECT_EQ(requests[0].path, "/smsreg/normalizePhoneNumber.php");
  EXPECT_EQ(requests[0].ParamNames(), (std::vector<std::string>{"countryCode", "phoneNumber", "k", "r"}));
  EXPECT_EQ(requests[0].Param("countryCode"), "7");
  // The number goes out as the user typed it and the service does the normalising. Only the
  // encoding is applied: "+" is %2B, a blank %20 and the brackets %28 and %29, while "-" and "."
  // pass unchanged.
  EXPECT_EQ(requests[0].Param("phoneNumber"), "%2B7%20%28900%29%20123-45.67");
  EXPECT_EQ(requests[0].Param("k"), "Tq4fBnE3LzvH_rPm");
  // The value of r isn't known in advance, so only its form is checked: not empty, digits only and
  // no more than 2147483647. The digit test also rules out a minus sign.
  const std::string r0 = requests[0].Param("r");
  ASSERT_FALSE(r0.empty());
  EXPECT_EQ(r0.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_LE(std::strtoll(r0.c_str(), nullptr, 10), 0x7FFFFFFFll);
  EXPECT_EQ(requests[1].path, "/smsreg/requestPhoneValidation.php");
  const std::string prefix = "/smsreg/requestPhoneValidation.php?locale=en-us&smsFormatType=human"
                             "&msisdn=79001234567&k=Tq4fBnE3LzvH_rPm&r=";
  // Everything up to r is compared literally, which fixes the order and the encoding. The msisdn
  // is the one from the first answer, not the typed number. Since r is last, cutting at the prefix
  // length leaves out just its value.
  EXPECT_EQ(requests[1].http.target.substr(0, prefix.size()), prefix);
  EXPECT_EQ(requests[1].ParamNames(), (std::vector<std::string>{"locale", "smsFormatType", "msisdn", "k", "r"}));

  // The host gets a new record: the request id, the msisdn, the transaction.
  ASSERT_EQ(host_.sms.size(), 1u);
  const auto& answer = host_.sms[0];
  // A different object with the same request id: the answer can be matched to its request without
  // touching the record that started it.
  EXPECT_NE(answer.get(), record.get());
  EXPECT_EQ(answer->GetRequestId(), record->GetRequestId());
  EXPECT_EQ(N(answer->GetPhone()), "79001234567");
  EXPECT_EQ(N(answer->GetTransactionId()), "T-1/x");
  EXPECT_TRUE(answer->GetAuthCode().IsEmpty());
  EXPECT_EQ(answer->GetErrorCode(), 0);
  // The record in hand is not changed.
  EXPECT_EQ(N(record->GetPhone()), "+7 (900) 123-45.67");
  EXPECT_TRUE(record->GetTransactionId().IsEmpty());
  EXPECT_TRUE(host_.logins.empty());
}

// One row for either stage. The replies are queued under their paths, and sent is the number of
// requests the row may cause. The last two fields are read only when recordType isn't negative.
struct StageCase {
  const char* name;
  std::vector<std::pair<const char*, TazuReply>> replies;
  int code;
  std::size_t sent;
  int recordType;          // -1: no error record
  const char* recordCode;  // its code text
  const char* recordPath;  // the step it belongs to
};

TEST_F(QaroPhoneRegistrationTest, SmsStageAnswerCodes) {
  const char* norm = CQaroPhoneRegistration::kNormalizePath;
  const char* val = CQaroPhoneRegistration::kValidationPath;
  const std::string normFields = R"(,"statusText":"OK","statusDetailCode":"0")";
  // A status the service reports leaves a record of type 1, and a failed exchange one of type 0.
  // Malformed JSON, a missing field or a value of the wrong kind, such as "200" or "yes" in
  // quotes, gives -1 without a record. A 200 that offers no SMS or no msisdn gives 33, also
  // without a record; a 467 from the validation step gives 33 with one. The statuses 462 and 467
  // are accepted without any text fields.
  const StageCase cases[] = {
      {"sms disabled", {{norm, TazuReply::Json(Status(200, normFields + R"(,"data":{"msisdn":"7","smsEnabled":false})"))}},
       33, 1, -1, "", ""},
      {"no msisdn", {{norm, TazuReply::Json(Status(200, normFields + R"(,"data":{"msisdn":"","smsEnabled":true})"))}},
       33, 1, -1, "", ""},
      {"wrong number", {{norm, TazuReply::Json(Status(462))}}, 35, 1, 1, "462", norm},
      {"other status", {{norm, TazuReply::Json(StatusFull(500))}}, 32, 1, 1, "500", norm},
      {"200 without statusText",
       {{norm, TazuReply::Json(Status(200, R"(,"statusDetailCode":"0","data":{"msisdn":"7","smsEnabled":true})"))}},
       -1, 1, -1, "", ""},
      {"smsEnabled of another kind",
       {{norm, TazuReply::Json(Status(200, normFields + R"(,"data":{"msisdn":"7","smsEnabled":"yes"})"))}}, -1, 1,
       -1, "", ""},
      {"statusCode as text", {{norm, TazuReply::Json(R"({"response":{"statusCode":"200"}})")}}, -1, 1, -1, "", ""},
      {"no response", {{norm, TazuReply::Json(R"({"answer":{}})")}}, -1, 1, -1, "", ""},
      {"array", {{norm, TazuReply::Json("[1]")}}, -1, 1, -1, "", ""},
      {"empty body", {{norm, TazuReply::Json("")}}, -1, 1, -1, "", ""},
      {"not json", {{norm, TazuReply::Json("<response/>")}}, -1, 1, -1, "", ""},
      {"http status", {{norm, TazuReply::Http(503)}}, 2, 1, 0, "503", norm},
      {"dropped", {{norm, TazuReply::Drop()}}, 1, 1, 0, "network", norm},
      {"validation 467", {{norm, TazuReply::Json(kNormalizeOk)}, {val, TazuReply::Json(Status(467))}}, 33, 2, 1,
       "467", val},
      {"validation 500", {{norm, TazuReply::Json(kNormalizeOk)}, {val, TazuReply::Json(StatusFull(500))}}, 32, 2, 1,
       "500", val},
      {"validation without trans_id",
       {{norm, TazuReply::Json(kNormalizeOk)},
        {val, TazuReply::Json(Status(200, normFields + R"(,"data":{"msisdn":"7","trans_id":""})"))}},
       -1, 2, -1, "", ""},
      {"validation without data",
       {{norm, TazuReply::Json(kNormalizeOk)}, {val, TazuReply::Json(Status(200, normFields))}}, -1, 2, -1, "", ""},
      {"validation http status", {{norm, TazuReply::Json(kNormalizeOk)}, {val, TazuReply::Http(404)}}, 2, 2, 0, "404",
       val},
  };
  for (const StageCase& c : cases) {
    // The server counts over the whole loop, so each row measures its own difference. A difference
    // of 1 shows that a failed first step never went on to ask for the SMS.
    const std::size_t before = server_.RequestCount();
    for (const auto& [path, reply] : c.replies) server_.Queue(path, reply);
    auto record = SmsStage(u"+7 900 1234567", u"7");
    CQaroPhoneRegistration request(NewStop(), &host_, record.get());
    EXPECT_EQ(request.Execute(), c.code) << c.name;
    EXPECT_EQ(server_.RequestCount() - before, c.sent) << c.name;
    // The host is shared by all rows, so a wrong call in one row would make the later ones fail as
    // well. The first name printed is the row to look at.
    EXPECT_TRUE(host_.sms.empty()) << c.name;
    const auto error = request.GetLastError();
    if (c.recordType < 0) {
      EXPECT_FALSE(error) << c.name;
      continue;
    }
    // Ends the test when the record is missing, because the next lines read through the pointer.
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->Type, c.recordType) << c.name;
    EXPECT_EQ(N(error->HttpError), c.recordCode) << c.name;
    // Wrapping norm in a std::string compares the characters; two plain pointers would be compared
    // by address. The recorded address is the readable form: values aren't encoded, and k and r
    // are left out. For the validation step it carries the normalised number from the first
    // answer.
    const std::string expectedUrl =
        c.recordPath == std::string(norm)
            ? Base() + norm + "?countryCode=7&phoneNumber=+7 900 1234567"
            : Base() + val + "?locale=en-us&smsFormatType=human&msisdn=79001234567";
    EXPECT_EQ(N(error->Url), expectedUrl) << c.name;
  }
}

TEST_F(QaroPhoneRegistrationTest, LoginStageStoresTheToken) {
  server_.Queue(CQaroPhoneRegistration::kLoginPath, TazuReply::Json(kLoginOk));
  // The host stores the login by its base type, so the cast is needed to reach the nick and the
  // token. It is valid because MakeLogin supplies the derived type. The pointer is kept to check
  // afterwards that this object wasn't changed.
  auto original = std::static_pointer_cast<XOBRA_CTazuLogin>(host_.login);
  original->SetNick(U("nick"));
  // The blank inside the code is deliberate input: it must arrive as 12%2034, neither trimmed nor
  // sent raw.
  auto record = AuthStage(u"79001234567", u"T-1/x", u"12 34");
  CQaroPhoneRegistration request(NewStop(), &host_, record.get());
  EXPECT_EQ(request.Execute(), 0);
  EXPECT_FALSE(request.GetLastError());

  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].secure);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/smsreg/loginWithPhoneNumber.php");
  // The order is part of the check. Unlike the two steps of the SMS stage, this query also carries
  // f, sms_code and create_account.
  EXPECT_EQ(requests[0].ParamNames(),
            (std::vector<std::string>{"msisdn", "trans_id", "k", "r", "f", "sms_code", "create_account"}));
  EXPECT_EQ(requests[0].Param("msisdn"), "79001234567");
  EXPECT_EQ(requests[0].Param("trans_id"), "T-1%2Fx");
  EXPECT_EQ(requests[0].Param("f"), "json");
  EXPECT_EQ(requests[0].Param("sms_code"), "12%2034");
  EXPECT_EQ(requests[0].Param("create_account"), "1");
  // The readable address never holds the code.
  EXPECT_EQ(N(request.GetRequestUrl()), Base() + "/smsreg/loginWithPhoneNumber.php?msisdn=79001234567&trans_id=T-1/x");

  ASSERT_EQ(host_.logins.size(), 1u);
  const auto& login = host_.logins[0];
  // The host receives a new login, and GetLogin returns that same object, not a second copy.
  EXPECT_NE(login.get(), original.get());
  EXPECT_EQ(request.GetLogin(), login);
  EXPECT_EQ(N(login->GetLogin()), "79001234567");
  // The nick isn't in the answer. It can only have come over from the login that the host
  // supplied.
  EXPECT_EQ(N(login->GetNick()), "nick");
  // The token is stored exactly as the JSON holds it. Its %2F isn't decoded and its "+" isn't
  // turned into a blank.
  EXPECT_EQ(N(login->GetToken()), "TOKEN%2Fa+b");
  EXPECT_EQ(N(login->GetSessionKey()), "SKEY");
  // The answer carries no password, so the placeholder from the settings fills the field, here
  // with its default text.
  EXPECT_EQ(N(login->GetPassword()), "QUILTMARBLES");
  EXPECT_TRUE(QaroIsPhonePlaceholderPassword(*login));
  EXPECT_TRUE(login->IsSavePassword());
  // Device clock minus the service's, within a minute of the real offset.
  const std::int64_t expected = (platform::Clock::NowUnixSeconds() - 1700000000) * 10000000ll;
  EXPECT_LT(std::llabs(login->GetClockOffset() - expected), 60ll * 10000000ll);
  // The session's own record is left alone.
  EXPECT_TRUE(original->GetToken().IsEmpty());
  EXPECT_TRUE(original->GetPassword().IsEmpty());
  EXPECT_TRUE(host_.sms.empty());
}

TEST_F(QaroPhoneRegistrationTest, LoginStageAnswerCodes) {
  const char* path = CQaroPhoneRegistration::kLoginPath;
  const std::string fields = R"(,"statusText":"T","statusDetailCode":"D")";
  // A 401 means a wrong code, 34, but only when both text fields are there; without statusText it
  // is a malformed answer, -1, with no record. Any other complete status in the table gives 32,
  // and 599.5 is recorded with its fraction, not cut to 599. A 200 must bring a filled token and
  // loginId, an expiresIn and a numeric hostTime, or the whole answer is refused with -1.
  const StageCase cases[] = {
      {"wrong code", {{path, TazuReply::Json(StatusFull(401))}}, 34, 1, 1, "401", path},
      {"wrong code without statusText", {{path, TazuReply::Json(Status(401, R"(,"statusDetailCode":"D")"))}}, -1, 1,
       -1, "", ""},
      {"other status", {{path, TazuReply::Json(StatusFull(500))}}, 32, 1, 1, "500", path},
      {"fractional status", {{path, TazuReply::Json(R"({"response":{"statusCode":599.5,"statusText":"T","statusDetailCode":"D"}})")}}, 32, 1, 1,
       "599.5", path},
      {"empty loginId",
       {{path, TazuReply::Json(Status(200, fields + R"(,"data":{"token":{"expiresIn":1,"a":"t"},)"
                                                     R"("sessionKey":"k","hostTime":1,"loginId":""}))"))}},
       -1, 1, -1, "", ""},
      {"empty token",
       {{path, TazuReply::Json(Status(200, fields + R"(,"data":{"token":{"expiresIn":1,"a":""},)"
                                                     R"("sessionKey":"k","hostTime":1,"loginId":"l"}))"))}},
       -1, 1, -1, "", ""},
      {"no expiresIn",
       {{path, TazuReply::Json(Status(200, fields + R"(,"data":{"token":{"a":"t"},)"
                                                     R"("sessionKey":"k","hostTime":1,"loginId":"l"}))"))}},
       -1, 1, -1, "", ""},
      {"hostTime as text",
       {{path, TazuReply::Json(Status(200, fields + R"(,"data":{"token":{"expiresIn":1,"a":"t"},)"
                                                     R"("sessionKey":"k","hostTime":"1","loginId":"l"}))"))}},
       -1, 1, -1, "", ""},
      {"empty body", {{path, TazuReply::Json("")}}, -1, 1, -1, "", ""},
      {"not json", {{path, TazuReply::Json("{")}}, -1, 1, -1, "", ""},
      {"http status", {{path, TazuReply::Http(500)}}, 2, 1, 0, "500", path},
      {"dropped", {{path, TazuReply::Drop()}}, 1, 1, 0, "network", path},
  };
  for (const StageCase& c : cases) {
    const std::size_t before = server_.RequestCount();
    for (const auto& [p, reply] : c.replies) server_.Queue(p, reply);
    // The code is a long, striking text, so that a search of the recorded address would find it if
    // it ever slipped in.
    auto record = AuthStage(u"79001234567", u"T1", u"SECRET-CODE-123");
    CQaroPhoneRegistration request(NewStop(), &host_, record.get());
    EXPECT_EQ(request.Execute(), c.code) << c.name;
    EXPECT_EQ(server_.RequestCount() - before, c.sent) << c.name;
    EXPECT_TRUE(host_.logins.empty()) << c.name;
    // A login exists only after complete success; no half-filled one is left behind by a refused
    // answer.
    EXPECT_FALSE(request.GetLogin()) << c.name;
    const auto error = request.GetLastError();
    if (c.recordType < 0) {
      EXPECT_FALSE(error) << c.name;
      continue;
    }
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->Type, c.recordType) << c.name;
    EXPECT_EQ(N(error->HttpError), c.recordCode) << c.name;
    EXPECT_EQ(N(error->Url), Base() + path + "?msisdn=79001234567&trans_id=T1") << c.name;
    EXPECT_EQ(N(error->Url).find("SECRET"), std::string::npos);
  }
  // After every failed row, the login the host supplied still has no token.
  EXPECT_EQ(N(std::static_pointer_cast<XOBRA_CTazuLogin>(host_.login)->GetToken()), "");
}

TEST_F(QaroPhoneRegistrationTest, PlaceholderPasswordIsASetting) {
  // Set before the request runs, since the text in force at that time becomes the password of the
  // new login.
  fixture_.Settings().SetText(QaroSettingsKeys::kPhonePlaceholderPassword, "other-placeholder");
  server_.Queue(CQaroPhoneRegistration::kLoginPath, TazuReply::Json(kLoginOk));
  auto record = AuthStage(u"79001234567", u"T1", u"1");
  CQaroPhoneRegistration request(NewStop(), &host_, record.get());
  EXPECT_EQ(request.Execute(), 0);
  ASSERT_EQ(host_.logins.size(), 1u);
  EXPECT_EQ(N(host_.logins[0]->GetPassword()), "other-placeholder");
  // The check follows the setting and not a fixed text: it now accepts the replaced placeholder.
  EXPECT_TRUE(QaroIsPhonePlaceholderPassword(*host_.logins[0]));
  // A password the user chose is no placeholder, nor is none.
  EXPECT_FALSE(QaroIsPhonePlaceholderPassword(*tazu_test::MakeLogin("a", "QUILTMARBLES")));
  EXPECT_FALSE(QaroIsPhonePlaceholderPassword(*tazu_test::MakeLogin("a", "")));
  fixture_.Settings().SetText(QaroSettingsKeys::kPhonePlaceholderPassword, "");
  EXPECT_TRUE(QaroIsPhonePlaceholderPassword(*tazu_test::MakeLogin("a", "QUILTMARBLES")));
}

TEST_F(QaroPhoneRegistrationTest, StopsAndMissingParts) {
  // One event, set beforehand, serves both stages. Each must notice it before its first request
  // and return -1.
  auto stop = NewStop();
  stop->Set();
  auto sms = SmsStage(u"1", u"7");
  CQaroPhoneRegistration stopped(stop, &host_, sms.get());
  EXPECT_EQ(stopped.Execute(), -1);
  auto auth = AuthStage(u"1", u"2", u"3");
  CQaroPhoneRegistration stoppedLogin(stop, &host_, auth.get());
  EXPECT_EQ(stoppedLogin.Execute(), -1);

  // A missing record and a missing host end the same way as a stop, with -1 and nothing sent.
  CQaroPhoneRegistration noRecord(NewStop(), &host_, nullptr);
  EXPECT_EQ(noRecord.Execute(), -1);
  CQaroPhoneRegistration noHost(NewStop(), nullptr, sms.get());
  EXPECT_EQ(noHost.Execute(), -1);
  // The step is called directly because Execute doesn't reach it with an empty number: a normalise
  // answer without an msisdn already ends with 33.
  CQaroPhoneRegistration emptyMsisdn(NewStop(), &host_, sms.get());
  EXPECT_EQ(emptyMsisdn.RequestPhoneValidation(XOBRA_CString()), -1);
  // Valid JSON without a response object gives -1 here, just as such an answer does when it comes
  // from the server.
  EXPECT_EQ(stopped.ParseResponse(U("{}")), -1);

  // The code and the token never travel in clear.
  fixture_.Settings().SetText(QaroSettingsKeys::kPhoneRegistrationUrl, server_.HttpBase());
  CQaroPhoneRegistration plain(NewStop(), &host_, auth.get());
  EXPECT_EQ(plain.Execute(), -1);
  // Covers everything above in this test: none of the refusals reached the server.
  EXPECT_EQ(server_.RequestCount(), 0u);

  // A stop while the service stalls ends the exchange as a stop, without
  // an error record.
  fixture_.Settings().SetText(QaroSettingsKeys::kPhoneRegistrationUrl, server_.HttpsBase());
  server_.Queue(CQaroPhoneRegistration::kLoginPath, TazuReply::Stall());
  auto late = NewStop();
  // The lambda takes its own copy of the event handle, so the thread doesn't depend on the local
  // variable.
  std::thread stopper([late] {
    // The pause gives Execute time to get into the exchange. A stop set at once would only repeat
    // the case at the top of the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    late->Set();
  });
  CQaroPhoneRegistration stalled(late, &host_, auth.get());
  // A check that doesn't end the test is needed here: an early return would destroy the thread
  // before join, and a std::thread that is still joinable then terminates the program.
  EXPECT_EQ(stalled.Execute(), -1);
  stopper.join();
  // A dropped connection gives 1 and a "network" record. A stop during the wait must not look like
  // that, though the exchange breaks off as well.
  EXPECT_FALSE(stalled.GetLastError());
  EXPECT_TRUE(host_.logins.empty());
}

}  // namespace
