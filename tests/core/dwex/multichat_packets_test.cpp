// Group-chat packets: request bytes written out by hand, the group-chat part
// of incoming messages by type, offline letters turned into incoming
// messages (UTF-16 subject, XML member list, types the conversion did not
// know), and the system message object.
#include "core/dwex/multichat_packets.h"

#include <gtest/gtest.h>

#include "core/dwex/message_packets.h"
#include "core/dwex/pop3_letter.h"
#include "core/model/history/history_messages.h"
#include "core/model/messages/im_multichat_system_message.h"
#include "core/model/model_values.h"
#include "platform/text/code_page.h"
#include "tests/core/dwex/dwex_message_test_session.h"
#include "tests/core/dwex/dwex_test_bytes.h"
#include "tests/support/null_root_dispatcher.h"

namespace multichat_packets_test {
namespace {

using velkin_test::Bytes;
using velkin_test::DwexMessageTestSession;
using velkin_test::Hex;
namespace Flag = DwexMessageFlag;

// Cuts off the 44-byte header. The group-chat requests share codes with other packets, so their
// differences are found in the bytes that remain.
std::vector<std::uint8_t> Body(DwexMessage& packet) {
  const std::vector<std::uint8_t> wire = packet.Serialize();
  EXPECT_GE(wire.size(), 44u);
  return std::vector<std::uint8_t>(wire.begin() + 44, wire.end());
}

// The readers under test need just the code here; the other header fields keep their defaults.
std::shared_ptr<dwex_packet_header_t> Received(std::uint32_t msg) {
  auto h = std::make_shared<dwex_packet_header_t>();
  h->msg = msg;
  return h;
}

// Builds the login vectors both for filling requests and for comparing results. Order matters in
// those comparisons.
std::vector<XOBRA_CString> Logins(std::initializer_list<const char16_t*> logins) {
  std::vector<XOBRA_CString> out;
  for (const char16_t* l : logins) out.emplace_back(l);
  return out;
}

// --- requests ---

TEST(MultichatPacketsTest, ListRequestBytes) {
  DwexMessageRequestMultichatContacts packet;
  packet.SetChatLogin(XOBRA_CString(u"c@x"));
  EXPECT_EQ(packet.GetCode(), 0x1008u);
  // After the flags, the chat, an empty text and an empty rich text comes the group-chat part with
  // its own length. Here the part is 4 bytes long and holds the operation number 1 alone.
  EXPECT_EQ(Body(packet), Hex("80 00 00 00  03 00 00 00 63 40 78  00 00 00 00  00 00 00 00"
                              "04 00 00 00 01 00 00 00"));
}

TEST(MultichatPacketsTest, AddAndRemoveMembersBytes) {
  DwexMessageRequestMultichatAddContacts add;
  add.SetChatLogin(XOBRA_CString(u"c@x"));
  add.SetLogins(Logins({u"a", u"bc"}));
  EXPECT_EQ(add.GetCode(), 0x1008u);
  // The member list has a length, a count and the logins: 4 + (4 + 1) + (4 + 2) = 15, or 0x0F.
  // Adding and removing share these bytes, which shows that the operation number alone tells the
  // two requests apart.
  const char* tail =
      "0F 00 00 00  02 00 00 00  01 00 00 00 61  02 00 00 00 62 63";
  // The part length 0x17 is 23: 4 for the operation, 4 for the list's length field and 15 for the
  // list. Operation 3 adds the members.
  EXPECT_EQ(Body(add), Bytes()
                           .Hex("80 00 00 00  03 00 00 00 63 40 78  00 00 00 00  00 00 00 00"
                                "17 00 00 00  03 00 00 00")
                           .Hex(tail)
                           .Get());
  DwexMessageRequestMultichatRemoveContacts remove;
  remove.SetChatLogin(XOBRA_CString(u"c@x"));
  remove.SetLogins(Logins({u"a", u"bc"}));
  // The same layout with operation 8. Confusing the two numbers would still give a well-formed
  // packet, with the opposite effect.
  EXPECT_EQ(Body(remove), Bytes()
                              .Hex("80 00 00 00  03 00 00 00 63 40 78  00 00 00 00  00 00 00 00"
                                   "17 00 00 00  08 00 00 00")
                              .Hex(tail)
                              .Get());
}

TEST(MultichatPacketsTest, CreateBytesWithAndWithoutMembers) {
  DwexMessageRequestMultichatCreate create;
  create.SetChatName(XOBRA_CString(u"N"));
  create.SetLogins(Logins({u"a"}));
  create.SetCreatorLogin(XOBRA_CString(u"me"));
  // Setting the creator's login is not enough to send it; this switch has to be on as well. The
  // second packet below leaves it off.
  create.SetAppendCreator(true);
  EXPECT_EQ(create.GetCode(), 0x1019u);
  // The creator follows the member list as a separate string and is not counted in it. The length
  // 0x13 is 19: 4 for the list's length field, 9 for the list with "a", and 6 for "me".
  EXPECT_EQ(Body(create), Hex("80 00 00 00  00 00 00 00  00 00 00 00  02 00 00 00 4E 00  00 00 00 00"
                              "00 00 00 00  00 00 00 00"
                              "13 00 00 00  09 00 00 00 01 00 00 00 01 00 00 00 61  02 00 00 00 6D 65"));

  // This packet has a creator but neither members nor the switch.
  DwexMessageRequestMultichatCreate empty;
  empty.SetChatName(XOBRA_CString(u"N"));
  empty.SetCreatorLogin(XOBRA_CString(u"me"));
  // An empty list is still written, as length 4 and count 0, which makes the part 8 bytes long.
  // The creator's login is absent.
  EXPECT_EQ(Body(empty), Hex("80 00 00 00  00 00 00 00  00 00 00 00  02 00 00 00 4E 00  00 00 00 00"
                             "00 00 00 00  00 00 00 00"
                             "08 00 00 00  04 00 00 00 00 00 00 00"));
}

TEST(MultichatPacketsTest, AddChatBytes) {
  DwexMessageRequestMultichatAdd add;
  add.SetChatLogin(XOBRA_CString(u"c@x"));
  add.SetChatName(XOBRA_CString(u"N"));
  EXPECT_EQ(add.GetCode(), 0x1019u);
  // This request has the code of the creation request. What differs is that the chat's login is
  // filled in where creation sends an empty string, and that no member list follows.
  EXPECT_EQ(Body(add), Hex("80 00 00 00  00 00 00 00  03 00 00 00 63 40 78  02 00 00 00 4E 00  00 00 00 00"
                           "00 00 00 00  00 00 00 00"));
}

// --- received group-chat parts ---

struct Incoming {
  bool read;
  std::shared_ptr<DwexMessageMessageAck> packet;
};

// Wraps the part in its length and puts it after the text, where the reader looks for it. The
// default flag suits most callers; the tests of flag combinations pass their own.
Incoming ReadPart(const std::vector<std::uint8_t>& part, std::uint32_t flags = Flag::kMultichat) {
  const std::vector<std::uint8_t> body = Bytes().U32(3).U32(flags).Lps("chat@x").LpsW(u"hi").Lps(part).Get();
  auto packet = std::make_shared<DwexMessageMessageAck>(Received(0x1009));
  const bool read = packet->ReadBodyFrom(body.data(), body.size());
  return {read, packet};
}

// Produces two nested lengths: one around the whole list and one for each login. For "m1" and "m2"
// the inner bytes are 4 + 6 + 6 = 16, so the result starts with 10 00 00 00.
std::vector<std::uint8_t> MemberList(std::initializer_list<const char*> logins) {
  Bytes items;
  items.U32(static_cast<std::uint32_t>(logins.size()));
  for (const char* l : logins) items.Lps(l);
  return Bytes().Lps(items.Get()).Get();
}

TEST(MultichatPacketsTest, ReceivedPartsByType) {
  struct Case {
    std::vector<std::uint8_t> part;
    bool read;
    const char16_t* author;
    std::vector<XOBRA_CString> members;
    const char16_t* extra;
  };
  // The title is required for every type. Types 0, 3, 7 and 8 also carry an author; 2, 3 and 8
  // carry a list, which types 2 and 3 may leave empty or out. Types 4 and 5 hold one login,
  // returned as a one-member list. In the type 2 row ending in U32(9), the extra string announces
  // 9 bytes that do not follow, and it is dropped without refusing the message. Unknown types such
  // as 10 are read by title alone, while 9 with just a title is refused.
  const std::vector<Case> cases = {
      {Bytes().U32(0).LpsW(u"Title").Lps("au").Get(), true, u"au", {}, u""},
      {Bytes().U32(0).LpsW(u"Title").Get(), false, u"", {}, u""},
      {Bytes().U32(1).LpsW(u"Title").Get(), true, u"", {}, u""},
      {Bytes().U32(2).LpsW(u"Title").Lps("").Get(), true, u"", {}, u""},
      {Bytes().U32(2).LpsW(u"Title").Raw(MemberList({"m1", "m2"})).Lps("ex").Get(), true, u"",
       Logins({u"m1", u"m2"}), u"ex"},
      {Bytes().U32(2).LpsW(u"Title").Raw(MemberList({"m1"})).U32(9).Get(), true, u"", Logins({u"m1"}), u""},
      {Bytes().U32(3).LpsW(u"Title").Lps("au").Raw(MemberList({"m1"})).Get(), true, u"au", Logins({u"m1"}), u""},
      {Bytes().U32(3).LpsW(u"Title").Lps("au").Get(), true, u"au", {}, u""},
      {Bytes().U32(3).LpsW(u"Title").Get(), false, u"", {}, u""},
      {Bytes().U32(4).LpsW(u"Title").Lps("m4").Get(), true, u"", Logins({u"m4"}), u""},
      {Bytes().U32(5).LpsW(u"Title").Lps("m5").Get(), true, u"", Logins({u"m5"}), u""},
      {Bytes().U32(5).LpsW(u"Title").Get(), false, u"", {}, u""},
      {Bytes().U32(6).LpsW(u"Title").Get(), true, u"", {}, u""},
      {Bytes().U32(7).LpsW(u"Title").Lps("au").Get(), true, u"au", {}, u""},
      {Bytes().U32(8).LpsW(u"Title").Lps("au").Raw(MemberList({"m1", "m2"})).Get(), true, u"au",
       Logins({u"m1", u"m2"}), u""},
      {Bytes().U32(9).LpsW(u"Title").Get(), false, u"", {}, u""},
      {Bytes().U32(10).LpsW(u"Title").Get(), true, u"", {}, u""},
      {Bytes().U32(0xFFFFFFFF).LpsW(u"Title").Get(), true, u"", {}, u""},
      {Bytes().U32(6).Get(), false, u"", {}, u""},
      {Hex("06 00 00"), false, u"", {}, u""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Incoming in = ReadPart(c.part);
    ASSERT_EQ(in.read, c.read) << i;
    // The getters are not checked after a refusal, so what a half-read packet contains is left
    // open.
    if (!in.read) continue;
    EXPECT_EQ(in.packet->GetMultichatTitle(), XOBRA_CString(u"Title")) << i;
    // The chat's title also serves as the nickname, in place of the sender fallback used for
    // ordinary messages.
    EXPECT_EQ(in.packet->GetNickname(), XOBRA_CString(u"Title")) << i;
    EXPECT_EQ(in.packet->GetMultichatAuthor(), XOBRA_CString(c.author)) << i;
    EXPECT_EQ(in.packet->GetMultichatMembers(), c.members) << i;
    EXPECT_EQ(in.packet->GetMultichatExtra(), XOBRA_CString(c.extra)) << i;
  }
}

TEST(MultichatPacketsTest, GroupChatPartDecidesOverTheFlagsBefore) {
  const std::vector<std::uint8_t> part = Bytes().U32(0).LpsW(u"T").Lps("au").Get();
  // 0x20 alone is refused, but a readable group-chat part accepts it.
  EXPECT_TRUE(ReadPart(part, Flag::kMultichat | Flag::kNeedsRichText).read);
  // A text with 0x8000 needs the plain-text alternative.
  EXPECT_FALSE(ReadPart(part, Flag::kMultichat | Flag::kNeedsAlternative).read);
  // A missing part refuses the message.
  const std::vector<std::uint8_t> body = Bytes().U32(3).U32(Flag::kMultichat).Lps("chat@x").LpsW(u"hi").Get();
  // ReadPart adds a part to each body, so this one is put together by hand and ends after the
  // text.
  DwexMessageMessageAck packet(Received(0x1009));
  EXPECT_FALSE(packet.ReadBodyFrom(body.data(), body.size()));
}

TEST(MultichatPacketsTest, MemberDocument) {
  std::vector<XOBRA_CString> logins;
  // A member without an id is skipped, and so are elements of other names. The entity &amp; must
  // come out as a plain ampersand, or the login would not match.
  ASSERT_TRUE(DwexParseMultichatMembers(
      XOBRA_CString(u"<members><member><id>a@x.y</id><name>A</name></member>"
                    u"<member><id>b&amp;c@x.y</id></member><member><name>no id</name></member>"
                    u"<note>text</note></members>"),
      logins));
  EXPECT_EQ(logins, Logins({u"a@x.y", u"b&c@x.y"}));
  // A document that is well-formed but names no member counts as a failure, just like the unclosed
  // and the empty one below.
  EXPECT_FALSE(DwexParseMultichatMembers(XOBRA_CString(u"<members><note>x</note></members>"), logins));
  EXPECT_FALSE(DwexParseMultichatMembers(XOBRA_CString(u"<members><a>"), logins));
  EXPECT_FALSE(DwexParseMultichatMembers(XOBRA_CString(u""), logins));
}

// --- offline letters ---

const std::vector<std::uint8_t> kId = Hex("01 02 03 04 05 06 07 08");

// The letter is an 8-bit string on the wire, so the UTF-16 literal is converted to 1251 first. The
// 8 identifier bytes go before it without a length.
std::vector<std::uint8_t> OfflineBody(std::u16string_view letter) {
  const std::string bytes = platform::text::FromUtf16(1251, letter);
  return Bytes().Raw(kId).Lps(bytes).Get();
}

// Two results are needed: the packet is returned and the verdict goes through the pointer. Tests
// of letters that must fail ignore the packet.
std::shared_ptr<DwexMessageOfflineMessageAck> ReadOffline(std::u16string_view letter, bool* read) {
  auto packet = std::make_shared<DwexMessageOfflineMessageAck>(Received(0x101D));
  const std::vector<std::uint8_t> body = OfflineBody(letter);
  *read = packet->ReadBodyFrom(body.data(), body.size());
  return packet;
}

// Assembles a group-chat letter from the pieces that vary. The subject and sender are whole header
// lines with their CR LF, so an empty string removes the header. The extra part must bring its own
// boundary line and final line break.
std::u16string GroupLetter(std::u16string_view type, std::u16string_view subject, std::u16string_view extraPart,
                           std::u16string_view sender = u"Sender: au@x.y\r\n") {
  std::u16string text = u"From: chat@multi.test\r\n";
  text += sender;
  text += subject;
  text += u"Date: Tue, 15 Nov 2016 08:12:31 GMT\r\n"
          u"Content-Type: multipart/alternative; boundary=bb\r\n"
          u"X-DWEX-Flags: 400000\r\n"
          u"X-DWEX-Multichat-Type: ";
  // The type is written as hexadecimal text, like the flags above it: "1F" means 31, and "400000"
  // is the group-chat flag.
  text += type;
  // An empty line ends the headers. The base64 stands for 68 00 69 00, which is "hi" in UTF-16LE.
  text += u"\r\n\r\n--bb\r\nContent-Type: text/plain; charset=UTF-16LE\r\n\r\naABpAA==\r\n";
  text += extraPart;
  text += u"--bb--\r\n";
  return text;
}

// Begins with the boundary and ends in CR LF, so it fits between the text part and the closing
// boundary. The XML is plain, not base64 like the text.
const std::u16string_view kMembersPart =
    u"--bb\r\nContent-Type: application/x-dwex+xml\r\n\r\n"
    u"<members><member><id>m1@x.y</id></member><member><id>m2@x.y</id></member></members>\r\n";

TEST(MultichatPacketsTest, OfflineTextLetterBecomesAnIncomingMessage) {
  // Line breaks of the wire letter are CR LF; the text part is wrapped.
  const std::u16string letter =
      u"From: user@mail.test\r\n"
      u"Date: Tue, 15 Nov 2016 08:12:31 GMT\r\n"
      u"Content-Type: multipart/alternative; boundary=b1\r\n"
      u"X-DWEX-Flags: 80\r\n"
      u"X-DWEX-Arch-Id: ff\r\n"
      u"\r\n"
      u"--b1\r\nContent-Type: text/plain; charset=UTF-16LE\r\n\r\naABp\r\nAAoA\r\n"
      u"--b1\r\nContent-Type: application/x-dwex-rtf\r\n\r\n"
      u"bm90IHpsaWI=\r\n"
      u"--b1--\r\n";
  // The wrapped base64 has to be joined before decoding. "aABp" and "AAoA" together give 68 00 69
  // 00 0A 00; decoded one at a time, each line would be 3 bytes and split a UTF-16 unit.
  bool read = false;
  auto packet = ReadOffline(letter, &read);
  ASSERT_TRUE(read);
  // An offline message has no number of its own and reports 0. The server's copy is named by the
  // 8-byte identifier instead.
  EXPECT_EQ(packet->GetMessageId(), 0u);
  // The rich-text part ("not zlib") does not inflate: only it is dropped.
  EXPECT_EQ(packet->GetFlags(), Flag::kOffline);
  EXPECT_EQ(packet->GetFrom(), XOBRA_CString(u"user@mail.test"));
  // "hi\n" with its line break normalised.
  EXPECT_EQ(packet->GetText(), XOBRA_CString(u"hi\r\n"));
  // The archive id in the header is hexadecimal without a prefix, so "ff" is 255.
  EXPECT_EQ(packet->GetArchiveId(), 0xFFu);
  EXPECT_EQ(packet->GetIdentifier(), kId);
  // 2016-11-15 08:12:31 UTC in 100-ns ticks since 1601.
  EXPECT_EQ(packet->GetTime(), (1479197551LL * 10000000LL) + 116444736000000000LL);

  // Cut anywhere, the body is refused.
  const std::vector<std::uint8_t> body = OfflineBody(letter);
  // The loop stops before the full size, which was read above. The length in front of the letter
  // covers all of it, so even one missing byte is noticed. Online messages are more lenient and
  // only lose their rich text.
  for (std::size_t n = 0; n < body.size(); ++n) {
    // A new packet for each length, so that nothing read in an earlier round can help a later one.
    DwexMessageOfflineMessageAck cut(Received(0x101D));
    EXPECT_FALSE(cut.ReadBodyFrom(body.data(), n)) << n;
  }

  auto session = DwexMessageTestSession::Create();
  packet->Deliver(session.get());
  EXPECT_EQ(session->calls, std::vector<std::string>{"OnIncomingMessage"});
  // Delivery sends two packets in a fixed order: the receipt to the sender first, then the request
  // to delete the stored letter.
  ASSERT_EQ(session->posted.size(), 2u);
  EXPECT_EQ(session->posted[0]->GetCode(), 0x1011u);
  // The receipt repeats the message id of the packet, which is 0 for an offline letter.
  EXPECT_EQ(Body(*session->posted[0]), Bytes().Lps("user@mail.test").U32(0).Get());
  EXPECT_EQ(session->posted[1]->GetCode(), 0x101Eu);
  // The deletion must name the letter by the identifier it came with. Otherwise the server would
  // keep it and send it again.
  EXPECT_EQ(Body(*session->posted[1]), kId);
}

TEST(MultichatPacketsTest, OfflineRichTextPartIsReadWhenValid) {
  // A packed rich text with the RTF "{r}", its base64 wrapped every 8
  // characters as a mail part may be.
  DwexRichText rich;
  // Only the RTF is set. The packed block then has no alternative text, which is enough as long as
  // the flags do not ask for one.
  rich.rtf = XOBRA_CString(u"{r}");
  std::string base64;
  ASSERT_TRUE(DwexPackRichText(rich, base64));
  std::u16string wrapped;
  for (std::size_t i = 0; i < base64.size(); ++i) {
    // The test on i avoids a break before the first character. Breaks fall before characters 8, 16
    // and so on, and none is added at the end, where the letter brings its own.
    if (i && i % 8 == 0) wrapped += u"\r\n";
    // Base64 is plain ASCII, so widening each character to UTF-16 keeps its value.
    wrapped += static_cast<char16_t>(base64[i]);
  }
  const std::u16string letter = u"From: user@mail.test\r\nDate: Tue, 15 Nov 2016 08:12:31 GMT\r\n"
                                u"Content-Type: multipart/alternative; boundary=b1\r\nX-DWEX-Flags: 80\r\n\r\n"
                                u"--b1\r\nContent-Type: text/plain\r\n\r\naABpAA==\r\n"
                                u"--b1\r\nContent-Type: application/x-dwex-rtf\r\n\r\n" +
                                wrapped + u"\r\n--b1--\r\n";
  bool read = false;
  auto packet = ReadOffline(letter, &read);
  ASSERT_TRUE(read);
  // Here the block inflates, so the rich-text bit survives next to the offline bit that the reader
  // adds itself.
  EXPECT_EQ(packet->GetFlags(), Flag::kOffline | Flag::kRichText);
  EXPECT_EQ(packet->GetRtf(), XOBRA_CString(u"{r}"));
  // The text part names no charset this time, and its base64 is still decoded as UTF-16.
  EXPECT_EQ(packet->GetText(), XOBRA_CString(u"hi"));
}

TEST(MultichatPacketsTest, OfflineLettersThatFail) {
  auto packet = std::make_shared<DwexMessageOfflineMessageAck>(Received(0x101D));
  // Eight identifier bytes and one more: too short for the u32 length that must follow.
  const std::vector<std::uint8_t> nine = Hex("01 02 03 04 05 06 07 08 00");
  EXPECT_FALSE(packet->ReadBodyFrom(nine.data(), nine.size()));
  // The length is present but zero. The body is complete, yet there is no letter to convert.
  const std::vector<std::uint8_t> emptyLetter = Bytes().Raw(kId).U32(0).Get();
  EXPECT_FALSE(packet->ReadBodyFrom(emptyLetter.data(), emptyLetter.size()));

  // Starting from true makes sure that the first false really comes from the call.
  bool read = true;
  // The first part's base64 gives no text.
  ReadOffline(u"From: a@b.c\nDate: Tue, 15 Nov 2016 08:12:31 GMT\nContent-Type: multipart/alternative; boundary=b\n"
              u"X-DWEX-Flags: 0\n\n--b\nContent-Type: text/plain\n\nAAAA\n--b--\n",
              &read);
  EXPECT_FALSE(read);
  // Not a letter.
  ReadOffline(u"hello", &read);
  EXPECT_FALSE(read);
  // A group-chat letter without a sender.
  ReadOffline(GroupLetter(u"3", u"", kMembersPart, u""), &read);
  // Type 3 needs an author, and in a letter the author comes from the Sender header, which is left
  // out here.
  EXPECT_FALSE(read);
}

TEST(MultichatPacketsTest, OfflineAuthorizationAnd1251Letters) {
  // u32 2, LPS-W "N", LPS-W "ok" in base64, split over two lines.
  const std::u16string auth =
      u"From: a@b.c\nDate: Tue, 15 Nov 2016 08:12:31 GMT\nContent-Type: application/x-dwex-auth-req\n"
      u"X-DWEX-Flags: 8\n\nAgAAAAIAAABOAAQA\nAABvAGsA\n";
  // Decoded, the block is a count of 2, then "N" in 2 bytes and "ok" in 4 bytes of UTF-16, the
  // same form an online request uses. The line break falls inside the second string's length, so
  // the lines have to be joined first. This letter also uses bare LF between its lines.
  bool read = false;
  auto packet = ReadOffline(auth, &read);
  ASSERT_TRUE(read);
  // The header value 8 gives the authorization flag; the offline flag is added during conversion.
  EXPECT_EQ(packet->GetFlags(), Flag::kAuthorization | Flag::kOffline);
  EXPECT_EQ(packet->GetNickname(), XOBRA_CString(u"N"));
  EXPECT_EQ(packet->GetText(), XOBRA_CString(u"ok"));

  // This letter has a single part, and its text is raw 1251 bytes rather than base64, as the flag
  // 200000 says.
  const std::u16string cyrillic =
      u"From: a@b.c\nDate: Tue, 15 Nov 2016 08:12:31 GMT\nContent-Type: text/plain; charset=windows-1251\n"
      u"X-DWEX-Flags: 200000\n\n\u041F\u0440\u0438\u0432\u0435\u0442\n";
  packet = ReadOffline(cyrillic, &read);
  ASSERT_TRUE(read);
  // The LF that ends the letter belongs to the text and is normalised like any other break, so the
  // result ends in CR LF.
  EXPECT_EQ(packet->GetText(), XOBRA_CString(u"\u041F\u0440\u0438\u0432\u0435\u0442\r\n"));
}

TEST(MultichatPacketsTest, OfflineGroupChatLetterWithUtf16SubjectAndXmlMembers) {
  bool read = false;
  // "Title" as UTF-16LE base64.
  auto packet = ReadOffline(GroupLetter(u"3", u"Subject: =?UTF-16LE?B?VABpAHQAbABlAA==?=\r\n", kMembersPart), &read);
  ASSERT_TRUE(read);
  EXPECT_EQ(packet->GetFlags(), Flag::kMultichat | Flag::kOffline);
  EXPECT_EQ(packet->GetMultichatType(), 3u);
  // The subject holds UTF-16LE bytes in an encoded word, where a plain mail decoder would see a
  // zero after each letter.
  EXPECT_EQ(packet->GetMultichatTitle(), XOBRA_CString(u"Title"));
  EXPECT_EQ(packet->GetNickname(), XOBRA_CString(u"Title"));
  // The author is taken from the Sender header, while From names the chat itself.
  EXPECT_EQ(packet->GetMultichatAuthor(), XOBRA_CString(u"au@x.y"));
  EXPECT_EQ(packet->GetMultichatMembers(), Logins({u"m1@x.y", u"m2@x.y"}));
  EXPECT_EQ(packet->GetFrom(), XOBRA_CString(u"chat@multi.test"));
  EXPECT_EQ(packet->GetText(), XOBRA_CString(u"hi"));

  auto session = DwexMessageTestSession::Create();
  packet->Deliver(session.get());
  EXPECT_EQ(session->calls, std::vector<std::string>{"OnMultichatMessage"});
  ASSERT_EQ(session->posted.size(), 2u);
  // Group-chat letters need the deletion as much as ordinary ones do, even though another handler
  // takes them.
  EXPECT_EQ(session->posted[1]->GetCode(), 0x101Eu);
}

TEST(MultichatPacketsTest, OfflineGroupChatTitleFallsBackToTheChat) {
  // Four subjects that yield no title: none at all, one that is not an encoded word, one cut off
  // before its end, and one whose base64 "AAA=" is two zero bytes, a single U+0000. None of them
  // may cost the message; the chat's address is used instead.
  for (const char16_t* subject : {u"", u"Subject: plain\r\n", u"Subject: =?UTF-16LE?B?\r\n",
                                  u"Subject: =?UTF-16LE?B?AAA=?=\r\n"}) {
    bool read = false;
    auto packet = ReadOffline(GroupLetter(u"0", subject, u""), &read);
    ASSERT_TRUE(read);
    EXPECT_EQ(packet->GetMultichatTitle(), XOBRA_CString(u"chat@multi.test"));
    EXPECT_EQ(packet->GetMultichatAuthor(), XOBRA_CString(u"au@x.y"));
  }
}

// Letters of every type are read, so they are shown or acknowledged and
// deleted instead of coming back at every login.
TEST(MultichatPacketsTest, OfflineGroupChatLettersOfEveryTypeAreRead) {
  struct Case {
    const char16_t* type;
    std::u16string_view part;
    const char16_t* author;
    std::vector<XOBRA_CString> members;
  };
  // GroupLetter adds the same Sender to each letter, and the type decides its role: the author for
  // 3, 7, 8 and 9, the single member for 4 and 5, and ignored for 1, 2, 6 and the unknown 1F. A
  // broken member document leaves the list empty rather than refusing the letter. Type 9 is read
  // here, although an online part of that type with just a title is refused.
  const std::vector<Case> cases = {
      {u"1", u"", u"", {}},
      {u"2", kMembersPart, u"", Logins({u"m1@x.y", u"m2@x.y"})},
      {u"3", u"", u"au@x.y", {}},  // no member part: an empty list
      {u"4", u"", u"", Logins({u"au@x.y"})},
      {u"5", u"", u"", Logins({u"au@x.y"})},
      {u"6", u"", u"", {}},
      {u"7", u"", u"au@x.y", {}},
      {u"8", kMembersPart, u"au@x.y", Logins({u"m1@x.y", u"m2@x.y"})},
      {u"8", u"--bb\r\nContent-Type: application/x-dwex+xml\r\n\r\n<broken\r\n", u"au@x.y", {}},
      {u"9", u"", u"au@x.y", {}},
      {u"1F", u"", u"", {}},
  };
  for (const Case& c : cases) {
    bool read = false;
    auto packet = ReadOffline(GroupLetter(c.type, u"", c.part), &read);
    // The length of the type is printed because the UTF-16 string cannot be; it only separates
    // "1F" from the one-digit types.
    ASSERT_TRUE(read) << XOBRA_CString(c.type).GetLength();
    EXPECT_EQ(packet->GetMultichatAuthor(), XOBRA_CString(c.author));
    EXPECT_EQ(packet->GetMultichatMembers(), c.members);
    auto session = DwexMessageTestSession::Create();
    packet->Deliver(session.get());
    // Two posts are expected whatever the handler did with the type, so an unknown one is
    // receipted and deleted too.
    ASSERT_EQ(session->posted.size(), 2u);
    EXPECT_EQ(session->posted[1]->GetCode(), 0x101Eu);
  }
}

// --- the system message ---

TEST(MultichatPacketsTest, SystemMessagesAreMadeForTheSystemTypesOnly) {
  // Runs past the known types: 10 and 11 must be read as packets but give no system message.
  for (std::uint32_t type = 0; type <= 11; ++type) {
    // One layout serves for all types, as a reader takes the fields its type has and leaves the
    // rest. Type 9 passes here because a string follows the title.
    const std::vector<std::uint8_t> part = Bytes().U32(type).LpsW(u"T").Lps("au").Raw(MemberList({"m1"})).Get();
    Incoming in = ReadPart(part);
    ASSERT_TRUE(in.read) << type;
    // An online body carries no time, so one is set by hand to see that it is copied into the
    // message.
    in.packet->SetTime(77);
    auto message = DwexMakeMultichatSystemMessage(*in.packet);
    // Types 0, 1, 2 and 4 are not system types and must give a null pointer, although they were
    // read without trouble.
    const bool system = type == 3 || type == 5 || type == 6 || type == 7 || type == 8 || type == 9;
    ASSERT_EQ(message != nullptr, system) << type;
    if (!message) continue;
    EXPECT_EQ(message->GetType(), type);
    EXPECT_EQ(message->GetChatLogin(), XOBRA_CString(u"chat@x"));
    EXPECT_EQ(message->GetTime(), 77);
    // Compared with the packet and not with a fixed string, because the role of "au" depends on
    // the type: for type 5 it is a member and the author stays empty.
    EXPECT_EQ(message->GetActionAuthor(), in.packet->GetMultichatAuthor());
    EXPECT_EQ(message->GetMembers(), in.packet->GetMultichatMembers());
    EXPECT_EQ(message->GetDirection(), XOBRA_IMMessageIncoming);
  }
}

// Keeps the containers of system messages, so the test can look at each value after Deliver has
// returned.
class SystemRecorder : public velkin_test::NullRootDispatcher {
 public:
  std::int32_t OnMultichatSystemMessage(const Container& container) override {
    containers.push_back(container);
    return 0;
  }
  std::vector<Container> containers;
};

TEST(MultichatPacketsTest, SystemMessageContainerAndHistoryRecord) {
  auto message = std::make_shared<XOBRA_CIMMultichatSystemMessage>(XOBRA_IMMessageIncoming);
  message->SetType(8);
  message->SetChatLogin(XOBRA_CString(u"chat@x"));
  message->SetActionAuthor(XOBRA_CString(u"au@x"));
  message->SetMembers(Logins({u"m1", u"m2"}));
  message->SetTime(1234);
  auto session = DwexMessageTestSession::Create();
  SystemRecorder root;
  // Deliver returns 1 here and Send returns 0 below, so callers must not read both results the
  // same way.
  EXPECT_EQ(message->Deliver(&root, session.get()), 1);
  ASSERT_EQ(root.containers.size(), 1u);
  // A reference into the recorder's vector. It stays valid because nothing is delivered after this
  // point; another container could move the elements.
  const auto& c = root.containers[0];
  platform::String text;
  std::int32_t type = 0;
  std::int64_t time = 0;
  // Each value is boxed under a name. Reading fails for a missing name or another type, so the
  // variable types here are part of the check: the message type is 32 bits wide and the time 64.
  ASSERT_TRUE(xobra_model::ReadBoxed(c, u"multichat_login", text));
  EXPECT_EQ(text, platform::String(u"chat@x"));
  ASSERT_TRUE(xobra_model::ReadBoxed(c, u"multichat_action_author", text));
  EXPECT_EQ(text, platform::String(u"au@x"));
  ASSERT_TRUE(xobra_model::ReadBoxed(c, u"multichat_system_message_type", type));
  EXPECT_EQ(type, 8);
  ASSERT_TRUE(xobra_model::ReadBoxed(c, u"time", time));
  EXPECT_EQ(time, 1234);
  // The members are in a list object and not in a vector. The cast gives null for any other kind
  // of value, which the next line catches.
  auto list = platform::as<GUI::CObjectsCustomList>(c->GetValue(u"multichat_contacts"));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->GetCount(), 2u);
  // The list keeps its own position: First sets it to the start and Next moves it on, so these two
  // lines cannot change places.
  EXPECT_EQ(platform::unbox<platform::String>(list->First()), platform::String(u"m1"));
  EXPECT_EQ(platform::unbox<platform::String>(list->Next()), platform::String(u"m2"));

  // The record comes back through a base type. The cast checks that the system kind was made,
  // which is the one with fields for the author and members.
  auto record = std::dynamic_pointer_cast<XOBRA_CHistoryMessageMultichatSystem>(
      message->MakeHistoryRecord(session.get()));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->m_header.m_type, XOBRA_HistoryMessageTypeMultichatSystem);
  // The record is filed under the chat's login, not under the person who acted, so it appears in
  // the history of the chat.
  EXPECT_EQ(record->m_header.m_contact, XOBRA_CString(u"chat@x"));
  EXPECT_EQ(record->m_header.m_time, 1234);
  EXPECT_EQ(record->m_multichatMessageType, 8);
  EXPECT_EQ(record->m_multichatAuthor, XOBRA_CString(u"au@x"));
  EXPECT_EQ(record->m_multichatContacts, Logins({u"m1", u"m2"}));
  // Sending does nothing for this kind of message and needs no session, hence the null argument.
  EXPECT_EQ(message->Send(nullptr), 0);
}

}  // namespace

}  // namespace multichat_packets_test
