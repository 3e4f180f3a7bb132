// The IM container's request operations that do more than hand a record to
// a session: messages, reports, phone registration, history clearing and
// the history and recent-call pages.
#include <algorithm>

#include "container_test_support.h"
#include "core/dispatcher/im/call_notifications.h"
#include "core/model/history/history_messages.h"

namespace {

using namespace container_test;

// Drives the IM container with GUI requests and checks what comes out at its three ends: the
// sessions, the history store and the answers to the GUI. A test logs accounts in, takes a mark in
// the shared event log, sends a request and compares the events after the mark, so unexpected or
// reordered calls fail as well. Refused requests are checked for either an error answer or
// complete silence, depending on the operation. The history tests fill the store directly, then
// read pages back through the container.
class ContainerRequestsTest : public ContainerFixture {
 protected:
  void SetUp() override { Start(); }

  // A null type or contact leaves that key out of the container, so a test can build a request
  // where the field is missing rather than empty.
  ContainerRef Message(const char16_t* type, const char16_t* contact) {
    auto data = For(u"alice", u"velkin");
    if (type) With(data, u"im_message_type", type);
    if (contact) With(data, u"contact_login", contact);
    With(data, u"simple_text", u"hello");
    return data;
  }

  // Appends `count` text records "m0", "m1"... to the conversation.
  void StoreMessages(const char16_t* account, const char16_t* contact, int count) {
    // Records go straight into the store, so no session or GUI event is logged for them. Appending
    // in index order makes "m0" the oldest record, which the paging tests rely on.
    for (int i = 0; i < count; ++i) {
      auto record = std::make_shared<XOBRA_CHistoryMessageRtf>();
      record->m_header.m_account = XOBRA_CString(account);
      record->m_header.m_contact = XOBRA_CString(contact);
      record->m_header.m_simpleText = XOBRA_CString(std::u16string(u"m") + Num(i));
      record->m_rtf = record->m_header.m_simpleText;
      store_->AppendHistoryMessage(record);
    }
  }
  // Widening char by char is enough because the decimal digits and the minus sign are plain ASCII.
  static std::u16string Num(int i) {
    std::string s = std::to_string(i);
    return std::u16string(s.begin(), s.end());
  }

  // The "simple_text" of every record of a history list, in order.
  static std::vector<std::u16string> Texts(const platform::Ref<platform::Object>& value) {
    // A value that is not a list gives an empty vector, so a comparison with expected texts fails
    // instead of dereferencing null. First and Next move a position kept by the list itself, so
    // two walks of the same list must not be interleaved.
    std::vector<std::u16string> texts;
    auto list = platform::as<GUI::CObjectsCustomList>(value);
    if (!list) return texts;
    for (auto item = list->First(); item; item = list->Next()) {
      auto record = platform::as<GUI::CValueContainer>(item);
      texts.push_back(Text(Nested(record, u"history_message_header"), u"simple_text"));
    }
    return texts;
  }
  // The page must be a list with at least one record, since neither is checked here. Callers
  // compare the page's texts first. Records are in order from oldest to newest, so this is the id
  // of the oldest record on the page.
  static std::int64_t FirstMessageId(const platform::Ref<platform::Object>& value) {
    auto list = platform::as<GUI::CObjectsCustomList>(value);
    auto record = platform::as<GUI::CValueContainer>(list->First());
    return platform::unbox<std::int64_t>(Nested(record, u"history_message_header")->GetValue(u"message_id"));
  }
  // Both ends are included: Range(55, 74) gives twenty texts and Range(0, 4) gives five.
  static std::vector<std::u16string> Range(int from, int to) {
    std::vector<std::u16string> out;
    for (int i = from; i <= to; ++i) out.push_back(std::u16string(u"m") + Num(i));
    return out;
  }
};

// ---- messages ----

TEST_F(ContainerRequestsTest, ASendRecordsTheMessageThenSendsIt) {
  LogIn({{u"alice", u"velkin", true}});
  // The mark is taken after the login, so the events of starting the session are not part of the
  // comparison below.
  const std::size_t mark = Mark();
  SendRequest(u"gui_request_type_send_message", Message(u"im_message_text", u"bob"), MakeGuid(5));
  // The order matters: the message is handed over for recording before the network send. The exact
  // match also shows that the GUI gets no result from the container at this point.
  EXPECT_EQ(Events(mark), (std::vector<std::string>{"s:alice/velkin:SendIMMessage", "s:alice/velkin:SendMessage"}));
  auto session = Session(u"alice", u"velkin");
  ASSERT_TRUE(session->lastIMMessage);
  auto record = session->Record<XOBRA_CTextMessageData>("SendMessage");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->GetRequestId(), MakeGuid(5));
  EXPECT_EQ(record->GetContactLogin(), XOBRA_CString(u"bob"));
  EXPECT_EQ(record->GetText(), XOBRA_CString(u"hello"));
  EXPECT_FALSE(record->IsSms());

