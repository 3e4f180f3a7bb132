// Cutting received bytes into packets: every split of the stream gives the
// same packets; an oversized length fails before its body is kept.
#include "core/dwex/dwex_frame_reader.h"

#include <gtest/gtest.h>

#include "core/dwex/connection_packets.h"
#include "tests/core/dwex/dwex_test_bytes.h"

namespace {

using velkin_test::Bytes;
using velkin_test::Hex;

// A header written out by hand: seq, msg, dlen.
std::vector<std::uint8_t> HeaderBytes(std::uint32_t seq, std::uint32_t msg, std::uint32_t dlen) {
  // The layout is magic and protocol (8 bytes), three words (12) and 24 zero bytes, 44 in all. The
  // given dlen is written unchecked, which lets tests declare a length that doesn't match the
  // bytes that follow.
  return Bytes()
      .Hex("EF BE AD DE 17 00 01 00")
      .U32(seq)
      .U32(msg)
      .U32(dlen)
      .Hex("00 00 00 00  00 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00")
      .Get();
}

// Three packets with bodies of 12, 0 and 3 bytes, 147 bytes in total. The empty one sits in the
// middle because it must be complete as soon as its header is, without waiting for the next
// packet's bytes.
std::vector<std::uint8_t> Stream() {
  EXPECT_EQ(HeaderBytes(0, 0, 0).size(), 44u);
  return Bytes()
      .Raw(HeaderBytes(1, 0x1002, 12))
      .Hex("3C 00 00 00 02 00 00 00 03 00 00 00")
      .Raw(HeaderBytes(2, 0x1087, 0))
      .Raw(HeaderBytes(3, 0x1016, 3))
      .Hex("AA BB CC")
      .Get();
}

// Takes packets until Next reports that no whole one is left; an incomplete packet stays in the
// reader for a later call.
std::vector<DwexFrameReader::Frame> Drain(DwexFrameReader& reader) {
  std::vector<DwexFrameReader::Frame> frames;
  DwexFrameReader::Frame f;
  while (reader.Next(f)) frames.push_back(f);
  return frames;
}

// The size is asserted first because the checks below index three elements. ASSERT_EQ leaves only
// this function, not the test that called it.
void ExpectThreePackets(const std::vector<DwexFrameReader::Frame>& frames) {
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].header->msg, 0x1002u);
  EXPECT_EQ(frames[0].body, Hex("3C 00 00 00 02 00 00 00 03 00 00 00"));
  EXPECT_EQ(frames[1].header->seq, 2u);
  EXPECT_TRUE(frames[1].body.empty());
  EXPECT_EQ(frames[2].header->msg, 0x1016u);
  EXPECT_EQ(frames[2].body, Hex("AA BB CC"));
}

TEST(DwexFrameReaderTest, EverySplitInTwoGivesTheSamePackets) {
  const std::vector<std::uint8_t> stream = Stream();
  // Runs from 0 to 147 inclusive, so the two outer rounds feed nothing in one of their halves, and
  // an empty Feed has to succeed.
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    DwexFrameReader reader;
    ASSERT_TRUE(reader.Feed(stream.data(), split));
    // Draining between the halves makes the reader give out finished packets while it still holds
    // the start of the next one.
    std::vector<DwexFrameReader::Frame> frames = Drain(reader);
    ASSERT_TRUE(reader.Feed(stream.data() + split, stream.size() - split));
    for (auto& f : Drain(reader)) frames.push_back(f);
    // Names the split in the failure message, as ExpectThreePackets can't know it.
    SCOPED_TRACE(split);
    ExpectThreePackets(frames);
    EXPECT_EQ(reader.Buffered(), 0u);
  }
}

TEST(DwexFrameReaderTest, OneByteAtATime) {
  const std::vector<std::uint8_t> stream = Stream();
  DwexFrameReader reader;
  std::vector<DwexFrameReader::Frame> frames;
  for (std::uint8_t b : stream) {
    // The pointer refers to the loop's own copy, which is gone in the next round, so the reader
    // has to copy what it is fed.
    ASSERT_TRUE(reader.Feed(&b, 1));
    for (auto& f : Drain(reader)) frames.push_back(f);
  }
  ExpectThreePackets(frames);
}

TEST(DwexFrameReaderTest, PacketsWrittenByTheBaseComeBackWhole) {
  DwexMessageSetRealm realm;
  DwexMessagePing ping;
  std::vector<std::uint8_t> stream = realm.Serialize();
  const std::vector<std::uint8_t> second = ping.Serialize();
  stream.insert(stream.end(), second.begin(), second.end());
  DwexFrameReader reader;
  ASSERT_TRUE(reader.Feed(stream.data(), stream.size()));
  const auto frames = Drain(reader);
  ASSERT_EQ(frames.size(), 2u);
  // Sequence numbers are generated for each packet, so the expected one is read from the packet
  // itself.
  EXPECT_EQ(frames[0].header->seq, realm.GetSeq());
  EXPECT_EQ(frames[0].body.size(), 14u);
  EXPECT_EQ(frames[1].header->msg, 0x1006u);
}

