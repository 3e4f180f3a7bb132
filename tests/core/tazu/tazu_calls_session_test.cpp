// The Tazu session's call signalling against a recording root dispatcher and
// the Tazu test server: received signalling mapped type by type (strangers,
// temporary and suggested contacts dropped), the voice request and its
// VOIP_SESSION message, messages sent per call type, a DECLINE that still
// goes out while the account goes offline, and the call statistics flags.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/dispatcher/call_engine_interface.h"
#include "core/model/cl_contact.h"
#include "core/model/cl_group.h"
#include "core/runtime/concurrency/message_executor.h"
#include "core/runtime/concurrency/message_queue.h"
#include "core/runtime/text/text_functions.h"
#include "core/tazu/qarotype/fetched_events.h"
#include "core/tazu/requests/qaro_calls.h"
#include "core/tazu/requests/qaro_permit_deny.h"
#include "core/tazu/requests/qaro_session_upkeep.h"
#include "core/tazu/tazu_im.h"
#include "platform/core/box.h"
#include "tests/core/tazu/tazu_session_harness.h"

namespace tazu_calls_session_test {
namespace {

using namespace std::chrono_literals;
using tazu_test::N;
using tazu_test::U;
using tazu_test::Data;
using velkin_test::TazuReply;
using velkin_test::TazuTestServer;

// Drives a session with one ordinary contact, bob, and checks both ends of call signalling: what
// reaches the call engine through the dispatcher, and what the test server receives. Incoming
// events are either passed straight to HandleWebRtcMessage or served in the first long poll, and
// both ways end as Delivered entries. Outgoing calls need ConnectOnline first, because without a
// connection the session refuses them. Requests and deliveries finish asynchronously, so the
// connected tests pump until an expected count is reached before they look at the records. The
// statistics test needs no connection and reads the entries left in the settings fake.
struct Delivered {
  p2p::SignallingMessage message;
  std::shared_ptr<XOBRA_CCLContact> contact;
};

// Records what reaches the call engine, and the session's reports.
class CallDispatcher : public tazu_test::RecordingDispatcher {
 public:
  // Returns 7 as a marker: HandleWebRtcMessage passes this result back, so 7 tells a test that the
  // engine was reached and 0 that the event was dropped. It has nothing to do with message type 7.
  std::int32_t OnCallSignalling(const std::shared_ptr<p2p::SignallingMessage>& message,
                                const std::shared_ptr<XOBRA_CCLContact>& contact) override {
    // The message is copied by value, so an entry keeps the content it had on delivery. The
    // contact stays a shared pointer so that tests can compare its identity with bob_.
    delivered.push_back({*message, contact});
    return 7;
  }
  std::vector<Delivered> delivered;
};

// Every field has distinct bytes, so a swapped or misplaced byte shows up in a comparison. The id
// appears as 00112233-4455-6677-8899AABBCCDDEEFF when sent and as 33221100554477668899aabbccddeeff
// when received.
platform::Guid FixedGuid() {
  platform::Guid id;
  id.Data1 = 0x00112233;
  id.Data2 = 0x4455;
  id.Data3 = 0x6677;
  const std::uint8_t tail[8] = {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  for (int i = 0; i < 8; ++i) id.Data4[i] = tail[i];
  return id;
}

class TazuCallsTest : public tazu_test::TazuSessionHarness<CallDispatcher> {
 protected:
  void SetUp() override {
    TazuSessionHarness::SetUp();
    // A skip in the base SetUp ends that function alone, so this one has to return by itself
    // before it uses a server or settings that may not be ready.
    if (IsSkipped()) return;
    // Points voice requests at the test server's HTTPS base; VoiceSessionForTheCallEngine relies
    // on this when it expects the request to be secure.
    settings_->SetText(QaroSettingsKeys::kVoiceUrl, server_.HttpsBase());
    // Keeps the wait for a pending refusal short, well inside the 8 s that
    // DeclineGoesOutWhileGoingOffline allows for Disconnect.
    options_.thread.refusalTimeoutMs = 2000;
    server_.SetReply(CQaroWebRtcMessage::kPath, TazuReply::Xml(TazuTestServer::Envelope(200)));
    // The session must exist before the contact list is built, since the groups and contacts below
    // are created by it or added to its tree.
    MakeSession(Login());

    auto group = std::make_shared<XOBRA_CCLGroup>();
    group->SetLogin(U("g1"));
    group->SetNick(U("Friends"));
    session_->AddGroupToTree(group);
    bob_ = AddContact(group, "bob");
    auto temporary = AddContact(group, "tmp");
    // tmp and sug sit in the same group as bob and are built the same way, so the flag set after
    // adding them is what makes their calls drop.
    temporary->SetTemporary(true);
    auto suggested = AddContact(group, "sug");
    suggested->SetSuggestion(true);
  }

  // Uses the login as the nick too, and returns the contact already placed in the tree so that the
  // caller can still change its flags.
  std::shared_ptr<XOBRA_CCLContact> AddContact(const std::shared_ptr<XOBRA_CCLGroup>& group, const char* login) {
    auto contact = session_->CreateContact(session_->CreateUserStatus(XOBRA_CIMUserStatus::kOnline));
    contact->SetLogin(U(login));
    contact->SetNick(U(login));
    session_->AddContactToTree(contact, group);
    return contact;
  }
  // Connects with the stored session; `events` go into the first long poll.
  bool ConnectOnline(const std::string& events = "") {
    StartConnect(XOBRA_CIMUserStatus::kOnline, events);
    // Waits for both the status report and the connected state. It does not wait for `events` to
    // be handled, so a test that passes some must pump again for their effect.
    return PumpUntil([&] { return dispatcher_.Count("self_status") > 0 && session_->IsConnected(); });
  }

  // Builds a complete event, so a test changes just the field it is about. The default capability
  // is the one that maps to call type 0.
  static qarotype::WebRtcMessage Event(const std::string& from, const std::string& subtype,
                                       const std::string& capability = "094613504c7f11d18222444553540000") {
    qarotype::WebRtcMessage event;
    event.type = U("webrtcMsg");
    auto& d = event.eventData;
    d.source.aimId = U(from);
    d.subtype = U(subtype);
    d.uuidCapability = U(capability);
    // Plain hex in memory byte order: the first three fields have their bytes reversed, so
    // 33221100 reads as Data1 0x00112233, 5544 as 0x4455 and 7766 as 0x6677. The last eight bytes
    // keep their order, which gives FixedGuid().
    d.guidSession = U("33221100554477668899aabbccddeeff");
    d.stun_ip_list = U("s1;s2");
    d.udp_relay_ip_list = U("u1");
    d.tcp_relay_ip_list = U("t1");
    d.signalling_json = U("{json}");
    d.conference_guid = U("ffeeddccbbaa99887766554433221100");
    d.conference_member_list = U("m1,m2");
    return event;
  }

  std::shared_ptr<XOBRA_CCLContact> bob_;
};

// ---- received signalling

TEST_F(TazuCallsTest, ReceivedTypes) {
  // The expected types are written as plain numbers, so renumbering the signalling constants fails
  // here instead of passing unnoticed.
  const std::vector<std::pair<std::string, std::int32_t>> delivered = {
      {"INVITE", 0}, {"ACCEPT", 1}, {"DECLINE", 2}, {"ERROR", 3}, {"INCOMPATIBLE_VERSION", 4},
      {"NO_HARDWARE", 5}, {"BUSY", 6}, {"SIGNALLING_DATA", 7}, {"HANDLED_BY_ANOTHER_INSTANCE", 8}};
  for (const auto& [text, type] : delivered) {
    dispatcher_.delivered.clear();
    EXPECT_EQ(session_->HandleWebRtcMessage(Event("bob", text)), 7) << text;
    ASSERT_EQ(dispatcher_.delivered.size(), 1u) << text;
    EXPECT_EQ(dispatcher_.delivered[0].message.type, type);
    EXPECT_EQ(dispatcher_.delivered[0].contact, bob_);
  }
  // The last accepted type left an entry behind, which would break the emptiness check below.
  dispatcher_.delivered.clear();
  // Matching is exact: lower case, a trailing space or a mere prefix such as SIGNALLING is
  // dropped. KEEP_ALIVE and VOIP_SESSION are dropped too, although the session sends the first and
  // reports the second to the engine itself.
  for (const char* text : {"KEEP_ALIVE", "VOIP_SESSION", "invite", "", "Invite ", "SIGNALLING"}) {
    EXPECT_EQ(session_->HandleWebRtcMessage(Event("bob", text)), 0) << text;
  }
  EXPECT_TRUE(dispatcher_.delivered.empty());
}

TEST_F(TazuCallsTest, OnlyContactsTheUserAddedMayRing) {
  for (const char* from : {"eve", "tmp", "sug", ""}) {
    EXPECT_EQ(session_->HandleWebRtcMessage(Event(from, "INVITE")), 0) << from;
    // The same senders with the other capability, so that a video call cannot get past the contact
    // check either.
    EXPECT_EQ(session_->HandleWebRtcMessage(Event(from, "INVITE", "094613514c7f11d18222444553540000")), 0);
  }
  EXPECT_TRUE(dispatcher_.delivered.empty());
}

TEST_F(TazuCallsTest, ReceivedFieldsAndCapabilities) {
  // The capability is compared with case: the upper-case spelling of the first entry gives call
  // type 0, as does an empty one. An unrecognised capability changes the call type but does not
  // drop the message.
  const std::vector<std::pair<std::string, std::int32_t>> capabilities = {
      {"094613514c7f11d18222444553540000", 1},
      {"094613504c7f11d18222444553540000", 0},
      {"094613514C7F11D18222444553540000", 0},
      {"", 0},
  };
  for (const auto& [capability, callType] : capabilities) {
    dispatcher_.delivered.clear();
    ASSERT_EQ(session_->HandleWebRtcMessage(Event("bob", "INVITE", capability)), 7);
    EXPECT_EQ(dispatcher_.delivered.at(0).message.callType, callType) << capability;
  }
  // Refers to the entry from the last loop pass, the one with the empty capability. The reference
  // ends with the next clear(), so all checks on it come before that.
  const p2p::SignallingMessage& m = dispatcher_.delivered.at(0).message;
  EXPECT_EQ(m.protocolVersion, 1);
  EXPECT_EQ(N(m.peerLogin), "bob");
  EXPECT_EQ(m.callId, FixedGuid());
  EXPECT_EQ(m.relaySessionId, FixedGuid());  // the call id kept twice
  EXPECT_EQ(m.cookie, 0);
  EXPECT_EQ(N(m.stunServers), "s1;s2");
  EXPECT_EQ(N(m.udpRelays), "u1");
  EXPECT_EQ(N(m.tcpRelays), "t1");
  EXPECT_EQ(N(m.payload), "{json}");
  // Converting the parsed id back to hex must give the text from Event() again, which covers the
  // byte order in both directions.
  EXPECT_EQ(N(XOBRA_GuidToHex(m.extraId)), "ffeeddccbbaa99887766554433221100");
  EXPECT_EQ(N(m.extraText), "m1,m2");

  // Ids in the form this client sends, and malformed ones.
  auto event = Event("bob", "ACCEPT");
  // The dashed form writes Data1 to Data3 as numbers, without the byte reversal of the plain hex
  // form, yet both must parse to the same id.
  event.eventData.guidSession = XOBRA_GuidToString(FixedGuid());
  event.eventData.conference_guid = U("zz");
  dispatcher_.delivered.clear();
  ASSERT_EQ(session_->HandleWebRtcMessage(event), 7);
  EXPECT_EQ(dispatcher_.delivered.at(0).message.callId, FixedGuid());
  EXPECT_TRUE(dispatcher_.delivered.at(0).message.extraId.IsEmpty());
  // Valid hex digits but too few of them. A bad id becomes an empty one and the message is still
  // delivered, as with "zz" above.
  event.eventData.guidSession = U("12ab");
  dispatcher_.delivered.clear();
  ASSERT_EQ(session_->HandleWebRtcMessage(event), 7);
  EXPECT_TRUE(dispatcher_.delivered.at(0).message.callId.IsEmpty());
}

TEST_F(TazuCallsTest, NotConnectedPostsNothing) {
  p2p::SignallingMessage message;
  message.type = p2p::SignallingInvite;
  message.peerLogin = U("bob");
  // SetUp made the session but nothing has connected it, so each send reports false instead of
  // queueing work for later.
  EXPECT_FALSE(session_->AllocateVoIPSession(U("bob"), false));
  EXPECT_FALSE(session_->SendCallSignalling(U("bob"), message));
  message.type = p2p::SignallingDecline;
  EXPECT_FALSE(session_->SendCallSignalling(U("bob"), message));
  auto answer = std::make_shared<qarotype::VoiceRequestResponse>();
  answer->peer = U("bob");
  // An answer that turns up without a connection is ignored as well: the result is 0 and the
  // engine hears nothing.
  EXPECT_EQ(session_->OnVoiceRequestResult(answer), 0);
  EXPECT_TRUE(dispatcher_.delivered.empty());
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// ---- over the connection

TEST_F(TazuCallsTest, IncomingEventReachesTheCallEngine) {
  ASSERT_TRUE(ConnectOnline(
      "<event><type>webrtcMsg</type><eventData><source><aimId>bob</aimId></source><subtype>INVITE</subtype>"
      "<uuidCapability>094613514c7f11d18222444553540000</uuidCapability>"
      "<guidSession>33221100554477668899aabbccddeeff</guidSession></eventData></event>"
      "<event><type>webrtcMsg</type><eventData><source><aimId>eve</aimId></source><subtype>INVITE</subtype>"
      "</eventData></event>"));
  ASSERT_TRUE(PumpUntil([&] { return !dispatcher_.delivered.empty(); }));
  // The wait above ends at the first delivery. This extra time lets a wrongly accepted event from
  // eve arrive and break the count of one.
  Pump(100ms);
  ASSERT_EQ(dispatcher_.delivered.size(), 1u);
  EXPECT_EQ(dispatcher_.delivered[0].message.type, p2p::SignallingInvite);
  EXPECT_EQ(dispatcher_.delivered[0].message.callType, p2p::CallTypeVideo);
  EXPECT_EQ(dispatcher_.delivered[0].message.callId, FixedGuid());
}

TEST_F(TazuCallsTest, VoiceSessionForTheCallEngine) {
  ASSERT_TRUE(ConnectOnline());
  // Replies are queued in request order: the full answer serves the request for bob and the HTTP
  // 500 serves the one for the phone number.
  server_.Queue(CQaroVoiceRequest::kPath,
                TazuReply::Xml("<voicerequest><guid>33221100554477668899aabbccddeeff</guid>"
                               "<stun_addresses>st</stun_addresses><relay_udp_addresses>ud</relay_udp_addresses>"
                               "<relay_tcp_addresses>tc</relay_tcp_addresses></voicerequest>"));
  server_.Queue(CQaroVoiceRequest::kPath, TazuReply::Http(500));
  ASSERT_TRUE(session_->AllocateVoIPSession(U("bob"), false));
  ASSERT_TRUE(session_->AllocateVoIPSession(U("79001234567"), true));
  // Two deliveries are expected even though the second request fails, because the engine is told
  // about that outcome too.
  ASSERT_TRUE(PumpUntil([&] { return dispatcher_.delivered.size() >= 2; }));

  const auto sent = Of(CQaroVoiceRequest::kPath);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].secure);
  // Param gives the value as it was sent, so the @ shows as %40. The session appends the domain to
  // both a login and a phone number, and the second argument of AllocateVoIPSession selects type
  // 88 for false or 96 for true.
  EXPECT_EQ(sent[0].Param("to"), "bob%40tazu.net");
  EXPECT_EQ(sent[0].Param("type"), "88");
  EXPECT_EQ(sent[0].Param("a"), "T1");
  EXPECT_EQ(sent[1].Param("to"), "79001234567%40tazu.net");
  EXPECT_EQ(sent[1].Param("type"), "96");

  const Delivered& first = dispatcher_.delivered[0];
  EXPECT_EQ(first.message.type, p2p::SignallingVoipSession);
  EXPECT_EQ(first.message.callId, FixedGuid());
  EXPECT_EQ(N(first.message.stunServers) + N(first.message.udpRelays) + N(first.message.tcpRelays), "studtc");
  // The message itself leaves the peer login empty; the peer is identified by the contact passed
  // beside it.
  EXPECT_TRUE(first.message.peerLogin.IsEmpty());
  EXPECT_EQ(first.message.callType, 0);
  EXPECT_EQ(first.contact, bob_);
  // A failed request for a peer outside the list still reaches the engine.
  const Delivered& second = dispatcher_.delivered[1];
  EXPECT_EQ(second.message.type, p2p::SignallingVoipSession);
  EXPECT_TRUE(second.message.callId.IsEmpty());
  EXPECT_TRUE(second.message.stunServers.IsEmpty());
  // The number is not in the contact list, so the contact is null; an engine that handles this
  // message has to accept that.
  EXPECT_EQ(second.contact, nullptr);
}

TEST_F(TazuCallsTest, SentMessagesPerCallType) {
  ASSERT_TRUE(ConnectOnline());
  // One message is reused and never reset, so the server lists and the payload stay filled in. The
  // missing parameters checked at the end therefore show that the message type decides what is
  // sent.
  p2p::SignallingMessage message;
  message.type = p2p::SignallingInvite;
  message.callType = p2p::CallTypeVideo;
  message.peerLogin = U("bob");
  message.callId = FixedGuid();
  message.stunServers = U("s1");
  message.udpRelays = U("u1");
  message.tcpRelays = U("t1");
  ASSERT_TRUE(session_->SendCallSignalling(U("bob"), message));
  message.type = p2p::SignallingData;
  message.callType = p2p::CallTypePhone;
  message.payload = U("{\"a\":1}");
  ASSERT_TRUE(session_->SendCallSignalling(U("bob"), message));
  message.type = p2p::SignallingKeepAlive;
  message.callType = p2p::CallTypeVoice;
  ASSERT_TRUE(session_->SendCallSignalling(U("bob"), message));
  // Not carried: an unknown call type or message type.
  message.callType = 3;
  EXPECT_FALSE(session_->SendCallSignalling(U("bob"), message));
  // Restores a valid call type first, so that the unknown message type is the sole reason for the
  // next refusal.
  message.callType = p2p::CallTypeVoice;
  message.type = 11;
  EXPECT_FALSE(session_->SendCallSignalling(U("bob"), message));

  ASSERT_TRUE(PumpUntil([&] { return Of(CQaroWebRtcMessage::kPath).size() >= 3; }));
  // Gives a refused message time to appear, so the exact count of three also proves that neither
  // bad one was posted.
  Pump(100ms);
  const auto sent = Of(CQaroWebRtcMessage::kPath);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].Param("subtype"), "INVITE");
  EXPECT_EQ(sent[0].Param("uuidCapability"), "094613514c7f11d18222444553540000");
  EXPECT_EQ(sent[0].Param("guidSession"), "00112233-4455-6677-8899AABBCCDDEEFF");
  EXPECT_EQ(sent[0].Param("t"), "bob");
  EXPECT_EQ(sent[0].Param("aimsid"), "SID-1");
  EXPECT_EQ(sent[0].Param("stun_ip_list") + sent[0].Param("udp_relay_ip_list") + sent[0].Param("tcp_relay_ip_list"),
            "s1u1t1");
  EXPECT_EQ(sent[1].Param("subtype"), "SIGNALLING_DATA");
  EXPECT_EQ(sent[1].Param("uuidCapability"), "094613504c7f11d18222444553540000");
  EXPECT_EQ(sent[1].Decoded("signalling_json"), "{\"a\":1}");
  // The struct still held s1, u1 and t1 for this message, so they were left out because of its
  // type.
  EXPECT_FALSE(sent[1].HasParam("stun_ip_list"));
  EXPECT_EQ(sent[2].Param("subtype"), "KEEP_ALIVE");
  // The payload was still set from the previous message; a keep-alive does not carry it.
  EXPECT_FALSE(sent[2].HasParam("signalling_json"));
}