  // An SMS goes the same way.
  auto sms = Message(u"im_message_sms_text", u"bob");
  With(sms, u"contact_sms_number", u"+79001234567");
  const std::size_t smsMark = Mark();
  SendRequest(u"gui_request_type_send_message", sms, MakeGuid(6));
  EXPECT_EQ(Events(smsMark), (std::vector<std::string>{"s:alice/velkin:SendIMMessage", "s:alice/velkin:SendMessage"}));
  EXPECT_TRUE(session->Record<XOBRA_CTextMessageData>("SendMessage")->IsSms());
}

TEST_F(ContainerRequestsTest, AMessageOfNoKnownTypeOrWithoutRecipientIsRefused) {
  LogIn({{u"alice", u"velkin", true}});
  struct Case {
    const char16_t* type;
    const char16_t* contact;
  };
  // Each row breaks one condition of a valid send. The row with the capital "I" shows that type
  // names are matched case-sensitively.
  const Case cases[] = {
      {u"im_message_unknown", u"bob"},
      {u"im_message_service", u"bob"},  // a message the factory knows, but no text or SMS
      {nullptr, u"bob"},
      {u"Im_message_text", u"bob"},
      {u"im_message_text", nullptr},  // nobody to send to
  };
  // Every case gets its own request id, 0x20 to 0x24, so the id check below cannot be satisfied by
  // the answer to an earlier case.
  std::uint8_t seed = 0x20;
  for (const Case& c : cases) {
    const std::size_t mark = Mark();
    const platform::Guid id = MakeGuid(seed++);
    SendRequest(u"gui_request_type_send_message", Message(c.type, c.contact), id);
    // Nothing recorded, nothing sent; the GUI learns of the failure.
    EXPECT_EQ(Events(mark), std::vector<std::string>{"gui:OnRequestResult"});
    auto answer = GuiContainers("gui:OnRequestResult").back();
    EXPECT_EQ(platform::unbox<platform::Guid>(answer->GetValue(u"gui_request_id")), id);
    EXPECT_EQ(Text(answer, u"operation_contact_error_type"), u"operation_contact_error_generic");
  }
}

TEST_F(ContainerRequestsTest, SendIMMessageOfTheGuiBuildsTheMessageOnly) {
  LogIn({{u"alice", u"velkin", true}});
  std::size_t mark = Mark();
  // This entry point only passes the built message to the session: no SendMessage follows. The
  // service type, which a send request refuses, is therefore accepted here, while a type that
  // cannot be built is dropped without an answer to the GUI.
  Post(&IGuiRootDispatcher::SendIMMessage, Message(u"im_message_service", u"bob"));
  EXPECT_EQ(Events(mark), std::vector<std::string>{"s:alice/velkin:SendIMMessage"});
  mark = Mark();
  Post(&IGuiRootDispatcher::SendIMMessage, Message(u"im_message_unknown", u"bob"));
  EXPECT_TRUE(Events(mark).empty());
}

// ---- reports ----

