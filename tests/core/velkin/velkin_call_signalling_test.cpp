// The session's call signalling against a recording host: the refusals
// (offline, phone-number calls, keep-alives, unreported end reasons), the
// packets each signalling type becomes (the accept of a video call, signalling
// data), received invitations and answers turned back into messages, old
// invitations answered in their format, and the relay-session request with
// its answer and its time-out.
#include "core/velkin/velkin_call_signalling.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/model/velkin_contact.h"

namespace {

namespace Type = DwexSignallingType;

// Keeps whatever the signalling code hands to its host, in order of arrival, and sends nothing
// anywhere. Tests steer it through the public fields: connected switches the session offline, and
// contacts decides who is known.
class RecordingHost : public IVelkinCallSignallingHost {
 public:
  // Bob is known from the start because Signal() addresses him. A test about strangers has to
  // clear the map or use another login.
  RecordingHost() { contacts[u"bob"] = std::make_shared<CVelkinContact>(nullptr); }

  bool IsConnected() const override { return connected; }
  void PostToConnection(const DwexMessagePtr& packet) override { posted.push_back(packet); }
  void AddPendingRequest(const DwexMessagePtr& packet) override { pending.push_back(packet); }
  DwexMessagePtr TakePendingRequest(std::uint32_t seq) override {
    // Takes the first request added with this seq out of the list, so a second answer with the
    // same seq gets nullptr. Returning right after the erase matters, as the iterator is no longer
    // valid then.
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      if ((*it)->GetSeq() == seq) {
        DwexMessagePtr taken = *it;
        pending.erase(it);
        return taken;
      }
    }
    return nullptr;
  }
  std::shared_ptr<XOBRA_CCLContact> FindContact(const XOBRA_CString& login) override {
    auto it = contacts.find(std::u16string(login.View()));
    return it == contacts.end() ? nullptr : it->second;
  }
  void OnCallSignalling(const XOBRA_VelkinCallSignal& message,
                        const std::shared_ptr<XOBRA_CCLContact>& contact) override {
    // The two lists grow together: deliveredTo[i] is the contact that delivered[i] was handed over
    // with.
    delivered.push_back(message);
    deliveredTo.push_back(contact);
  }

  bool connected = true;
  std::map<std::u16string, std::shared_ptr<XOBRA_CCLContact>> contacts;
  std::vector<DwexMessagePtr> posted;
  std::vector<DwexMessagePtr> pending;
  std::vector<XOBRA_VelkinCallSignal> delivered;
  std::vector<std::shared_ptr<XOBRA_CCLContact>> deliveredTo;
};

// Fills the id with rising bytes, so Id(0xA0) is A0, A1, A2 and so on. Bytes that are swapped or
// shifted on the way through a packet then fail the comparison, which an id of equal bytes would
// hide.
DwexCallId Id(std::uint8_t first) {
  DwexCallId id;
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(first + i);
  return id;
}

XOBRA_VelkinCallSignal Signal(std::int32_t type, std::int32_t callType = VelkinCallType::kVoice) {
  XOBRA_VelkinCallSignal m;
  m.messageType = type;
  m.callType = callType;
  m.peerLogin = XOBRA_CString(u"bob");
  m.callId = Id(0xA0);
  m.callNumber = 77;
  return m;
}

// Sets just the two header fields that the tests rely on: the message code, and the seq by which
// an answer finds its request.
std::shared_ptr<dwex_packet_header_t> Received(std::uint32_t msg, std::uint32_t seq = 0) {
  auto h = std::make_shared<dwex_packet_header_t>();
  h->msg = msg;
  h->seq = seq;
  return h;
}

// A received packet made from what a writer sends.
template <typename Packet>
std::shared_ptr<Packet> Reread(DwexMessage& sent, std::uint32_t msg) {
  const std::vector<std::uint8_t> wire = sent.Serialize();
  auto packet = std::make_shared<Packet>(Received(msg));
  // The body starts after the 44 header bytes. The header that was written is skipped, and the new
  // packet gets a fresh one with the code the caller names. A failed read marks the test as failed
  // but still returns the packet.
  EXPECT_TRUE(packet->ReadBodyFrom(wire.data() + 44, wire.size() - 44));
  return packet;
}