TEST(DwexFrameReaderTest, OversizedLengthFailsBeforeItsBodyIsKept) {
  // The limit is inclusive: a declared length of 100 passes and 101 fails.
  DwexFrameReader reader(100);
  const std::vector<std::uint8_t> ok = Bytes().Raw(HeaderBytes(1, 0x1001, 100)).Raw(std::vector<std::uint8_t>(100, 7));
  ASSERT_TRUE(reader.Feed(ok.data(), ok.size()));
  std::vector<std::uint8_t> bad = HeaderBytes(2, 0x1001, 101);
  // Fifty bytes of the refused body arrive along with its header. They must not be kept, so the
  // buffer stays at the 144 bytes of the good packet.
  bad.resize(bad.size() + 50, 1);
  EXPECT_FALSE(reader.Feed(bad.data(), bad.size()));
  EXPECT_TRUE(reader.Failed());
  // The packet completed before the bad header still comes out; nothing of
  // the bad one is kept.
  EXPECT_EQ(reader.Buffered(), ok.size());
  DwexFrameReader::Frame f;
  ASSERT_TRUE(reader.Next(f));
  EXPECT_EQ(f.body.size(), 100u);
  EXPECT_FALSE(reader.Next(f));
  EXPECT_EQ(reader.Buffered(), 0u);
  // Failure is final: even a well-formed packet is refused afterwards, because the place where the
  // next header starts is no longer known.
  EXPECT_FALSE(reader.Feed(ok.data(), ok.size()));
  EXPECT_FALSE(reader.Next(f));

  DwexFrameReader huge;
  // The header alone is enough for the refusal; no body byte has to arrive.
  const std::vector<std::uint8_t> maxed = HeaderBytes(3, 0x1037, 0xFFFFFFFFu);
  EXPECT_FALSE(huge.Feed(maxed.data(), maxed.size()));
}

// Good packets, a header with an oversized length, another good packet, all
// in one piece: the packets before the bad header come out in order, the one
// after it never does.
TEST(DwexFrameReaderTest, BadHeaderAmongGoodOnesEndsTheStreamThere) {
  std::vector<std::uint8_t> stream = Stream();
  // Declares 0x00100000, one more than the limit of 0x000FFFFF given to the reader below.
  const std::vector<std::uint8_t> bad = Bytes().Raw(HeaderBytes(4, 0x1012, 0x00100000)).Hex("00 00 00 00").Get();
  const std::vector<std::uint8_t> after = Bytes().Raw(HeaderBytes(5, 0x1012, 4)).Hex("00 00 00 00").Get();
  stream.insert(stream.end(), bad.begin(), bad.end());
  stream.insert(stream.end(), after.begin(), after.end());
  DwexFrameReader reader(0x000FFFFF);
  // Lengths are checked while feeding, before Next is called, so Feed reports the failure although
  // three whole packets are waiting in front of the bad header.
  EXPECT_FALSE(reader.Feed(stream.data(), stream.size()));
  ExpectThreePackets(Drain(reader));
  EXPECT_EQ(reader.Buffered(), 0u);
}

TEST(DwexFrameReaderTest, KeepsOnlyThePacketBeingReceived) {
  DwexFrameReader reader;
  const std::vector<std::uint8_t> head = HeaderBytes(1, 0x1037, 1000);
  // One byte short of a header: the body length is not known yet, so the missing count is 0. A
  // zero can therefore mean either an unfinished header or a finished body.
  ASSERT_TRUE(reader.Feed(head.data(), 43));
  EXPECT_EQ(reader.MissingOfBody(), 0u);
  ASSERT_TRUE(reader.Feed(head.data() + 43, 1));
  EXPECT_EQ(reader.MissingOfBody(), 1000u);
  const std::vector<std::uint8_t> part(500, 0);
  ASSERT_TRUE(reader.Feed(part.data(), part.size()));
  DwexFrameReader::Frame f;
  EXPECT_FALSE(reader.Next(f));
  // The 44 header bytes stay buffered with the 500 body bytes until the packet is complete.
  EXPECT_EQ(reader.Buffered(), 544u);
  EXPECT_EQ(reader.MissingOfBody(), 500u);
  ASSERT_TRUE(reader.Feed(part.data(), part.size()));
  EXPECT_EQ(reader.MissingOfBody(), 0u);
  ASSERT_TRUE(reader.Next(f));
  EXPECT_EQ(f.body.size(), 1000u);
}

}  // namespace