TEST_F(TazuCallsTest, DeclineGoesOutWhileGoingOffline) {
  ASSERT_TRUE(ConnectOnline());
  // The first message hangs on the server; the refusal queues behind it.
  server_.Queue(CQaroWebRtcMessage::kPath, TazuReply::Stall());
  p2p::SignallingMessage message;
  message.type = p2p::SignallingAccept;
  message.peerLogin = U("bob");
  message.callId = FixedGuid();
  ASSERT_TRUE(session_->SendCallSignalling(U("bob"), message));
  // Waits until the stalled request is really on the server. Otherwise the refusal might not have
  // to queue behind anything and the test would prove less.
  ASSERT_TRUE(PumpUntil([&] { return Of(CQaroWebRtcMessage::kPath).size() == 1; }));
  message.type = p2p::SignallingDecline;
  ASSERT_TRUE(session_->SendCallSignalling(U("bob"), message));

  const auto start = std::chrono::steady_clock::now();
  // Blocks until the shutdown is done. The requests are read right after it without pumping, so
  // the refusal must have arrived by the time it returns.
  session_->Disconnect();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);

  const auto sent = Of(CQaroWebRtcMessage::kPath);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].Param("subtype"), "DECLINE");
  EXPECT_EQ(sent[1].Param("guidSession"), "00112233-4455-6677-8899AABBCCDDEEFF");
  // The refusal went out before the server session ended.
  const auto all = server_.Requests();
  // The list size stands for "not found" in both positions, since no real index can reach it.
  std::size_t declineAt = all.size();
  std::size_t endAt = all.size();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].path == CQaroWebRtcMessage::kPath && all[i].Param("subtype") == "DECLINE") declineAt = i;
    // Keeps the first end-session request, the strictest one to compare the refusal with.
    if (all[i].path == CQaroEndSession::kPath && endAt == all.size()) endAt = i;
  }
  EXPECT_LT(declineAt, all.size());
  // An end-session request is not required here; the order is checked when one was recorded.
  if (endAt < all.size()) {
    EXPECT_LT(declineAt, endAt);
  }
}