TEST(VelkinCallSignallingTest, RefusalsSendNothing) {
  RecordingHost host;
  XOBRA_CVelkinCallSignalling calls(host);
  // The host is connected up to here, so these refusals come from the message itself and not from
  // the state of the connection.
  EXPECT_FALSE(calls.SendCallSignalling(Signal(Type::kKeepAlive)));
  EXPECT_FALSE(calls.SendCallSignalling(Signal(Type::kInvite, VelkinCallType::kPhone)));
  EXPECT_FALSE(calls.SendCallSignalling(Signal(Type::kAccept, VelkinCallType::kPhone)));
  DwexCallReport busy;
  // End reason 7 is refused while connected. Reason 1 is sent in FinishedCallReport, so its
  // refusal further down is due to the lost connection.
  busy.endReason = 7;
  EXPECT_FALSE(calls.SendCallFailure(busy));
  host.connected = false;
  EXPECT_FALSE(calls.SendCallSignalling(Signal(Type::kInvite)));
  EXPECT_FALSE(calls.RequestVoipSession(XOBRA_CString(u"bob"), 0));
  DwexCallReport hungUp;
  hungUp.endReason = 1;
  EXPECT_FALSE(calls.SendCallFailure(hungUp));
  EXPECT_TRUE(host.posted.empty());
  EXPECT_TRUE(host.pending.empty());
}

TEST(VelkinCallSignallingTest, PacketsOfEachType) {
  struct Case {
    std::int32_t type;
    std::int32_t callType;
    std::uint32_t status;
    std::uint32_t media;
  };
  // Each row gives signalling type and call type, then the expected wire status and media type.
  // Status 1 stands for both an accept and signalling data, and the media type tells them apart: 1
  // or 2 for a voice or video accept, 3 for data, even in a video call. Call type 0 goes out as
  // media 1.
  const Case cases[] = {
      {Type::kAccept, VelkinCallType::kVideo, 1, 2},        {Type::kAccept, VelkinCallType::kVoice, 1, 1},
      {Type::kSignallingData, VelkinCallType::kVideo, 1, 3}, {Type::kDecline, VelkinCallType::kVoice, 0, 1},
      {Type::kBusy, VelkinCallType::kVoice, 8, 1},           {Type::kHandledByAnotherInstance, 0, 9, 1},
      {Type::kError, VelkinCallType::kVoice, 2, 1},
  };
  for (const Case& c : cases) {
    // A new host for each row keeps the expected count of posted packets at one.
    RecordingHost host;
    XOBRA_CVelkinCallSignalling calls(host);
    XOBRA_VelkinCallSignal message = Signal(c.type, c.callType);
    // Set for every row, though the text is compared only for signalling data, the type that has
    // to carry it to the peer.
    message.text = XOBRA_CString(u"candidate 1");
    ASSERT_TRUE(calls.SendCallSignalling(message));
    ASSERT_EQ(host.posted.size(), 1u);
    auto* ack = dynamic_cast<DwexMessageUdpMediaAck*>(host.posted[0].get());
    ASSERT_NE(ack, nullptr) << c.type;
    EXPECT_EQ(ack->GetStatus(), c.status) << c.type;
    EXPECT_EQ(ack->GetMediaType(), c.media) << c.type;
    EXPECT_EQ(ack->GetCallNumber(), 77u);
    EXPECT_EQ(ack->GetProtocolVersion(), 1u);
    // These answers expect no reply, so none may be left among the pending requests.
    EXPECT_TRUE(host.pending.empty());
    // What the peer reads back is the same signalling type.
    auto back = Reread<DwexMessageUdpMediaAck>(*ack, 0x1060);
    XOBRA_VelkinCallSignal peer;
    ASSERT_TRUE(XOBRA_VelkinSignalFromAnswer(*back, peer));
    EXPECT_EQ(peer.messageType, c.type);
    if (c.type == Type::kSignallingData) {
      EXPECT_EQ(std::u16string(peer.text.View()), u"candidate 1");
    }
  }
}

