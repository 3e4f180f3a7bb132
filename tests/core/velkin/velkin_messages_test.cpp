// Messages of the Velkin session against the loopback server: a text and its
// results (delivered, refused, Failure, no answer), SMS and their answers,
// typing notices, the dispatch of incoming messages by their flags with
// their receipts, strangers becoming temporary contacts, offline messages
// and their deletion, and the authorization requests' automatic answer.
// Packets the session sends are compared with bytes written out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/dispatcher/requests/text_message_data.h"
#include "core/model/messages/im_text_message.h"
#include "core/runtime/crypto/base64.h"
#include "tests/core/velkin/velkin_session_harness.h"

namespace velkin_messages_test {
namespace {

using namespace velkin_test;
using S = XOBRA_CIMUserStatus;

// Scripts write their incoming packets only once a packet with this code reaches the server, so a
// test picks the moment itself, after StartWithList has returned.
constexpr std::uint32_t kTrigger = 0x7E11;
// Goes to RoundTrip before a test counts packets or messages, so that late ones have had time to
// arrive. It has to differ from kTrigger, or the scripts would write their packets a second time.
constexpr std::uint32_t kRoundTrip = 0x7E12;
constexpr const char16_t* kTemporary = u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}";

// "bob@velkin.net" as LPS-8.
constexpr const char* kBobLps = "0e000000 626f624076656c6b696e2e6e6574";

// An incoming 0x1009 body with a UTF-16LE text.
std::string Incoming(std::uint32_t id, std::uint32_t flags, const std::string& from, const std::string& text) {
  // The id comes back in the receipt and the flags decide how the message is treated, so both are
  // left to the caller. No rich-text field follows the text, unlike in the text packets the
  // session sends.
  return Body().U32(id).U32(flags).Lps(from).LpsW(text);
}

// An incoming authorization request (flag 0x8): the base64 block of count 2,
// the nickname and the text as UTF-16LE.
std::string AuthRequest(std::uint32_t id, const std::string& from, const std::string& nick, const std::string& text) {
  // The inner block is built first, because it is base64-encoded as a whole and then sent as one
  // LPS string in the place of the text. With the nickname "D" and the text "unknown" it has 4 +
  // (4 + 2) + (4 + 14) = 28 bytes before the encoding.
  const std::string block = Body().U32(2).LpsW(nick).LpsW(text);
  return Body().U32(id).U32(0x8).Lps(from).Lps(XOBRA_Base64EncodeToString(block.data(), block.size()));
}

// Gives the tests a list with one contact for each way the session can treat a known sender, and a
// view of the delivered texts without the authorization requests.
class VelkinMessagesTest : public VelkinSessionHarness {
 protected:
  // bob (online, phone +79001234567), carol (temporary), dave (status 3:
  // unknown), in group "Friends".
  static std::string BaseList() {
    // The three differ on purpose. Bob's phone lets a message that names only a number be traced
    // to him, carol's flag 0x10000 makes her temporary although she is in the list, and dave's
    // status 3 becomes kGray. The authorization test needs all three kinds.
    std::vector<ListContact> contacts(3);
    contacts[0].login = "bob@velkin.net";
    contacts[0].nick = "Bob";
    contacts[0].phones = "+79001234567";
    contacts[1].login = "carol@velkin.net";
    contacts[1].flags = 0x10000;
    contacts[2].login = "dave@velkin.net";
    contacts[2].status = 3;
    return ContactListBody({{0, "Friends"}}, contacts);
  }
  // Each call takes a new Guid, so messages sent one after another in a test do not share a
  // request id.
  std::shared_ptr<XOBRA_CTextMessageData> Text(const char16_t* to, const char16_t* text) {
    return std::make_shared<XOBRA_CTextMessageData>(platform::Guid::NewGuid(), XOBRA_CString(to),
                                                    XOBRA_CString(text));
  }
  // The text messages delivered so far.
  std::vector<std::shared_ptr<XOBRA_CIMTextMessage>> Texts() const {
    // Keeps the order of delivery, which the dispatch test relies on when it matches texts to its
    // table by position.
    std::vector<std::shared_ptr<XOBRA_CIMTextMessage>> out;
    for (const auto& m : dispatcher_.messages) {
      if (auto t = std::dynamic_pointer_cast<XOBRA_CIMTextMessage>(m)) {
        // An authorization request can pass the first cast as well, so it is left out here;
        // otherwise it would be counted as an ordinary text.
        if (!std::dynamic_pointer_cast<XOBRA_CIMAuthMessage>(m)) out.push_back(t);
      }
    }
    return out;
  }
};

// ---- sending ----

struct SendCase {
  // Its first letter is sent as the message text and tells the server how to answer, so the names
  // must begin with different letters.
  const char* name;
  int answer;  // 0x1012 status, -1 Failure, -2 no answer
  bool ok;
};

// Sends four messages over one session, one at a time, and checks that each ends in exactly one
// result, whether the server accepts, refuses, reports Failure or says nothing.
TEST_F(VelkinMessagesTest, TextMessageBytesAndEveryResult) {
  const SendCase cases[] = {{"delivered", 0, true}, {"refused", 5, false}, {"failure", -1, false}, {"silent", -2, false}};
  // The silent case ends only by this time-out, so it is kept to a tenth of the 3000 ms that
  // WaitReports allows below.
  options_.answerTimeoutTicks = 3000000;  // 300 ms
  VelkinServerScript script;
  // The letter is read six bytes from the end of the body: two bytes for the one UTF-16 character,
  // low byte first, and four for the zero length of the empty rich-text field. Each answer repeats
  // the request's seq.
  script.onPacket = [](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg != DwexCode::kMessage) return;
    // The text's one character names the answer.
    const char tag = p.body[p.body.size() - 6];  // the text's one character
    // A status of 0 is success here and any other value used in the test is a refusal. The letter
    // 's' matches none of these lines, so that message stays unanswered.
    if (tag == 'd') c.Write(DwexCode::kMessageStatus, p.header.seq, Body().U32(0));
    if (tag == 'r') c.Write(DwexCode::kMessageStatus, p.header.seq, Body().U32(5));
    if (tag == 'f') c.Write(DwexCode::kFailure, p.header.seq);
  };
  ASSERT_TRUE(StartWithList(script, BaseList()));
  for (const SendCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Reports pile up over the cases, so each one counts from what was there before it.
    const std::size_t before = dispatcher_.Count("request_result");
    const char16_t text[2] = {static_cast<char16_t>(c.name[0]), 0};
    auto data = Text(u"bob@velkin.net", text);
    // SendMessage returns true even for the messages that fail later. The outcome is found in the
    // error code of the same data object and in the request_result report.
    EXPECT_TRUE(session_->SendMessage(data));
    ASSERT_TRUE(WaitReports("request_result", before + 1, 3000ms));
    // Leaves time for a second result to turn up, so that the exact count below would catch a
    // message reported twice.
    PumpFor(50ms);
    EXPECT_EQ(dispatcher_.Count("request_result"), before + 1);
    const auto result = dispatcher_.Of("request_result").back();
    EXPECT_EQ(data->GetErrorCode(), c.ok ? 0 : -1);
    EXPECT_EQ(Str(result, u"operation_contact_error_type"),
              c.ok ? u"<none>" : u"operation_contact_error_generic");
    EXPECT_NE(result->GetValue(u"gui_request_id"), nullptr);
  }
  // flags 0, LPS-8 recipient, LPS-W text, empty rich-text field.
  const auto sent = PacketsOf(DwexCode::kMessage);
  // Four messages gave four packets, so neither the refused nor the unanswered one was sent again.
  ASSERT_EQ(sent.size(), 4u);
  // The length 02000000 counts bytes, not characters: the text is the single letter 'd', stored as
  // 6400.
  EXPECT_EQ(Hex(sent[0].body), H(std::string("00000000") + kBobLps + "02000000 6400 00000000"));
  // The unanswered request has to leave the pending list too, not only those that got an answer.
  EXPECT_EQ(session_->GetPendingRequests()->Size(), 0u);
}