// ---- call statistics

p2p::CallInfo Info(std::int32_t reason, std::int32_t type, bool outgoing, std::uint32_t ms, bool a, bool b,
                   std::int32_t peak) {
  p2p::CallInfo info;
  info.peerLogin = U("bob");
  // A fresh random local id, so a record that carries FixedGuid() must have taken the remote one.
  info.localCallId = platform::Guid::NewGuid();
  info.remoteCallId = FixedGuid();
  info.callType = type;
  info.outgoing = outgoing ? 1 : 0;
  info.endReason = reason;
  info.connectedMs = ms;
  info.peerRelayA = a ? 1 : 0;
  info.peerRelayB = b ? 1 : 0;
  info.peakRecordLevel = peak;
  return info;
}

TEST_F(TazuCallsTest, StatisticsFlags) {
  struct Case {
    p2p::CallInfo info;
    // When this is false no record is expected, and the flags, duration and error of the row are
    // not looked at.
    bool added;
    std::uint32_t flags;
    std::int64_t duration;
    const char* error;
  };
  // Rows can be compared to see what a bit depends on. Reason 16 gives 0x82010000 without a
  // duration and 0x8A010000 with 500 ms and no peak, so that pair adds 0x08000000; its recorded
  // duration still stays 0. Reasons 1 and 11 to 19 are recorded, while 0, 2, 5, 10, 20 and -1 are
  // not, which covers both edges of the upper range.
  const Case cases[] = {
      // Outgoing video, hung up after 65 s, first flag set, second clear.
      {Info(1, 1, true, 65000, true, false, 9), true, 0x83C00000u, 65000, ""},
      {Info(14, 0, false, 0, false, false, 0), true, 0x82010000u, 0, "AUDIO HW INIT"},
      {Info(5, 0, false, 0, false, false, 0), false, 0, 0, ""},
      // Incoming phone call interrupted, with a duration and no peak.
      {Info(19, 2, false, 1000, false, false, 0), true, 0x8EB00000u, 1000, ""},
      {Info(1, 0, false, 3000, true, true, 4), true, 0x82804000u, 3000, ""},
      {Info(11, 0, false, 0, false, false, 0), true, 0x82090000u, 0, ""},
      {Info(12, 0, false, 0, false, false, 0), true, 0x82050000u, 0, ""},
      {Info(13, 1, true, 0, false, false, 0), true, 0x83450000u, 0, ""},
      {Info(15, 1, false, 0, false, false, 0), true, 0x82410000u, 0, "VIDEO HW INIT"},
      {Info(16, 0, false, 0, false, false, 0), true, 0x82010000u, 0, "NO NETWORK"},
      {Info(17, 0, false, 0, false, false, 0), true, 0x82010000u, 0, "REMOTE SIDE ERROR"},
      {Info(18, 0, false, 0, false, false, 0), true, 0x82010000u, 0, ""},
      // A failed call that still reports a duration and no peak.
      {Info(16, 0, false, 500, false, false, 0), true, 0x8A010000u, 0, "NO NETWORK"},
      {Info(0, 0, false, 0, false, false, 0), false, 0, 0, ""},
      {Info(2, 0, true, 0, false, false, 0), false, 0, 0, ""},
      {Info(10, 0, false, 0, false, false, 0), false, 0, 0, ""},
      {Info(20, 0, false, 0, false, false, 0), false, 0, 0, ""},
      {Info(-1, 0, false, 0, false, false, 0), false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so the checks for one record or none concern this call alone.
    settings_->talks.clear();
    EXPECT_EQ(session_->SendCallFailure(c.info), c.added) << c.info.endReason;
    if (!c.added) {
      EXPECT_TRUE(settings_->talks.empty());
      continue;
    }
    ASSERT_EQ(settings_->talks.size(), 1u);
    const IMStat::TalkSuccess& t = settings_->talks[0];
    EXPECT_EQ(t.Flags, c.flags) << c.info.endReason;
    EXPECT_EQ(t.Duration, c.duration) << c.info.endReason;
    EXPECT_EQ(N(t.ErrorText), c.error);
    // The numeric id is the first field of the same call id that SessionId spells out in full.
    EXPECT_EQ(t.Id, 0x00112233);
    EXPECT_EQ(N(t.SessionId), "00112233-4455-6677-8899AABBCCDDEEFF");
    EXPECT_EQ(N(t.Login), "alice");
    EXPECT_EQ(N(t.Peer), "bob");
    // This list is not cleared between rows, so the newest entry is the one that belongs to this
    // call.
    EXPECT_EQ(settings_->talkSessions.back(), session_.get());
  }
  // Before the remote id is known the local one names the call.
  p2p::CallInfo early = Info(16, 0, true, 0, false, false, 0);
  // An empty remote id makes the record fall back to the local id, for both SessionId and Id.
  early.remoteCallId = platform::Guid();
  settings_->talks.clear();
  ASSERT_TRUE(session_->SendCallFailure(early));
  EXPECT_EQ(N(settings_->talks.at(0).SessionId), N(XOBRA_GuidToString(early.localCallId)));
  // The local id is random and its first field may have the top bit set, so both sides are
  // compared as unsigned values.
  EXPECT_EQ(static_cast<std::uint32_t>(settings_->talks.at(0).Id), early.localCallId.Data1);
}

}  // namespace

}  // namespace tazu_calls_session_test