TEST(VelkinCallSignallingTest, InvitationRoundTrip) {
  RecordingHost host;
  XOBRA_CVelkinCallSignalling calls(host);
  XOBRA_VelkinCallSignal invite = Signal(Type::kInvite, VelkinCallType::kVideo);
  invite.servers1 = XOBRA_CString(u"turn1");
  // Differs from the call id, Id(0xA0), so mixing up the two ids on either side would show.
  invite.relaySessionId = Id(0x10);
  ASSERT_TRUE(calls.SendCallSignalling(invite));
  ASSERT_EQ(host.posted.size(), 1u);
  auto* media = dynamic_cast<DwexMessageUdpMedia*>(host.posted[0].get());
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->GetMediaType(), DwexMediaType::kVideo);

  // The same object plays both ends. The packet was addressed to bob, and on receipt that login is
  // looked up as the caller, which is why the known contact is found.
  auto received = Reread<DwexMessageUdpMedia>(*media, 0x1059);
  calls.OnUdpMedia(*received);
  ASSERT_EQ(host.delivered.size(), 1u);
  const XOBRA_VelkinCallSignal& got = host.delivered[0];
  EXPECT_EQ(got.messageType, Type::kInvite);
  EXPECT_EQ(got.callType, VelkinCallType::kVideo);
  EXPECT_EQ(got.callId, Id(0xA0));
  EXPECT_EQ(got.callNumber, 77u);
  EXPECT_EQ(got.relaySessionId, Id(0x10));
  EXPECT_EQ(std::u16string(got.servers1.View()), u"turn1");
  EXPECT_EQ(got.protocolVersion, 1);
  EXPECT_EQ(host.deliveredTo[0], host.contacts[u"bob"]);
}

TEST(VelkinCallSignallingTest, ReceivedPacketsFromStrangersAreDropped) {
  RecordingHost host;
  // Without bob, both packets below come from an unknown login. They are otherwise well formed, so
  // the missing contact is the reason for the drop.
  host.contacts.clear();
  XOBRA_CVelkinCallSignalling calls(host);
  DwexMessageUdpMedia invite(XOBRA_CString(u"bob"), 1, 1, 1, Id(0));
  calls.OnUdpMedia(*Reread<DwexMessageUdpMedia>(invite, 0x1059));
  DwexMessageUdpMediaAck ack(XOBRA_CString(u"bob"), 1, 1, 1, Id(0));
  ack.SetStatus(6);
  calls.OnUdpMediaAck(*Reread<DwexMessageUdpMediaAck>(ack, 0x1060));
  EXPECT_TRUE(host.delivered.empty());
  EXPECT_TRUE(host.posted.empty());
  EXPECT_TRUE(host.contacts.empty());  // no temporary contact is made
}

TEST(VelkinCallSignallingTest, ReceivedDeclineStatusSix) {
  RecordingHost host;
  XOBRA_CVelkinCallSignalling calls(host);
  DwexMessageUdpMediaAck ack(XOBRA_CString(u"bob"), 1, 1, 1, Id(0));
  // A decline is sent with status 0, as the table in PacketsOfEachType shows. Status 6 has to be
  // read as a decline as well.
  ack.SetStatus(6);
  calls.OnUdpMediaAck(*Reread<DwexMessageUdpMediaAck>(ack, 0x1060));
  ASSERT_EQ(host.delivered.size(), 1u);
  EXPECT_EQ(host.delivered[0].messageType, Type::kDecline);
}

TEST(VelkinCallSignallingTest, OldInvitationIsAnsweredWithAnError) {
  RecordingHost host;
  XOBRA_CVelkinCallSignalling calls(host);
  // Format 6: login, call number, version, old block.
  std::vector<std::uint8_t> body = {3, 0, 0, 0, 'b', 'o', 'b', 9, 0, 0, 0, 6, 0, 0, 0,
                                    0x28, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0};
  for (int i = 0; i < 16; ++i) body.push_back(static_cast<std::uint8_t>(0xA0 + i));
  for (std::uint8_t b : {4, 0, 0, 0, 1, 0, 0, 0}) body.push_back(b);
  DwexMessageUdpMedia old(Received(0x1059));
  ASSERT_TRUE(old.ReadBodyFrom(body.data(), body.size()));
  calls.OnUdpMedia(old);
  EXPECT_TRUE(host.delivered.empty());
  ASSERT_EQ(host.posted.size(), 1u);
  auto* answer = dynamic_cast<DwexMessageUdpMediaAck*>(host.posted[0].get());
  ASSERT_NE(answer, nullptr);
  // The answer repeats the format, call number and id of the invitation. Status 2 is the one that
  // a kError signal is sent with.
  EXPECT_EQ(answer->GetFormatVersion(), 6u);
  EXPECT_EQ(answer->GetStatus(), 2u);
  EXPECT_EQ(answer->GetCallNumber(), 9u);
  EXPECT_EQ(answer->GetCallId(), Id(0xA0));
  // Old answers do not reach the engine either.
  calls.OnUdpMediaAck(*answer);
  EXPECT_TRUE(host.delivered.empty());
}