// Follows the same plan as the text test, but the number replaces the login in the packet, and the
// answer has its own code and its own meaning of the status.
TEST_F(VelkinMessagesTest, SmsGoesOutAsSmsWithItsAnswers) {
  options_.answerTimeoutTicks = 3000000;
  VelkinServerScript script;
  script.onPacket = [](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg != DwexCode::kSMS) return;
    // An SMS body ends with its text, so the low byte of the last character is two bytes from the
    // end.
    const char tag = p.body[p.body.size() - 2];
    // The status is the reverse of the one for texts: 1 means the SMS was accepted and 0 that it
    // was refused.
    if (tag == 'y') c.Write(DwexCode::kSMSAck, p.header.seq, Body().U32(1));
    if (tag == 'n') c.Write(DwexCode::kSMSAck, p.header.seq, Body().U32(0));
    if (tag == 'f') c.Write(DwexCode::kFailure, p.header.seq);
  };
  ASSERT_TRUE(StartWithList(script, BaseList()));
  // Only the last character chooses the answer, which leaves the first text free to carry a CR LF
  // as well. The text "s" gets no answer and ends by time-out.
  const struct {
    const char16_t* text;
    bool ok;
  } cases[] = {{u"a\r\ny", true}, {u"n", false}, {u"f", false}, {u"s", false}};
  for (const auto& c : cases) {
    const std::size_t before = dispatcher_.Count("request_result");
    auto data = Text(u"bob@velkin.net", c.text);
    data->SetSms(true);
    // The punctuation and the plus sign must be gone from the packet: eleven digits remain, hence
    // the length 0b000000 in the bytes below. Bob's login does not appear there at all.
    data->SetSmsNumber(u"+7 (900) 123-45-67");
    EXPECT_TRUE(session_->SendMessage(data));
    ASSERT_TRUE(WaitReports("request_result", before + 1, 3000ms));
    PumpFor(50ms);
    EXPECT_EQ(dispatcher_.Count("request_result"), before + 1);
    const auto result = dispatcher_.Of("request_result").back();
    EXPECT_EQ(data->GetErrorCode(), c.ok ? 0 : -1);
    // The two SMS counters are present and 0 in every case, for accepted messages as well as
    // failed ones.
    EXPECT_EQ(Int(result, u"operation_contact_sms_max_length"), 0);
    EXPECT_EQ(Int(result, u"operation_contact_sms_remaining_count"), 0);
    EXPECT_EQ(Str(result, u"operation_contact_error_type"),
              c.ok ? u"<none>" : u"operation_contact_error_generic");
  }
  // Setting the SMS mark must change the packet's code, not add an SMS to an ordinary message.
  EXPECT_EQ(PacketsOf(DwexCode::kMessage).size(), 0u);
  const auto sent = PacketsOf(DwexCode::kSMS);
  ASSERT_EQ(sent.size(), 4u);
  // flags 0; LPS-8 "79001234567"; LPS-W "a\ny" (CR LF sent as LF).
  EXPECT_EQ(Hex(sent[0].body), H("00000000 0b000000 3739303031323334353637 06000000 6100 0a00 7900"));
}

