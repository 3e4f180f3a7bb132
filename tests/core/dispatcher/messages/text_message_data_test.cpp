// The send-message request record, and the parts of the message objects that
// need the account's login record: the statistics record of a received file
// and the network code of a file operation.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/dispatcher/logins/tazu_login.h"
#include "core/dispatcher/logins/velkin_login.h"
#include "core/dispatcher/requests/text_message_data.h"
#include "core/model/messages/im_file_messages.h"
#include "tests/core/model/messages/message_fakes.h"

namespace {

using msgtest::KeysOf;
using msgtest::TextOf;

// The result of Parse is dereferenced without a check while the globals are initialised, so the
// literal has to stay a well-formed GUID. The tests below compare against this one id, and
// FileRecord passes it to its base.
const platform::Guid kRequestId = *platform::Guid::Parse(u"{EFCF04C4-E7C6-4388-9137-5779600B7048}");

// Builds a request from key and text pairs. A key left out of the list is how a test expresses a
// value that the request does not carry.
platform::Ref<GUI::CValueContainer> Request(std::initializer_list<std::pair<const char16_t*, const char16_t*>> texts) {
  auto container = platform::make<GUI::CValueContainer>();
  for (const auto& [key, value] : texts) container->SetValue(key, platform::box(value));
  return container;
}

// Writes into a new container on each call, so the keys found there are exactly those the record
// wrote in that one call.
platform::Ref<GUI::CValueContainer> Written(const XOBRA_CTextMessageData& record) {
  auto container = platform::make<GUI::CValueContainer>();
  record.WriteToContainer(container);
  return container;
}

// For an SMS the login comes from contact_sms_number, while the value of contact_login is kept
// apart and read back through GetContactLogin.
TEST(TextMessageDataTest, SmsRequestAddressesTheNumber) {
  XOBRA_CTextMessageData record(kRequestId);
  record.ReadControl(Request({{u"im_message_type", u"im_message_sms_text"},
                              {u"contact_sms_number", u"+380501234567"},
                              {u"contact_login", u"phone"},
                              {u"simple_text", u"hello"}}));
  EXPECT_TRUE(record.IsSms());
  EXPECT_EQ(record.GetLogin(), u"+380501234567");
  EXPECT_EQ(record.GetContactLogin(), u"phone");
  EXPECT_EQ(record.GetText(), u"hello");
  // The request records keep no request container.
  EXPECT_FALSE(record.GetRequestContainer());
  EXPECT_FALSE(record.CreateIMMessage());
}

// One record reads two requests in turn. The first has no contact_login and leaves the login
// empty; the second brings the login but no simple_text, so the text from the first must survive.
TEST(TextMessageDataTest, TextRequest) {
  XOBRA_CTextMessageData record(kRequestId);
  record.ReadControl(Request({{u"im_message_type", u"im_message_text"}, {u"simple_text", u"hi"}}));
  EXPECT_FALSE(record.IsSms());
  EXPECT_TRUE(record.GetLogin().IsEmpty());
  EXPECT_EQ(record.GetText(), u"hi");

  record.ReadControl(Request({{u"im_message_type", u"im_message_text"}, {u"contact_login", u"friend"}}));
  EXPECT_EQ(record.GetLogin(), u"friend");
  EXPECT_EQ(record.GetText(), u"hi");  // absent: unchanged
}

// The message type decides whether the other keys are looked at. With a type that is neither text
// nor SMS, or with no type, login and text stay empty although the request holds both.
TEST(TextMessageDataTest, UnknownOrMissingTypeReadsNothingMore) {
  XOBRA_CTextMessageData record(kRequestId);
  record.ReadControl(Request({{u"im_message_type", u"im_message_upload_file"},
                              {u"contact_login", u"friend"},
                              {u"simple_text", u"hi"}}));
  EXPECT_TRUE(record.GetLogin().IsEmpty());
  EXPECT_TRUE(record.GetText().IsEmpty());
  record.ReadControl(Request({{u"contact_login", u"friend"}, {u"simple_text", u"hi"}}));
  EXPECT_TRUE(record.GetLogin().IsEmpty());
  EXPECT_TRUE(record.GetText().IsEmpty());
  // A null request has to be accepted as well, and it leaves the record a non-SMS one.
  record.ReadControl(nullptr);
  EXPECT_FALSE(record.IsSms());
}

// The three-argument constructor fills login and text directly, with no ReadControl call, and the
// record counts as ordinary text rather than SMS.
TEST(TextMessageDataTest, RecordOfTheNetworkCode) {
  XOBRA_CTextMessageData record(kRequestId, XOBRA_CString(u"friend"), XOBRA_CString(u"auto text"));
  EXPECT_EQ(record.GetRequestId(), kRequestId);
  EXPECT_EQ(record.GetLogin(), u"friend");
  EXPECT_EQ(record.GetText(), u"auto text");
  EXPECT_FALSE(record.IsSms());
}

// The request id is expected in each result, the two SMS counts only for SMS records, and the
// error key only for a non-zero code.
TEST(TextMessageDataTest, ResultKeys) {
  const std::u16string id = u"gui_request_id";
  const std::u16string error = u"operation_contact_error_type";
  const std::u16string maxLength = u"operation_contact_sms_max_length";
  const std::u16string remaining = u"operation_contact_sms_remaining_count";
  struct Case {
    bool sms;
    std::int32_t code;
    const char16_t* errorText;  // null: no error key
  };
  // The error text depends on both the code and the SMS flag: 54 gives the rate limit text for an
  // SMS but the generic one for a plain message, and 56 is generic even for an SMS.
  for (const auto& c : {Case{true, 0, nullptr}, Case{true, 54, u"operation_contact_sms_error_ratelimit"},
                        Case{true, 55, u"operation_contact_sms_error_ratelimit"},
                        Case{true, 56, u"operation_contact_error_generic"},
                        Case{false, 0, nullptr}, Case{false, 54, u"operation_contact_error_generic"}}) {
    XOBRA_CTextMessageData record(kRequestId);
    record.SetSms(c.sms);
    // Both counts are set for plain messages too, so their absence from those results shows that
    // the SMS flag holds them back, not a missing value.
    record.SetSmsMaxLength(140);
    record.SetSmsRemainingCount(7);
    record.SetResult(c.code);
    auto container = Written(record);
    std::vector<std::u16string> keys = {id};
    if (c.sms) {
      keys.push_back(maxLength);
      keys.push_back(remaining);
    }
    if (c.errorText) keys.push_back(error);
    // Comparing vectors depends on order, so the expected keys are sorted before they are matched
    // against KeysOf.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(KeysOf(container), keys) << c.sms << " " << c.code;
    EXPECT_EQ(platform::unbox<platform::Guid>(container->GetValue(u"gui_request_id")), kRequestId);
    if (c.sms) {
      EXPECT_EQ(platform::unbox<std::int32_t>(container->GetValue(u"operation_contact_sms_max_length")), 140);
      EXPECT_EQ(platform::unbox<std::int32_t>(container->GetValue(u"operation_contact_sms_remaining_count")), 7);
    }
    if (c.errorText) {
      EXPECT_EQ(TextOf(container, u"operation_contact_error_type"), c.errorText);
    }
  }
}

// --- with login records ---

class LoginRecordsTest : public ::testing::Test {
 protected:
  // Members are constructed in this order and destroyed in reverse, so the fake settings exist
  // before the dispatcher and the session and outlast both.
  msgtest::ScopedFakeSettings settings_;
  msgtest::FakeRootDispatcher dispatcher_;
  std::shared_ptr<msgtest::FakeMessageSession> session_ = msgtest::FakeMessageSession::Create();
};

// The record's From is the login held by the session's login record, and its To is the contact,
// even though the message is an incoming one.
TEST_F(LoginRecordsTest, ReceivedFileIsCountedFromTheAccount) {
  auto login = std::make_shared<XOBRA_CVelkinLogin>();
  login->SetLogin(XOBRA_CString(u"me@velkin.ua"));
  session_->loginData = login;
  auto message = std::make_shared<XOBRA_CIMDownloadFileMessage>(
      XOBRA_IMMessageIncoming, XOBRA_CString(u"www.files.velkin.ua/get/0AF3"), XOBRA_CString(u"0AF3"),
      XOBRA_CString(u"friend@velkin.ua"));
  EXPECT_EQ(message->Deliver(&dispatcher_, session_.get()), 1);
  // A fatal assertion, because the lines after it index element 0.
  ASSERT_EQ(settings_->statRecords.size(), 1u);
  EXPECT_EQ(settings_->statRecords[0]->From, u"me@velkin.ua");
  EXPECT_EQ(settings_->statRecords[0]->To, u"friend@velkin.ua");
}

// Smallest concrete file operation, there to make the base's ProtocolCode callable. It keeps a
// plain pointer and does not own the session, which must outlive it.
class FileRecord : public XOBRA_IFileOperationData {
 public:
  explicit FileRecord(XOBRA_IIMSessionCalls* session) : XOBRA_IFileOperationData(kRequestId), session_(session) {}
  std::int32_t GetProtocolCode() const override { return ProtocolCode(session_, 2, 3); }

 private:
  XOBRA_IIMSessionCalls* session_;
};

// The same record gives 4 before a login record is set, then 2 for the Velkin login and 3 for the
// Tazu one, the two codes FileRecord passes in. The answer follows the session's current login
// record because it is worked out on each call, not stored at construction.
TEST_F(LoginRecordsTest, FileRecordNamesTheAccountsNetwork) {
  FileRecord record(session_.get());
  EXPECT_EQ(record.GetProtocolCode(), 4);
  session_->loginData = std::make_shared<XOBRA_CVelkinLogin>();
  EXPECT_EQ(record.GetProtocolCode(), 2);
  session_->loginData = std::make_shared<XOBRA_CTazuLogin>();
  EXPECT_EQ(record.GetProtocolCode(), 3);
}

}  // namespace
