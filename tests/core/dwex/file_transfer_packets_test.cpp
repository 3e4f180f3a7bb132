// File-transfer and proxy packets: bodies written out by hand (offer, its
// answers by status, the relay offer and its acceptance), the readers'
// refusals, the relay introduction header and the relay's answer check, and
// the handlers the received packets reach.
#include "core/dwex/file_transfer_packets.h"

#include <gtest/gtest.h>

#include "tests/core/dwex/dwex_test_bytes.h"
#include "tests/core/dwex/ft_call_test_session.h"

namespace file_transfer_packets_test {
namespace {

using velkin_test::Bytes;
using velkin_test::FtCallTestSession;
using velkin_test::Hex;
namespace Status = DwexFtStatus;

// Returns what follows the 44-byte header. An empty result means that the packet wrote no body,
// which is how the tests recognise a packet too incomplete to send. The check is an EXPECT because
// gtest's ASSERT macros can't be used in a function that returns a value.
std::vector<std::uint8_t> Body(DwexMessage& packet) {
  const std::vector<std::uint8_t> wire = packet.Serialize();
  EXPECT_GE(wire.size(), 44u);
  return std::vector<std::uint8_t>(wire.begin() + 44, wire.end());
}

std::shared_ptr<dwex_packet_header_t> Received(std::uint32_t msg) {
  auto h = std::make_shared<dwex_packet_header_t>();
  h->msg = msg;
  return h;
}

// Sizes are 64-bit so that a file beyond 4 GB can be listed.
XOBRA_FtFileList Files(std::initializer_list<std::pair<const char16_t*, std::uint64_t>> entries) {
  XOBRA_FtFileList list;
  for (const auto& e : entries) list.push_back(XOBRA_FtFileEntry{XOBRA_CString(e.first), e.second});
  return list;
}

// Builds the map with the same text form that travels in the packets, host:port with a closing
// semicolon.
XOBRA_FtAddressMap Addresses(const char16_t* text) {
  XOBRA_FtAddressMap map;
  XOBRA_ParseFtAddressList(XOBRA_CString(text), map);
  return map;
}

// Copies the text so that it can be compared with u"" literals.
std::u16string Text(const XOBRA_CString& s) { return std::u16string(s.View()); }

template <typename Packet>
bool Read(Packet& packet, const std::vector<std::uint8_t>& body) {
  return packet.ReadBodyFrom(body.data(), body.size());
}

// Each byte equals its index, so a body that contains 00 01 02 up to 0F shows that the id is
// written in plain order.
const DwexProxySessionId kProxyId = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The hand-written offer of a.txt (12) and b.jpg (34567) to bob.
Bytes OfferBody() {
  // The total is 12 + 34567 = 34579 (0x8713). The transfer info takes 96 bytes: 25 for the 8-bit
  // list with its length, 54 for the block with its length, and 17 for the addresses. The block's
  // 50 bytes are the item count (4), the item length (4) and 21 characters of UTF-16 (42).
  Bytes b;
  b.Hex("03 00 00 00 62 6F 62")   // peer login
      .Hex("04 03 02 01")          // session id
      .Hex("13 87 00 00")          // total size 34579
      .Hex("60 00 00 00")          // transfer info, 96 bytes
      .Lps("a.txt;12;b.jpg;34567;")
      .Hex("32 00 00 00 01 00 00 00")  // block of 50 bytes, one item
      .LpsW(u"a.txt;12;b.jpg;34567;")
      .Lps("10.0.0.1:443;");
  return b;
}

TEST(FileTransferPacketsTest, OfferBytes) {
  DwexMessageFileTransfer offer;
  EXPECT_EQ(offer.GetCode(), 0x1026u);
  offer.SetPeerLogin(XOBRA_CString(u"bob"));
  offer.SetSessionId(0x01020304);
  offer.SetFiles(Files({{u"a.txt", 12}, {u"b.jpg", 34567}}));
  offer.SetAddresses(Addresses(u"10.0.0.1:443;"));
  EXPECT_EQ(Body(offer), OfferBody().Get());
}

// An offer needs both files and addresses. If either is missing, nothing is written after the
// header, not even the login or the session id.
TEST(FileTransferPacketsTest, OfferWithoutFilesOrAddressesIsEmpty) {
  DwexMessageFileTransfer noAddresses;
  noAddresses.SetFiles(Files({{u"a", 1}}));
  EXPECT_TRUE(Body(noAddresses).empty());
  DwexMessageFileTransfer noFiles;
  noFiles.SetAddresses(Addresses(u"h:1;"));
  EXPECT_TRUE(Body(noFiles).empty());
}

TEST(FileTransferPacketsTest, OfferTotalIsLow32BitsOfTheSum) {
  DwexMessageFileTransfer offer;
  // The sum is 0x100000005, of which only the low 32 bits, 5, fit in the total field.
  offer.SetFiles(Files({{u"big", 0x100000005ull}}));
  offer.SetAddresses(Addresses(u"h:1;"));
  const auto body = Body(offer);
  // No login was set, so its length word takes bytes 0 to 3 and the session id bytes 4 to 7, which
  // puts the total at offset 8.
  EXPECT_EQ(std::vector<std::uint8_t>(body.begin() + 8, body.begin() + 12), Hex("05 00 00 00"));
  DwexMessageFileTransfer back(Received(0x1026));
  ASSERT_TRUE(Read(back, body));
  // The full size survives because the file list carries it as text, so the list, not the total,
  // has to be used for sizes.
  EXPECT_EQ(back.GetFiles()[0].size, 0x100000005ull);
  EXPECT_EQ(back.GetTotalSize(), 5u);
}

TEST(FileTransferPacketsTest, ReadOffer) {
  // Reading is the reverse of OfferBytes and uses the same hand-written body, so the writer and
  // the reader are checked against one layout.
  DwexMessageFileTransfer offer(Received(0x1026));
  ASSERT_TRUE(Read(offer, OfferBody()));
  EXPECT_EQ(Text(offer.GetPeerLogin()), u"bob");
  EXPECT_EQ(offer.GetSessionId(), 0x01020304u);
  EXPECT_EQ(offer.GetTotalSize(), 34579u);
  ASSERT_EQ(offer.GetFiles().size(), 2u);
  EXPECT_EQ(Text(offer.GetFiles()[1].name), u"b.jpg");
  EXPECT_TRUE(offer.GetUnicodeNames());
  ASSERT_EQ(offer.GetAddresses().size(), 1u);
  EXPECT_EQ(offer.GetAddresses()[0].port, 443);
}

// An offer whose transfer info is given; the head is login "a", id 1,
// total 99 (not checked against the list).
std::vector<std::uint8_t> OfferWithInfo(const Bytes& info) {
  // The info gets its length prefix here, so each case below gives only the list, the block and
  // the addresses.
  return Bytes().Lps("a").U32(1).U32(99).Lps(info.Get()).Get();
}

TEST(FileTransferPacketsTest, ReadOfferDescriptionCases) {
  // The UTF-16 list replaces the 8-bit one.
  {
    DwexMessageFileTransfer p(Received(0x1026));
    // The two lists differ in name and size (1 against 2), so the checks show that the whole entry
    // is replaced. The block's 16 bytes are count, item length and four UTF-16 units. The total
    // stays 99 because it is taken from the wire and not added up.
    ASSERT_TRUE(Read(p, OfferWithInfo(Bytes().Lps("x;1;").Hex("10 00 00 00 01 00 00 00").LpsW(u"\x0444;2;").Lps("h:1;"))));
    EXPECT_EQ(Text(p.GetFiles()[0].name), u"\x0444");
    EXPECT_EQ(p.GetFiles()[0].size, 2u);
    EXPECT_TRUE(p.GetUnicodeNames());
    EXPECT_EQ(p.GetTotalSize(), 99u);
  }
  // An empty description block keeps the 8-bit list.
  {
    DwexMessageFileTransfer p(Received(0x1026));
    ASSERT_TRUE(Read(p, OfferWithInfo(Bytes().Lps("x;1;").U32(0).Lps("h:1;"))));
    EXPECT_EQ(Text(p.GetFiles()[0].name), u"x");
    EXPECT_FALSE(p.GetUnicodeNames());
  }
  // An empty UTF-16 item keeps it too.
  {
    DwexMessageFileTransfer p(Received(0x1026));
    // Here the block does hold one item, but of length 0, which is treated like a missing one.
    ASSERT_TRUE(Read(p, OfferWithInfo(Bytes().Lps("x;1;").Hex("08 00 00 00 01 00 00 00 00 00 00 00").Lps("h:1;"))));
    EXPECT_FALSE(p.GetUnicodeNames());
  }
  // Each body must make the whole read fail. The first case differs from the relay offer, where a
  // UTF-16 list that doesn't parse is dropped and the 8-bit one kept. In the case of the
  // overstated block, 4 bytes hold just the count 1 and leave no room for the item.
  const std::vector<std::uint8_t> refused[] = {
      // A UTF-16 item that does not parse.
      OfferWithInfo(Bytes().Lps("x;1;").Hex("0C 00 00 00 01 00 00 00").LpsW(u"x;").Lps("h:1;")),
      // An empty 8-bit list.
      OfferWithInfo(Bytes().Lps("").U32(0).Lps("h:1;")),
      // Only malformed addresses.
      OfferWithInfo(Bytes().Lps("x;1;").U32(0).Lps("h2;h3:3:4;")),
      // No address field.
      OfferWithInfo(Bytes().Lps("x;1;").U32(0)),
      // A name that is only a path.
      OfferWithInfo(Bytes().Lps("../;1;").U32(0).Lps("h:1;")),
      // A block that declares more than it holds.
      OfferWithInfo(Bytes().Lps("x;1;").Hex("04 00 00 00 01 00 00 00").Lps("h:1;")),
      // Cut short in the head.
      Bytes().Lps("a").U32(1).Get(),
  };
  int index = 0;
  // The index is printed with a failure because the byte vectors would not tell which case it was.
  for (const auto& body : refused) {
    DwexMessageFileTransfer p(Received(0x1026));
    EXPECT_FALSE(Read(p, body)) << "case " << index;
    ++index;
  }
}

// A kept status without a wire form, such as 7, is written as 0, the value for declined. After the
// login and session id comes an empty address field and a 12-byte block: one item of 4 bytes with
// value 1.
TEST(FileTransferPacketsTest, AnswerBytesByStatus) {
  struct Case {
    std::uint32_t kept;
    const char* wire;
  };
  const Case cases[] = {
      {Status::kAccepted, "01 00 00 00"}, {Status::kDeclined, "00 00 00 00"}, {Status::kError, "02 00 00 00"},
      {Status::kError2, "03 00 00 00"},   {7, "00 00 00 00"},
  };
  for (const Case& c : cases) {
    DwexMessageFileTransferAck ack;
    EXPECT_EQ(ack.GetCode(), 0x1027u);
    ack.SetStatus(c.kept);
    ack.SetPeerLogin(XOBRA_CString(u"bob"));
    ack.SetSessionId(7);
    ack.SetAddresses(Addresses(u"h:1;"));  // only the mirror status writes them
    EXPECT_EQ(Body(ack), Bytes()
                             .Hex(c.wire)
                             .Hex("03 00 00 00 62 6F 62  07 00 00 00  00 00 00 00")
                             .Hex("0C 00 00 00 01 00 00 00 04 00 00 00 01 00 00 00")
                             .Get());
  }
}

TEST(FileTransferPacketsTest, MirrorAnswerBytes) {
  DwexMessageFileTransferAck ack;
  ack.SetStatus(Status::kMirror);
  ack.SetPeerLogin(XOBRA_CString(u"bob"));
  ack.SetSessionId(7);
  // Without addresses a mirror answer ends after the session id: both the address field and the
  // closing block are left out.
  EXPECT_EQ(Body(ack), Hex("04 00 00 00  03 00 00 00 62 6F 62  07 00 00 00"));
  ack.SetAddresses(Addresses(u"1.2.3.4:5;"));
  EXPECT_EQ(Body(ack), Bytes()
                           .Hex("04 00 00 00  03 00 00 00 62 6F 62  07 00 00 00")
                           .Lps("1.2.3.4:5;")
                           .Hex("0C 00 00 00 01 00 00 00 04 00 00 00 01 00 00 00")
                           .Get());
}

TEST(FileTransferPacketsTest, ReadAnswer) {
  // The fields that every answer starts with: status, login and session id. The cases add what
  // follows.
  const auto head = [](std::uint32_t wire) { return Bytes().U32(wire).Lps("bob").U32(7); };
  struct Case {
    std::uint32_t wire;
    std::uint32_t kept;
  };
  const Case statuses[] = {{0, Status::kDeclined}, {1, Status::kAccepted}, {2, Status::kError}, {3, Status::kError2}};
  for (const Case& c : statuses) {
    DwexMessageFileTransferAck ack(Received(0x1027));
    // For statuses other than mirror the address field must be present but its text is not used,
    // so even "ignored", which is no address, does no harm.
    ASSERT_TRUE(Read(ack, head(c.wire).Lps("ignored").Hex("0C 00 00 00 01 00 00 00 04 00 00 00 01 00 00 00")));
    EXPECT_EQ(ack.GetStatus(), c.kept);
    EXPECT_EQ(Text(ack.GetPeerLogin()), u"bob");
    EXPECT_EQ(ack.GetSessionId(), 7u);
    EXPECT_TRUE(ack.GetAddresses().empty());
    EXPECT_TRUE(ack.GetCapabilityFlag());
  }
  // The capability block is optional.
  DwexMessageFileTransferAck noBlock(Received(0x1027));
  ASSERT_TRUE(Read(noBlock, head(1).U32(0)));
  EXPECT_FALSE(noBlock.GetCapabilityFlag());
  DwexMessageFileTransferAck zeroCapability(Received(0x1027));
  // The block is well formed, but its value 2 doesn't set the flag; the value 1 used in the loop
  // above does.
  ASSERT_TRUE(Read(zeroCapability, head(1).U32(0).Hex("0C 00 00 00 01 00 00 00 04 00 00 00 02 00 00 00")));
  EXPECT_FALSE(zeroCapability.GetCapabilityFlag());

  DwexMessageFileTransferAck mirror(Received(0x1027));
  ASSERT_TRUE(Read(mirror, head(4).Lps("1.2.3.4:5;")));
  EXPECT_EQ(mirror.GetStatus(), Status::kMirror);
  ASSERT_EQ(mirror.GetAddresses().size(), 1u);
  EXPECT_EQ(mirror.GetAddresses()[0].port, 5);

  // Besides an unknown status, an answer is refused when a field is missing. A mirror answer must
  // also have an address that parses, since the address is its whole content.
  const std::vector<std::uint8_t> refused[] = {
      head(5).U32(0),          // unknown status
      head(4).Lps("bad"),      // mirror without a usable address
      head(1),                 // the address field is required
      Bytes().U32(1).Lps("bob").Get(),
  };
  for (const auto& body : refused) {
    DwexMessageFileTransferAck ack(Received(0x1027));
    EXPECT_FALSE(Read(ack, body));
  }
}

// Proxy / ProxyAck fields after the status: bob, id 9, data type, list,
// addresses, proxy id, extension block.
Bytes ProxyFields(std::uint32_t dataType = 2) {
  // The file list is present only for data type 2. The block's 34 bytes are the count (4), the
  // UTF-16 list with its length (4 + 18) and the extension value with its length (4 + 4).
  Bytes b;
  b.Lps("bob").U32(9).U32(dataType);
  if (dataType == 2) b.Lps("a.txt;12;");
  b.Lps("10.0.0.1:443;")
      .Hex("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F")
      .Hex("22 00 00 00 02 00 00 00")  // block of 34 bytes, two items
      .LpsW(u"a.txt;12;")
      .Hex("04 00 00 00 01 00 00 00");
  return b;
}

TEST(FileTransferPacketsTest, ReadRelayOffer) {
  DwexMessageProxy proxy(Received(0x1044));
  ASSERT_TRUE(Read(proxy, ProxyFields()));
  EXPECT_EQ(Text(proxy.GetPeerLogin()), u"bob");
  EXPECT_EQ(proxy.GetSessionId(), 9u);
  EXPECT_EQ(proxy.GetDataType(), DwexFtDataType::kFiles);
  ASSERT_EQ(proxy.GetFiles().size(), 1u);
  EXPECT_EQ(proxy.GetFiles()[0].size, 12u);
  EXPECT_TRUE(proxy.GetUnicodeNames());
  EXPECT_EQ(Text(proxy.GetAddresses()[0].host), u"10.0.0.1");
  EXPECT_EQ(proxy.GetProxySessionId(), kProxyId);
  EXPECT_EQ(proxy.GetExtensionValue(), 1u);

  DwexMessageProxy other(Received(0x1044));
  // Data type 5 has no meaning of its own and is kept as kOther. The block still contains a UTF-16
  // list, but it is not used: there are no files and the Unicode flag stays off.
  ASSERT_TRUE(Read(other, ProxyFields(5)));
  EXPECT_EQ(other.GetDataType(), DwexFtDataType::kOther);
  EXPECT_TRUE(other.GetFiles().empty());
  EXPECT_FALSE(other.GetUnicodeNames());

  // A UTF-16 list that does not parse keeps the 8-bit one.
  DwexMessageProxy keep(Received(0x1044));
  // The block is 20 bytes: count, 4 + 4 for the list "x;" and 4 + 4 for the extension value. The
  // list lacks a size, so the names read earlier stay in place and the offer is still accepted.
  ASSERT_TRUE(Read(keep, Bytes()
                             .Lps("bob").U32(9).U32(2).Lps("a.txt;12;").Lps("h:1;")
                             .Raw(std::vector<std::uint8_t>(kProxyId.begin(), kProxyId.end()))
                             .Hex("14 00 00 00 02 00 00 00").LpsW(u"x;").Hex("04 00 00 00 01 00 00 00")));
  EXPECT_FALSE(keep.GetUnicodeNames());
  EXPECT_EQ(Text(keep.GetFiles()[0].name), u"a.txt");
}

TEST(FileTransferPacketsTest, RelayOfferRefusals) {
  // A head that is complete and valid up to the proxy id, so the first three refusals are due to
  // the extension block alone.
  const auto head = [] {
    return Bytes().Lps("bob").U32(9).U32(2).Lps("a;1;").Lps("h:1;").Raw(
        std::vector<std::uint8_t>(kProxyId.begin(), kProxyId.end()));
  };
  // The extension block is required here and must hold two items, the second exactly 4 bytes long.
  // In the second case it has 2 bytes, while the block length 0x16 = 22 is correct for that
  // content, so only the item's size is at issue.
  const std::vector<std::uint8_t> refused[] = {
      // One item declared.
      head().Hex("10 00 00 00 01 00 00 00").LpsW(u"a;1;"),
      // The extension value is not 4 bytes.
      head().Hex("16 00 00 00 02 00 00 00").LpsW(u"a;1;").Hex("02 00 00 00 01 00"),
      // No extension block.
      head(),
      // A proxy id cut short.
      Bytes().Lps("bob").U32(9).U32(2).Lps("a;1;").Lps("h:1;").Hex("00 01 02"),
      // An empty file list with data type 2.
      Bytes().Lps("bob").U32(9).U32(2).Lps("").Get(),
      // Addresses that do not parse.
      Bytes().Lps("bob").U32(9).U32(3).Lps("nothing").Get(),
  };
  for (const auto& body : refused) {
    DwexMessageProxy p(Received(0x1044));
    EXPECT_FALSE(Read(p, body));
  }
}

TEST(FileTransferPacketsTest, RelayAcceptanceBytes) {
  DwexMessageProxyAck ack;
  EXPECT_EQ(ack.GetCode(), 0x1045u);
  ack.SetPeerLogin(XOBRA_CString(u"bob"));
  ack.SetSessionId(9);
  ack.SetDataType(DwexFtDataType::kFiles);
  ack.SetFiles(Files({{u"a.txt", 12}}));
  ack.SetAddresses(Addresses(u"10.0.0.1:443;"));
  ack.SetProxySessionId(kProxyId);
  // An acceptance is the status word 1 followed by the same fields as the relay offer.
  EXPECT_EQ(Body(ack), Bytes().Hex("01 00 00 00").Raw(ProxyFields().Get()).Get());

  // Read back exactly as a relay offer.
  DwexMessageProxyAck back(Received(0x1045));
  ASSERT_TRUE(Read(back, Body(ack)));
  EXPECT_EQ(back.GetStatus(), Status::kAccepted);
  EXPECT_EQ(back.GetProxySessionId(), kProxyId);

  // An acceptance that is not for files, or that has no files, is cut down to status, login and
  // session id, although addresses and proxy id are still set.
  ack.SetDataType(DwexFtDataType::kOther);
  EXPECT_EQ(Body(ack), Hex("01 00 00 00  03 00 00 00 62 6F 62  09 00 00 00"));
  ack.SetDataType(DwexFtDataType::kFiles);
  ack.SetFiles({});
  EXPECT_EQ(Body(ack), Hex("01 00 00 00  03 00 00 00 62 6F 62  09 00 00 00"));
  // A refusal always has the short form and goes out as 7.
  ack.SetStatus(Status::kProxyRefused);
  EXPECT_EQ(Body(ack), Hex("07 00 00 00  03 00 00 00 62 6F 62  09 00 00 00"));
  // Status 6 has no wire value, so the body stays empty instead of carrying a made-up status.
  ack.SetStatus(6);
  EXPECT_TRUE(Body(ack).empty());
}

TEST(FileTransferPacketsTest, OnlyAnAcceptedRelayAnswerIsRead) {
  // The fields after the status are complete in every round, so the status alone causes the
  // refusal. That includes 7, which is a known wire status but brings no relay data to read.
  for (std::uint32_t wire : {0u, 2u, 3u, 4u, 7u, 8u}) {
    DwexMessageProxyAck ack(Received(0x1045));
    EXPECT_FALSE(Read(ack, Bytes().U32(wire).Raw(ProxyFields().Get()))) << wire;
  }
}

TEST(FileTransferPacketsTest, StatusMaps) {
  // Written only by a successful conversion that the test then checks; the refused ones are judged
  // by their return value.
  std::uint32_t v = 0;
  EXPECT_FALSE(DwexFtAckStatusToWire(5, v));
  EXPECT_FALSE(DwexFtAckStatusFromWire(5, v));
  ASSERT_TRUE(DwexProxyAckStatusFromWire(7, v));
  EXPECT_EQ(v, Status::kProxyRefused);
  // 5 and 6 are unknown to the relay's map, although 7 is known, so the map is not a plain range
  // check.
  EXPECT_FALSE(DwexProxyAckStatusFromWire(5, v));
  EXPECT_FALSE(DwexProxyAckStatusFromWire(6, v));
  EXPECT_FALSE(DwexProxyAckStatusToWire(6, v));
}

TEST(FileTransferPacketsTest, RelayIntroductionHeader) {
  // The relay gets its own protocol word, 0x00010009 instead of the usual 0x00010017, and sequence
  // number 0. The length 0x10 covers the 16-byte proxy id that follows the header.
  DwexMessageProxyHello hello(kProxyId);
  EXPECT_EQ(hello.Serialize(), Bytes()
                                   .Hex("EF BE AD DE  09 00 01 00  00 00 00 00  46 10 00 00  10 00 00 00")
                                   .Hex("00 00 00 00  00 00 00 00")
                                   .Hex("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00")
                                   .Hex("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F")
                                   .Get());
  // The introduction is only ever sent, so reading a body into it is refused.
  EXPECT_FALSE(hello.ReadBodyFrom(nullptr, 0));
}

TEST(FileTransferPacketsTest, RelayAnswerCheck) {
  struct Case {
    std::uint32_t magic, proto, msg, dlen;
    bool accepted;
  };
  // The protocol is checked as a lower bound: 0x00010009 and the higher 0x00010017 pass,
  // 0x00010008 does not. The magic and the code must match exactly and the declared body must be
  // empty.
  const Case cases[] = {
      {0xDEADBEEF, 0x00010009, 0x1047, 0, true},
      {0xDEADBEEF, 0x00010017, 0x1047, 0, true},
      {0xDEADBEEF, 0x00010008, 0x1047, 0, false},
      {0xDEADBEEF, 0x00010009, 0x1047, 4, false},
      {0xDEADBEEF, 0x00010009, 0x1046, 0, false},
      {0xBEEFDEAD, 0x00010009, 0x1047, 0, false},
  };
  for (const Case& c : cases) {
    const auto wire = Bytes().U32(c.magic).U32(c.proto).U32(0).U32(c.msg).U32(c.dlen).U32(0).U32(0).Raw(
        std::vector<std::uint8_t>(16, 0));
    auto header = std::make_shared<dwex_packet_header_t>();
    // Loading succeeds even for the wrong magic in the last case, so Load checks only the size and
    // the content is left to CheckHeader.
    ASSERT_TRUE(dwex_packet_header_t::Load(wire.Get().data(), wire.Size(), *header));
    DwexMessageProxyHelloAck ack(header);
    EXPECT_EQ(ack.CheckHeader(), c.accepted) << std::hex << c.proto << " " << c.msg << " " << c.dlen;
    EXPECT_FALSE(ack.ReadBodyFrom(nullptr, 0));
  }
  // Its own writer would use the relay's protocol.
  DwexMessageProxyHelloAck own(Received(0x1047));
  const auto wire = own.Serialize();
  EXPECT_EQ(std::vector<std::uint8_t>(wire.begin() + 4, wire.begin() + 8), Hex("09 00 01 00"));
}

TEST(FileTransferPacketsTest, DispatchReachesTheHandlers) {
  auto session = FtCallTestSession::Create();
  DwexMessageFileTransfer offer(Received(0x1026));
  DwexMessageFileTransferAck ack(Received(0x1027));
  DwexMessageProxy proxy(Received(0x1044));
  DwexMessageProxyAck proxyAck(Received(0x1045));
  for (DwexMessage* p : std::initializer_list<DwexMessage*>{&offer, &ack, &proxy, &proxyAck}) {
    p->Dispatch(session.get());
    // Compares addresses, so the handler must have received this very packet and not a copy.
    EXPECT_EQ(session->last, p);
    // A null session must be tolerated and add no call, which the exact list below confirms.
    p->Dispatch(nullptr);
  }
  EXPECT_EQ(session->calls, (std::vector<std::string>{"OnFileTransfer", "OnFileTransferAck", "OnProxy", "OnProxyAck"}));
}

}  // namespace

}  // namespace file_transfer_packets_test
