// File transfers and call signalling of the Velkin session against the
// loopback server, with the root dispatcher standing in for both engines
// (it records the transfer records and signalling messages it is handed):
// an offer from a stranger, the received answers and relay offers, the
// engine's request table by state and mode, the shown offer with its file
// kind, the reports of peer and file-service transfers, the download offer
// of a shared file, and the call packets both ways with their refusals.
// Packets the session sends are compared with bytes written out by hand.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/dwex/call_packets.h"
#include "core/dwex/file_transfer_packets.h"
#include "core/ft/file_operation_records.h"
#include "core/model/history/history_file_messages.h"
#include "core/model/messages/im_file_messages.h"
#include "core/velkin/velkin_ft_message.h"
#include "tests/core/velkin/velkin_session_harness.h"

namespace velkin_files_calls_session_test {
namespace {

using namespace velkin_test;

// Sent by the session to make the scripted server release its queued frames, which lets a test
// choose the moment at which they arrive. The packet callback has no branch for the round-trip
// code below.
constexpr std::uint32_t kFlush = 0x7E31;
constexpr std::uint32_t kRoundTrip = 0x7E32;

// "bob@velkin.net" as LPS-8.
constexpr const char* kBobLps = "0e000000 626f624076656c6b696e2e6e6574";

// Fills the 16 bytes with a rising run, so GuidOf(0x40) holds 40, 41 and so on up to 4f. With no
// two bytes equal, a swapped or shifted byte shows up in a comparison.
platform::Guid GuidOf(std::uint8_t first) {
  std::uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return platform::Guid::FromBytes(bytes);
}

// What the server does beyond the login: frames queued by the test go out
// when the session's flush trigger arrives; relay requests and texts are
// answered as set.
struct ServerState {
  // Guards the other fields, which the test writes while the server's packet callback reads them.
  // Tests take it even to change a single flag after the start.
  std::mutex lock;
  std::deque<std::string> frames;
  bool answerRelay = true;
  std::uint32_t messageStatus = 0;
};

// Logs a session in against a scripted server with one known contact, then offers both directions:
// Receive makes the server send frames and runs the session, while the tests read what the session
// sent through the harness.
class VelkinFilesCallsTest : public VelkinSessionHarness {
 protected:
  // bob in group "Friends".
  bool Start() {
    VelkinServerScript script;
    std::vector<ListContact> contacts(1);
    contacts[0].login = "bob@velkin.net";
    contacts[0].nick = "Bob";
    script.afterLoginAck.push_back(VelkinFrame(DwexCode::kContactList2, 1, ContactListBody({{0, "Friends"}}, contacts)));
    // The callback captures its own shared pointer instead of the fixture, so the state lives for
    // as long as the script's callback does.
    std::shared_ptr<ServerState> state = state_;
    script.onPacket = [state](VelkinServerConnection& c, const VelkinPacket& p) {
      std::lock_guard<std::mutex> guard(state->lock);
      if (p.header.msg == kFlush) {
        // One flush sends the whole queue in the order the test filled it. Tests with several
        // frames depend on that order.
        while (!state->frames.empty()) {
          c.WriteRaw(state->frames.front());
          state->frames.pop_front();
        }
      } else if (p.header.msg == DwexCode::kAllocateVoIPSession && state->answerRelay) {
        const std::string id = HexBytes("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
        // The reply carries the request's sequence number and holds the id with its length, a zero
        // word, then the STUN, UDP and TCP server texts in that order.
        c.Write(DwexCode::kVoIPSession, p.header.seq,
                Body().U32(16).Raw(id).U32(0).Lps("stun1").Lps("udp1;udp2").Lps("tcp1"));
      } else if (p.header.msg == DwexCode::kMessage) {
        // The status is read when the text arrives, so a test can change it between two messages
        // of the same connection.
        c.Write(DwexCode::kMessageStatus, p.header.seq, Body().U32(state->messageStatus));
      }
    };
    // Being online is not enough: bob is known only once the contact list has been reported, and
    // most requests need him as a contact.
    return StartOnline(script) && WaitReports("contact_list", 1);
  }
  // Sends `frames` from the server and runs the session until `done`.
  template <typename Pred>
  bool Receive(const std::vector<std::string>& frames, Pred done) {
    {
      // The lock covers only the queueing. The server's callback takes the same mutex to drain the
      // queue, so it must be free again before the trigger goes out.
      std::lock_guard<std::mutex> guard(state_->lock);
      for (const std::string& f : frames) state_->frames.push_back(f);
    }
    Trigger(kFlush);
    // Returns whether the condition came true within five seconds. The frames are handled while
    // the session is being pumped, so the condition may look at the dispatcher's lists directly.
    return PumpUntil(done, 5000ms);
  }
  // A request with number, id, file and address all set, whatever the state. The number 0x11223344
  // appears on the wire as 44332211, which makes the byte order visible in the expected packets.
  XOBRA_CFtTransferData Record(std::int32_t eventCode, std::int32_t subCode, const char16_t* login = u"bob@velkin.net") {
    XOBRA_CFtTransferData r;
    r.eventCode = eventCode;
    r.subCode = subCode;
    r.login = login;
    r.transferKey.number = 0x11223344;
    r.transferKey.id = GuidOf(0x40);
    r.files = {{u"a.txt", 12}};
    r.addresses = {{u"192.168.0.5", 2041}};
    r.transferKind = ft::tkPeerVelkin;
    return r;
  }
  // Needs at least one recorded event, since back() on an empty vector is undefined; the tests
  // wait for or assert the event count first. The signal accessor below has the same condition.
  const XOBRA_CFtTransferData& LastEvent() const { return *dispatcher_.ftEvents.back().second; }
  const p2p::SignallingMessage& LastSignal() const { return *dispatcher_.signals.back().first; }

  std::shared_ptr<ServerState> state_ = std::make_shared<ServerState>();
};

// ---- peer transfers: received packets ----

TEST_F(VelkinFilesCallsTest, OfferFromAStrangerReachesTheEngineThroughATemporaryContact) {
  ASSERT_TRUE(Start());
  // A size past 2 GiB, addresses in wire order, an empty description block.
  const std::string info = Body().Lps("a.txt;12;big.bin;3000000000;").U32(0).Lps("10.0.0.2:2041;10.0.0.1:443;");
  // The word after the session number is the sum of the file sizes: 12 + 3000000000 = 3000000012,
  // or 0xB2D05E0C. It still fits an unsigned 32-bit field though not a signed one.
  const std::string body = Body().Lps("eve@velkin.net").U32(0x01020304).U32(0xB2D05E0C).Lps(info);
  ASSERT_TRUE(Receive({VelkinFrame(DwexCode::kFileTransfer, 5, body)}, [&] { return dispatcher_.ftEvents.size() == 1; }));

  auto contact = session_->FindContact(u"eve@velkin.net");
  ASSERT_TRUE(contact);
  EXPECT_TRUE(contact->IsTemporary());
  EXPECT_EQ(dispatcher_.ftEvents[0].first, contact);
  const XOBRA_CFtTransferData& r = LastEvent();
  EXPECT_EQ(r.eventCode, 0);
  EXPECT_EQ(r.transferKind, ft::tkPeerVelkin);
  EXPECT_EQ(r.login, XOBRA_CString(u"eve@velkin.net"));
  EXPECT_EQ(r.transferKey.number, 0x01020304);
  // The offer carries a number but no 16-byte id, so that half of the key stays empty.
  EXPECT_TRUE(r.transferKey.id.IsEmpty());
  ASSERT_EQ(r.files.size(), 2u);
  EXPECT_EQ(r.files[1].name, XOBRA_CString(u"big.bin"));
  EXPECT_EQ(r.files[1].size, 3000000000u);
  ASSERT_EQ(r.addresses.size(), 2u);
  EXPECT_EQ(r.addresses[0], (ft::FtPeerAddress{u"10.0.0.2", 2041}));
  EXPECT_EQ(r.addresses[1], (ft::FtPeerAddress{u"10.0.0.1", 443}));
}

TEST_F(VelkinFilesCallsTest, AnswersAndRelayOffersBecomeStateAndMode) {
  ASSERT_TRUE(Start());
  // Wire statuses 2 and 3 both end in state 3, so the engine cannot tell the two errors apart.
  // Statuses 1 and 4 share state 4 and differ only by mode, 0 against 2.
  const struct {
    std::uint32_t wire;
    std::int32_t eventCode;
    std::int32_t subCode;
  } cases[] = {{1, 4, 0}, {0, 2, 0}, {2, 3, 0}, {3, 3, 0}, {4, 4, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wire);
    // The events of earlier rows stay in the list, so each row waits for one more than it started
    // with.
    const std::size_t before = dispatcher_.ftEvents.size();
    Body b;
    b.U32(c.wire).Lps("bob@velkin.net").U32(77).Lps(c.wire == 4 ? "10.1.1.1:5000;" : "");
    ASSERT_TRUE(Receive({VelkinFrame(DwexCode::kFileTransferAck, 6, b)},
                        [&] { return dispatcher_.ftEvents.size() == before + 1; }));
    EXPECT_EQ(LastEvent().eventCode, c.eventCode);
    EXPECT_EQ(LastEvent().subCode, c.subCode);
    EXPECT_EQ(LastEvent().transferKey.number, 77);
    EXPECT_EQ(LastEvent().addresses.size(), c.wire == 4 ? 1u : 0u);
  }

  // The relay offer: state 4, mode 3, its id in the key, its addresses.
  const std::string id = HexBytes("000102030405060708090a0b0c0d0e0f");
  // The text is two bytes per character here, while the same list in the outer packet is one byte
  // per character. The block's length is taken from its built size below, so the two cannot
  // disagree.
  const std::string block = Body().U32(2).LpsW("f.txt;5;").U32(4).U32(1);
  const std::string proxy = Body()
                                .Lps("bob@velkin.net")
                                .U32(78)
                                .U32(2)
                                .Lps("f.txt;5;")
                                .Lps("192.0.2.1:443;")
                                .Raw(id)
                                .U32(static_cast<std::uint32_t>(block.size()))
                                .Raw(block);
  // The five answers above left five events, so the relay offer must be the sixth.
  ASSERT_TRUE(Receive({VelkinFrame(DwexCode::kProxy, 7, proxy)}, [&] { return dispatcher_.ftEvents.size() == 6; }));
  EXPECT_EQ(LastEvent().eventCode, 4);
  EXPECT_EQ(LastEvent().subCode, 3);
  EXPECT_EQ(LastEvent().transferKey.number, 78);
  EXPECT_EQ(LastEvent().transferKey.id, platform::Guid::FromBytes(reinterpret_cast<const std::uint8_t*>(id.data())));
  ASSERT_EQ(LastEvent().addresses.size(), 1u);
  EXPECT_EQ(LastEvent().addresses[0], (ft::FtPeerAddress{u"192.0.2.1", 443}));
  // The packet names f.txt, yet the event has no files: for a relay offer only the key and the
  // addresses are handed on.
  EXPECT_TRUE(LastEvent().files.empty());

  // An acceptance of a relay only makes its sender known.
  const std::string proxyAck = Body()
                                   .U32(1)
                                   .Lps("zed@velkin.net")
                                   .U32(79)
                                   .U32(2)
                                   .Lps("f.txt;5;")
                                   .Lps("192.0.2.1:443;")
                                   .Raw(id)
                                   .U32(static_cast<std::uint32_t>(block.size()))
                                   .Raw(block);
  // The wait is for the contact, because no event is expected that could end it. Once zed is known
  // the packet has been handled, and the count of six shows that the engine heard nothing.
  ASSERT_TRUE(Receive({VelkinFrame(DwexCode::kProxyAck, 8, proxyAck)},
                      [&] { return session_->FindContact(u"zed@velkin.net") != nullptr; }));
  EXPECT_EQ(dispatcher_.ftEvents.size(), 6u);
}

// ---- peer transfers: the engine's requests ----

TEST_F(VelkinFilesCallsTest, RequestsByStateAndMode) {
  // Makes a session without connecting it, so that the first request meets a valid record and
  // still fails for want of a connection.
  MakeSession();
  // No connection yet: nothing can reach the peer.
  EXPECT_FALSE(session_->SendFileTransferRequest(Record(0, 0)));
  ASSERT_TRUE(Start());
  const struct {
    std::int32_t eventCode;
    std::int32_t subCode;
    bool result;
  } cases[] = {{0, 0, true}, {1, 0, false}, {2, 0, true}, {3, 0, true}, {4, 2, true},
               {4, 3, true}, {4, 4, true},  {4, 0, false}, {5, 0, false}};
  // The return values are checked here and the packets afterwards, so the order of the rows
  // matters: the answers found below come from rows {2, 0}, {3, 0} and {4, 2}, in that order.
  for (const auto& c : cases) {
    EXPECT_EQ(session_->SendFileTransferRequest(Record(c.eventCode, c.subCode)), c.result)
        << c.eventCode << "/" << c.subCode;
  }
  // Not a peer transfer of this network, or not a contact: refused.
  XOBRA_CFtTransferData service = Record(0, 0);
  // The kind is the only change from the offer accepted in the first row, so the refusal can have
  // no other cause.
  service.transferKind = ft::tkFilesVelkin;
  EXPECT_FALSE(session_->SendFileTransferRequest(service));
  EXPECT_FALSE(session_->SendFileTransferRequest(Record(0, 0, u"eve@velkin.net")));
  // Comes before the packets are counted, so that those sent by the calls above have reached the
  // server.
  RoundTrip(kRoundTrip, 50ms);

  // Only row {0, 0} may send an offer. The attempts before the connection, with the file-service
  // kind and to the stranger would each raise this count.
  ASSERT_EQ(PacketsOf(DwexCode::kFileTransfer).size(), 1u);
  const auto acks = PacketsOf(DwexCode::kFileTransferAck);
  ASSERT_EQ(acks.size(), 3u);
  // Declined (wire 0), the session id, an empty address text, the capability
  // block {LPS(4) 1}.
  const std::string capability = "0c000000 01000000 04000000 01000000";
  EXPECT_EQ(Hex(acks[0].body), H(std::string("00000000") + kBobLps + "44332211 00000000" + capability));
  // Error (wire 2).
  EXPECT_EQ(Hex(acks[1].body), H(std::string("02000000") + kBobLps + "44332211 00000000" + capability));
  // Mirror (wire 4) with the record's address text "192.168.0.5:2041;".
  EXPECT_EQ(Hex(acks[2].body), H(std::string("04000000") + kBobLps +
                                 "44332211 11000000 3139322e3136382e302e353a323034313b" + capability));
  // The relay acceptance carries the key's id as the proxy session id.
  const auto proxyAcks = PacketsOf(DwexCode::kProxyAck);
  ASSERT_EQ(proxyAcks.size(), 1u);
  const auto idBytes = GuidOf(0x40).ToBytes();
  const std::string id(idBytes.begin(), idBytes.end());
  // The id is looked for as a run of bytes, so the rest of the packet is left open; the status
  // word is checked separately below.
  EXPECT_NE(proxyAcks[0].body.find(id), std::string::npos);
  EXPECT_EQ(Hex(proxyAcks[0].body.substr(0, 4)), "01000000");
}

// ---- peer transfers: the sessions' reports ----

TEST_F(VelkinFilesCallsTest, IncomingOfferIsShownAndStoredWithItsFileKind) {
  ASSERT_TRUE(Start());
  // The last column is the upload type expected in both the shown container and the stored record.
  // Two pictures give 2, the same as a text file, because a kind of its own needs exactly one
  // file.
  const struct {
    std::vector<ft::FtFileEntry> files;
    std::int32_t kind;
  } cases[] = {{{{u"photo.JPG", 10}}, 1}, {{{u"clip.mp4", 10}}, 0}, {{{u"a.png", 1}, {u"b.png", 2}}, 2},
               {{{u"notes.txt", 4}}, 2}};
  for (const auto& c : cases) {
    ft::TransferEvent event;
    event.sessionId = GuidOf(1);
    event.state = 2;
    event.files = c.files;
    // The count is compared straight after the call, without pumping, so the offer must be shown
    // before SendFileTransferMessage returns.
    const std::size_t before = dispatcher_.Count("file_transfer");
    EXPECT_TRUE(session_->SendFileTransferMessage(u"bob@velkin.net", event.sessionId, event));
    ASSERT_EQ(dispatcher_.Count("file_transfer"), before + 1);
    const auto container = dispatcher_.Of("file_transfer").back();
    EXPECT_EQ(Str(container, u"contact_login"), u"bob@velkin.net");
    EXPECT_NE(container->GetValue(u"time"), nullptr);
    EXPECT_TRUE(Sub(container, u"im_login_data"));
    EXPECT_EQ(Int(Sub(container, u"contact_file_transfer_data"), u"operation_contact_upload_type"), c.kind);

    // The cast gives null for a message of another class, so the assertion also proves the type
    // that was dispatched.
    auto message = std::dynamic_pointer_cast<XOBRA_IMFtMessage>(dispatcher_.messages.back());
    ASSERT_TRUE(message);
    ASSERT_TRUE(message->GetHistoryRecord());
    EXPECT_EQ(message->GetHistoryRecord()->m_header.m_type, XOBRA_HistoryMessageTypeFileTransfer);
    // The transfer's session id becomes the operation id of the stored record, which links the
    // history entry to the running transfer.
    EXPECT_EQ(message->GetHistoryRecord()->m_operationGuid, GuidOf(1));
    EXPECT_EQ(message->GetHistoryRecord()->m_files.size(), c.files.size());
    EXPECT_EQ(message->GetHistoryRecord()->m_uploadType, c.kind);
  }
  // From a login that is no contact: nothing is shown.
  ft::TransferEvent event;
  event.state = 2;
  event.files = {{u"x.txt", 1}};
  // The same state that was shown for bob returns false here, because the login has no contact to
  // show it under.
  EXPECT_FALSE(session_->SendFileTransferMessage(u"nobody@velkin.net", event.sessionId, event));
}

TEST_F(VelkinFilesCallsTest, TransferEndIsTheRequestsResult) {
  ASSERT_TRUE(Start());
  for (std::int32_t reason : {11, 7, 3}) {
    SCOPED_TRACE(reason);
    // Each pass has its own operation, so an error code set by one reason cannot be mistaken for
    // the result of the next.
    auto operation = std::make_shared<XOBRA_CFtOperationData>(platform::Guid::NewGuid(), session_);
    ft::TransferEvent event;
    event.state = 5;
    event.reason = reason;
    event.operationData = operation;
    const std::size_t before = dispatcher_.Count("request_result");
    EXPECT_TRUE(session_->SendFileTransferMessage(u"bob@velkin.net", event.sessionId, event));
    ASSERT_EQ(dispatcher_.Count("request_result"), before + 1);
    // Reason 11 is success and leaves error code 0 with no error text. The other two are different
    // reasons but fall together into -1 and the generic error.
    EXPECT_EQ(operation->GetErrorCode(), reason == 11 ? 0 : -1);
    EXPECT_EQ(Str(dispatcher_.Of("request_result").back(), u"operation_contact_error_type"),
              reason == 11 ? u"<none>" : u"operation_contact_error_generic");
  }
  ft::TransferEvent noOperation;
  // An end without an operation has no request to finish and returns false. State 3 further down
  // has no operation either, yet is accepted, since it ends nothing.
  noOperation.state = 5;
  EXPECT_FALSE(session_->SendFileTransferMessage(u"bob@velkin.net", noOperation.sessionId, noOperation));
  ft::TransferEvent progress;
  progress.state = 3;
  EXPECT_TRUE(session_->SendFileTransferMessage(u"bob@velkin.net", progress.sessionId, progress));
}

// ---- file-service transfers ----

TEST_F(VelkinFilesCallsTest, FileServiceStatesReportTheRequestAndSendTheLink) {
  // The options are changed before Start. The value is in units of 100 ns: 3000000 of them are 300
  // ms.
  options_.answerTimeoutTicks = 3000000;
  ASSERT_TRUE(Start());
  // Hands the session one state of a transfer with a new operation and returns that operation, so
  // the caller can read its result. Each call also checks that the state was taken, which is a
  // return value of 1.
  auto report = [&](bool outgoing, std::int32_t state, std::int32_t reason) {
    auto operation = std::make_shared<XOBRA_CUploadFileOperation>(platform::Guid::NewGuid(), session_);
    FsStateRecord record;
    record.outgoing = outgoing;
    record.state = state;
    record.reason = reason;
    record.operationData = operation;
    record.link = u"https://files.example/get/ABC";
    EXPECT_EQ(session_->OnFileSharingState(u"bob@velkin.net", &record.sessionId, record), 1);
    return operation;
  };
  // A download waiting for its start says nothing; one ready with a reason
  // and every end are the request's result.
  std::size_t results = dispatcher_.Count("request_result");
  // Ready with reason 0 leaves the request open, so the count must not move; the same state with
  // reason 11 on the next report closes it with success.
  report(false, FsReady, 0);
  EXPECT_EQ(dispatcher_.Count("request_result"), results);
  EXPECT_EQ(report(false, FsReady, 11)->GetErrorCode(), 0);
  EXPECT_EQ(report(false, FsFinished, 11)->GetErrorCode(), 0);
  EXPECT_EQ(report(false, FsFinished, 7)->GetErrorCode(), -1);
  // A failed upload ends at once, with no text sent. That is why the message list checked further
  // down holds exactly one entry, the link of the upload that succeeded.
  EXPECT_EQ(report(true, FsFinished, 3)->GetErrorCode(), -1);
  // The four reports with a non-zero reason each gave one result, and each was there as soon as
  // its call returned.
  EXPECT_EQ(dispatcher_.Count("request_result"), results + 4);

  // A finished upload: the link goes to the contact; the server's status
  // ends the request.
  results = dispatcher_.Count("request_result");
  auto delivered = report(true, FsFinished, 11);
  // This result has to be waited for, unlike those above: the upload is done, but the request
  // stays open until the server has answered the text that carries the link.
  ASSERT_TRUE(WaitReports("request_result", results + 1, 3000ms));
  EXPECT_EQ(delivered->GetState(), XOBRA_OperationDone);
  const auto texts = PacketsOf(DwexCode::kMessage);
  ASSERT_EQ(texts.size(), 1u);
  // flags 0, LPS-8 recipient, the link as LPS-W, an empty rich-text field.
  std::string link;
  // Every character becomes two bytes, low byte first, so 'h' turns into 6800. The link has 29
  // characters, hence the length 58 = 0x3a in the expected body.
  for (char ch : std::string("https://files.example/get/ABC")) link += Hex(std::string(1, ch)) + "00";
  EXPECT_EQ(Hex(texts[0].body), H(std::string("00000000") + kBobLps + "3a000000" + link + "00000000"));
  {
    // From now on the server answers texts with status 5, which the session has to treat as a
    // refusal.
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->messageStatus = 5;
  }
  auto refused = report(true, FsFinished, 11);
  // The base count was taken before the delivered upload, so the second result is results + 2. The
  // upload itself succeeded with reason 11; the error comes only from the status of the text.
  ASSERT_TRUE(WaitReports("request_result", results + 2, 3000ms));
  EXPECT_EQ(refused->GetErrorCode(), -1);

  // Nothing to report without the request's record.
  FsStateRecord bare;
  bare.state = FsFinished;
  // Returns 0 instead of the 1 seen in the reports above, because there is no operation to finish.
  EXPECT_EQ(session_->OnFileSharingState(u"bob@velkin.net", &bare.sessionId, bare), 0);
}

TEST_F(VelkinFilesCallsTest, SharedFileDownloadIsOfferedToTheEngine) {
  ASSERT_TRUE(Start());
  auto message = std::make_shared<XOBRA_CIMDownloadFileMessage>(XOBRA_IMMessageIncoming, u"https://files.example/get/ABC",
                                                                u"ABC", u"bob@velkin.net");
  // The history record is made first and the transfer id read after it; the event below must carry
  // that same id.
  ASSERT_TRUE(message->MakeHistoryRecord(session_.get()));
  platform::Guid transferId;
  message->GetTransferId(transferId);
  EXPECT_TRUE(session_->SendFile(message));
  ASSERT_EQ(dispatcher_.ftEvents.size(), 1u);
  const XOBRA_CFtTransferData& r = LastEvent();
  EXPECT_EQ(r.eventCode, 0);
  EXPECT_EQ(r.transferKind, ft::tkFilesVelkin);
  EXPECT_EQ(r.transferKey.id, transferId);
  // A download is known by its id alone. The number, which peer transfers receive from their
  // packets, stays 0.
  EXPECT_EQ(r.transferKey.number, 0);
  EXPECT_EQ(r.link, XOBRA_CString(u"https://files.example/get/ABC"));
  EXPECT_EQ(r.fileCode, XOBRA_CString(u"ABC"));
  EXPECT_EQ(dispatcher_.ftEvents[0].first, session_->FindContact(u"bob@velkin.net"));

  auto stranger = std::make_shared<XOBRA_CIMDownloadFileMessage>(XOBRA_IMMessageIncoming, u"https://f/x", u"X",
                                                                 u"eve@velkin.net");
  // Neither a login that is no contact nor a null message may reach the engine, so the event count
  // stays at one.
  EXPECT_FALSE(session_->SendFile(stranger));
  EXPECT_FALSE(session_->SendFile(nullptr));
  EXPECT_EQ(dispatcher_.ftEvents.size(), 1u);
}

// ---- calls ----

p2p::SignallingMessage Signal(std::int32_t type, std::int32_t callType) {
  // The call id and cookie are fixed so that expected packets can be written by hand: the id runs
  // from 10 to 1f, and the cookie 0x0A0B0C0D reads 0d0c0b0a on the wire.
  p2p::SignallingMessage m;
  m.type = type;
  m.callType = callType;
  m.peerLogin = u"bob@velkin.net";
  m.callId = GuidOf(0x10);
  m.cookie = 0x0A0B0C0D;
  return m;
}

TEST_F(VelkinFilesCallsTest, SignallingRefusalsSendNothing) {
  MakeSession();
  // Without a connection every operation is refused.
  EXPECT_FALSE(session_->SendCallSignalling(u"bob@velkin.net", Signal(p2p::SignallingInvite, 0)));
  EXPECT_FALSE(session_->AllocateVoIPSession(u"bob@velkin.net", false));
  p2p::CallInfo hungUp;
  hungUp.peerLogin = u"bob@velkin.net";
  // The same call info is refused here only because there is no connection; online, a hung-up call
  // is reported, so the busy case below changes just the end reason.
  hungUp.endReason = p2p::CallEndReasonHangedUp;
  EXPECT_FALSE(session_->SendCallFailure(hungUp));

  ASSERT_TRUE(Start());
  // With the connection up, the refusals depend on the content: a keep-alive is not sent as a
  // packet, and an invitation for a phone call is not sent to a contact.
  EXPECT_FALSE(session_->SendCallSignalling(u"bob@velkin.net", Signal(p2p::SignallingKeepAlive, 0)));
  EXPECT_FALSE(session_->SendCallSignalling(u"bob@velkin.net", Signal(p2p::SignallingInvite, p2p::CallTypePhone)));
  p2p::CallInfo busy = hungUp;
  busy.endReason = p2p::CallEndReasonBusy;
  EXPECT_FALSE(session_->SendCallFailure(busy));
  // A zero count taken right after the calls would also pass while a packet was still on its way,
  // so a round trip comes first.
  RoundTrip(kRoundTrip, 50ms);
  EXPECT_EQ(server_->Count(DwexCode::kUdpMedia), 0);
  EXPECT_EQ(server_->Count(DwexCode::kUdpMediaAck), 0);
  EXPECT_EQ(server_->Count(DwexCode::kTalkSuccess), 0);
}

TEST_F(VelkinFilesCallsTest, AcceptWithVideoAndSignallingDataGoOutAsAnswers) {
  ASSERT_TRUE(Start());
  EXPECT_TRUE(session_->SendCallSignalling(u"bob@velkin.net", Signal(p2p::SignallingAccept, p2p::CallTypeVideo)));
  // The call type is video here too, but signalling data must go out with media type 3 and its
  // text, not with type 2 and a session record.
  p2p::SignallingMessage data = Signal(p2p::SignallingData, p2p::CallTypeVideo);
  data.payload = u"sdp";
  EXPECT_TRUE(session_->SendCallSignalling(u"bob@velkin.net", data));
  p2p::SignallingMessage invite = Signal(p2p::SignallingInvite, p2p::CallTypeVoice);
  invite.stunServers = u"s1";
  EXPECT_TRUE(session_->SendCallSignalling(u"bob@velkin.net", invite));
  RoundTrip(kRoundTrip, 50ms);

  // The byte array returned by ToBytes is a temporary that lives until the end of this statement,
  // long enough for the string to copy its 16 bytes.
  const std::string callId = Hex(std::string(reinterpret_cast<const char*>(GuidOf(0x10).ToBytes().data()), 16));
  const auto answers = PacketsOf(DwexCode::kUdpMediaAck);
  ASSERT_EQ(answers.size(), 2u);
  // Status 1, the call number, format 8, then the answer block: protocol 1,
  // the call id, media type 2 and a session record whose id is the call id.
  const std::string record = "28000000 05000000 10000000" + callId + "00000000 00000000 00000000 00000000";
  // The lengths nest. The record is 0x28 = 40 bytes: two words, the 16-byte id and four empty
  // words. The block is 0x54 = 84: 40 bytes up to the media type, then the record with its 4-byte
  // length.
  EXPECT_EQ(Hex(answers[0].body), H(std::string(kBobLps) + "01000000 0d0c0b0a 08000000 54000000 04000000" +
                                    "04000000 01000000 10000000" + callId + "04000000 02000000" + record));
  // Signalling data: status 1, media type 3, the text.
  EXPECT_EQ(Hex(answers[1].body), H(std::string(kBobLps) + "01000000 0d0c0b0a 08000000 2f000000 04000000" +
                                    "04000000 01000000 10000000" + callId + "04000000 03000000" + "03000000 736470"));
  const auto invites = PacketsOf(DwexCode::kUdpMedia);
  ASSERT_EQ(invites.size(), 1u);
  // The invitation is only searched for its STUN server; the rest of its bytes are not pinned down
  // here.
  EXPECT_NE(invites[0].body.find("s1"), std::string::npos);
}

TEST_F(VelkinFilesCallsTest, ReceivedCallPacketsReachTheEngineFromContactsOnly) {
  ASSERT_TRUE(Start());
  const std::string id = HexBytes("101112131415161718191a1b1c1d1e1f");
  // Builds an invitation in format 8 for the given sender and media type. Both lengths come from
  // the built strings, so changing a field cannot leave a stale length behind.
  auto invite = [&](const std::string& from, std::uint32_t media) {
    // The record's own id is empty. The call id expected below can therefore only come from the
    // enclosing block.
    const std::string record = Body().U32(5).U32(0).U32(0).Lps("stun").Lps("").Lps("");
    const std::string block = Body()
                                  .U32(4)
                                  .U32(4)
                                  .U32(1)
                                  .U32(16)
                                  .Raw(id)
                                  .U32(4)
                                  .U32(media)
                                  .U32(static_cast<std::uint32_t>(record.size()))
                                  .Raw(record);
    return VelkinFrame(DwexCode::kUdpMedia, 9,
                       Body().Lps(from).U32(0x55).U32(8).U32(static_cast<std::uint32_t>(block.size())).Raw(block));
  };
  // A stranger's invitation is dropped without making a contact.
  ASSERT_TRUE(Receive({invite("eve@velkin.net", 2), invite("bob@velkin.net", 2)},
                      [&] { return dispatcher_.signals.size() == 1; }));
  EXPECT_FALSE(session_->FindContact(u"eve@velkin.net"));
  EXPECT_EQ(dispatcher_.signals[0].second, session_->FindContact(u"bob@velkin.net"));
  EXPECT_EQ(LastSignal().type, p2p::SignallingInvite);
  EXPECT_EQ(LastSignal().callType, p2p::CallTypeVideo);
  // The number after the sender's login in the packet becomes the cookie, which ties later answers
  // to this call.
  EXPECT_EQ(LastSignal().cookie, 0x55);
  EXPECT_EQ(LastSignal().callId, platform::Guid::FromBytes(reinterpret_cast<const std::uint8_t*>(id.data())));
  EXPECT_EQ(LastSignal().stunServers, XOBRA_CString(u"stun"));

  // Answers: status 6 is a decline, 8 busy; an error status carries no block.
  const std::string block = Body().U32(4).U32(4).U32(1).U32(16).Raw(id).U32(4).U32(1).U32(0);
  // Both answers use the same block, media type 1 with a record of length zero, and differ only in
  // the status; the resulting signal type therefore depends on that word alone.
  auto answer = [&](std::uint32_t status) {
    return VelkinFrame(DwexCode::kUdpMediaAck, 10,
                       Body().Lps("bob@velkin.net").U32(status).U32(0x55).U32(8).U32(static_cast<std::uint32_t>(block.size())).Raw(block));
  };
  // The two frames go out in queue order after the one invitation already recorded, so the decline
  // is signal 1 and the busy signal 2.
  ASSERT_TRUE(Receive({answer(6), answer(8)}, [&] { return dispatcher_.signals.size() == 3; }));
  EXPECT_EQ(dispatcher_.signals[1].first->type, p2p::SignallingDecline);
  EXPECT_EQ(dispatcher_.signals[2].first->type, p2p::SignallingBusy);

  // An old client's invitation is answered with an error in its format and
  // goes no further.
  const std::string old = Body().U32(4).U32(0).U32(0).U32(16).Raw(id).U32(4).U32(1);
  // The format word is 6 instead of 8. No signal will come to wait for, so the test waits until
  // the server has received the session's own reply.
  ASSERT_TRUE(Receive({VelkinFrame(DwexCode::kUdpMedia, 11,
                                   Body().Lps("bob@velkin.net").U32(0x56).U32(6).U32(static_cast<std::uint32_t>(old.size())).Raw(old))},
                      [&] { return server_->Count(DwexCode::kUdpMediaAck) == 1; }));
  const auto acks = PacketsOf(DwexCode::kUdpMediaAck);
  // The first 30 bytes are the login with its length, 4 + 14 = 18, and three words of 4: status 2,
  // the call number 0x56 and the format 6 sent back.
  EXPECT_EQ(Hex(acks[0].body.substr(0, 30)), H(std::string(kBobLps) + "02000000 56000000 06000000"));
  // Still the invitation and the two answers: the old client's call was refused without the engine
  // hearing of it.
  EXPECT_EQ(dispatcher_.signals.size(), 3u);
}

TEST_F(VelkinFilesCallsTest, RelaySessionIsAnsweredOrTimesOut) {
  options_.answerTimeoutTicks = 3000000;  // 300 ms
  ASSERT_TRUE(Start());
  EXPECT_TRUE(session_->AllocateVoIPSession(u"bob@velkin.net", false));
  // The call only starts the request; the relay data arrives as a signal once the server's reply
  // has been handled.
  ASSERT_TRUE(PumpUntil([&] { return dispatcher_.signals.size() == 1; }, 3000ms));
  EXPECT_EQ(LastSignal().type, p2p::SignallingVoipSession);
  EXPECT_EQ(LastSignal().peerLogin, XOBRA_CString(u"bob@velkin.net"));
  const std::string id = HexBytes("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
  EXPECT_EQ(LastSignal().callId, platform::Guid::FromBytes(reinterpret_cast<const std::uint8_t*>(id.data())));
  EXPECT_EQ(LastSignal().udpRelays, XOBRA_CString(u"udp1;udp2"));
  // The server texts are passed on as received, with the two UDP relays still joined by a
  // semicolon.
  EXPECT_EQ(LastSignal().tcpRelays, XOBRA_CString(u"tcp1"));
  // The request went out without a body.
  const auto requests = PacketsOf(DwexCode::kAllocateVoIPSession);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].body.empty());

