// The file-info and signed-URL requests: their containers, written out by
// hand, read back by the core's record; their answers, cancels and
// time-outs.
#include <gtest/gtest.h>

#include "GUI/app/file_info_requests.h"
#include "core/dispatcher/requests/url_operation_data.h"
#include "tests/GUI/app/requests_test_support.h"

namespace file_info_requests_test {
namespace {

using namespace requests_test;
using Strings = std::vector<std::string>;

// The sixteen bytes of this value are all different: 01 to 08 across the three integer fields, 10
// to 17 (hex) in Data4. Fields or bytes swapped on the way into or out of a container therefore
// break the equality checks.
Guid FileGuid() {
  Guid g;
  g.Data1 = 0x01020304;
  g.Data2 = 0x0506;
  g.Data3 = 0x0708;
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<std::uint8_t>(0x10 + i);
  return g;
}

// account_ stands before owner_ because members are initialised in declaration order and the
// contact is made from the account.
class FileInfoRequestTest : public RequestTest {
 protected:
  Ref<GUI::CBaseIM> account_ = TazuAccount(u"777001");
  Ref<GUI::CContact> owner_ = MakeContact<GUI::CTazuContact>(account_, u"friend42", u"Friend");

  // Each request from here has the same id, which is also its file id. A test that sends several
  // therefore answers or cancels one before it sends the next, since the list looks requests up by
  // id.
  Ref<GUI::CGetFileInfoRequest> Make() {
    auto r = platform::make<GUI::CGetFileInfoRequest>(FileGuid());
    // This history id does not fit into 32 bits. A cut to 32 bits would leave 0x3456789A, so the
    // check after unboxing proves that the full 64-bit value travels.
    r->HistoryId(0x123456789A);
    r->FileId(FileGuid());
    r->Owner(owner_);
    return r;
  }
};

TEST_F(FileInfoRequestTest, SendingWritesTheFullFormAndRaisesStarted) {
  auto r = Make();
  Strings log;
  EventLog events(*r, log, owner_);
  EXPECT_EQ(r->Id(), FileGuid());
  EXPECT_EQ(r->Timeout(), -1);
  auto sent = Send(r);
  ASSERT_EQ(sent.size(), 1u);
  // The whole key list is compared, so a key too many fails as surely as a missing one.
  EXPECT_EQ(Keys(sent[0]), (Strings{"gui_request_data", "gui_request_id", "gui_request_type"}));
  EXPECT_EQ(platform::unbox<Guid>(sent[0]->GetValue(u"gui_request_id")), FileGuid());
  EXPECT_EQ(Text(sent[0], u"gui_request_type"), "gui_request_type_get_file_info");
  auto data = Sub(sent[0], u"gui_request_data");
  EXPECT_EQ(Keys(data), (Strings{"contact_login", "im_login_data", "operation_image_file_id", "operation_image_history_id"}));
  EXPECT_EQ(Text(data, u"contact_login"), "friend42");
  EXPECT_EQ(platform::unbox<std::int64_t>(data->GetValue(u"operation_image_history_id")), 0x123456789A);
  EXPECT_EQ(platform::unbox<Guid>(data->GetValue(u"operation_image_file_id")), FileGuid());
  EXPECT_EQ(Account(data), "777001/tazu");
  EXPECT_EQ(log, (Strings{"Started"}));
  // It never expires.
  AdvanceSeconds(3600);
  // A timeout of -1 means no expiry: an hour later the list still holds the request, so a late
  // answer would still find it.
  EXPECT_EQ(List().Find(r->Id()), r);
}

// The failure is raised by the cancel itself, with no answer from the core. The short form drops
// the file and history ids but keeps the contact and the account, and the request leaves the list
// at once.
TEST_F(FileInfoRequestTest, CancellingPostsTheShortFormAndFailsAtOnce) {
  auto r = Make();
  Strings log;
  EventLog events(*r, log, owner_);
  Send(r);
  Cancel(r);
  EXPECT_EQ(log, (Strings{"Started", "Failed:target"}));
  auto sent = Posted();
  ASSERT_EQ(sent.size(), 1u);
  auto data = Sub(sent[0], u"gui_request_data");
  EXPECT_EQ(Keys(data), (Strings{"contact_login", "gui_request_cancel", "im_login_data"}));
  EXPECT_TRUE(platform::unbox<bool>(data->GetValue(u"gui_request_cancel")));
  EXPECT_EQ(Text(data, u"contact_login"), "friend42");
  EXPECT_EQ(List().Find(r->Id()), nullptr);
}

// Success needs two things together: no error type in the answer, and a container under the
// file-info key. An error wins even when good information comes with it, and a value of another
// type counts as no information.
TEST_F(FileInfoRequestTest, AnswersFillTheFileInformationOrFail) {
  struct Case {
    const char* name;
    bool error;
    int info;  // 0 none, 1 a container, 2 a text
    const char* expect;
  };
  const Case cases[] = {
      {"info", false, 1, "Succeeded:GUI.CValueContainer"},
      {"error and info", true, 1, "Failed:target"},
      {"no info", false, 0, "Failed:target"},
      {"info is a text", false, 2, "Failed:target"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Make();
    Strings log;
    Ref<platform::Object> got;
    // Keeps the event argument itself, so that the identity check below can tell the answer's own
    // container from a copy of it.
    r->Succeeded.add([&](const Arg&, const Arg& arg) { got = arg; });
    EventLog events(*r, log, owner_);
    Send(r);
    // This call only builds the answer container for the id; the unqualified Answer further down
    // delivers it.
    auto answer = requests_test::Answer(r->Id());
    if (c.error) answer->SetValue(u"operation_contact_error_type", platform::box(String(u"operation_contact_error_generic")));
    auto info = platform::make<GUI::CValueContainer>();
    info->SetValue(u"file_name", platform::box(String(u"cat.png")));
    if (c.info == 1) answer->SetValue(u"operation_image_file_info", info);
    if (c.info == 2) answer->SetValue(u"operation_image_file_info", platform::box(String(u"cat.png")));
    Answer(answer);
    EXPECT_EQ(log, (Strings{"Started", c.expect}));
    if (c.info == 1 && !c.error) {
      EXPECT_EQ(got.get(), static_cast<platform::Object*>(info.get()));
    }
  }
}

// The request must not keep its owner alive. Once the contact is gone it still serialises, with
// null in place of the contact and account, and an answer raises neither Succeeded nor Failed.
TEST_F(FileInfoRequestTest, AGoneOwnerIsNeverReadThrough) {
  auto r = Make();
  Strings log;
  EventLog events(*r, log);
  owner_ = nullptr;  // the chat closed: the contact is gone
  auto sent = Send(r);
  ASSERT_EQ(sent.size(), 1u);
  auto data = Sub(sent[0], u"gui_request_data");
  EXPECT_EQ(Text(data, u"contact_login"), "<none>");
  EXPECT_EQ(Account(data), "<none>");
  // An answer now raises nothing; a cancel fails with no owner.
  auto answer = requests_test::Answer(r->Id());
  answer->SetValue(u"operation_image_file_info", platform::make<GUI::CValueContainer>());
  Answer(answer);
  EXPECT_EQ(log, (Strings{"Started"}));
  auto closed = MakeContact<GUI::CTazuContact>(account_, u"friend43");
  // owner_ is already null here, so Make() gives a request without an owner and the next line
  // supplies the contact to be closed.
  auto other = Make();
  other->Owner(closed);
  Strings other_log;
  EventLog other_events(*other, other_log);
  // The local reference still holds the object, so this covers a contact that exists in memory but
  // is disposed, unlike the destroyed one above.
  closed->Dispose();  // a closed contact counts as gone
  Send(other);
  Cancel(other);
  EXPECT_EQ(other_log, (Strings{"Started", "Failed:null"}));
  EXPECT_EQ(Text(Sub(Posted()[0], u"gui_request_data"), u"contact_login"), "<none>");
}

class SignedUrlRequestTest : public RequestTest {};

// Writes each target as the request does and reads the same container back with the core's record,
// so that a key or a type name changed on one side alone fails here.
TEST_F(SignedUrlRequestTest, TargetsAndTheCoreRecord) {
  struct Case {
    std::int32_t target;
    const char16_t* mail;
    const char* type;
    std::int32_t core_kind;
  };
  // Targets 0 to 4 map to the core kind of the same number. The last two rows lie just outside
  // that range: no type name is written and the record reports kind 0, the same as for the user
  // profile.
  const Case cases[] = {
      {0, u"", "operation_url_target_user_profile", 0},
      {1, u"", "operation_url_target_user_mailbox_start", 1},
      {2, u"mail-17", "operation_url_target_user_mailbox_readmsg", 2},
      {3, u"", "operation_url_target_user_mailbox_start_mobile", 3},
      {4, u"mail-18", "operation_url_target_user_mailbox_readmsg_mobile", 4},
      {5, u"mail-19", "<none>", 0},
      {-1, u"", "<none>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto r = platform::make<GUI::CSignedUrlRequest>();
    EXPECT_EQ(r->Timeout(), -1);
    r->Target(c.target);
    r->MailId(c.mail);
    Strings log;
    EventLog events(*r, log);
    auto sent = Send(r);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Text(sent[0], u"gui_request_type"), "gui_request_type_request_signed_url");
    EXPECT_EQ(platform::unbox<Guid>(sent[0]->GetValue(u"gui_request_id")), r->Id());
    auto data = Sub(sent[0], u"gui_request_data");
    ASSERT_TRUE(data);
    EXPECT_EQ(Text(data, u"operation_url_target_type"), c.type);
    // The mail id is always written (null when empty).
    auto keys = Keys(data);
    EXPECT_NE(std::find(keys.begin(), keys.end(), "mailbox_mail_id"), keys.end());
    EXPECT_EQ(Text(data, u"mailbox_mail_id"), String(c.mail).IsEmpty() ? "<none>" : String(c.mail).ToUtf8());
    EXPECT_TRUE(log.empty());  // no Started

    XOBRA_CUrlOperationData record(r->Id());
    record.ReadControl(data);
    EXPECT_EQ(record.GetTargetKind(), c.core_kind);
    // For a target outside the range the record's mail id is left unchecked; the row with target 5
    // does carry one.
    if (c.target >= 0 && c.target <= 4) {
      EXPECT_EQ(record.GetMailId().ToPlatformString(), String(c.mail));
    }
  }
}

// One request object is serialised before and after the sign-in with different results, so the
// account must be looked up at serialisation and not kept from construction. Of two accounts, the
// one signed in first is taken.
TEST_F(SignedUrlRequestTest, ItSpeaksForTheFirstAccount) {
  auto r = platform::make<GUI::CSignedUrlRequest>();
  EXPECT_EQ(Account(Sub(Serialized(*r), u"gui_request_data")), "<none>");  // no account yet
  auto accounts = SignIn({{u"first@velkin.net", u"velkin"}, {u"424242", u"tazu"}});
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(Account(Sub(Serialized(*r), u"gui_request_data")), "first@velkin.net/velkin");
}

// An error type beats an address in the same answer, and an answer without an address fails. These
// requests have no owner, hence the null in the failure entries, and their log holds the outcome
// alone.
TEST_F(SignedUrlRequestTest, AnswersAndCancel) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char16_t*, std::optional<String>>> values;
    const char* expect;
  };
  const Case cases[] = {
      {"address", {{u"operation_url_signed_target", String(u"https://example.test/p?sig=1")}},
       "Succeeded:https://example.test/p?sig=1"},
      {"error and address",
       {{u"operation_contact_error_type", String(u"operation_contact_error_generic")},
        {u"operation_url_signed_target", String(u"https://example.test/")}},
       "Failed:null"},
      {"no address", {}, "Failed:null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = platform::make<GUI::CSignedUrlRequest>();
    Strings log;
    EventLog events(*r, log);
    Send(r);
    Answer(requests_test::Answer(r->Id(), c.values));
    EXPECT_EQ(log, (Strings{c.expect}));
  }
  // A cancel fails at once and posts nothing to the core.
  auto r = platform::make<GUI::CSignedUrlRequest>();
  Strings log;
  EventLog events(*r, log);
  Send(r);
  Cancel(r);
  EXPECT_EQ(log, (Strings{"Failed:null"}));
  EXPECT_TRUE(r->IsCancelled());
  EXPECT_TRUE(Posted().empty());
}

}  // namespace
}  // namespace file_info_requests_test
