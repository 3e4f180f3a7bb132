// The call carrier requests against the Tazu test server: the voice request
// over HTTPS (its body written out by hand, the domain rule, the kinds, the
// answer codes, nothing sent without TLS), the signalling message's
// parameter sets per type, its status codes, a refusal sent while stopping
// and bounded by its time-outs, the request number's range, the reading of
// call ids and the bounded list of pending refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/text/text_functions.h"
#include "core/tazu/requests/qaro_calls.h"
#include "platform/clock/clock.h"
#include "tests/core/tazu/tazu_test_support.h"
#include "tests/support/require_tool.h"

namespace {

using namespace std::chrono_literals;
using tazu_test::N;
using tazu_test::NewStop;
using tazu_test::U;
using velkin_test::TazuReply;
using velkin_test::TazuTestServer;

// The whole answer the voice tests expect to read back. The guid is 32 hex digits without dashes
// and address lists are joined by semicolons; a change here must be repeated in the tests that
// compare these fields.
const char* kVoiceAnswer =
    "<voicerequest><guid>00112233445566778899aabbccddeeff</guid>"
    "<stun_addresses>10.0.0.1:3478;10.0.0.2:3478</stun_addresses>"
    "<relay_udp_addresses>10.0.1.1:5000</relay_udp_addresses>"
    "<relay_tcp_addresses>10.0.2.1:443</relay_tcp_addresses></voicerequest>";

// googletest builds a new object per test, so the settings and replies a test makes go through its
// own fixture_. A test that needs another voice address overwrites the one from SetUp.
class QaroCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELKIN_SKIP_UNLESS_AVAILABLE(fixture_.TlsReady(), "the openssl tool could not make test certificates");
    // The slash at the end is deliberate: the request path starts with one too, and the first test
    // expects the target "/cgi-bin/voicerequest" with no doubled slash.
    fixture_.Settings().SetText(QaroSettingsKeys::kVoiceUrl, Server().HttpsBase() + "/");
  }
  TazuTestServer& Server() { return fixture_.Server(); }

  // The token and the session key differ, so the expected body shows which one lands in "a" and
  // which in "session_key". The password must not appear there at all.
  std::shared_ptr<XOBRA_CTazuLogin> Login(const std::string& login = "alice") {
    auto record = tazu_test::MakeLogin(login, "pw");
    record->SetToken(U("TOKEN-1"));
    record->SetSessionKey(U("SKEY1"));
    return record;
  }
  // Returns copies in the order the server lists them, so index 0 is the earliest request on that
  // path.
  std::vector<velkin_test::TazuRequest> Of(const std::string& path) {
    std::vector<velkin_test::TazuRequest> out;
    for (const auto& r : Server().Requests())
      if (r.path == path) out.push_back(r);
    return out;
  }

  // Fills the relay lists and the JSON for every type. That lets ParameterSetsPerType prove that
  // the type alone decides what is sent: an ACCEPT record holds a STUN list, yet its query ends at
  // the subtype.
  static qarotype::WebRtcMessageEventData Signal(const std::string& type) {
    qarotype::WebRtcMessageEventData record;
    record.source.aimId = U("bob");
    record.subtype = U(type);
    record.uuidCapability = XOBRA_CString(kQaroVoiceCapability);
    record.guidSession = U("00112233-4455-6677-8899AABBCCDDEEFF");
    record.stun_ip_list = U("10.0.0.1:3478;10.0.0.2:3478");
    record.udp_relay_ip_list = U("10.0.1.1:5000");
    // Left empty on purpose: an INVITE still has to send the name, as "tcp_relay_ip_list=".
    record.tcp_relay_ip_list = U("");
    // The "&" inside would split the query if it went out raw; the expected text has it as %26.
    record.signalling_json = U("{\"sdp\":\"v=0 a&b\"}");
    return record;
  }
  // The requests take this session as a plain pointer, so the caller has to keep the returned
  // owner alive until they have run.
  std::unique_ptr<CQaroStartSessionResult> Session() {
    auto session = std::make_unique<CQaroStartSessionResult>(nullptr);
    session->aimsid = U("SID-1");
    return session;
  }

  tazu_test::TazuServerFixture fixture_;
};

// ---- voice request

