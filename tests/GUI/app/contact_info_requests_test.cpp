// The contact-info and phone-registration requests: containers written out
// by hand and read back by the core's record, the profile they fill, the
// outcome of both registration steps and their time-outs.
#include <gtest/gtest.h>

#include "GUI/app/contact_info_requests.h"
#include "GUI/model/contact_info.h"
#include "core/dispatcher/requests/phone_registration_data.h"
#include "tests/GUI/app/requests_test_support.h"

namespace contact_info_requests_test {
namespace {

using namespace requests_test;
using Strings = std::vector<std::string>;

// A Tazu account and a contact of the matching type, both made anew for each test.
class ContactInfoRequestTest : public RequestTest {
 protected:
  Ref<GUI::CBaseIM> account_ = TazuAccount(u"100200");
  Ref<GUI::CContact> contact_ = MakeContact<GUI::CTazuContact>(account_, u"300400", u"Carol");
};

// The request names the contact by its login under usersearch_id. The answer carries the profile
// as a nested container, which goes straight into the contact: code that waits for the data has to
// watch the contact, since the request raises no event, not even Started.
TEST_F(ContactInfoRequestTest, ContainerAndProfile) {
  auto r = platform::make<GUI::CContactInfoRequest>(contact_);
  Strings log;
  EventLog events(*r, log);
  auto sent = Send(r);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Keys(sent[0]), (Strings{"gui_request_data", "gui_request_id", "gui_request_type"}));
  EXPECT_EQ(Text(sent[0], u"gui_request_type"), "gui_request_type_contact_info");
  auto data = Sub(sent[0], u"gui_request_data");
  EXPECT_EQ(Keys(data), (Strings{"im_login_data", "usersearch_id"}));
  EXPECT_EQ(Text(data, u"usersearch_id"), "300400");
  EXPECT_EQ(Account(data), "100200/tazu");

