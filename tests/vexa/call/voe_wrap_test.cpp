// The voice wrapper over the voice engine: error callbacks, channels and the
// packet relay, RTCP application packets, devices, audio processing modes.
#include "vexa/call/voe_wrap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/hex_bytes.h"
#include "tests/vexa/call/voice_test_support.h"

namespace {

using namespace vexa_voice_test;

// Writes one line of text per device callback, so a test can check kind, value and order with
// plain string compares.
struct RecordingObserver : voip::IVoEDeviceObserver {
  std::vector<std::string> events;
  void OnDeviceEvent(int a, int b) override { events.push_back("event " + std::to_string(a) + " " + std::to_string(b)); }
  // std::to_string prints six decimals, so 0.5 becomes "0.500000" and the first four characters
  // give "0.50". The unnamed second number is dropped, so the tests say nothing about it.
  void OnVolumeChanged(int kind, int, float volume) override {
    events.push_back("volume " + std::to_string(kind) + " " + std::to_string(volume).substr(0, 4));
  }
  void OnMuteChanged(int kind, bool muted) override {
    events.push_back("mute " + std::to_string(kind) + " " + std::to_string(muted));
  }
  void OnDeviceError(int kind, int code) override {
    events.push_back("error " + std::to_string(kind) + " " + std::to_string(code));
  }
  void OnDeviceState(int kind, int on) override {
    events.push_back("state " + std::to_string(kind) + " " + std::to_string(on));
  }
};

// Calls CallbackOnError directly with engine codes, so no real device or typing is needed to see
// how a code is mapped to an observer event and to the typing flag.
TEST(VoEWrapTest, ErrorCallbackTable) {
  Voice v;
  ASSERT_EQ(v.Init(true), 0);
  // Without an observer the typing flag still follows.
  v.wrap->CallbackOnError(-1, 8062, nullptr);
  // 8062 raises the flag and 8063 clears it; both work with a null value pointer.
  EXPECT_TRUE(v.wrap->TypingNoise());
  v.wrap->CallbackOnError(-1, 8063, nullptr);
  EXPECT_FALSE(v.wrap->TypingNoise());

  RecordingObserver observer;
  v.wrap->SetDeviceObserver(&observer);
  // The value travels as a void pointer, so the pointed-to type has to fit the code: a float for
  // the volume codes 7001 and 7002, a single byte for the mute codes 7003 and 7004.
  float half = 0.5f, quarter = 0.25f;
  std::uint8_t on = 1, off = 0;
  // The rows share one wrapper, so their order matters: 8062 leaves the typing flag up, and 8063
  // must follow it before the later rows can expect false. Note the kinds: 7001 and 7003 report
  // kind 0, 7002 and 7004 kind 1, but 10019 reports kind 1 and 10020 kind 0, both with error -5.
  const struct {
    int code;
    void* value;
    const char* event;  // null: ignored
    bool typing;
  } cases[] = {
      {7001, &half, "volume 0 0.50", false}, {7002, &quarter, "volume 1 0.25", false},
      {7003, &on, "mute 0 1", false},        {7004, &off, "mute 1 0", false},
      {8062, nullptr, "state 2 1", true},    {8063, nullptr, "state 2 0", false},
      {10019, nullptr, "error 1 -5", false}, {10020, nullptr, "error 0 -5", false},
      {9999, nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    // Cleared for every row, so that a size of one means this code alone raised exactly one event.
    observer.events.clear();
    v.wrap->CallbackOnError(0, c.code, c.value);
    if (c.event == nullptr) {
      EXPECT_TRUE(observer.events.empty()) << c.code;
    } else {
      // Has to stop the test on a mismatch, because the next line reads element 0.
      ASSERT_EQ(observer.events.size(), 1u) << c.code;
      EXPECT_EQ(observer.events[0], c.event) << c.code;
    }
    EXPECT_EQ(v.wrap->TypingNoise(), c.typing) << c.code;
  }
  // The engine's own volume and mute changes arrive the same way.
  observer.events.clear();
  // Speaker volume comes back as kind 1 and input mute as kind 0, the same kinds as the 7002 and
  // 7003 rows. Both events are expected in the list as soon as the calls have returned.
  EXPECT_EQ(v.wrap->SetSpeakerVolume(0), 0);
  EXPECT_EQ(v.wrap->SetSystemInputMute(true), 0);
  EXPECT_EQ(observer.events, (std::vector<std::string>{"volume 1 0.00", "mute 0 1"}));
  // The observer is declared after the voice and so is destroyed before it; detaching it here
  // keeps the wrapper from holding a pointer to a dead object.
  v.wrap->SetDeviceObserver(nullptr);
}

// Tries the refused arguments first, while the transport is still empty, then compares one
// accepted packet with its exact bytes.
TEST(VoEWrapTest, SendRtcpAppIsBuiltByteByByte) {
  Voice v;
  ASSERT_EQ(v.Init(true), 0);
  LoopbackTransport transport;
  int channel = -1;
  ASSERT_EQ(v.wrap->CreateChannel(&channel, &transport, false), 0);
  unsigned ssrc = 0;
  ASSERT_EQ(v.wrap->RtpRtcp()->GetLocalSSRC(channel, ssrc), 0);

  const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::uint32_t talk = 0x54414C4B;  // "TALK"
  // The application data of an RTCP packet is counted in 32-bit words, so 6 bytes are refused.
  // Null data and a zero length get the same -2, and the empty transport below shows that the
  // refusal comes before any send.
  EXPECT_EQ(v.wrap->SendRtcpApp(channel, 5, talk, data, 6), -2);
  EXPECT_EQ(v.wrap->SendRtcpApp(channel, 5, talk, nullptr, 8), -2);
  EXPECT_EQ(v.wrap->SendRtcpApp(channel, 5, talk, data, 0), -2);
  EXPECT_TRUE(transport.Sent().empty());
  EXPECT_EQ(v.wrap->SendRtcpApp(channel + 7, 5, talk, data, 8), -1);  // no such channel: no SSRC

  // 0x25 is 100101 in binary; its low five bits are 00101, so sub-type 5 goes out.
  ASSERT_EQ(v.wrap->SendRtcpApp(channel, 0x25, talk, data, 8), 0);  // only the low 5 bits of the sub-type
  const std::vector<Packet> sent = transport.Sent();
  // One packet in total also proves that the call on the unknown channel sent nothing.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].streamKind, 1);
  EXPECT_EQ(sent[0].channel, channel);
  char ssrcHex[9];
  // Padding to eight digits keeps leading zeros, as the SSRC fills four bytes in network order;
  // the ninth character is the terminator.
  std::snprintf(ssrcHex, sizeof ssrcHex, "%08x", ssrc);
  // 85 is RTP version 2 with sub-type 5, and cc is 204, the APP packet type. The length field
  // counts 32-bit words minus one: 4 header bytes, 4 of SSRC, 4 of name and 8 of data make 20
  // bytes, or 5 words, hence 0004.
  EXPECT_EQ(velkin_test::ToHex(sent[0].bytes), std::string("85cc0004") + ssrcHex + "54414c4b0102030405060708");
}

// Follows one packet all the way: SendRtcpApp on A calls the transport toB, which hands the bytes
// to B's ReceivedRTCPPacket, and B's wrapper reports them through its own channel's transport,
// toA. It all happens within the sending call, so the result can be checked at once.
TEST(VoEWrapTest, ReceivedAppReachesTheCall) {
  Voice a, b;
  ASSERT_EQ(a.Init(true), 0);
  ASSERT_EQ(b.Init(true), 0);
  Link link;
  Connect(a, b, link);
  const std::uint8_t data[4] = {9, 8, 7, 6};
  ASSERT_EQ(a.wrap->SendRtcpApp(link.a, 3, 0x41424344, data, 4), 0);
  ASSERT_EQ(link.toA.apps.size(), 1u);  // B's call heard it
  const auto& app = link.toA.apps[0];
  EXPECT_EQ(app.streamKind, 1);
  // The channel reported is the receiver's own, not the one the packet was sent on.
  EXPECT_EQ(app.channel, link.b);
  EXPECT_EQ(app.subType, 3);
  EXPECT_EQ(app.name, 0x41424344u);
  EXPECT_EQ(app.data, (std::vector<std::uint8_t>{9, 8, 7, 6}));
  // A truncated compound packet is refused whole.
  const std::uint8_t bad[] = {0x83, 204, 0, 9, 0, 0, 0, 1, 'A', 'B', 'C', 'D'};
  // The length field says 9, so the packet claims (9 + 1) * 4 = 40 bytes while 12 are given.
  EXPECT_EQ(b.wrap->Base()->ReceivedRTCPPacket(link.b, bad, sizeof bad), -1);
  EXPECT_EQ(link.toA.apps.size(), 1u);
}

// Checks the return codes of the channel table and what the relay makes of the transport's answer,
// before and after the channel is deleted.
TEST(VoEWrapTest, ChannelTableAndRelay) {
  Voice v;
  ASSERT_EQ(v.Init(true), 0);
  LoopbackTransport transport;
  // Starts at a value that is no expected result, so the -1 below must have been written by the
  // refused CreateChannel.
  int channel = 99;
  EXPECT_EQ(v.wrap->CreateChannel(&channel, nullptr, false), -2);
  EXPECT_EQ(channel, -1);
  ASSERT_EQ(v.wrap->CreateChannel(&channel, &transport, true), 0);
  const std::uint8_t packet[12] = {0x80};
  // Success returns the length that was passed in, not the transport's answer of 1.
  EXPECT_EQ(v.wrap->SendPacket(channel, packet, sizeof packet), 12);
  EXPECT_EQ(v.wrap->SendRTCPPacket(channel, packet, 8), 8);
  transport.answer = 0;  // the call could not send
  // A zero answer from the transport turns into -1 for the caller.
  EXPECT_EQ(v.wrap->SendPacket(channel, packet, sizeof packet), -1);
  transport.answer = 1;
  // Three, because the transport records a packet before it answers, so the one answered with 0
  // counts too.
  ASSERT_EQ(transport.Sent().size(), 3u);
  EXPECT_EQ(transport.Sent()[0].streamKind, 0);
  EXPECT_EQ(transport.Sent()[1].streamKind, 1);

  EXPECT_EQ(v.wrap->DeleteChannel(channel), 0);
  // The entry went with the first call, so a second delete finds nothing and gives -2.
  EXPECT_EQ(v.wrap->DeleteChannel(channel), -2);
  // The call is gone: -1 and nothing sent.
  EXPECT_EQ(v.wrap->SendPacket(channel, packet, sizeof packet), -1);
  EXPECT_EQ(v.wrap->SendRTCPPacket(channel, packet, sizeof packet), -1);
  EXPECT_EQ(transport.Sent().size(), 3u);
}

// A transport that deletes its own channel from within a send.
struct SelfDeleting : voip::IExternalTransport {
  voip::VoEWrap* wrap = nullptr;
  int channel = -1;
  int deleted = 0;
  int SendPacket(int, int, const void*, std::size_t) override {
    // Calls back into the wrapper while its SendPacket is still on the stack. The outcome is
    // stored as 1 or -1, so 0 would mean that the transport was not reached.
    deleted = wrap->DeleteChannel(channel) == 0 ? 1 : -1;
    return 1;
  }
  void OnApplicationData(int, int, std::uint8_t, std::uint32_t, const std::uint8_t*, std::uint16_t) override {}
};

// A DeleteChannel that waited for every running send, including the one it is called from, would
// hang here.
TEST(VoEWrapTest, TransportMayDeleteItsChannelFromASend) {
  Voice v;
  ASSERT_EQ(v.Init(true), 0);
  SelfDeleting transport;
  transport.wrap = v.wrap.get();
  // The channel number is written straight into the transport, which needs it before the first
  // send.
  ASSERT_EQ(v.wrap->CreateChannel(&transport.channel, &transport, false), 0);
  const std::uint8_t packet[4] = {};
  // The send still counts as done with its full length, although its channel was gone before the
  // transport returned.
  EXPECT_EQ(v.wrap->SendPacket(transport.channel, packet, 4), 4);
  EXPECT_EQ(transport.deleted, 1);
}

// Sends that race a delete: none reaches the call after DeleteChannel returned.
struct CountingTransport : voip::IExternalTransport {
  // Raised by the test after DeleteChannel has returned, so a send that reads it as true was still
  // inside the call too late.
  std::atomic<bool> deleted{false};
  std::atomic<int> sends{0};
  std::atomic<int> late{0};
  int SendPacket(int, int, const void*, std::size_t) override {
    ++sends;
    // Yielding between the entry and the check gives the deleting thread a chance to get ahead,
    // which makes a missing wait in DeleteChannel more likely to show up as a late send.
    std::this_thread::yield();
    if (deleted.load()) ++late;
    return 1;
  }
  void OnApplicationData(int, int, std::uint8_t, std::uint32_t, const std::uint8_t*, std::uint16_t) override {}
};

// Four threads keep sending while the main thread deletes the channel. DeleteChannel has to wait
// for sends already inside the transport and keep out new ones.
TEST(VoEWrapTest, DeleteRacingSendsIsClean) {
  Voice v;
  ASSERT_EQ(v.Init(true), 0);
  CountingTransport transport;
  int channel = -1;
  ASSERT_EQ(v.wrap->CreateChannel(&channel, &transport, false), 0);
  std::atomic<int> started{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    // Capturing by reference works because the channel number is written before the threads start
    // and is just read from then on, and because the threads are joined before these locals go
    // away.
    senders.emplace_back([&] {
      const std::uint8_t packet[12] = {0x80};
      ++started;
      // The result is ignored on purpose: once the channel is deleted the remaining sends fail,
      // and the loop has to live with that.
      for (int i = 0; i < 250; ++i) v.wrap->SendPacket(channel, packet, sizeof packet);
    });
  }
  while (started.load() < 4) std::this_thread::yield();
  while (transport.sends.load() < 10) std::this_thread::yield();
  // At least ten sends have reached the transport by now, so the channel is in real use when it is
  // deleted.
  EXPECT_EQ(v.wrap->DeleteChannel(channel), 0);
  // Must come after DeleteChannel returns; set earlier, it would count sends that are still
  // allowed to finish.
  transport.deleted = true;
  // Joined before the counters are read, so both are final.
  for (auto& t : senders) t.join();
  EXPECT_EQ(transport.late.load(), 0);
  // 4 threads times 250 sends is the ceiling; it is reached if all of them get in before the
  // delete.
  EXPECT_LE(transport.sends.load(), 1000);
}

TEST(VoEWrapTest, FindCodecsAndSendCodec) {
  Voice v;
  ASSERT_EQ(v.Init(true), 0);
  // Names match whatever their case, and one name can give several entries, one per sampling rate,
  // in the order listed. An unknown name gives -1 and leaves the list empty.
  const struct {
    const char* name;
    int result;
    std::vector<int> rates;
  } cases[] = {
      {"isac", 0, {16000, 32000}}, {"SPEEX", 0, {8000, 16000}}, {"g729", 0, {8000}},
      {"PCMU", 0, {8000}},         {"telephone-EVENT", 0, {8000}}, {"CN", -1, {}},
      {"", -1, {}},
  };
  for (const auto& c : cases) {
    std::vector<voe::CodecInst> found;
    EXPECT_EQ(v.wrap->FindCodecs(c.name, &found), c.result) << c.name;
    std::vector<int> rates;
    for (const auto& codec : found) rates.push_back(codec.plfreq);
    EXPECT_EQ(rates, c.rates) << c.name;
  }
  std::vector<voe::CodecInst> isac;
  ASSERT_EQ(v.wrap->FindCodecs("ISAC", &isac), 0);
  // Entry 0 is the 16000 Hz one, as the table above shows, so 480 samples are 30 ms.
  EXPECT_EQ(isac[0].pltype, 103);
  EXPECT_EQ(isac[0].pacsize, 480);
  EXPECT_EQ(isac[0].rate, -1);
  std::vector<voe::CodecInst> g729;
  ASSERT_EQ(v.wrap->FindCodecs("G729", &g729), 0);
  EXPECT_EQ(g729[0].pltype, 18);
  // 160 samples at 8000 Hz are 20 ms.
  EXPECT_EQ(g729[0].pacsize, 160);
  EXPECT_EQ(g729[0].rate, 8000);

  LoopbackTransport transport;
  int channel = -1;
  ASSERT_EQ(v.wrap->CreateChannel(&channel, &transport, false), 0);
  EXPECT_EQ(v.wrap->SetSendCodec(channel, isac[0]), 0);
  std::vector<voe::CodecInst> event;
  v.wrap->FindCodecs("telephone-event", &event);
  // Being found by name is not enough: telephone-event is in the list, yet it is refused as a send
  // codec.
  EXPECT_EQ(v.wrap->SetSendCodec(channel, event[0]), -1);
  EXPECT_EQ(v.wrap->SetSendCodec(channel + 5, isac[0]), -1);
}

// A scripted device list on the platform layer.
struct ScriptedDevices : voe::AudioDeviceModule {
  struct Device {
    std::string name, guid;
  };
  std::vector<Device> recording{{"Mic A", "{guid-a}"}, {"Mic B", ""}};
  std::vector<Device> playout{{"Speakers", ""}, {"Headset", "{guid-h}"}};
  int* selectedRecording;
  int* selectedPlayout;
  ScriptedDevices(int* r, int* p) : selectedRecording(r), selectedPlayout(p) {}
  int RecordingDevices() override { return static_cast<int>(recording.size()); }
  int PlayoutDevices() override { return static_cast<int>(playout.size()); }
  int Name(const std::vector<Device>& list, int index, std::string* name, std::string* guid) {
    // Out-of-range indexes give -1 and leave both strings untouched.
    if (index < 0 || index >= static_cast<int>(list.size())) return -1;
    *name = list[static_cast<std::size_t>(index)].name;
    *guid = list[static_cast<std::size_t>(index)].guid;
    return 0;
  }
  int RecordingDeviceName(int i, std::string* n, std::string* g) override { return Name(recording, i, n, g); }
  int PlayoutDeviceName(int i, std::string* n, std::string* g) override { return Name(playout, i, n, g); }
  // The comma operator stores the index first and then returns 0 for success.
  int SetRecordingDevice(int index) override { return (*selectedRecording = index), 0; }
  int SetPlayoutDevice(int index) override { return (*selectedPlayout = index), 0; }
};

TEST(VoEWrapTest, DeviceNamesAndSelection) {
  int selectedRecording = -1, selectedPlayout = -1;
  // The maker must be in place before Init, which is when the module is wanted. The two integers
  // it refers to are declared before the voice, so they outlive the module that writes to them.
  auto previous = voe::SetAudioDeviceModuleMaker(
      [&] { return std::make_unique<ScriptedDevices>(&selectedRecording, &selectedPlayout); });
  Voice v;
  ASSERT_EQ(v.Init(false), 0);
  // Put back right after Init, so that later tests do not get a maker that refers to this test's
  // locals.
  voe::SetAudioDeviceModuleMaker(std::move(previous));

  const struct {
    int kind, index, result;
    const char* name;
    const char* id;
  } names[] = {
      {0, 0, 0, "Mic A", "{guid-a}"},     {0, 1, 0, "Mic B", "@name=Mic B"},
      {1, 0, 0, "Speakers", "@name=Speakers"}, {1, 1, 0, "Headset", "{guid-h}"},
      {1, 2, -1, "", ""},                 {2, 0, -2, "", ""},
  };
  // Kind 0 is recording and kind 1 playout. A device without a GUID is identified by "@name=" and
  // its name. Index 2 in a list of two gives -1, an unknown kind gives -2, and the strings stay
  // empty in both cases.
  for (const auto& c : names) {
    std::string name, id;
    EXPECT_EQ(v.wrap->GetAudioDeviceName(c.kind, c.index, &name, &id), c.result) << c.kind << c.index;
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(id, c.id);
  }
  // The rows build on each other: the last two columns are the whole selection after the row, so a
  // refused row repeats the values before it. A bare "Speakers" is refused because a name needs
  // its "@name=" prefix.
  const struct {
    int kind;
    const char* id;
    int result;
    int recording, playout;  // selected afterwards
  } selects[] = {
      {1, "@name=Speakers", 0, -1, 0}, {1, "{guid-h}", 0, -1, 1},  {0, "@name=Mic B", 0, 1, 1},
      {0, "", 0, 0, 1},                 {0, "{guid-x}", -2, 0, 1}, {1, "Speakers", -2, 0, 1},
      {2, "{guid-a}", -2, 0, 1},
  };
  for (const auto& c : selects) {
    EXPECT_EQ(v.wrap->SetAudioDevice(c.kind, c.id), c.result) << c.kind << c.id;
    EXPECT_EQ(selectedRecording, c.recording) << c.id;
    EXPECT_EQ(selectedPlayout, c.playout) << c.id;
  }
  int count = 0;
  EXPECT_EQ(v.wrap->GetNumOfPlayoutDevices(&count), 0);
  EXPECT_EQ(count, 2);
}

// Init still succeeds with no device module in place. The count goes from -1 to 0, and lookups
// fail with the same codes as an index out of range and an unknown id do on a machine with
// devices.
TEST(VoEWrapTest, WithoutDeviceModuleTheMachineIsEmpty) {
  Voice v;
  ASSERT_EQ(v.Init(false), 0);
  int count = -1;
  EXPECT_EQ(v.wrap->GetNumOfRecordingDevices(&count), 0);
  EXPECT_EQ(count, 0);
  std::string name, id;
  EXPECT_EQ(v.wrap->GetAudioDeviceName(0, 0, &name, &id), -1);
  EXPECT_EQ(v.wrap->SetAudioDevice(1, "x"), -2);
}

TEST(VoEWrapTest, EchoModeTable) {
  // The columns separate what GetEcStatus reports from what the engine runs. Value 0 switches echo
  // control off, but the mode still reads kEcAec; value 4 is the one that selects the mobile
  // variant.
  const struct {
    bool set;
    int value;
    bool enabled;
    voe::EcModes mode;
    voe::EchoControl applied;
  } cases[] = {
      {false, 0, true, voe::kEcAec, voe::EchoControl::kFull},
      {true, -1, true, voe::kEcAec, voe::EchoControl::kFull},
      {true, 0, false, voe::kEcAec, voe::EchoControl::kOff},
      {true, 1, true, voe::kEcDefault, voe::EchoControl::kFull},
      {true, 2, true, voe::kEcConference, voe::EchoControl::kFull},
      {true, 3, true, voe::kEcAec, voe::EchoControl::kFull},
      {true, 4, true, voe::kEcAecm, voe::EchoControl::kMobile},
      {true, 7, true, voe::kEcAec, voe::EchoControl::kFull},  // refused: mode 3 stays
  };
  for (const auto& c : cases) {
    Voice v;
    // Has to be stored before Init, which applies it. Rows that set nothing leave the choice to
    // the wrapper's default.
    if (c.set) v.settings.ints["apmAecMode"] = c.value;
    ASSERT_EQ(v.Init(false), 0);
    // The second round repeats the checks after the settings have been disturbed and applied again
    // at the end of the first.
    for (int round = 0; round < 2; ++round) {
      bool enabled = false;
      // No row expects kEcUnchanged, so a call that left the mode unwritten would be noticed.
      voe::EcModes mode = voe::kEcUnchanged;
      ASSERT_EQ(v.wrap->AudioProcessing()->GetEcStatus(enabled, mode), 0);
      EXPECT_EQ(enabled, c.enabled) << c.value << " round " << round;
      EXPECT_EQ(mode, c.mode) << c.value << " round " << round;
      EXPECT_EQ(v.engine->AppliedEchoControl(), c.applied) << c.value << " round " << round;
      bool agc = false, ns = false;
      voe::AgcModes agcMode;
      voe::NsModes nsMode;
      v.wrap->AudioProcessing()->GetAgcStatus(agc, agcMode);
      v.wrap->AudioProcessing()->GetNsStatus(ns, nsMode);
      EXPECT_TRUE(agc);
      EXPECT_EQ(agcMode, voe::kAgcAdaptiveAnalog);
      EXPECT_TRUE(ns);
      EXPECT_EQ(nsMode, voe::kNsModerateSuppression);  // left as the engine has it
      // A call's media set-up applies it again over whatever was set since.
      v.wrap->AudioProcessing()->SetEcStatus(false, voe::kEcAecm);
      // The state set just above, off with kEcAecm, differs from every row in the flag or the
      // mode, so the next round passes only if both are written again.
      v.wrap->ApplyAudioProcessing();
    }
  }
  // Without devices nothing is set up.
  Voice none;
  ASSERT_EQ(none.Init(true), 0);
  EXPECT_EQ(none.engine->AppliedEchoControl(), voe::EchoControl::kOff);
}

TEST(VoEWrapTest, DebugRecordingIsPassedOver) {
  Voice v;
  v.settings.strings["apmFileTrace"] = "/nonexistent/trace";
  // The trace setting must not make Init fail, even with a path that cannot be opened.
  EXPECT_EQ(v.Init(false), 0);
  EXPECT_EQ(v.wrap->AudioProcessing()->StartDebugRecording("x"), voe::kDebugRecordingUnsupported);
}

}  // namespace