TEST_F(QaroCallsTest, VoiceRequestPostsTheAccountInTheBodyOverHttps) {
  // The "ts" parameter comes from the clock, so it is fixed here; otherwise the comparison of the
  // whole body would depend on the time of the run.
  platform::ScopedTestClock clock(platform::Clock::UnixSecondsToTicks(1700000000));
  Server().Queue(CQaroVoiceRequest::kPath, TazuReply::Xml(kVoiceAnswer));
  CQaroVoiceRequest request(NewStop(), Login(), U("bob@mail.test"), false);
  ASSERT_EQ(request.Execute(), 0);

  const auto sent = Of(CQaroVoiceRequest::kPath);
  // An ASSERT, not an EXPECT: the lines below index sent[0], which is undefined on an empty
  // vector.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].secure);
  EXPECT_EQ(sent[0].method, "POST");
  // No secret in the address: the request line holds the path alone.
  EXPECT_EQ(sent[0].http.target, "/cgi-bin/voicerequest");
  // Compares names, order and encoding at once. "alice" has no "@" and gets the account domain,
  // the peer has one and keeps its own, and the kind passed as false goes out as type 88.
  EXPECT_EQ(sent[0].http.body,
            "login=alice%40tazu.net&a=TOKEN-1&k=Tq4fBnE3LzvH_rPm&session_key=SKEY1&ts=1700000000"
            "&to=bob%40mail.test&type=88");

  const auto& answer = request.GetResponse();
  ASSERT_TRUE(answer);
  // The peer is not part of the XML answer. It comes from the constructor argument and stays
  // unencoded, unlike the "to" parameter.
  EXPECT_EQ(N(answer->peer), "bob@mail.test");
  EXPECT_EQ(N(answer->guid), "00112233445566778899aabbccddeeff");
  EXPECT_EQ(N(answer->stun_addresses), "10.0.0.1:3478;10.0.0.2:3478");
  EXPECT_EQ(N(answer->relay_udp_addresses), "10.0.1.1:5000");
  EXPECT_EQ(N(answer->relay_tcp_addresses), "10.0.2.1:443");
}

TEST_F(QaroCallsTest, VoiceRequestKindsAndDomainRule) {
  Server().SetReply(CQaroVoiceRequest::kPath, TazuReply::Xml(kVoiceAnswer));
  // Passing true changes two things: the type becomes 96, and the bare number gets the account
  // domain.
  CQaroVoiceRequest phone(NewStop(), Login("carol@other.test"), U("79001234567"), true);
  ASSERT_EQ(phone.Execute(), 0);
  const auto sent = Of(CQaroVoiceRequest::kPath);
  ASSERT_EQ(sent.size(), 1u);
  // Param gives the text as it was sent, so "@" shows as %40; Decoded is the one that undoes the
  // encoding.
  EXPECT_EQ(sent[0].Param("login"), "carol%40other.test");  // has "@": no domain
  EXPECT_EQ(sent[0].Param("to"), "79001234567%40tazu.net");
  EXPECT_EQ(sent[0].Param("type"), "96");

  // The domain was tazu.net a few lines above, so this shows that QaroCallLogin reads the setting
  // on each call and does not keep the first value.
  fixture_.Settings().SetText(QaroSettingsKeys::kAccountDomain, "net.test");
  EXPECT_EQ(QaroCallLogin(U("dave"), true), "dave%40net.test");
}

// Runs without the settings fixture yet expects tazu.net, so a domain left behind by another test
// would make it fail.
TEST(QaroCallLogin, Utf8AndCollisionFree) {
  struct Case {
    std::u16string login;
    bool addDomain;
    const char* expected;
  };
  // The text is turned into UTF-8 and then escaped byte by byte: U+00EB becomes C3 AB, hence
  // %C3%AB. A space is %20, never "+", and an empty login without a domain stays empty.
  const Case cases[] = {
      {u"alice", true, "alice%40tazu.net"},
      {u"123456", true, "123456%40tazu.net"},
      {u"a@b.c", true, "a%40b.c"},
      {u"Zo\u00EB", false, "Zo%C3%AB"},
      // The low bytes of U+6100 alone would read as "a".
      {u"\u6100", false, "%E6%84%80"},
      {u"a", false, "a"},
      {u"x y&z=+%", false, "x%20y%26z%3D%2B%25"},
      {u"", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QaroCallLogin(XOBRA_CString(c.login), c.addDomain), c.expected) << N(XOBRA_CString(c.login));
  }
}

