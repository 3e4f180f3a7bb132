// Mail and web-session packets: the readers' cases and the handlers.
#include "core/dwex/mail_packets.h"

#include <gtest/gtest.h>

#include "tests/core/dwex/dwex_test_bytes.h"
#include "tests/core/dwex/dwex_test_session.h"

namespace mail_packets_test {
namespace {

using velkin_test::Bytes;
using velkin_test::DwexTestSession;
using velkin_test::Hex;

// Reads mail and web-session packets from hand-built bodies and then delivers some of them to a
// recording session. Received() makes a header with just the message code set, as the packet
// constructors for incoming messages expect one. ReadBodyFrom gets the body without that header,
// its result says whether the body was accepted, and the getters show what was stored. Delivery is
// tested apart from reading, so a packet may be delivered with no body read.
std::shared_ptr<dwex_packet_header_t> Received(std::uint32_t msg) {
  auto h = std::make_shared<dwex_packet_header_t>();
  h->msg = msg;
  return h;
}

TEST(MailPacketsTest, GetFENWOSessionIsAnEmptyRequest) {
  DwexMessageGetFENWOSession request;
  const std::vector<std::uint8_t> wire = request.Serialize();
  // Must stop the test on failure, because the next check takes iterators up to byte 20.
  ASSERT_EQ(wire.size(), 44u);
  // Bytes 12 to 15 hold the message code 0x1024, low byte first, and the four after them are zero.
  EXPECT_EQ(std::vector<std::uint8_t>(wire.begin() + 12, wire.begin() + 20), Hex("24 10 00 00 00 00 00 00"));
  DwexMessageGetFENWOSessionAck answer;
  EXPECT_EQ(answer.GetCode(), 0x1025u);
  EXPECT_EQ(answer.GetStatus(), 0u);
  EXPECT_TRUE(answer.GetKey().IsEmpty());
}

TEST(MailPacketsTest, WebSessionKeyReader) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> body;
    bool ok;
    std::uint32_t status;
    const char16_t* key;
  };
  // Success needs status 1 and a non-empty key. A status of 2 is not stored, so the getter still
  // gives 0, but with status 1 and a bad key the getter gives 1 although the read failed. Callers
  // must therefore go by the result, not by the status alone. The zero-byte key is built with an
  // explicit length, since a plain literal would end at that byte.
  const Case cases[] = {
      {"key issued", Bytes().U32(1).Lps("k3y"), true, 1, u"k3y"},
      {"status 0", Bytes().U32(0).Lps("k3y"), false, 0, u""},
      {"status 2", Bytes().U32(2).Lps("k3y"), false, 0, u""},
      {"status 1, empty key", Bytes().U32(1).U32(0), false, 1, u""},
      {"status 1, key of a zero byte", Bytes().U32(1).Lps(std::string_view("\0", 1)), false, 1, u""},
      {"shorter than 8 bytes", Hex("01 00 00 00 03 00 00"), false, 0, u""},
      {"key longer than the body", Bytes().U32(1).U32(9).Raw("abc"), false, 1, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DwexMessageGetFENWOSessionAck ack(Received(0x1025));
    EXPECT_EQ(ack.ReadBodyFrom(c.body.data(), c.body.size()), c.ok);
    EXPECT_EQ(ack.GetStatus(), c.status);
    // The keys of refused rows are not compared.
    if (c.ok) {
      EXPECT_EQ(ack.GetKey(), XOBRA_CString(c.key));
    }
  }
}

TEST(MailPacketsTest, MailBoxStatusReadsTheCount) {
  const std::vector<std::uint8_t> body = Hex("07 00 00 00");
  DwexMessageMailBoxStatus status(Received(0x1033));
  ASSERT_TRUE(status.ReadBodyFrom(body.data(), body.size()));
  EXPECT_EQ(status.GetUnreadCount(), 7u);
  DwexMessageMailBoxStatus shortStatus(Received(0x1033));
  // The same bytes with a length of 3 are one short of the 32-bit count, so the read must go by
  // the length it is given.
  EXPECT_FALSE(shortStatus.ReadBodyFrom(body.data(), 3));
}

// "Привет" in code page 1251.
const char kPrivet1251[] = "\xCF\xF0\xE8\xE2\xE5\xF2";

TEST(MailPacketsTest, MailBoxStatus2Table) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> body;
    bool ok;
    const char16_t* sender;
    const char16_t* subject;  // null: no subject
    const char16_t* mailId;
  };
  // The mail id is the first number in decimal followed by the second padded to ten digits: 1 and
  // 2 give "1" + "0000000002". Ten digits hold any 32-bit value, so two different pairs cannot
  // share an id. A wide sender replaces the narrow one if it contains an at sign, and an empty
  // wide subject leaves the narrow one in place. A subject is trimmed of spaces and quotes, and if
  // nothing remains there is no subject at all.
  const Case cases[] = {
      {"ends after the mail id", Bytes().U32(3).Lps("ivan@velkin.ru").Lps(kPrivet1251).U32(1).U32(2), true,
       u"ivan@velkin.ru", u"Привет", u"10000000002"},
      {"wide subject and sender replace", Bytes().U32(3).Lps("ivan").Lps("x").U32(4294967295u).U32(123).LpsW(u"Тема").LpsW(u"Пётр <p@velkin.ru>"),
       true, u"Пётр <p@velkin.ru>", u"Тема", u"42949672950000000123"},
      {"wide sender without at sign", Bytes().U32(0).Lps("ivan@velkin.ru").Lps("s").U32(0).U32(0).LpsW(u"").LpsW(u"nobody"),
       true, u"ivan@velkin.ru", u"s", u"00000000000"},
      {"subject of spaces and quotes", Bytes().U32(1).Lps("a@b.c").Lps(" \"\" \" ").U32(5).U32(6), true, u"a@b.c",
       nullptr, u"50000000006"},
      {"quoted subject trimmed", Bytes().U32(1).Lps("a@b.c").Lps("\"Re: x\" ").U32(5).U32(6), true, u"a@b.c",
       u"Re: x", u"50000000006"},
      {"empty subject", Bytes().U32(1).Lps("a@b.c").Lps("").U32(5).U32(6).LpsW(u""), true, u"a@b.c", nullptr,
       u"50000000006"},
      {"empty sender", Bytes().U32(1).Lps("").Lps("s").U32(5).U32(6), false, u"", nullptr, u""},
      {"mail id cut short", Bytes().U32(1).Lps("a@b.c").Lps("s").U32(5), false, u"a@b.c", nullptr, u""},
      {"no subject and no id", Bytes().U32(1).Lps("a@b.c"), false, u"a@b.c", nullptr, u""},
      {"no count", Hex("01 00"), false, u"", nullptr, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DwexMessageMailBoxStatus2 mail(Received(0x1048));
    ASSERT_EQ(mail.ReadBodyFrom(c.body.data(), c.body.size()), c.ok);
    // A refused body may leave some fields filled, such as the sender when the mail id is cut
    // short, so nothing is compared after a failure.
    if (!c.ok) continue;
    EXPECT_EQ(mail.GetSender(), XOBRA_CString(c.sender));
    EXPECT_EQ(mail.GetMailId(), XOBRA_CString(c.mailId));
    // No subject is a missing value, not an empty string, so the optional is tested before it is
    // read.
    if (c.subject) {
      ASSERT_TRUE(mail.GetSubject().has_value());
      EXPECT_EQ(*mail.GetSubject(), XOBRA_CString(c.subject));
    } else {
      EXPECT_FALSE(mail.GetSubject().has_value());
    }
  }
}

