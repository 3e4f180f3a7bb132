// The Tazu session's contacts, groups, permission lists, directory,
// suggestions, phone registration and spam complaints, against the Tazu test
// server through the session's own connection thread. Request bodies are
// compared with forms written out by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/dispatcher/requests/contact_operation_data.h"
#include "core/dispatcher/requests/group_operation_data.h"
#include "core/dispatcher/requests/phone_registration_data.h"
#include "core/dispatcher/requests/report_data.h"
#include "core/dispatcher/requests/suggest_operation_data.h"
#include "core/dispatcher/requests/user_match_criteria.h"
#include "core/runtime/concurrency/message_executor.h"
#include "core/runtime/concurrency/message_queue.h"
#include "core/tazu/qarotype/member_dir.h"
#include "core/tazu/qarotype/permit_deny.h"
#include "core/tazu/requests/qaro_permit_deny.h"
#include "core/tazu/requests/qaro_phone_registration.h"
#include "core/tazu/requests/qaro_session_upkeep.h"
#include "core/tazu/requests/qaro_spam_report.h"
#include "core/tazu/requests/qaro_suggestions.h"
#include "core/tazu/tazu_im.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "platform/net/connectivity.h"
#include "tests/core/tazu/tazu_session_harness.h"

namespace tazu_session_contacts_test {
namespace {

using namespace std::chrono_literals;
using tazu_test::N;
using tazu_test::U;
using tazu_test::Data;
using tazu_test::Int;
using tazu_test::Sub;
using velkin_test::TazuReply;
using velkin_test::TazuTestServer;
using tazu_test::Container;

// The optional keeps "no string there" apart from "an empty string": a null container and a value
// that does not unbox to a string both give nullopt, while an empty string still counts as
// present. The null check lets a test pass the result of Sub straight in, so a missing inner
// container fails an expectation instead of crashing.
std::optional<std::u16string> Str(const Container& c, const char16_t* key) {
  if (!c) return std::nullopt;
  auto v = platform::try_unbox<platform::String>(c->GetValue(platform::String(key)));
  if (!v) return std::nullopt;
  return std::u16string(v->View());
}
// Both arguments are pasted in as they are, so extra has to be ready markup and any special
// character must already be escaped. Several results can be joined inside one infoArray element.
std::string Profile(const std::string& aimId, const std::string& extra) {
  return "<info><profile><aimId>" + aimId + "</aimId>" + extra + "</profile></info>";
}

// Fills a container with the GUI's keys and lets ReadControl take the values over, so the tests
// exercise the record's own reading of its input and not setters. The target key is written even
// when target is empty, which the permission list tests use. The new Guid gives each record its
// own identity.
std::shared_ptr<XOBRA_CContactOperationData> ContactRecord(const std::string& target,
                                                           const std::map<std::u16string, std::string>& values = {}) {
  auto record = std::make_shared<XOBRA_CContactOperationData>(platform::Guid::NewGuid());
  auto c = platform::make<GUI::CValueContainer>();
  c->SetValue(u"operation_contact_target", platform::box(platform::String(U(target).View())));
  for (const auto& [key, value] : values)
    c->SetValue(platform::String(key), platform::box(platform::String(U(value).View())));
  record->ReadControl(c);
  return record;
}

// src and dest are both written, also when empty, and the kind decides which of them counts.
// Adding and removing take their group from dest: a remove record with dest "Old" is sent as
// group=Old. A rename needs both: src "Old" and dest "New" become oldGroup=Old&newGroup=New.
std::shared_ptr<XOBRA_CGroupOperationData> GroupRecord(const char16_t* kind, const std::string& src,
                                                       const std::string& dest) {
  auto record = std::make_shared<XOBRA_CGroupOperationData>(platform::Guid::NewGuid());
  auto c = platform::make<GUI::CValueContainer>();
  c->SetValue(u"operation_group_type", platform::box(platform::String(kind)));
  c->SetValue(u"operation_group_srcgroup", platform::box(platform::String(U(src).View())));
  c->SetValue(u"operation_group_destgroup", platform::box(platform::String(U(dest).View())));
  record->ReadControl(c);
  return record;
}

// The id goes onto the record through AddUserId after ReadControl, not through the container. An
// empty id adds nothing, which leaves criteria without a user.
std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> Criteria(const std::string& id) {
  auto record = std::make_shared<XOBRA_CUserMatchCriteriaSearch>(platform::Guid::NewGuid());
  auto c = platform::make<GUI::CValueContainer>();
  c->SetValue(u"usersearch_online", platform::box(false));
  record->ReadControl(c);
  if (!id.empty()) record->AddUserId(U(id));
  return record;
}

// The tests come in two sorts. MakeSession alone gives a session without a connection, for
// refusals, for handlers called directly and for work that runs offline; ConnectOnline goes
// through a real session start against server_. Requests are then checked in server_, and what the
// GUI would receive in dispatcher_, sorted by kind.
class TazuContactsTest : public tazu_test::TazuSessionHarness<> {
 protected:
  void SetUp() override {
    TazuSessionHarness::SetUp();
    // A skip in the base SetUp returns from that method alone, so control comes back here. Without
    // this check the lines below would go on with a harness that is not set up.
    if (IsSkipped()) return;
    settings_->SetText(QaroSettingsKeys::kSuggestionsUrl, server_.HttpsBase());
    settings_->SetText(QaroSettingsKeys::kComplaintUrl, server_.HttpsBase());
    settings_->SetText(QaroSettingsKeys::kPhoneRegistrationUrl, server_.HttpsBase());
    options_.portalMailDomains = {u"velkin.net"};
    // The connection asks for suggestions by itself, and ConnectOnline waits for that request.
    // This standing answer with an empty list leaves the session without a suggestion group, which
    // the buddy list test relies on. Tests that need real suggestions queue an answer of their
    // own, which is used up by one request.
    server_.SetReply(CQaroGetSuggestedContacts::kPath,
                     TazuReply::Json("{\"response\":{\"statusCode\":200,\"data\":{\"suggestions\":[]}}}"));
  }
  // The test clock is static and outlives the fixture. Resetting it here also covers a test that
  // stops at a failed ASSERT between SetForTest and its own reset; otherwise the frozen time would
  // reach the tests that follow.
  void TearDown() override {
    platform::Clock::ResetForTest();
    TazuSessionHarness::TearDown();
  }

  // Makes a condition for PumpUntil. kind and count are captured by value because the function
  // object outlives this call. The count is a total since the reports were last cleared, not a
  // number of new ones: waiting for a second answer takes Reported("request_result", 2).
  std::function<bool()> Reported(const std::string& kind, std::size_t count = 1) {
    return [this, kind, count] { return dispatcher_.Count(kind) >= count; };
  }