// The second argument of SendTyping differs between the two calls, yet both must give the same
// packet. The flags 0x200400 are stored low byte first, as 00042000.
TEST_F(VelkinMessagesTest, TypingNoticesAreSentAloneWhateverTheState) {
  VelkinServerScript script;
  ASSERT_TRUE(StartWithList(script, BaseList()));
  EXPECT_TRUE(session_->SendTyping(u"bob@velkin.net", 0));
  EXPECT_TRUE(session_->SendTyping(u"bob@velkin.net", 1));
  ASSERT_TRUE(server_->WaitForCount(DwexCode::kMessage, 2, 3000ms));
  const auto sent = PacketsOf(DwexCode::kMessage);
  ASSERT_EQ(sent.size(), 2u);
  // flags 0x200400; LPS-8 recipient; empty 1251 text; empty rich text.
  const std::string expected = H(std::string("00042000") + kBobLps + "00000000 00000000");
  EXPECT_EQ(Hex(sent[0].body), expected);
  EXPECT_EQ(Hex(sent[1].body), expected);
  // A typing notice waits for no answer, so it must not leave a request behind that would later
  // time out.
  EXPECT_EQ(session_->GetPendingRequests()->Size(), 0u);
}

// The session is made but never connected. The result is checked without pumping, so it has to be
// reported before SendMessage returns, and the true it returns does not mean success.
TEST_F(VelkinMessagesTest, SendingBeforeAnyConnectionFailsAtOnce) {
  MakeSession();
  auto data = Text(u"bob@velkin.net", u"hi");
  EXPECT_TRUE(session_->SendMessage(data));
  ASSERT_EQ(dispatcher_.Count("request_result"), 1u);
  EXPECT_EQ(data->GetErrorCode(), -1);
}