// A "voicerequest" root gives 0 even when addresses are missing, and these stay empty. Another
// root or broken XML gives 74. The HTTP 500 row has a readable root but still gives 2, so the HTTP
// status is judged before the body; a dropped connection gives 1.
TEST_F(QaroCallsTest, VoiceRequestCodes) {
  struct Case {
    TazuReply reply;
    int code;
    const char* tcp;
    const char* guid;
  };
  const Case cases[] = {
      {TazuReply::Xml(kVoiceAnswer), 0, "10.0.2.1:443", "00112233445566778899aabbccddeeff"},
      {TazuReply::Xml("<voicerequest><guid>g</guid></voicerequest>"), 0, "", "g"},
      {TazuReply::Xml(TazuTestServer::Envelope(200, "<data/>")), 74, "", ""},
      {TazuReply::Xml("not xml <"), 74, "", ""},
      {TazuReply::Http(500, "<voicerequest/>"), 2, "", ""},
      {TazuReply::Drop(), 1, "", ""},
  };
  for (const Case& c : cases) {
    Server().Queue(CQaroVoiceRequest::kPath, c.reply);
    CQaroVoiceRequest request(NewStop(), Login(), U("bob"), false);
    EXPECT_EQ(request.Execute(), c.code) << c.reply.body;
    // The response is dereferenced without a null check: it must exist and name the peer after a
    // failure too.
    EXPECT_EQ(N(request.GetResponse()->peer), "bob");
    EXPECT_EQ(N(request.GetResponse()->relay_tcp_addresses), c.tcp);
    EXPECT_EQ(N(request.GetResponse()->guid), c.guid);
  }
}

// Three reasons to refuse before sending, all reported as -1: a plain HTTP address, a stop event
// already set, and no login. The request count at the end covers the three together.
TEST_F(QaroCallsTest, VoiceRequestSendsNothingWithoutTlsOrWhenStopped) {
  fixture_.Settings().SetText(QaroSettingsKeys::kVoiceUrl, Server().HttpBase());
  CQaroVoiceRequest plain(NewStop(), Login(), U("bob"), false);
  EXPECT_EQ(plain.Execute(), -1);

  // The HTTPS address is put back so that the stop event is the sole reason for the next -1.
  fixture_.Settings().SetText(QaroSettingsKeys::kVoiceUrl, Server().HttpsBase());
  XOBRA_EVENT stop = NewStop();
  stop->Set();
  CQaroVoiceRequest stopped(stop, Login(), U("bob"), false);
  EXPECT_EQ(stopped.Execute(), -1);
  CQaroVoiceRequest noLogin(NewStop(), nullptr, U("bob"), false);
  EXPECT_EQ(noLogin.Execute(), -1);
  EXPECT_EQ(Server().RequestCount(), 0u);
}

// ---- signalling messages

TEST_F(QaroCallsTest, ParameterSetsPerType) {
  auto session = Session();
  struct Case {
    const char* type;
    const char* tail;
  };
  // Relay lists go with INVITE and the JSON goes with SIGNALLING_DATA; the other types end at the
  // subtype. Types are compared with case: "invite" is sent as given but gets no relay lists.
  const Case cases[] = {
      {"INVITE",
       "&subtype=INVITE&stun_ip_list=10.0.0.1%3A3478%3B10.0.0.2%3A3478&udp_relay_ip_list=10.0.1.1%3A5000"
       "&tcp_relay_ip_list="},
      {"SIGNALLING_DATA", "&subtype=SIGNALLING_DATA&signalling_json=%7B%22sdp%22%3A%22v%3D0%20a%26b%22%7D"},
      {"ACCEPT", "&subtype=ACCEPT"},
      {"KEEP_ALIVE", "&subtype=KEEP_ALIVE"},
      {"invite", "&subtype=invite"},
  };
  // The part shared by all types. Its order is fixed and not alphabetical ("f" stands before
  // "aimsid"), so these parameters must not be passed through QaroSortParams.
  const std::string head =
      "f=xml&aimsid=SID-1&guidSession=00112233-4455-6677-8899AABBCCDDEEFF&t=bob&r=1234567"
      "&uuidCapability=094613504c7f11d18222444553540000&k=Tq4fBnE3LzvH_rPm&version=1";
  for (const Case& c : cases) {
    CQaroWebRtcMessage request(NewStop(), Login(), session.get(), Signal(c.type));
    // BuildParams takes the request number as an argument, which makes "r" predictable here;
    // Execute draws its own.
    EXPECT_EQ(QaroJoinParams(request.BuildParams(1234567)), head + c.tail) << c.type;
  }
}