TEST(MailPacketsTest, NewMailIgnoresItsBodyAndPacketsReachTheHandlers) {
  auto session = DwexTestSession::Create();
  const std::vector<std::uint8_t> junk = Hex("DE AD");
  DwexMessageNewMail newMail(Received(0x1016));
  // The body is accepted whatever it holds; the message itself is the news.
  ASSERT_TRUE(newMail.ReadBodyFrom(junk.data(), junk.size()));
  newMail.Deliver(session.get());
  DwexMessageMailBoxStatus status(Received(0x1033));
  status.Deliver(session.get());
  DwexMessageMailBoxStatus2 status2(Received(0x1048));
  status2.Deliver(session.get());
  // Comparing addresses shows that the handler received this very packet and not a copy.
  EXPECT_EQ(session->last, &status2);
  DwexMessageGetFENWOSession received(Received(0x1024));
  received.Deliver(session.get());  // does nothing
  // A null session must be tolerated and adds no call.
  newMail.Dispatch(nullptr);
  // Three names for five packets handed over: the request and the null dispatch leave no trace,
  // and the order is that of delivery.
  EXPECT_EQ(session->calls, (std::vector<std::string>{"OnNewMail", "OnMailBoxStatus", "OnMailBoxStatus2"}));
}

}  // namespace

}  // namespace mail_packets_test
