// The GUI's contact, group and message requests end to end: the real GUI
// dispatcher sends them to the real root dispatcher, whose IM container
// hands the records to a test session; the session answers success or an
// error code, and the answer comes back to the request on the UI thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/app/contact_group_requests.h"
#include "GUI/app/message_requests.h"
#include "GUI/login/root_logins.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/model/im_container.h"
#include "platform/core/box.h"
#include "platform/xaml/popups.h"
#include "tests/support/gui/gui_end_to_end.h"
#include "tests/support/gui/scoped_string_table.h"

namespace {

using platform::Ref;
using platform::String;
using velkin_test::GuiEndToEnd;
using Arg = Ref<platform::Object>;
using Strings = std::vector<std::string>;
namespace popups = platform::ui::popups;

// The constructor signs in, but a fatal gtest assertion cannot be used there, so each test begins
// by asserting account_ itself before using it.
class RequestsEndToEndTest : public ::testing::Test {
 protected:
  RequestsEndToEndTest() {
    strings_.Write("en-US", {{"CloseErrorMessageButtonText", "Close"},
                             {"remove_contact_failed_begin", "Could not remove"},
                             {"remove_contact_failed_end", "from the list."},
                             {"rename_group_failed", "Could not rename group"},
                             {"sms_send_failed_rate_limit", "Too many SMS"}});
    rig_.Start();
    rig_.SignIn(u"ann", u"velkin", true);
    account_ = rig_.Gui().GetIMContainer()->FindIMByLogin(u"ann", u"velkin");
    session_ = rig_.Session(u"ann", u"velkin");
  }
  // The showing dialog is static state that outlives the fixture. A test that fails midway could
  // leave one open, and the next test's Dialog() would then report it.
  ~RequestsEndToEndTest() override {
    if (popups::MessageDialog::Showing()) popups::MessageDialog::Choose(0);
  }

  // Sends the request as its creators do: queued on the UI thread.
  void Send(const Ref<GUI::CGUIBaseRequest>& request) {
    // The lambda holds its own reference to the request, which keeps it alive until the queue runs
    // it. Settle then lets the record reach the session before the caller inspects it.
    rig_.Gui().Execute([request] { GUI::GetGUIDispatcher()->SendRequest(request); });
    rig_.Settle();
  }
  // The session ends the record it was handed with `code` and reports it.
  template <class Record>
  void Answer(const char* operation, std::int32_t code) {
    // Works on the record the session logged for this operation, so Send, or another call that
    // starts the operation, must come first. The result is set and written to the answer on the
    // root thread, then takes the core's normal way back through OnRequestResult.
    auto record = session_->Record<Record>(operation);
    // A failure here leaves Answer but not the calling test, which goes on to its own checks.
    ASSERT_TRUE(record) << operation;
    rig_.OnRoot([&] {
      record->SetResult(code);
      auto answer = platform::make<GUI::CValueContainer>();
      record->WriteToContainer(answer);
      session_->GetRootDispatcher()->OnRequestResult(session_.get(), answer);
    });
    rig_.Settle();
  }
  static std::string Dialog() {
    auto d = popups::MessageDialog::Showing();
    // The placeholder tells a missing dialog apart from one whose text is empty.
    return d ? d->Content().ToUtf8() : "<no dialog>";
  }
  // Adds the contact to the GUI's tree alone; the session is not told, which is enough here
  // because the test session answers with whatever code it is given.
  Ref<GUI::CContact> Friend(const char16_t* login, const char16_t* group) {
    auto contact = account_->CreateContact();
    contact->Login(login);
    account_->GetContacts()->SetContact(group, contact);
    return contact;
  }

