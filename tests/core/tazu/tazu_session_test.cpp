// The Tazu session's core against the Tazu test server: the tables, the
// background presence (SendStatus, ValidateSession) on the calling thread,
// the connection through its thread (counters, status changes, suspend and
// resume, logout), the restored state without a cache, avatar addresses and
// the signed profile link. Requests on the wire are compared with bodies
// written out by hand; the link's signature is recomputed here with
// OpenSSL's HMAC.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/dispatcher/logins/im_session_factory.h"
#include "core/dispatcher/requests/url_operation_data.h"
#include "core/model/operation/base_operation_data.h"
#include "core/runtime/concurrency/message_executor.h"
#include "core/runtime/concurrency/message_queue.h"
#include "core/tazu/requests/qaro_permit_deny.h"
#include "core/tazu/requests/qaro_presence.h"
#include "core/tazu/requests/qaro_session_upkeep.h"
#include "core/tazu/tazu_im.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "tests/core/tazu/tazu_session_harness.h"

namespace tazu_session_test {
namespace {

using namespace std::chrono_literals;
using tazu_test::N;
using tazu_test::U;
using tazu_test::Data;
using tazu_test::Int;
using velkin_test::TazuReply;
using velkin_test::TazuTestServer;
using tazu_test::Container;

std::u16string Str(const Container& c, const char16_t* key) {
  if (!c) return u"<none>";
  auto v = platform::try_unbox<platform::String>(c->GetValue(platform::String(key)));
  return v ? std::u16string(v->View()) : u"<none>";
}
// Both keys begin with "alice", the login that the harness's Login() puts into its record. If that
// login changes, these keys must change too, or the tests will seed and read entries the session
// doesn't use.
constexpr const char16_t* kRequestedKey = u"alice###tazulast_requested_status";
constexpr const char16_t* kBgKey = u"alice###tazulast_background_task_status";

// Adds a profile address and two more server replies to the session harness. A test that needs
// other options must set options_ before MakeSession, because that is where they are handed to the
// session. Several tests depend on whether the session has already loaded its requested status, so
// the order of their calls matters.
class TazuSessionTest : public tazu_test::TazuSessionHarness<> {
 protected:
  void SetUp() override {
    TazuSessionHarness::SetUp();
    // The base SetUp can skip the test and return, but that ends only the base function, so the
    // skip is checked again here before more setup runs.
    if (IsSkipped()) return;
    options_.profileUrl = u"http://profile.test";
    // The harness already answers setState. These two replies let microblog and push parameter
    // requests succeed as well.
    server_.SetReply(CQaroSetStatus::kPath, TazuReply::Xml(Data("")));
    server_.SetReply(CQaroSetSessionParam::kPath, TazuReply::Xml(Data("")));
  }

  // Writes the setting behind the session's back, so the session's requested status stays
  // unloaded. SendStatus and ValidateSession depend on that, as they refuse once it is loaded.
  void StoreRequested(std::int32_t code) {
    settings_->SetValue(platform::String(kRequestedKey), platform::box(code));
  }
  // Reads back the status stored by a background send. An empty optional means nothing is stored,
  // which differs from a stored code 0.
  std::optional<std::int32_t> StoredBg() {
    return platform::try_unbox<std::int32_t>(settings_->GetValue(platform::String(kBgKey)));
  }