TEST_F(QaroCallsTest, InviteGoesOutAsAGetOnTheWebApi) {
  auto session = Session();
  Server().Queue(CQaroWebRtcMessage::kPath, TazuReply::Xml(TazuTestServer::Envelope(200)));
  CQaroWebRtcMessage request(NewStop(), Login(), session.get(), Signal("INVITE"));
  EXPECT_FALSE(request.IsRefusal());
  ASSERT_EQ(request.Execute(), 0);  // 200 without "data"
  const auto sent = Of(CQaroWebRtcMessage::kPath);
  ASSERT_EQ(sent.size(), 1u);
  // The signalling call follows the web API address, which is plain HTTP in this fixture, whereas
  // the voice request insists on TLS.
  EXPECT_FALSE(sent[0].secure);
  EXPECT_EQ(sent[0].method, "GET");
  const std::vector<std::string> names = {"f", "aimsid", "guidSession", "t", "r", "uuidCapability", "k",
                                          "version", "subtype", "stun_ip_list", "udp_relay_ip_list",
                                          "tcp_relay_ip_list"};
  EXPECT_EQ(sent[0].ParamNames(), names);
  const std::string r = sent[0].Param("r");
  // Checked first because std::stoll throws on an empty text. The number itself is random, so only
  // its digits and its upper bound can be tested.
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_LE(std::stoll(r), 2147450879LL);
  EXPECT_EQ(sent[0].Decoded("tcp_relay_ip_list"), "");
  EXPECT_EQ(sent[0].Decoded("stun_ip_list"), "10.0.0.1:3478;10.0.0.2:3478");
}

// Statuses 401, 462 and 605 have codes of their own and keep the status text. Others give 78 with
// the number appended, as in "boom statusCode = 500". A missing status, a wrong root or broken XML
// gives 3 and no error text.
TEST_F(QaroCallsTest, StatusCodes) {
  auto session = Session();
  CQaroWebRtcMessage request(NewStop(), Login(), session.get(), Signal("ACCEPT"));
  struct Case {
    std::string body;
    int code;
    const char* error;
  };
  const Case cases[] = {
      {TazuTestServer::Envelope(200), 0, ""},
      {TazuTestServer::Envelope(200, "<data><x/></data>"), 0, ""},
      {TazuTestServer::Envelope(401, "", "auth"), 76, "auth"},
      {TazuTestServer::Envelope(462, "", "gone"), 77, "gone"},
      {TazuTestServer::Envelope(605, "", "offline peer"), 79, "offline peer"},
      {TazuTestServer::Envelope(500, "", "boom"), 78, "boom statusCode = 500"},
      {"<response><statusText>x</statusText></response>", 3, ""},
      {"<answer><statusCode>200</statusCode></answer>", 3, ""},
      {"garbage", 3, ""},
  };
  for (const Case& c : cases) {
    // A new request per row, so that an error text from one row cannot show up in the next.
    CQaroWebRtcMessage fresh(NewStop(), Login(), session.get(), Signal("ACCEPT"));
    EXPECT_EQ(fresh.ParseResponse(U(c.body)), c.code) << c.body;
    EXPECT_EQ(N(fresh.GetErrorText()), c.error) << c.body;
  }

  // From here the codes come through Execute. One object runs three times, so nothing kept from a
  // failed run may disturb the next.
  Server().Queue(CQaroWebRtcMessage::kPath, TazuReply::Http(404));
  EXPECT_EQ(request.Execute(), 2);
  Server().Queue(CQaroWebRtcMessage::kPath, TazuReply::Drop());
  EXPECT_EQ(request.Execute(), 1);
  Server().Queue(CQaroWebRtcMessage::kPath, TazuReply::Xml(TazuTestServer::Envelope(605, "", "t")));
  EXPECT_EQ(request.Execute(), 79);
  CQaroWebRtcMessage noSession(NewStop(), Login(), nullptr, Signal("ACCEPT"));
  EXPECT_EQ(noSession.Execute(), -1);
}

TEST_F(QaroCallsTest, RefusalIsSentWhileStoppingAndOthersAreNot) {
  auto session = Session();
  XOBRA_EVENT stop = NewStop();
  stop->Set();
  Server().SetReply(CQaroWebRtcMessage::kPath, TazuReply::Xml(TazuTestServer::Envelope(200)));

  CQaroWebRtcMessage other(stop, Login(), session.get(), Signal("BUSY"));
  EXPECT_EQ(other.Execute(), -1);
  // Has to be checked before the refusal goes out, since both use the same path.
  EXPECT_TRUE(Of(CQaroWebRtcMessage::kPath).empty());

  CQaroWebRtcMessage refusal(stop, Login(), session.get(), Signal("DECLINE"));
  EXPECT_TRUE(refusal.IsRefusal());
  EXPECT_EQ(refusal.Execute(), 0);
  const auto sent = Of(CQaroWebRtcMessage::kPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("subtype"), "DECLINE");
  // Only the exact text is a refusal.
  CQaroWebRtcMessage lower(stop, Login(), session.get(), Signal("decline"));
  EXPECT_FALSE(lower.IsRefusal());
}

