// The session base's reports to the GUI: operations, request results,
// transfer progress, the not-in-list contact, the root-queue post and the
// background bug report.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/dispatcher/im/bug_report_sender.h"
#include "core/dispatcher/requests/report_data.h"
#include "platform/net/connectivity.h"
#include "session_test_support.h"

namespace {

using namespace session_test;
using platform::net::NetworkConnectivityLevel;
using platform::net::ScopedConnectivityForTest;

// Members are destroyed in reverse order, so the fixture lets go of the session first, while the
// root queue, the dispatcher and the store it was built on still exist. New members that the
// session uses belong above it. The scoped store is initialised from the store field, so that
// field must stay before it.
class SessionReportsTest : public ::testing::Test {
 protected:
  void SetUp() override { session = TestSession::Create(root.Get(), &dispatcher); }

  std::shared_ptr<ValueStore> store = std::make_shared<ValueStore>();
  ScopedStore scopedStore{store};
  RootQueue root;
  RecordingDispatcher dispatcher;
  std::shared_ptr<TestSession> session;
};

// Equal on every call, so a test can put one result into a request and compare the report with
// another.
platform::Guid SomeGuid() {
  platform::Guid g;
  g.Data1 = 0xA1B2C3D4u;
  g.Data4[7] = 9;
  return g;
}

TEST_F(SessionReportsTest, ReportOperationCarriesLoginData) {
  auto data = platform::make<GUI::CValueContainer>();
  data->SetValue(u"x", platform::box<std::int32_t>(1));
  session->ReportOperation(42, data);
  const auto reports = dispatcher.Reports("OnOperation");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(Value<std::int32_t>(reports[0].container, u"operation"), 42);
  // Compares pointers, not contents: the report must hold the very container that was passed in.
  EXPECT_EQ(Nested(reports[0].container, u"operation_data").get(), data.get());
  EXPECT_EQ(Text(Nested(reports[0].container, u"im_login_data"), u"login"), u"user");

  // Without a login record there is no login data.
  auto noLogin = TestSession::Create(root.Get(), &dispatcher, false);
  noLogin->ReportOperation(1, data);
  // Both sessions report to the same dispatcher, so index 0 is still the first session's operation
  // and this one is at index 1.
  EXPECT_FALSE(Has(dispatcher.Reports("OnOperation").at(1).container, u"im_login_data"));
}

TEST_F(SessionReportsTest, ReportRequestResultWritesTheRecord) {
  // A null record is refused with false. The size check further down also proves that this call
  // reported nothing.
  EXPECT_FALSE(session->ReportRequestResult(nullptr));
  auto record = std::make_shared<XOBRA_CBaseOperationData>(SomeGuid());
  record->SetResult(3);
  EXPECT_TRUE(session->ReportRequestResult(record));
  const auto reports = dispatcher.Reports("OnRequestResult");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].session, session.get());
  EXPECT_EQ(Value<platform::Guid>(reports[0].container, u"gui_request_id"), SomeGuid());
  // Result code 3 has no error text of its own here and comes out as the generic one.
  EXPECT_EQ(Text(reports[0].container, u"operation_contact_error_type"), u"operation_contact_error_generic");
}

TEST_F(SessionReportsTest, FileTransferProgressIsARequestResult) {
  EXPECT_TRUE(session->ReportFileTransferProgress(XOBRA_CString(u"buddy"), SomeGuid(), 37.5));
  const auto reports = dispatcher.Reports("OnRequestResult");
  ASSERT_EQ(reports.size(), 1u);
  const ContainerRef& c = reports[0].container;
  EXPECT_EQ(Value<platform::Guid>(c, u"gui_request_id"), SomeGuid());
  EXPECT_DOUBLE_EQ(Value<double>(c, u"gui_request_progress"), 37.5);
  // The key has to be present with a null value. GetValue answers null for a missing key as well,
  // so Has, which walks the pairs, is needed to tell the two apart.
  EXPECT_TRUE(Has(c, u"operation_image_file_data"));
  EXPECT_EQ(c->GetValue(u"operation_image_file_data"), nullptr);
  EXPECT_FALSE(Has(c, u"operation_contact_error_type"));
}