  // Connects with the stored session; true once the session is online. The
  // first long poll answers, so the thread reports the stream as answered.
  bool ConnectOnline(std::int32_t status = XOBRA_CIMUserStatus::kOnline) { return ConnectWith(status); }
};

// ---- tables ----

TEST(TazuSessionTables, PresenceWordsBothWays) {
  // Codes without a word of their own, here 0, 5 to 8 and -1, are sent as "online". The mapping
  // therefore doesn't round-trip: 0 goes out as "online", and "online" reads back as 6.
  const std::vector<std::pair<std::int32_t, std::u16string>> sent = {
      {0, u"online"}, {1, u"offline"}, {2, u"na"},     {3, u"away"},   {4, u"invisible"},
      {5, u"online"}, {6, u"online"},  {7, u"online"}, {8, u"online"}, {-1, u"online"}};
  for (const auto& [status, word] : sent) {
    EXPECT_EQ(XOBRA_CTazuIM::PresenceStateFromStatus(status).View(), word) << status;
  }
  // Words are matched with case: "away" gives 3, but "AWAY" falls through to 6 like any word not
  // in the table. "unknown" is a word of its own and gives 0, not the fallback.
  const std::vector<std::pair<std::u16string, std::int32_t>> read = {
      {u"online", 6}, {u"invisible", 4}, {u"away", 3}, {u"offline", 1},  {u"na", 2},
      {u"unknown", 0}, {u"Online", 6},   {u"", 6},     {u"mobile", 6},   {u"AWAY", 6}};
  for (const auto& [word, status] : read) {
    EXPECT_EQ(XOBRA_CTazuIM::StatusFromPresenceState(XOBRA_CString(word)), status);
  }
  EXPECT_EQ(XOBRA_CTazuIM::StatusFromOnlineFlag(true), 6);
  EXPECT_EQ(XOBRA_CTazuIM::StatusFromOnlineFlag(false), 1);
}

TEST(TazuSessionTables, ServiceTypes) {
  // Case matters here too: "Brelloc" gives 7, while "brelloc" is not recognised and gets the
  // fallback 5, the same as an empty name or "jabber".
  const std::vector<std::pair<std::u16string, std::int32_t>> networks = {
      {u"facebook", 2}, {u"gtalk", 3}, {u"Brelloc", 7}, {u"brelloc", 5}, {u"studivz", 4},
      {u"sorvani", 6},  {u"", 5},      {u"jabber", 5}};
  for (const auto& [name, service] : networks) {
    EXPECT_EQ(XOBRA_CTazuIM::ServiceTypeOfNetwork(XOBRA_CString(name)), service);
  }

  XOBRA_TazuSessionOptions options;
  options.portalMailDomains = {u"velkin.net", u"inbox.velkin.net"};
  // Null login, dispatcher and queue are enough here, since the lookup needs just the presence and
  // the mail domains from the options.
  XOBRA_CTazuIM session(nullptr, nullptr, nullptr, options);
  EXPECT_EQ(session.ServiceTypeOfPresence(nullptr), 0);
  struct Case {
    const char* userType;
    const char* service;
    const char* aimId;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"aim", "", "x", 5},          {"aim", "facebook", "x", 2},      {"imserv", "gtalk", "x", 3},
      {"tazu", "facebook", "x", 0}, {"sms", "", "+123", 10},          {"interop", "", "a#ext", 8},
      {"interop", "", "#ext", 5},   {"interop", "", "bob@velkin.net", 1},
      {"interop", "", "bob@inbox.velkin.net", 1}, {"interop", "", "bob@other.net", 5},
      {"interop", "", "bob@VELKIN.NET", 5}, {"", "", "x", 0},         {"icq", "", "x", 0},
  };
  for (const Case& c : cases) {
    qarotype::Presence presence;
    presence.userType = U(c.userType);
    presence.service = U(c.service);
    presence.aimId = U(c.aimId);
    EXPECT_EQ(session.ServiceTypeOfPresence(&presence), c.expected) << c.userType << " " << c.aimId;
  }
}

TEST(TazuSessionTables, ReadOptionsSplitsTheDomainSetting) {
  auto settings = std::make_shared<velkin_test::MapSettings>();
  // Puts the empty in-memory settings where the option reader looks, for as long as the slot
  // lives. The first two checks therefore see the built-in defaults, and the later ones see the
  // texts set below.
  velkin_test::ScopedSettingsSlot slot(settings);
  EXPECT_EQ(XOBRA_ReadTazuSessionOptions().portalMailDomains.size(), 5u);
  EXPECT_EQ(N(XOBRA_ReadTazuSessionOptions().profileUrl), "https://www.tazu.net");
  // Entries are split at commas and trimmed, and blank ones are dropped, so these three pieces
  // leave two domains, "a.test" and "b.test".
  settings->SetText(QaroSettingsKeys::kPortalMailDomains, " a.test, ,b.test");
  // Both trailing slashes must go, not just one, because paths are appended to this address later.
  settings->SetText(QaroSettingsKeys::kProfileUrl, "http://p.test//");
  const XOBRA_TazuSessionOptions options = XOBRA_ReadTazuSessionOptions();
  ASSERT_EQ(options.portalMailDomains.size(), 2u);
  EXPECT_EQ(N(options.portalMailDomains[0]), "a.test");
  EXPECT_EQ(N(options.portalMailDomains[1]), "b.test");
  EXPECT_EQ(N(options.profileUrl), "http://p.test");
}

TEST(TazuSessionTables, FeaturesFromCapabilities) {
  // Builds capability records from plain hex strings, so each check below reads as a list of
  // values and the expected bits.
  auto caps = [](std::vector<std::string> values) {
    std::vector<qarotype::Capability> out;
    for (const auto& v : values) {
      qarotype::Capability c;
      c.value = U(v);
      out.push_back(c);
    }
    return out;
  };
  EXPECT_EQ(XOBRA_CTazuIM::FeaturesFromCapabilities({}), 0u);
  EXPECT_EQ(XOBRA_CTazuIM::FeaturesFromCapabilities(caps({"094613504c7f11d18222444553540000"})), 0x80u);
  EXPECT_EQ(XOBRA_CTazuIM::FeaturesFromCapabilities(caps({"094613514c7f11d18222444553540000"})), 0x01u);
  // The flags are combined with OR: the first value appears twice in different case and still
  // gives one 0x80, the other known value adds 0x01, and the unrecognised one adds nothing, which
  // makes 0x81.
  EXPECT_EQ(XOBRA_CTazuIM::FeaturesFromCapabilities(
                caps({"094613504C7F11D18222444553540000", "094613504c7f11d18222444553540000",
                      "094613514C7F11D18222444553540000", "8eec67ce70d041009409a7c1602a5c84"})),
            0x81u);
  EXPECT_EQ(XOBRA_CTazuIM::FeaturesFromCapabilities(caps({"8eec67ce70d041009409a7c1602a5c84", ""})), 0u);
}

TEST(TazuSessionTables, GroupKeysAndStatusRecords) {
  // The keys are turned into strings so that their text is compared and not the addresses of the
  // arrays.
  EXPECT_EQ(std::u16string(XOBRA_CTazuIM::kTemporaryGroupKey), std::u16string(XOBRA_CIM::kNotInListGroupKey));
  EXPECT_EQ(std::u16string(XOBRA_CTazuIM::kIgnoreGroupKey), std::u16string(XOBRA_CIM::kIgnoreGroupKey));
  EXPECT_EQ(std::u16string(XOBRA_CTazuIM::kSuggestionGroupKey), std::u16string(XOBRA_CIM::kSuggestGroupKey));
  auto session = std::make_shared<XOBRA_CTazuIM>(nullptr, nullptr, nullptr, XOBRA_TazuSessionOptions{});
  auto status = session->CreateUserStatus(3);
  EXPECT_EQ(status->GetCode(), 3);
  EXPECT_TRUE(status->GetTitle().IsEmpty());
  auto contact = session->CreateContact(status);
  ASSERT_TRUE(contact);
  // The contact must hold the very status object it was given, as this compares pointers and not
  // codes.
  EXPECT_EQ(contact->GetStatus(), status);
  EXPECT_FALSE(session->GetLoginData());
}

// ---- background presence ----

TEST_F(TazuSessionTest, SendStatusAwayRunsSetStateOnTheCallingThread) {
  MakeSession(Login());
  // Seeded after the session is made, so the session has to read the stored status when SendStatus
  // runs and not when it is constructed.
  StoreRequested(6);
  session_->GetMicroblog()->SetText(U("busy & happy"));
  XOBRA_EVENT stop = tazu_test::NewStop();
  EXPECT_TRUE(session_->SendStatus(XOBRA_CTazuIM::kUserAway, stop));

  // No root messages are pumped before this check: the request must already have been made by the
  // time SendStatus returns.
  const auto requests = Of("/presence/setState");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_FALSE(requests[0].secure);
  // The status text is kept by the request but never sent.
  EXPECT_EQ(requests[0].http.body, "f=xml&aimsid=SID-1&view=away");
  // A successful send leaves its mark in two places: the background setting holds 3, the code of
  // "away", and the requested status record changes from the stored 6 to 3.
  EXPECT_EQ(StoredBg(), 3);
  ASSERT_TRUE(session_->GetRequestedStatusRecord());
  EXPECT_EQ(session_->GetRequestedStatusRecord()->GetCode(), 3);
  // The requested status is loaded now: a second call does nothing.
  EXPECT_FALSE(session_->SendStatus(XOBRA_CTazuIM::kUserBack, stop));
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(TazuSessionTest, SendStatusKinds) {
  struct Case {
    std::int32_t requested;  // -1: nothing stored (online)
    std::int32_t change;
    bool arm;
    const char* sentView;  // nullptr: nothing sent
  };
  // Change 0 sends "away" when the requested status is online or away, and nothing when it is
  // invisible (4) or offline (1). Change 1 sends the requested status itself, so 3 gives "away"
  // and 2 gives "na", again with nothing for 4 and 1. With armPackage set, change 0 is suppressed
  // but change 1 still goes out. Other change values send nothing.
  const Case cases[] = {
      {-1, 0, false, "away"},     {6, 0, false, "away"},       {3, 0, false, "away"},
      {4, 0, false, nullptr},     {1, 0, false, nullptr},      {6, 0, true, nullptr},
      {6, 1, false, "online"},    {6, 1, true, "online"},      {3, 1, false, "away"},
      {2, 1, false, "na"},        {4, 1, false, nullptr},      {1, 1, false, nullptr},
      {6, 2, false, nullptr},     {6, -1, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.requested) + " change " + std::to_string(c.change) + (c.arm ? " arm" : ""));
    // A null value stands for no stored status, which the session treats as online. Both settings
    // are rewritten for each case so that nothing carries over from the one before.
    settings_->SetValue(platform::String(kRequestedKey),
                        c.requested < 0 ? nullptr : platform::box(std::int32_t{c.requested}));
    settings_->SetValue(platform::String(kBgKey), nullptr);
    options_.armPackage = c.arm;
    // Every case needs a new session: one that has already loaded its requested status refuses the
    // call, and armPackage is passed in when the session is made.
    MakeSession(Login());
    // The server keeps the requests of earlier cases, so the check is for growth by exactly one,
    // and back() is then this case's request.
    const std::size_t before = Of("/presence/setState").size();
    XOBRA_EVENT stop = tazu_test::NewStop();
    const bool sent = session_->SendStatus(c.change, stop);
    const auto after = Of("/presence/setState");
    EXPECT_EQ(sent, c.sentView != nullptr);
    if (c.sentView) {
      ASSERT_EQ(after.size(), before + 1);
      EXPECT_EQ(after.back().http.body, std::string("f=xml&aimsid=SID-1&view=") + c.sentView);
      // The stored code is the one the sent word reads back as, for example 3 for "away" and 6 for
      // "online".
      EXPECT_EQ(StoredBg(), XOBRA_CTazuIM::StatusFromPresenceState(U(c.sentView)));
    } else {
      EXPECT_EQ(after.size(), before);
      EXPECT_FALSE(StoredBg());
    }
    session_.reset();
  }
}

TEST_F(TazuSessionTest, FailedSendStatusKeepsThePreviouslyRequestedStatus) {
  // The server does answer here, but its envelope carries status 462. This covers a refused
  // request, as opposed to the dropped connection in the next test.
  server_.SetReply(CQaroSetState::kPath, TazuReply::Xml(TazuTestServer::Envelope(462, "", "busy")));
  MakeSession(Login());
  StoreRequested(6);
  // A value different from "away" is stored beforehand, so a failed send that wrote 3 anyway would
  // show up in the last check.
  settings_->SetValue(platform::String(kBgKey), platform::box(std::int32_t{6}));
  XOBRA_EVENT stop = tazu_test::NewStop();
  EXPECT_FALSE(session_->SendStatus(XOBRA_CTazuIM::kUserAway, stop));
  // One request exactly: a refused status is not sent again.
  EXPECT_EQ(Of("/presence/setState").size(), 1u);
  ASSERT_TRUE(session_->GetRequestedStatusRecord());
  EXPECT_EQ(session_->GetRequestedStatusRecord()->GetCode(), 6);
  EXPECT_EQ(StoredBg(), 6);
}

TEST_F(TazuSessionTest, SendStatusStoppedOrUnreachableAnswersZero) {
  MakeSession(Login());
  StoreRequested(6);
  XOBRA_EVENT stop = tazu_test::NewStop();
  // The event is set before the call, so the session must notice it before sending anything. The
  // total request count of 0 covers all paths.
  stop->Set();
  EXPECT_FALSE(session_->SendStatus(XOBRA_CTazuIM::kUserAway, stop));
  EXPECT_EQ(server_.RequestCount(), 0u);

  server_.SetReply(CQaroSetState::kPath, TazuReply::Drop());
  // A new session is made so that nothing the stopped call left in the old one can be the reason
  // for this refusal.
  MakeSession(Login());
  XOBRA_EVENT running = tazu_test::NewStop();
  EXPECT_FALSE(session_->SendStatus(XOBRA_CTazuIM::kUserAway, running));
  EXPECT_FALSE(StoredBg());
}

TEST_F(TazuSessionTest, ValidateSession) {
  // Queued replies are used up in order, one per request, so the first call sees 200 and answers
  // true, and the second sees 440 and answers false.
  server_.Queue(CQaroValidateSid::kPath, TazuReply::Xml(TazuTestServer::Envelope(200)));
  server_.Queue(CQaroValidateSid::kPath, TazuReply::Xml(TazuTestServer::Envelope(440, "", "gone")));
  // The blank in the id shows that it is percent-encoded in the body, as "SID%202".
  MakeSession(Login("SID 2"));
  XOBRA_EVENT stop = tazu_test::NewStop();
  EXPECT_TRUE(session_->ValidateSession(stop));
  // This second call still reaches the server, so validating does not itself load the requested
  // status. If it did, the session would refuse here without asking.
  EXPECT_FALSE(session_->ValidateSession(stop));
  const auto requests = Of("/aim/validateSid");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].http.body, "f=xml&aimsid=SID%202");

  // A session whose requested status is loaded (a GUI session) does not ask.
  StoreRequested(6);
  session_->GetRequestedStatus();
  EXPECT_FALSE(session_->ValidateSession(stop));
  EXPECT_EQ(Of("/aim/validateSid").size(), 2u);
}

