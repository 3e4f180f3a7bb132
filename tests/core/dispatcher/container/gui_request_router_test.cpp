// The GUI request router, end to end: request containers posted through
// IGuiRootDispatcher::Post reach exactly one target, found by their type.
#include <algorithm>
#include <cctype>

#include "container_test_support.h"
#include "platform/storage/random_access_stream.h"

namespace {

using namespace container_test;

// Every test here begins with the root running, alice/velkin logged in as the active account and a
// fake file-operation maker installed. The maker is set through a free function and not through
// the fixture, so it has to be put back after each test.
class GuiRequestRouterTest : public ContainerFixture {
 protected:
  void SetUp() override {
    Start();
    LogIn({{u"alice", u"velkin", true}});
    // Image requests need the file-transfer engine's record maker; the
    // record itself is never looked into here.
    previousMaker_ = XOBRA_SetGetFileOperationMaker(
        [](const platform::Guid&, const std::shared_ptr<XOBRA_CIM>&, const ContainerRef&) {
          // Only the address of the token matters. The shared_ptr uses the aliasing constructor:
          // it owns the int and points at the token, so it is non-null, yet the record type is
          // never constructed or destroyed. The pointer must not be dereferenced, because no such
          // record lives there.
          static int token;
          return std::shared_ptr<XOBRA_CGetFileOperationData>(
              std::make_shared<int>(0), reinterpret_cast<XOBRA_CGetFileOperationData*>(&token));
        });
  }
  void TearDown() override { XOBRA_SetGetFileOperationMaker(previousMaker_); }

  static ContainerRef Alice() { return For(u"alice", u"velkin"); }

