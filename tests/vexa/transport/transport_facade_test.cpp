/*
 * Tests the JTransport facade, mostly on top of a RecordingCore that the test hands in; in the
 * dump mode test the facade picks its core itself. Calls go down from the test through the facade
 * and are counted in the recorder. Events go up through the ICoreEvents pointer registered with
 * the core and end in Packets, by channel name, or in Notes. MapLookup supplies the debug keys
 * that choose modes and files. The statistics tests also run the hub, whose thread calls back into
 * the test's own variables, so locking and the order of declaration matter there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "platform/core/string.h"
#include "platform/storage/application_data.h"
#include "tests/support/temp_data_root.h"
#include "tests/vexa/transport/loopback_client.h"
#include "vexa/transport/transport.h"
#include "vexa/transport/transport_info.h"

namespace vexa::transport {
namespace {

// A core that only records what the facade asks and raises what the test says.
class RecordingCore final : public IJTransport {
 public:
  void ReceiveMsg(const std::string& text) override { received.push_back(text); }
  // insert().second is false for a name already present, so a second CreateChannel with the same
  // name is refused.
  bool CreateChannel(const std::string& name) override { return names.insert(name).second; }
  void DestroyChannel(const std::string&) override {}
  void SetMsgSink(ISendMsg*) override {}
  void Connect() override { ++connects; }
  void ClearMsgSink() override { ++clears; }
  // Reports the whole length as sent, so a test can tell a result passed up from here from one the
  // facade returned by itself.
  int SendPkt(const std::uint8_t*, std::size_t length, const std::string&) override {
    ++sends;
    return static_cast<int>(length);
  }
  void SetEvents(ICoreEvents* e) override { events = e; }

  // Filled in while the JTransport is constructed, so a test can raise events as soon as it has
  // its facade.
  ICoreEvents* events = nullptr;
  std::set<std::string> names;
  std::vector<std::string> received;
  int connects = 0, clears = 0, sends = 0;
};

struct Notes final : IReceiveNtf {
  void ReceiveNtf(int code, const Notification& data) override { got.emplace_back(code, data); }
  std::vector<std::pair<int, Notification>> got;
};

// Keeps a copy made with the explicit length, so zero bytes in a packet are preserved and the
// entry does not depend on the caller's buffer.
struct Packets final : IReceivePkt {
  void ReceivePkt(const std::uint8_t* data, std::size_t length, const std::string& channel) override {
    got.emplace_back(channel, std::string(reinterpret_cast<const char*>(data), length));
  }
  std::vector<std::pair<std::string, std::string>> got;
};

// Both lookups capture their own copy of the map, so the result can outlive the argument. A
// missing key gives nullopt for text and the caller's default for an integer.
DebugLookup MapLookup(std::map<std::string, std::string> values) {
  DebugLookup d;
  d.text = [values](const char* key) -> std::optional<std::string> {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
  d.integer = [values](const char* key, std::int32_t def) {
    auto it = values.find(key);
    // stoi throws on text that is not a number, so a key that is read as an integer needs digits
    // in the map.
    return it == values.end() ? def : std::stoi(it->second);
  };
  return d;
}

struct Facade {
  explicit Facade(const std::map<std::string, std::string>& debug = {}) {
    auto c = std::make_unique<RecordingCore>();
    // The raw pointer is taken before the move, since c is null afterwards. It is valid only as
    // long as the transport that now owns the core.
    core = c.get();
    transport = std::make_unique<JTransport>(params, MapLookup(debug), std::move(c));
  }
  // Declared before transport, so it is destroyed after it.
  TransportParams params;
  RecordingCore* core = nullptr;
  std::unique_ptr<JTransport> transport;
};

// No core is passed to this constructor, so the transport must choose one from rtpDumpMode. Only
// 2, 3 and 4 give the replay core; 5, just past that range, gives the ordinary one.
TEST(TransportFacade, DumpModeChoosesTheCore) {
  struct Case {
    const char* mode;
    bool replay;
  } cases[] = {{"0", false}, {"1", false}, {"2", true}, {"3", true}, {"4", true}, {"5", false}};
  velkin_test::TempDataRoot root;  // mode 1 opens its dump files in the temporary folder
  for (const Case& c : cases) {
    TransportParams params;
    params.stunServer.clear();
    params.testLoopbackOnly = true;
    JTransport t("", params, MapLookup({{"rtpDumpMode", c.mode}}));
    EXPECT_EQ(t.IsReplayCore(), c.replay) << c.mode;
  }
}

TEST(TransportFacade, DebugKeysReadInOrderAndPresetModesKept) {
  TransportParams params;
  // Zero counts as a value already set, so the "1" in the map below must not replace it.
  params.logMode = 0;
  ReadTransportDebugSettings(params, MapLookup({{"logPath", "/x"},
                                                {"logPref", "p"},
                                                {"rtpDumpMode", "2"},
                                                {"rtpReadAudio", "a.rtp"},
                                                {"rtpReadVideo", "v.rtp"},
                                                {"rtpWriteAudioIn", "no"},
                                                {"logMode", "1"}}));
  EXPECT_EQ(params.logPath, "/x");
  EXPECT_EQ(params.logPref, "p");
  // The map has no key for the dump path, so this is the default.
  EXPECT_EQ(params.rtpDumpPath, "C:");
  EXPECT_EQ(params.rtpDumpMode, 2);
  EXPECT_EQ(params.dumpFiles[0], "a.rtp");
  EXPECT_EQ(params.dumpFiles[1], "v.rtp");
  // Mode 2 takes the two read names but not the write name "no"; the slot stays empty.
  EXPECT_EQ(params.dumpFiles[2], "");
  EXPECT_EQ(params.logMode, 0);  // preset: not read again

  TransportParams preset;
  // The same rule for the dump mode: a preset 0 wins over the "3" in the map.
  preset.rtpDumpMode = 0;
  ReadTransportDebugSettings(preset, MapLookup({{"rtpDumpMode", "3"}}));
  EXPECT_EQ(preset.rtpDumpMode, 0);

  TransportParams writing;
  // Mode 1 does take the write names. logMode is neither preset nor in the map here and ends as 0.
  ReadTransportDebugSettings(writing, MapLookup({{"rtpDumpMode", "1"}, {"rtpWriteVideoSent", "vs"}}));
  EXPECT_EQ(writing.dumpFiles[5], "vs");
  EXPECT_EQ(writing.logMode, 0);
}

TEST(TransportFacade, PacketPathsAndChannels) {
  Facade f;
  Packets audio;
  EXPECT_TRUE(f.transport->AddChannel("audio_rtp", &audio));
  EXPECT_FALSE(f.transport->AddChannel("audio_rtp", &audio));  // the core refuses: nothing changes
  const std::uint8_t bytes[3] = {1, 2, 3};
  // An empty packet is answered with 0 by the facade itself, which the unchanged send count
  // proves; the core would have counted it.
  EXPECT_EQ(f.transport->SendPkt(bytes, 0, "audio_rtp"), 0);
  EXPECT_EQ(f.core->sends, 0);
  EXPECT_EQ(f.transport->SendPkt(bytes, 3, "audio_rtp"), 3);
  f.transport->ReceiveMsg("text");
  EXPECT_EQ(f.core->received, std::vector<std::string>{"text"});

  f.core->events->PacketReceived("audio_rtp", bytes, 3);
  f.core->events->PacketReceived("video_rtp", bytes, 3);  // no entry: dropped
  ASSERT_EQ(audio.got.size(), 1u);
  EXPECT_EQ(audio.got[0].first, "audio_rtp");
  // The length is given explicitly, so the comparison covers exactly the three payload bytes.
  EXPECT_EQ(audio.got[0].second, std::string("\1\2\3", 3));
}

TEST(TransportFacade, NotificationsAndStop) {
  Facade f;
  Notes notes;
  f.transport->SetNotifyTarget(&notes);
  ICoreEvents* e = f.core->events;
  e->ChannelState("audio_rtp", true);
  e->ChannelState("audio_rtcp", false);
  e->RouteChanged("", true, "local", "local");           // no channel: nothing
  e->RouteChanged("audio_rtp", false, "local", "local");  // not writable: nothing
  e->RouteChanged("audio_rtp", true, "relay", "local");
  e->ReplayActive(true);
  e->ReplayStarted(true, 1234);
  e->ReplayEnded(false);
  // Eight events leave six notes, because two of the route events are filtered out. The codes
  // arrive in the order 0, 2, 0, 1, 4, 5.
  ASSERT_EQ(notes.got.size(), 6u);
  EXPECT_EQ(notes.got[0].first, 0);
  EXPECT_EQ(notes.got[0].second.channel, "audio_rtp");
  EXPECT_EQ(notes.got[1].first, 2);
  EXPECT_EQ(notes.got[2].first, 0);
  // A route note has the same code 0 as a channel becoming writable; the local type is what tells
  // them apart here.
  EXPECT_EQ(notes.got[2].second.localType, "relay");
  EXPECT_EQ(notes.got[3].first, 1);
  EXPECT_EQ(notes.got[4].first, 4);
  EXPECT_TRUE(notes.got[4].second.isVideo);
  EXPECT_EQ(notes.got[4].second.firstTime, 1234u);
  EXPECT_EQ(notes.got[5].first, 5);
  EXPECT_FALSE(notes.got[5].second.isVideo);

  // Stop cuts off notifications only: the ChannelState raised below adds no note, although the
  // Notes object still exists.
  f.transport->Stop();
  EXPECT_EQ(f.core->clears, 1);
  e->ChannelState("audio_rtp", true);
  EXPECT_EQ(notes.got.size(), 6u);
  // Packets still pass after Stop.
  Packets p;
  EXPECT_TRUE(f.transport->AddChannel("video_rtp", &p));
  const std::uint8_t b = 7;
  e->PacketReceived("video_rtp", &b, 1);
  EXPECT_EQ(p.got.size(), 1u);
}

TEST(TransportFacade, LogFilesArePrivateAndOnlyWithLogModeOne) {
  const auto dir = std::filesystem::temp_directory_path() / ("vexa-log-" + std::to_string(::getpid()));
  // Clears what an earlier run with the same process id may have left; an old "off" folder would
  // fail the first check.
  std::filesystem::remove_all(dir);
  {
    // A path and a prefix without logMode are not enough: not even the folder may be created.
    Facade off({{"logPath", (dir / "off").string()}, {"logPref", "t"}});
    EXPECT_FALSE(std::filesystem::exists(dir / "off"));
  }
  {
    Facade on({{"logPath", (dir / "on").string()}, {"logPref", "t"}, {"logMode", "1"}});
    for (const char* name : {"t_audio.log", "t_video.log", "t_capture.log"}) {
      struct stat st {};
      ASSERT_EQ(::stat((dir / "on" / name).c_str(), &st), 0) << name;
      // The mask drops the file type bits and leaves the permissions: read and write for the
      // owner, nothing for group and others.
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir / "on").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  std::filesystem::remove_all(dir);
}

TEST(SecretMask, MasksEverySecretAndEncodes) {
  SecretMask mask;
  // An empty secret must be ignored, as it would match at every position.
  mask.Add("");
  mask.Add("abc");
  // Added after its own prefix "abc", yet it must be masked as a whole: replacing "abc" first
  // would leave "***def".
  mask.Add("abcdef");
  // Each occurrence gets its own three stars, so "zabcabc" becomes z and six stars.
  EXPECT_EQ(mask.Apply("x abcdef y abc zabcabc"), "x *** y *** z******");
  // The @, the space and the slash turn into % and two hex digits, while letters, digits and ~
  // stay as they are.
  EXPECT_EQ(PercentEncode("p@ss word/1~"), "p%40ss%20word%2F1~");
  EXPECT_EQ(PercentEncode(""), "");
}


TEST(TransportStatistics, StatModeZeroOpensNoPort) {
  TransportParams params;
  params.settings.statPort = vexa_transport_test::FreeLoopbackPort();
  auto core = std::make_unique<RecordingCore>();
  JTransport t(params, MapLookup({}), std::move(core));
  EXPECT_EQ(params.statMode, 0);
  EXPECT_EQ(t.StatPort(), 0);
  // Gives a listener that starts late time to appear, so that a refused probe means no port was
  // opened.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  vexa_transport_test::Client probe(params.settings.statPort);
  EXPECT_FALSE(probe.connected());
}

// statMode 1: the hub serves the 200 ms record and the stream carries the
// hello, the sorted channel table, the route's candidates and samples.
TEST(TransportStatistics, StatModeOneStreamsAndServes) {
  TransportParams params;
  params.settings.statPort = 0;
  // Declared before the transport: its statistics thread writes them until
  // the transport is gone.
  std::mutex lock;
  std::vector<std::pair<int, velkin_test::Bytes>> stream;
  Packets sink;
  auto c = std::make_unique<RecordingCore>();
  RecordingCore* core = c.get();
  JTransport t(params, MapLookup({{"statMode", "1"}}), std::move(c));
  // Runs on the statistics thread while the test thread reads stream, so both sides take the lock.
  // The bytes are copied before the callback returns.
  t.ConnectStat([&](stats::StatEnc::StatType type, const char* data, int length) {
    std::lock_guard<std::mutex> g(lock);
    stream.emplace_back(type, velkin_test::Bytes(data, data + length));
  });
  ASSERT_TRUE(vexa_transport_test::WaitFor([&] { return t.StatPort() != 0; }));
  vexa_transport_test::Client client(t.StatPort());
  ASSERT_TRUE(client.connected());
  // Video is added first, yet both outputs are expected to list audio_rtp first: the table follows
  // the names, not the order of adding.
  for (const char* name : {"video_rtp", "audio_rtp"}) ASSERT_TRUE(t.AddChannel(name, &sink));
  stats::StatCandidate local;
  local.type = "local";
  local.protocol = "udp";
  local.address = 0x7F000001;
  local.port = 4000;
  core->events->RouteCandidates("audio_rtp", local, stats::StatCandidate());
  const std::uint8_t packet[100] = {0x80};
  t.SendPkt(packet, sizeof(packet), "audio_rtp");

  // The hub's 200 ms record: 01, time, 2 channels, audio_rtp first.
  const velkin_test::Bytes head = client.Read(2);
  ASSERT_EQ(head.size(), 2u);
  // The hub's frame length has its high byte first: 01 2C would mean 300 bytes to read.
  const std::size_t length = (std::size_t{head[0]} << 8) | head[1];
  const velkin_test::Bytes record = client.Read(length);
  ASSERT_EQ(record.size(), length);
  EXPECT_EQ(record[0], 1);
  // Byte 5 follows the type byte and four bytes of time. The first name starts at 6 with its
  // length 09 and ends before 16.
  EXPECT_EQ(record[5], 2);
  EXPECT_EQ(velkin_test::Bytes(record.begin() + 6, record.begin() + 16), velkin_test::Hex("09 61 75 64 69 6F 5F 72 74 70"));

  // Waits for the hello, the table and the candidate record. The lock is taken anew for each
  // check, so the callback can append in between.
  ASSERT_TRUE(vexa_transport_test::WaitFor([&] {
    std::lock_guard<std::mutex> g(lock);
    return stream.size() >= 3;
  }));
  std::unique_lock<std::mutex> g(lock);
  EXPECT_EQ(stream[0].second, velkin_test::Hex("01"));
  // Skips the length, type and time, seven bytes in all; the time depends on when the thread ran
  // and cannot be compared.
  EXPECT_EQ(velkin_test::Bytes(stream[1].second.begin() + 7, stream[1].second.end()),
            velkin_test::Hex("02 09 61 75 64 69 6F 5F 72 74 70 09 76 69 64 65 6F 5F 72 74 70"));
  EXPECT_EQ(stream[2].second[2], 2);  // the candidate record of audio_rtp
  g.unlock();  // the transport's destructor waits for a running emission
}

// The hub's port comes from the local settings store.
TEST(TransportStatistics, StatPortSettingReadWithDefault3300) {
  const std::uint16_t free = vexa_transport_test::FreeLoopbackPort();
  // A stored 0 is a real value and is kept. 70000 does not fit a port; cutting it to 16 bits would
  // give 4464, so the default is expected instead.
  struct Case {
    const char* what;
    std::optional<std::uint32_t> stored;
    std::uint16_t port;
  } cases[] = {{"unset", std::nullopt, 3300}, {"set", free, free}, {"0: ephemeral", 0, 0}, {"over 65535", 70000, 3300}};
  for (const Case& c : cases) {
    // A new root for each case, so that "unset" finds no value and no case sees the one stored
    // before it.
    velkin_test::TempDataRoot root;
    auto values = platform::storage::ApplicationData::Current()->LocalSettings()->Values();
    if (c.stored) values->SetUInt32(platform::String(kStatPortKey), *c.stored);
    EXPECT_EQ(ReadTransportSettings().statPort, c.port) << c.what;
  }
  // The stored port is the one the hub listens on.
  velkin_test::TempDataRoot root;
  platform::storage::ApplicationData::Current()->LocalSettings()->Values()->SetUInt32(platform::String(kStatPortKey),
                                                                                      free);
  // The settings are read at this point, so the port has to be in the store already.
  TransportParams params(ReadTransportSettings());
  JTransport t(params, MapLookup({{"statMode", "1"}}), std::make_unique<RecordingCore>());
  ASSERT_TRUE(vexa_transport_test::WaitFor([&] { return t.StatPort() != 0; }));
  EXPECT_EQ(t.StatPort(), free);
  vexa_transport_test::Client client(free);
  EXPECT_TRUE(client.connected());
}

TEST(TransportStatistics, HubRecordsFieldByField) {
  stats::ChannelRecord r;
  r.name = "a";
  r.local.type = "t";
  r.groups[0] = {1.0f, 2, 3};
  // Without a length, which the hub adds when sending. After the header and the name come the
  // local and remote candidates, 13 bytes each when empty, then four groups of a float and two
  // 32-bit integers. Only group 0 is set: 1.0, 2 and 3.
  EXPECT_EQ(TransportInfo::ChannelsRecord(0x01020304, {r}),
            velkin_test::Hex("01 01020304 01  01 61"
                             "01 74 00 00 00000000 0000 00000000   00 00 00 00000000 0000 00000000"
                             "3F800000 00000002 00000003  00000000 00000000 00000000"
                             "00000000 00000000 00000000  00000000 00000000 00000000"));
  stats::ExtraRecord e;
  e.extra0 = 0x0102;
  e.extra1 = 0x0304;
  e.counter3 = 9;
  // Unlike the encoder's samples, this record keeps both extras at 16 bits; the four counters
  // follow as 32-bit integers, with counter3 last.
  EXPECT_EQ(TransportInfo::ExtraRecordBytes(7, e),
            velkin_test::Hex("02 00000007 0102 0304 00000000 00000000 00000000 00000009"));
}

}  // namespace
}  // namespace vexa::transport