TEST_F(TazuSessionTest, BackgroundOperationsRefuseWhileConnected) {
  ASSERT_TRUE(ConnectOnline());
  XOBRA_EVENT stop = tazu_test::NewStop();
  // Even with the requested status cleared, a connected session refuses.
  session_->SetRequestedStatus(nullptr);
  // A false result could also come from a request that failed, so the request lists are checked as
  // well to show that nothing was sent.
  EXPECT_FALSE(session_->SendStatus(XOBRA_CTazuIM::kUserAway, stop));
  EXPECT_FALSE(session_->ValidateSession(stop));
  EXPECT_TRUE(Of("/aim/validateSid").empty());
  EXPECT_TRUE(Of("/presence/setState").empty());
}

// ---- the connection ----

TEST_F(TazuSessionTest, ConnectingCountsTheLoginAndReportsOnline) {
  ASSERT_TRUE(ConnectOnline());
  EXPECT_EQ(settings_->counters["51"], 1);
  ASSERT_FALSE(settings_->sends.empty());
  // The statistics are offered for sending without force.
  EXPECT_FALSE(settings_->sends.back());
  EXPECT_TRUE(session_->IsConnected());
  EXPECT_EQ(session_->GetErrorCode(), XOBRA_CIM::kErrorNone);
  // The first self status is "connecting", the last one online.
  const auto statuses = dispatcher_.Of("self_status");
  // ConnectOnline returned after an online report, and the connecting one came before it, so there
  // are at least two.
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(Int(statuses.front(), u"status_id"), XOBRA_CIMUserStatus::kConnecting);
  // The login applies the requested status on the server.
  ASSERT_TRUE(PumpUntil(Requested("/presence/setState")));
  EXPECT_EQ(Of("/presence/setState")[0].http.body, "f=xml&aimsid=SID-1&view=online");
  EXPECT_EQ(Of(CQaroGetPermitDeny::kPath).size(), 1u);
}

