// Connection and login packets: bytes written out by hand for every sender,
// the HelloAck reader and the handlers the received packets reach.
#include "core/dwex/connection_packets.h"

#include <gtest/gtest.h>

#include "core/dispatcher/logins/velkin_login.h"
#include "tests/core/dwex/dwex_test_bytes.h"
#include "tests/core/dwex/dwex_test_session.h"

namespace connection_packets_test {
namespace {

using velkin_test::Bytes;
using velkin_test::DwexTestSession;
using velkin_test::Hex;

// Returns what follows the fixed 44-byte header, so the tests can compare a body byte for byte
// without the header fields. The size check is there because the slice starts at offset 44.
std::vector<std::uint8_t> Body(DwexMessage& packet) {
  const std::vector<std::uint8_t> wire = packet.Serialize();
  EXPECT_GE(wire.size(), 44u);
  return std::vector<std::uint8_t>(wire.begin() + 44, wire.end());
}

// Builds the header a packet object takes when it stands for something received; the body is fed
// in separately through ReadBodyFrom. No test here reads the seq of 77 back.
std::shared_ptr<dwex_packet_header_t> Received(std::uint32_t msg) {
  auto h = std::make_shared<dwex_packet_header_t>();
  h->msg = msg;
  h->seq = 77;
  return h;
}

TEST(ConnectionPacketsTest, EmptyRequestsAreExactly44Bytes) {
  struct Case {
    std::shared_ptr<DwexMessage> packet;
    const char* code;
  };
  // The code is written as it lies on the wire, low byte first: "86 10 00 00" is 0x1086.
  const Case cases[] = {
      {std::make_shared<DwexMessageHello>(), "01 10 00 00"},
      {std::make_shared<DwexMessageSwitchToSSL>(), "86 10 00 00"},
      {std::make_shared<DwexMessagePing>(), "06 10 00 00"},
      {std::make_shared<DwexMessageLogout>(), "13 10 00 00"},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> wire = c.packet->Serialize();
    // Fatal on purpose: the slices below take fixed offsets up to byte 16, so a shorter buffer
    // must stop the test here.
    ASSERT_EQ(wire.size(), 44u) << c.code;
    // Bytes 0 to 7 are the same for every packet: the little-endian words 0xDEADBEEF and
    // 0x00010017. Bytes 8 to 11 are left out of the comparison.
    EXPECT_EQ(std::vector<std::uint8_t>(wire.begin(), wire.begin() + 8), Hex("EF BE AD DE 17 00 01 00"));
    EXPECT_EQ(std::vector<std::uint8_t>(wire.begin() + 12, wire.begin() + 16), Hex(c.code));
    // With no body the length word at offset 16 is zero too, so everything from there to byte 43
    // must be zero.
    EXPECT_EQ(std::vector<std::uint8_t>(wire.begin() + 16, wire.end()), std::vector<std::uint8_t>(28, 0));
    // The sequence number differs from packet to packet, so just two bits are pinned: bit 15 and
    // bit 31, the top bit of each 16-bit half, must be clear.
    EXPECT_EQ(c.packet->GetSeq() & 0x80008000u, 0u);
  }
}

TEST(ConnectionPacketsTest, SetRealmIs14BodyBytes) {
  DwexMessageSetRealm packet;
  EXPECT_EQ(packet.GetCode(), 0x1102u);
  // A length-prefixed byte string: 0x0A is 10, followed by the ten characters of "VelkinWin8",
  // which gives 4 + 10 = 14 bytes.
  EXPECT_EQ(Body(packet), Hex("0A 00 00 00  56 65 6C 6B 69 6E 57 69 6E 38"));
}

TEST(ConnectionPacketsTest, CapabilitiesWithA40CharacterDeviceIdIs76Bytes) {
  const char* id = "0123456789abcdef0123456789abcdef01234567";
  DwexMessageCapabilities packet{XOBRA_CString(id)};
  const std::vector<std::uint8_t> body = Body(packet);
  // Nine 32-bit words make 36 bytes, and the 40 characters of the id bring the body to 76. The
  // last word, 0x28, is the id's length, so an id of another length changes both that word and the
  // total.
  ASSERT_EQ(body.size(), 76u);
  EXPECT_EQ(body, Bytes()
                      .Hex("05 00 00 00"
                           "00 00 00 00  00 00 00 00"
                           "01 00 00 00  00 00 00 00"
                           "02 00 00 00  00 00 00 00"
                           "06 00 00 00  28 00 00 00")
                      .Raw(id)
                      .Get());
  const std::vector<std::uint8_t> wire = packet.Serialize();
  // Checks the header against the body: the code 0x1090 at offset 12 and the body length at offset
  // 16, where 0x4C is 76.
  EXPECT_EQ(std::vector<std::uint8_t>(wire.begin() + 12, wire.begin() + 20), Hex("90 10 00 00 4C 00 00 00"));
}

// Makes the login record that DwexMessageLogin3 takes. Both texts go in as UTF-16; the packet
// converts them to single bytes when it builds its body.
std::shared_ptr<XOBRA_CVelkinLogin> Login(const char16_t* login, const char16_t* password) {
  auto record = std::make_shared<XOBRA_CVelkinLogin>();
  record->SetLogin(XOBRA_CString(login));
  record->SetPassword(XOBRA_CString(password));
  return record;
}

TEST(ConnectionPacketsTest, Login3ForAFixedLoginAndPassword) {
  DwexMessageLogin3 packet(Login(u"user@velkin.ru", u"secret"), XOBRA_CString(u"en"),
                           GetVelkinClientVersion(XOBRA_CString(u"1.2.3.4")));
  EXPECT_EQ(packet.GetCode(), 0x1078u);
  // The order of the fields is fixed. The login is prefixed by its length (0x0E is 14), and the
  // password goes out as its 16-byte MD5 digest behind a length of 0x10, not as text. The
  // "geo-list" part is a nested block: its outer length 0x10 covers the word 1, the length 8 and
  // the 8 characters, 4 + 4 + 8 = 16. The version text closes the body with 10 + 1 + 7 = 18
  // characters, hence 0x12.
  EXPECT_EQ(Body(packet), Bytes()
                              .Hex("0E 00 00 00")
                              .Raw("user@velkin.ru")
                              .Hex("10 00 00 00  5E BE 22 94 EC D0 E0 F0 8E AB 76 90 D2 A6 EE 69")
                              .Hex("00 04 00 00")
                              .Hex("00 00 00 00")
                              .Hex("02 00 00 00 65 6E")
                              .Hex("10 00 00 00 01 00 00 00 08 00 00 00")
                              .Raw("geo-list")
                              .Hex("12 00 00 00")
                              .Raw("VelkinWin8 1.2.3.4")
                              .Get());
}

TEST(ConnectionPacketsTest, Login3WithEmptyPasswordAndUnmappableCharacters) {
  // U+00E4 has no byte in the ANSI code page (1251): it becomes '?'.
  DwexMessageLogin3 empty(Login(u"a\u00E4", u""), XOBRA_CString(u"ru"), XOBRA_CString());
  // An empty password still sends a full digest, the well-known MD5 of zero bytes. An empty
  // version text is not dropped either: it becomes a zero length word at the end.
  EXPECT_EQ(Body(empty), Bytes()
                             .Hex("02 00 00 00 61 3F")
                             .Hex("10 00 00 00  D4 1D 8C D9 8F 00 B2 04 E9 80 09 98 EC F8 42 7E")
                             .Hex("00 04 00 00  00 00 00 00  02 00 00 00 72 75")
                             .Hex("10 00 00 00 01 00 00 00 08 00 00 00")
                             .Raw("geo-list")
                             .Hex("00 00 00 00")
                             .Get());
  DwexMessageLogin3 subst(Login(u"", u"p\u00E4ss"), XOBRA_CString(u"en"), XOBRA_CString());
  const std::vector<std::uint8_t> body = Body(subst);
  // The 24 bytes compared are the empty login's length word, the digest's length word and the 16
  // digest bytes. The size is asserted first so that the slice stays inside the body.
  ASSERT_GE(body.size(), 24u);
  EXPECT_EQ(std::vector<std::uint8_t>(body.begin(), body.begin() + 24),
            Hex("00 00 00 00  10 00 00 00  F2 05 40 FD B3 60 BA 9E 74 4C FD CE 0E 5B DD 79"));
  // No login record: an empty login and the digest of nothing.
  DwexMessageLogin3 none(nullptr, XOBRA_CString(u"en"), XOBRA_CString());
  const std::vector<std::uint8_t> noneBody = Body(none);
  ASSERT_GE(noneBody.size(), 24u);
  EXPECT_EQ(std::vector<std::uint8_t>(noneBody.begin(), noneBody.begin() + 24),
            Hex("00 00 00 00  10 00 00 00  D4 1D 8C D9 8F 00 B2 04 E9 80 09 98 EC F8 42 7E"));
}

TEST(ConnectionPacketsTest, ClientVersionText) {
  EXPECT_EQ(GetVelkinClientVersion(XOBRA_CString(u"3.1.7.5")), XOBRA_CString(u"VelkinWin8 3.1.7.5"));
  // The space after the product name stays even when no version follows it.
  EXPECT_EQ(GetVelkinClientVersion(XOBRA_CString()), XOBRA_CString(u"VelkinWin8 "));
  // Without an argument the version depends on the build, so the test pins the 11-character prefix
  // "VelkinWin8 " and requires that something comes after it.
  const XOBRA_CString own = GetVelkinClientVersion();
  EXPECT_EQ(own.Left(11), XOBRA_CString(u"VelkinWin8 "));
  EXPECT_GT(own.GetLength(), 11);
}

TEST(ConnectionPacketsTest, HelloAckNeedsAllThreeWords) {
  // Three little-endian words, the first being 0x3C, or 60, and one spare byte. The spare byte
  // shows that a body longer than 12 bytes is accepted.
  const std::vector<std::uint8_t> full = Hex("3C 00 00 00  02 00 00 00  03 00 00 00  FF");
  DwexMessageHelloAck ack(Received(0x1002));
  EXPECT_EQ(ack.GetPingPeriod(), 0u);
  ASSERT_TRUE(ack.ReadBodyFrom(full.data(), full.size()));
  EXPECT_EQ(ack.GetPingPeriod(), 60u);
  EXPECT_EQ(ack.GetSecondWord(), 2u);
  EXPECT_EQ(ack.GetThirdWord(), 3u);
  // These lengths cut the body at nothing, inside the first word, after one word, after two words
  // and one byte short of the third. Each must be refused, so a partial answer is not taken as
  // valid.
  for (std::size_t n : {0u, 3u, 4u, 8u, 11u}) {
    DwexMessageHelloAck shortAck(Received(0x1002));
    EXPECT_FALSE(shortAck.ReadBodyFrom(full.data(), n)) << n;
  }
}

TEST(ConnectionPacketsTest, ReceivedPacketsReachTheirHandlers) {
  auto session = DwexTestSession::Create();
  // Three bytes do not even fill one word, yet the four packets read below accept them, so their
  // bodies carry no required fields. HelloAck is left out because it needs 12 bytes; its handler
  // is reached without a body having been read.
  const std::vector<std::uint8_t> junk = Hex("01 02 03");
  DwexMessageHelloAck hello(Received(0x1002));
  DwexMessageOk ok(Received(0x1087));
  DwexMessageFailure failure(Received(0x1088));
  DwexMessageLoginAck loginAck(Received(0x1004));
  DwexMessageLoginReject reject(Received(0x1005));
  EXPECT_TRUE(ok.ReadBodyFrom(junk.data(), junk.size()));
  EXPECT_TRUE(failure.ReadBodyFrom(junk.data(), junk.size()));
  EXPECT_TRUE(loginAck.ReadBodyFrom(junk.data(), junk.size()));
  EXPECT_TRUE(reject.ReadBodyFrom(junk.data(), junk.size()));
  for (DwexMessage* p : std::initializer_list<DwexMessage*>{&hello, &ok, &failure, &loginAck, &reject}) {
    p->Deliver(session.get());
    p->Dispatch(nullptr);  // no session: nothing happens
  }
  // One entry for each packet, in delivery order. An extra entry would mean that Dispatch with a
  // null session, or a second call, had reached a handler.
  EXPECT_EQ(session->calls,
            (std::vector<std::string>{"OnHelloAck", "OnOk", "OnFailure", "OnLoginAck", "OnLoginReject"}));
}

TEST(ConnectionPacketsTest, SwitchToSslAnswersGiveTheTlsResult) {
  auto session = DwexTestSession::Create();
  DwexMessageSwitchToSSL request;
  DwexMessageOk ok;
  DwexMessageFailure failure;
  EXPECT_EQ(ok.GetCode(), 0x1087u);
  EXPECT_EQ(failure.GetCode(), 0x1088u);
  // Three outcomes go in but two calls are expected: an answer reports true, a failed answer
  // reports false, and the timeout leaves no call on the session.
  request.OnAnswer(session.get(), ok);
  request.OnAnswerFailed(session.get(), failure);
  request.OnTimeout(session.get());
  EXPECT_EQ(session->calls,
            (std::vector<std::string>{"OnSwitchToSslResult(true)", "OnSwitchToSslResult(false)"}));
}

}  // namespace

}  // namespace connection_packets_test