TEST_F(ContainerRequestsTest, SpamReportGoesThroughTheNetworkOfTheMessage) {
  // Bob's tazu account is nested under alice's velkin account, so two sessions run. The report
  // must reach the one named in the request, not the active one.
  LogIn({{u"alice", u"velkin", true, {{u"bob", u"tazu"}}}});
  auto data = With(For(u"bob", u"tazu"), u"contact_login", u"spammer");
  With(data, u"spam_report_message_text", u"buy now");
  // The time is in 100-nanosecond ticks since 1601. 116444736000000000 is the start of 1970 and
  // 10000000 ticks are one second, so the record gives the Unix time as the text "1".
  data->SetValue(u"spam_report_message_time", platform::box(std::int64_t{116444736000000000 + 10000000}));
  std::size_t mark = Mark();
  SendRequest(u"gui_request_type_spam_report", data, MakeGuid(0x30));
  EXPECT_EQ(Events(mark), std::vector<std::string>{"s:bob/tazu:SendSpamReport"});
  auto record = Session(u"bob", u"tazu")->Record<XOBRA_CSpamReportData>("SendSpamReport");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->GetMessageText(), XOBRA_CString(u"buy now"));
  EXPECT_EQ(record->GetMessageTimeText(), XOBRA_CString(u"1"));

  // An account that is not running: no network takes the complaint.
  mark = Mark();
  SendRequest(u"gui_request_type_spam_report", With(For(u"carol", u"tazu"), u"contact_login", u"x"));
  EXPECT_TRUE(Events(mark).empty());
}

TEST_F(ContainerRequestsTest, BugReportGoesThroughTheActiveAccount) {
  LogIn({{u"alice", u"velkin", true, {{u"bob", u"tazu"}}}});
  // The data names bob on purpose: the report still goes out through alice, the active account,
  // unlike a spam report.
  auto data = With(For(u"bob", u"tazu"), u"bug_report_message", u"it broke");
  const std::size_t mark = Mark();
  SendRequest(u"gui_request_type_bug_report", data, MakeGuid(0x31));
  EXPECT_EQ(Events(mark), std::vector<std::string>{"s:alice/velkin:SendBugReport"});
  auto record = Session(u"alice", u"velkin")->Record<XOBRA_CBugReportData>("SendBugReport");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->GetMessage(), XOBRA_CString(u"it broke"));
}

TEST_F(ContainerRequestsTest, BugReportWithoutAnActiveAccountIsDropped) {
  LogIn({{u"alice", u"velkin", false}});  // runs as the first record, but is not active
  const std::size_t mark = Mark();
  SendRequest(u"gui_request_type_bug_report", For(u"alice", u"velkin"));
  EXPECT_TRUE(Events(mark).empty());
}

// ---- records that read their data ----

TEST_F(ContainerRequestsTest, RecordsCarryTheRequestIdAndTheirFields) {
  LogIn({{u"alice", u"velkin", true}});
  auto session = Session(u"alice", u"velkin");

  auto url = With(For(u"alice", u"velkin"), u"operation_url_target_type",
                  u"operation_url_target_user_mailbox_start_mobile");
  SendRequest(u"gui_request_type_request_signed_url", url, MakeGuid(0x50));
  auto urlRecord = session->Record<XOBRA_CUrlOperationData>("RequestSignedUrl");
  ASSERT_TRUE(urlRecord);
  EXPECT_EQ(urlRecord->GetRequestId(), MakeGuid(0x50));
  EXPECT_EQ(urlRecord->GetTargetKind(), XOBRA_CUrlOperationData::kMailboxStartMobile);

  SendRequest(u"gui_request_type_get_suggestions", For(u"alice", u"velkin"), MakeGuid(0x51));
  // The request sets no number of suggestions, so 21 is the value the record takes on its own.
  EXPECT_EQ(session->Record<XOBRA_CSuggestOperationData>("GetSuggestions")->GetNumber(), 21);

  auto group = With(For(u"alice", u"velkin"), u"operation_group_type", u"operation_group_rename");
  With(group, u"operation_group_srcgroup", u"Old");
  With(group, u"operation_group_destgroup", u"New");
  SendRequest(u"gui_request_type_group_operation", group, MakeGuid(0x52));
  auto groupRecord = session->Record<XOBRA_CGroupOperationData>("GroupOperation");
  ASSERT_TRUE(groupRecord);
  EXPECT_EQ(groupRecord->GetKind(), XOBRA_CGroupOperationData::kRename);
  EXPECT_EQ(groupRecord->GetDestinationGroup(), XOBRA_CString(u"New"));

  // Removing members reads them like adding them: the same record class.
  SendRequest(u"gui_request_type_multichat_remove_contacts", For(u"alice", u"velkin"), MakeGuid(0x53));
  auto removeRecord = session->Record<XOBRA_CMultichatRequestAddContacts>("RemoveMultichatContacts");
  ASSERT_TRUE(removeRecord);
  EXPECT_EQ(removeRecord->GetRequestId(), MakeGuid(0x53));
}