TEST_F(SessionReportsTest, NotInListContactGroupIsMadeOnce) {
  session->AddNotInListContact(XOBRA_CString(u"stranger1"), XOBRA_CString(u"Stranger One"));
  session->AddNotInListContact(XOBRA_CString(u"stranger2"), XOBRA_CString(u"Stranger Two"));

  const auto reports = dispatcher.Reports("OnOperation");
  // Two calls give three reports: operation 0 for the group, then operation 100 for each contact.
  // The second call finds the group that the first one made and does not report it again.
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(Value<std::int32_t>(reports[0].container, u"operation"), 0);
  EXPECT_EQ(Value<std::int32_t>(reports[1].container, u"operation"), 100);
  EXPECT_EQ(Value<std::int32_t>(reports[2].container, u"operation"), 100);

  auto group = Nested(reports[0].container, u"operation_data");
  EXPECT_EQ(Text(group, u"login"), XOBRA_CIM::kNotInListGroupKey);
  EXPECT_EQ(Text(group, u"nick"), XOBRA_CIM::kNotInListGroupKey);
  EXPECT_EQ(Value<std::int32_t>(group, u"group_service"), 1);

  const char16_t* logins[] = {u"stranger1", u"stranger2"};
  for (int i = 0; i < 2; ++i) {
    // Index 0 is the group, so the contacts are at 1 and 2.
    auto data = Nested(reports[1 + i].container, u"operation_data");
    EXPECT_EQ(Text(data, u"contact_group"), XOBRA_CIM::kNotInListGroupKey);
    auto contact = Nested(data, u"contact");
    EXPECT_EQ(Text(contact, u"login"), logins[i]);
    EXPECT_TRUE(Value<bool>(contact, u"contact_temporary"));
    // The prefixes come from TestSession::GetAvatarUrl, so this shows that each key received the
    // address of its own size: "small:stranger1" here and "big:stranger1" under the other key.
    EXPECT_EQ(Text(contact, u"contact_avatar"), std::u16string(u"small:") + logins[i]);
    EXPECT_EQ(Text(contact, u"contact_avatar_big"), std::u16string(u"big:") + logins[i]);
    EXPECT_EQ(Value<std::int32_t>(Nested(data, u"contact_status"), u"status_id"), 0);
  }

  auto inTree = session->FindGroup(XOBRA_CString(XOBRA_CIM::kNotInListGroupKey));
  ASSERT_TRUE(inTree);
  // The reports alone are not enough; the session's own contact tree must have both contacts in
  // the one group.
  EXPECT_EQ(inTree->GetContactCount(), 2u);
  auto contact = session->FindContact(XOBRA_CString(u"stranger2"));
  ASSERT_TRUE(contact);
  EXPECT_EQ(Str(contact->GetNick()), u"Stranger Two");
}

// One lookup serves both logins and phone numbers. Logins must match exactly, so "Alice" does not
// find "alice", and a contact taken out of the tree is no longer found.
TEST_F(SessionReportsTest, FindContactByLoginOrPhone) {
  auto contact = session->AddListedContact(u"alice", XOBRA_CIMUserStatus::kOnline);
  contact->AddPhone(XOBRA_CCLContact::kPhoneSms, XOBRA_CString(u"+79161234567"));
  EXPECT_EQ(session->FindContact(XOBRA_CString(u"alice")), contact);
  EXPECT_EQ(session->FindContact(XOBRA_CString(u"+79161234567")), contact);
  EXPECT_EQ(session->FindContact(XOBRA_CString(u"Alice")), nullptr);
  EXPECT_TRUE(session->RemoveContactFromTree(contact));
  EXPECT_EQ(session->FindContact(XOBRA_CString(u"alice")), nullptr);
}

TEST_F(SessionReportsTest, PostToRootRunsOnTheRootQueue) {
  // The call only queues the work and answers 0. The dispatcher hears of it when the root queue
  // runs, which is why the list is still empty on the next line.
  EXPECT_EQ(session->PostToRoot(static_cast<XOBRA_CONNECTION_STATE>(2)), 0);
  EXPECT_TRUE(dispatcher.Reports().empty());
  root.RunOne();
  // RecordingDispatcher drops the state argument of Reserved0, so only the call and its session
  // can be checked here.
  const auto reports = dispatcher.Reports("Reserved0");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].session, session.get());
}

// ---- the background bug report ----

std::shared_ptr<XOBRA_CBugReportData> BugReport(const char16_t* message, const char16_t* mail) {
  // Fills the record the way a GUI request does, through ReadControl on a container, so these
  // tests also depend on the two key names used below.
  auto data = std::make_shared<XOBRA_CBugReportData>(SomeGuid());
  auto request = platform::make<GUI::CValueContainer>();
  request->SetValue(u"bug_report_message", platform::box(platform::String(message)));
  request->SetValue(u"bug_report_mail", platform::box(platform::String(mail)));
  data->ReadControl(request);
  return data;
}

