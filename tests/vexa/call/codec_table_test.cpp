// Every codec of the list carries a 1 kHz tone between two voice engines in
// one process, on the file-backed device, joined by a loopback transport.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <set>

#include "tests/vexa/call/voice_test_support.h"

namespace {

using namespace vexa_voice_test;

struct Received {
  std::set<int> payloadTypes;
  std::set<std::uint32_t> timestampSteps;
};

Received Inspect(const std::vector<Packet>& sent) {
  Received r;
  std::uint32_t last = 0;
  bool have = false;
  for (const Packet& p : sent) {
    if (p.streamKind != 0 || p.bytes.size() < 12) continue;
    r.payloadTypes.insert(p.bytes[1] & 0x7F);
    const std::uint32_t ts = Be32At(p.bytes, 4);
    if (have) r.timestampSteps.insert(ts - last);
    last = ts;
    have = true;
  }
  return r;
}

TEST(VoiceCodecTest, ToneThroughEveryCodec) {
  const struct {
    const char* name;
    int rate;
    double threshold;  // the codec's own
  } cases[] = {
      // High: iSAC, G.722 and the G.711 pair; iLBC in between; G.729 and speex lower.
      {"ISAC", 16000, 0.95}, {"ISAC", 32000, 0.95}, {"PCMU", 8000, 0.98}, {"PCMA", 8000, 0.98},
      {"G722", 16000, 0.98}, {"ILBC", 8000, 0.9},   {"G729", 8000, 0.85}, {"speex", 8000, 0.85},
      {"speex", 16000, 0.85},
  };
  velkin_test::TempFolder folder;
  const std::string mic = (folder.Path() / "tone.wav").string();
  WriteWav(mic, Sine(kRate, 1000, 2.0), kRate);
  const std::vector<std::int16_t> reference = Sine(kRate, 1000, 1.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.rate));
    const std::string speaker = (folder.Path() / (std::string(c.name) + std::to_string(c.rate) + ".wav")).string();
    Voice a, b;
    a.settings.strings["audioFileMic"] = mic;
    b.settings.strings["audioFileSpk"] = speaker;
    Link link;
    voe::CodecInst codec;
    ASSERT_NO_FATAL_FAILURE(Join(a, b, link, c.name, c.rate, true, &codec));
    Tick(a, b, 150);
    const Received r = Inspect(link.toB.Sent());
    EXPECT_EQ(r.payloadTypes, std::set<int>{codec.pltype});
    // One packet per pacsize samples, in the codec's RTP clock (G.722 counts
    // 8000 a second).
    const int clock = std::strcmp(c.name, "G722") == 0 ? 8000 : c.rate;
    EXPECT_EQ(r.timestampSteps, std::set<std::uint32_t>{static_cast<std::uint32_t>(codec.pacsize) *
                                                        static_cast<std::uint32_t>(clock) /
                                                        static_cast<std::uint32_t>(c.rate)});
    const std::vector<std::int16_t> out = ReadWav(speaker);
    ASSERT_GE(out.size(), 150u * 160u);
    const double corr = Correlation(reference, 0, out, 8000, 8000, 32);
    EXPECT_GT(corr, c.threshold);
  }
}

}  // namespace