TEST_F(TazuSessionTest, ThreadStartsWithTheRequestedStatusWord) {
  // These replies serve the full login: the first gives the token T2, the second the session id S9
  // and the address of its event stream.
  server_.SetReply("/auth/clientLogin",
                   TazuReply::Xml(Data("<token><a>T2</a></token><sessionSecret>s2</sessionSecret>"
                                       "<hostTime>1700000000</hostTime>")));
  server_.SetReply("/aim/startSession",
                   TazuReply::Xml(Data("<aimsid>S9</aimsid><fetchBaseURL>" + FetchUrl("S9") +
                                       "</fetchBaseURL><wellKnownUrls><webApi>x</webApi></wellKnownUrls>")));
  // MakeLogin is used instead of Login() because that one adds a token and a stored session, with
  // which the thread would not need to start a new one.
  auto login = tazu_test::MakeLogin("alice", "pw");
  MakeSession(login);
  auto requested = std::make_shared<XOBRA_CIMUserStatus>(4, XOBRA_CString(), XOBRA_CString());
  session_->SetRequestedStatus(requested);
  session_->Connect(std::make_shared<XOBRA_CIMUserStatus>(*requested));
  ASSERT_TRUE(PumpUntil(Requested("/aim/startSession")));
  EXPECT_EQ(Of("/aim/startSession")[0].Param("view"), "invisible");
  // Every change of the thread's login record reaches the stored logins,
  // and the session keeps the newest.
  ASSERT_TRUE(PumpUntil([&] {
    // The login record can change more than once on the way, so the wait is for the newest one to
    // carry S9 and not for the first to arrive.
    return !dispatcher_.logins.empty() && N(dispatcher_.logins.back()->GetAimSessionId()) == "S9";
  }));
  EXPECT_EQ(N(session_->GetTazuLogin()->GetToken()), "T2");
  EXPECT_EQ(N(session_->GetTazuLogin()->GetAimSessionId()), "S9");
  // The dispatcher and the session must hold separate objects, so that a later change to one
  // record does not show in the other.
  EXPECT_NE(dispatcher_.logins.back().get(), session_->GetTazuLogin().get());
}