  // The setter returns the maker it replaces. SetUp keeps that here and TearDown reinstalls it, so
  // the fake does not reach tests that run later in the same process.
  XOBRA_GetFileOperationMaker previousMaker_;
};

// One line of the routing table: a request type, the data it needs to get through to its target,
// and the trace that target leaves.
struct Row {
  const char16_t* type;
  // A function and not a ready container, because the test sends each row three times, twice with
  // a misspelt type and once with the right one, and builds the data for each send.
  std::function<ContainerRef()> data;
  std::string expected;  // the log line the target writes
};

// The rows run in this order against one fixture, so a row must not spoil the state that later
// rows rely on. The prefix of the expected line tells which target wrote it: a session (s:), the
// store (store:), the call side (call:) or the file-transfer engine (ft:).
std::vector<Row> Rows() {
  auto alice = [] { return For(u"alice", u"velkin"); };
  return {
      {u"gui_request_type_usersearch", alice, "s:alice/velkin:SearchUsers"},
      {u"gui_request_type_contact_info", alice, "s:alice/velkin:GetContactInfo"},
      {u"gui_request_type_phone_reg",
       [] {
         // This row carries no account made with For. The phone given here is alice's login, and
         // the request is still expected at alice's session.
         auto d = NewContainer();
         With(d, u"phone_reg_stage", u"phone_reg_stage_auth");
         With(d, u"phone_reg_phone", u"alice");
         return d;
       },
       "s:alice/velkin:PhoneRegistration"},
      {u"gui_request_type_remove_contact", alice, "s:alice/velkin:RemoveContact"},
      {u"gui_request_type_move_contact", alice, "s:alice/velkin:MoveContact"},
      {u"gui_request_type_set_attribute", alice, "s:alice/velkin:SetContactAttribute"},
      {u"gui_request_type_contact_permitions_list", alice, "s:alice/velkin:GetContactPermissionsList"},
      {u"gui_request_type_change_contact_permitions", alice, "s:alice/velkin:ChangeContactPermissions"},
      {u"gui_request_type_send_message",
       [] {
         auto d = For(u"alice", u"velkin");
         With(d, u"im_message_type", u"im_message_text");
         With(d, u"contact_login", u"bob");
         With(d, u"simple_text", u"hi");
         return d;
       },
       "s:alice/velkin:SendMessage"},
      {u"gui_request_type_group_operation",
       [] { return With(For(u"alice", u"velkin"), u"operation_group_type", u"operation_group_add"); },
       "s:alice/velkin:GroupOperation"},
      {u"gui_request_type_request_signed_url", alice, "s:alice/velkin:RequestSignedUrl"},
      {u"gui_request_type_clear_history", [] { return With(For(u"alice", u"velkin"), u"contact_login", u"bob"); },
       "store:DeleteHistory:alice###velkin:bob"},
      {u"gui_request_type_get_suggestions", alice, "s:alice/velkin:GetSuggestions"},
      {u"gui_request_type_get_image", alice, "s:alice/velkin:GetImage"},
      {u"gui_request_type_save_image",
       [] {
         // The preview is a real in-memory stream and the file id a boxed Guid. The expected line
         // ends with the text of that same Guid, so the two MakeGuid(0x10) calls have to change
         // together.
         auto d = With(For(u"alice", u"velkin"), u"contact_login", u"bob");
         d->SetValue(u"operation_image_file_preview",
                     platform::make<platform::storage::InMemoryRandomAccessStream>(std::vector<std::uint8_t>{1, 2, 3}));
         d->SetValue(u"operation_image_file_id", platform::box(MakeGuid(0x10)));
         return d;
       },
       "store:SaveHistoryFile:alice###velkin:bob:" + Narrow(MakeGuid(0x10).ToString().View())},
      {u"gui_request_type_bug_report", alice, "s:alice/velkin:SendBugReport"},
      {u"gui_request_type_call_control", alice, "call:OnGuiRequest:s:alice/velkin"},
      {u"gui_request_type_spam_report", alice, "s:alice/velkin:SendSpamReport"},
      {u"gui_request_type_multichat_contacts", alice, "s:alice/velkin:GetMultichatContacts"},
      {u"gui_request_type_multichat_create", alice, "s:alice/velkin:CreateMultichat"},
      {u"gui_request_type_multichat_add_contacts", alice, "s:alice/velkin:AddMultichatContacts"},
      {u"gui_request_type_multichat_remove_contacts", alice, "s:alice/velkin:RemoveMultichatContacts"},
      {u"gui_request_type_file_transfer", alice, "ft:OnGuiRequest:0:s:alice/velkin"},
      {u"gui_request_type_upload_file", alice, "ft:OnGuiRequest:1:s:alice/velkin"},
      {u"gui_request_type_download_file", alice, "ft:OnGuiRequest:2:s:alice/velkin"},
      {u"gui_request_type_get_file_info", alice, "ft:OnGuiRequest:3:s:alice/velkin"},
      // The shutdown answers and disconnects; it goes last.
      {u"gui_request_type_shutdown", alice, "s:alice/velkin:Disconnect"},
  };
}

// The type with one letter changed in case.
std::u16string CaseVariant(const char16_t* type, bool whole) {
  // With whole set, "gui_request_type_shutdown" becomes "GUI_REQUEST_TYPE_SHUTDOWN"; without it,
  // only the first letter changes, giving "Gui_request_type_shutdown".
  std::u16string text(type);
  if (whole) {
    // Passing through unsigned char keeps the argument in the range toupper accepts. It also cuts
    // the character to one byte, which is harmless only while type names are plain ASCII.
    for (char16_t& c : text) c = static_cast<char16_t>(std::toupper(static_cast<unsigned char>(c)));
  } else {
    // Relies on the type being non-empty and starting with a small g, as each row of the table
    // does.
    text[0] = u'G';
  }
  return text;
}

TEST_F(GuiRequestRouterTest, EveryRowReachesItsTargetAndOnlyTheExactType) {
  const std::vector<Row> rows = Rows();
  // A guard on the table itself: adding or removing a row fails here until the count is changed on
  // purpose.
  ASSERT_EQ(rows.size(), 27u);
  for (const Row& row : rows) {
    const std::string name = Narrow(std::u16string_view(row.type));
    // A type that differs only in letter case reaches nothing at all.
    for (bool whole : {false, true}) {
      // Held in a named string so that the pointer from c_str stays valid for the whole
      // SendRequest call.
      const std::u16string variant = CaseVariant(row.type, whole);
      const std::size_t before = Mark();
      SendRequest(variant.c_str(), row.data());
      EXPECT_TRUE(Events(before).empty()) << name;
    }
    const std::size_t mark = Mark();
    SendRequest(row.type, row.data());
    const std::vector<std::string> events = Events(mark);
    // The line is searched for, not compared with the whole log, because a target may cause more
    // lines. The shutdown row, for instance, logs the Disconnect and then the answer to the GUI.
    EXPECT_NE(std::find(events.begin(), events.end(), row.expected), events.end()) << name;
  }
}

TEST_F(GuiRequestRouterTest, ContainerRowsAnswerNothingThemselves) {
  // The session got the record; the result is the session's to report.
  const std::size_t mark = Mark();
  // The id 7 is followed through: it enters with the request and has to come out of the record
  // handed to the session, which is how a later result can be matched to its request.
  SendRequest(u"gui_request_type_usersearch", Alice(), MakeGuid(7));
  EXPECT_EQ(Events("gui:", mark).size(), 0u);
  auto record = Session(u"alice", u"velkin")->Record<XOBRA_CUserMatchCriteriaSearch>("SearchUsers");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->GetRequestId(), MakeGuid(7));
}

