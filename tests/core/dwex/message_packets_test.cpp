// Message packets: bytes written out by hand for every sender (the rich
// text decompressed and compared with its block), the incoming reader's
// flag table, the authorization block, damaged rich text, the dispatch and
// receipt rules, and the phone-number helpers.
#include "core/dwex/message_packets.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/model/model_values.h"
#include "core/model/operation/base_operation_data.h"
#include "core/runtime/crypto/base64.h"
#include "tests/core/dwex/dwex_message_test_session.h"
#include "tests/core/dwex/dwex_test_bytes.h"
#include "tests/support/null_root_dispatcher.h"

namespace message_packets_test {
namespace {

using velkin_test::Bytes;
using velkin_test::DwexMessageTestSession;
using velkin_test::Hex;
namespace Flag = DwexMessageFlag;

// Drops the 44-byte header, so the callers compare the body alone. The size check is an EXPECT
// because gtest's ASSERT macros return without a value and do not compile in a function that
// returns a vector.
std::vector<std::uint8_t> Body(DwexMessage& packet) {
  const std::vector<std::uint8_t> wire = packet.Serialize();
  EXPECT_GE(wire.size(), 44u);
  return std::vector<std::uint8_t>(wire.begin() + 44, wire.end());
}

// Cuts the half-open range [from, to) out of the header. Offsets 12 to 20 hold two little-endian
// u32 values, the message code and the body length.
std::vector<std::uint8_t> HeaderBytes(DwexMessage& packet, std::size_t from, std::size_t to) {
  const std::vector<std::uint8_t> wire = packet.Serialize();
  return std::vector<std::uint8_t>(wire.begin() + static_cast<std::ptrdiff_t>(from),
                                   wire.begin() + static_cast<std::ptrdiff_t>(to));
}

// Stands for the header of a packet that came from the server. The receipts expected below carry
// the message id from the body, not this seq.
std::shared_ptr<dwex_packet_header_t> Received(std::uint32_t msg) {
  auto h = std::make_shared<dwex_packet_header_t>();
  h->msg = msg;
  h->seq = 5;
  return h;
}

// zlib (level 9) and base64 of a block written by hand.
std::string Pack(const std::vector<std::uint8_t>& block, int level = 9) {
  // compressBound gives the worst-case size, so compress2 cannot run out of room. `size` goes in
  // as the capacity and comes back as the number of bytes written; base64 must cover that count,
  // not the whole buffer.
  std::vector<Bytef> out(compressBound(block.size()));
  uLongf size = out.size();
  EXPECT_EQ(compress2(out.data(), &size, block.data(), block.size(), level), Z_OK);
  return XOBRA_Base64EncodeToString(out.data(), size);
}

// The reverse of Pack, with one extra check: the two zlib header bytes show which compression
// level the sender used. A block packed at another level would inflate just as well, so comparing
// the contents alone would not notice a changed level.
std::vector<std::uint8_t> Unpack(const std::vector<std::uint8_t>& base64) {
  const std::vector<unsigned char> compressed =
      XOBRA_Base64DecodeToBytes(reinterpret_cast<const char*>(base64.data()), base64.size());
  EXPECT_GE(compressed.size(), 2u);
  // Level 9 marks the zlib header with 78 DA.
  EXPECT_EQ(compressed[0], 0x78);
  EXPECT_EQ(compressed[1], 0xDA);
  // uncompress does not grow its output. 4096 bytes are plenty for the short blocks here; a larger
  // block would give Z_BUF_ERROR and fail the expectation below.
  std::vector<std::uint8_t> out(4096);
  uLongf size = out.size();
  EXPECT_EQ(uncompress(out.data(), &size, compressed.data(), compressed.size()), Z_OK);
  out.resize(size);
  return out;
}

// --- 0x1008 ---

TEST(MessagePacketsTest, EmptyMessageIsFlagsRecipientAndTwoEmptyStrings) {
  // Both arguments may be null when only the bytes matter: the operation data and the dispatcher
  // come into play when an answer or a timeout is reported.
  DwexMessageMessageRtf packet(nullptr, nullptr);
  packet.SetTo(XOBRA_CString(u"a@b.c"));
  EXPECT_EQ(packet.GetCode(), 0x1008u);
  // The body is a u32 of flags, then three fields with a u32 length before each: recipient, text
  // and rich text. Empty fields still send their zero length, since the reader finds fields by
  // position.
  EXPECT_EQ(Body(packet), Hex("00 00 00 00  05 00 00 00 61 40 62 2E 63  00 00 00 00  00 00 00 00"));
  // The code 0x1008 comes first, then the body length: 4 for the flags, 4 + 5 for the recipient
  // and 4 + 4 for the two empty fields make 21, or 0x15.
  EXPECT_EQ(HeaderBytes(packet, 12, 20), Hex("08 10 00 00 15 00 00 00"));
}

TEST(MessagePacketsTest, TypingNoticeIsFlags200400) {
  DwexMessageMessageRtf packet(nullptr, nullptr);
  packet.SetTo(XOBRA_CString(u"a@b.c"));
  packet.SetFlags(Flag::kTypingNotice);
  // The notice value 0x200400 contains the bit 0x200000, which also selects 1251 text. With an
  // empty text both encodings give the same four zero bytes.
  EXPECT_EQ(Body(packet), Hex("00 04 20 00  05 00 00 00 61 40 62 2E 63  00 00 00 00  00 00 00 00"));
}

TEST(MessagePacketsTest, TextIsUtf16AndIn1251WithFlag200000) {
  DwexMessageMessageRtf wide(nullptr, nullptr);
  wide.SetTo(XOBRA_CString(u"x"));
  wide.SetText(XOBRA_CString(u"\u041F!"));
  // The length counts bytes, not characters: two UTF-16 units make 4. U+041F goes out low byte
  // first, as 1F 04.
  EXPECT_EQ(Body(wide), Hex("00 00 00 00  01 00 00 00 78  04 00 00 00 1F 04 21 00  00 00 00 00"));

  DwexMessageMessageRtf narrow(nullptr, nullptr);
  narrow.SetTo(XOBRA_CString(u"x"));
  narrow.SetFlags(Flag::kText1251);
  narrow.SetText(XOBRA_CString(u"\u041F!"));
  // In code page 1251 the same letter is the single byte CF, so the length falls to 2. The
  // recipient is a narrow string in both cases.
  EXPECT_EQ(Body(narrow), Hex("00 00 20 00  01 00 00 00 78  02 00 00 00 CF 21  00 00 00 00"));
}

TEST(MessagePacketsTest, RichTextIsPackedBlockCompressedAtLevel9InBase64) {
  DwexMessageMessageRtf packet(nullptr, nullptr);
  packet.SetTo(XOBRA_CString(u"x"));
  packet.SetText(XOBRA_CString(u"hi"));
  packet.SetRtf(XOBRA_CString(u"{\\rtf1}"));
  // The colour travels as a little-endian u32 with its own length of 4, so 0x00FF00 becomes 00 FF
  // 00 00 in the block.
  packet.SetColour(0x00FF00);
  packet.SetAlternativeText(XOBRA_CString(u"hi"));
  const std::vector<std::uint8_t> body = Body(packet);
  // The test sets no flags, yet 0x80 is expected: with the flags left at zero, the sender itself
  // marks that rich text follows.
  const std::vector<std::uint8_t> head = Hex("80 00 00 00  01 00 00 00 78  04 00 00 00 68 00 69 00");
  // This has to be an ASSERT. The slices below step over the head and a 4-byte length, and would
  // run past the end of a shorter body.
  ASSERT_GT(body.size(), head.size() + 4);
  EXPECT_EQ(std::vector<std::uint8_t>(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
  const std::vector<std::uint8_t> rich(body.begin() + static_cast<std::ptrdiff_t>(head.size()) + 4, body.end());
  // Checks the length field against the bytes that really follow. The two low bytes are enough, as
  // this base64 is far shorter than 65536 characters.
  EXPECT_EQ(rich.size(), std::size_t{body[head.size()]} | std::size_t{body[head.size() + 1]} << 8);
  // The first u32 counts the items: RTF, colour, the alternative in one byte per character, and
  // the same alternative in UTF-16. "hi" therefore appears twice, with 2 and with 4 bytes.
  EXPECT_EQ(Unpack(rich), Hex("04 00 00 00"
                              "07 00 00 00 7B 5C 72 74 66 31 7D"
                              "04 00 00 00 00 FF 00 00"
                              "02 00 00 00 68 69"
                              "04 00 00 00 68 00 69 00"));
}

TEST(MessagePacketsTest, RichTextWithoutAlternativeHasTwoItemsAndGivenFlagsStay) {
  DwexMessageMessageRtf packet(nullptr, nullptr);
  packet.SetTo(XOBRA_CString(u"x"));
  // A caller's own flags go out as given. The expected word is 0x10000 alone, without 0x80,
  // although a rich-text field is sent.
  packet.SetFlags(0x10000);
  packet.SetRtf(XOBRA_CString(u"{}"));
  const std::vector<std::uint8_t> body = Body(packet);
  const std::vector<std::uint8_t> head = Hex("00 00 01 00  01 00 00 00 78  00 00 00 00");
  ASSERT_GT(body.size(), head.size() + 4);
  EXPECT_EQ(std::vector<std::uint8_t>(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
  const std::vector<std::uint8_t> rich(body.begin() + static_cast<std::ptrdiff_t>(head.size()) + 4, body.end());
  // With no alternative both of its encodings are left out and the count drops to 2. The colour
  // stays in the block even when it was not set, as four zero bytes.
  EXPECT_EQ(Unpack(rich), Hex("02 00 00 00  02 00 00 00 7B 7D  04 00 00 00 00 00 00 00"));
}

// Catches the reports a packet makes about its operation, with the session each came through. The
// two vectors grow together, so equal indexes belong to the same report.
class ResultRecorder : public velkin_test::NullRootDispatcher {
 public:
  std::int32_t OnRequestResult(XOBRA_CIM* session, const Container& container) override {
    sessions.push_back(session);
    containers.push_back(container);
    return 0;
  }
  std::vector<XOBRA_CIM*> sessions;
  std::vector<Container> containers;
};

TEST(MessagePacketsTest, AnswersSetTheResultAndReportIt) {
  const platform::Guid id = platform::Guid::NewGuid();
  auto session = DwexMessageTestSession::Create();
  struct Case {
    int which;
    std::int32_t state;
  };
  // The three ways an operation can end: 0 is an answer, 1 a failed answer, 2 a timeout. The last
  // two must leave the same failed state.
  for (const Case c : {Case{0, XOBRA_OperationDone}, Case{1, XOBRA_OperationFailed}, Case{2, XOBRA_OperationFailed}}) {
    // A fresh recorder for each round makes the size check below count this round's reports alone.
    // It is declared before the packet, which holds a plain pointer to it, so it is destroyed
    // after the packet.
    ResultRecorder root;
    auto data = std::make_shared<XOBRA_CBaseOperationData>(id);
    DwexMessageMessageRtf packet(data, &root);
    DwexMessageMessageStatus answer;
    if (c.which == 0) packet.OnAnswer(session.get(), answer);
    if (c.which == 1) packet.OnAnswerFailed(session.get(), answer);
    if (c.which == 2) packet.Expire(session.get());
    EXPECT_EQ(data->GetState(), c.state) << c.which;
    ASSERT_EQ(root.containers.size(), 1u);
    EXPECT_EQ(root.sessions[0], session.get());
    platform::Guid reported;
    // The request id in the container lets the receiver match a result to its request. It must be
    // the id the operation data was built with.
    EXPECT_TRUE(xobra_model::ReadBoxed(root.containers[0], u"gui_request_id", reported));
    EXPECT_EQ(reported, id);
  }
  // Without operation data (a typing notice) nothing is reported.
  ResultRecorder root;
  // The dispatcher is real here, so the silence comes from the missing operation data and not from
  // having nobody to report to.
  DwexMessageMessageRtf typing(nullptr, &root);
  typing.Expire(session.get());
  EXPECT_TRUE(root.containers.empty());
}

TEST(MessagePacketsTest, MessageStatusGoesToTheStatusHandler) {
  auto session = DwexMessageTestSession::Create();
  DwexMessageMessageStatus status(Received(0x1012));
  const std::vector<std::uint8_t> body = Hex("07 00 00 00");
  ASSERT_TRUE(status.ReadBodyFrom(body.data(), body.size()));
  EXPECT_EQ(status.GetStatus(), 7u);
  status.Deliver(session.get());
  // The test session logs handler calls as text with the argument included, so this line checks
  // both the route and the value passed.
  EXPECT_EQ(session->calls, std::vector<std::string>{"OnRequestStatus(7)"});
  // Three bytes cannot hold the u32 status, so the read fails instead of taking a partial value.
  EXPECT_FALSE(status.ReadBodyFrom(body.data(), 3));
  // A packet built without a received header still knows its own code.
  EXPECT_EQ(DwexMessageMessageStatus().GetCode(), 0x1012u);
}

// --- SMS, receipts, deletion ---

TEST(MessagePacketsTest, SmsBytes) {
  DwexMessageSMS sms;
  // The digits are taken out before the packet sees the number: "+7 (916) 123" becomes "7916123",
  // seven bytes on the wire and no plus sign.
  sms.SetPhone(ExtractPhoneDigits(XOBRA_CString(u"+7 (916) 123")));
  // CR LF is sent as a single LF. The text becomes a, LF, b, LF, c: five UTF-16 units, hence the
  // length 0x0A.
  sms.SetText(XOBRA_CString(u"a\r\nb\nc"));
  EXPECT_EQ(sms.GetCode(), 0x1039u);
  EXPECT_EQ(Body(sms), Hex("00 00 00 00  07 00 00 00 37 39 31 36 31 32 33"
                           "0A 00 00 00 61 00 0A 00 62 00 0A 00 63 00"));
}

TEST(MessagePacketsTest, SmsAckAcceptsOnlyStatusOne) {
  DwexMessageSMSAck answer;
  EXPECT_EQ(answer.GetCode(), 0x1040u);
  const std::vector<std::uint8_t> one = Hex("01 00 00 00");
  const std::vector<std::uint8_t> zero = Hex("00 00 00 00");
  ASSERT_TRUE(answer.ReadBodyFrom(one.data(), one.size()));
  EXPECT_TRUE(answer.IsAccepted());
  // A zero status is a well-formed answer, so the read succeeds while IsAccepted says no. Reading
  // into the same object also shows that the second status replaces the first.
  ASSERT_TRUE(answer.ReadBodyFrom(zero.data(), zero.size()));
  EXPECT_FALSE(answer.IsAccepted());
  EXPECT_FALSE(answer.ReadBodyFrom(one.data(), 2));
}

TEST(MessagePacketsTest, ReceiptAndDeletionBytes) {
  DwexMessageRecv recv(XOBRA_CString(u"a@b.c"), 0x01020304);
  EXPECT_EQ(recv.GetCode(), 0x1011u);
  EXPECT_EQ(Body(recv), Hex("05 00 00 00 61 40 62 2E 63  04 03 02 01"));

  DwexMessageDeleteOfflineMessage deletion;
  EXPECT_EQ(deletion.GetCode(), 0x101Eu);
  // Without an identifier the packet is the bare header, with no placeholder in the body.
  EXPECT_EQ(deletion.Serialize().size(), 44u);
  // Nine bytes go in and eight come out: the identifier field has a fixed width, and the 99 at the
  // end is cut off.
  deletion.SetIdentifier(Hex("11 22 33 44 55 66 77 88 99"));
  EXPECT_EQ(Body(deletion), Hex("11 22 33 44 55 66 77 88"));
}

// --- phone numbers ---

TEST(MessagePacketsTest, PhoneDigitHelpers) {
  struct Case {
    const char16_t* in;
    const char16_t* digits;
    const char16_t* normalized;
  };
  // A comma or slash ends the number, so "12,34" gives "12", while brackets, spaces, letters and
  // the other punctuation shown are skipped. Normalising puts one plus before the digits. With no
  // digits the result is empty, except that a lone "+" is kept, as the start of a number being
  // typed would be.
  const Case cases[] = {
      {u"+1 (2) 3", u"123", u"+123"},
      {u"12,34", u"12", u"+12"},
      {u"", u"", u""},
      {u"+", u"", u"+"},
      {u"abc", u"", u""},
      {u"tel: 8-916-#12*3^4'5.6", u"8916123456", u"+8916123456"},
      {u"\u0442\u0435\u043B 12", u"12", u"+12"},
      {u"1/2", u"1", u"+1"},
      {u"++", u"", u""},
  };
  for (const Case& c : cases) {
    // The length is printed on failure merely to tell the rows apart, as the strings themselves
    // are UTF-16.
    EXPECT_EQ(ExtractPhoneDigits(XOBRA_CString(c.in)), XOBRA_CString(c.digits)) << XOBRA_CString(c.in).GetLength();
    EXPECT_EQ(NormalizePhoneNumber(XOBRA_CString(c.in)), XOBRA_CString(c.normalized));
  }
}

// --- 0x1009 ---

std::vector<std::uint8_t> RichTextLps(const std::vector<std::uint8_t>& block, int level = 9) {
  // The field is a length and base64 text, not the raw compressed bytes. The level can be chosen
  // because the large block further down is packed with a quicker one.
  const std::string base64 = Pack(block, level);
  return Bytes().Lps(base64).Get();
}

// A block with count 4: rtf "{r}", colour 0x11223344, alternative "alt".
const std::vector<std::uint8_t>& GoodBlock() {
  // The block is built at the first call and lives until the program ends, so the returned
  // reference stays valid. Both alternatives say "alt"; the colour is stored low byte first.
  static const std::vector<std::uint8_t> block = Hex(
      "04 00 00 00  03 00 00 00 7B 72 7D  04 00 00 00 44 33 22 11"
      "03 00 00 00 61 6C 74  06 00 00 00 61 00 6C 00 74 00");
  return block;
}

// Keeps the verdict of the read beside the packet, so a test can look at either. The packet is
// present even when the read was refused.
struct Incoming {
  bool read;
  std::shared_ptr<DwexMessageMessageAck> packet;
};

// Hands the body straight to the reader, without a wire header. The length passed is therefore the
// only limit the reader has.
Incoming Read(const std::vector<std::uint8_t>& body) {
  auto packet = std::make_shared<DwexMessageMessageAck>(Received(0x1009));
  const bool read = packet->ReadBodyFrom(body.data(), body.size());
  return {read, packet};
}

std::vector<std::uint8_t> TextBody(std::uint32_t flags, std::u16string_view text = u"hi") {
  // The order is message id, flags, sender, text. Rich text, when there is any, comes after this,
  // so callers append it to the result.
  return Bytes().U32(42).U32(flags).Lps("a@b.c").LpsW(text).Get();
}

TEST(MessagePacketsTest, IncomingFlagTable) {
  struct Case {
    std::uint32_t flags;
    bool withRich;
    bool read;
    const char* handler;  // "" = none
    bool receipt;
  };
  // Three decisions are independent. A message needing rich text or an alternative is refused
  // without it, though kShow rescues the missing alternative and not the missing rich text. The
  // notice, typing, SMS and hidden flags keep a message from the handler, and kShow overrides
  // kHidden40 and the two kNeeds flags. A receipt is sent for whatever was read unless kNoReceipt
  // is set, even if nothing was shown.
  const Case cases[] = {
      {0, false, true, "OnIncomingMessage", true},
      {Flag::kNoReceipt, false, true, "OnIncomingMessage", false},
      {Flag::kNeedsRichText, false, false, "", false},
      {Flag::kNeedsRichText | Flag::kRichText, true, true, "", true},
      {Flag::kNeedsRichText | Flag::kRichText | Flag::kShow, true, true, "OnIncomingMessage", true},
      {Flag::kHidden40, false, true, "", true},
      {Flag::kHidden40 | Flag::kShow, false, true, "OnIncomingMessage", true},
      {Flag::kNotice, false, true, "", true},
      {Flag::kNotice | Flag::kNoReceipt, false, true, "", false},
      {Flag::kTypingNotice, false, true, "", true},
      {Flag::kSms, false, true, "", true},
      {Flag::kHidden4000, false, true, "", true},
      {Flag::kShow, false, true, "OnIncomingMessage", true},
      {Flag::kNeedsAlternative, false, false, "", false},
      {Flag::kNeedsAlternative | Flag::kShow, false, true, "OnIncomingMessage", true},
      {Flag::kNeedsAlternative | Flag::kRichText, true, true, "", true},
      {Flag::kRichText, true, true, "OnIncomingMessage", true},
      {0x100, false, true, "OnIncomingMessage", true},
  };
  for (const Case& c : cases) {
    // The text must be encoded as the flags say. The typing notice needs the one-byte form too,
    // because its value includes the 1251 bit; a fixed UTF-16 text would be misread there.
    std::vector<std::uint8_t> body = Bytes()
                                         .U32(42)
                                         .U32(c.flags)
                                         .Lps("a@b.c")
                                         .Raw(c.flags & Flag::kText1251 ? Hex("02 00 00 00 68 69")
                                                                        : Hex("04 00 00 00 68 00 69 00"))
                                         .Get();
    if (c.withRich) {
      const auto rich = RichTextLps(GoodBlock());
      body.insert(body.end(), rich.begin(), rich.end());
    }
    Incoming in = Read(body);
    ASSERT_EQ(in.read, c.read) << std::hex << c.flags;
    // A refused packet has nothing to deliver, so the handler and receipt columns of such rows are
    // not looked at.
    if (!in.read) continue;
    EXPECT_EQ(in.packet->GetText(), XOBRA_CString(u"hi")) << std::hex << c.flags;
    auto session = DwexMessageTestSession::Create();
    in.packet->Deliver(session.get());
    // An empty name in the table means an empty call list, not one call with an empty name.
    const std::vector<std::string> expected =
        *c.handler ? std::vector<std::string>{c.handler} : std::vector<std::string>{};
    EXPECT_EQ(session->calls, expected) << std::hex << c.flags;
    ASSERT_EQ(session->posted.size(), c.receipt ? 1u : 0u) << std::hex << c.flags;
    if (c.receipt) {
      // The receipt for an SMS goes to a gateway address that does not occur in the body, instead
      // of to the sender. The message id is 42 either way.
      const std::vector<std::uint8_t> wanted =
          c.flags & Flag::kSms ? Bytes().Lps("gate@sms.test").U32(42).Get() : Bytes().Lps("a@b.c").U32(42).Get();
      EXPECT_EQ(Body(*session->posted[0]), wanted) << std::hex << c.flags;
      EXPECT_EQ(session->posted[0]->GetCode(), 0x1011u);
    }
  }
}

TEST(MessagePacketsTest, IncomingRoutesGroupChatBeforeAuthorization) {
  auto session = DwexMessageTestSession::Create();
  // The group-chat part is a type and a title; type 6 needs no more. It is wrapped in a length of
  // its own and stands after the text.
  const std::vector<std::uint8_t> part = Bytes().U32(6).LpsW(u"T").Get();
  Incoming in = Read(Bytes().U32(1).U32(Flag::kMultichat).Lps("chat@x").LpsW(u"").Lps(part).Get());
  ASSERT_TRUE(in.read);
  in.packet->Deliver(session.get());
  EXPECT_EQ(session->calls, std::vector<std::string>{"OnMultichatMessage"});
}

TEST(MessagePacketsTest, IncomingReadsRichTextAndEveryShortBodyIsRefused) {
  const std::vector<std::uint8_t> body = Bytes().Raw(TextBody(Flag::kRichText)).Raw(RichTextLps(GoodBlock())).Get();
  Incoming in = Read(body);
  ASSERT_TRUE(in.read);
  EXPECT_EQ(in.packet->GetMessageId(), 42u);
  EXPECT_EQ(in.packet->GetFrom(), XOBRA_CString(u"a@b.c"));
  // An ordinary message carries no nickname, so the sender's address is used.
  EXPECT_EQ(in.packet->GetNickname(), XOBRA_CString(u"a@b.c"));
  EXPECT_EQ(in.packet->GetRtf(), XOBRA_CString(u"{r}"));
  EXPECT_EQ(in.packet->GetColour(), 0x11223344u);
  EXPECT_EQ(in.packet->GetAlternativeText(), XOBRA_CString(u"alt"));
  EXPECT_EQ(in.packet->GetFlags(), Flag::kRichText);

  // A body cut anywhere before the end of its text is refused; cut inside
  // the rich-text field it keeps the message without the rich text.
  const std::size_t textEnd = TextBody(Flag::kRichText).size();
  // The text ends at byte 25: 4 + 4 + 9 + 8. Lengths 0 to 24 must be refused, and from 25 up to
  // one byte short of the whole the message is kept. At exactly 25 the rich-text field is missing
  // altogether.
  for (std::size_t n = 0; n < body.size(); ++n) {
    Incoming cut = Read(std::vector<std::uint8_t>(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(n)));
    EXPECT_EQ(cut.read, n >= textEnd) << n;
    if (cut.read) {
      // The reader has to clear 0x80 when it drops the rich text, or later code would expect an
      // RTF that is not there.
      EXPECT_EQ(cut.packet->GetFlags(), 0u) << n;
    }
  }
}

TEST(MessagePacketsTest, ReceivedRichTextWithThreeItemsAndRefusedBlocks) {
  const std::vector<std::uint8_t> three =
      Hex("03 00 00 00  03 00 00 00 7B 72 7D  04 00 00 00 00 00 00 00  02 00 00 00 CF 21");
  Incoming in = Read(Bytes().Raw(TextBody(Flag::kRichText | Flag::kNeedsAlternative)).Raw(RichTextLps(three)).Get());
  ASSERT_TRUE(in.read);
  // The third item is the one-byte alternative, and CF 21 is decoded as 1251. With only three
  // items there is no UTF-16 copy to prefer.
  EXPECT_EQ(in.packet->GetAlternativeText(), XOBRA_CString(u"\u041F!"));
  EXPECT_EQ(in.packet->GetFlags(), Flag::kRichText | Flag::kNeedsAlternative);

  // Each of these blocks is refused: the message stays, without 0x80.
  const std::vector<std::vector<std::uint8_t>> refused = {
      Hex("01 00 00 00  03 00 00 00 7B 72 7D  04 00 00 00 00 00 00 00"),         // count 1
      Hex("FF FF FF FF  03 00 00 00 7B 72 7D  04 00 00 00 00 00 00 00"),         // count -1
      Hex("02 00 00 00  00 00 00 00  04 00 00 00 00 00 00 00"),                  // empty rtf
      Hex("02 00 00 00  03 00 00 00 7B 72 7D  03 00 00 00 00 00 00"),            // 3-byte colour
      Hex("04 00 00 00  03 00 00 00 7B 72 7D  04 00 00 00 00 00 00 00"),         // alternatives missing
  };
  for (std::size_t i = 0; i < refused.size(); ++i) {
    Incoming r = Read(Bytes().Raw(TextBody(Flag::kRichText)).Raw(RichTextLps(refused[i])).Get());
    ASSERT_TRUE(r.read) << i;
    EXPECT_EQ(r.packet->GetFlags(), 0u) << i;
    // Most of these blocks hold a readable "{r}" before the faulty part. It must not be left in
    // the packet: the block counts as a whole or not at all.
    EXPECT_TRUE(r.packet->GetRtf().IsEmpty()) << i;
    EXPECT_EQ(r.packet->GetText(), XOBRA_CString(u"hi")) << i;
  }
  // Two items with 0x8000 are not enough.
  const std::vector<std::uint8_t> two = Hex("02 00 00 00  03 00 00 00 7B 72 7D  04 00 00 00 00 00 00 00");
  Incoming r = Read(Bytes().Raw(TextBody(Flag::kRichText | Flag::kNeedsAlternative)).Raw(RichTextLps(two)).Get());
  ASSERT_TRUE(r.read);
  // The message is kept although kNeedsAlternative alone, as in the flag table, is refused. The
  // difference is that this one arrived with kRichText set, which is cleared when its block is
  // dropped.
  EXPECT_EQ(r.packet->GetFlags(), Flag::kNeedsAlternative);
}

TEST(MessagePacketsTest, DamagedRichTextKeepsTheMessage) {
  // Twelve base64 characters are three whole groups and decode without trouble to 9 bytes. The
  // last row thus fails while inflating, not while decoding.
  const std::vector<std::vector<std::uint8_t>> damaged = {
      Bytes().Lps("").Get(),                    // empty field
      Bytes().Lps("not base64 at all!").Get(),  // not zlib
      Bytes().Lps(Pack(GoodBlock()).substr(0, 12)).Get(),  // cut stream
  };
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    Incoming in = Read(Bytes().Raw(TextBody(Flag::kRichText | Flag::kShow)).Raw(damaged[i]).Get());
    ASSERT_TRUE(in.read) << i;
    // Only the rich-text bit goes; kShow must survive, since it decides whether the message is
    // displayed.
    EXPECT_EQ(in.packet->GetFlags(), Flag::kShow) << i;
    EXPECT_EQ(in.packet->GetText(), XOBRA_CString(u"hi")) << i;
  }
}

TEST(MessagePacketsTest, RichTextBombIsDroppedAndTheMessageKept) {
  // 24 MB of zeros after a valid block start: compressed to a few kilobytes.
  std::vector<std::uint8_t> block = GoodBlock();
  // resize keeps the good items at the front and adds zeros behind them. A reader that inflated
  // everything first would find a proper block there, at the cost of 24,000,000 bytes of memory.
  block.resize(24u * 1000u * 1000u, 0);
  Incoming in = Read(Bytes().Raw(TextBody(Flag::kRichText)).Raw(RichTextLps(block, 1)).Get());
  ASSERT_TRUE(in.read);
  EXPECT_EQ(in.packet->GetFlags(), 0u);
  EXPECT_EQ(in.packet->GetText(), XOBRA_CString(u"hi"));
  EXPECT_TRUE(in.packet->GetRtf().IsEmpty());
}

TEST(MessagePacketsTest, LineBreaksOfOfflineAndSmsTextsAreNormalised) {
  // A lone LF gains a CR and an existing CR LF is not doubled: "a\nb\r\nc" has one break of each
  // kind.
  for (std::uint32_t flags : {Flag::kOffline, Flag::kSms}) {
    Incoming in = Read(TextBody(flags, u"a\nb\r\nc"));
    ASSERT_TRUE(in.read);
    EXPECT_EQ(in.packet->GetText(), XOBRA_CString(u"a\r\nb\r\nc"));
  }
  Incoming plain = Read(TextBody(0, u"a\nb"));
  ASSERT_TRUE(plain.read);
  EXPECT_EQ(plain.packet->GetText(), XOBRA_CString(u"a\nb"));
}

// In an authorization request the base64 block takes the place of the text field. The nickname and
// the request text are inside it, and the flags tell how they are encoded.
std::vector<std::uint8_t> AuthBody(std::uint32_t flags, const std::vector<std::uint8_t>& block) {
  const std::string base64 = XOBRA_Base64EncodeToString(block.data(), block.size());
  return Bytes().U32(9).U32(flags).Lps("a@b.c").Lps(base64).Get();
}

TEST(MessagePacketsTest, AuthorizationBlockCounts) {
  struct Case {
    std::uint32_t count;
    bool read;
  };
  // Counts from 2 to 100 are accepted, and both limits are tested from each side. The block holds
  // two strings in every round, so counts of 3 and 100 show that items announced beyond the second
  // need not be there.
  for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, true}, Case{100, true},
                       Case{101, false}, Case{0xFFFFFFFF, false}}) {
    Incoming in = Read(AuthBody(Flag::kAuthorization, Bytes().U32(c.count).LpsW(u"Nick").LpsW(u"please").Get()));
    EXPECT_EQ(in.read, c.read) << c.count;
    if (!in.read) continue;
    EXPECT_EQ(in.packet->GetNickname(), XOBRA_CString(u"Nick"));
    EXPECT_EQ(in.packet->GetText(), XOBRA_CString(u"please"));
    auto session = DwexMessageTestSession::Create();
    in.packet->Deliver(session.get());
    // The request goes to its own handler and must not show up as an ordinary message as well.
    EXPECT_EQ(session->calls, std::vector<std::string>{"OnAuthorizationRequest"});
  }
}

TEST(MessagePacketsTest, AuthorizationBlockIn1251AndEmptyNickname) {
  Incoming in = Read(AuthBody(Flag::kAuthorization | Flag::kText1251,
                              Bytes().U32(2).Lps("").Raw(Hex("02 00 00 00 CF 21")).Get()));
  ASSERT_TRUE(in.read);
  // An empty nickname in the block falls back to the sender's address, as for a plain message.
  EXPECT_EQ(in.packet->GetNickname(), XOBRA_CString(u"a@b.c"));
  EXPECT_EQ(in.packet->GetText(), XOBRA_CString(u"\u041F!"));
  // A block whose second item is missing is refused.
  EXPECT_FALSE(Read(AuthBody(Flag::kAuthorization, Bytes().U32(2).LpsW(u"N").Get())).read);
}

TEST(MessagePacketsTest, ContactPairs) {
  // The text is split at semicolons and read in twos. The empty third piece and "junk" form a pair
  // without a contact and are dropped together, so the phone number after them stays in step. The
  // last contact has no name and gets an empty one.
  Incoming in = Read(TextBody(Flag::kContactPairs, u"user@mail.test;Ann;;junk;+7 9161234567;Bob;x@y.z"));
  ASSERT_TRUE(in.read);
  const std::vector<DwexMessageMessageAck::Pair> expected = {
      {XOBRA_CString(u"user@mail.test"), XOBRA_CString(u"Ann")},
      {XOBRA_CString(u"+7 9161234567"), XOBRA_CString(u"Bob")},
      {XOBRA_CString(u"x@y.z"), XOBRA_CString()},
  };
  EXPECT_EQ(in.packet->GetPairs(), expected);
  // With no pair at all there is nothing to offer, so the message is refused.
  EXPECT_FALSE(Read(TextBody(Flag::kContactPairs, u"")).read);
}

}  // namespace

}  // namespace message_packets_test