TEST_F(TazuSessionTest, PostedOperationsReachTheServer) {
  ASSERT_TRUE(ConnectOnline());
  // The login sends a setState of its own. Waiting for it first makes the request from ApplyStatus
  // reliably the second, index 1 below.
  ASSERT_TRUE(PumpUntil(Requested("/presence/setState")));

  // True means that the operation was posted to the thread. The request itself follows later,
  // hence the wait after each call.
  EXPECT_TRUE(session_->ApplyStatus(std::make_shared<XOBRA_CIMUserStatus>(3, XOBRA_CString(), XOBRA_CString())));
  ASSERT_TRUE(PumpUntil(Requested("/presence/setState", 2)));
  EXPECT_EQ(Of("/presence/setState")[1].http.body, "f=xml&aimsid=SID-1&view=away");

  EXPECT_TRUE(session_->SetMicroblog(std::make_shared<XOBRA_CMicroblog>(U("at work & home"))));
  ASSERT_TRUE(PumpUntil(Requested("/presence/setStatus")));
  EXPECT_EQ(Of("/presence/setStatus")[0].http.body, "f=xml&aimsid=SID-1&statusMsg=at%20work%20%26%20home");
  EXPECT_EQ(N(session_->GetMicroblog()->GetText()), "at work & home");

  auto params = std::make_shared<XOBRA_PushNotificationParams>();
  // The names are given out of alphabetical order to show that the request keeps the caller's
  // order, "b" before "a", and encodes the values.
  params->emplace_back(U("b"), U("x y"));
  params->emplace_back(U("a"), U("1"));
  EXPECT_TRUE(session_->SetPushNotificationParams(params));
  params->clear();  // the thread works on its own copy
  ASSERT_TRUE(PumpUntil(Requested("/aim/setSessionParam")));
  EXPECT_EQ(Of("/aim/setSessionParam")[0].http.body, "f=xml&aimsid=SID-1&b=x%20y&a=1");

  server_.SetReply("/presence/get", TazuReply::Xml(Data("<groups/>")));
  session_->RefreshContactList();
  ASSERT_TRUE(PumpUntil(Requested("/presence/get")));
  EXPECT_EQ(Of("/presence/get")[0].Param("aimsid"), "SID-1");

  // The session is still connected at this point, so it is the null argument that makes each call
  // fail.
  EXPECT_FALSE(session_->ApplyStatus(nullptr));
  EXPECT_FALSE(session_->SetMicroblog(nullptr));
  EXPECT_FALSE(session_->SetPushNotificationParams(nullptr));
}

TEST_F(TazuSessionTest, NotConnectedOperationsPostNothing) {
  MakeSession(Login());
  EXPECT_FALSE(session_->IsConnected());
  EXPECT_FALSE(session_->ApplyStatus(std::make_shared<XOBRA_CIMUserStatus>(3, XOBRA_CString(), XOBRA_CString())));
  auto blog = std::make_shared<XOBRA_CMicroblog>(U("text"));
  EXPECT_FALSE(session_->SetMicroblog(blog));
  // A refused microblog must not become the session's own, or it would show a text that the server
  // never received.
  EXPECT_NE(session_->GetMicroblog(), blog);
  EXPECT_FALSE(session_->SetPushNotificationParams(std::make_shared<XOBRA_PushNotificationParams>()));
  session_->RefreshContactList();
  session_->StopEventFetch();
  session_->StartEventFetch();
  session_->SendLogout();
  // The last four calls return nothing to check, so time is given for any posted work to surface
  // before the server and the dispatcher are looked at.
  Pump(100ms);
  EXPECT_EQ(server_.RequestCount(), 0u);
  EXPECT_TRUE(dispatcher_.reports.empty());
}