// Registers a sender for one test and records what it was given.
class ScopedSender {
 public:
  // The sender runs on a background thread while the test reads the results, hence the lock in it
  // and in each accessor. It captures this, so the object must outlive the call; the tests see to
  // that by running the posted result before they leave the scope.
  explicit ScopedSender(std::int32_t result) {
    previous_ = XOBRA_SetBugReportSender([this, result](const std::shared_ptr<XOBRA_CIMLoginData>& login,
                                                        const XOBRA_EVENT& stop, const XOBRA_CString& message,
                                                        const XOBRA_CString& mail) {
      std::lock_guard<std::mutex> guard(lock_);
      calls_++;
      login_ = login;
      stop_ = stop;
      message_ = Str(message);
      mail_ = Str(mail);
      return result;
    });
  }
  // Puts back whatever was registered before, so one case's sender does not reach the next.
  ~ScopedSender() { XOBRA_SetBugReportSender(previous_); }

  int Calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  std::shared_ptr<XOBRA_CIMLoginData> Login() {
    std::lock_guard<std::mutex> guard(lock_);
    return login_;
  }
  std::u16string Message() {
    std::lock_guard<std::mutex> guard(lock_);
    return message_;
  }
  std::u16string Mail() {
    std::lock_guard<std::mutex> guard(lock_);
    return mail_;
  }
  XOBRA_EVENT Stop() {
    std::lock_guard<std::mutex> guard(lock_);
    return stop_;
  }

 private:
  XOBRA_BugReportSender previous_;
  std::mutex lock_;
  int calls_ = 0;
  std::shared_ptr<XOBRA_CIMLoginData> login_;
  XOBRA_EVENT stop_;
  std::u16string message_, mail_;
};

TEST_F(SessionReportsTest, BugReportWithoutNetworkAnswers1001) {
  ScopedSender sender(0);
  // An unknown level (the empty optional) and None are both treated as having no connection.
  for (auto level : {std::optional<NetworkConnectivityLevel>(), std::optional(NetworkConnectivityLevel::None)}) {
    ScopedConnectivityForTest connectivity(level);
    dispatcher.Clear();
    auto data = BugReport(u"broken", u"me@example.test");
    // False means that nothing was started, not that the GUI goes without an answer: error 1001 is
    // reported during the call itself, with no run of the root queue.
    EXPECT_FALSE(session->SendBugReport(data));
    EXPECT_EQ(data->GetErrorCode(), 1001);
    const auto reports = dispatcher.Reports("OnRequestResult");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(Value<platform::Guid>(reports[0].container, u"gui_request_id"), SomeGuid());
    EXPECT_EQ(Text(reports[0].container, u"operation_contact_error_type"), u"bug_report_no_connection");
    EXPECT_FALSE(Has(reports[0].container, u"bug_report_response"));
  }
  // Checked after both rounds: neither of them reached the sender or left work in the root queue.
  EXPECT_EQ(sender.Calls(), 0);
  EXPECT_EQ(root.Count(), 0u);
  EXPECT_FALSE(session->SendBugReport(nullptr));
}

TEST_F(SessionReportsTest, BugReportIsSentInTheBackground) {
  // LocalAccess is enough to try sending. In the third row the failure comes from the sender's -1,
  // not from the constrained level: the -1 becomes the record's error code and the GUI gets the
  // generic text.
  struct Case {
    NetworkConnectivityLevel level;
    std::int32_t senderResult;
    const char16_t* error;  // null: success
  } cases[] = {
      {NetworkConnectivityLevel::InternetAccess, 0, nullptr},
      {NetworkConnectivityLevel::LocalAccess, 0, nullptr},
      {NetworkConnectivityLevel::ConstrainedInternetAccess, -1, u"operation_contact_error_generic"},
  };
  for (const Case& c : cases) {
    ScopedConnectivityForTest connectivity(c.level);
    ScopedSender sender(c.senderResult);
    dispatcher.Clear();
    auto data = BugReport(u"broken \u00e4", u"me@example.test");
    EXPECT_TRUE(session->SendBugReport(data));
    // The result comes back through the root queue.
    root.RunOne();
    // Nothing polls before RunOne, so the test counts on it waiting for the background thread's
    // post. Once the result has run, the sender must have been called exactly once.
    EXPECT_EQ(sender.Calls(), 1);
    EXPECT_EQ(sender.Message(), u"broken \u00e4");
    EXPECT_EQ(sender.Mail(), u"me@example.test");
    ASSERT_TRUE(sender.Login());
    EXPECT_NE(sender.Login(), session->record);  // a copy of the record
    EXPECT_EQ(Str(sender.Login()->GetLogin()), u"user");
    // The sender is handed the root queue's own stop event, so that is the event it has to watch
    // during a long transfer.
    EXPECT_EQ(sender.Stop(), root.Get()->GetStopEvent());
    const auto reports = dispatcher.Reports("OnRequestResult");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].session, session.get());
    if (c.error) {
      EXPECT_EQ(Text(reports[0].container, u"operation_contact_error_type"), c.error);
      EXPECT_EQ(data->GetErrorCode(), c.senderResult);
    } else {
      EXPECT_TRUE(Has(reports[0].container, u"bug_report_response"));
      EXPECT_FALSE(Has(reports[0].container, u"operation_contact_error_type"));
    }
  }
}