TEST_F(ContainerRequestsTest, AGroupOperationOfNoKnownKindIsRefused) {
  LogIn({{u"alice", u"velkin", true}});
  // The cast is needed because a braced list must deduce one element type, and a bare nullptr
  // would not match the string pointer. The null entry stands for a request without the type key.
  for (const char16_t* type : {u"operation_group_move", static_cast<const char16_t*>(nullptr)}) {
    auto data = For(u"alice", u"velkin");
    if (type) With(data, u"operation_group_type", type);
    const std::size_t mark = Mark();
    SendRequest(u"gui_request_type_group_operation", data, MakeGuid(0x60));
    EXPECT_EQ(Events(mark), std::vector<std::string>{"gui:OnRequestResult"});
    EXPECT_EQ(Text(GuiContainers("gui:OnRequestResult").back(), u"operation_contact_error_type"),
              u"operation_contact_error_generic");
  }
}

TEST_F(ContainerRequestsTest, ImageRequestsNeedTheFileEnginesRecordMaker) {
  LogIn({{u"alice", u"velkin", true}});
  // The maker is a hook shared outside this fixture, so the previous one is kept and put back
  // later. With none installed, an image request ends without reaching the session or the GUI.
  XOBRA_GetFileOperationMaker previous = XOBRA_SetGetFileOperationMaker(nullptr);
  std::size_t mark = Mark();
  SendRequest(u"gui_request_type_get_image", For(u"alice", u"velkin"));
  EXPECT_TRUE(Events(mark).empty());

  platform::Guid seenId;
  std::shared_ptr<XOBRA_CIM> seenSession;
  ContainerRef seenData;
  // Only the address of this variable is used, as a recognizable identity for the record. It is
  // never read as a file operation.
  static int token;
  XOBRA_SetGetFileOperationMaker(
      [&](const platform::Guid& id, const std::shared_ptr<XOBRA_CIM>& session, const ContainerRef& data) {
        seenId = id;
        seenSession = session;
        seenData = data;
        // The aliasing constructor makes the pointer own the int while pointing at the token.
        // Releasing the last reference frees the int and never runs a destructor on the token,
        // which is not a real record.
        return std::shared_ptr<XOBRA_CGetFileOperationData>(std::make_shared<int>(0),
                                                            reinterpret_cast<XOBRA_CGetFileOperationData*>(&token));
      });
  auto data = For(u"alice", u"velkin");
  mark = Mark();
  SendRequest(u"gui_request_type_get_image", data, MakeGuid(0x70));
  // Restored before the checks, because the lambda captures locals of this test by reference and
  // must not be called after the test returns.
  XOBRA_SetGetFileOperationMaker(previous);
  EXPECT_EQ(Events(mark), std::vector<std::string>{"s:alice/velkin:GetImage"});
  EXPECT_EQ(seenId, MakeGuid(0x70));
  EXPECT_EQ(seenData, data);
  auto session = Session(u"alice", u"velkin");
  EXPECT_EQ(seenSession, std::static_pointer_cast<XOBRA_CIM>(session));
  // The session must receive the very pointer the maker returned, not a record built elsewhere.
  EXPECT_EQ(session->imageRecord.get(), reinterpret_cast<XOBRA_CGetFileOperationData*>(&token));
}

