// Call and media packets: invitation and answer bodies written out by hand
// (current format, old formats 5 and 6), the session record, the status and
// signalling-type maps, the relay-session request and answer, and the
// finished-call report with its flags and talk-time rounding.
#include "core/dwex/call_packets.h"

#include <gtest/gtest.h>

#include "tests/core/dwex/dwex_test_bytes.h"
#include "tests/core/dwex/ft_call_test_session.h"

namespace {

using velkin_test::Bytes;
using velkin_test::FtCallTestSession;
using velkin_test::Hex;
namespace Type = DwexSignallingType;
namespace Flag = DwexTalkFlag;

// Drops the 44-byte packet header, so the expected bytes in the tests begin with the first body
// field.
std::vector<std::uint8_t> Body(DwexMessage& packet) {
  const std::vector<std::uint8_t> wire = packet.Serialize();
  EXPECT_GE(wire.size(), 44u);
  return std::vector<std::uint8_t>(wire.begin() + 44, wire.end());
}

// A received packet is built from its header. Only the message code is filled in, which is enough
// for reading a body and for dispatching.
std::shared_ptr<dwex_packet_header_t> Received(std::uint32_t msg) {
  auto h = std::make_shared<dwex_packet_header_t>();
  h->msg = msg;
  return h;
}

template <typename Packet>
bool Read(Packet& packet, const std::vector<std::uint8_t>& body) {
  // The result says whether the body was accepted, and the tests for refused bodies rely on it.
  return packet.ReadBodyFrom(body.data(), body.size());
}

std::u16string Text(const XOBRA_CString& s) { return std::u16string(s.View()); }

// Sixteen bytes counting up from `first`, so Id(0xA0) equals kCallIdHex and Id(0x10) equals
// kRelayIdHex. No two bytes are equal, which makes a shifted or reversed copy visible.
DwexCallId Id(std::uint8_t first) {
  DwexCallId id;
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(first + i);
  return id;
}

const char* kCallIdHex = "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF";
const char* kRelayIdHex = "10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F";

// The invitation of bob to a video call with relay id 10..1F and servers.
Bytes InviteBody() {
  Bytes b;
  // Lengths leave out their own four bytes but include the item count. The session record is 4 +
  // 20 + 4 + 3 * 6 = 46 bytes, and the call block is 4 + 8 + 20 + 8 + 50 = 90, where 50 is the
  // record with its length. The head holds the login, the call number in little-endian order and
  // format version 8.
  b.Hex("03 00 00 00 62 6F 62  44 33 22 11  08 00 00 00")
      .Hex("5A 00 00 00 04 00 00 00")           // call block, 90 bytes, four items
      .Hex("04 00 00 00 01 00 00 00")           // protocol 1
      .Hex("10 00 00 00").Hex(kCallIdHex)       // call id
      .Hex("04 00 00 00 02 00 00 00")           // video
      .Hex("2E 00 00 00 05 00 00 00")           // session record, 46 bytes, five items
      .Hex("10 00 00 00").Hex(kRelayIdHex)
      .Hex("00 00 00 00")
      .Lps("s1").Lps("s2").Lps("s3");
  return b;
}

TEST(CallPacketsTest, InvitationBytes) {
  DwexMessageUdpMedia invite(XOBRA_CString(u"bob"), 0x11223344, 1, DwexMediaType::kVideo, Id(0xA0));
  EXPECT_EQ(invite.GetCode(), 0x1059u);
  invite.SetServers(XOBRA_CString(u"s1"), XOBRA_CString(u"s2"), XOBRA_CString(u"s3"));
  invite.SetRelaySessionId(Id(0x10));
  EXPECT_EQ(Body(invite), InviteBody().Get());
}

// All five fields of the session record are still written, each as a bare length of 0. That makes
// the record 4 + 5 * 4 = 24 bytes (0x18) and the call block 4 + 8 + 20 + 8 + 28 = 68 (0x44).
TEST(CallPacketsTest, InvitationWithoutRelayIdHasAnEmptyFirstField) {
  DwexMessageUdpMedia invite(XOBRA_CString(u"bob"), 0x11223344, 1, DwexMediaType::kVoice, Id(0xA0));
  EXPECT_EQ(Body(invite), Bytes()
                              .Hex("03 00 00 00 62 6F 62  44 33 22 11  08 00 00 00")
                              .Hex("44 00 00 00 04 00 00 00")
                              .Hex("04 00 00 00 01 00 00 00")
                              .Hex("10 00 00 00").Hex(kCallIdHex)
                              .Hex("04 00 00 00 01 00 00 00")
                              .Hex("18 00 00 00 05 00 00 00  00 00 00 00  00 00 00 00")
                              .Hex("00 00 00 00  00 00 00 00  00 00 00 00")
                              .Get());
  // An invitation with the signalling media type has no call block, and its body ends after the
  // format version.
  DwexMessageUdpMedia other(XOBRA_CString(u"bob"), 0x11223344, 1, DwexMediaType::kSignalling, Id(0xA0));
  EXPECT_EQ(Body(other), Hex("03 00 00 00 62 6F 62  44 33 22 11  08 00 00 00"));
}

TEST(CallPacketsTest, ReadInvitation) {
  DwexMessageUdpMedia invite(Received(0x1059));
  ASSERT_TRUE(Read(invite, InviteBody()));
  EXPECT_EQ(Text(invite.GetPeerLogin()), u"bob");
  EXPECT_EQ(invite.GetCallNumber(), 0x11223344u);
  EXPECT_EQ(invite.GetFormatVersion(), 8u);
  EXPECT_EQ(invite.GetProtocolVersion(), 1u);
  EXPECT_EQ(invite.GetMediaType(), DwexMediaType::kVideo);
  EXPECT_EQ(invite.GetCallId(), Id(0xA0));
  EXPECT_EQ(invite.GetRelaySessionId(), Id(0x10));
  EXPECT_EQ(Text(invite.GetServers1()), u"s1");
  EXPECT_EQ(Text(invite.GetServers3()), u"s3");
}

// A call block with `declared` items of which the given ones are present.
Bytes CallBlock(std::uint32_t declared, const Bytes& items) {
  // The length always fits the items given, while `declared` is written as it is. A test can
  // therefore make the count wrong without damaging the framing.
  return Bytes().U32(static_cast<std::uint32_t>(items.Size() + 4)).U32(declared).Raw(items.Get());
}

// The four items of a call block, ending with a session record of five empty fields: 4 + 5 * 4 =
// 24 bytes. `recordCount` changes only the stated count, and the five fields stay.
Bytes CallItems(std::uint32_t mediaType, std::uint32_t recordCount = 5) {
  return Bytes()
      .Hex("04 00 00 00 01 00 00 00")
      .Hex("10 00 00 00").Hex(kCallIdHex)
      .U32(4).U32(mediaType)
      .U32(24).U32(recordCount).Lps("").Lps("").Lps("").Lps("").Lps("");
}

// The start of an invitation: login, call number 7 and format version.
Bytes Head(std::uint32_t version) { return Bytes().Lps("bob").U32(7).U32(version); }

TEST(CallPacketsTest, InvitationBlockCases) {
  // Five items declared: the fifth is ignored.
  DwexMessageUdpMedia five(Received(0x1059));
  // More items than four are accepted as long as the first four are good, so a longer block can
  // still be read.
  EXPECT_TRUE(Read(five, Head(8).Raw(CallBlock(5, CallItems(1).Lps("extra")).Get())));
  // The record's count is compared unsigned: 0xFFFFFFFF passes, and only the
  // five fields are read.
  DwexMessageUdpMedia huge(Received(0x1059));
  EXPECT_TRUE(Read(huge, Head(8).Raw(CallBlock(4, CallItems(1, 0xFFFFFFFF)).Get())));
  // Each body differs from a readable one in a single point, so a refusal can be traced to the
  // rule named beside it.
  const std::vector<std::uint8_t> refused[] = {
      Head(8).Raw(CallBlock(3, CallItems(1)).Get()),                     // three declared
      Head(8).Raw(CallBlock(4, CallItems(3)).Get()),                     // media type 3
      Head(8).Raw(CallBlock(4, CallItems(1, 4)).Get()),                  // record of four
      Head(7).Raw(CallBlock(4, CallItems(1)).Get()),                     // unknown format
      Head(8).Get(),                                                     // no block
      Bytes().Lps("bob").U32(7).Get(),                                   // no format
      Head(8).Raw(CallBlock(4, Bytes().U32(2).Hex("01 00").Raw(CallItems(1).Get())).Get()),  // protocol not LPS(4)
  };
  int index = 0;
  for (const auto& body : refused) {
    DwexMessageUdpMedia p(Received(0x1059));
    EXPECT_FALSE(Read(p, body)) << "case " << index;
    ++index;
  }
}

Bytes OldBlock() {
  // The old block has two texts first, then the call id and the protocol version, and no media
  // type or session record. Its length is 4 + 5 + 4 + 20 + 8 = 41 (0x29).
  return Bytes()
      .Hex("29 00 00 00 04 00 00 00")
      .Lps("x").Lps("")
      .Hex("10 00 00 00").Hex(kCallIdHex)
      .Hex("04 00 00 00 01 00 00 00");
}

// The answer repeats the format version of the invitation, so a peer with an old format gets a
// block in the layout it sent.
TEST(CallPacketsTest, OldInvitationIsReadAndAnsweredInItsFormat) {
  for (std::uint32_t version : {5u, 6u}) {
    DwexMessageUdpMedia old(Received(0x1059));
    ASSERT_TRUE(Read(old, Head(version).Raw(OldBlock().Get())));
    EXPECT_EQ(old.GetFormatVersion(), version);
    EXPECT_EQ(old.GetCallId(), Id(0xA0));
    EXPECT_EQ(old.GetProtocolVersion(), 1u);
    // The answer keeps the login, call number, call id and protocol version of the invitation and
    // adds status 2. The two leading texts are sent empty, so the "x" is not echoed and the length
    // drops from 41 to 40 (0x28).
    auto answer = XOBRA_MakeUdpMediaAnswer(old, 2);
    EXPECT_EQ(answer->GetCode(), 0x1060u);
    EXPECT_EQ(Body(*answer), Bytes()
                                 .Hex("03 00 00 00 62 6F 62  02 00 00 00  07 00 00 00")
                                 .U32(version)
                                 .Hex("28 00 00 00 04 00 00 00  00 00 00 00  00 00 00 00")
                                 .Hex("10 00 00 00").Hex(kCallIdHex)
                                 .Hex("04 00 00 00 01 00 00 00")
                                 .Get());
  }
  DwexMessageUdpMedia shortBlock(Received(0x1059));
  // The block holds a count of three and one empty text, so it ends before any call id.
  EXPECT_FALSE(Read(shortBlock, Head(6).Hex("08 00 00 00 03 00 00 00 00 00 00 00")));
}

// Here the session record is the whole body, with no length or count in front. Fields missing at
// the end are read as empty, but a field whose length runs past the body makes the read fail.
TEST(CallPacketsTest, SessionRecordCases) {
  struct Case {
    Bytes body;
    bool ok;
    DwexCallId relay;
    const char16_t* servers3;
  };
  DwexCallId zero{};
  // The relay id needs 16 bytes. The first row gives 8, which leaves the id at zero without
  // failing the read, and the second gives 20, of which the first 16 count.
  const Case cases[] = {
      {Bytes().Lps(Hex("01 02 03 04 05 06 07 08")).Lps("").Lps("a").Lps("b").Lps("c"), true, zero, u"c"},
      {Bytes().Lps(Bytes().Hex(kRelayIdHex).Hex("AA BB CC DD").Get()).Lps("r").Lps("a"), true, Id(0x10), u""},
      {Bytes().Lps("").Lps(""), true, zero, u""},
      {Bytes().Lps("").U32(5).Raw("ab"), false, zero, u""},
      {Bytes().U32(40).Raw("short"), false, zero, u""},
  };
  for (const Case& c : cases) {
    DwexMessageVoIPSession answer(Received(0x1098));
    ASSERT_EQ(Read(answer, c.body), c.ok);
    // After a failed read the fields hold no promised values, so they are not compared.
    if (!c.ok) continue;
    EXPECT_EQ(answer.GetRelaySessionId(), c.relay);
    EXPECT_EQ(Text(answer.GetServers3()), c.servers3);
  }
}

// An answer has the status between the login and the call number, which an invitation does not
// have.
TEST(CallPacketsTest, AnswerBytes) {
  // An accepted video call: a session record whose id is the call id.
  DwexMessageUdpMediaAck accept(XOBRA_CString(u"bob"), 7, 1, DwexMediaType::kVideo, Id(0xA0));
  EXPECT_EQ(accept.GetCode(), 0x1060u);
  accept.SetStatus(XOBRA_SignallingTypeToUdpMediaStatus(Type::kAccept));
  // The record is 4 + 20 + 4 * 4 = 40 bytes (0x28): the call id as first field and four empty
  // ones. The block is then 4 + 8 + 20 + 8 + 44 = 84 (0x54).
  EXPECT_EQ(Body(accept), Bytes()
                              .Hex("03 00 00 00 62 6F 62  01 00 00 00  07 00 00 00  08 00 00 00")
                              .Hex("54 00 00 00 04 00 00 00")
                              .Hex("04 00 00 00 01 00 00 00")
                              .Hex("10 00 00 00").Hex(kCallIdHex)
                              .Hex("04 00 00 00 02 00 00 00")
                              .Hex("28 00 00 00 05 00 00 00  10 00 00 00").Hex(kCallIdHex)
                              .Hex("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00")
                              .Get());
  // Signalling data: status 1 whatever is kept, the text as the fourth item.
  DwexMessageUdpMediaAck data(XOBRA_CString(u"bob"), 7, 1, DwexMediaType::kSignalling, Id(0xA0));
  // Sets a status that must not reach the wire: the body below still has 1 after the login.
  data.SetStatus(0);
  data.SetSignallingText(XOBRA_CString(u"sdp"));
  // The text takes the place of the session record, so the block is 4 + 8 + 20 + 8 + 7 = 47 bytes
  // (0x2F).
  EXPECT_EQ(Body(data), Bytes()
                            .Hex("03 00 00 00 62 6F 62  01 00 00 00  07 00 00 00  08 00 00 00")
                            .Hex("2F 00 00 00 04 00 00 00")
                            .Hex("04 00 00 00 01 00 00 00")
                            .Hex("10 00 00 00").Hex(kCallIdHex)
                            .Hex("04 00 00 00 03 00 00 00")
                            .Lps("sdp")
                            .Get());
  // A zero call id gives an empty first field; an unknown media type no block.
  DwexMessageUdpMediaAck zero(XOBRA_CString(u"b"), 1, 1, DwexMediaType::kVoice, DwexCallId{});
  const auto zeroBody = Body(zero);
  // The last 28 bytes are the session record with its length: 4 for the length, 4 for the count
  // and five empty fields of 4.
  EXPECT_EQ(std::vector<std::uint8_t>(zeroBody.end() - 28, zeroBody.end()),
            Hex("18 00 00 00 05 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
  DwexMessageUdpMediaAck none(XOBRA_CString(u"b"), 1, 1, 0, Id(0xA0));
  none.SetStatus(8);
  // Without signalling data the kept status is sent unchanged, here 8. Media type 0 has no block,
  // so the body stops at the format version.
  EXPECT_EQ(Body(none), Hex("01 00 00 00 62  08 00 00 00  01 00 00 00  08 00 00 00"));
}

// Writes an answer with one packet and reads it with another, once with a session record and once
// with signalling text as the fourth item.
TEST(CallPacketsTest, ReadAnswer) {
  DwexMessageUdpMediaAck accept(XOBRA_CString(u"bob"), 7, 1, DwexMediaType::kVideo, Id(0xA0));
  accept.SetStatus(1);
  DwexMessageUdpMediaAck back(Received(0x1060));
  ASSERT_TRUE(Read(back, Body(accept)));
  EXPECT_EQ(back.GetStatus(), 1u);
  EXPECT_EQ(back.GetMediaType(), DwexMediaType::kVideo);
  EXPECT_EQ(back.GetCallId(), Id(0xA0));
  EXPECT_EQ(back.GetCallNumber(), 7u);

  DwexMessageUdpMediaAck data(XOBRA_CString(u"bob"), 7, 1, DwexMediaType::kSignalling, Id(0xA0));
  data.SetSignallingText(XOBRA_CString(u"candidate"));
  DwexMessageUdpMediaAck dataBack(Received(0x1060));
  ASSERT_TRUE(Read(dataBack, Body(data)));
  EXPECT_EQ(Text(dataBack.GetSignallingText()), u"candidate");

  // Statuses 2, 3 and 9 end after the format version.
  for (std::uint32_t status : {2u, 3u, 9u}) {
    DwexMessageUdpMediaAck p(Received(0x1060));
    EXPECT_TRUE(Read(p, Bytes().Lps("bob").U32(status).U32(7).U32(8))) << status;
  }
  // Besides the missing block these are media type 4, format 7, a missing format version and a
  // signalling text that claims 9 bytes but has one. Format 7 is refused although status 3 needs
  // no block.
  const std::vector<std::uint8_t> refused[] = {
      Bytes().Lps("bob").U32(1).U32(7).U32(8).Get(),                      // block required
      Bytes().Lps("bob").U32(1).U32(7).U32(8).Raw(CallBlock(4, CallItems(4)).Get()).Get(),
      Bytes().Lps("bob").U32(3).U32(7).U32(7).Get(),                      // unknown format
      Bytes().Lps("bob").U32(3).U32(7).Get(),
      Bytes().Lps("bob").U32(0).U32(7).U32(8).Raw(CallBlock(4, Bytes().Hex("04 00 00 00 01 00 00 00").Hex("10 00 00 00").Hex(kCallIdHex).U32(4).U32(3).Hex("09 00 00 00 61")).Get()).Get(),
  };
  int index = 0;
  for (const auto& body : refused) {
    DwexMessageUdpMediaAck p(Received(0x1060));
    EXPECT_FALSE(Read(p, body)) << "case " << index;
    ++index;
  }
  DwexMessageUdpMediaAck old(Received(0x1060));
  // Format 5 puts the old block behind the answer's own head, so the call id must be found after
  // the two leading texts.
  ASSERT_TRUE(Read(old, Bytes().Lps("bob").U32(0).U32(7).U32(5).Raw(OldBlock().Get())));
  EXPECT_EQ(old.GetCallId(), Id(0xA0));
}

TEST(CallPacketsTest, SignallingTypeToStatus) {
  // Several types share a status, so the map cannot be reversed: accept and signalling data both
  // give 1, while invite, error, the session type and the unknown -1 all give 2.
  const std::pair<std::int32_t, std::uint32_t> table[] = {
      {Type::kInvite, 2}, {Type::kAccept, 1}, {Type::kDecline, 0}, {Type::kError, 2},
      {Type::kIncompatibleVersion, 3}, {Type::kNoHardware, 4}, {Type::kBusy, 8}, {Type::kSignallingData, 1},
      {Type::kHandledByAnotherInstance, 9}, {Type::kKeepAlive, 10}, {Type::kVoipSession, 2}, {-1, 2},
  };
  for (const auto& [type, status] : table) EXPECT_EQ(XOBRA_SignallingTypeToUdpMediaStatus(type), status) << type;
}

TEST(CallPacketsTest, StatusToSignallingType) {
  // The index is the status. Statuses 5, 6 and 7 are understood on receipt although no type in the
  // table above is sent as one of them. Status 10, sent for keep-alive, comes back as an error
  // like any unknown number.
  const std::int32_t expected[] = {Type::kDecline, Type::kAccept, Type::kError, Type::kIncompatibleVersion,
                                   Type::kNoHardware, Type::kError, Type::kDecline, Type::kIncompatibleVersion,
                                   Type::kBusy, Type::kHandledByAnotherInstance, Type::kError, Type::kError};
  for (std::uint32_t status = 0; status < std::size(expected); ++status) {
    EXPECT_EQ(XOBRA_UdpMediaStatusToSignallingType(status, DwexMediaType::kVoice), expected[status]) << status;
    // For signalling media the status is not looked at. Such data is sent with status 1, which
    // would otherwise be taken for an accepted call.
    EXPECT_EQ(XOBRA_UdpMediaStatusToSignallingType(status, DwexMediaType::kSignalling), Type::kSignallingData);
  }
  EXPECT_EQ(XOBRA_UdpMediaStatusToSignallingType(0xFFFFFFFF, 2), Type::kError);
  // A busy answer arrives back as busy.
  EXPECT_EQ(XOBRA_UdpMediaStatusToSignallingType(XOBRA_SignallingTypeToUdpMediaStatus(Type::kBusy), 1), Type::kBusy);
}

TEST(CallPacketsTest, RelaySessionRequest) {
  DwexMessageAllocateVoIPSession empty(XOBRA_CString(u"bob"), 0);
  EXPECT_EQ(empty.GetCode(), 0x1097u);
  // With 0 as the second argument the packet is only its 44-byte header, and even the login is
  // left out.
  EXPECT_EQ(empty.Serialize().size(), 44u);
  DwexMessageAllocateVoIPSession flagged(XOBRA_CString(u"bob"), 1);
  // An argument of 1 is sent as 9, followed by the login with its length.
  EXPECT_EQ(Body(flagged), Hex("09 00 00 00  03 00 00 00 62 6F 62"));

  auto session = FtCallTestSession::Create();
  // On expiry the session must get exactly one call, with the expired packet itself as argument.
  flagged.Expire(session.get());
  EXPECT_EQ(session->calls, std::vector<std::string>{"OnVoIPSessionTimeout"});
  EXPECT_EQ(session->last, &flagged);
  // Without a session the timeout must return quietly, as the packet may outlive it.
  flagged.OnTimeout(nullptr);
}

TEST(CallPacketsTest, ReportBytes) {
  DwexCallReport report;
  report.peerLogin = XOBRA_CString(u"bob");
  report.callNumber = 5;
  report.endReason = 1;
  report.talkTimeMs = 65400;
  auto packet = XOBRA_MakeTalkSuccess(report);
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->GetCode(), 0x1034u);
  // The talk time 65400 ms is sent as 65 whole seconds (0x41). The second group is the flags word
  // in little-endian order, 0x0AA00000.
  EXPECT_EQ(Body(*packet), Hex("05 00 00 00  00 00 A0 0A  03 00 00 00 62 6F 62  41 00 00 00"));

  // The same report is used again, so the login and call number stay the same. This time the body
  // ends with a further text, "0x2", which the first report does not have.
  report.callType = 2;
  report.endReason = 16;
  report.talkTimeMs = 0;
  packet = XOBRA_MakeTalkSuccess(report);
  ASSERT_TRUE(packet);
  EXPECT_EQ(Body(*packet), Hex("05 00 00 00  00 40 11 02  03 00 00 00 62 6F 62  00 00 00 00  03 00 00 00 30 78 32"));
}

// The end reason alone decides whether there is a report: for some reasons the maker returns no
// packet, and callers have to check for that.
TEST(CallPacketsTest, ReportFlagsByEndReason) {
  struct Case {
    std::int32_t reason;
    std::uint32_t flags;  // 0: no report
  };
  const Case cases[] = {
      {0, 0}, {2, 0}, {3, 0}, {7, 0}, {10, 0}, {20, 0}, {-1, 0},
      {1, Flag::kAlways | Flag::kTalked | Flag::kNoMediaEnd3},
      {19, Flag::kAlways | Flag::kTalked | Flag::kInterrupted | Flag::kNoMediaEnd3},
      {11, Flag::kAlways | 0x90000}, {12, Flag::kAlways | 0x50000}, {13, Flag::kAlways | 0x50000},
      {14, Flag::kAlways | 0x10010000}, {15, Flag::kAlways | 0x10010000},
      {16, Flag::kAlways | 0x10000}, {17, Flag::kAlways | 0x10000}, {18, Flag::kAlways | 0x10000},
  };
  for (const Case& c : cases) {
    DwexCallReport report;
    report.endReason = c.reason;
    // A counter above 0 keeps kNoFurtherCount out of the flags, so the table needs to list only
    // what the end reason brings.
    report.furtherCounter = 1;
    auto packet = XOBRA_MakeTalkSuccess(report);
    if (c.flags == 0) {
      EXPECT_FALSE(packet) << c.reason;
      continue;
    }
    ASSERT_TRUE(packet) << c.reason;
    EXPECT_EQ(packet->GetFlags(), c.flags) << c.reason;
  }
}

TEST(CallPacketsTest, ReportOfATalkedCall) {
  struct Case {
    std::uint32_t ms;
    std::uint32_t seconds;
  };
  // Milliseconds are cut to whole seconds and not rounded: 59999 gives 59 and 999 gives 0. The
  // largest value gives 4294967, which shows that the division is unsigned.
  for (const Case& c : {Case{65400, 65}, Case{59999, 59}, Case{999, 0}, Case{0xFFFFFFFF, 4294967}}) {
    DwexCallReport report;
    report.endReason = 1;
    report.talkTimeMs = c.ms;
    EXPECT_EQ(XOBRA_MakeTalkSuccess(report)->GetTalkTime(), c.seconds);
  }
  DwexCallReport video;
  video.callType = 1;
  video.outgoing = true;
  video.endReason = 19;
  video.talkTimeMs = 3000;
  // A media end of kind 3 removes kNoMediaEnd3, one of kind 4 adds kPhoneOrMediaEnd4, and the
  // counter of 2 removes kNoFurtherCount. The expected flags below therefore differ from the table
  // row for reason 19.
  video.mediaEndKind3 = true;
  video.mediaEndKind4 = true;
  video.furtherCounter = 2;
  auto packet = XOBRA_MakeTalkSuccess(video);
  EXPECT_EQ(packet->GetFlags(), Flag::kAlways | Flag::kOutgoing | Flag::kVideo | Flag::kTalked | Flag::kInterrupted |
                                    Flag::kPhoneOrMediaEnd4);
  EXPECT_EQ(packet->GetTalkTime(), 3u);
  // A report of a call that was not talked keeps talk time 0.
  DwexCallReport failed;
  failed.endReason = 17;
  failed.talkTimeMs = 5000;
  EXPECT_EQ(XOBRA_MakeTalkSuccess(failed)->GetTalkTime(), 0u);
  // The counter was left at its default here, so the flag that the table test avoids is set.
  EXPECT_TRUE(XOBRA_MakeTalkSuccess(failed)->GetFlags() & Flag::kNoFurtherCount);
}

TEST(CallPacketsTest, DispatchReachesTheHandlers) {
  auto session = FtCallTestSession::Create();
  DwexMessageUdpMedia media(Received(0x1059));
  DwexMessageUdpMediaAck ack(Received(0x1060));
  DwexMessageVoIPSession voip(Received(0x1098));
  // Dispatching through the base pointer shows that each packet type picks its own session handler
  // and passes itself along.
  for (DwexMessage* p : std::initializer_list<DwexMessage*>{&media, &ack, &voip}) {
    p->Dispatch(session.get());
    EXPECT_EQ(session->last, p);
    // A null session must be ignored. The final list has three names, so these calls reached no
    // handler.
    p->Dispatch(nullptr);
  }
  EXPECT_EQ(session->calls, (std::vector<std::string>{"OnUdpMedia", "OnUdpMediaAck", "OnVoIPSession"}));
}

}  // namespace