  velkin_test::ScopedStringTable strings_;
  GuiEndToEnd rig_;
  Ref<GUI::CBaseIM> account_;
  std::shared_ptr<container_test::TestSession> session_;
};

TEST_F(RequestsEndToEndTest, RemovingAContactSucceedsOrFailsWithADialog) {
  ASSERT_TRUE(account_);
  ASSERT_TRUE(session_);
  // Zero is success and 7 serves as a plain failure code. Each round makes a new carl and a new
  // request, so the second does not depend on what the first removed.
  for (std::int32_t code : {0, 7}) {
    SCOPED_TRACE(code);
    auto carl = Friend(u"carl", u"Friends");
    auto request = platform::make<GUI::CRemoveContactRequest>();
    request->Contact(carl);
    Strings events;
    request->Started.add([&](const Arg&, const Arg&) { events.push_back("Started"); });
    request->Succeeded.add([&](const Arg&, const Arg&) { events.push_back("Succeeded"); });
    request->Failed.add([&](const Arg&, const Arg&) { events.push_back("Failed"); });
    Send(request);
    auto record = session_->Record<XOBRA_CContactOperationData>("RemoveContact");
    ASSERT_TRUE(record);
    // The core's record carries the request's id, which is how the answer finds its way back to
    // this request.
    EXPECT_EQ(record->GetRequestId(), request->Id());
    EXPECT_EQ(record->GetLogin().ToPlatformString(), u"carl");
    Answer<XOBRA_CContactOperationData>("RemoveContact", code);
    EXPECT_EQ(events, (Strings{"Started", code == 0 ? "Succeeded" : "Failed"}));
    // The request leaves the list after either outcome, so a failed one does not linger there.
    EXPECT_FALSE(rig_.Gui().GetRequestList()->Find(request->Id()));
    // The contact was given a login and no nick, so the login appears in both places: "carl
    // (carl)".
    EXPECT_EQ(Dialog(), code == 0 ? "<no dialog>" : "Could not remove carl (carl) from the list.");
    if (popups::MessageDialog::Showing()) popups::MessageDialog::Choose(0);
  }
}

TEST_F(RequestsEndToEndTest, AFailedGroupRenameIsUndoneWhenTheCoreRefusesIt) {
  ASSERT_TRUE(account_);
  // Login and nick start out equal, so the checks after the refusal can tell that both went back
  // to "Friends".
  auto group = platform::make<GUI::CGroup>(String(u"Friends"));
  group->Nick(u"Friends");
  group->IM(account_);
  account_->GetContacts()->AddGroup(group);
  group->Rename(u"Pals");
  rig_.Settle();
  // The session has not answered yet: the GUI shows the new name at once and the tree already
  // finds the group under "Pals".
  EXPECT_EQ(group->Nick(), u"Pals");
  EXPECT_EQ(account_->GetContacts()->FindGroup(u"Pals"), group);
  auto record = session_->Record<XOBRA_CGroupOperationData>("GroupOperation");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->GetKind(), XOBRA_CGroupOperationData::kRename);
  EXPECT_EQ(record->GetSourceGroup().ToPlatformString(), u"Friends");
  EXPECT_EQ(record->GetDestinationGroup().ToPlatformString(), u"Pals");
  // Any result other than 0 would do as a refusal here; it must bring back the nick, the login and
  // the tree entry, still with the same group object.
  Answer<XOBRA_CGroupOperationData>("GroupOperation", 3);
  EXPECT_EQ(group->Nick(), u"Friends");
  EXPECT_EQ(group->Login(), u"Friends");
  EXPECT_EQ(account_->GetContacts()->FindGroup(u"Friends"), group);
  EXPECT_EQ(Dialog(), "Could not rename group Friends.");
}

TEST_F(RequestsEndToEndTest, AnSmsRefusedForItsRateGetsItsText) {
  ASSERT_TRUE(account_);
  auto carl = Friend(u"carl", u"Friends");
  // The rate limit code has its own text in the string table, so the second round checks the
  // mapping from code to text as well as the failure.
  for (std::int32_t code : {0, XOBRA_CTextMessageData::kSmsRateLimitError}) {
    SCOPED_TRACE(code);
    auto message = platform::make<GUI::CMessageInputEventArgs>();
    // The plain and the RTF text differ, so the check on the record shows that the SMS carries the
    // plain "hello".
    message->TextSimple(u"hello");
    message->TextRtf(u"{\\rtf1 hello}");
    message->IsSms(true);
    message->PhoneNumber(u"+79001112233");
    auto request = platform::make<GUI::CSendMessageRequest>();
    request->Contact(carl);
    request->Message(message);
    std::string outcome;
    request->Succeeded.add([&](const Arg&, const Arg&) { outcome = "Succeeded"; });
    request->Failed.add([&](const Arg&, const Arg& arg) {
      // If the argument is of another type, the outcome becomes "Failed:?", which fails the
      // comparison below without touching a null reference.
      auto args = platform::as<GUI::CSendMessageEventArgs>(arg);
      outcome = "Failed:" + (args ? args->ErrorText().ToUtf8() : std::string("?"));
    });
    Send(request);
    auto record = session_->Record<XOBRA_CTextMessageData>("SendMessage");
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->IsSms());
    EXPECT_EQ(record->GetSmsNumber().ToPlatformString(), u"+79001112233");
    EXPECT_EQ(record->GetText().ToPlatformString(), u"hello");
    Answer<XOBRA_CTextMessageData>("SendMessage", code);
    EXPECT_EQ(outcome, code == 0 ? "Succeeded" : "Failed:Too many SMS");
  }
}

}  // namespace