  // Unanswered: the engine gets an empty relay session and goes on without.
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    // The server now ignores the request, so the second signal can only come from the 300 ms
    // timeout.
    state_->answerRelay = false;
  }
  EXPECT_TRUE(session_->AllocateVoIPSession(u"bob@velkin.net", false));
  ASSERT_TRUE(PumpUntil([&] { return dispatcher_.signals.size() == 2; }, 3000ms));
  EXPECT_EQ(LastSignal().type, p2p::SignallingVoipSession);
  // The signal has the same type as a real answer, so the empty call id is how the engine can tell
  // that no relay was given.
  EXPECT_TRUE(LastSignal().callId.IsEmpty());
  // The timeout must also take the request out of the pending list, or it would remain there after
  // the engine has been answered.
  EXPECT_EQ(session_->GetPendingRequests()->Size(), 0u);
}

TEST_F(VelkinFilesCallsTest, FinishedCallIsReportedInWholeSeconds) {
  ASSERT_TRUE(Start());
  p2p::CallInfo info;
  info.peerLogin = u"bob@velkin.net";
  info.cookie = 0x01020304;
  info.outgoing = 1;
  info.endReason = p2p::CallEndReasonHangedUp;
  // One millisecond short of a minute: whole seconds give 59, which is 3b in the packet, while
  // rounding would give 60.
  info.connectedMs = 59999;
  info.peakRecordLevel = 5;
  EXPECT_TRUE(session_->SendCallFailure(info));
  // The report leaves without any answer to pump for, so the test waits on the server's count
  // before reading the packet.
  ASSERT_TRUE(server_->WaitForCount(DwexCode::kTalkSuccess, 1, 3000ms));
  // Always, outgoing, talked, no relay of kind 3: 0x03A00000; 59 s.
  EXPECT_EQ(Hex(PacketsOf(DwexCode::kTalkSuccess)[0].body),
            H(std::string("04030201 0000a003") + kBobLps + "3b000000"));
}

}  // namespace

}  // namespace velkin_files_calls_session_test