TEST_F(TazuSessionTest, SuspendStopsTheEventStreamAndResumeStartsItAgain) {
  // The stream answers at once and asks for the next fetch 50 ms later, so
  // a running event thread keeps asking.
  server_.SetReply("/aim/fetchEvents",
                   TazuReply::Xml(Data("<fetchBaseURL>" + FetchUrl("SID-1") +
                                       "</fetchBaseURL><timeToNextFetch>50</timeToNextFetch><events/>")));
  ASSERT_TRUE(ConnectOnline());
  // Three fetches show that the stream keeps repeating. Without this, the silence after the stop
  // would prove nothing.
  ASSERT_TRUE(PumpUntil(Requested("/aim/fetchEvents", 3)));
  const std::size_t lists = Of(CQaroGetPermitDeny::kPath).size();
  session_->StopEventFetch();
  // A fetch already under way may still arrive after the stop, so the count is taken once things
  // have settled. A running stream, asking about every 50 ms, would then add several fetches in
  // the next 400 ms.
  Pump(300ms);
  const std::size_t fetches = Of("/aim/fetchEvents").size();
  Pump(400ms);
  EXPECT_EQ(Of("/aim/fetchEvents").size(), fetches);
  EXPECT_TRUE(session_->IsConnected());
  EXPECT_EQ(Of(CQaroGetPermitDeny::kPath).size(), lists);

  session_->StartEventFetch();
  // Resuming asks for the permit/deny lists once more, while stopping did not. Two further fetches
  // then show that the stream repeats again and didn't run just once.
  ASSERT_TRUE(PumpUntil(Requested(CQaroGetPermitDeny::kPath, lists + 1)));
  ASSERT_TRUE(PumpUntil(Requested("/aim/fetchEvents", fetches + 2)));
  EXPECT_EQ(Of("/aim/fetchEvents").back().Param("aimsid"), "SID-1");
  // Neither step is a new server session.
  EXPECT_TRUE(Of("/aim/startSession").empty());
  EXPECT_TRUE(Of(CQaroEndSession::kPath).empty());
}

TEST_F(TazuSessionTest, GoingOfflineEndsTheServerSession) {
  ASSERT_TRUE(ConnectOnline());
  // Connecting with status 1 is how a session goes offline. All of it happens within the call: the
  // checks below find the thread gone, the end request on the server and the offline report
  // without pumping.
  session_->Connect(std::make_shared<XOBRA_CIMUserStatus>(1, XOBRA_CString(), XOBRA_CString()));
  EXPECT_FALSE(session_->IsConnected());
  EXPECT_FALSE(session_->GetConnectionThread());
  const auto ends = Of("/aim/endSession");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].http.body, "f=xml&aimsid=SID-1");
  EXPECT_EQ(Int(dispatcher_.Of("self_status").back(), u"status_id"), XOBRA_CIMUserStatus::kOffline);
}

TEST_F(TazuSessionTest, ReportsOfADroppedThreadChangeNothing) {
  ASSERT_TRUE(ConnectOnline());
  // Holding this pointer keeps the report sink alive after the session has dropped it, as a late
  // report from an old thread would.
  std::shared_ptr<ITazuSessionEvents> old = session_->GetSessionEvents();
  ASSERT_TRUE(old);
  session_->Connect(std::make_shared<XOBRA_CIMUserStatus>(1, XOBRA_CString(), XOBRA_CString()));
  EXPECT_FALSE(session_->GetSessionEvents());
  // Counted after going offline, so the reports of the logout itself are included and any increase
  // comes from the late calls.
  const std::size_t reports = dispatcher_.reports.size();
  old->OnConnectionError(1);
  old->NotifyContactsStatuses();
  old->OnLoginDataChanged(Login("LATE"));
  // Reports may be posted to the root queue, so it is run before checking that none got through.
  Pump(100ms);
  EXPECT_EQ(dispatcher_.reports.size(), reports);
  EXPECT_FALSE(session_->IsConnected());
  EXPECT_EQ(N(session_->GetTazuLogin()->GetAimSessionId()), "SID-1");
}

TEST_F(TazuSessionTest, WrongCredentialsLogOut) {
  server_.SetReply("/auth/clientLogin", TazuReply::Xml(TazuTestServer::Envelope(330, "", "bad")));
  // This record has no token, so the thread has to log in with the password and meets the 330
  // reply.
  MakeSession(tazu_test::MakeLogin("alice", "wrong"));
  auto requested = std::make_shared<XOBRA_CIMUserStatus>(6, XOBRA_CString(), XOBRA_CString());
  session_->SetRequestedStatus(requested);
  session_->Connect(std::make_shared<XOBRA_CIMUserStatus>(*requested));
  ASSERT_TRUE(PumpUntil([&] { return dispatcher_.Count("logged_out") > 0; }));
  EXPECT_EQ(Int(dispatcher_.Of("logged_out")[0], u"im_error_code"), XOBRA_CIM::kErrorWrongCredentials);
  EXPECT_FALSE(session_->IsConnected());
  // A login that fails must not raise the login counter.
  EXPECT_EQ(settings_->counters["51"], 0);
}

// ---- restored state, login data, statistics ----

