#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "vexa/transport/transport.h"

namespace vexa::transport {
namespace {

// A core that only records what the facade asks and raises what the test says.
class RecordingCore final : public IJTransport {
 public:
  void ReceiveMsg(const std::string& text) override { received.push_back(text); }
  bool CreateChannel(const std::string& name) override { return names.insert(name).second; }
  void DestroyChannel(const std::string&) override {}
  void SetMsgSink(ISendMsg*) override {}
  void Connect() override { ++connects; }
  void ClearMsgSink() override { ++clears; }
  int SendPkt(const std::uint8_t*, std::size_t length, const std::string&) override {
    ++sends;
    return static_cast<int>(length);
  }
  void SetEvents(ICoreEvents* e) override { events = e; }

  ICoreEvents* events = nullptr;
  std::set<std::string> names;
  std::vector<std::string> received;
  int connects = 0, clears = 0, sends = 0;
};

struct Notes final : IReceiveNtf {
  void ReceiveNtf(int code, const Notification& data) override { got.emplace_back(code, data); }
  std::vector<std::pair<int, Notification>> got;
};

struct Packets final : IReceivePkt {
  void ReceivePkt(const std::uint8_t* data, std::size_t length, const std::string& channel) override {
    got.emplace_back(channel, std::string(reinterpret_cast<const char*>(data), length));
  }
  std::vector<std::pair<std::string, std::string>> got;
};

DebugLookup MapLookup(std::map<std::string, std::string> values) {
  DebugLookup d;
  d.text = [values](const char* key) -> std::optional<std::string> {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
  d.integer = [values](const char* key, std::int32_t def) {
    auto it = values.find(key);
    return it == values.end() ? def : std::stoi(it->second);
  };
  return d;
}

struct Facade {
  explicit Facade(const std::map<std::string, std::string>& debug = {}) {
    auto c = std::make_unique<RecordingCore>();
    core = c.get();
    transport = std::make_unique<JTransport>(params, MapLookup(debug), std::move(c));
  }
  TransportParams params;
  RecordingCore* core = nullptr;
  std::unique_ptr<JTransport> transport;
};

TEST(TransportFacade, DumpModeChoosesTheCore) {
  struct Case {
    const char* mode;
    bool replay;
  } cases[] = {{"0", false}, {"1", false}, {"2", true}, {"3", true}, {"4", true}, {"5", false}};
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
  EXPECT_EQ(params.rtpDumpPath, "C:");
  EXPECT_EQ(params.rtpDumpMode, 2);
  EXPECT_EQ(params.dumpFiles[0], "a.rtp");
  EXPECT_EQ(params.dumpFiles[1], "v.rtp");
  EXPECT_EQ(params.dumpFiles[2], "");
  EXPECT_EQ(params.logMode, 0);  // preset: not read again

  TransportParams preset;
  preset.rtpDumpMode = 0;
  ReadTransportDebugSettings(preset, MapLookup({{"rtpDumpMode", "3"}}));
  EXPECT_EQ(preset.rtpDumpMode, 0);

  TransportParams writing;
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
  EXPECT_EQ(f.transport->SendPkt(bytes, 0, "audio_rtp"), 0);
  EXPECT_EQ(f.core->sends, 0);
  EXPECT_EQ(f.transport->SendPkt(bytes, 3, "audio_rtp"), 3);
  f.transport->ReceiveMsg("text");
  EXPECT_EQ(f.core->received, std::vector<std::string>{"text"});

  f.core->events->PacketReceived("audio_rtp", bytes, 3);
  f.core->events->PacketReceived("video_rtp", bytes, 3);  // no entry: dropped
  ASSERT_EQ(audio.got.size(), 1u);
  EXPECT_EQ(audio.got[0].first, "audio_rtp");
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
  ASSERT_EQ(notes.got.size(), 6u);
  EXPECT_EQ(notes.got[0].first, 0);
  EXPECT_EQ(notes.got[0].second.channel, "audio_rtp");
  EXPECT_EQ(notes.got[1].first, 2);
  EXPECT_EQ(notes.got[2].first, 0);
  EXPECT_EQ(notes.got[2].second.localType, "relay");
  EXPECT_EQ(notes.got[3].first, 1);
  EXPECT_EQ(notes.got[4].first, 4);
  EXPECT_TRUE(notes.got[4].second.isVideo);
  EXPECT_EQ(notes.got[4].second.firstTime, 1234u);
  EXPECT_EQ(notes.got[5].first, 5);
  EXPECT_FALSE(notes.got[5].second.isVideo);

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
  std::filesystem::remove_all(dir);
  {
    Facade off({{"logPath", (dir / "off").string()}, {"logPref", "t"}});
    EXPECT_FALSE(std::filesystem::exists(dir / "off"));
  }
  {
    Facade on({{"logPath", (dir / "on").string()}, {"logPref", "t"}, {"logMode", "1"}});
    for (const char* name : {"t_audio.log", "t_video.log", "t_capture.log"}) {
      struct stat st {};
      ASSERT_EQ(::stat((dir / "on" / name).c_str(), &st), 0) << name;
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
  mask.Add("");
  mask.Add("abc");
  mask.Add("abcdef");
  EXPECT_EQ(mask.Apply("x abcdef y abc zabcabc"), "x *** y *** z******");
  EXPECT_EQ(PercentEncode("p@ss word/1~"), "p%40ss%20word%2F1~");
  EXPECT_EQ(PercentEncode(""), "");
}

}  // namespace
}  // namespace vexa::transport
