/*
 * Checks the smaller request records one by one: group, link, suggestion, save image, bug report
 * and spam report. Most tests follow the same path: fill a container, pass it to ReadControl,
 * compare the getters, or set an outcome and look at what WriteToContainer produces. Saving an
 * image needs more around it, so a settings store that records its calls and a minimal session
 * stand in for the real ones, and Save is judged by what reaches that store.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "core/dispatcher/im/xobra_im.h"
#include "core/dispatcher/logins/im_login_data.h"
#include "core/dispatcher/requests/group_operation_data.h"
#include "core/dispatcher/requests/report_data.h"
#include "core/dispatcher/requests/save_file_operation_data.h"
#include "core/dispatcher/requests/suggest_operation_data.h"
#include "core/dispatcher/requests/url_operation_data.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/model/tazu_contact.h"
#include "platform/storage/random_access_stream.h"
#include "request_test_support.h"
#include "tests/support/null_settings.h"
#include "tests/support/scoped_settings.h"

namespace {

using namespace request_test;

// ---- XOBRA_CGroupOperationData ----

TEST(GroupOperationDataTest, ReadsKindByText) {
  // The type text must match exactly. The capital letter in "operation_group_Rename" makes it as
  // unknown as "operation_group_move", and both are refused just like an absent key.
  struct Case {
    const char16_t* type;  // null: key absent
    std::int32_t kind;
    bool refused;
  } cases[] = {
      {u"operation_group_add", 0, false},
      {u"operation_group_remove", 1, false},
      {u"operation_group_rename", 2, false},
      {u"operation_group_Rename", XOBRA_CGroupOperationData::kNone, true},
      {u"operation_group_move", XOBRA_CGroupOperationData::kNone, true},
      {nullptr, XOBRA_CGroupOperationData::kNone, true},
  };
  for (const Case& c : cases) {
    auto request = NewContainer();
    PutText(request, u"operation_group_srcgroup", u"Friends");
    PutText(request, u"operation_group_destgroup", u"Work");
    if (c.type) PutText(request, u"operation_group_type", c.type);
    XOBRA_CGroupOperationData record(TestGuid());
    record.ReadControl(request);
    // Here c refers to the array element itself, so the difference of the addresses is the row
    // number. The kind would not identify a row, as three rows share kNone.
    const int index = static_cast<int>(&c - cases);
    EXPECT_EQ(record.GetKind(), c.kind) << index;
    EXPECT_EQ(record.IsFailed(), c.refused) << index;
    // The group names are read even when the type is refused.
    EXPECT_EQ(Str(record.GetSourceGroup()), u"Friends");
    EXPECT_EQ(Str(record.GetDestinationGroup()), u"Work");
    EXPECT_EQ(record.GetRequestContainer(), nullptr);
  }
}

// Once a record has a kind, a later read with an unknown text neither clears it nor fails the
// record. The same kind of text is refused only on a record that has no kind yet.
TEST(GroupOperationDataTest, UnknownTextLeavesKnownKind) {
  XOBRA_CGroupOperationData record(TestGuid());
  auto first = NewContainer();
  PutText(first, u"operation_group_type", u"operation_group_rename");
  record.ReadControl(first);
  auto second = NewContainer();
  PutText(second, u"operation_group_type", u"operation_group_unknown");
  record.ReadControl(second);
  EXPECT_EQ(record.GetKind(), XOBRA_CGroupOperationData::kRename);
  EXPECT_FALSE(record.IsFailed());
}

TEST(GroupOperationDataTest, MissingGroupsReadEmpty) {
  auto request = NewContainer();
  PutText(request, u"operation_group_type", u"operation_group_add");
  XOBRA_CGroupOperationData record(TestGuid());
  record.ReadControl(request);
  EXPECT_TRUE(record.GetSourceGroup().IsEmpty());
  EXPECT_TRUE(record.GetDestinationGroup().IsEmpty());
}

TEST(GroupOperationDataTest, WritesCommonResult) {
  XOBRA_CGroupOperationData record(TestGuid(7));
  auto ok = NewContainer();
  record.SetResult(0);
  record.WriteToContainer(ok);
  EXPECT_EQ(Keys(ok), (std::set<std::u16string>{u"gui_request_id"}));
  EXPECT_EQ(Value<platform::Guid>(ok, u"gui_request_id"), TestGuid(7));

  auto failed = NewContainer();
  // The same record is used again, so this also shows that a later code replaces the earlier
  // success.
  record.SetResult(12);
  record.WriteToContainer(failed);
  EXPECT_EQ(Keys(failed), (std::set<std::u16string>{u"gui_request_id", u"operation_contact_error_type"}));
  EXPECT_EQ(Text(failed, u"operation_contact_error_type"), u"operation_contact_error_generic");
}

// ---- XOBRA_CUrlOperationData ----

TEST(UrlOperationDataTest, TargetKinds) {
  // The kinds are written as plain numbers so that a renumbering shows up here. 0, the user
  // profile, is also what a record reports when no target was recognised.
  struct Case {
    const char16_t* target;
    std::int32_t kind;
  } cases[] = {
      {u"operation_url_target_user_profile", 0},
      {u"operation_url_target_user_mailbox_start", 1},
      {u"operation_url_target_user_mailbox_readmsg", 2},
      {u"operation_url_target_user_mailbox_start_mobile", 3},
      {u"operation_url_target_user_mailbox_readmsg_mobile", 4},
  };
  for (const Case& c : cases) {
    auto request = NewContainer();
    PutText(request, u"operation_url_target_type", c.target);
    PutText(request, u"mailbox_mail_id", u"mail-42");
    XOBRA_CUrlOperationData record(TestGuid());
    record.ReadControl(request);
    EXPECT_EQ(record.GetTargetKind(), c.kind) << c.kind;
    EXPECT_EQ(Str(record.GetMailId()), u"mail-42");
  }
}

// An unknown target makes the record drop the mail id as well. This differs from a request with no
// target at all, where the next test expects the id to be taken.
TEST(UrlOperationDataTest, UnknownTargetIgnoresMailId) {
  auto request = NewContainer();
  PutText(request, u"operation_url_target_type", u"operation_url_target_somewhere");
  PutText(request, u"mailbox_mail_id", u"mail-42");
  XOBRA_CUrlOperationData record(TestGuid());
  record.ReadControl(request);
  EXPECT_EQ(record.GetTargetKind(), 0);
  EXPECT_TRUE(record.GetMailId().IsEmpty());
}

TEST(UrlOperationDataTest, NoTargetStillTakesMailIdButNotAnEmptyOne) {
  auto request = NewContainer();
  PutText(request, u"mailbox_mail_id", u"mail-42");
  XOBRA_CUrlOperationData record(TestGuid());
  record.ReadControl(request);
  EXPECT_EQ(record.GetTargetKind(), 0);
  EXPECT_EQ(Str(record.GetMailId()), u"mail-42");

  auto empty = NewContainer();
  PutText(empty, u"mailbox_mail_id", u"");
  // This is a second read into the same record. An empty mail id counts as not given, so the value
  // from the first read stays.
  record.ReadControl(empty);
  EXPECT_EQ(Str(record.GetMailId()), u"mail-42");
}

TEST(UrlOperationDataTest, WritesSignedUrlAlsoWhenEmpty) {
  XOBRA_CUrlOperationData record(TestGuid(3));
  auto empty = NewContainer();
  record.WriteToContainer(empty);
  // The signed target key is written even though no address was set, so the receiver finds the key
  // in both cases and has to check the value.
  EXPECT_EQ(Keys(empty), (std::set<std::u16string>{u"gui_request_id", u"operation_url_signed_target"}));
  EXPECT_EQ(Text(empty, u"operation_url_signed_target"), u"");

  record.SetSignedUrl(XOBRA_CString(u"https://example.test/signed?a=1"));
  record.SetResult(5);
  auto failed = NewContainer();
  record.WriteToContainer(failed);
  // A failure does not hold back an address that is already set: the result carries it next to the
  // error text.
  EXPECT_EQ(Text(failed, u"operation_url_signed_target"), u"https://example.test/signed?a=1");
  EXPECT_EQ(Text(failed, u"operation_contact_error_type"), u"operation_contact_error_generic");
}

// ---- XOBRA_CSuggestOperationData ----

class FixedResult : public XOBRA_IRequestResult {
 public:
  // The count is chosen by the test, so it can differ both from the default of 21 and from the 0
  // reported without a holder.
  explicit FixedResult(std::int32_t count) : count_(count) {}
  std::int32_t GetCount() const override { return count_; }

 private:
  std::int32_t count_;
};

TEST(SuggestOperationDataTest, NumberDefaultsTo21) {
  XOBRA_CSuggestOperationData record(TestGuid());
  record.ReadControl(NewContainer());
  EXPECT_EQ(record.GetNumber(), 21);

  auto request = NewContainer();
  Put<std::int32_t>(request, u"contacts_suggest_number", 5);
  record.ReadControl(request);
  EXPECT_EQ(record.GetNumber(), 5);

  // A number of another kind is not taken.
  XOBRA_CSuggestOperationData other(TestGuid());
  auto wrongKind = NewContainer();
  // The same number 5 in 64 bits is not converted, so the default of 21 remains.
  Put<std::int64_t>(wrongKind, u"contacts_suggest_number", 5);
  other.ReadControl(wrongKind);
  EXPECT_EQ(other.GetNumber(), 21);
}

TEST(SuggestOperationDataTest, WritesCountOfResultHolder) {
  XOBRA_CSuggestOperationData record(TestGuid(4));
  auto withoutHolder = NewContainer();
  record.WriteToContainer(withoutHolder);
  // The result uses the same key as the request but with another meaning: it carries the count of
  // the result holder, not the number asked for. With no holder that is 0, although GetNumber
  // would give 21.
  EXPECT_EQ(Value<std::int32_t>(withoutHolder, u"contacts_suggest_number"), 0);
  EXPECT_FALSE(Has(withoutHolder, u"operation_contact_error_type"));

  record.AttachResultHolder(std::make_shared<FixedResult>(13));
  // The count is still written when the operation failed.
  record.SetResult(9);
  auto withHolder = NewContainer();
  record.WriteToContainer(withHolder);
  EXPECT_EQ(Value<std::int32_t>(withHolder, u"contacts_suggest_number"), 13);
  EXPECT_EQ(Value<platform::Guid>(withHolder, u"gui_request_id"), TestGuid(4));
  EXPECT_EQ(Text(withHolder, u"operation_contact_error_type"), u"operation_contact_error_generic");
}

TEST(SuggestOperationDataTest, FindLogin) {
  XOBRA_CSuggestOperationData record(TestGuid());
  // Without an index each lookup gives -1, the same answer as for a login that the index does not
  // hold.
  EXPECT_EQ(record.FindLogin(XOBRA_CString(u"alice")), -1);
  auto index = std::make_shared<XOBRA_CSuggestOperationData::LoginIndex>();
  (*index)[XOBRA_CString(u"alice")] = 3;
  record.SetLoginIndex(index);
  EXPECT_EQ(record.FindLogin(XOBRA_CString(u"alice")), 3);
  // Logins are compared with their case, so "Alice" does not find "alice".
  EXPECT_EQ(record.FindLogin(XOBRA_CString(u"Alice")), -1);
}

// ---- XOBRA_CSaveFileOperationData ----

// A store that records the preview saves.
class PreviewStore : public velkin_test::NullSettings {
 public:
  // Counts the call and keeps its arguments for later comparison, without writing anything. The
  // returned value is set by the test, which lets it play a store that fails.
  bool SaveHistoryFile(const XOBRA_CString& account, const XOBRA_CString& contact, const XOBRA_CString& fileName,
                       const platform::Ref<platform::storage::IRandomAccessStream>& stream) override {
    ++saves;
    lastAccount = Str(account);
    lastContact = Str(contact);
    lastFileName = Str(fileName);
    lastStream = stream;
    return answer;
  }

  int saves = 0;
  bool answer = true;
  std::u16string lastAccount, lastContact, lastFileName;
  platform::Ref<platform::storage::IRandomAccessStream> lastStream;
};

using ScopedStore = velkin_test::ScopedSettingsSlot;

// A Tazu session with a login record and the shared operations.
class AccountSession : public XOBRA_CIM {
 public:
  // The login and the "tazu" protocol text set here are the two parts that the account key in the
  // preview test is made of.
  AccountSession() : XOBRA_CIM(nullptr, nullptr) {
    record_ = XOBRA_CIMLoginData::Create(XOBRA_CString(u"tazu"));
    record_->SetLogin(XOBRA_CString(u"user@example.test"));
  }
  // Because of shared_from_this, the session must already be owned by a shared_ptr when this is
  // called. The tests therefore create it with make_shared; on a plain local object the call would
  // throw.
  std::shared_ptr<XOBRA_CCLContact> CreateContact(std::shared_ptr<XOBRA_CIMUserStatus> status) override {
    auto contact = std::make_shared<CTazuContact>(shared_from_this());
    contact->SetStatus(std::move(status));
    return contact;
  }
  std::shared_ptr<XOBRA_CIMUserStatus> CreateUserStatus(std::int32_t code) override {
    return std::make_shared<XOBRA_CIMUserStatus>(code, XOBRA_CString(), XOBRA_CString());
  }
  std::shared_ptr<XOBRA_CIMLoginData> GetLoginData() override { return record_; }

 private:
  std::shared_ptr<XOBRA_CIMLoginData> record_;
};

// Tells which of the three things that Save needs are present in a case.
struct SaveCase {
  bool session, preview, fileId;
};

// A part that is switched off has its key left out entirely, not stored as null. The stream is
// already a platform object and goes in as it is, while the file id is a plain value and has to be
// boxed by Put.
ContainerRef SaveRequest(bool preview, bool fileId,
                         const platform::Ref<platform::storage::IRandomAccessStream>& stream) {
  auto request = NewContainer();
  if (preview) request->SetValue(u"operation_image_file_preview", stream);
  if (fileId) Put(request, u"operation_image_file_id", TestGuid(9));
  PutText(request, u"contact_login", u"buddy");
  return request;
}

TEST(SaveFileOperationDataTest, RefusesWithoutSessionPreviewOrFileId) {
  auto store = std::make_shared<PreviewStore>();
  // Save takes no store as an argument. It finds this one through the settings slot, so the slot
  // must be filled before Save runs and stay filled until the checks are done.
  ScopedStore scoped(store);
  auto stream = platform::make<platform::storage::InMemoryRandomAccessStream>();
  // Each row leaves out exactly one part, so a refusal can be traced to that part alone.
  const SaveCase cases[] = {{false, true, true}, {true, false, true}, {true, true, false}};
  for (const SaveCase& c : cases) {
    std::shared_ptr<XOBRA_CIM> session;
    if (c.session) session = std::make_shared<AccountSession>();
    XOBRA_CSaveFileOperationData record(TestGuid(), session);
    record.ReadControl(SaveRequest(c.preview, c.fileId, stream));
    EXPECT_FALSE(record.Save()) << c.session << c.preview << c.fileId;
  }
  // The refusal has to come before the store is touched; a save attempted and then reported as
  // failed would be counted here.
  EXPECT_EQ(store->saves, 0);
}

TEST(SaveFileOperationDataTest, StoresPreviewUnderBracedFileId) {
  auto store = std::make_shared<PreviewStore>();
  ScopedStore scoped(store);
  auto stream = platform::make<platform::storage::InMemoryRandomAccessStream>();
  auto session = std::make_shared<AccountSession>();
  XOBRA_CSaveFileOperationData record(TestGuid(), session);
  record.ReadControl(SaveRequest(true, true, stream));
  EXPECT_TRUE(record.Save());
  EXPECT_EQ(store->saves, 1);
  // The account key is the login, "###" and the protocol text joined together.
  EXPECT_EQ(store->lastAccount, u"user@example.test###tazu");
  EXPECT_EQ(store->lastContact, u"buddy");
  // The file name is the id in upper-case hexadecimal with braces. TestGuid(9) adds 9 to
  // 0x12345678, which gives 12345681, and its last eight bytes run from 09 to 10 hexadecimal,
  // split after the second.
  EXPECT_EQ(store->lastFileName, u"{12345681-9ABC-DEF0-090A-0B0C0D0E0F10}");
  // The addresses are compared, so the store must receive the very stream from the request and not
  // a copy of it.
  EXPECT_EQ(store->lastStream.get(), stream.get());

  // Only the store's answer changes here, so Save must pass that answer on as its own result.
  store->answer = false;
  EXPECT_FALSE(record.Save());
}

// ---- XOBRA_CBugReportData ----

TEST(BugReportDataTest, ReadsMessageAndMail) {
  auto request = NewContainer();
  PutText(request, u"bug_report_message", u"It crashed");
  PutText(request, u"bug_report_mail", u"me@example.test");
  XOBRA_CBugReportData record(TestGuid());
  record.ReadControl(request);
  EXPECT_EQ(Str(record.GetMessage()), u"It crashed");
  EXPECT_EQ(Str(record.GetMail()), u"me@example.test");

  XOBRA_CBugReportData empty(TestGuid());
  empty.ReadControl(NewContainer());
  EXPECT_TRUE(empty.GetMessage().IsEmpty());
  EXPECT_TRUE(empty.GetMail().IsEmpty());
}

TEST(BugReportDataTest, ResultByErrorCode) {
  // Code 1001 has a text of its own but is still reported under the common error key. The response
  // key marks success only, so a result holds either that key or an error, not both.
  struct Case {
    std::int32_t code;
    bool response;
    const char16_t* error;  // null: no error key
  } cases[] = {
      {0, true, nullptr},
      {1001, false, u"bug_report_no_connection"},
      {-1, false, u"operation_contact_error_generic"},
      {500, false, u"operation_contact_error_generic"},
  };
  for (const Case& c : cases) {
    XOBRA_CBugReportData record(TestGuid(2));
    record.SetResult(c.code);
    auto result = NewContainer();
    record.WriteToContainer(result);
    EXPECT_EQ(Value<platform::Guid>(result, u"gui_request_id"), TestGuid(2)) << c.code;
    EXPECT_EQ(Has(result, u"bug_report_response"), c.response) << c.code;
    if (c.error) {
      EXPECT_EQ(Text(result, u"operation_contact_error_type"), c.error) << c.code;
    } else {
      EXPECT_FALSE(Has(result, u"operation_contact_error_type")) << c.code;
    }
  }
}

// ---- XOBRA_CSpamReportData ----

TEST(SpamReportDataTest, MessageTimeText) {
  // A tick is 100 nanoseconds, so 10,000,000 of them make a second, and this constant is the tick
  // count at the start of 1970. The text is the number of whole seconds since then: 9,999,999
  // ticks later still gives "0", and one full second earlier gives "-1". That last case is an
  // exact second, so it does not settle how a fraction before 1970 is rounded.
  constexpr std::int64_t kUnixEpochTicks = 116444736000000000LL;
  struct Case {
    std::int64_t ticks;
    const char16_t* text;
  } cases[] = {
      {kUnixEpochTicks, u"0"},
      {kUnixEpochTicks + 10000000LL, u"1"},
      {kUnixEpochTicks + 9999999LL, u"0"},
      {kUnixEpochTicks + 1700000000LL * 10000000LL, u"1700000000"},
      {kUnixEpochTicks - 10000000LL, u"-1"},
  };
  for (const Case& c : cases) {
    auto request = NewContainer();
    PutText(request, u"contact_login", u"spammer");
    PutText(request, u"spam_report_message_text", u"buy now");
    // The time must be boxed with 64 bits, because present-day tick counts do not fit into 32.
    Put<std::int64_t>(request, u"spam_report_message_time", c.ticks);
    XOBRA_CSpamReportData record(TestGuid());
    record.ReadControl(request);
    EXPECT_EQ(Str(record.GetLogin()), u"spammer");
    EXPECT_EQ(Str(record.GetMessageText()), u"buy now");
    EXPECT_EQ(Str(record.GetMessageTimeText()), c.text) << c.ticks;
  }
}

TEST(SpamReportDataTest, WritesBaseResult) {
  XOBRA_CSpamReportData record(TestGuid(5));
  // Progress is reported while no outcome is set. After SetResult(4) the progress key must be
  // gone, even though the 0.5 was never reset.
  record.SetProgress(0.5);
  auto running = NewContainer();
  record.WriteToContainer(running);
  EXPECT_EQ(Keys(running), (std::set<std::u16string>{u"gui_request_id", u"gui_request_progress"}));

  record.SetResult(4);
  auto failed = NewContainer();
  record.WriteToContainer(failed);
  EXPECT_EQ(Keys(failed), (std::set<std::u16string>{u"gui_request_id", u"operation_contact_error_type"}));

  // A new record is used so that the success is checked without the earlier progress and failure.
  XOBRA_CSpamReportData done(TestGuid(5));
  done.SetResult(0);
  auto ok = NewContainer();
  done.WriteToContainer(ok);
  EXPECT_EQ(Keys(ok), (std::set<std::u16string>{u"gui_request_id"}));
}

}  // namespace