  auto answer = requests_test::Answer(r->Id());
  auto profile = platform::make<GUI::CValueContainer>();
  profile->SetValue(u"info_nick", platform::box(String(u"Caroline")));
  answer->SetValue(u"contact_info", profile);
  Answer(answer);
  ASSERT_TRUE(contact_->Info());
  EXPECT_EQ(contact_->Info()->Nick(), u"Caroline");
  EXPECT_TRUE(log.empty());  // no event at all
}

// Tries answers that must not touch the profile: one with a text where a container belongs, one
// without the key, and a well-formed one whose contact no longer exists.
TEST_F(ContactInfoRequestTest, AnswersThatLeaveTheProfileAsItWas) {
  // The later checks compare with this reference, so the contact must end with the same profile
  // object, or the same lack of one.
  auto before = contact_->Info();
  struct Case {
    const char* name;
    bool as_text;
    bool drop_contact;
  };
  for (const Case& c : {Case{"a text", true, false}, Case{"no key", false, false}, Case{"contact gone", false, true}}) {
    SCOPED_TRACE(c.name);
    auto other = MakeContact<GUI::CTazuContact>(account_, u"500600");
    // The case that loses its contact needs one of its own, because contact_ is held by the
    // fixture and could not go away.
    auto r = platform::make<GUI::CContactInfoRequest>(c.drop_contact ? other : contact_);
    Send(r);
    auto answer = requests_test::Answer(r->Id());
    if (c.as_text) answer->SetValue(u"contact_info", platform::box(String(u"info_nick=Eve")));
    if (c.drop_contact) {
      answer->SetValue(u"contact_info", platform::make<GUI::CValueContainer>());
      // Let go after the sending and before the answer. The container in this answer is valid, so
      // it is the missing contact alone that keeps it from being used.
      other = nullptr;
    }
    EXPECT_NO_THROW(Answer(answer));
    EXPECT_EQ(contact_->Info(), before);
  }
  // Cancel and time-out change nothing either.
  auto r = platform::make<GUI::CContactInfoRequest>(contact_);
  Send(r);
  Cancel(r);
  // A contact-info request does not record a cancel or, below, a time-out. IsCancelled cannot be
  // used to tell how it ended.
  EXPECT_FALSE(r->IsCancelled());
  auto t = platform::make<GUI::CContactInfoRequest>(contact_);
  Send(t);
  AdvanceSeconds(61);
  EXPECT_EQ(List().Find(t->Id()), nullptr);
  EXPECT_FALSE(t->IsCancelled());
  EXPECT_EQ(contact_->Info(), before);
}

// --- phone registration ---

struct Outcome {
  int count = 0;
  bool succeeded = false;
  // Stands for "no result yet". The codes the request reports start at 0, so a case can expect -1
  // where nothing must be raised.
  std::int32_t code = -1;
  Ref<GUI::CPhoneRegistrationRequest> next;
  Ref<platform::Object> sender;
};

// Copies each result into out and counts them, so that a repeated report shows. The handler holds
// out by reference, so out must live as long as the request can still report.
void Watch(GUI::CPhoneRegistrationRequest& r, Outcome& out) {
  r.ResultReceived.add([&out](const Ref<platform::Object>& sender, const Ref<GUI::CPhoneRegistrationEventArgs>& args) {
    ++out.count;
    out.sender = sender;
    out.succeeded = args->Succeeded();
    out.code = args->ErrorCode();
    out.next = args->Request();
  });
}

class PhoneRegistrationTest : public RequestTest {
 protected:
  // The first step, asking for the SMS. The number is given without its country code, which goes
  // in a field of its own.
  Ref<GUI::CPhoneRegistrationRequest> StageZero() {
    auto r = platform::make<GUI::CPhoneRegistrationRequest>();
    r->Phone(u"9001234567");
    r->CountryCode(u"7");
    return r;
  }
  // Sends a stage-0 request and answers it with success.
  Ref<GUI::CPhoneRegistrationRequest> FollowUp() {
    // Runs the whole first step, because the second request is made by the first one's success and
    // not by the caller. The result is null if that step failed, so callers check it before use.
    auto r = StageZero();
    Outcome out;
    Watch(*r, out);
    Send(r);
    Answer(requests_test::Answer(r->Id(), {{u"phone_reg_trans_id", String(u"tx-77")},
                                           {u"phone_reg_phone", String(u"+79001234567")}}));
    EXPECT_EQ(out.count, 1);
    return out.next;
  }
};

TEST_F(PhoneRegistrationTest, StageZeroContainerAndCoreRecord) {
  auto r = StageZero();
  EXPECT_EQ(r->Stage(), 0);
  EXPECT_FALSE(r->SavePassword());
  Strings log;
  EventLog events(*r, log);
  auto sent = Send(r);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Text(sent[0], u"gui_request_type"), "gui_request_type_phone_reg");
  auto data = Sub(sent[0], u"gui_request_data");
  // The first step writes three keys. The transaction id, the code and the password flag belong to
  // the second one and are left out, not written empty.
  EXPECT_EQ(Keys(data), (Strings{"phone_reg_country_code", "phone_reg_phone", "phone_reg_stage"}));
  EXPECT_EQ(Text(data, u"phone_reg_stage"), "phone_reg_stage_request_sms");
  EXPECT_EQ(Text(data, u"phone_reg_phone"), "9001234567");
  EXPECT_EQ(Text(data, u"phone_reg_country_code"), "7");
  EXPECT_TRUE(log.empty());  // no Started
  XOBRA_PhoneRegistrationData record(r->Id());
  record.ReadControl(data);
  EXPECT_EQ(record.GetStage(), XOBRA_PhoneRegistrationData::kStageRequestSms);
  EXPECT_EQ(record.GetPhone().ToPlatformString(), u"9001234567");
  EXPECT_EQ(record.GetCountryCode().ToPlatformString(), u"7");
}