// ---- receiving ----

struct DispatchCase {
  // Also sent as the message text, so a delivered message shows which case it came from.
  const char* name;
  std::uint32_t flags;
  // Either a login or a phone number. The cases with flag 0x2000 use a number, which the session
  // has to look up among the contacts' phones.
  std::string from;
  bool shown;
  const char16_t* contact;  // the delivered message's contact login
  const char* receiptTo;    // nullptr: no receipt
};

TEST_F(VelkinMessagesTest, IncomingDispatchByFlagsWithReceipts) {
  // Whether a message is shown and whether it gets a receipt are separate matters: flag 0x4 stops
  // the receipt but not the message, and 0x40 the reverse. Adding 0x2000 makes a message with 0x40
  // or 0x800 visible. With 0x800 the receipt goes to the gateway instead of the sender.
  const DispatchCase cases[] = {
      {"plain", 0, "bob@velkin.net", true, u"bob@velkin.net", "bob@velkin.net"},
      {"notice", 0x400, "bob@velkin.net", false, nullptr, "bob@velkin.net"},
      {"no receipt", 0x4, "bob@velkin.net", true, u"bob@velkin.net", nullptr},
      {"hidden", 0x40, "bob@velkin.net", false, nullptr, "bob@velkin.net"},
      {"pairs hidden", 0x4000, "bob@velkin.net", false, nullptr, "bob@velkin.net"},
      {"hidden but shown by phone", 0x40 | 0x2000, "+79001234567", true, u"bob@velkin.net", "+79001234567"},
      {"sms shown", 0x800 | 0x2000, "+79001234567", true, u"bob@velkin.net", "sms@gateway.test"},
      {"sms hidden", 0x800, "+79001234567", false, nullptr, "sms@gateway.test"},
      {"sms from an unknown number", 0x800 | 0x2000, "+70000000001", true, u"+70000000001", "sms@gateway.test"},
  };
  options_.smsGatewayAddress = u"sms@gateway.test";
  std::vector<std::string> frames;
  std::uint32_t id = 100;
  // The ids run from 100 in table order, so a receipt can be traced to its case by number.
  for (const DispatchCase& c : cases) frames.push_back(Incoming(id++, c.flags, c.from, c.name));
  VelkinServerScript script;
  script.onPacket = [frames](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg != kTrigger) return;
    for (const std::string& body : frames) c.Write(DwexCode::kMessageAck, 1, body);
  };
  ASSERT_TRUE(StartWithList(script, BaseList()));
  Trigger(kTrigger);
  // Nine messages arrive and the one with flag 0x4 gets no receipt, which leaves eight to wait
  // for. The round trip then lets a ninth, wrong one show itself.
  ASSERT_TRUE(WaitServer(DwexCode::kRecv, 8, 5000ms));
  RoundTrip(kRoundTrip);

  const auto texts = Texts();
  // Walks the delivered texts in step with the shown cases only. A hidden message that was
  // delivered would shift the rest and leave next short of the size.
  std::size_t next = 0;
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.shown) continue;
    ASSERT_LT(next, texts.size());
    const auto& m = texts[next++];
    EXPECT_EQ(m->GetText(), XOBRA_CString(platform::Utf8ToUtf16(c.name).c_str()));
    EXPECT_EQ(m->GetContactLogin(), XOBRA_CString(c.contact));
  }
  EXPECT_EQ(next, texts.size());
  // The plain message names its sender as author; flagged ones do not.
  EXPECT_EQ(texts[0]->GetSender(), XOBRA_CString(u"bob@velkin.net"));
  EXPECT_EQ(texts[1]->GetSender(), XOBRA_CString());
  EXPECT_EQ(dispatcher_.Count("incoming_message"), texts.size());

  // Receipts: LPS-8 sender, u32 id, in order, none for flag 0x4.
  const auto receipts = PacketsOf(DwexCode::kRecv);
  std::vector<std::string> expected;
  id = 100;
  for (const DispatchCase& c : cases) {
    // The id is taken before the skip, because the case without a receipt used up its number too:
    // 102 is missing from the receipts and 103 follows 101.
    const std::uint32_t mine = id++;
    if (!c.receiptTo) continue;
    expected.push_back(Hex(Body().Lps(c.receiptTo).U32(mine)));
  }
  ASSERT_EQ(receipts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(Hex(receipts[i].body), expected[i]);
  // Checks one receipt against bytes written by hand, since the expected values above come from
  // the Body helper. 64000000 is the id 100.
  EXPECT_EQ(Hex(receipts[0].body), H(std::string(kBobLps) + "64000000"));

  // The unknown number became a temporary contact with that number.
  const auto stranger = session_->GetContactList().FindContactByLogin(u"+70000000001");
  ASSERT_NE(stranger, nullptr);
  EXPECT_TRUE(stranger->IsTemporary());
  EXPECT_NE(session_->FindGroup(kTemporary)->GetContacts()->FindContact(u"+70000000001"), nullptr);
}