TEST_F(TazuSessionTest, RestoreStateWithoutCacheForgetsTheStoredSession) {
  MakeSession(Login("SID-1"));
  // No contact list has been saved, so the cache is missing. The stored session id and fetch
  // address are then dropped together, while the token and session key stay, and the changed
  // record is reported once.
  session_->LoadCache();
  ASSERT_EQ(dispatcher_.logins.size(), 1u);
  const auto& reported = dispatcher_.logins[0];
  ASSERT_TRUE(reported);
  EXPECT_TRUE(reported->GetAimSessionId().IsEmpty());
  EXPECT_TRUE(reported->GetFetchUrl().IsEmpty());
  EXPECT_EQ(N(reported->GetToken()), "T1");
  EXPECT_EQ(N(reported->GetSessionKey()), "key");
  EXPECT_TRUE(session_->GetTazuLogin()->GetAimSessionId().IsEmpty());
  EXPECT_EQ(N(session_->GetTazuLogin()->GetToken()), "T1");
}

TEST_F(TazuSessionTest, RestoreStateWithCacheKeepsTheStoredSession) {
  MakeSession(Login("SID-1"));
  // Saving puts a cache file into the in-memory settings, which LoadCache then finds. With it the
  // stored session is kept and no login change is reported.
  ASSERT_TRUE(session_->SaveContactList(0));
  session_->LoadCache();
  EXPECT_TRUE(dispatcher_.logins.empty());
  EXPECT_EQ(N(session_->GetTazuLogin()->GetAimSessionId()), "SID-1");
}

TEST_F(TazuSessionTest, LoginDataChangesAndErrorsAndResults) {
  MakeSession(Login());
  auto record = Login("NEW");
  // Called directly on the test thread, so the effect is checked without pumping. The session
  // takes over this very record, and a null one afterwards leaves it in place.
  session_->OnLoginDataChanged(record);
  EXPECT_EQ(session_->GetTazuLogin(), record);
  ASSERT_EQ(dispatcher_.logins.size(), 1u);
  EXPECT_EQ(N(dispatcher_.logins[0]->GetAimSessionId()), "NEW");
  session_->OnLoginDataChanged(nullptr);
  EXPECT_EQ(session_->GetTazuLogin(), record);

  auto error = std::make_shared<IMStat::QaroError>();
  session_->OnQaroError(error);
  ASSERT_EQ(settings_->errors.size(), 1u);
  EXPECT_EQ(settings_->errors[0], error);

  const platform::Guid id = platform::Guid::NewGuid();
  auto operation = std::make_shared<XOBRA_CBaseOperationData>(id);
  operation->SetResult(0);
  session_->OnOperationDone(operation);
  ASSERT_EQ(dispatcher_.Count("request_result"), 1u);
  // The result carries the id of the operation, by which the receiver can match it to its request.
  EXPECT_EQ(platform::try_unbox<platform::Guid>(dispatcher_.Of("request_result")[0]->GetValue(u"gui_request_id")), id);

  // SetLoginData takes only a Tazu record.
  session_->SetLoginData(nullptr);
  EXPECT_EQ(session_->GetTazuLogin(), record);
  auto other = Login("OTHER");
  session_->SetLoginData(other);
  EXPECT_EQ(session_->GetLoginData(), other);
}

TEST_F(TazuSessionTest, OnLoggedInCountsAndAppliesTheRequestedStatusOnce) {
  MakeSession(Login());
  // Called without any connection thread, so the count and the single unforced send come from this
  // method alone.
  session_->OnLoggedIn();
  EXPECT_EQ(settings_->counters["51"], 1);
  EXPECT_EQ(settings_->sends, std::vector<bool>{false});
  // The counter goes up with every login and not once per session, so the second call makes it 2.
  session_->OnLoggedIn();
  EXPECT_EQ(settings_->counters["51"], 2);
}

// ---- addresses ----

TEST_F(TazuSessionTest, AvatarUrlForms) {
  // The trailing slash checks the joining of address and path: the results below contain a single
  // slash before "expressions".
  settings_->SetText(QaroSettingsKeys::kApiUrl, "http://api.test/");
  MakeSession(Login());
  EXPECT_EQ(N(session_->GetAvatarUrl(U("bob"), false)), "http://api.test/expressions/get?f=native&type=buddyIcon&t=bob");
  // The large picture puts its own type in front and keeps the ordinary one after it, so both
  // appear in this order.
  EXPECT_EQ(N(session_->GetAvatarUrl(U("bob"), true)),
            "http://api.test/expressions/get?f=native&type=bigBuddyIcon&type=buddyIcon&t=bob");
  // Logins enter the address percent-encoded: "&", "=", "#" and blanks
  // cannot add parameters or cut the address.
  EXPECT_EQ(N(session_->GetAvatarUrl(U("a&type=x #1@mail.ru"), false)),
            "http://api.test/expressions/get?f=native&type=buddyIcon&t=a%26type%3Dx%20%231%40mail.ru");
  // One non-ASCII letter, given as its two UTF-8 bytes. Each byte is encoded separately, giving
  // "%D0%B6".
  EXPECT_EQ(N(session_->GetAvatarUrl(U("\xd0\xb6"), true)),
            "http://api.test/expressions/get?f=native&type=bigBuddyIcon&type=buddyIcon&t=%D0%B6");
}

