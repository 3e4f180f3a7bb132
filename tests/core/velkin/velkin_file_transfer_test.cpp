// The session's file-transfer conversions against a recording host: offers
// from strangers (a temporary contact is made), the answer states and modes,
// the relay offer, the request table by state and mode, file kinds and the
// result of a transfer's end.
#include "core/velkin/velkin_file_transfer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/model/velkin_contact.h"

namespace velkin_file_transfer_test {
namespace {

// Stands in for the session around the transfer object: contact lookups and additions work on a
// real map that starts with bob, while packets and records handed over are kept in call order for
// the tests to inspect. Because an added contact lands in the same map, a lookup repeated after
// the addition finds it.
class RecordingHost : public IVelkinFileTransferHost {
 public:
  RecordingHost() { contacts[u"bob"] = std::make_shared<CVelkinContact>(nullptr); }

  std::shared_ptr<XOBRA_CCLContact> FindContact(const XOBRA_CString& login) override {
    auto it = contacts.find(std::u16string(login.View()));
    return it == contacts.end() ? nullptr : it->second;
  }
  // The login is logged before canAdd is looked at, so a refused addition still shows in `added`;
  // only the map tells whether a contact was made.
  void AddOutOfListContact(const XOBRA_CString& login) override {
    added.push_back(std::u16string(login.View()));
    if (canAdd) contacts[std::u16string(login.View())] = std::make_shared<CVelkinContact>(nullptr);
  }
  void PostToConnection(const DwexMessagePtr& packet) override { posted.push_back(packet); }
  // Both vectors grow by one in each call, so records[i] and recordContacts[i] belong to the same
  // event.
  void OnFileTransferEvent(const XOBRA_VelkinFtRecord& record,
                           const std::shared_ptr<XOBRA_CCLContact>& contact) override {
    records.push_back(record);
    recordContacts.push_back(contact);
  }