TEST_F(GuiRequestRouterTest, UnknownOrMissingTypeGetsNoAnswer) {
  // The cast gives the null the same type as the decayed literals. A bare nullptr would have its
  // own type, and the list could not be deduced.
  for (const char16_t* type : {u"gui_request_type_unknown", u"", static_cast<const char16_t*>(nullptr)}) {
    const std::size_t mark = Mark();
    SendRequest(type, Alice());
    EXPECT_TRUE(Events(mark).empty());
  }
}

TEST_F(GuiRequestRouterTest, UnreadableRequestsAreDropped) {
  // No request id.
  auto noId = NewContainer();
  With(noId, u"gui_request_type", u"gui_request_type_shutdown");
  std::size_t mark = Mark();
  // Posted by hand, since the container must lack its id. Shutdown is the sharpest choice of type:
  // it needs neither data nor a session to answer, so silence here can only come from the missing
  // id.
  Post(&IGuiRootDispatcher::OnGuiRequest, noId);
  EXPECT_TRUE(Events(mark).empty());

  // Data that is not a container.
  auto badData = Request(u"gui_request_type_usersearch", nullptr, MakeGuid(1));
  // Overwrites the null data with a boxed number, leaving the type and the id valid, so that the
  // kind of the data is the one thing wrong.
  badData->SetValue(u"gui_request_data", platform::box(std::int32_t{5}));
  mark = Mark();
  Post(&IGuiRootDispatcher::OnGuiRequest, badData);
  EXPECT_TRUE(Events(mark).empty());

  // A type of another kind.
  auto badType = Request(nullptr, Alice(), MakeGuid(1));
  badType->SetValue(u"gui_request_type", platform::box(std::int32_t{1}));
  mark = Mark();
  Post(&IGuiRootDispatcher::OnGuiRequest, badType);
  EXPECT_TRUE(Events(mark).empty());

  // Without data, an account request finds no session.
  mark = Mark();
  SendRequest(u"gui_request_type_usersearch", nullptr);
  EXPECT_TRUE(Events(mark).empty());

  // The root thread still serves.
  mark = Mark();
  // The full comparison also shows that none of the dropped requests was merely delayed: the log
  // holds this search and nothing else.
  SendRequest(u"gui_request_type_usersearch", Alice());
  EXPECT_EQ(Events(mark), std::vector<std::string>{"s:alice/velkin:SearchUsers"});
}

TEST_F(GuiRequestRouterTest, CallControlGetsTheWholeRequest) {
  auto request = Request(u"gui_request_type_call_control", Alice(), MakeGuid(3));
  Post(&IGuiRootDispatcher::OnGuiRequest, request);
  ASSERT_TRUE(call_->lastRequest);
  // Other targets get the inner data or a record made from it; call control gets the outer
  // container, with the type and id still in it.
  EXPECT_EQ(call_->lastRequest, request);
  EXPECT_EQ(Keys(call_->lastRequest),
            (std::vector<std::u16string>{u"gui_request_data", u"gui_request_id", u"gui_request_type"}));
}

TEST_F(GuiRequestRouterTest, FileKindsShareOneOperationWithTheIdAndData) {
  const char16_t* types[] = {u"gui_request_type_file_transfer", u"gui_request_type_upload_file",
                             u"gui_request_type_download_file", u"gui_request_type_get_file_info"};
  // The index does double duty: it picks the type and is the number the engine must receive, so
  // the order of the array is part of the test. For kind 2 the type is the download and the line
  // reads "ft:OnGuiRequest:2:s:alice/velkin".
  for (int kind = 0; kind < 4; ++kind) {
    auto data = Alice();
    const std::size_t mark = Mark();
    // The ids run from 0x40 to 0x43, one for each kind, so a lastId left over from the round
    // before cannot pass.
    SendRequest(types[kind], data, MakeGuid(static_cast<std::uint8_t>(0x40 + kind)));
    EXPECT_EQ(Events(mark), std::vector<std::string>{"ft:OnGuiRequest:" + std::to_string(kind) + ":s:alice/velkin"});
    EXPECT_EQ(ft_->lastId, MakeGuid(static_cast<std::uint8_t>(0x40 + kind)));
    EXPECT_EQ(ft_->lastData, data);
  }
  // A file request for an account that is not running still reaches the
  // engine, which finds no session for it.
  const std::size_t mark = Mark();
  SendRequest(u"gui_request_type_upload_file", For(u"nobody", u"velkin"));
  EXPECT_EQ(Events(mark), std::vector<std::string>{"ft:OnGuiRequest:1:none"});
}