// Fixes the clock shared by the whole process while a test runs. The destructor restores it even
// when a failed ASSERT leaves the test early, so later tests don't see the fixed time.
class ClockGuard {
 public:
  explicit ClockGuard(std::int64_t unixSeconds) { platform::Clock::SetUnixSecondsForTest(unixSeconds); }
  ~ClockGuard() { platform::Clock::ResetForTest(); }
};

TEST_F(TazuSessionTest, SignedProfileLinkVerifiesByItsSignature) {
  ClockGuard clock(1700000100);
  settings_->SetText(QaroSettingsKeys::kWebUrl, "https://web.test");
  auto login = Login();
  // "+" and "&" make the encoding steps visible: in the profile page they become "%2B" and "%26",
  // and when that page is encoded again as "d" they become "%252B" and "%2526".
  login->SetInternalLogin(U("int+1&x"));
  MakeSession(login);
  auto request = std::make_shared<XOBRA_CUrlOperationData>(platform::Guid::NewGuid());
  EXPECT_TRUE(session_->RequestSignedUrl(request));
  ASSERT_EQ(dispatcher_.Count("request_result"), 1u);
  const std::string link = platform::Utf16ToUtf8(Str(dispatcher_.Of("request_result")[0], u"operation_url_signed_target"));
  EXPECT_EQ(link, N(request->GetSignedUrl()));
  EXPECT_FALSE(dispatcher_.Of("request_result")[0]->GetValue(u"operation_contact_error_type"));

  const std::string base = "https://web.test/karma_api/karma_client2web_login.php";
  // Written out by hand: the profile page with the internal login encoded,
  // then the whole page encoded once more as "d".
  const std::string query =
      "a=T1&d=http%3A%2F%2Fprofile.test%2Fpeople%2Fint%252B1%2526x%2Fedit%2Fru&k=Tq4fBnE3LzvH_rPm"
      "&owner=int+1&x&ts=1700000100";
  // The extra character is the "?", so the base must match in full and be followed directly by the
  // query.
  ASSERT_EQ(link.substr(0, base.size() + 1), base + "?");
  const std::size_t sig = link.find("&sig_sha256=");
  ASSERT_NE(sig, std::string::npos);
  // The signature comes last, so everything between the "?" and "&sig_sha256=" is the text that
  // was signed.
  EXPECT_EQ(link.substr(base.size() + 1, sig - base.size() - 1), query);
  // The signed text is the method, the encoded base address and the encoded query joined by "&",
  // with the record's session key "key" as the HMAC key. The Base64 result is encoded too, since
  // it can contain "+", "/" and "=".
  const std::string expected = velkin_test::PercentEncode(velkin_test::HmacSha256Base64(
      "GET&" + velkin_test::PercentEncode(base) + "&" + velkin_test::PercentEncode(query), "key"));
  // 12 is the length of "&sig_sha256=", so the rest of the link is the signature and nothing may
  // follow it.
  EXPECT_EQ(link.substr(sig + 12), expected);
}

TEST_F(TazuSessionTest, SignedLinkOfAnotherKindOrWithoutRecordsIsRefused) {
  // A session without a login record has nothing to sign with, so it refuses and reports nothing,
  // as it does for a null request below.
  EXPECT_FALSE(std::make_shared<XOBRA_CTazuIM>(nullptr, &dispatcher_, root_.get(), options_)
                   ->RequestSignedUrl(std::make_shared<XOBRA_CUrlOperationData>(platform::Guid::NewGuid())));
  MakeSession(Login());
  EXPECT_FALSE(session_->RequestSignedUrl(nullptr));
  EXPECT_TRUE(dispatcher_.reports.empty());

  auto container = platform::make<GUI::CValueContainer>();
  container->SetValue(u"operation_url_target_type", platform::box(platform::String(u"operation_url_target_user_mailbox_start")));
  auto request = std::make_shared<XOBRA_CUrlOperationData>(platform::Guid::NewGuid());
  request->ReadControl(container);
  // Makes sure that the container really selected another kind; otherwise the checks below would
  // run against a profile link.
  ASSERT_NE(request->GetTargetKind(), XOBRA_CUrlOperationData::kUserProfile);
  // True although no link is made: the request was answered, and the answer is a reported error
  // with the signed address left empty.
  EXPECT_TRUE(session_->RequestSignedUrl(request));
  ASSERT_EQ(dispatcher_.Count("request_result"), 1u);
  EXPECT_TRUE(request->GetSignedUrl().IsEmpty());
  EXPECT_EQ(Str(dispatcher_.Of("request_result")[0], u"operation_contact_error_type"),
            u"operation_contact_error_generic");
}

TEST_F(TazuSessionTest, FactoryMakesTheSessionForTazuRecords) {
  XOBRA_IMSessionFactory factory = XOBRA_GetIMSessionFactory(XOBRA_CString(XOBRA_CIMLoginData::kTazuProtocol));
  // The factory is looked up by protocol name, and its create function is checked before use
  // because calling an empty std::function throws.
  ASSERT_TRUE(factory.create);
  auto made = factory.create(Login(), root_.get(), &dispatcher_);
  // The cast checks the concrete type, since a session of another protocol would also be non-null.
  ASSERT_TRUE(std::dynamic_pointer_cast<XOBRA_CTazuIM>(made));
  EXPECT_EQ(made->GetAccountProtocol(), XOBRA_CString(u"tazu"));
}

}  // namespace

}  // namespace tazu_session_test