TEST_F(SessionReportsTest, BugReportWithoutSenderFails) {
  ScopedConnectivityForTest connectivity(NetworkConnectivityLevel::InternetAccess);
  // An empty function unregisters the sender. SendBugReport still answers true, because the
  // missing sender is noticed only in the background and comes back as a failed result.
  auto previous = XOBRA_SetBugReportSender({});
  auto data = BugReport(u"m", u"");
  EXPECT_TRUE(session->SendBugReport(data));
  root.RunOne();
  // Restored before the checks, because at(0) below throws if there is no report and would skip a
  // later restore.
  XOBRA_SetBugReportSender(previous);
  EXPECT_TRUE(data->IsFailed());
  EXPECT_EQ(Text(dispatcher.Reports("OnRequestResult").at(0).container, u"operation_contact_error_type"),
            u"operation_contact_error_generic");
}

TEST_F(SessionReportsTest, BugReportAfterSignOutIsAnsweredAtOnce) {
  ScopedConnectivityForTest connectivity(NetworkConnectivityLevel::InternetAccess);
  ScopedSender sender(0);
  ASSERT_TRUE(session->SignOut());
  auto data = BugReport(u"m", u"");
  // Network and sender are both available, so the refusal comes from the sign-out alone. It is
  // reported at once with the generic text, not with bug_report_no_connection.
  EXPECT_FALSE(session->SendBugReport(data));
  EXPECT_EQ(sender.Calls(), 0);
  EXPECT_EQ(root.Count(), 0u);
  const auto reports = dispatcher.Reports("OnRequestResult");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(Text(reports[0].container, u"operation_contact_error_type"), u"operation_contact_error_generic");
}

TEST_F(SessionReportsTest, ResultOfAGoneSessionIsDropped) {
  ScopedConnectivityForTest connectivity(NetworkConnectivityLevel::InternetAccess);
  ScopedSender sender(0);
  auto data = BugReport(u"m", u"");
  EXPECT_TRUE(session->SendBugReport(data));
  // The result is posted; the session goes away before the root thread
  // runs it.
  while (root.Count() == 0) std::this_thread::yield();
  // By now the sender has run and its answer is waiting in the root queue. Dropping the last
  // reference first means that the queued work must find the session gone and report nothing,
  // though it still runs without harm.
  session.reset();
  root.RunOne();
  EXPECT_EQ(sender.Calls(), 1);
  EXPECT_TRUE(dispatcher.Reports().empty());
}

// ---- cancellation ----

TEST(CancellationSourceTest, NothingRunsAfterCancel) {
  XOBRA_CCancellationSource source;
  auto token = source.GetToken();
  int runs = 0;
  EXPECT_TRUE(token.RunUnlessCancelled([&] { ++runs; }));
  EXPECT_FALSE(token.IsCancelled());
  source.Cancel();
  EXPECT_TRUE(token.IsCancelled());
  EXPECT_TRUE(source.IsCancelled());
  // The return value tells whether the function ran. After Cancel it is refused, so the counter
  // stays at 1.
  EXPECT_FALSE(token.RunUnlessCancelled([&] { ++runs; }));
  EXPECT_EQ(runs, 1);
  // A token without a source counts as cancelled.
  EXPECT_TRUE(XOBRA_CCancellationSource::Token().IsCancelled());
}

// Destroying a source does not cancel its tokens. A session that goes away therefore has to cancel
// explicitly, which DestructionCancelsBackgroundWork checks.
TEST(CancellationSourceTest, TokenOutlivesSource) {
  XOBRA_CCancellationSource::Token token;
  {
    XOBRA_CCancellationSource source;
    token = source.GetToken();
  }
  EXPECT_FALSE(token.IsCancelled());
}

TEST_F(SessionReportsTest, SignOutCancelsBackgroundWork) {
  auto token = session->GetCancellationToken();
  EXPECT_TRUE(session->SignOut());
  EXPECT_TRUE(token.IsCancelled());
}

TEST_F(SessionReportsTest, DestructionCancelsBackgroundWork) {
  // Taken beforehand, because the token is the only way to see the cancellation once the session
  // is destroyed.
  auto token = session->GetCancellationToken();
  session.reset();
  EXPECT_TRUE(token.IsCancelled());
}

}  // namespace