TEST_F(VelkinMessagesTest, StrangerBecomesATemporaryContactBeforeTheMessage) {
  VelkinServerScript script;
  script.onPacket = [](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg == kTrigger) c.Write(DwexCode::kMessageAck, 1, Incoming(9, 0, "zoe@velkin.net", "hello"));
  };
  ASSERT_TRUE(StartWithList(script, BaseList()));
  // Reports made while the session came online are skipped, so kinds starts with the first one
  // after the trigger.
  const std::size_t mark = dispatcher_.reports.size();
  Trigger(kTrigger);
  ASSERT_TRUE(WaitReports("incoming_message", 1));
  std::vector<std::string> kinds;
  for (std::size_t i = mark; i < dispatcher_.reports.size(); ++i) kinds.push_back(dispatcher_.reports[i].kind);
  // The temporary group (operation 0), the contact (100), then the message.
  ASSERT_GE(kinds.size(), 4u);
  // The order matters to whoever reads the reports: the group has to be known before a contact is
  // put in it, and the contact before its message arrives.
  EXPECT_EQ(kinds[0], "operation");
  EXPECT_EQ(kinds[1], "operation");
  EXPECT_EQ(kinds[2], "message");
  const auto ops = dispatcher_.Of("operation");
  EXPECT_EQ(Int(ops[ops.size() - 1], u"operation"), 100);
  const auto zoe = session_->FindGroup(kTemporary)->GetContacts()->FindContact(u"zoe@velkin.net");
  ASSERT_NE(zoe, nullptr);
  EXPECT_TRUE(zoe->IsTemporary());
  const auto message = dispatcher_.Of("incoming_message")[0];
  EXPECT_EQ(Str(message, u"contact_login"), u"zoe@velkin.net");
  EXPECT_EQ(Str(message, u"simple_text"), u"hello");
  EXPECT_NE(Sub(message, u"im_login_data"), nullptr);
}

