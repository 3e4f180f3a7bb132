/*
 * Checks how the phone registration record turns a GUI request into a stage with its fields, and
 * an outcome code into result keys. Requests go in through ReadControl and outcomes through
 * SetResult; the tests then look at the getters or at the container that WriteToContainer fills.
 * The stage text decides which other request keys are taken, so some requests also carry keys that
 * must be left alone.
 */
#include <gtest/gtest.h>

#include "core/dispatcher/requests/phone_registration_data.h"
#include "request_test_support.h"

namespace {

using namespace request_test;

TEST(PhoneRegistrationDataTest, RequestSmsStage) {
  auto request = NewContainer();
  PutText(request, u"phone_reg_stage", u"phone_reg_stage_request_sms");
  PutText(request, u"phone_reg_phone", u"+7 9161234567");
  PutText(request, u"phone_reg_country_code", u"7");
  PutText(request, u"phone_reg_auth_code", u"ignored in this stage");
  // The id given here has to come back under "gui_request_id" in the result, so that the answer
  // can be matched to its request.
  XOBRA_PhoneRegistrationData record(TestGuid(1));
  record.ReadControl(request);
  EXPECT_EQ(record.GetStage(), XOBRA_PhoneRegistrationData::kStageRequestSms);
  EXPECT_EQ(Str(record.GetPhone()), u"+7 9161234567");
  EXPECT_EQ(Str(record.GetCountryCode()), u"7");
  // The request does hold an auth code, but the code belongs to the authorise stage, so it must
  // not be picked up here.
  EXPECT_TRUE(record.GetAuthCode().IsEmpty());
  EXPECT_TRUE(record.GetTransactionId().IsEmpty());
  EXPECT_FALSE(record.IsSavePassword());
  EXPECT_FALSE(record.IsFailed());

  // The network code stores its transaction id and reports success.
  record.SetTransactionId(XOBRA_CString(u"trans-77"));
  record.SetResult(0);
  auto result = NewContainer();
  record.WriteToContainer(result);
  // The whole key set is compared, so a success that also wrote the country code or an error key
  // would fail here.
  EXPECT_EQ(Keys(result), (std::set<std::u16string>{u"phone_reg_trans_id", u"phone_reg_phone", u"gui_request_id"}));
  EXPECT_EQ(Text(result, u"phone_reg_trans_id"), u"trans-77");
  EXPECT_EQ(Text(result, u"phone_reg_phone"), u"+7 9161234567");
  EXPECT_EQ(Value<platform::Guid>(result, u"gui_request_id"), TestGuid(1));
}

TEST(PhoneRegistrationDataTest, AuthoriseStage) {
  auto request = NewContainer();
  PutText(request, u"phone_reg_stage", u"phone_reg_stage_auth");
  PutText(request, u"phone_reg_phone", u"9161234567");
  PutText(request, u"phone_reg_trans_id", u"trans-77");
  PutText(request, u"phone_reg_auth_code", u"1234");
  Put(request, u"phone_reg_save_password", true);
  XOBRA_PhoneRegistrationData record(TestGuid());
  record.ReadControl(request);
  EXPECT_EQ(record.GetStage(), XOBRA_PhoneRegistrationData::kStageAuthorise);
  EXPECT_EQ(Str(record.GetTransactionId()), u"trans-77");
  EXPECT_EQ(Str(record.GetAuthCode()), u"1234");
  EXPECT_TRUE(record.IsSavePassword());
  EXPECT_TRUE(record.GetCountryCode().IsEmpty());
}

TEST(PhoneRegistrationDataTest, AuthoriseStageDefaults) {
  auto request = NewContainer();
  PutText(request, u"phone_reg_stage", u"phone_reg_stage_auth");
  XOBRA_PhoneRegistrationData record(TestGuid());
  record.ReadControl(request);
  EXPECT_EQ(record.GetStage(), XOBRA_PhoneRegistrationData::kStageAuthorise);
  EXPECT_TRUE(record.GetAuthCode().IsEmpty());
  EXPECT_TRUE(record.GetPhone().IsEmpty());
  // Without the flag the password is not kept.
  EXPECT_FALSE(record.IsSavePassword());
  EXPECT_FALSE(record.IsFailed());
}

TEST(PhoneRegistrationDataTest, UnknownOrMissingStageIsRefused) {
  // The first text differs from an accepted one only by a capital letter, and the second is a
  // cut-off form of the SMS stage. Neither may match. The empty text and the absent key, shown by
  // nullptr, must end the same way.
  const char16_t* stages[] = {u"phone_reg_stage_Auth", u"phone_reg_stage_request", u"", nullptr};
  for (const char16_t* stage : stages) {
    auto request = NewContainer();
    if (stage) PutText(request, u"phone_reg_stage", stage);
    PutText(request, u"phone_reg_phone", u"9161234567");
    Put(request, u"phone_reg_save_password", true);
    XOBRA_PhoneRegistrationData record(TestGuid());
    record.ReadControl(request);
    EXPECT_EQ(record.GetStage(), XOBRA_PhoneRegistrationData::kNoStage) << (&stage - stages);
    EXPECT_TRUE(record.IsFailed());
    // A refused request leaves its other keys unread: the phone and the flag were both supplied,
    // yet the record keeps its defaults.
    EXPECT_TRUE(record.GetPhone().IsEmpty());
    EXPECT_FALSE(record.IsSavePassword());
    auto result = NewContainer();
    // SetResult was not called, so the error text comes from the refusal in ReadControl alone.
    record.WriteToContainer(result);
    EXPECT_EQ(Text(result, u"phone_reg_error_type"), u"phone_reg_generic_error");
  }
}

TEST(PhoneRegistrationDataTest, ErrorTexts) {
  // Codes 33 to 35 have texts of their own. 36, just past that range, and 1 both fall back to the
  // generic text.
  struct Case {
    std::int32_t code;
    const char16_t* error;
  } cases[] = {
      {33, u"phone_reg_sms_disabled"},
      {34, u"phone_reg_wrong_code"},
      {35, u"phone_reg_wrong_number"},
      {36, u"phone_reg_generic_error"},
      {1, u"phone_reg_generic_error"},
  };
  for (const Case& c : cases) {
    XOBRA_PhoneRegistrationData record(TestGuid());
    record.SetResult(c.code);
    auto result = NewContainer();
    record.WriteToContainer(result);
    EXPECT_EQ(Text(result, u"phone_reg_error_type"), c.error) << c.code;
    // The phone and the transaction id always come back, for a retry.
    EXPECT_TRUE(Has(result, u"phone_reg_trans_id"));
    // Neither value was set on this record. Has also counts keys with null values, so this checks
    // that the key is there and not what it holds.
    EXPECT_TRUE(Has(result, u"phone_reg_phone"));
  }
  XOBRA_PhoneRegistrationData ok(TestGuid());
  ok.SetResult(0);
  auto result = NewContainer();
  ok.WriteToContainer(result);
  EXPECT_FALSE(Has(result, u"phone_reg_error_type"));
}

}  // namespace
