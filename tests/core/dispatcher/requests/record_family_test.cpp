// What every request record of the family shares: reading an empty or a
// missing request leaves its defaults (refusing only the records that cannot
// act without a kind or stage), the request container is never kept, and
// the result carries "gui_request_id" with the record's own keys and, for a
// failure, the record's own error key.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/dispatcher/requests/contact_operation_data.h"
#include "core/dispatcher/requests/group_operation_data.h"
#include "core/dispatcher/requests/multichat_requests.h"
#include "core/dispatcher/requests/phone_registration_data.h"
#include "core/dispatcher/requests/report_data.h"
#include "core/dispatcher/requests/save_file_operation_data.h"
#include "core/dispatcher/requests/suggest_operation_data.h"
#include "core/dispatcher/requests/url_operation_data.h"
#include "core/dispatcher/requests/user_match_criteria.h"
#include "request_test_support.h"

namespace {

using namespace request_test;
using Keys_ = std::set<std::u16string>;

// One row of the table below: how to build a record and what the shared tests expect of it. The
// tests reach the records only through the base type, so adding a row puts another record type
// through all of them.
struct Family {
  const char* name;
  // A factory rather than a finished record, because each check needs a fresh one: an outcome or a
  // field left over from an earlier check would change the next result.
  std::function<std::shared_ptr<XOBRA_CBaseOperationData>(const platform::Guid&)> make;
  bool refusedWhenEmpty;     // the record cannot act without a kind or stage
  Keys_ successKeys;         // result keys of a record that succeeded
  const char16_t* errorKey;  // key of the error text; null: none
};

// Serves the record types that can be built from the id alone. The returned pointer converts to
// the base type, so T must derive from XOBRA_CBaseOperationData. The save image record also takes
// a session and therefore has its own lambda in the table, which passes a null one.
template <class T>
std::function<std::shared_ptr<XOBRA_CBaseOperationData>(const platform::Guid&)> Make() {
  return [](const platform::Guid& id) { return std::make_shared<T>(id); };
}

// The table is built on the first call and then shared by reference, so the tests must treat it as
// read-only. The error keys are string literals, which live as long as the program, so keeping
// bare pointers to them is fine.
const std::vector<Family>& Records() {
  static const std::vector<Family> records = {
      {"group", Make<XOBRA_CGroupOperationData>(), true, {u"gui_request_id"}, u"operation_contact_error_type"},
      {"url",
       Make<XOBRA_CUrlOperationData>(),
       false,
       {u"gui_request_id", u"operation_url_signed_target"},
       u"operation_contact_error_type"},
      {"suggest",
       Make<XOBRA_CSuggestOperationData>(),
       false,
       {u"gui_request_id", u"contacts_suggest_number"},
       u"operation_contact_error_type"},
      {"save image",
       [](const platform::Guid& id) { return std::make_shared<XOBRA_CSaveFileOperationData>(id, nullptr); },
       false,
       {u"gui_request_id"},
       u"operation_contact_error_type"},
      {"bug report",
       Make<XOBRA_CBugReportData>(),
       false,
       {u"gui_request_id", u"bug_report_response"},
       u"operation_contact_error_type"},
      {"spam report", Make<XOBRA_CSpamReportData>(), false, {u"gui_request_id"}, u"operation_contact_error_type"},
      {"user search", Make<XOBRA_CUserMatchCriteriaSearch>(), false, {u"gui_request_id"}, u"usersearch_error_type"},
      {"phone registration",
       Make<XOBRA_PhoneRegistrationData>(),
       true,
       {u"gui_request_id", u"phone_reg_trans_id", u"phone_reg_phone"},
       u"phone_reg_error_type"},
      {"contact operation",
       Make<XOBRA_CContactOperationData>(),
       false,
       {u"gui_request_id"},
       u"operation_contact_error_type"},
      {"multichat members", Make<XOBRA_CMultichatRequestContacts>(), false, {u"gui_request_id"}, nullptr},
      {"multichat create",
       Make<XOBRA_CMultichatRequestCreate>(),
       false,
       {u"gui_request_id", u"multichat_login", u"contact_avatar", u"contact_avatar_big"},
       u"operation_contact_error_type"},
      {"multichat add",
       Make<XOBRA_CMultichatRequestAddContacts>(),
       false,
       {u"gui_request_id", u"multichat_login"},
       u"operation_contact_error_type"},
  };
  return records;
}

TEST(RequestRecordFamilyTest, EmptyOrMissingRequestKeepsDefaults) {
  for (const Family& f : Records()) {
    for (const bool missing : {false, true}) {
      auto record = f.make(TestGuid(3));
      // A default ContainerRef is a null reference. ReadControl has to accept it and leave the
      // same state as an empty container does.
      auto request = missing ? ContainerRef() : NewContainer();
      record->ReadControl(request);
      // Only the group and the phone registration rows expect a refusal here. The other records
      // have usable defaults.
      EXPECT_EQ(record->IsFailed(), f.refusedWhenEmpty) << f.name << (missing ? " (no request)" : "");
      EXPECT_EQ(record->GetRequestContainer(), nullptr) << f.name;
      EXPECT_EQ(record->GetRequestId(), TestGuid(3)) << f.name;
      EXPECT_TRUE(record->GetLogin().IsEmpty()) << f.name;
    }
  }
}

TEST(RequestRecordFamilyTest, RequestContainerIsNeverKept) {
  for (const Family& f : Records()) {
    auto record = f.make(TestGuid());
    auto request = NewContainer();
    // The request is given some content, so that a record which kept it only when there was
    // something to read would be noticed.
    Put(request, u"gui_request_retry", true);
    PutText(request, u"contact_login", u"buddy");
    record->ReadControl(request);
    EXPECT_EQ(record->GetRequestContainer(), nullptr) << f.name;
    EXPECT_EQ(record->CreateIMMessage(), nullptr) << f.name;
    EXPECT_FALSE(record->RecordStatistics()) << f.name;
  }
}

// Two separate records are used for each row, one that succeeded and one that failed, so the
// failure keys cannot be influenced by the earlier success.
TEST(RequestRecordFamilyTest, ResultKeys) {
  for (const Family& f : Records()) {
    auto ok = f.make(TestGuid(8));
    ok->SetResult(0);
    auto success = NewContainer();
    ok->WriteToContainer(success);
    // Compared as a whole set, so a new result key in a record also needs an entry in its row.
    EXPECT_EQ(Keys(success), f.successKeys) << f.name;
    EXPECT_EQ(Value<platform::Guid>(success, u"gui_request_id"), TestGuid(8)) << f.name;

    auto failedRecord = f.make(TestGuid(8));
    // Any code other than 0 would do as a failure here, because only the presence of the error key
    // is checked. Which text belongs to which code is left to the tests of the single records.
    failedRecord->SetResult(5);
    auto failure = NewContainer();
    failedRecord->WriteToContainer(failure);
    EXPECT_EQ(Value<platform::Guid>(failure, u"gui_request_id"), TestGuid(8)) << f.name;
    if (f.errorKey) {
      EXPECT_TRUE(Has(failure, f.errorKey)) << f.name;
    } else {
      // For the row without an error key, the multichat members, a failed result looks exactly
      // like a successful one: it holds the request id and nothing else.
      EXPECT_EQ(Keys(failure), (Keys_{u"gui_request_id"})) << f.name;
    }
    // No record writes another record's error key.
    for (const char16_t* key : {u"operation_contact_error_type", u"usersearch_error_type", u"phone_reg_error_type"}) {
      // The null check must come first, since comparing a string with a null pointer is undefined.
      // Building a u16string makes this a comparison of texts; two equal literals need not share
      // one address.
      if (!f.errorKey || std::u16string(key) != f.errorKey) {
        EXPECT_FALSE(Has(failure, key)) << f.name;
      }
    }

    // Writing into no container does nothing.
    failedRecord->WriteToContainer(ContainerRef());
  }
}

TEST(RequestRecordFamilyTest, ValuesOfAnotherKindReadAsAbsent) {
  // Every key a record reads, holding a value of the wrong kind.
  const char16_t* keys[] = {u"operation_group_srcgroup",      u"operation_group_type",
                            u"operation_url_target_type",     u"mailbox_mail_id",
                            u"contacts_suggest_number",       u"operation_image_file_preview",
                            u"operation_image_file_id",       u"contact_login",
                            u"bug_report_message",            u"bug_report_mail",
                            u"spam_report_message_text",      u"spam_report_message_time",
                            u"usersearch_id",                 u"usersearch_age_max",
                            u"phone_reg_stage",               u"phone_reg_save_password",
                            u"operation_contact_target",      u"operation_contact_permition_type",
                            u"multichat_contacts",            u"multichat_name",
                            u"multichat_owner",               u"multichat_login"};
  for (const Family& f : Records()) {
    auto request = NewContainer();
    // The value is a boxed double, while these keys are meant to hold texts, whole numbers, flags,
    // lists or objects. All keys go into one request, and each record looks up just its own.
    for (const char16_t* key : keys) Put<double>(request, key, 1.5);
    auto record = f.make(TestGuid());
    record->ReadControl(request);
    // The expectation is the same as for an empty request. A group type or a registration stage of
    // the wrong kind counts as missing, so those two records are still refused, and the others
    // must neither fail nor throw.
    EXPECT_EQ(record->IsFailed(), f.refusedWhenEmpty) << f.name;
    EXPECT_TRUE(record->GetLogin().IsEmpty()) << f.name;
  }
}

}  // namespace
