// Buddy-list and authorization requests against the Tazu test server: the
// bodies written out by hand, the code table of every class, the stop and
// session rules (nothing on the wire) and values that would change a form
// body if sent unencoded.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/tazu/requests/qaro_authorization.h"
#include "core/tazu/requests/qaro_buddy_list_requests.h"
#include "tests/core/tazu/tazu_test_support.h"

namespace {

using tazu_test::N;
using tazu_test::NewStop;
using tazu_test::U;
using velkin_test::TazuReply;
using velkin_test::TazuTestServer;

// Shares one test server and one session between the tests' requests. The session's id is set by
// hand, so no login exchange is needed, and "sid1" is what the expected bodies contain.
class QaroBuddyListRequestsTest : public ::testing::Test {
 protected:
  QaroBuddyListRequestsTest() : session_(nullptr) { session_.aimsid = U("sid1"); }

  std::shared_ptr<XOBRA_CTazuLogin> Login() { return tazu_test::MakeLogin("me", "pw"); }
  // The smallest answer these requests accept: the data element may be empty but, as the code
  // table shows, it may not be absent.
  static std::string Data() { return TazuTestServer::Envelope(200, "<data/>"); }

  // Runs `request` against an accepting server; the one body it sent.
  std::string BodyOf(CQaroBuddyListRequestBase& request, const std::string& path) {
    server_.Queue(path, TazuReply::Xml(Data()));
    // Counted beforehand because a test may call this helper several times, and the check below
    // must cover just the request made now.
    const std::size_t before = server_.RequestCount();
    EXPECT_EQ(request.Execute(), 0);
    auto requests = server_.Requests();
    // Returns a marker instead of reading the last element of a list that may be empty. The
    // caller's comparison then fails with a readable text.
    if (requests.size() != before + 1) return "<no request>";
    const auto& last = requests.back();
    EXPECT_EQ(last.method, "POST");
    // These calls go over plain HTTP and, as checked below, without a signature; the session id in
    // the body is what identifies the user.
    EXPECT_FALSE(last.secure);
    EXPECT_EQ(last.path, path);
    EXPECT_EQ(last.http.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(last.HasParam("sig_sha256"));
    return last.http.body;
  }

  tazu_test::TazuServerFixture fixture_;
  TazuTestServer& server_ = fixture_.Server();
  // Requests are given this object's address, so it has to outlive them. As a fixture member it
  // does, since the requests are local to the test bodies.
  CQaroStartSessionResult session_;
};

// Compares whole bodies as text, so the order of the parameters and their encoding are fixed along
// with their values.
TEST_F(QaroBuddyListRequestsTest, BodiesOfTheSevenRequests) {
  const XOBRA_CString group = U("My friends \xD0\x96");  // "My friends Ж"
  // A blank becomes %20 and not a plus sign, and the Cyrillic letter becomes its two UTF-8 bytes,
  // D0 and 96.
  const std::string encodedGroup = "My%20friends%20%D0%96";

  // An empty message leaves authorizationMsg out altogether, while preAuthorized is sent either
  // way.
  CQaroAddBuddy add(NewStop(), Login(), &session_, U("bob"), group, U(""));
  EXPECT_EQ(BodyOf(add, "/buddylist/addBuddy"),
            "f=xml&aimsid=sid1&buddy=bob&group=" + encodedGroup + "&preAuthorized=1");
  CQaroAddBuddy addWithMessage(NewStop(), Login(), &session_, U("bob"), U("G"), U("hi there"));
  EXPECT_EQ(BodyOf(addWithMessage, "/buddylist/addBuddy"),
            "f=xml&aimsid=sid1&buddy=bob&group=G&authorizationMsg=hi%20there&preAuthorized=1");

  // No group is named: allGroups=1 asks for the removal from every group at once.
  CQaroRemoveBuddy remove(NewStop(), Login(), &session_, U("bob"));
  EXPECT_EQ(BodyOf(remove, "/buddylist/removeBuddy"), "f=xml&aimsid=sid1&buddy=bob&allGroups=1");

  CQaroMoveBuddy move(NewStop(), Login(), &session_, U("bob"), U("Old one"), group);
  EXPECT_EQ(BodyOf(move, "/buddylist/moveBuddy"),
            "f=xml&aimsid=sid1&buddy=bob&group=Old%20one&newGroup=" + encodedGroup);

  CQaroAddGroup addGroup(NewStop(), Login(), &session_, group);
  EXPECT_EQ(BodyOf(addGroup, "/buddylist/addGroup"), "f=xml&aimsid=sid1&group=" + encodedGroup);
  CQaroRemoveGroup removeGroup(NewStop(), Login(), &session_, U("Work"));
  EXPECT_EQ(BodyOf(removeGroup, "/buddylist/removeGroup"), "f=xml&aimsid=sid1&group=Work");
  // The constructor takes the new name first; the old one is sent first.
  CQaroRenameGroup rename(NewStop(), Login(), &session_, U("New"), U("Old"));
  EXPECT_EQ(BodyOf(rename, "/buddylist/renameGroup"), "f=xml&aimsid=sid1&oldGroup=Old&newGroup=New");
}

// A name and phones are alternatives. If the name is not empty it is sent alone and the phones are
// ignored; otherwise each phone becomes a parameter chosen by its kind.
TEST_F(QaroBuddyListRequestsTest, BuddyAttributeSendsTheNameOrThePhones) {
  const CQaroSetBuddyAttribute::PhoneList phones = {{3, U("+7 495")}, {0, U("111")}, {7, U("999")}};
  CQaroSetBuddyAttribute named(NewStop(), Login(), &session_, U("bob"), U("Bobby B"), phones);
  EXPECT_EQ(BodyOf(named, "/buddylist/setBuddyAttribute"), "f=xml&aimsid=sid1&buddy=bob&friendly=Bobby%20B");

  // The list's order is kept, so kind 3 comes before kind 0, and the entry of kind 7 is left out
  // because it has no parameter. The plus sign travels as %2B, since a bare one would be read as a
  // blank in a form body.
  CQaroSetBuddyAttribute numbered(NewStop(), Login(), &session_, U("bob"), U(""), phones);
  EXPECT_EQ(BodyOf(numbered, "/buddylist/setBuddyAttribute"),
            "f=xml&aimsid=sid1&buddy=bob&phoneNumber=%2B7%20495&smsNumber=111");

  // Kinds 2 and 4 share a parameter name, so otherNumber appears three times, once per entry and
  // not merged. Kind -1 is skipped.
  const CQaroSetBuddyAttribute::PhoneList all = {{0, U("0")}, {1, U("1")}, {2, U("2")},
                                                 {3, U("3")}, {4, U("4")}, {2, U("5")}, {-1, U("6")}};
  CQaroSetBuddyAttribute every(NewStop(), Login(), &session_, U("bob"), U(""), all);
  EXPECT_EQ(BodyOf(every, "/buddylist/setBuddyAttribute"),
            "f=xml&aimsid=sid1&buddy=bob&smsNumber=0&workNumber=1&otherNumber=2&phoneNumber=3&otherNumber=4"
            "&otherNumber=5");

  // With neither name nor phones the request is still sent and carries only the buddy.
  CQaroSetBuddyAttribute nothing(NewStop(), Login(), &session_, U("bob"), U(""), {});
  EXPECT_EQ(BodyOf(nothing, "/buddylist/setBuddyAttribute"), "f=xml&aimsid=sid1&buddy=bob");
}

TEST_F(QaroBuddyListRequestsTest, AuthorizationBodies) {
  // Unlike when adding a buddy, an empty message is sent here as an empty parameter.
  CQaroRequestAuthorization empty(NewStop(), Login(), &session_, U("bob"), U(""));
  EXPECT_EQ(BodyOf(empty, "/buddylist/requestAuthorization"), "f=xml&aimsid=sid1&t=bob&authorizationMsg=");
  CQaroRequestAuthorization message(NewStop(), Login(), &session_, U("bob"), U("add me \xD1\x8F"));
  EXPECT_EQ(BodyOf(message, "/buddylist/requestAuthorization"),
            "f=xml&aimsid=sid1&t=bob&authorizationMsg=add%20me%20%D1%8F");
  CQaroAuthorizeUser grant(NewStop(), Login(), &session_, U("bob"), true);
  EXPECT_EQ(BodyOf(grant, "/buddylist/authorizeUser"), "f=xml&aimsid=sid1&t=bob&authorized=1");
  CQaroAuthorizeUser refuse(NewStop(), Login(), &session_, U("bob"), false);
  EXPECT_EQ(BodyOf(refuse, "/buddylist/authorizeUser"), "f=xml&aimsid=sid1&t=bob&authorized=0");
}

// Uses logins and a session id that contain form separators. Each must arrive as one value and
// must not split into extra parameters.
TEST_F(QaroBuddyListRequestsTest, LoginsThatWouldChangeTheBodyTravelEncoded) {
  session_.aimsid = U("s&d=1");
  // Sent as it stands, this login would put a second allGroups, with the value 0, ahead of the
  // real one.
  CQaroRemoveBuddy remove(NewStop(), Login(), &session_, U("a&allGroups=0+b@x.ru"));
  EXPECT_EQ(BodyOf(remove, "/buddylist/removeBuddy"),
            "f=xml&aimsid=s%26d%3D1&buddy=a%26allGroups%3D0%2Bb%40x.ru&allGroups=1");
  const auto last = server_.Requests().back();
  // Decoding gives back the exact login, including the plus sign, which shows that the encoding
  // loses nothing.
  EXPECT_EQ(last.Decoded("buddy"), "a&allGroups=0+b@x.ru");
  EXPECT_EQ(last.Decoded("aimsid"), "s&d=1");
  // The same check where it matters most: a refusal must not gain an authorized=1 from the login's
  // text.
  CQaroAuthorizeUser grant(NewStop(), Login(), &session_, U("x&authorized=1"), false);
  EXPECT_EQ(BodyOf(grant, "/buddylist/authorizeUser"),
            "f=xml&aimsid=s%26d%3D1&t=x%26authorized%3D1&authorized=0");
}

// The status reading: one row per answer, the code of each class.
TEST_F(QaroBuddyListRequestsTest, CodeTableOfEveryClass) {
  // Holds a function that makes the request instead of the request itself, so each answer meets a
  // new object with no error text left from the one before.
  struct Request {
    const char* path;
    int busy;  // status 462; any other status gives busy + 1
    std::function<std::unique_ptr<CQaroBuddyListRequestBase>()> make;
  };
  auto stop = NewStop();
  // The functions capture local variables by reference, so this table must not outlive the test
  // body.
  const std::vector<Request> requests = {
      {CQaroAddBuddy::kPath, 18,
       [&] { return std::make_unique<CQaroAddBuddy>(stop, Login(), &session_, U("b"), U("g"), U("")); }},
      {CQaroRemoveBuddy::kPath, 20,
       [&] { return std::make_unique<CQaroRemoveBuddy>(stop, Login(), &session_, U("b")); }},
      {CQaroMoveBuddy::kPath, 40,
       [&] { return std::make_unique<CQaroMoveBuddy>(stop, Login(), &session_, U("b"), U("g"), U("h")); }},
      {CQaroSetBuddyAttribute::kPath, 42,
       [&] { return std::make_unique<CQaroSetBuddyAttribute>(stop, Login(), &session_, U("b"), U("n"),
                                                             CQaroSetBuddyAttribute::PhoneList{}); }},
      {CQaroAddGroup::kPath, 58, [&] { return std::make_unique<CQaroAddGroup>(stop, Login(), &session_, U("g")); }},
      {CQaroRemoveGroup::kPath, 60,
       [&] { return std::make_unique<CQaroRemoveGroup>(stop, Login(), &session_, U("g")); }},
      {CQaroRenameGroup::kPath, 62,
       [&] { return std::make_unique<CQaroRenameGroup>(stop, Login(), &session_, U("n"), U("o")); }},
      {CQaroRequestAuthorization::kPath, 22,
       [&] { return std::make_unique<CQaroRequestAuthorization>(stop, Login(), &session_, U("b"), U("m")); }},
      {CQaroAuthorizeUser::kPath, 24,
       [&] { return std::make_unique<CQaroAuthorizeUser>(stop, Login(), &session_, U("b"), true); }},
  };
  // The two negative codes stand for results that differ by class and are replaced in the loop;
  // the other values are the same for all classes.
  struct Answer {
    TazuReply reply;
    int code;  // -100: busy, -101: busy + 1
    const char* errorText;
  };
  // Status 401 gives 6 in every class, so an expired session can be handled in one place. A 404
  // gives 2 even with a well-formed envelope, because the body is not read after an HTTP failure.
  const std::vector<Answer> answers = {
      {TazuReply::Xml(TazuTestServer::Envelope(200, "<data><x>1</x></data>")), 0, ""},
      {TazuReply::Xml(TazuTestServer::Envelope(200, "<data/>")), 0, ""},
      {TazuReply::Xml(TazuTestServer::Envelope(200)), 3, ""},
      {TazuReply::Xml(TazuTestServer::Envelope(401, "", "expired")), 6, "expired"},
      {TazuReply::Xml(TazuTestServer::Envelope(401)), 6, ""},
      {TazuReply::Xml(TazuTestServer::Envelope(462, "", "busy")), -100, "busy"},
      {TazuReply::Xml(TazuTestServer::Envelope(500, "", "oops")), -101, "oops statusCode = 500"},
      {TazuReply::Xml(TazuTestServer::Envelope(460)), -101, ""},
      {TazuReply::Xml("<response><statusCode>abc</statusCode><statusText>t</statusText></response>"), -101,
       "t statusCode = abc"},
      {TazuReply::Xml("<answer><statusCode>200</statusCode><data/></answer>"), 3, ""},
      {TazuReply::Xml("<response><data/></response>"), 3, ""},
      {TazuReply::Xml("not xml"), 3, ""},
      {TazuReply::Http(404, Data()), 2, ""},
      {TazuReply::Http(500), 2, ""},
      {TazuReply::Drop(), 1, ""},
  };
  for (const Request& r : requests) {
    for (const Answer& a : answers) {
      server_.Queue(r.path, a.reply);
      auto request = r.make();
      // For addBuddy, whose busy code is 18, status 462 gives 18 and status 500 gives 19; for
      // authorizeUser the pair is 24 and 25.
      const int expected = a.code == -100 ? r.busy : a.code == -101 ? r.busy + 1 : a.code;
      EXPECT_EQ(request->Execute(), expected) << r.path << " " << a.reply.body;
      EXPECT_EQ(N(request->GetErrorText()), a.errorText) << r.path << " " << a.reply.body;
      // These classes keep no error records, not even for HTTP failures or dropped connections;
      // the result and the error text are all a caller gets.
      EXPECT_FALSE(request->GetLastError()) << r.path;
    }
  }
}

// Covers both reasons for not sending, a stop set beforehand and a missing session, each with one
// buddy-list request and one authorization request. The result is -1 in both cases, so a caller
// cannot tell them apart by it.
TEST_F(QaroBuddyListRequestsTest, StoppedOrWithoutSessionNothingIsSent) {
  auto stop = NewStop();
  stop->Set();
  CQaroRemoveGroup stopped(stop, Login(), &session_, U("g"));
  EXPECT_EQ(stopped.Execute(), -1);
  CQaroAuthorizeUser stoppedAuth(stop, Login(), &session_, U("b"), true);
  EXPECT_EQ(stoppedAuth.Execute(), -1);
  CQaroAddBuddy noSession(NewStop(), Login(), nullptr, U("b"), U("g"), U(""));
  EXPECT_EQ(noSession.Execute(), -1);
  CQaroRequestAuthorization noSessionAuth(NewStop(), Login(), nullptr, U("b"), U(""));
  EXPECT_EQ(noSessionAuth.Execute(), -1);
  // The server belongs to this test's own fixture, so the zero covers all four calls above.
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// Needs no fixture because the lookup is static and sends nothing.
TEST(QaroBuddyListPhoneTable, KindsAndTheirParameters) {
  EXPECT_STREQ(CQaroSetBuddyAttribute::PhoneParam(0), "smsNumber");
  EXPECT_STREQ(CQaroSetBuddyAttribute::PhoneParam(1), "workNumber");
  EXPECT_STREQ(CQaroSetBuddyAttribute::PhoneParam(2), "otherNumber");
  EXPECT_STREQ(CQaroSetBuddyAttribute::PhoneParam(3), "phoneNumber");
  EXPECT_STREQ(CQaroSetBuddyAttribute::PhoneParam(4), "otherNumber");
  // Kinds outside 0 to 4 have no name. This null is what marks a phone to be left out, as with
  // kinds 7 and -1 in the bodies above.
  EXPECT_EQ(CQaroSetBuddyAttribute::PhoneParam(5), nullptr);
  EXPECT_EQ(CQaroSetBuddyAttribute::PhoneParam(-1), nullptr);
}

}  // namespace