TEST_F(ContainerRequestsTest, ASaveWithoutPreviewStoresNothing) {
  LogIn({{u"alice", u"velkin", true}});
  auto data = With(For(u"alice", u"velkin"), u"contact_login", u"bob");
  data->SetValue(u"operation_image_file_id", platform::box(MakeGuid(0x11)));
  const std::size_t mark = Mark();
  SendRequest(u"gui_request_type_save_image", data);
  EXPECT_TRUE(Events(mark).empty());
}

// ---- phone registration ----

ContainerRef PhoneStageOne(const char16_t* phone) {
  // No login data is put in: at this stage the account is identified by the phone number alone. A
  // null phone leaves the number out, for the refusal test.
  auto data = NewContainer();
  With(data, u"phone_reg_stage", u"phone_reg_stage_request_sms");
  if (phone) With(data, u"phone_reg_phone", phone);
  With(data, u"phone_reg_country_code", u"7");
  return data;
}

TEST_F(ContainerRequestsTest, PhoneRegistrationStageOneStartsTheNewAccountAlone) {
  LogIn({{u"alice", u"velkin", true}});
  // A weak pointer is used so that the test does not keep alice's session alive itself. Only then
  // can the expiry check below show that the container has let go of it.
  std::weak_ptr<TestSession> alice = Session(u"alice", u"velkin");
  const std::size_t mark = Mark();
  SendRequest(u"gui_request_type_phone_reg", PhoneStageOne(u"+7 900 1234567"), MakeGuid(0x80));
  const std::vector<std::string> events = Events(mark);
  // Alice's session is dealt with before the new one is created, and the new one loads its cache
  // before it registers. The login is the phone number exactly as typed, spaces included, on the
  // tazu network.
  EXPECT_EQ(events, (std::vector<std::string>{"s:alice/velkin:Connect:1", "s:+7 900 1234567/tazu:created",
                                              "s:+7 900 1234567/tazu:LoadCache",
                                              "s:+7 900 1234567/tazu:PhoneRegistration"}));
  EXPECT_TRUE(alice.expired());
  auto session = Session(u"+7 900 1234567", u"tazu");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->Record<XOBRA_PhoneRegistrationData>("PhoneRegistration")->GetRequestId(), MakeGuid(0x80));
  EXPECT_TRUE(session->GetLoginData()->IsSavePassword());

  std::size_t logins = 0;
  XOBRA_CString active;
  // The login list is read inside OnRoot, where the container keeps its state. The results are
  // copied into locals because they are compared after the call has returned.
  OnRoot([&] {
    logins = container_->GetRootLogins()->GetLogins().size();
    active = container_->GetRootLogins()->GetActiveLogin()->GetLogin();
  });
  // Alice's session is gone but her login record stays. The new record is added beside it and
  // becomes the active one.
  EXPECT_EQ(logins, 2u);
  EXPECT_EQ(active, XOBRA_CString(u"+7 900 1234567"));
}

TEST_F(ContainerRequestsTest, RepeatingStageOneKeepsOneRecordForThePhone) {
  LogIn({{u"alice", u"velkin", true}});
  for (int i = 0; i < 3; ++i) SendRequest(u"gui_request_type_phone_reg", PhoneStageOne(u"+79001234567"));
  std::vector<std::pair<std::u16string, bool>> logins;
  OnRoot([&] {
    for (const auto& record : container_->GetRootLogins()->GetLogins())
      logins.emplace_back(std::u16string(record->GetLogin().View()), record->IsActive());
  });
  // The first request adds the phone's record and the next two find it again, so there are two
  // logins, not four. The registration itself is still sent each time, as the count of three below
  // shows.
  EXPECT_EQ(logins, (std::vector<std::pair<std::u16string, bool>>{{u"alice", false}, {u"+79001234567", true}}));
  EXPECT_EQ(Events("s:+79001234567/tazu:PhoneRegistration").size(), 3u);
}

