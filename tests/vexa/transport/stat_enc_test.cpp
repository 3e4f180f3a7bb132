/*
 * Feeds hand-built channel records to StatEnc and compares what it emits with records written out
 * in hex. Encoder collects everything the SignalStat signal delivers, so a test calls Encode,
 * checks the emissions, and destroys the encoder where it needs the batched samples flushed. Apart
 * from the hello, a single byte 01, an emission starts with its total length, low byte first and
 * counting itself, then a type byte and the time in milliseconds, high byte first.
 */
#include "vexa/transport/stats/stat_enc.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/hex_bytes.h"

namespace vexa::transport::stats {
namespace {

using velkin_test::Bytes;
using velkin_test::Hex;

struct Emitted {
  StatEnc::StatType type;
  Bytes bytes;
};

struct Encoder {
  Encoder() : enc(std::make_unique<StatEnc>()) {
    // The slot captures this, so an Encoder must stay where it was built. The bytes are copied
    // because the tests compare them after the callback has returned.
    enc->SignalStat.connect([this](StatEnc::StatType type, const char* data, int length) {
      out.push_back({type, Bytes(data, data + length)});
    });
  }
  std::vector<Emitted> out;  // outlives the encoder, which flushes into it
  std::unique_ptr<StatEnc> enc;
};

// Sent goes into groups[0] and received into groups[2]; in the sample bytes below, received comes
// first.
ChannelRecord Channel(const std::string& name, float sent = 0, float received = 0) {
  ChannelRecord r;
  r.name = name;
  r.groups[0].rate = sent;
  r.groups[2].rate = received;
  return r;
}

TEST(StatEnc, FirstEncodeGivesHelloTableAndFullSample) {
  Encoder e;
  ExtraRecord extra;
  extra.extra0 = 0x1234;
  extra.extra1 = 7;
  extra.counter0 = 8000;
  e.enc->Encode(1000, {Channel("audio_rtp", 2.0f, 1.0f), Channel("video_rtp", 0.0f, 0.5f)}, extra);
  ASSERT_EQ(e.out.size(), 2u);
  EXPECT_EQ(e.out[0].type, StatEnc::kStatControl);
  EXPECT_EQ(e.out[0].bytes, Hex("01"));
  EXPECT_EQ(e.out[1].type, StatEnc::kStatControl);
  EXPECT_EQ(e.out[1].bytes, Hex("1C 00  01  00 00 03 E8  02"
                                "09 61 75 64 69 6F 5F 72 74 70"    // audio_rtp
                                "09 76 69 64 65 6F 5F 72 74 70"));  // video_rtp
  e.enc.reset();  // the destructor flushes the batch
  ASSERT_EQ(e.out.size(), 3u);
  EXPECT_EQ(e.out[2].type, StatEnc::kStatSamples);
  // 2A 00 is 42 = 2 + 1 + 4 + 1 + 2 + 32. Of extra0 0x1234 only the low byte 34 is kept, and
  // extra1 gives 07. The floats are audio received 1.0 and sent 2.0, video received 0.5 and sent
  // 0, then counter0, whose 8000 comes out as 1.0, and three zeros.
  EXPECT_EQ(e.out[2].bytes, Hex("2A 00  03  00 00 03 E8  0A  34 07"
                                "3F 80 00 00  40 00 00 00  3F 00 00 00  00 00 00 00"
                                "3F 80 00 00  00 00 00 00  00 00 00 00  00 00 00 00"));
}

TEST(StatEnc, CandidateRecordListsChangedChannelsOnly) {
  Encoder e;
  ChannelRecord audio = Channel("audio_rtp");
  audio.local.type = "local";
  audio.local.protocol = "udp";
  audio.local.networkName = "lo";
  audio.local.address = 0x7F000001;
  audio.local.port = 5000;
  audio.local.generation = 2;
  e.enc->Encode(7, {audio, Channel("audio_rtcp")}, {});
  ASSERT_EQ(e.out.size(), 3u);
  // 0x36 is 54: 8 bytes of header, 10 of name, 23 for the local candidate and 13 for the remote
  // one, which is written as zeros although it was left unset.
  EXPECT_EQ(e.out[2].bytes, Hex("36 00  02  00 00 00 07  01"
                                "09 61 75 64 69 6F 5F 72 74 70"
                                "05 6C 6F 63 61 6C  03 75 64 70  02 6C 6F  7F 00 00 01  13 88  00 00 00 02"
                                "00 00 00  00 00 00 00  00 00  00 00 00 00"));
  // Unchanged pair, or a change of preference or network name alone: nothing.
  audio.local.preference = 0.5f;
  audio.local.networkName = "eth0";
  e.enc->Encode(207, {audio, Channel("audio_rtcp")}, {});
  EXPECT_EQ(e.out.size(), 3u);
  // No "video_rtp": no sample, so nothing left to flush.
  e.enc.reset();
  EXPECT_EQ(e.out.size(), 3u);
}

TEST(StatEnc, QuantiserAndReconstruction) {
  // A code is a sign bit and a 7-bit magnitude: 1.0 gives 18 (0x12) and -1.0 gives 0x92. Large
  // values saturate at magnitude 127, and 0.001 is too small to leave 0.
  struct Case {
    float x;
    std::uint8_t code;
  } cases[] = {{0.0f, 0x00}, {1.0f, 18}, {-1.0f, 0x92}, {128.0f, 0x7F}, {1e6f, 0x7F}, {-1e6f, 0xFF}, {0.001f, 0x00}};
  for (const Case& c : cases) EXPECT_EQ(StatEnc::Quantize(c.x), c.code) << c.x;
  EXPECT_NEAR(StatEnc::Reconstruct(0.0f, 18), 0.989f, 0.001f);
  EXPECT_FLOAT_EQ(StatEnc::Reconstruct(0.0f, 0x7F), 127.0f);
  // Held at 0 from below.
  EXPECT_EQ(StatEnc::Reconstruct(0.5f, 0x92), 0.0f);
}

TEST(StatEnc, DeltaSamplesFollowTheReconstructedReference) {
  Encoder e;
  ExtraRecord extra;
  extra.extra0 = 5;
  e.enc->Encode(1000, {Channel("audio_rtp"), Channel("video_rtp")}, extra);
  extra.extra0 = 3;  // -2 mod 256
  extra.extra1 = 1;
  e.enc->Encode(71000, {Channel("audio_rtp", 0.0f, 1.0f), Channel("video_rtp")}, extra);
  // The reference is now ~0.989, not 1.0: the same value again costs code 0.
  e.enc->Encode(71200, {Channel("audio_rtp", 0.0f, 1.0f), Channel("video_rtp")}, extra);
  e.enc.reset();
  ASSERT_EQ(e.out.size(), 3u);
  const Bytes& batch = e.out[2].bytes;
  ASSERT_EQ(batch.size(), 42u + 24u);
  EXPECT_EQ(Bytes(batch.begin(), batch.begin() + 2), Hex("42 00"));
  // 70000 ms gap: dt = 4464; the next dt counts from refTime + 4464.
  EXPECT_EQ(Bytes(batch.begin() + 42, batch.end()), Hex("11 70 FE 01 12 00 00 00 00 00 00 00"
                                                        "00 C8 00 00 00 00 00 00 00 00 00 00"));
}

TEST(StatEnc, RenamedChannelSendsTheTableAtTheNextCall) {
  Encoder e;
  e.enc->Encode(0, {Channel("audio_rtp"), Channel("video_rtp")}, {});
  ASSERT_EQ(e.out.size(), 2u);
  // The changed name list emits nothing yet, and without "video_rtp" this call adds no sample, so
  // the batch stays at 42 bytes.
  e.enc->Encode(200, {Channel("audio_rtp"), Channel("audio_rtcp")}, {});
  EXPECT_EQ(e.out.size(), 2u);
  e.enc->Encode(400, {Channel("audio_rtp"), Channel("audio_rtcp")}, {});
  // The batch (one full sample) goes first, then the table.
  ASSERT_EQ(e.out.size(), 4u);
  EXPECT_EQ(e.out[2].type, StatEnc::kStatSamples);
  EXPECT_EQ(e.out[2].bytes.size(), 42u);
  EXPECT_EQ(e.out[3].bytes, Hex("1D 00 01 00 00 01 90 02"
                                "09 61 75 64 69 6F 5F 72 74 70"
                                "0A 61 75 64 69 6F 5F 72 74 63 70"));
}

TEST(StatEnc, BatchFlushedPast2048BytesAndLongNamesCut) {
  Encoder e;
  const std::vector<ChannelRecord> channels = {Channel("audio_rtp"), Channel("video_rtp")};
  // One full sample of 42 bytes and 168 deltas of 12 make 2058. The batch stood at 2046 before the
  // last of them, so only the 169th call takes it past 2048. The 170th call sends it, without its
  // own sample.
  for (std::uint32_t i = 0; i < 169; ++i) e.enc->Encode(i * 200, channels, {});
  ASSERT_EQ(e.out.size(), 2u);
  e.enc->Encode(169 * 200, channels, {});
  ASSERT_EQ(e.out.size(), 3u);
  EXPECT_EQ(e.out[2].bytes.size(), 2058u);
  EXPECT_EQ(e.out[2].bytes[0], 2058 & 0xFF);
  EXPECT_EQ(e.out[2].bytes[1], 2058 >> 8);

  Encoder longName;
  longName.enc->Encode(0, {Channel(std::string(300, 'x'))}, {});
  ASSERT_EQ(longName.out.size(), 2u);
  ASSERT_EQ(longName.out[1].bytes.size(), 8u + 1u + 255u);
  // The name length has one byte, so 300 characters are cut to the 255 it can express.
  EXPECT_EQ(longName.out[1].bytes[8], 255);
}

}  // namespace
}  // namespace vexa::transport::stats