// The first step knows two specific errors, 2 for disabled SMS and 3 for a wrong number. Any other
// text gives 0, including one that differs in case and "phone_reg_wrong_code", which has a code of
// its own in the second step alone.
TEST_F(PhoneRegistrationTest, StageZeroErrorKindsAreCaseSensitive) {
  const std::pair<const char16_t*, std::int32_t> cases[] = {
      {u"phone_reg_sms_disabled", 2}, {u"phone_reg_wrong_number", 3}, {u"Phone_Reg_Wrong_Number", 0},
      {u"phone_reg_generic_error", 0}, {u"phone_reg_wrong_code", 0},
  };
  for (const auto& [error, code] : cases) {
    SCOPED_TRACE(String(error).ToUtf8());
    auto r = StageZero();
    Outcome out;
    Watch(*r, out);
    Send(r);
    // The error wins over the success keys.
    Answer(requests_test::Answer(r->Id(), {{u"phone_reg_error_type", String(error)},
                                           {u"phone_reg_trans_id", String(u"tx")},
                                           {u"phone_reg_phone", String(u"+7")}}));
    EXPECT_EQ(out.count, 1);
    EXPECT_FALSE(out.succeeded);
    EXPECT_EQ(out.code, code);
    EXPECT_EQ(out.next, nullptr);
    // Compares addresses through the common base class, to show that the sender is the very
    // request that was sent.
    EXPECT_EQ(out.sender.get(), static_cast<platform::Object*>(r.get()));
  }
}

TEST_F(PhoneRegistrationTest, SuccessBuildsTheFollowUpWithTheServersPhone) {
  auto r = StageZero();
  Outcome out;
  Watch(*r, out);
  Send(r);
  Answer(requests_test::Answer(r->Id(), {{u"phone_reg_trans_id", String(u"tx-77")},
                                         {u"phone_reg_phone", String(u"+79001234567")}}));
  ASSERT_EQ(out.count, 1);
  EXPECT_TRUE(out.succeeded);
  EXPECT_EQ(out.code, 0);
  // The server's form of the number replaces the typed one: "9001234567" with country code "7"
  // comes back as "+79001234567".
  EXPECT_EQ(r->Phone(), u"+79001234567");
  EXPECT_EQ(r->TransactionId(), u"tx-77");
  ASSERT_TRUE(out.next);
  // The second step is a new request with its own id, so an answer to one step cannot be taken for
  // an answer to the other.
  EXPECT_NE(out.next->Id(), r->Id());
  EXPECT_EQ(out.next->Stage(), 1);
  EXPECT_EQ(out.next->TransactionId(), u"tx-77");
  EXPECT_EQ(out.next->Phone(), u"+79001234567");
  // Not carried over, as the server's number already includes it.
  EXPECT_TRUE(out.next->CountryCode().IsEmpty());
  EXPECT_TRUE(out.next->AuthCode().IsEmpty());
  EXPECT_FALSE(out.next->SavePassword());

  // An answer without an error that lacks a key (an empty text is none) is
  // a failure of kind 0: the answer ended the step, nothing else would.
  for (const char16_t* missing : {u"phone_reg_trans_id", u"phone_reg_phone"}) {
    SCOPED_TRACE(String(missing).ToUtf8());
    auto s = StageZero();
    Outcome failed;
    Watch(*s, failed);
    Send(s);
    auto answer = requests_test::Answer(s->Id(), {{u"phone_reg_trans_id", String(u"tx")},
                                                  {u"phone_reg_phone", String(u"+7")}});
    // Setting null over the key takes away one value while the other stays valid.
    answer->SetValue(missing, nullptr);
    Answer(answer);
    EXPECT_EQ(failed.count, 1);
    EXPECT_FALSE(failed.succeeded);
    EXPECT_EQ(failed.code, 0);
    EXPECT_EQ(failed.next, nullptr);
    // Holds for both rounds, so the two values are taken together or not at all: with the
    // transaction id missing, the phone "+7" in the answer is not used either.
    EXPECT_EQ(s->Phone(), u"9001234567");
    EXPECT_TRUE(s->TransactionId().IsEmpty());
  }
}