TEST_F(QaroCallsTest, RefusalIsBoundedByItsTimeouts) {
  auto session = Session();
  XOBRA_EVENT stop = NewStop();
  stop->Set();
  Server().SetReply(CQaroWebRtcMessage::kPath, TazuReply::Stall());
  // The last argument shortens the time-outs. With the stop event already set, they are what ends
  // the wait on a server that never answers.
  CQaroWebRtcMessage refusal(stop, Login(), session.get(), Signal("DECLINE"), 300);
  const auto start = std::chrono::steady_clock::now();
  const int code = refusal.Execute();
  const auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(code, 1);  // a time-out, never -1
  EXPECT_LT(spent, 4s);
  Server().Release();
}

// The upper bound is two 15-bit halves at their largest: 0x7FFF shifted left by 16 plus 0x7FFF is
// 0x7FFF7FFF, or 2147450879. The number therefore never turns negative.
TEST(QaroWebRtcMessage, RequestNumberRange) {
  for (int i = 0; i < 2000; ++i) {
    const std::int32_t r = CQaroWebRtcMessage::NextRequestNumber();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 2147450879);
    ASSERT_EQ(r & 0x8000, 0);  // the low half is one 15-bit draw
  }
}

// ---- call ids and pending refusals

TEST(QaroGuidFromText, BothFormsAndBadTexts) {
  const platform::Guid id = platform::Guid::NewGuid();
  EXPECT_EQ(QaroGuidFromText(XOBRA_GuidToString(id)), id);
  EXPECT_EQ(QaroGuidFromText(XOBRA_GuidToHex(id)), id);
  EXPECT_EQ(QaroGuidFromText(XOBRA_CString(id.ToU16String())), id);  // braced 8-4-4-4-12

  // Fixed values are needed besides the round trips above, which would still pass if writer and
  // reader shared a wrong byte order. In the undashed form the bytes 33 22 11 00 read as Data1
  // 0x00112233, 55 44 as 0x4455, and the last eight bytes stand as they are.
  platform::Guid fixed;
  fixed.Data1 = 0x00112233;
  fixed.Data2 = 0x4455;
  fixed.Data3 = 0x6677;
  const std::uint8_t tail[8] = {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  for (int i = 0; i < 8; ++i) fixed.Data4[i] = tail[i];
  EXPECT_EQ(QaroGuidFromText(U("00112233-4455-6677-8899AABBCCDDEEFF")), fixed);
  EXPECT_EQ(QaroGuidFromText(U("00112233-4455-6677-8899aabbccddeeff")), fixed);
  // Memory order: the first field little-endian.
  EXPECT_EQ(QaroGuidFromText(U("33221100554477668899aabbccddeeff")), fixed);

  // A text that cannot be read gives the empty id instead of an error, even when it is valid hex
  // but too short.
  EXPECT_TRUE(QaroGuidFromText(U("")).IsEmpty());
  EXPECT_TRUE(QaroGuidFromText(U("0011")).IsEmpty());
  EXPECT_TRUE(QaroGuidFromText(U("not a guid")).IsEmpty());
}

TEST(CTazuPendingRefusals, KeepsTheNewestWithinItsBound) {
  CTazuPendingRefusals pending;
  // Ten records go in and "2" to "9" come out, so the bound is eight and the oldest are dropped
  // first.
  for (int i = 0; i < 10; ++i) {
    auto record = std::make_shared<qarotype::WebRtcMessageEventData>();
    record->guidSession = U(std::to_string(i));
    pending.Push(record);
  }
  // A null record must be ignored. If it were stored it would push out "2", and taken.back() would
  // be null.
  pending.Push(nullptr);
  const auto taken = pending.TakeAll();
  ASSERT_EQ(taken.size(), CTazuPendingRefusals::kMaxPending);
  EXPECT_EQ(N(taken.front()->guidSession), "2");
  EXPECT_EQ(N(taken.back()->guidSession), "9");
  // TakeAll hands the list over and leaves it empty, so a refusal is not taken twice.
  EXPECT_TRUE(pending.TakeAll().empty());
}

}  // namespace