  bool canAdd = true;
  std::map<std::u16string, std::shared_ptr<XOBRA_CCLContact>> contacts;
  std::vector<std::u16string> added;
  std::vector<DwexMessagePtr> posted;
  std::vector<XOBRA_VelkinFtRecord> records;
  std::vector<std::shared_ptr<XOBRA_CCLContact>> recordContacts;
};

std::shared_ptr<dwex_packet_header_t> Received(std::uint32_t msg) {
  auto h = std::make_shared<dwex_packet_header_t>();
  h->msg = msg;
  return h;
}

// Plays the receiving side: the packet is serialized, its header skipped and the body parsed into
// a new packet whose header carries the given code. A failed read is a non-fatal expectation, so
// the half-read packet is still returned and later checks may fail as well.
template <typename Packet>
std::shared_ptr<Packet> Reread(DwexMessage& sent, std::uint32_t msg) {
  const std::vector<std::uint8_t> wire = sent.Serialize();
  auto packet = std::make_shared<Packet>(Received(msg));
  // The body starts at byte 44 of the serialized packet. A result shorter than that would make the
  // unsigned size wrap around.
  EXPECT_TRUE(packet->ReadBodyFrom(wire.data() + 44, wire.size() - 44));
  return packet;
}

XOBRA_FtFileList Files(std::initializer_list<const char16_t*> names) {
  XOBRA_FtFileList list;
  // 3000000000 lies above the signed 32-bit limit of 2147483647, so a size that passes through a
  // signed 32-bit integer would not compare equal.
  for (const char16_t* n : names) list.push_back(XOBRA_FtFileEntry{XOBRA_CString(n), 3000000000ull});
  return list;
}

XOBRA_FtAddressMap Addresses(const char16_t* text) {
  XOBRA_FtAddressMap map;
  XOBRA_ParseFtAddressList(XOBRA_CString(text), map);
  return map;
}

// Gives a request with every field filled, whatever its state and mode, so that a test can also
// see which fields are left out of a packet or event.
XOBRA_VelkinFtRecord Record(std::int32_t eventCode, std::int32_t subCode, const char16_t* login = u"bob") {
  XOBRA_VelkinFtRecord r;
  r.eventCode = eventCode;
  r.subCode = subCode;
  r.login = XOBRA_CString(login);
  r.keyNumber = 42;
  r.keyId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  r.files = Files({u"a.bin"});
  r.addresses = Addresses(u"10.0.0.1:5000;");
  r.transferKind = 0;
  return r;
}

TEST(VelkinFileTransferTest, OfferFromAStrangerMakesATemporaryContact) {
  RecordingHost host;
  XOBRA_CVelkinFileTransfer ft(host);
  DwexMessageFileTransfer sent;
  sent.SetPeerLogin(XOBRA_CString(u"eve"));
  sent.SetSessionId(42);
  sent.SetFiles(Files({u"a.bin", u"b.bin"}));
  sent.SetAddresses(Addresses(u"10.0.0.1:5000;"));
  ft.OnFileTransfer(*Reread<DwexMessageFileTransfer>(sent, 0x1026));
  EXPECT_EQ(host.added, std::vector<std::u16string>{u"eve"});
  ASSERT_EQ(host.records.size(), 1u);
  const XOBRA_VelkinFtRecord& r = host.records[0];
  EXPECT_EQ(r.eventCode, VelkinFtEvent::kOffer);
  EXPECT_EQ(r.keyNumber, 42u);
  // The offer was given only a number, so the 16-byte half of the key has to stay all zero.
  EXPECT_EQ(r.keyId, DwexProxySessionId{});
  EXPECT_EQ(r.transferKind, 0);
  ASSERT_EQ(r.files.size(), 2u);
  EXPECT_EQ(r.files[1].size, 3000000000ull);
  EXPECT_EQ(r.addresses.size(), 1u);
  EXPECT_EQ(host.recordContacts[0], host.contacts[u"eve"]);

  // A peer that cannot be added is dropped.
  RecordingHost refusing;
  // The addition is still asked for, but the map stays without eve, so there is no contact to hand
  // the offer to and no record appears.
  refusing.canAdd = false;
  XOBRA_CVelkinFileTransfer ft2(refusing);
  ft2.OnFileTransfer(*Reread<DwexMessageFileTransfer>(sent, 0x1026));
  EXPECT_TRUE(refusing.records.empty());
}

TEST(VelkinFileTransferTest, AnswerStatesAndModes) {
  struct Case {
    std::uint32_t kept;
    std::int32_t eventCode;
    std::int32_t subCode;
  };
  const Case cases[] = {
      {DwexFtStatus::kAccepted, 4, 0}, {DwexFtStatus::kDeclined, 2, 0}, {DwexFtStatus::kError, 3, 0},
      {DwexFtStatus::kError2, 3, 0},   {DwexFtStatus::kMirror, 4, 2},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    XOBRA_CVelkinFileTransfer ft(host);
    DwexMessageFileTransferAck sent;
    sent.SetStatus(c.kept);
    sent.SetPeerLogin(XOBRA_CString(u"bob"));
    sent.SetSessionId(42);
    // The address is put into every answer, including those that have no use for it. That is what
    // makes the count below meaningful: only the mirror answer may pass it on, the others must
    // report an empty map.
    sent.SetAddresses(Addresses(u"1.2.3.4:5;"));
    ft.OnFileTransferAck(*Reread<DwexMessageFileTransferAck>(sent, 0x1027));
    ASSERT_EQ(host.records.size(), 1u);
    EXPECT_EQ(host.records[0].eventCode, c.eventCode) << c.kept;
    EXPECT_EQ(host.records[0].subCode, c.subCode) << c.kept;
    EXPECT_EQ(host.records[0].keyNumber, 42u);
    EXPECT_EQ(host.records[0].addresses.size(), c.kept == DwexFtStatus::kMirror ? 1u : 0u);
    EXPECT_TRUE(host.added.empty());
  }
}

TEST(VelkinFileTransferTest, RelayOfferAndAcceptance) {
  RecordingHost host;
  XOBRA_CVelkinFileTransfer ft(host);
  XOBRA_VelkinFtRecord accept = Record(VelkinFtEvent::kConnect, VelkinFtMode::kRelay);
  ASSERT_TRUE(ft.SendFileTransferRequest(accept));
  ASSERT_EQ(host.posted.size(), 1u);
  auto* ack = dynamic_cast<DwexMessageProxyAck*>(host.posted[0].get());
  ASSERT_NE(ack, nullptr);
  EXPECT_EQ(ack->GetProxySessionId(), accept.keyId);

  // The relay offer reads as the acceptance does, after its status word.
  const std::vector<std::uint8_t> wire = ack->Serialize();
  // The acceptance has a 4-byte status at byte 44 and after it the same fields as the offer.
  // Starting at 44 + 4 = 48 therefore turns the bytes just sent into a valid offer body, and the
  // id, number and address can be compared with the original request.
  DwexMessageProxy offer(Received(0x1044));
  ASSERT_TRUE(offer.ReadBodyFrom(wire.data() + 48, wire.size() - 48));
  ft.OnProxy(offer);
  ASSERT_EQ(host.records.size(), 1u);
  EXPECT_EQ(host.records[0].eventCode, 4);
  EXPECT_EQ(host.records[0].subCode, 3);
  EXPECT_EQ(host.records[0].keyId, accept.keyId);
  EXPECT_EQ(host.records[0].keyNumber, 42u);
  EXPECT_TRUE(host.records[0].files.empty());  // not passed on
  EXPECT_EQ(host.records[0].addresses.size(), 1u);

  // Only the login is set, as nothing else matters here: the acceptance makes zed a contact but
  // adds no record, so the count stays at the one from the offer.
  DwexMessageProxyAck received(Received(0x1045));
  received.SetPeerLogin(XOBRA_CString(u"zed"));
  ft.OnProxyAck(received);
  EXPECT_EQ(host.records.size(), 1u);
  EXPECT_EQ(host.added, std::vector<std::u16string>{u"zed"});
}

TEST(VelkinFileTransferTest, RequestTable) {
  struct Case {
    std::int32_t eventCode;
    std::int32_t subCode;
    bool result;
    std::uint32_t code;  // 0: nothing sent
    std::uint32_t wireStatus;
  };
  // Result and code are independent columns. State 4 with mode 4 returns true and yet posts
  // nothing, whereas modes 0 and 1 of the same state are refused.
  const Case cases[] = {
      {0, 7, true, 0x1026, 0},  {1, 0, false, 0, 0},      {2, 0, true, 0x1027, 0}, {3, 0, true, 0x1027, 2},
      {4, 2, true, 0x1027, 4},  {4, 3, true, 0x1045, 1},  {4, 4, true, 0, 0},      {4, 0, false, 0, 0},
      {4, 1, false, 0, 0},      {5, 0, false, 0, 0},      {-1, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    XOBRA_CVelkinFileTransfer ft(host);
    EXPECT_EQ(ft.SendFileTransferRequest(Record(c.eventCode, c.subCode)), c.result) << c.eventCode << "/" << c.subCode;
    if (c.code == 0) {
      EXPECT_TRUE(host.posted.empty()) << c.eventCode << "/" << c.subCode;
      continue;
    }
    ASSERT_EQ(host.posted.size(), 1u);
    EXPECT_EQ(host.posted[0]->GetCode(), c.code);
    const std::vector<std::uint8_t> wire = host.posted[0]->Serialize();
    // An offer's body begins with the peer's login, not a status, so byte 44 means something else
    // there. In the other packets it is the lowest byte of the little-endian status, which is
    // enough for values up to 4.
    if (c.code != 0x1026) {
      EXPECT_EQ(wire[44], c.wireStatus) << c.eventCode << "/" << c.subCode;
    }
  }
}

TEST(VelkinFileTransferTest, RequestsNeedAPeerTransferWithAContact) {
  RecordingHost host;
  XOBRA_CVelkinFileTransfer ft(host);
  XOBRA_VelkinFtRecord service = Record(VelkinFtEvent::kOffer, 0);
  // Only the kind differs from a request that would be accepted, so the refusal comes from it
  // alone. The next request has the right kind but an unknown login; unlike a received offer, it
  // must not create a contact.
  service.transferKind = 2;
  EXPECT_FALSE(ft.SendFileTransferRequest(service));
  EXPECT_FALSE(ft.SendFileTransferRequest(Record(VelkinFtEvent::kOffer, 0, u"eve")));
  EXPECT_TRUE(host.posted.empty());
  EXPECT_TRUE(host.added.empty());
}

TEST(VelkinFileTransferTest, FileKinds) {
  // A single picture gives 1, a single video 0 and anything else 2. The upper-case extension
  // checks that case is ignored; two files give 2 even when each alone would have a kind of its
  // own, and so does an empty list.
  EXPECT_EQ(XOBRA_VelkinFtFileKind(Files({u"photo.JPG"})), 1);
  EXPECT_EQ(XOBRA_VelkinFtFileKind(Files({u"clip.mp4"})), 0);
  EXPECT_EQ(XOBRA_VelkinFtFileKind(Files({u"notes.txt"})), 2);
  EXPECT_EQ(XOBRA_VelkinFtFileKind(Files({u"photo.jpg", u"clip.mp4"})), 2);
  EXPECT_EQ(XOBRA_VelkinFtFileKind({}), 2);
}

TEST(VelkinFileTransferTest, EndResult) {
  // Reason 11 is the one tested value that counts as success; its neighbour 12 and 0 both give -1.
  EXPECT_EQ(XOBRA_VelkinFtOperationResult(11), 0);
  EXPECT_EQ(XOBRA_VelkinFtOperationResult(0), -1);
  EXPECT_EQ(XOBRA_VelkinFtOperationResult(12), -1);
}

}  // namespace

}  // namespace velkin_file_transfer_test
