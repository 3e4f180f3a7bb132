/*
 * Checks how RTP dumps are recorded, read back, found by file name and replayed in time. One
 * hand-written file of three packets serves as the common reference: the recorder has to produce
 * it byte for byte, the reader has to parse it and the replay has to deliver it at 0, 40 and 80
 * ms. Time comes from the tests, through a lambda for the recorder and a stepped platform clock
 * for the replay, so the expected times are exact. A replay leaves its results in an Events object
 * that is examined once the core is gone.
 */
#include "vexa/transport/rtp_dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/clock/clock.h"
#include "tests/support/hex_bytes.h"
#include "tests/support/temp_data_root.h"
#include "tests/support/temp_folder.h"
#include "vexa/transport/replay_core.h"

namespace vexa::transport {
namespace {

using velkin_test::Bytes;
using velkin_test::Hex;

// Gives an empty result for an empty file and also for one that cannot be opened.
Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Creates or replaces the file, but the folder must already exist. Empty bytes make an empty file,
// which is enough where just the name is searched.
void WriteFile(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// "#!rtpplay1.0 0.0.0.0/0\n"
const char kLine[] = "23 21 72 74 70 70 6C 61 79 31 2E 30 20 30 2E 30 2E 30 2E 30 2F 30 0A ";

// A 12-byte RTP header with sequence 1 and timestamp 0xA0 = 160, then two payload bytes, 14 in
// all. The next packet has sequence 2, timestamp 0x140 = 320 and one payload byte, 13 in all.
const Bytes kRtp1 = Hex("80 00 00 01 00 00 00 A0 11 22 33 44 AA BB");
const Bytes kRtp2 = Hex("80 00 00 02 00 00 01 40 11 22 33 44 CC");
// The second byte, 0xC8 = 200, is the RTCP packet type of a sender report.
const Bytes kSr = Hex("80 C8 00 06 11 22 33 44");

// Three packets (two RTP, one sender report) at 0, 40 and 80 ms; the file
// started at 5.250 s.
Bytes ThreePacketFile() {
  // The 16-byte header starts with 5 seconds and 0x0003D090 = 250000 microseconds. A record opens
  // with its total length, the packet length and the offset in ms: 0x16 = 22 is 8 + 14, and 0x28
  // is 40. The sender report has packet length 0, which marks it as RTCP, and total length 0x10 =
  // 8 + 8.
  return Hex(std::string(kLine) +
             "00 00 00 05  00 03 D0 90  00 00 00 00  00 00  00 00"
             "00 16 00 0E  00 00 00 00  80 00 00 01 00 00 00 A0 11 22 33 44 AA BB"
             "00 15 00 0D  00 00 00 28  80 00 00 02 00 00 01 40 11 22 33 44 CC"
             "00 10 00 00  00 00 00 50  80 C8 00 06 11 22 33 44");
}

TEST(RtpDump, RecordedCaptureEqualsTheHandWrittenFile) {
  velkin_test::TempDataRoot root;
  // The recorder reads this through a reference, so adding 40 moves its clock. 5250 ms becomes the
  // 5 s and 250000 µs of the header, and records store the difference from it.
  std::uint32_t now = 5250;
  const std::filesystem::path dir = root.Root() / "dumps";
  std::array<std::string, 6> names;
  for (int i = 0; i < 6; ++i) names[static_cast<std::size_t>(i)] = (dir / ("slot" + std::to_string(i))).string();
  {
    // The inner block ends the recorder's life before the files are read, so what it wrote has
    // reached them.
    RtpDumpRecorder recorder(names, [&] { return now; });
    recorder.Record(PacketRecorder::Slot::In, "audio_rtp", kRtp1.data(), kRtp1.size());
    now += 40;
    recorder.Record(PacketRecorder::Slot::In, "audio_rtp", kRtp2.data(), kRtp2.size());
    now += 40;
    // RTCP goes into the same file as the RTP of its medium; only the zero packet length tells
    // them apart.
    recorder.Record(PacketRecorder::Slot::In, "audio_rtcp", kSr.data(), kSr.size());
    // Video sent goes to slot 5; nothing reaches the others.
    recorder.Record(PacketRecorder::Slot::Sent, "video_rtcp", kSr.data(), kSr.size());
  }
  EXPECT_EQ(ReadFile(dir / "slot0"), ThreePacketFile());
  // No line or header is written for a slot that got no packet.
  for (int i : {1, 2, 3, 4}) EXPECT_TRUE(ReadFile(dir / ("slot" + std::to_string(i))).empty()) << i;
  // The text line, the file header and one record, which is 8 bytes of record header plus the
  // 8-byte report: 55 bytes.
  EXPECT_EQ(ReadFile(dir / "slot5").size(), 23u + 16u + 16u);
  // Owner read and write are the only bits set, so group and others have no access to recorded
  // calls.
  EXPECT_EQ(std::filesystem::status(dir / "slot0").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(RtpDump, OneConfiguredNameGivesSixDefaultFiles) {
  velkin_test::TempDataRoot root;
  TransportParams params;
  params.rtpDumpMode = 1;
  // A single configured name is not used at all: the six names are then built from logPref, as the
  // last check confirms.
  params.dumpFiles[0] = "mine.rtp";
  params.logPref = "2013.05.01_10.00";
  const auto names = RtpDumpRecorder::FileNames(params);
  RtpDumpRecorder recorder(names);
  const std::filesystem::path temp = platform::storage::TemporaryFolderPath();
  const char* expected[6] = {"_audio_in.rtp",  "_video_in.rtp",      "_audio_out.rtp",
                             "_video_out.rtp", "_audio_outsent.rtp", "_video_outsent.rtp"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(recorder.HasWriter(i)) << i;
    EXPECT_TRUE(std::filesystem::exists(temp / (params.logPref + expected[i]))) << expected[i];
  }
  EXPECT_FALSE(std::filesystem::exists(temp / "mine.rtp"));
}

std::vector<RtpDumpPacket> ReadAll(const Bytes& file, bool* firstFailed = nullptr) {
  // Presents the bytes as a stream. The const_cast is sound because mode "rb" does not write to
  // the buffer.
  std::FILE* f = ::fmemopen(const_cast<std::uint8_t*>(file.data()), file.size(), "rb");
  RtpDumpReader reader(f);
  std::vector<RtpDumpPacket> out;
  RtpDumpPacket p;
  while (reader.ReadPacket(p)) out.push_back(p);
  if (firstFailed != nullptr) *firstFailed = out.empty();
  std::fclose(f);
  return out;
}

TEST(RtpDump, ReaderBounds) {
  const Bytes good = ThreePacketFile();
  ASSERT_EQ(ReadAll(good).size(), 3u);
  EXPECT_EQ(ReadAll(good)[2].data, kSr);
  EXPECT_TRUE(ReadAll(good)[2].rtcp);
  EXPECT_EQ(ReadAll(good)[1].elapsedMs, 40u);

  // A 3000-byte record between the first and second packet: skipped whole.
  Bytes longRecord(good.begin(), good.begin() + 23 + 16 + 22);
  // Total length 0x0BC0 = 3008 and packet length 0x0BB8 = 3000, so the record is consistent in
  // itself and is skipped for its size alone.
  const Bytes head = Hex("0B C0 0B B8 00 00 00 10");
  longRecord.insert(longRecord.end(), head.begin(), head.end());
  longRecord.insert(longRecord.end(), 3000, 0x80);
  longRecord.insert(longRecord.end(), good.begin() + 23 + 16 + 22, good.end());
  // Still three: the reader must consume all 3000 bytes to land exactly on the second packet's
  // record.
  EXPECT_EQ(ReadAll(longRecord).size(), 3u);

  // A length that passes the end: the packets before it, then the end.
  Bytes pastEnd(good.begin(), good.begin() + 23 + 16 + 22);
  // The lengths agree, 0x0100 = 256 and 0x00F8 = 248 with 8 bytes of record header, but just two
  // of the 248 packet bytes follow.
  const Bytes bad = Hex("01 00 00 F8 00 00 00 10 80 00");
  pastEnd.insert(pastEnd.end(), bad.begin(), bad.end());
  EXPECT_EQ(ReadAll(pastEnd).size(), 1u);

  struct Case {
    const char* what;
    Bytes file;
  } noReplay[] = {
      {"truncated header", Bytes(good.begin(), good.begin() + 23 + 10)},
      {"no line", Bytes(good.begin() + 23, good.end())},
      {"empty", Bytes()},
      {"record length under 8", Hex(std::string(kLine) + "00000000 00000000 00000000 00000000 0004 0000 00000000")},
  };
  for (const Case& c : noReplay) EXPECT_TRUE(ReadAll(c.file).empty()) << c.what;
}

TEST(RtpDump, SearchKeysPickThePartsExamples) {
  EXPECT_LT(ReplaySearchKey(2013, 5, 1, 10, 0), ReplaySearchKey(2013, 6, 1, 9, 0));
  // The key does not follow the calendar: 1 July sorts before 15 June. The pair with the smaller
  // key wins, so the second case below picks July.
  EXPECT_LT(ReplaySearchKey(2013, 7, 1, 10, 0), ReplaySearchKey(2013, 6, 15, 10, 0));
  struct Case {
    const char* first;
    const char* second;
    const char* winner;
  } cases[] = {{"2013.05.01_10.00", "2013.06.01_09.00", "2013.05.01_10.00"},
               {"2013.06.15_10.00", "2013.07.01_10.00", "2013.07.01_10.00"}};
  for (const Case& c : cases) {
    // A fresh folder for each case keeps the first case's files out of the second search.
    velkin_test::TempDataRoot root;
    const std::filesystem::path dir = root.Root() / "search";
    std::filesystem::create_directories(dir);
    for (const char* stamp : {c.first, c.second}) {
      for (const char* medium : {"_audio_in.rtp", "_video_in.rtp"}) WriteFile(dir / (std::string(stamp) + medium), {});
    }
    // An incomplete pair with a smaller key is not a candidate.
    WriteFile(dir / "2000.01.01_00.00_audio_in.rtp", {});
    std::string audio, video;
    ASSERT_TRUE(FindReplayPair(dir.string(), "_in.rtp", audio, video));
    EXPECT_EQ(std::filesystem::path(audio).filename(), std::string(c.winner) + "_audio_in.rtp");
    EXPECT_EQ(std::filesystem::path(video).filename(), std::string(c.winner) + "_video_in.rtp");
  }
}

TEST(RtpDump, ModeThreeSearchesOutFiles) {
  velkin_test::TempDataRoot root;
  const std::filesystem::path temp = platform::storage::TemporaryFolderPath();
  // The two directions carry different dates, so a search in the wrong direction would show up in
  // the file name.
  for (const char* name : {"2013.05.01_10.00_audio_out.rtp", "2013.05.01_10.00_video_out.rtp",
                           "2012.01.01_10.00_audio_in.rtp", "2012.01.01_10.00_video_in.rtp"}) {
    WriteFile(temp / name, {});
  }
  TransportParams params;
  params.rtpDumpMode = 3;
  // The files are already chosen when the constructor returns, so the test does not need to
  // connect.
  JTransportFromFile core("t", params);
  EXPECT_EQ(std::filesystem::path(core.AudioFile()).filename(), "2013.05.01_10.00_audio_out.rtp");
  EXPECT_EQ(std::filesystem::path(core.VideoFile()).filename(), "2013.05.01_10.00_video_out.rtp");
  params.rtpDumpMode = 2;
  JTransportFromFile two("t", params);
  EXPECT_EQ(std::filesystem::path(two.AudioFile()).filename(), "2012.01.01_10.00_audio_in.rtp");
}

// What the replay raises, each event at the test clock's reading.
class Events final : public ICoreEvents {
 public:
  struct Got {
    std::uint64_t atMs;
    std::string channel;
    Bytes bytes;
  };
  void ChannelState(const std::string&, bool) override {}
  void ReplayActive(bool) override { ++active; }
  // Called from the replay's threads, hence the lock. The bytes are copied, and the time is exact
  // because the test clock stands still while the threads work.
  void PacketReceived(const std::string& channel, const std::uint8_t* data, std::size_t length) override {
    std::lock_guard<std::mutex> g(lock);
    packets.push_back({platform::Clock::TickCount64(), channel, Bytes(data, data + length)});
  }
  void RouteChanged(const std::string&, bool, const std::string&, const std::string&) override {}
  // Index 0 collects the audio ends and index 1 the video ends.
  void ReplayEnded(bool isVideo) override {
    std::lock_guard<std::mutex> g(lock);
    ended[isVideo ? 1 : 0].push_back(platform::Clock::TickCount64());
  }
  void ReplayStarted(bool isVideo, std::uint32_t first) override {
    std::lock_guard<std::mutex> g(lock);
    started.emplace_back(isVideo, first);
  }
  std::mutex lock;
  std::vector<Got> packets;
  std::vector<std::pair<bool, std::uint32_t>> started;
  std::vector<std::uint64_t> ended[2];
  std::atomic<int> active{0};
};

// Replays `audio` (the video file is missing) against the test clock: the
// clock stands still while both threads run what is due, then moves on by
// one millisecond, for `ms` milliseconds. Event times are relative to
// Connect.
struct ClockedReplay {
  ClockedReplay(const Bytes& audio, int ms) {
    velkin_test::TempDataRoot root;
    std::filesystem::create_directories(root.Root());
    const std::filesystem::path file = root.Root() / "a.rtp";
    WriteFile(file, audio);
    TransportParams params;
    params.rtpDumpMode = 2;
    params.dumpFiles[0] = file.string();
    params.dumpFiles[1] = (root.Root() / "missing.rtp").string();
    // Declared before the core and so destroyed after it, which keeps the test clock in force for
    // as long as the replay runs.
    platform::ScopedTestClock clock(platform::Clock::UnixSecondsToTicks(1700000000));
    JTransportFromFile core("t", params);
    core.SetEvents(&events);
    EXPECT_TRUE(core.CreateChannel("audio_rtp"));
    EXPECT_TRUE(core.CreateChannel("audio_rtcp"));
    // Refused because its file is missing, while "data" is not a replayed channel at all.
    EXPECT_FALSE(core.CreateChannel("video_rtp"));
    EXPECT_FALSE(core.CreateChannel("data"));
    // A replay sends nothing, so the answer is 0 and not the packet's length.
    EXPECT_EQ(core.SendPkt(kRtp1.data(), kRtp1.size(), "audio_rtp"), 0);
    const std::uint64_t start = platform::Clock::TickCount64();
    core.Connect();
    for (int i = 0; i <= ms; ++i) {
      // Settling comes before the clock moves, so what is due at offset 0 is seen at 0 and not at
      // 1. After the last step the clock stands at ms + 1, and one more settle runs what is due
      // then.
      core.SettleForTest();
      platform::Clock::AdvanceForTest(platform::Clock::kTicksPerMillisecond);
    }
    core.SettleForTest();
    // The core still exists at this point, so the lists are changed under the lock.
    std::lock_guard<std::mutex> g(events.lock);
    for (Events::Got& p : events.packets) p.atMs -= start;
    for (auto& medium : events.ended) {
      for (std::uint64_t& at : medium) at -= start;
      // Sorted so that the comparison does not depend on which slot reported its end first.
      std::sort(medium.begin(), medium.end());
    }
  }
  Events events;
};

TEST(RtpDump, ThreePacketsReplayAtTheirOffsetsThenSixteenEnds) {
  ClockedReplay replay(ThreePacketFile(), 500);
  const Events& e = replay.events;
  ASSERT_EQ(e.started.size(), 1u);
  // false stands for audio, and 5250 is the start time from the file header in ms: 5 * 1000 + 250.
  EXPECT_EQ(e.started[0], std::make_pair(false, 5250u));
  EXPECT_EQ(e.active.load(), 1);
  ASSERT_EQ(e.packets.size(), 3u);
  const std::uint64_t at[3] = {0, 40, 80};
  const char* channels[3] = {"audio_rtp", "audio_rtp", "audio_rtcp"};
  const Bytes* bytes[3] = {&kRtp1, &kRtp2, &kSr};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(e.packets[i].atMs, at[i]) << i;
    EXPECT_EQ(e.packets[i].channel, channels[i]) << i;
    EXPECT_EQ(e.packets[i].bytes, *bytes[i]) << i;
  }
  // Slots that got no packet end at once; a delivered slot whose next read
  // fails ends 200 ms after its packet. The missing video file ends all 16.
  std::vector<std::uint64_t> audioEnds(13, 0);
  // The packets went out at 0, 40 and 80 ms, and 200 ms on top gives these three. Together with
  // the 13 zeros that makes one end for each of the 16 slots.
  audioEnds.insert(audioEnds.end(), {200, 240, 280});
  EXPECT_EQ(e.ended[0], audioEnds);
  EXPECT_EQ(e.ended[1], std::vector<std::uint64_t>(16, 0));
}

// Twenty packets 10 ms apart: the last four are read into slots as the first
// ones are delivered, and keep the recorded spacing.
TEST(RtpDump, RefilledSlotsKeepTheRecordedOffsets) {
  velkin_test::TempFolder folder;
  const std::filesystem::path path = folder.Path() / "twenty.rtp";
  {
    std::uint32_t now = 7000;
    RtpDumpWriter writer(std::fopen(path.c_str(), "wbe"), [&] { return now; });
    // The packet number is also the last byte of its four, so the check below can tell which
    // packet arrived. The clock moves 10 ms after each write.
    for (std::uint8_t i = 0; i < 20; ++i, now += 10) {
      const Bytes p = {0x80, 0x00, 0x00, i};
      ASSERT_TRUE(writer.WritePacket(p.data(), p.size()));
    }
  }
  // 700 ms is ample: the last packet is due at 190 ms, and its slot ends 200 ms later, at 390.
  ClockedReplay replay(ReadFile(path), 700);
  const Events& e = replay.events;
  ASSERT_EQ(e.packets.size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) {
    // Packets 16 to 19, due at 160 to 190 ms, travel in slots that were used before. Timing them
    // from the refill instead of the recording would shift them.
    EXPECT_EQ(e.packets[i].atMs, 10 * i) << i;
    EXPECT_EQ(e.packets[i].bytes.back(), i) << i;
  }
  // The ends follow the slots and not the packets: 16 for twenty packets, and also 16 for the
  // missing video file.
  EXPECT_EQ(e.ended[0].size(), 16u);
  EXPECT_EQ(e.ended[1].size(), 16u);
}

}  // namespace
}  // namespace vexa::transport