  // Connects with the stored session and waits until it is online and has
  // asked for its suggestions (the connection's own request).
  bool ConnectOnline() {
    StartConnect(6);
    auto online = StatusReported(6);
    // Both conditions sit in one predicate, so it does not matter which of them comes true first.
    // On a timeout the result is false, and callers wrap the call in ASSERT_TRUE because the steps
    // after it need the session id SID-1 of a started session.
    if (!PumpUntil([&] { return online() && !Of(CQaroGetSuggestedContacts::kPath).empty(); })) return false;
    // Leaves time for messages of the session start that are still under way, so that a test which
    // clears the reports next begins with a quiet session.
    Pump(100ms);
    return true;
  }
  // A contact of the main tree under a server group.
  std::shared_ptr<XOBRA_CCLContact> AddMainContact(const std::string& login) {
    // The group is looked up first, so a second contact joins the same group object and the tree
    // does not get two groups with the login "Friends".
    auto group = session_->FindGroup(U("Friends"));
    if (!group) {
      group = std::make_shared<XOBRA_CCLGroup>();
      group->SetLogin(U("Friends"));
      group->SetNick(U("Friends"));
      session_->AddGroupToTree(group);
    }
    auto contact = session_->CreateContact(session_->CreateUserStatus(6));
    contact->SetLogin(U(login));
    contact->SetNick(U(login));
    session_->AddContactToTree(contact, group);
    return contact;
  }
};

// ---- not connected ----

TEST_F(TazuContactsTest, NotConnectedPostsNothingButCountsWhatTheDesignCounts) {
  // No StartConnect follows, so the session has no connection thread. Each call below has to
  // answer false by itself, with valid arguments, so that the missing connection is the sole
  // reason for the refusal.
  MakeSession(Login());
  EXPECT_FALSE(session_->AddContact(U("bob"), XOBRA_CString(XOBRA_CTazuIM::kTemporaryGroupKey), U(""), U("Bob")));
  // A temporary contact needs no server, yet it is refused too while offline. The refusal has to
  // come before the temporary group is made, or an empty group would stay in the tree.
  EXPECT_FALSE(session_->FindGroup(XOBRA_CString(XOBRA_CTazuIM::kTemporaryGroupKey)));
  EXPECT_FALSE(session_->AddContact(U("bob"), U("Friends"), U(""), U("Bob")));
  EXPECT_FALSE(session_->RemoveContact(ContactRecord("bob")));
  EXPECT_FALSE(session_->MoveContact(ContactRecord("bob")));
  EXPECT_FALSE(session_->SetContactAttribute(ContactRecord("bob")));
  EXPECT_FALSE(session_->GroupOperation(GroupRecord(u"operation_group_add", "", "G")));
  EXPECT_FALSE(session_->ChangeContactPermissions(ContactRecord("bob")));
  EXPECT_FALSE(session_->GetContactPermissionsList(ContactRecord("bob")));
  EXPECT_FALSE(session_->GetContactInfo(Criteria("123")));
  EXPECT_FALSE(session_->GetSuggestions(std::make_shared<XOBRA_CSuggestOperationData>(platform::Guid::NewGuid())));
  EXPECT_FALSE(session_->RefreshSuggestionsIfDue());
  EXPECT_FALSE(session_->SearchUsers(Criteria("bob")));
  EXPECT_FALSE(session_->RequestAuthorization(U("bob"), U("hi")));
  EXPECT_FALSE(session_->ReplyAuthorization(U("bob"), true));
  EXPECT_FALSE(session_->ReplyAuthorization(U("bob"), false));
  Pump(100ms);
  // The pause gives a wrongly posted request time to arrive before the zero is checked. The
  // records are not reported either: when an operation returns false, that return value is the
  // whole answer.
  EXPECT_EQ(server_.RequestCount(), 0u);
  EXPECT_TRUE(dispatcher_.reports.empty());
  // These counters rise although the calls were refused: 56 with the search, and 54, 58 and 59
  // with the three authorization calls. The connected tests expect the same value of 1, so the
  // counting must not depend on the connection. Adding bob leaves PYMKAddToCL at 0, as he is no
  // suggestion and nothing was sent.
  EXPECT_EQ(settings_->Counter("56"), 1);
  EXPECT_EQ(settings_->Counter("54"), 1);
  EXPECT_EQ(settings_->Counter("58"), 1);
  EXPECT_EQ(settings_->Counter("59"), 1);
  EXPECT_EQ(settings_->Counter("PYMKAddToCL"), 0);
}

// ---- temporary contacts ----

TEST_F(TazuContactsTest, TemporaryContactIsLocalAndReportedWithItsGroup) {
  ASSERT_TRUE(ConnectOnline());
  dispatcher_.reports.clear();
  // Marks the place in the server's request log where the connection's own traffic ends and the
  // operations of this test begin. The loop at the end of the test splits the log at this index.
  const std::size_t sent = server_.RequestCount();
  EXPECT_TRUE(session_->AddContact(U("bob"), XOBRA_CString(XOBRA_CTazuIM::kTemporaryGroupKey), U("msg"), U("Bobby")));
  auto contact = session_->FindContact(U("bob"));
  ASSERT_TRUE(contact);
  EXPECT_TRUE(contact->IsTemporary());
  EXPECT_EQ(N(contact->GetNick()), "Bobby");
  EXPECT_EQ(contact->GetStatus()->GetCode(), 0);
  // The avatar address is put together from the server's base address and the login, so a contact
  // the server knows nothing of has one as well.
  EXPECT_EQ(N(contact->GetAvatarUrl()), server_.HttpBase() + "/expressions/get?f=native&type=buddyIcon&t=bob");
  // The first temporary contact brings two operation reports, numbered 0 and 100, since its group
  // is new to the GUI too. The second of them names the group inside operation_data, under
  // contact_group.
  ASSERT_EQ(dispatcher_.Count("operation"), 2u);
  EXPECT_EQ(Int(dispatcher_.Of("operation")[0], u"operation"), 0);
  EXPECT_EQ(Int(dispatcher_.Of("operation")[1], u"operation"), 100);
  EXPECT_EQ(Str(Sub(dispatcher_.Of("operation")[1], u"operation_data"), u"contact_group"),
            std::u16string(XOBRA_CTazuIM::kTemporaryGroupKey));

  // A second one reuses the group (only the contact is reported).
  EXPECT_TRUE(session_->AddContact(U("carol"), XOBRA_CString(XOBRA_CTazuIM::kTemporaryGroupKey), U(""), U("Carol")));
  EXPECT_EQ(dispatcher_.Count("operation"), 3u);

  // Removing a temporary contact: local, reported at once with result 0.
  auto remove = ContactRecord("bob");
  EXPECT_TRUE(session_->RemoveContact(remove));
  EXPECT_FALSE(session_->FindContact(U("bob")));
  // There is no Pump between the call and this check, so the report has to be made inside
  // RemoveContact itself and not by a message that runs later.
  ASSERT_EQ(dispatcher_.Count("request_result"), 1u);
  EXPECT_EQ(remove->GetState(), XOBRA_OperationDone);
  Pump(100ms);
  // The connection's own requests may still arrive late on a busy machine;
  // none of another kind may (those would come from the operations above).
  const std::vector<velkin_test::TazuRequest> requests = server_.Requests();
  // The paths seen before the snapshot serve as the list of permitted ones, and each later request
  // must have one of them. The second bound, i < requests.size(), keeps the loop inside the copied
  // log.
  std::set<std::string> connectionKinds;
  for (std::size_t i = 0; i < sent && i < requests.size(); ++i) connectionKinds.insert(requests[i].path);
  for (std::size_t i = sent; i < requests.size(); ++i) {
    EXPECT_TRUE(connectionKinds.count(requests[i].path)) << "a request of the operations: " << requests[i].path;
  }
  EXPECT_TRUE(Of("/buddylist/addBuddy").empty());
}

// ---- server changes ----

TEST_F(TazuContactsTest, AddContactSendsTheBuddyAndCountsAcceptedSuggestions) {
  ASSERT_TRUE(ConnectOnline());
  server_.SetReply("/buddylist/addBuddy", TazuReply::Xml(Data("")));
  // A suggested contact of the list tree.
  auto suggestion = session_->CreateContact(session_->CreateUserStatus(6));
  // The empty answer at the session start left no suggestions, so one is put in by hand. It goes
  // into the service list under the suggestion group's key, not into the main tree, because a
  // contact already in the main tree would not be a new one to add.
  suggestion->SetLogin(U("sug"));
  suggestion->SetSuggestion(true);
  auto group = std::make_shared<XOBRA_CCLGroup>();
  group->SetLogin(XOBRA_CString(XOBRA_CTazuIM::kSuggestionGroupKey));
  session_->GetServiceList().InsertItem(group);
  session_->GetServiceList().AddContact(suggestion, group);

  // "sug" is found among the suggestions and raises PYMKAddToCL; "b&b" is not, so the counter ends
  // at 1 after two adds. The nick given with the first add appears nowhere in the request.
  EXPECT_TRUE(session_->AddContact(U("sug"), U("My friends"), U(""), U("ignored")));
  EXPECT_TRUE(session_->AddContact(U("b&b"), U("Друзья"), U("hi there"), U("")));
  ASSERT_TRUE(PumpUntil(Requested("/buddylist/addBuddy", 2)));
  const auto sent = Of("/buddylist/addBuddy");
  // Compared as whole strings, so the order of the fields counts as well. An empty message leaves
  // authorizationMsg out, and a given one stands before preAuthorized. Values are percent-encoded
  // from UTF-8: "&" becomes %26, a space %20, and the first Cyrillic letter the two bytes %D0%94.
  EXPECT_EQ(sent[0].http.body, "f=xml&aimsid=SID-1&buddy=sug&group=My%20friends&preAuthorized=1");
  EXPECT_EQ(sent[1].http.body,
            "f=xml&aimsid=SID-1&buddy=b%26b&group=%D0%94%D1%80%D1%83%D0%B7%D1%8C%D1%8F&"
            "authorizationMsg=hi%20there&preAuthorized=1");
  EXPECT_EQ(settings_->Counter("PYMKAddToCL"), 1);
  Pump(100ms);
  // AddContact takes no operation record, so there is nothing to report a result on, even after
  // the server has accepted both adds.
  EXPECT_EQ(dispatcher_.Count("request_result"), 0u);
}

TEST_F(TazuContactsTest, ContactAndGroupOperationsStoreAndReportTheResult) {
  ASSERT_TRUE(ConnectOnline());
  dispatcher_.reports.clear();
  // One row of the table: the call, the record it must fill in, the request expected for it, the
  // answer to give and the error code that has to result. The post functions capture the records
  // by reference, so the records must live as long as the table does.
  struct Case {
    std::function<bool()> post;
    std::shared_ptr<XOBRA_CBaseOperationData> record;
    std::string path;
    std::string body;
    TazuReply reply;
    std::int32_t code;
  };
  // The records are named variables and not built inside the rows, because the posting function
  // and the record column of a row have to share one object; the checks read the result from the
  // object that was posted.
  auto remove = ContactRecord("bob");
  auto move = ContactRecord("bob", {{u"operation_contact_srcgroup", "A b"}, {u"operation_contact_destgroup", "C"}});
  auto rename = ContactRecord("bob", {{u"operation_contact_friendlyname", "Bob B"}});
  auto add = GroupRecord(u"operation_group_add", "", "New");
  auto drop = GroupRecord(u"operation_group_remove", "", "Old");
  auto regroup = GroupRecord(u"operation_group_rename", "Old", "New");
  // The codes show how an answer is translated: status 462 gives 40, 401 gives 6, 500 gives 63 and
  // an HTTP 404 gives 2. A status of 200 alone is not enough: the bare envelope ends with 3, while
  // the answer made with Data("") ends with 0.
  std::vector<Case> cases = {
      {[&] { return session_->RemoveContact(remove); }, remove, "/buddylist/removeBuddy",
       "f=xml&aimsid=SID-1&buddy=bob&allGroups=1", TazuReply::Xml(Data("")), 0},
      {[&] { return session_->MoveContact(move); }, move, "/buddylist/moveBuddy",
       "f=xml&aimsid=SID-1&buddy=bob&group=A%20b&newGroup=C", TazuReply::Xml(TazuTestServer::Envelope(462)), 40},
      {[&] { return session_->SetContactAttribute(rename); }, rename, "/buddylist/setBuddyAttribute",
       "f=xml&aimsid=SID-1&buddy=bob&friendly=Bob%20B", TazuReply::Xml(TazuTestServer::Envelope(401)), 6},
      {[&] { return session_->GroupOperation(add); }, add, "/buddylist/addGroup", "f=xml&aimsid=SID-1&group=New",
       TazuReply::Xml(TazuTestServer::Envelope(200)), 3},
      {[&] { return session_->GroupOperation(drop); }, drop, "/buddylist/removeGroup", "f=xml&aimsid=SID-1&group=Old",
       TazuReply::Http(404), 2},
      {[&] { return session_->GroupOperation(regroup); }, regroup, "/buddylist/renameGroup",
       "f=xml&aimsid=SID-1&oldGroup=Old&newGroup=New", TazuReply::Xml(TazuTestServer::Envelope(500, "", "bad")), 63},
  };
  std::size_t reports = 0;
  for (Case& c : cases) {
    // The answer is queued before the call, since the connection thread may send the request
    // before post even returns. The cases run one after another, and ++reports makes each of them
    // wait for its own report: the third case waits for a total of 3.
    server_.Queue(c.path, c.reply);
    ASSERT_TRUE(c.post()) << c.path;
    ASSERT_TRUE(PumpUntil(Reported("request_result", ++reports))) << c.path;
    // A single request per path has been made when the report arrives, so an operation that failed
    // was reported without a second try, also after the 401.
    ASSERT_EQ(Of(c.path).size(), 1u) << c.path;
    EXPECT_EQ(Of(c.path)[0].http.body, c.body);
    EXPECT_EQ(c.record->GetErrorCode(), c.code) << c.path;
    EXPECT_EQ(c.record->GetState(), c.code == 0 ? XOBRA_OperationDone : XOBRA_OperationFailed) << c.path;
  }
  // A group record of no known kind is answered failed at once and sends
  // nothing.
  auto none = GroupRecord(u"operation_group_other", "", "X");
  // The call returns true although the operation fails: true tells the caller that the record has
  // been or will be answered through a report. The check on IsFailed follows without a Pump, so
  // the failure is set during the call.
  EXPECT_TRUE(session_->GroupOperation(none));
  EXPECT_TRUE(none->IsFailed());
  EXPECT_EQ(dispatcher_.Count("request_result"), reports + 1);
  Pump(200ms);
  EXPECT_EQ(dispatcher_.Count("request_result"), reports + 1);
}

TEST_F(TazuContactsTest, AuthorizationRequestsAndAnswers) {
  ASSERT_TRUE(ConnectOnline());
  server_.SetReply("/buddylist/requestAuthorization", TazuReply::Xml(Data("")));
  // The refusal with 462 is on purpose. Both replies below still return true, because the return
  // value says that the request was handed over and not what the server made of it.
  server_.SetReply("/buddylist/authorizeUser", TazuReply::Xml(TazuTestServer::Envelope(462)));
  EXPECT_TRUE(session_->RequestAuthorization(U("bob"), U("")));
  EXPECT_TRUE(session_->ReplyAuthorization(U("carol"), true));
  EXPECT_TRUE(session_->ReplyAuthorization(U("dave"), false));
  ASSERT_TRUE(PumpUntil(Requested("/buddylist/authorizeUser", 2)));
  ASSERT_TRUE(PumpUntil(Requested("/buddylist/requestAuthorization")));
  // Unlike AddContact, this request keeps authorizationMsg when the text is empty. The order of
  // the two authorizeUser entries shows that requests go out in the order of the calls, carol
  // before dave.
  EXPECT_EQ(Of("/buddylist/requestAuthorization")[0].http.body, "f=xml&aimsid=SID-1&t=bob&authorizationMsg=");
  EXPECT_EQ(Of("/buddylist/authorizeUser")[0].http.body, "f=xml&aimsid=SID-1&t=carol&authorized=1");
  EXPECT_EQ(Of("/buddylist/authorizeUser")[1].http.body, "f=xml&aimsid=SID-1&t=dave&authorized=0");
  EXPECT_EQ(settings_->Counter("54"), 1);
  EXPECT_EQ(settings_->Counter("58"), 1);
  EXPECT_EQ(settings_->Counter("59"), 1);
}

// ---- permission lists ----

TEST_F(TazuContactsTest, PermitDenyListsReplaceTheSpecialGroupsAndSetTheFlags) {
  // No server is involved: the lists are given to OnPermitDeny directly, with a null first
  // argument, and at the end no request_result may have come of it.
  MakeSession(Login());
  auto bob = AddMainContact("bob");
  auto carol = AddMainContact("carol");
  bob->SetIgnored(true);  // cleared: the new lists do not name bob
  auto lists = std::make_shared<qarotype::PDResultsGet>();
  // bob stands in two lists at once, so the flags have to be set independently of each other.
  // carol is a contact of the main tree and "stranger" is not, which covers both ways of filling a
  // special group.
  lists->ignores = {U("carol"), U("stranger")};
  lists->allows = {U("bob")};
  lists->blocks = {U("bob")};
  session_->OnPermitDeny(nullptr, lists);

  EXPECT_FALSE(bob->IsIgnored());
  EXPECT_TRUE(bob->IsAlwaysVisible());
  EXPECT_TRUE(bob->IsInvisible());
  EXPECT_TRUE(carol->IsIgnored());
  EXPECT_FALSE(carol->IsInvisible());
  auto ignore = session_->FindServiceGroup(XOBRA_CString(XOBRA_CTazuIM::kIgnoreGroupKey));
  ASSERT_TRUE(ignore);
  // Compares pointers: the special group must hold the very object of the main tree. With a copy,
  // a flag changed on one would not show on the other.
  EXPECT_EQ(ignore->GetContacts()->FindContact(U("carol")), carol);
  // A login that is no contact gets a contact object of the list tree only.
  auto stranger = ignore->GetContacts()->FindContact(U("stranger"));
  ASSERT_TRUE(stranger);
  EXPECT_EQ(stranger->GetStatus()->GetCode(), 6);
  EXPECT_EQ(N(stranger->GetNick()), "stranger");
  EXPECT_FALSE(session_->FindContact(U("stranger")));
  ASSERT_TRUE(session_->FindServiceGroup(XOBRA_CString(XOBRA_CTazuIM::kVisibleGroupKey)));
  ASSERT_TRUE(session_->FindServiceGroup(XOBRA_CString(XOBRA_CTazuIM::kInvisibleGroupKey)));
  EXPECT_TRUE(session_->FindServiceGroup(XOBRA_CString(XOBRA_CTazuIM::kVisibleGroupKey))->GetContacts()->FindContact(U("bob")));

  // New lists replace the groups as a whole; no lists change nothing.
  auto second = std::make_shared<qarotype::PDResultsGet>();
  second->blocks = {U("carol")};
  // carol moves from the ignored to the blocked, so one flag falls while the other rises, and bob,
  // named nowhere now, loses his block. A null pointer afterwards is different from empty lists:
  // empty lists would have cleared carol's flag, null leaves it.
  session_->OnPermitDeny(nullptr, second);
  EXPECT_FALSE(carol->IsIgnored());
  EXPECT_TRUE(carol->IsInvisible());
  EXPECT_FALSE(bob->IsInvisible());
  EXPECT_FALSE(session_->FindServiceGroup(XOBRA_CString(XOBRA_CTazuIM::kIgnoreGroupKey))->GetContacts()->FindContact(U("carol")));
  session_->OnPermitDeny(nullptr, nullptr);
  EXPECT_TRUE(carol->IsInvisible());
  EXPECT_TRUE(dispatcher_.Of("request_result").empty());
}

TEST_F(TazuContactsTest, PermissionChangeThenTheListsAgain) {
  ASSERT_TRUE(ConnectOnline());
  auto bob = AddMainContact("bob");
  dispatcher_.reports.clear();
  server_.SetReply(CQaroSetPermitDeny::kPath, TazuReply::Xml(Data("")));
  server_.SetReply(CQaroGetPermitDeny::kPath, TazuReply::Xml(Data("<pdMode>permitSome</pdMode><ignores><ignore>bob</ignore></ignores>")));
  // The connection may have read the lists already when the session started. Counting those reads
  // first makes the wait below one for a new read, made after the change.
  const std::size_t reads = Of(CQaroGetPermitDeny::kPath).size();
  auto record = ContactRecord("bob", {{u"operation_contact_permition_type", "operation_contact_add_ignore"}});
  ASSERT_TRUE(record->HasPermissionKind());
  EXPECT_TRUE(session_->ChangeContactPermissions(record));
  ASSERT_TRUE(PumpUntil(Requested(CQaroGetPermitDeny::kPath, reads + 1)));
  // A second wait is needed because the server logs a request before the session has handled its
  // answer. The flag can be relied on only once the answer has come back to this thread.
  ASSERT_TRUE(PumpUntil([&] { return bob->IsIgnored(); }));
  EXPECT_EQ(Of(CQaroSetPermitDeny::kPath).size(), 1u);
  EXPECT_EQ(record->GetState(), XOBRA_OperationDone);
  // One report: the change's record (the lists come without one).
  EXPECT_EQ(dispatcher_.Count("request_result"), 1u);

  // A record without a change kind is refused, reported failed at once.
  auto unknown = ContactRecord("bob");
  EXPECT_TRUE(session_->ChangeContactPermissions(unknown));
  EXPECT_TRUE(unknown->IsFailed());
  EXPECT_EQ(dispatcher_.Count("request_result"), 2u);
}

TEST_F(TazuContactsTest, PermissionListRequestIsAnsweredAlsoWhenTheReadFails) {
  ASSERT_TRUE(ConnectOnline());
  dispatcher_.reports.clear();
  // Reading the lists concerns no single contact, so the target stays empty.
  auto record = ContactRecord("");
  EXPECT_TRUE(session_->GetContactPermissionsList(record));
  ASSERT_TRUE(PumpUntil(Reported("request_result")));
  EXPECT_EQ(record->GetState(), XOBRA_OperationDone);
  EXPECT_TRUE(session_->FindServiceGroup(XOBRA_CString(XOBRA_CTazuIM::kIgnoreGroupKey)));
  EXPECT_TRUE(Sub(dispatcher_.Of("request_result")[0], u"im_login_data"));

  server_.Queue(CQaroGetPermitDeny::kPath, TazuReply::Http(500));
  auto failing = ContactRecord("");
  EXPECT_TRUE(session_->GetContactPermissionsList(failing));
  ASSERT_TRUE(PumpUntil(Reported("request_result", 2)));
  EXPECT_TRUE(failing->IsFailed());
  // An HTTP error status ends as code 2, as it does for the 404 of a group removal and the 502 of
  // a contact info request. The record is answered in this case too, so whoever waits for it does
  // not wait forever.
  EXPECT_EQ(failing->GetErrorCode(), 2);
}

// ---- directory ----

TEST_F(TazuContactsTest, SearchResultsBecomeContactsOfTheSearchGroup) {
  ASSERT_TRUE(ConnectOnline());
  dispatcher_.reports.clear();
  server_.Queue("/memberDir/search",
                TazuReply::Xml(Data("<results><nTotal>42</nTotal><infoArray>" +
                                    Profile("bob", "<friendlyName>Bob</friendlyName><firstName>Robert</firstName>"
                                                   "<gender>Male</gender><online>1</online><birthDate>-5</birthDate>"
                                                   "<phones><phone><phone>+1</phone><type>home</type></phone>"
                                                   "<phone><phone>+2</phone><type>mobile</type></phone>"
                                                   "<phone><phone>+3</phone><type>workFax</type></phone></phones>") +
                                    Profile("eve@velkin.net", "<gender>female</gender>") +
                                    "</infoArray></results>")));
  auto criteria = Criteria("bob");
  EXPECT_TRUE(session_->SearchUsers(criteria));
  ASSERT_TRUE(PumpUntil(Reported("request_result")));
  EXPECT_EQ(settings_->Counter("56"), 1);
  const Container report = dispatcher_.Of("request_result")[0];
  // The total is the server's nTotal and not the number of entries received: the answer holds two
  // profiles and says 42.
  EXPECT_EQ(Int(report, u"search_results_total_count"), 42);
  EXPECT_TRUE(Sub(report, u"im_login_data"));
  EXPECT_FALSE(Str(report, u"usersearch_error_type"));
  const Container results = Sub(report, u"search_results");
  ASSERT_TRUE(results);
  EXPECT_TRUE(Sub(results, XOBRA_CTazuIM::kSearchGroupKey));
  EXPECT_FALSE(criteria->IsFailed());

  // The contacts made from the entries.
  auto found = std::dynamic_pointer_cast<qarotype::MemberDirSearchResults>(criteria->GetResultHolder());
  // The record keeps the parsed answer next to what was reported, and the cast brings back its
  // real type. The entries are converted once more below, because the report holds them in the
  // GUI's form.
  ASSERT_TRUE(found);
  ASSERT_EQ(found->entries.size(), 2u);
  auto bob = session_->ContactFromDirectoryEntry(found->entries[0]);
  EXPECT_EQ(N(bob->GetLogin()), "bob");
  EXPECT_EQ(N(bob->GetNick()), "Bob");
  // An entry with online 1 gets status 6; the second one has no online element and gets 1. Gender
  // is read without regard to case: "Male" here and "MALE" in the suggestions test both give 1,
  // and "female" gives 0. The negative birth date is kept unchanged. The phone types home, mobile
  // and workFax become kinds 4, 3 and 2, in the order received.
  EXPECT_EQ(bob->GetStatus()->GetCode(), 6);
  auto info = bob->GetUserInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetGender(), 1);
  EXPECT_EQ(N(info->GetFirstName()), "Robert");
  EXPECT_EQ(info->GetBirthDate(), -5);
  ASSERT_EQ(info->GetPhones().size(), 3u);
  EXPECT_EQ(info->GetPhones()[0].kind, 4);
  EXPECT_EQ(info->GetPhones()[1].kind, 3);
  EXPECT_EQ(info->GetPhones()[2].kind, 2);
  auto eve = session_->ContactFromDirectoryEntry(found->entries[1]);
  EXPECT_EQ(eve->GetStatus()->GetCode(), 1);
  EXPECT_EQ(eve->GetUserInfo()->GetGender(), 0);
}

TEST_F(TazuContactsTest, SearchWithoutResultsReportsAnEmptyContainerAndZero) {
  ASSERT_TRUE(ConnectOnline());
  dispatcher_.reports.clear();
  server_.Queue("/memberDir/search", TazuReply::Xml(Data("<results><nTotal>0</nTotal></results>")));
  auto criteria = Criteria("nobody");
  EXPECT_TRUE(session_->SearchUsers(criteria));
  ASSERT_TRUE(PumpUntil(Reported("request_result")));
  const Container report = dispatcher_.Of("request_result")[0];
  // The container must exist and be empty, not be missing, and the total must be an explicit 0.
  // The not-found error type comes on top, so an empty result can be told from a failed request,
  // which has the generic type.
  ASSERT_TRUE(Sub(report, u"search_results"));
  EXPECT_EQ(Sub(report, u"search_results")->GetCount(), 0u);
  EXPECT_EQ(Int(report, u"search_results_total_count"), 0);
  EXPECT_EQ(Str(report, u"usersearch_error_type"), u"usersearch_error_not_found");
}

TEST_F(TazuContactsTest, ContactInfoAndItsFailureAreReported) {
  ASSERT_TRUE(ConnectOnline());
  dispatcher_.reports.clear();
  server_.Queue("/memberDir/get",
                TazuReply::Xml(Data("<infoArray>" +
                                    Profile("123", "<friendlyName>N</friendlyName><validatedEmail>a@b.c</validatedEmail>"
                                                   "<homeAddress><address><city>Tver</city><state>TV</state>"
                                                   "<country>RU</country></address></homeAddress>") +
                                    "</infoArray>")));
  auto criteria = Criteria("123");
  EXPECT_TRUE(session_->GetContactInfo(criteria));
  ASSERT_TRUE(PumpUntil(Reported("request_result")));
  const Container info = Sub(dispatcher_.Of("request_result")[0], u"contact_info");
  ASSERT_TRUE(info);
  EXPECT_FALSE(criteria->IsFailed());
  EXPECT_EQ(Of("/memberDir/get")[0].http.body, "f=xml&aimsid=SID-1&infoLevel=full&locale=ru-RU&t=123");

  // A failed fetch still answers the GUI, with the failure.
  server_.Queue("/memberDir/get", TazuReply::Http(502));
  auto failing = Criteria("123");
  EXPECT_TRUE(session_->GetContactInfo(failing));
  ASSERT_TRUE(PumpUntil(Reported("request_result", 2)));
  const Container report = dispatcher_.Of("request_result")[1];
  // On a failure contact_info is left out altogether rather than sent empty. The error type is the
  // only thing in the report checked for the reason, while the record holds the code, 2 for the
  // HTTP 502.
  EXPECT_FALSE(Sub(report, u"contact_info"));
  EXPECT_EQ(Str(report, u"usersearch_error_type"), u"usersearch_error_generic");
  EXPECT_EQ(failing->GetErrorCode(), 2);
}

// ---- suggestions ----

TEST_F(TazuContactsTest, SuggestionsFillTheSuggestionGroup) {
  // Suggestions take two requests. The first answer has ids and numbers of mutual friends, the
  // second has the profiles, and the two are joined by id: sn "111" belongs to aimId "111". Both
  // answers are queued before the call, as the second request follows without any further step of
  // the test.
  ASSERT_TRUE(ConnectOnline());
  dispatcher_.reports.clear();
  server_.Queue(CQaroGetSuggestedContacts::kPath,
                TazuReply::Json("{\"response\":{\"statusCode\":200,\"data\":{\"suggestions\":["
                                "{\"sn\":\"111\",\"mutualFriends\":4},{\"sn\":\"222\",\"mutualFriends\":1}]}}}"));
  server_.Queue("/memberDir/get",
                TazuReply::Xml(Data("<infoArray>" + Profile("111", "<online>1</online>") +
                                    Profile("222", "<online>0</online><gender>MALE</gender>") + "</infoArray>")));
  auto record = std::make_shared<XOBRA_CSuggestOperationData>(platform::Guid::NewGuid());
  EXPECT_TRUE(session_->GetSuggestions(record));
  ASSERT_TRUE(PumpUntil(Reported("contact_list")));
  ASSERT_TRUE(PumpUntil(Reported("request_result")));
  auto group = session_->FindServiceGroup(XOBRA_CString(XOBRA_CTazuIM::kSuggestionGroupKey));
  ASSERT_TRUE(group);
  auto online = group->GetContacts()->FindContact(U("111"));
  auto offline = group->GetContacts()->FindContact(U("222"));
  ASSERT_TRUE(online && offline);
  EXPECT_TRUE(online->IsSuggestion());
  EXPECT_EQ(online->GetStatus()->GetCode(), 6);
  // An offline suggestion is unknown (0), not offline (1).
  EXPECT_EQ(offline->GetStatus()->GetCode(), 0);
  // The mutual count comes from the first answer and the gender from the second, so these checks
  // show that the join kept both halves and did not mix up the two people.
  EXPECT_EQ(online->GetUserInfo()->GetMutualCount(), 4);
  EXPECT_EQ(offline->GetUserInfo()->GetMutualCount(), 1);
  EXPECT_EQ(offline->GetUserInfo()->GetGender(), 1);
  EXPECT_TRUE(Sub(dispatcher_.Of("contact_list")[0], u"contacts_suggest"));
  EXPECT_EQ(Int(dispatcher_.Of("request_result")[0], u"contacts_suggest_number"), 2);
  // Suggestions live in the service list. FindContact looks through the user's real contacts and
  // must not find them.
  EXPECT_FALSE(session_->FindContact(U("111")));

  // A failed answer leaves the group and answers the GUI with the failure.
  server_.Queue(CQaroGetSuggestedContacts::kPath,
                TazuReply::Json("{\"response\":{\"statusCode\":467}}"));
  auto failing = std::make_shared<XOBRA_CSuggestOperationData>(platform::Guid::NewGuid());
  EXPECT_TRUE(session_->GetSuggestions(failing));
  ASSERT_TRUE(PumpUntil(Reported("request_result", 2)));
  // Status 467 becomes code 33. The comparison after it is by pointer: the old group object is
  // still in place, not a rebuilt one, and no further contact_list report was made.
  EXPECT_EQ(failing->GetErrorCode(), 33);
  EXPECT_EQ(session_->FindServiceGroup(XOBRA_CString(XOBRA_CTazuIM::kSuggestionGroupKey)), group);
  EXPECT_EQ(dispatcher_.Count("contact_list"), 1u);
}

TEST_F(TazuContactsTest, SuggestionRefreshAtMostOnceIn24Hours) {
  ASSERT_TRUE(ConnectOnline());
  // The connection asked once and stored the time.
  ASSERT_TRUE(PumpUntil(Requested(CQaroGetSuggestedContacts::kPath)));
  // Settings of an account are stored under its login, "###" and a name. The name has to be
  // spelled exactly as the session writes it, or the lookup finds nothing.
  const platform::String key(u"alice###tazu_suggest_receieve_time");
  auto stored = platform::try_unbox<std::int64_t>(settings_->GetValue(key));
  ASSERT_TRUE(stored);

  platform::Clock::SetForTest(*stored + platform::Clock::kTicksPerSecond * 3600);
  EXPECT_FALSE(session_->RefreshSuggestionsIfDue());
  // One tick short of the interval is still too early, and the full interval is due, so the rule
  // is "now minus stored is at least the interval". The hour tried first shows that a refusal does
  // not move the stored time; otherwise the later call would not be due.
  platform::Clock::SetForTest(*stored + XOBRA_CTazuIM::kSuggestionIntervalTicks - 1);
  EXPECT_FALSE(session_->RefreshSuggestionsIfDue());
  const std::int64_t later = *stored + XOBRA_CTazuIM::kSuggestionIntervalTicks;
  platform::Clock::SetForTest(later);
  EXPECT_TRUE(session_->RefreshSuggestionsIfDue());
  // The new time is stored as soon as the refresh is started, before any answer. That is why the
  // next call at the same clock value is refused, and why two calls in a row cannot send two
  // requests.
  EXPECT_EQ(platform::try_unbox<std::int64_t>(settings_->GetValue(key)), later);
  EXPECT_FALSE(session_->RefreshSuggestionsIfDue());
  platform::Clock::ResetForTest();
  ASSERT_TRUE(PumpUntil(Requested(CQaroGetSuggestedContacts::kPath, 2)));
  Pump(200ms);
  EXPECT_EQ(Of(CQaroGetSuggestedContacts::kPath).size(), 2u);
  // The refresh's own record is not reported as a GUI request.
  EXPECT_EQ(dispatcher_.Count("request_result"), 0u);
}

// A buddy list that finds no suggestion group asks the server for
// suggestions (its own record, not a GUI request); once the group exists,
// a buddy list asks nothing.
TEST_F(TazuContactsTest, BuddyListWithoutSuggestionGroupAsksForSuggestions) {
  ASSERT_TRUE(ConnectOnline());
  // The connection has asked for suggestions already, so the checks compare with this number and
  // not with zero.
  const std::size_t asked = Of(CQaroGetSuggestedContacts::kPath).size();
  auto event = std::make_shared<qarotype::BuddyListEvent>();
  qarotype::Group friends;
  friends.name = U("Friends");
  qarotype::Presence bob;
  bob.aimId = U("bob");
  friends.buddies.push_back(bob);
  event->eventData.groups.push_back(friends);

  server_.Queue(CQaroGetSuggestedContacts::kPath,
                TazuReply::Json("{\"response\":{\"statusCode\":200,\"data\":{\"suggestions\":["
                                "{\"sn\":\"111\",\"mutualFriends\":4}]}}}"));
  server_.Queue("/memberDir/get", TazuReply::Xml(Data("<infoArray>" + Profile("111", "<online>1</online>") +
                                                      "</infoArray>")));
  session_->OnBuddyList(event);
  ASSERT_TRUE(PumpUntil(Requested(CQaroGetSuggestedContacts::kPath, asked + 1)));
  ASSERT_TRUE(PumpUntil([&] {
    return session_->FindServiceGroup(XOBRA_CString(XOBRA_CTazuIM::kSuggestionGroupKey)) != nullptr;
  }));
  EXPECT_EQ(dispatcher_.Count("request_result"), 0u);

  // Filling the suggestion group has made contact_list reports of its own. Counting them first
  // ties the wait to the report of the second buddy list, which back() then picks out.
  const std::size_t lists = dispatcher_.Count("contact_list");
  session_->OnBuddyList(event);
  ASSERT_TRUE(PumpUntil(Reported("contact_list", lists + 1)));
  EXPECT_TRUE(Sub(dispatcher_.Of("contact_list").back(), u"contacts_suggest"));
  Pump(200ms);
  // The pause gives an unwanted request time to show up; without it the unchanged count would
  // prove little.
  EXPECT_EQ(Of(CQaroGetSuggestedContacts::kPath).size(), asked + 1);
}

// ---- phone registration ----

TEST_F(TazuContactsTest, PhoneRegistrationRunsOnlyWhileOffline) {
  // No connection is started: registration works on a session that is offline. The results are
  // checked straight after each call, without pumping, so PhoneRegistration has finished its
  // requests and its report when it returns.
  MakeSession(tazu_test::MakeLogin("79001234567", ""));
  server_.Queue(CQaroPhoneRegistration::kNormalizePath, TazuReply::Json(R"({"response":{"statusCode":462}})"));
  auto record = std::make_shared<XOBRA_PhoneRegistrationData>(platform::Guid::NewGuid());
  auto c = platform::make<GUI::CValueContainer>();
  c->SetValue(u"phone_reg_stage", platform::box(platform::String(u"phone_reg_stage_request_sms")));
  c->SetValue(u"phone_reg_phone", platform::box(platform::String(u"9001234567")));
  c->SetValue(u"phone_reg_country_code", platform::box(platform::String(u"7")));
  record->ReadControl(c);
  EXPECT_TRUE(session_->PhoneRegistration(record));
  ASSERT_EQ(dispatcher_.Count("request_result"), 1u);
  // The same server status can mean different codes: 462 gives 35 and a wrong number here, but 40
  // when a contact is moved. The translation belongs to the kind of request.
  EXPECT_EQ(record->GetErrorCode(), 35);
  EXPECT_EQ(Str(dispatcher_.Of("request_result")[0], u"phone_reg_error_type"), u"phone_reg_wrong_number");
  // The error record goes to the statistics without an account.
  ASSERT_EQ(settings_->errors.size(), 1u);
  EXPECT_EQ(settings_->errorSessions[0], nullptr);

  // The SMS stage succeeds: the new record is reported.
  server_.Queue(CQaroPhoneRegistration::kNormalizePath,
                TazuReply::Json(R"({"response":{"statusCode":200,"statusText":"OK","statusDetailCode":"0",)"
                                R"("data":{"msisdn":"79001234567","smsEnabled":true}}})"));
  // This stage makes two requests in a row. The first turns country code 7 and 9001234567 into the
  // full number 79001234567, the second yields the transaction id that the next stage has to send
  // back. The 462 above ended the stage after the first of them.
  server_.Queue(CQaroPhoneRegistration::kValidationPath,
                TazuReply::Json(R"({"response":{"statusCode":200,"statusText":"OK","statusDetailCode":"0",)"
                                R"("data":{"msisdn":"79001234567","trans_id":"TR"}}})"));
  auto again = std::make_shared<XOBRA_PhoneRegistrationData>(platform::Guid::NewGuid());
  // The container is used again, but the record is new, because the first one already carries a
  // failure.
  again->ReadControl(c);
  EXPECT_TRUE(session_->PhoneRegistration(again));
  ASSERT_EQ(dispatcher_.Count("request_result"), 2u);
  EXPECT_EQ(Str(dispatcher_.Of("request_result")[1], u"phone_reg_trans_id"), u"TR");
  EXPECT_FALSE(again->IsFailed());
}

TEST_F(TazuContactsTest, PhoneLoginStoresReconnectsAndHidesThePlaceholder) {
  MakeSession(tazu_test::MakeLogin("79001234567", ""));
  settings_->SetValue(platform::String(u"79001234567###tazulast_requested_status"), platform::box<std::int32_t>(6));
  server_.Queue(CQaroPhoneRegistration::kLoginPath,
                TazuReply::Json(R"({"response":{"statusCode":200,"statusText":"OK","statusDetailCode":"0","data":{)"
                                R"("token":{"expiresIn":1,"a":"TOK"},"sessionKey":"SK","hostTime":1700000000,)"
                                R"("loginId":"79001234567"}}})"));
  auto record = std::make_shared<XOBRA_PhoneRegistrationData>(platform::Guid::NewGuid());
  auto c = platform::make<GUI::CValueContainer>();
  c->SetValue(u"phone_reg_stage", platform::box(platform::String(u"phone_reg_stage_auth")));
  c->SetValue(u"phone_reg_phone", platform::box(platform::String(u"79001234567")));
  c->SetValue(u"phone_reg_trans_id", platform::box(platform::String(u"TR")));
  c->SetValue(u"phone_reg_auth_code", platform::box(platform::String(u"1234")));
  record->ReadControl(c);
  // Has to be set before the registration call, since a successful login starts the connection at
  // once and the thread may ask for its session straight away.
  server_.SetReply("/aim/startSession", TazuReply::Xml(Data("<aimsid>SID-9</aimsid><fetchBaseURL>" + FetchUrl("SID-9") +
                                                            "</fetchBaseURL>")));
  EXPECT_TRUE(session_->PhoneRegistration(record));
  // The session's own login object has changed by the time the call returns: it holds the token
  // from the answer, and the password, empty before, is now the placeholder.
  EXPECT_EQ(N(session_->GetTazuLogin()->GetToken()), "TOK");
  EXPECT_TRUE(QaroIsPhonePlaceholderPassword(*session_->GetTazuLogin()));
  ASSERT_EQ(dispatcher_.Count("im_created"), 1u);
  const Container data = Sub(dispatcher_.Of("im_created")[0], u"im_login_data");
  ASSERT_TRUE(data);
  EXPECT_EQ(Str(data, u"login"), u"79001234567");
  // The placeholder is no password of the user's: left out.
  EXPECT_FALSE(Str(data, u"password"));
  EXPECT_TRUE(session_->GetConnectionThread());
  // While connected (or connecting) a registration is refused.
  EXPECT_FALSE(session_->PhoneRegistration(record));
}

TEST_F(TazuContactsTest, LoginDataKeepsAChosenPassword) {
  MakeSession(Login("SID-1", "secret"));
  auto container = platform::make<GUI::CValueContainer>();
  session_->WriteLoginData(container);
  EXPECT_EQ(Str(Sub(container, u"im_login_data"), u"password"), u"secret");
  // The password itself stays the same; changing the setting turns it into the placeholder. It is
  // compared at each writing, and writing into the same container again must not leave the
  // password of the first time behind.
  settings_->SetText(QaroSettingsKeys::kPhonePlaceholderPassword, "secret");
  session_->WriteLoginData(container);
  EXPECT_FALSE(Str(Sub(container, u"im_login_data"), u"password"));
}

// ---- spam complaints ----

TEST_F(TazuContactsTest, SpamReportWithoutNetworkEndsWith1001) {
  MakeSession(Login());
  // nullopt stands for no network at all. The object holds this state until the end of the test,
  // so the result does not depend on the machine's real network.
  platform::net::ScopedConnectivityForTest offline(std::nullopt);
  auto report = std::make_shared<XOBRA_CSpamReportData>(platform::Guid::NewGuid());
  // False here does not mean silence: the record gets code 1001 and is reported once, during the
  // call. The null report further down is refused as well, and neither of them reaches the server.
  EXPECT_FALSE(session_->SendSpamReport(report));
  EXPECT_EQ(report->GetErrorCode(), 1001);
  EXPECT_EQ(dispatcher_.Count("request_result"), 1u);
  EXPECT_FALSE(session_->SendSpamReport(nullptr));
  Pump(50ms);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(TazuContactsTest, SpamReportResultIsRecordedOnTheRootThread) {
  MakeSession(Login());
  // Pins the network state to online, or a machine without internet would take the 1001 path. The
  // session itself is not connected, as complaints do not need a session id.
  platform::net::ScopedConnectivityForTest online(platform::net::NetworkConnectivityLevel::InternetAccess);
  server_.Queue(CQaroSendSpamReport::kPath, TazuReply::Json("{\"success\":true}"));
  server_.Queue(CQaroSendSpamReport::kPath, TazuReply::Json("{\"success\":false}"));
  // Builds a new record for each complaint, so the failure of the second cannot be confused with
  // the state of the first.
  auto make = [] {
    auto report = std::make_shared<XOBRA_CSpamReportData>(platform::Guid::NewGuid());
    auto c = platform::make<GUI::CValueContainer>();
    c->SetValue(u"contact_login", platform::box(platform::String(u"spammer")));
    c->SetValue(u"spam_report_message_text", platform::box(platform::String(u"buy")));
    report->ReadControl(c);
    return report;
  };
  auto accepted = make();
  EXPECT_TRUE(session_->SendSpamReport(accepted));
  ASSERT_TRUE(PumpUntil(Reported("request_result")));
  // A success is recorded as done.
  EXPECT_EQ(accepted->GetState(), XOBRA_OperationDone);
  auto refused = make();
  EXPECT_TRUE(session_->SendSpamReport(refused));
  ASSERT_TRUE(PumpUntil(Reported("request_result", 2)));
  EXPECT_TRUE(refused->IsFailed());
  // The HTTP request succeeded and the body said false, which gives -1. That keeps a refusal by
  // the service apart from the missing network, which gives 1001.
  EXPECT_EQ(refused->GetErrorCode(), -1);
  ASSERT_EQ(Of(CQaroSendSpamReport::kPath).size(), 2u);
  EXPECT_TRUE(Of(CQaroSendSpamReport::kPath)[0].secure);
}

}  // namespace

}  // namespace tazu_session_contacts_test
