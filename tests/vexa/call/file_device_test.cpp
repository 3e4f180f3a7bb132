// The file-backed audio device: a WAV microphone in, a WAV speaker out, and
// the telephone events and local tones that travel through them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "tests/vexa/call/voice_test_support.h"

namespace {

using namespace vexa_voice_test;

// Power of one frequency in a stretch of samples (Goertzel).
double PowerAt(const std::vector<std::int16_t>& s, std::size_t from, std::size_t n, double hz) {
  // The angle the tone advances per sample; at 16000 samples a second, 852 Hz gives about 0.335
  // radians.
  const double w = 2 * M_PI * hz / kRate;
  double s1 = 0, s2 = 0;
  // The recurrence keeps just its last two values. A stretch running past the end is cut short
  // without an error, so callers check the size first.
  for (std::size_t i = from; i < from + n && i < s.size(); ++i) {
    const double v = s[i] + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = v;
  }
  // The result is not normalised: it grows with both amplitude and length, so compare it only
  // between stretches of equal n.
  return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
}

// With a microphone file and no speaker file the engine counts one recording device and no playout
// device, yet starting playout still succeeds.
TEST(FileDeviceTest, MicrophoneOnlyPlaysNowhere) {
  velkin_test::TempFolder folder;
  const std::string mic = (folder.Path() / "mic.wav").string();
  WriteWav(mic, Sine(8000, 1000, 1.0), 8000);  // read at its own rate
  Voice a;
  a.settings.strings["audioFileMic"] = mic;
  ASSERT_EQ(a.Init(), 0);
  int recording = -1, playout = -1;
  EXPECT_EQ(a.wrap->GetNumOfRecordingDevices(&recording), 0);
  EXPECT_EQ(a.wrap->GetNumOfPlayoutDevices(&playout), 0);
  EXPECT_EQ(recording, 1);
  EXPECT_EQ(playout, 0);
  EXPECT_EQ(a.wrap->Base()->StartPlayout(-1), 0);
  // Each tick moves 10 ms of sound, so these 20 take in 200 ms of the one-second tone.
  for (int i = 0; i < 20; ++i) a.engine->Tick();
  unsigned level = 0;
  EXPECT_EQ(a.wrap->GetSpeechInputLevel(&level), 0);
  EXPECT_GE(level, 3u);  // the file's tone, not silence
  // Nothing was written anywhere: the folder holds the microphone only.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

TEST(FileDeviceTest, BadFileNamesFailInit) {
  velkin_test::TempFolder folder;
  const struct {
    const char* key;
    std::string value;
  } cases[] = {
      {"audioFileMic", (folder.Path() / "missing.wav").string()},
      {"audioFileSpk", (folder.Path() / "no" / "folder.wav").string()},
  };
  // Each case gets a fresh engine with one bad path, so a failure can be put down to that key
  // alone.
  for (const auto& c : cases) {
    Voice v;
    v.settings.strings[c.key] = c.value;
    EXPECT_EQ(v.Init(), -1) << c.key;
  }
}

TEST(FileDeviceTest, ToneCrossesBetweenTwoEngines) {
  velkin_test::TempFolder folder;
  const std::string micA = (folder.Path() / "a_mic.wav").string();
  const std::string spkA = (folder.Path() / "a_spk.wav").string();
  const std::string micB = (folder.Path() / "b_mic.wav").string();
  const std::string spkB = (folder.Path() / "b_spk.wav").string();
  // A's tone starts after 300 ms of silence; B's microphone is silent.
  const std::vector<std::int16_t> tone = Sine(kRate, 1000, 2.0, 12000, 0.3);
  WriteWav(micA, tone, kRate);
  // B sends real silence, which is what lets the last loop demand exact zeros in A's recording.
  WriteWav(micB, std::vector<std::int16_t>(kRate * 2, 0), kRate);
  Voice a, b;
  a.settings.strings = {{"audioFileMic", micA}, {"audioFileSpk", spkA}};
  b.settings.strings = {{"audioFileMic", micB}, {"audioFileSpk", spkB}};
  Link link;
  ASSERT_NO_FATAL_FAILURE(Join(a, b, link, "G722", 16000, true));
  // A's playout is started here so that its speaker file has samples for the final check.
  ASSERT_EQ(a.wrap->Base()->StartPlayout(-1), 0);
  Tick(a, b, 150);

  const std::vector<std::int16_t> out = ReadWav(spkB);
  ASSERT_EQ(out.size(), 150u * 160u);
  const long onset = Onset(out);
  ASSERT_GT(onset, 0);
  // The tone's own lead-in is taken off, so what remains is the transit time. The limit of kRate /
  // 5 is 3200 samples at 16 kHz.
  const long delay = onset - Onset(tone);
  EXPECT_GT(delay, 0);
  EXPECT_LT(delay, kRate / 5);  // under 200 ms through codec and jitter buffer
  const std::vector<std::int16_t> reference = Sine(kRate, 1000, 1.0);
  // The comparison skips 100 ms after the onset, where codec and jitter buffer may still be
  // settling, then takes half a second. It ends 9600 samples after the onset, inside the 24000
  // recorded.
  EXPECT_GT(Correlation(reference, 0, out, static_cast<std::size_t>(onset) + 1600, 8000, 32), 0.98);
  // A's own speaker heard nothing.
  for (std::int16_t s : ReadWav(spkA)) ASSERT_EQ(s, 0);
}

TEST(FileDeviceTest, ToneCrossesWithCaptureProcessingOn) {
  velkin_test::TempFolder folder;
  const std::string micA = (folder.Path() / "a_mic.wav").string();
  const std::string spkB = (folder.Path() / "b_spk.wav").string();
  WriteWav(micA, Sine(kRate, 1000, 2.0, 12000, 0.3), kRate);
  Voice a, b;
  a.settings.strings = {{"audioFileMic", micA}};
  b.settings.strings = {{"audioFileSpk", spkB}};
  Link link;
  // This run asks only that sound arrives, as capture processing may change the level and shape
  // that a correlation would depend on.
  ASSERT_NO_FATAL_FAILURE(Join(a, b, link, "PCMU", 8000, false));
  Tick(a, b, 100);
  const std::vector<std::int16_t> out = ReadWav(spkB);
  EXPECT_GT(Onset(out, 300), 0);
}

TEST(FileDeviceTest, TelephoneEventPackets) {
  Voice a, b;
  Link link;
  ASSERT_NO_FATAL_FAILURE(Join(a, b, link, "PCMU", 8000, false));
  EXPECT_EQ(a.wrap->Dtmf()->SendTelephoneEvent(link.a, 5, false, 160, 10), -1);  // in band: not offered
  // The length is in milliseconds: 50 is refused, while 160 is accepted below.
  EXPECT_EQ(a.wrap->Dtmf()->SendTelephoneEvent(link.a, 5, true, 50, 10), -1);
  ASSERT_EQ(a.wrap->Dtmf()->SendTelephoneEvent(link.a, 5, true, 160, 10), 0);
  // 300 ms of ticks outlast the 160 ms event, so its closing packets are among those sent.
  Tick(a, b, 30);
  struct Ev {
    bool marker;
    std::uint32_t timestamp;
    int event, volume, duration;
    bool end;
  };
  std::vector<Ev> events;
  for (const Packet& p : link.toB.Sent()) {
    // Stream kind 0 is RTP. The second byte holds the marker in its top bit and the payload type
    // in the lower seven, 106 for these events.
    if (p.streamKind != 0 || (p.bytes[1] & 0x7F) != 106) continue;
    ASSERT_EQ(p.bytes.size(), 16u);
    // The four event bytes follow the fixed 12-byte RTP header, hence the size of 16. Bytes 05 8A
    // 05 00 read as event 5, end bit set, volume 10 and duration 0x0500, which is 1280.
    const std::uint8_t* e = p.bytes.data() + 12;
    events.push_back({(p.bytes[1] & 0x80) != 0,
                      Be32At(p.bytes, 4),
                      e[0], e[1] & 0x3F, (e[2] << 8) | e[3], (e[1] & 0x80) != 0});
  }
  ASSERT_GE(events.size(), 4u);
  EXPECT_TRUE(events.front().marker);
  int ends = 0, lastDuration = 0;
  for (const Ev& e : events) {
    EXPECT_EQ(e.event, 5);
    EXPECT_EQ(e.volume, 10);
    // All packets of one event share the timestamp of its start; progress shows only in the
    // duration, which may repeat but not shrink.
    EXPECT_EQ(e.timestamp, events.front().timestamp);
    EXPECT_GE(e.duration, lastDuration);
    lastDuration = e.duration;
    if (e.end) {
      ++ends;
      EXPECT_EQ(e.duration, 1280);  // 160 ms at 8 kHz
    }
  }
  // The closing packet goes out three times, so losing one or two does not leave the receiver
  // without the end.
  EXPECT_EQ(ends, 3);
  EXPECT_TRUE(events.back().end);
}

TEST(FileDeviceTest, LocalToneIsHeardInTheSpeaker) {
  velkin_test::TempFolder folder;
  const std::string spk = (folder.Path() / "spk.wav").string();
  Voice a;
  a.settings.strings["audioFileSpk"] = spk;
  ASSERT_EQ(a.Init(), 0);
  ASSERT_EQ(a.wrap->Base()->StartPlayout(-1), 0);
  // DTMF events run from 0 to 15, so 16 is the first number outside the range.
  EXPECT_EQ(a.wrap->Dtmf()->PlayDtmfTone(16, 200, 10), -1);
  ASSERT_EQ(a.wrap->Dtmf()->PlayDtmfTone(9, 200, 10), 0);  // 852 and 1477 Hz
  for (int i = 0; i < 30; ++i) a.engine->Tick();
  const std::vector<std::int16_t> out = ReadWav(spk);
  ASSERT_EQ(out.size(), 30u * 160u);
  const double low = PowerAt(out, 0, 3200, 852), high = PowerAt(out, 0, 3200, 1477);
  // 697 and 1209 Hz are DTMF frequencies that digit 9 does not use. They give the background level
  // that its own pair must exceed a hundredfold.
  const double other = std::max(PowerAt(out, 0, 3200, 697), PowerAt(out, 0, 3200, 1209));
  EXPECT_GT(low, 100 * other);
  EXPECT_GT(high, 100 * other);
  for (std::size_t i = 3200; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;  // 200 ms, then silence
}

TEST(FileDeviceTest, WithoutDevicesNothingIsSetUp) {
  Voice v;
  ASSERT_EQ(v.Init(true), 0);
  EXPECT_FALSE(v.wrap->HasDevices());
  // Without devices, playout and tones report success and do nothing audible, so callers need no
  // special case.
  EXPECT_EQ(v.wrap->Base()->StartPlayout(-1), 0);
  EXPECT_EQ(v.wrap->Dtmf()->PlayDtmfTone(1, 200, 10), 0);
  int count = -1;
  EXPECT_EQ(v.wrap->GetNumOfPlayoutDevices(&count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(v.engine->AppliedEchoControl(), voe::EchoControl::kOff);
}

}  // namespace

namespace {

using namespace vexa_voice_test;

TEST(FileDeviceTest, SenderAndReceiverReportsCarryTheOwnSsrc) {
  Voice a, b;
  Link link;
  ASSERT_NO_FATAL_FAILURE(Join(a, b, link, "PCMA", 8000, false));
  Tick(a, b, 20);
  unsigned ssrcA = 0, ssrcB = 0;
  ASSERT_EQ(a.wrap->RtpRtcp()->GetLocalSSRC(link.a, ssrcA), 0);
  ASSERT_EQ(b.wrap->RtpRtcp()->GetLocalSSRC(link.b, ssrcB), 0);
  int senderReports = 0, receiverReports = 0;
  for (const Packet& p : link.toB.Sent()) {
    if (p.streamKind != 1) continue;
    // A sender report has 8 bytes of header and SSRC, then 20 of sender information, where the
    // packet count sits at offset 20.
    ASSERT_GE(p.bytes.size(), 28u);
    EXPECT_EQ(p.bytes[1], 200);
    EXPECT_EQ(Be32At(p.bytes, 4), ssrcA);
    EXPECT_GT(Be32At(p.bytes, 20), 0u);  // packets sent
    ++senderReports;
  }
  for (const Packet& p : link.toA.Sent()) {
    if (p.streamKind != 1) continue;
    // 8 bytes of header and SSRC plus one 24-byte block make 32. In 0x81 the top two bits are
    // version 2 and the low five count one block.
    ASSERT_EQ(p.bytes.size(), 32u);  // one report block
    EXPECT_EQ(p.bytes[0], 0x81);
    EXPECT_EQ(p.bytes[1], 201);
    EXPECT_EQ(Be32At(p.bytes, 4), ssrcB);
    EXPECT_EQ(Be32At(p.bytes, 8), ssrcA);  // about A's stream
    ++receiverReports;
  }
  // The exact counts belong to this 200 ms run; ticking longer can bring further reports.
  EXPECT_EQ(senderReports, 1);
  EXPECT_EQ(receiverReports, 1);
}

// Keeps the on and off values of kind 2, which the typing test below sees change, and drops other
// kinds.
struct StateObserver : voip::IVoEDeviceObserver {
  std::vector<int> states;
  void OnDeviceEvent(int, int) override {}
  void OnVolumeChanged(int, int, float) override {}
  void OnMuteChanged(int, bool) override {}
  void OnDeviceError(int, int) override {}
  void OnDeviceState(int kind, int on) override {
    if (kind == 2) states.push_back(on);
  }
};

TEST(FileDeviceTest, KeyClicksInTheMicrophoneRaiseTheTypingFlag) {
  velkin_test::TempFolder folder;
  const std::string mic = (folder.Path() / "clicks.wav").string();
  // Quiet room, three key clicks 100 ms apart, then 1.5 s of quiet.
  std::vector<std::int16_t> samples(kRate * 2, 0);
  for (int click = 0; click < 3; ++click) {
    // The clicks start at 500, 600 and 700 ms, which is samples 8000, 9600 and 11200 at 16 kHz.
    // Each is 16 samples, or 1 ms, of alternating full swings.
    const std::size_t at = static_cast<std::size_t>(kRate / 2 + click * kRate / 10);
    for (std::size_t i = 0; i < 16; ++i) samples[at + i] = static_cast<std::int16_t>((i % 2 ? -1 : 1) * 20000);
  }
  WriteWav(mic, samples, kRate);
  Voice v;
  v.settings.strings["audioFileMic"] = mic;
  ASSERT_EQ(v.Init(), 0);
  v.ProcessingOff();
  v.wrap->AudioProcessing()->SetTypingDetectionStatus(true);
  StateObserver observer;
  v.wrap->SetDeviceObserver(&observer);
  // 600 ms of ticks reach past the first click, and the flag must be up by then.
  for (int i = 0; i < 60; ++i) v.engine->Tick();
  EXPECT_TRUE(v.wrap->TypingNoise());
  EXPECT_EQ(observer.states, std::vector<int>{1});
  // These ticks bring the total to the file's 2 s. The later clicks must add no second 1, since
  // the observer hears changes of state and not single clicks.
  for (int i = 0; i < 140; ++i) v.engine->Tick();
  EXPECT_FALSE(v.wrap->TypingNoise());
  EXPECT_EQ(observer.states, (std::vector<int>{1, 0}));
  // The observer is declared after the engine and so is destroyed before it; detaching it keeps
  // the engine from calling a dead object during its own teardown.
  v.wrap->SetDeviceObserver(nullptr);
}

}  // namespace