TEST_F(ContainerRequestsTest, PhoneRegistrationStageTwoKeepsTheLogins) {
  LogIn({{u"+79001234567", u"tazu", true}});
  auto data = NewContainer();
  With(data, u"phone_reg_stage", u"phone_reg_stage_auth");
  With(data, u"phone_reg_phone", u"+79001234567");
  With(data, u"phone_reg_trans_id", u"tx-1");
  With(data, u"phone_reg_auth_code", u"1234");
  const std::size_t mark = Mark();
  SendRequest(u"gui_request_type_phone_reg", data, MakeGuid(0x81));
  // Only registration events are counted here, so other session activity does not affect the
  // result. The login count below shows that the second stage reuses the existing record.
  EXPECT_EQ(Events("s:+79001234567/tazu:PhoneRegistration", mark).size(), 1u);
  std::size_t logins = 0;
  OnRoot([&] { logins = container_->GetRootLogins()->GetLogins().size(); });
  EXPECT_EQ(logins, 1u);
}

TEST_F(ContainerRequestsTest, PhoneRegistrationOfNoStageOrNoNumberLeavesTheSessionsRunning) {
  LogIn({{u"alice", u"velkin", true}});
  auto noStage = With(NewContainer(), u"phone_reg_phone", u"+79001234567");
  // One request has a number but no stage, the other the first stage but no number. Both must be
  // rejected before any session is stopped, otherwise a bad request would log alice out.
  for (const ContainerRef& data : {noStage, PhoneStageOne(nullptr)}) {
    const std::size_t mark = Mark();
    SendRequest(u"gui_request_type_phone_reg", data, MakeGuid(0x82));
    EXPECT_EQ(Events(mark), std::vector<std::string>{"gui:OnRequestResult"});
    EXPECT_EQ(Text(GuiContainers("gui:OnRequestResult").back(), u"phone_reg_error_type"), u"phone_reg_generic_error");
  }
  EXPECT_TRUE(Session(u"alice", u"velkin"));
}

// ---- clear history ----

TEST_F(ContainerRequestsTest, ClearHistoryAnswersItself) {
  LogIn({{u"alice", u"velkin", true}});
  // The account key joins login and protocol with "###". It has to match what the container builds
  // from the request's login data, or the clearing would miss these records.
  StoreMessages(u"alice###velkin", u"bob", 3);

  SendRequest(u"gui_request_type_clear_history", With(For(u"alice", u"velkin"), u"contact_login", u"bob"),
              MakeGuid(0x90));
  auto answer = GuiContainers("gui:OnRequestResult").back();
  EXPECT_EQ(Keys(answer), (std::vector<std::u16string>{u"gui_request_id", u"gui_request_result"}));
  EXPECT_EQ(platform::unbox<platform::Guid>(answer->GetValue(u"gui_request_id")), MakeGuid(0x90));
  EXPECT_EQ(platform::unbox<std::int32_t>(answer->GetValue(u"gui_request_result")), 0);
  XOBRA_CHistoryMessagesList left;
  store_->LoadHistoryMessages(-1, XOBRA_CString(u"alice###velkin"), XOBRA_CString(u"bob"), left);
  EXPECT_TRUE(left.empty());

  // The store could not clear it.
  store_->failDeletes = true;
  // The same request is repeated with the store refusing deletes. The GUI still gets an answer,
  // with -1 in place of 0, so it is not left waiting.
  SendRequest(u"gui_request_type_clear_history", With(For(u"alice", u"velkin"), u"contact_login", u"bob"),
              MakeGuid(0x91));
  EXPECT_EQ(platform::unbox<std::int32_t>(GuiContainers("gui:OnRequestResult").back()->GetValue(u"gui_request_result")),
            -1);
}