TEST_F(PhoneRegistrationTest, FollowUpContainerAndCoreRecord) {
  auto next = FollowUp();
  ASSERT_TRUE(next);
  next->AuthCode(u"4321");
  auto sent = Send(next);
  ASSERT_EQ(sent.size(), 1u);
  auto data = Sub(sent[0], u"gui_request_data");
  // The second step drops the country code and adds the code, the transaction id and the password
  // flag.
  EXPECT_EQ(Keys(data), (Strings{"phone_reg_auth_code", "phone_reg_phone", "phone_reg_save_password",
                                 "phone_reg_stage", "phone_reg_trans_id"}));
  EXPECT_EQ(Text(data, u"phone_reg_stage"), "phone_reg_stage_auth");
  EXPECT_EQ(Text(data, u"phone_reg_auth_code"), "4321");
  EXPECT_EQ(Text(data, u"phone_reg_trans_id"), "tx-77");
  EXPECT_EQ(Text(data, u"phone_reg_phone"), "+79001234567");
  // The flag is a boxed bool and not a text, and it is written even when false.
  EXPECT_FALSE(platform::unbox<bool>(data->GetValue(u"phone_reg_save_password")));
  XOBRA_PhoneRegistrationData record(next->Id());
  record.ReadControl(data);
  EXPECT_EQ(record.GetStage(), XOBRA_PhoneRegistrationData::kStageAuthorise);
  EXPECT_EQ(record.GetAuthCode().ToPlatformString(), u"4321");
  EXPECT_EQ(record.GetTransactionId().ToPlatformString(), u"tx-77");
  EXPECT_FALSE(record.IsSavePassword());
}

// In the second step just the exact text "phone_reg_wrong_code" gives 1. The error for disabled
// SMS, which is 2 in the first step, counts as general here and gives 0.
TEST_F(PhoneRegistrationTest, StageOneErrors) {
  const std::pair<std::optional<String>, std::int32_t> cases[] = {
      {String(u"phone_reg_wrong_code"), 1}, {String(u"PHONE_REG_WRONG_CODE"), 0}, {String(u"phone_reg_sms_disabled"), 0},
      {std::nullopt, -1},  // no error: nothing is raised
  };
  for (const auto& [error, code] : cases) {
    // Each case needs a fresh follow-up, since a request is answered once.
    auto next = FollowUp();
    ASSERT_TRUE(next);
    Outcome out;
    Watch(*next, out);
    Send(next);
    if (error) {
      Answer(requests_test::Answer(next->Id(), {{u"phone_reg_error_type", *error}}));
      EXPECT_EQ(out.count, 1);
      EXPECT_FALSE(out.succeeded);
      EXPECT_EQ(out.code, code);
    } else {
      Answer(requests_test::Answer(next->Id()));
      EXPECT_EQ(out.count, 0);
    }
  }
}

// The time-out counts from the sending, not from the creation. The follow-up is 120 seconds old
// when it goes out, twice the limit, and is still pending 30 seconds later.
TEST_F(PhoneRegistrationTest, AFollowUpSentMinutesLaterIsStillAnswered) {
  auto next = FollowUp();
  ASSERT_TRUE(next);
  AdvanceSeconds(120);  // the user reads the SMS and types the code
  Outcome out;
  Watch(*next, out);
  next->AuthCode(u"1111");
  Send(next);
  AdvanceSeconds(30);
  ASSERT_EQ(List().Find(next->Id()), next);
  Answer(requests_test::Answer(next->Id(), {{u"phone_reg_error_type", String(u"phone_reg_wrong_code")}}));
  EXPECT_EQ(out.count, 1);
  EXPECT_EQ(out.code, 1);
}

// An expiry is reported like a general failure, with code 0 and no follow-up, so that a waiting
// caller is released. A cancel comes from the caller and reports nothing.
TEST_F(PhoneRegistrationTest, AnExpiredRequestReportsAndACancelDoesNot) {
  auto r = StageZero();
  Outcome out;
  Watch(*r, out);
  Send(r);
  AdvanceSeconds(59);
  EXPECT_EQ(out.count, 0);
  // Brings the total to 61 seconds; at 59 the request was still waiting.
  AdvanceSeconds(2);
  EXPECT_EQ(out.count, 1);
  EXPECT_FALSE(out.succeeded);
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.next, nullptr);
  EXPECT_EQ(List().Find(r->Id()), nullptr);
  // The late answer is dropped.
  Answer(requests_test::Answer(r->Id(), {{u"phone_reg_error_type", String(u"phone_reg_sms_disabled")}}));
  EXPECT_EQ(out.count, 1);

  auto c = StageZero();
  Outcome cancelled;
  Watch(*c, cancelled);
  Send(c);
  Cancel(c);
  EXPECT_EQ(cancelled.count, 0);
  // As with the contact-info request, the flag stays false although the request has left the list.
  EXPECT_FALSE(c->IsCancelled());
  EXPECT_EQ(List().Find(c->Id()), nullptr);
}

}  // namespace
}  // namespace contact_info_requests_test