TEST(VelkinCallSignallingTest, RelaySessionRequestAndAnswer) {
  RecordingHost host;
  XOBRA_CVelkinCallSignalling calls(host);
  ASSERT_TRUE(calls.RequestVoipSession(XOBRA_CString(u"bob"), 0));
  ASSERT_EQ(host.pending.size(), 1u);
  ASSERT_EQ(host.posted.size(), 1u);
  // One and the same object is posted and kept pending, so the seq on the wire is the seq that the
  // answer is matched against.
  EXPECT_EQ(host.posted[0], host.pending[0]);
  // The request is a bare header, so bob's login is not sent. The login delivered with the answer
  // below has to come from the pending request.
  EXPECT_EQ(host.posted[0]->Serialize().size(), 44u);
  const std::uint32_t seq = host.pending[0]->GetSeq();

  // An answer to another seq is dropped and leaves the request.
  DwexMessageVoIPSession stray(Received(0x1098, seq ^ 1));
  calls.OnVoIPSession(stray);
  EXPECT_TRUE(host.delivered.empty());
  EXPECT_EQ(host.pending.size(), 1u);

  // Length 16 and the id bytes 0x10 to 0x1F, then a zero number, then length 2 and "s1". The id
  // equals Id(0x10).
  const std::vector<std::uint8_t> record = {16, 0, 0, 0, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19,
                                            0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0, 0, 0, 0, 2, 0, 0, 0, 's', '1'};
  DwexMessageVoIPSession answer(Received(0x1098, seq));
  ASSERT_TRUE(answer.ReadBodyFrom(record.data(), record.size()));
  calls.OnVoIPSession(answer);
  EXPECT_TRUE(host.pending.empty());
  ASSERT_EQ(host.delivered.size(), 1u);
  EXPECT_EQ(host.delivered[0].messageType, Type::kVoipSession);
  // For this message type the callId field carries the id of the relay session, and the call
  // number stays 0.
  EXPECT_EQ(host.delivered[0].callId, Id(0x10));
  EXPECT_EQ(host.delivered[0].callNumber, 0u);
  EXPECT_EQ(std::u16string(host.delivered[0].peerLogin.View()), u"bob");
  EXPECT_EQ(std::u16string(host.delivered[0].servers1.View()), u"s1");
  // A second answer with the same seq finds no request.
  calls.OnVoIPSession(answer);
  EXPECT_EQ(host.delivered.size(), 1u);
}

TEST(VelkinCallSignallingTest, RelaySessionTimeoutGivesAnEmptyRelaySession) {
  RecordingHost host;
  XOBRA_CVelkinCallSignalling calls(host);
  // The time-out handler gets the request directly, so nothing needs to be pending. Bob still
  // receives a relay-session message, with an id of zeros, so the waiting side is told that the
  // wait is over.
  DwexMessageAllocateVoIPSession request(XOBRA_CString(u"bob"), 0);
  calls.OnVoIPSessionTimeout(request);
  ASSERT_EQ(host.delivered.size(), 1u);
  EXPECT_EQ(host.delivered[0].messageType, Type::kVoipSession);
  EXPECT_EQ(host.delivered[0].callId, DwexCallId{});
  // A time-out for an unknown login is dropped: the count stays at the one delivery made for bob.
  DwexMessageAllocateVoIPSession stranger(XOBRA_CString(u"eve"), 0);
  calls.OnVoIPSessionTimeout(stranger);
  EXPECT_EQ(host.delivered.size(), 1u);
}

TEST(VelkinCallSignallingTest, FinishedCallReport) {
  RecordingHost host;
  XOBRA_CVelkinCallSignalling calls(host);
  DwexCallReport report;
  report.peerLogin = XOBRA_CString(u"bob");
  report.endReason = 1;
  // One millisecond short of a minute: whole seconds are cut off, not rounded, so 59 is sent and
  // not 60.
  report.talkTimeMs = 59999;
  ASSERT_TRUE(calls.SendCallFailure(report));
  ASSERT_EQ(host.posted.size(), 1u);
  auto* packet = dynamic_cast<DwexMessageTalkSuccess*>(host.posted[0].get());
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(packet->GetTalkTime(), 59u);
  EXPECT_TRUE(host.pending.empty());
}

}  // namespace