TEST_F(ContainerRequestsTest, ClearHistoryWithoutContactAnswersFailure) {
  LogIn({{u"alice", u"velkin", true}});
  const std::size_t mark = Mark();
  SendRequest(u"gui_request_type_clear_history", For(u"alice", u"velkin"), MakeGuid(0x92));
  EXPECT_EQ(Events(mark), std::vector<std::string>{"gui:OnRequestResult"});  // the store is not asked
  auto answer = GuiContainers("gui:OnRequestResult").back();
  EXPECT_EQ(platform::unbox<platform::Guid>(answer->GetValue(u"gui_request_id")), MakeGuid(0x92));
  EXPECT_EQ(platform::unbox<std::int32_t>(answer->GetValue(u"gui_request_result")), -1);
}

// ---- history and recent calls ----

TEST_F(ContainerRequestsTest, HistoryPagesOfTwentyThenFifty) {
  LogIn({{u"alice", u"velkin", true}});
  StoreMessages(u"alice###velkin", u"bob", 75);

  auto first = With(For(u"alice", u"velkin"), u"contact_login", u"bob");
  // An id of -1 means "start from the newest record". Of m0 to m74 the first page then holds the
  // last twenty, m55 to m74, oldest first.
  first->SetValue(u"message_id", platform::box(std::int64_t{-1}));
  std::size_t mark = Mark();
  Post(&IGuiRootDispatcher::GetHistory, first);
  EXPECT_EQ(Events(mark), (std::vector<std::string>{"store:LoadHistory:alice###velkin:bob:-1",
                                                    "gui:OnContactHistoryLoaded"}));
  auto page = GuiContainers("gui:OnContactHistoryLoaded").back();
  EXPECT_EQ(Keys(page), (std::vector<std::u16string>{u"contact_login", u"history_messages_list", u"im_login_data"}));
  EXPECT_EQ(Text(page, u"contact_login"), u"bob");
  EXPECT_EQ(Text(Nested(page, u"im_login_data"), u"login"), u"alice");
  EXPECT_EQ(Texts(page->GetValue(u"history_messages_list")), Range(55, 74));

  // The next page: the 50 records before the oldest one shown.
  auto next = With(For(u"alice", u"velkin"), u"contact_login", u"bob");
  // The oldest id shown is the cursor for the next page, and that record itself is not returned
  // again. Before m55 the fifty records are m5 to m54, which leaves five, m0 to m4, for the last
  // request.
  const std::int64_t oldest = FirstMessageId(page->GetValue(u"history_messages_list"));
  next->SetValue(u"message_id", platform::box(oldest));
  mark = Mark();
  Post(&IGuiRootDispatcher::GetHistory, next);
  EXPECT_EQ(Events(mark).front(), "store:LoadHistory:alice###velkin:bob:" + std::to_string(oldest));
  page = GuiContainers("gui:OnContactHistoryLoaded").back();
  EXPECT_EQ(Texts(page->GetValue(u"history_messages_list")), Range(5, 54));

  // The rest.
  next = With(For(u"alice", u"velkin"), u"contact_login", u"bob");
  next->SetValue(u"message_id", platform::box(FirstMessageId(page->GetValue(u"history_messages_list"))));
  Post(&IGuiRootDispatcher::GetHistory, next);
  EXPECT_EQ(Texts(GuiContainers("gui:OnContactHistoryLoaded").back()->GetValue(u"history_messages_list")),
            Range(0, 4));
}