TEST_F(VelkinMessagesTest, OfflineMessageIsShownThenDeleted) {
  const std::string letter =
      "From: bob@velkin.net\r\nDate: Tue, 15 Nov 2016 08:12:31 GMT\r\n"
      "Content-Type: text/plain; charset=windows-1251\r\nX-DWEX-Flags: 200000\r\n\r\nstored\r\n";
  const std::string id = HexBytes("0102030405060708");
  VelkinServerScript script;
  script.onPacket = [letter, id](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg != kTrigger) return;
    // Both packets carry the same id. If the unreadable one were deleted as well, a second
    // deletion would be sent and the count of one below would fail.
    c.Write(DwexCode::kOfflineMessageAck, 1, Body().Raw(id).Lps(letter));
    // A body that cannot be read: neither shown nor deleted.
    c.Write(DwexCode::kOfflineMessageAck, 2, Body().Raw(id).Lps("no letter"));
  };
  ASSERT_TRUE(StartWithList(script, BaseList()));
  Trigger(kTrigger);
  ASSERT_TRUE(WaitServer(DwexCode::kDeleteOfflineMessage, 1, 5000ms));
  RoundTrip(kRoundTrip);
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_EQ(Texts()[0]->GetContactLogin(), XOBRA_CString(u"bob@velkin.net"));
  const auto deletions = PacketsOf(DwexCode::kDeleteOfflineMessage);
  ASSERT_EQ(deletions.size(), 1u);
  // The deletion is nothing but the eight id bytes, in the order in which they came.
  EXPECT_EQ(Hex(deletions[0].body), "0102030405060708");
  // Offline messages carry message id 0 in their receipt.
  const auto receipts = PacketsOf(DwexCode::kRecv);
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(Hex(receipts[0].body), H(std::string(kBobLps) + "00000000"));
}

TEST_F(VelkinMessagesTest, AuthorizationRequestsAutoAnswerRule) {
  VelkinServerScript script;
  script.onPacket = [](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg != kTrigger) return;
    c.Write(DwexCode::kMessageAck, 1, AuthRequest(1, "bob@velkin.net", "Bob", "let me"));    // known: granted
    c.Write(DwexCode::kMessageAck, 2, AuthRequest(2, "carol@velkin.net", "", "temp"));      // temporary: shown
    c.Write(DwexCode::kMessageAck, 3, AuthRequest(3, "dave@velkin.net", "D", "unknown"));   // status 0: shown
    c.Write(DwexCode::kMessageAck, 4, AuthRequest(4, "zed@velkin.net", "Zed", "stranger"));  // stranger: shown
  };
  ASSERT_TRUE(StartWithList(script, BaseList()));
  // Makes sure that status 3 did become kGray, since that is what keeps dave, a listed contact who
  // is not temporary, from being granted automatically.
  ASSERT_EQ(session_->FindContact(u"dave@velkin.net")->GetStatus()->GetCode(), S::kGray);
  Trigger(kTrigger);
  // All four requests get a receipt, the granted one included, so four receipts show that each has
  // been handled.
  ASSERT_TRUE(WaitServer(DwexCode::kRecv, 4, 5000ms));
  RoundTrip(kRoundTrip);

  const auto grants = PacketsOf(DwexCode::kAuthorize);
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(Hex(grants[0].body), H(kBobLps));
  const auto shown = dispatcher_.Of("authorization_request");
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(Str(shown[0], u"contact_login"), u"carol@velkin.net");
  EXPECT_EQ(Str(shown[1], u"contact_login"), u"dave@velkin.net");
  EXPECT_EQ(Str(shown[2], u"contact_login"), u"zed@velkin.net");
  // Looks for the request's text inside simple_text instead of comparing the whole, so other text
  // around it is allowed.
  EXPECT_EQ(Str(shown[2], u"simple_text").find(u"stranger") != std::u16string::npos, true);
  const auto zed = session_->GetContactList().FindContactByLogin(u"zed@velkin.net");
  ASSERT_NE(zed, nullptr);
  EXPECT_TRUE(zed->IsTemporary());
  // Every request is counted, the granted one too.
  EXPECT_EQ(std::count(settings_->counters.begin(), settings_->counters.end(), u"55"), 4);
}

}  // namespace

}  // namespace velkin_messages_test