TEST_F(GuiRequestRouterTest, ShutdownAnswersWithExactlyTwoKeysAndTheRootKeepsServing) {
  const std::size_t mark = Mark();
  // Sent without data: shutdown needs no account named in the request and still disconnects the
  // running session.
  SendRequest(u"gui_request_type_shutdown", nullptr, MakeGuid(9));
  const std::vector<std::string> events = Events(mark);
  ASSERT_FALSE(events.empty());
  // Only the two ends are fixed, the disconnect first and the answer last. Whatever is logged
  // between them is left open.
  EXPECT_EQ(events.front(), "s:alice/velkin:Disconnect");
  EXPECT_EQ(events.back(), "gui:OnRequestResult");
  auto answers = GuiContainers("gui:OnRequestResult");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(Keys(answers[0]), (std::vector<std::u16string>{u"gui_request_id", u"gui_request_result"}));
  EXPECT_EQ(platform::unbox<platform::Guid>(answers[0]->GetValue(u"gui_request_id")), MakeGuid(9));
  EXPECT_EQ(platform::unbox<std::int32_t>(answers[0]->GetValue(u"gui_request_result")), 0);

  // Later requests are still served, until Stop.
  const std::size_t after = Mark();
  SendRequest(u"gui_request_type_usersearch", Alice());
  EXPECT_EQ(Events(after), std::vector<std::string>{"s:alice/velkin:SearchUsers"});
}

TEST_F(GuiRequestRouterTest, ShutdownStopsARunningRootWorker) {
  // A settings load passes the daily check (nothing stamped yet) and starts
  // the root worker.
  Post(&IGuiRootDispatcher::LoadSettings, NewContainer());
  XOBRA_CMessageQueueThread* worker = nullptr;
  // The worker belongs to the root, so the pointer is fetched on the root thread and only
  // inspected here.
  OnRoot([&] { worker = root_->GetRootWorker(); });
  ASSERT_NE(worker, nullptr);
  // The event has to exist and be unset before the shutdown; otherwise its absence afterwards
  // would say nothing about the worker having been stopped.
  ASSERT_TRUE(worker->GetFinishedEvent());
  EXPECT_FALSE(worker->GetFinishedEvent()->IsSet());
  SendRequest(u"gui_request_type_shutdown", nullptr, MakeGuid(2));
  // Stopped: its events are closed.
  EXPECT_FALSE(worker->GetFinishedEvent());
  EXPECT_EQ(GuiContainers("gui:OnRequestResult").size(), 1u);
}

// Unlike the fixture above, this one prepares nothing: each test calls Start itself and logs in
// only if it needs a session.
class GuiRequestRouterWithoutSessionsTest : public ContainerFixture {};

TEST_F(GuiRequestRouterWithoutSessionsTest, ShutdownBeforeAnyWorkerOrSessionStillAnswers) {
  Start();
  SendRequest(u"gui_request_type_shutdown", nullptr, MakeGuid(4));
  auto answers = GuiContainers("gui:OnRequestResult");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(platform::unbox<platform::Guid>(answers[0]->GetValue(u"gui_request_id")), MakeGuid(4));
}

TEST_F(GuiRequestRouterWithoutSessionsTest, AccountRequestsForAnAccountNotRunningGetNoAnswer) {
  Start();
  LogIn({{u"alice", u"velkin", true}});
  for (const char16_t* type : {u"gui_request_type_usersearch", u"gui_request_type_clear_history",
                               u"gui_request_type_send_message", u"gui_request_type_spam_report"}) {
    const std::size_t mark = Mark();
    // The contact is filled in so that the unknown account is the only thing that can stop these
    // requests. Clearing the history is in the list too: its target is the store, yet it goes
    // nowhere without a running session.
    SendRequest(type, With(For(u"carol", u"velkin"), u"contact_login", u"bob"));
    EXPECT_TRUE(Events(mark).empty()) << Narrow(std::u16string_view(type));
  }
}

}  // namespace