TEST_F(ContainerRequestsTest, HistoryRequestsWithoutContactOrMessageId) {
  LogIn({{u"alice", u"velkin", true}});
  StoreMessages(u"alice###velkin", u"bob", 3);

  // No contact: no answer at all.
  auto noContact = For(u"alice", u"velkin");
  // The message id is valid, so the missing contact is the only reason for the silence.
  noContact->SetValue(u"message_id", platform::box(std::int64_t{-1}));
  std::size_t mark = Mark();
  Post(&IGuiRootDispatcher::GetHistory, noContact);
  EXPECT_TRUE(Events(mark).empty());

  // No message id: the first page.
  mark = Mark();
  Post(&IGuiRootDispatcher::GetHistory, With(For(u"alice", u"velkin"), u"contact_login", u"bob"));
  EXPECT_EQ(Events(mark).front(), "store:LoadHistory:alice###velkin:bob:-1");
  EXPECT_EQ(Texts(GuiContainers("gui:OnContactHistoryLoaded").back()->GetValue(u"history_messages_list")),
            Range(0, 2));

  // A message id of another kind: dropped.
  auto badId = With(For(u"alice", u"velkin"), u"contact_login", u"bob");
  // The value is -1 again but boxed as 32 bits, while the request expects a 64-bit id. A wrong
  // type is not treated like a missing id: no first page is loaded and the store is not asked.
  badId->SetValue(u"message_id", platform::box(std::int32_t{-1}));
  mark = Mark();
  Post(&IGuiRootDispatcher::GetHistory, badId);
  EXPECT_TRUE(Events(mark).empty());
}

TEST_F(ContainerRequestsTest, AFailedHistoryReadAnswersAnEmptyPage) {
  LogIn({{u"alice", u"velkin", true}});
  StoreMessages(u"alice###velkin", u"bob", 3);
  // A read error is not reported as such: the page still arrives and carries a list with no
  // records, so the GUI can handle it like an empty conversation.
  store_->failHistoryReads = true;
  Post(&IGuiRootDispatcher::GetHistory, With(For(u"alice", u"velkin"), u"contact_login", u"bob"));
  auto page = GuiContainers("gui:OnContactHistoryLoaded").back();
  auto list = platform::as<GUI::CObjectsCustomList>(page->GetValue(u"history_messages_list"));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->GetCount(), 0u);
}

TEST_F(ContainerRequestsTest, RecentCallsWithoutAndWithCallRecords) {
  LogIn({{u"alice", u"velkin", true}});
  std::size_t mark = Mark();
  Post(&IGuiRootDispatcher::GetRecentCalls, For(u"alice", u"velkin"));
  // Recent calls come from the same history store, read as a conversation named "CDR" from the
  // newest record. Without any calls the answer still holds a list, not a missing value.
  EXPECT_EQ(Events(mark), (std::vector<std::string>{"store:LoadHistory:alice###velkin:CDR:-1", "gui:OnRecentCalls"}));
  auto answer = GuiContainers("gui:OnRecentCalls").back();
  EXPECT_EQ(Keys(answer), (std::vector<std::u16string>{u"im_login_data", u"recent_calls"}));
  auto list = platform::as<GUI::CObjectsCustomList>(answer->GetValue(u"recent_calls"));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->GetCount(), 0u);
  EXPECT_EQ(Text(Nested(answer, u"im_login_data"), u"protocol"), u"velkin");

  // The two records get different call ids and durations, 10 and 11, so they are distinct calls.
  // They are stored under the call-list conversation, which is where the request looks.
  for (std::uint32_t i = 0; i < 2; ++i) {
    auto call = std::make_shared<XOBRA_CHistoryMessageCDR>();
    call->m_header.m_account = XOBRA_CString(u"alice###velkin");
    call->m_header.m_contact = XOBRA_CString(XOBRA_kCallListConversation);
    call->m_callId = MakeGuid(static_cast<std::uint8_t>(i));
    call->m_callDuration = 10 + i;
    store_->AppendHistoryMessage(call);
  }
  Post(&IGuiRootDispatcher::GetRecentCalls, For(u"alice", u"velkin"));
  list = platform::as<GUI::CObjectsCustomList>(GuiContainers("gui:OnRecentCalls").back()->GetValue(u"recent_calls"));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->GetCount(), 2u);

  // Another account's request does not see these calls.
  mark = Mark();
  // This account has no running session, so the request stops before the store is read and no
  // answer goes to the GUI.
  Post(&IGuiRootDispatcher::GetRecentCalls, For(u"nobody", u"velkin"));
  EXPECT_TRUE(Events(mark).empty());
}

}  // namespace
