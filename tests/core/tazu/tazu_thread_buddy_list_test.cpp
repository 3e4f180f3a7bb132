// The connection thread's buddy-list and authorization operations on a
// running session: what each sends, which records get their result and are
// reported, and that nothing goes out without a session.
#include <gtest/gtest.h>

#include "core/dispatcher/requests/contact_operation_data.h"
#include "core/dispatcher/requests/group_operation_data.h"
#include "core/tazu/requests/qaro_authorization.h"
#include "core/tazu/requests/qaro_buddy_list_requests.h"
#include "platform/core/box.h"
#include "tests/core/tazu/tazu_connected_thread.h"

namespace {

using tazu_test::U;
using velkin_test::TazuReply;
using velkin_test::TazuTestServer;

// Runs contact, group and authorization operations on a connection thread against the scripted
// server, then compares the request bodies sent with the results reported to the session. The
// helpers build operation records from control values, as the thread expects them, and look up
// what was sent to a path. Tests with a live session connect first, queue replies by path, start
// the operations through OnThread, and pump until the reports arrive in session_->done. The last
// test skips connecting and expects no traffic and untouched records.
class TazuThreadBuddyListTest : public tazu_test::ConnectedThreadTest {
 protected:
  static std::shared_ptr<XOBRA_CContactOperationData> ContactOp(
      const char16_t* target, std::function<void(GUI::CValueContainer&)> fill = {}) {
    // The values must all be in the container before ReadControl, which is why fill runs first; an
    // empty fill leaves a record with just its target.
    auto c = platform::make<GUI::CValueContainer>();
    c->SetValue(u"operation_contact_target", platform::box(platform::String(target)));
    if (fill) fill(*c);
    auto data = std::make_shared<XOBRA_CContactOperationData>(platform::Guid::NewGuid());
    data->ReadControl(c);
    return data;
  }
  static std::shared_ptr<XOBRA_CGroupOperationData> GroupOp(const char16_t* type, const char16_t* src,
                                                           const char16_t* dest) {
    auto c = platform::make<GUI::CValueContainer>();
    // A null argument leaves its key out of the container altogether, which differs from storing
    // an empty string.
    if (type) c->SetValue(u"operation_group_type", platform::box(platform::String(type)));
    if (src) c->SetValue(u"operation_group_srcgroup", platform::box(platform::String(src)));
    if (dest) c->SetValue(u"operation_group_destgroup", platform::box(platform::String(dest)));
    auto data = std::make_shared<XOBRA_CGroupOperationData>(platform::Guid::NewGuid());
    data->ReadControl(c);
    return data;
  }
  std::string LastBody(const std::string& path) {
    // The marker tells a path that was never requested from one requested with an empty body.
    // Later matches overwrite earlier ones, so the newest request wins.
    std::string body = "<none>";
    for (const auto& r : server_.Requests())
      if (r.path == path) body = r.http.body;
    return body;
  }
  static std::string Ok() { return TazuTestServer::Envelope(200, "<data/>"); }
};

TEST_F(TazuThreadBuddyListTest, ContactChangesStoreTheirResultAndReport) {
  ASSERT_TRUE(StartConnected());
  server_.Queue(CQaroRemoveBuddy::kPath, TazuReply::Xml(Ok()));
  // The middle operation is the one that fails, so the test also shows that a refused move does
  // not keep the rename after it from being sent and completed.
  server_.Queue(CQaroMoveBuddy::kPath, TazuReply::Xml(TazuTestServer::Envelope(462)));
  server_.Queue(CQaroSetBuddyAttribute::kPath, TazuReply::Xml(Ok()));

  auto remove = ContactOp(u"bob");
  auto move = ContactOp(u"bob", [](GUI::CValueContainer& c) {
    c.SetValue(u"operation_contact_srcgroup", platform::box(platform::String(u"Old")));
    c.SetValue(u"operation_contact_destgroup", platform::box(platform::String(u"New one")));
  });
  auto rename = ContactOp(u"bob", [](GUI::CValueContainer& c) {
    c.SetValue(u"operation_contact_friendlyname", platform::box(platform::String(u"Bobby")));
  });
  OnThread([&](XOBRA_CTazuIMConnectionThread& t) {
    t.DoRemoveBuddy(remove);
    t.DoMoveBuddy(move);
    t.DoSetBuddyAttribute(rename);
  });
  // Waiting for three reports also guards the indexing below; the reports are expected in the
  // order the operations were started.
  ASSERT_TRUE(PumpUntil([this] { return session_->done.size() == 3; }));
  EXPECT_EQ(session_->done[0], remove);
  EXPECT_EQ(session_->done[1], move);
  EXPECT_EQ(session_->done[2], rename);
  EXPECT_EQ(remove->GetState(), XOBRA_OperationDone);
  EXPECT_EQ(move->GetState(), XOBRA_OperationFailed);
  // The server's status 462 is not passed through: the record carries error code 40 instead.
  EXPECT_EQ(move->GetErrorCode(), 40);
  EXPECT_EQ(rename->GetState(), XOBRA_OperationDone);
  EXPECT_EQ(LastBody(CQaroRemoveBuddy::kPath), "f=xml&aimsid=SID&buddy=bob&allGroups=1");
  // Values are percent-encoded in the body, so the space in "New one" arrives as %20.
  EXPECT_EQ(LastBody(CQaroMoveBuddy::kPath), "f=xml&aimsid=SID&buddy=bob&group=Old&newGroup=New%20one");
  EXPECT_EQ(LastBody(CQaroSetBuddyAttribute::kPath), "f=xml&aimsid=SID&buddy=bob&friendly=Bobby");
}

TEST_F(TazuThreadBuddyListTest, GroupOperationsByKindAndUnknownKindSendsNothing) {
  ASSERT_TRUE(StartConnected());
  server_.Queue(CQaroAddGroup::kPath, TazuReply::Xml(Ok()));
  server_.Queue(CQaroRemoveGroup::kPath, TazuReply::Xml(Ok()));
  server_.Queue(CQaroRenameGroup::kPath,
                TazuReply::Xml(TazuTestServer::Envelope(500, "", "no")));
  auto add = GroupOp(u"operation_group_add", nullptr, u"Family");
  auto remove = GroupOp(u"operation_group_remove", nullptr, u"Work");
  auto rename = GroupOp(u"operation_group_rename", u"Old", u"New");
  auto unknown = GroupOp(u"operation_group_explode", u"Old", u"New");
  // Taken after connecting, so that requests made while the session started do not count towards
  // the three expected below.
  const std::size_t before = server_.RequestCount();
  OnThread([&](XOBRA_CTazuIMConnectionThread& t) {
    // The unknown kind goes first, so a report for it would probably displace add from done[0],
    // and a request for it would break the count.
    t.DoGroupOperation(unknown);
    t.DoGroupOperation(add);
    t.DoGroupOperation(remove);
    t.DoGroupOperation(rename);
  });
  ASSERT_TRUE(PumpUntil([this] { return session_->done.size() == 3; }));
  // PumpUntil stops as soon as three reports are in; the extra time lets a wrongly sent fourth one
  // show up before the size is checked again.
  Pump(ms(50));
  ASSERT_EQ(session_->done.size(), 3u);
  EXPECT_EQ(session_->done[0], add);
  EXPECT_EQ(session_->done[2], rename);
  // Status 500 in the reply envelope becomes error code 63 on the record.
  EXPECT_EQ(rename->GetErrorCode(), 63);
  EXPECT_EQ(server_.RequestCount(), before + 3);
  EXPECT_EQ(LastBody(CQaroAddGroup::kPath), "f=xml&aimsid=SID&group=Family");
  EXPECT_EQ(LastBody(CQaroRemoveGroup::kPath), "f=xml&aimsid=SID&group=Work");
  EXPECT_EQ(LastBody(CQaroRenameGroup::kPath), "f=xml&aimsid=SID&oldGroup=Old&newGroup=New");
}

TEST_F(TazuThreadBuddyListTest, AddAndAuthorizationReportNothing) {
  ASSERT_TRUE(StartConnected());
  // The add is refused on purpose: even a failure must leave session_->done empty, since these
  // calls take plain strings and have no operation record to hand back.
  server_.Queue(CQaroAddBuddy::kPath, TazuReply::Xml(TazuTestServer::Envelope(462)));
  server_.Queue(CQaroRequestAuthorization::kPath, TazuReply::Xml(Ok()));
  server_.Queue(CQaroAuthorizeUser::kPath, TazuReply::Xml(Ok()));
  OnThread([](XOBRA_CTazuIMConnectionThread& t) {
    t.DoAddBuddy(U("bob"), U("Friends"), U(""));
    t.DoRequestAuthorization(U("bob"), U("please"));
    t.DoAuthorizeUser(U("ann"), false);
  });
  // With no report to wait for, a fixed time has to do; it must be long enough for all three
  // requests to reach the server.
  Pump(ms(100));
  EXPECT_TRUE(session_->done.empty());
  // The empty third argument adds no field to the body, while preAuthorized=1 is sent without the
  // caller asking for it.
  EXPECT_EQ(LastBody(CQaroAddBuddy::kPath), "f=xml&aimsid=SID&buddy=bob&group=Friends&preAuthorized=1");
  EXPECT_EQ(LastBody(CQaroRequestAuthorization::kPath), "f=xml&aimsid=SID&t=bob&authorizationMsg=please");
  // The false passed to DoAuthorizeUser is sent as an explicit 0, not left out.
  EXPECT_EQ(LastBody(CQaroAuthorizeUser::kPath), "f=xml&aimsid=SID&t=ann&authorized=0");
}

TEST_F(TazuThreadBuddyListTest, WithoutASessionNothingIsSentOrReported) {
  // A thread that never ran has no session-start result.
  XOBRA_CTazuIMConnectionThread idle(root_.get(), session_, tazu_test::MakeLogin("user", "pw"), U("online"), 0,
                                     options_);
  auto remove = ContactOp(u"bob");
  auto group = GroupOp(u"operation_group_add", nullptr, u"G");
  idle.DoAddBuddy(U("bob"), U("G"), U(""));
  idle.DoRemoveBuddy(remove);
  // One record serves three contact operations, so its state check below covers them all: any of
  // them storing a result would move it from XOBRA_OperationNew.
  idle.DoMoveBuddy(remove);
  idle.DoSetBuddyAttribute(remove);
  idle.DoGroupOperation(group);
  idle.DoRequestAuthorization(U("bob"), U(""));
  idle.DoAuthorizeUser(U("bob"), true);
  Pump(ms(50));
  // Zero can be checked outright, without a baseline, because this test never calls
  // StartConnected.
  EXPECT_EQ(server_.RequestCount(), 0u);
  EXPECT_TRUE(session_->done.empty());
  EXPECT_EQ(remove->GetState(), XOBRA_OperationNew);
  EXPECT_EQ(group->GetState(), XOBRA_OperationNew);
}

}  // namespace
