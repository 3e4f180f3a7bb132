// The PCM player as a channel's playout hook, heard in the speaker file.
#include "vexa/call/pcm_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/vexa/call/voice_test_support.h"

namespace {

using namespace vexa_voice_test;

// A two-channel source: every frame is (left, right).
class StereoInput : public PCMInput {
 public:
  // `left` is the number of frames still to be read, `left_` the left channel's sample value. In
  // this list the `left` in brackets is the parameter, the one before (frames) the member.
  StereoInput(std::int16_t left, std::int16_t right, std::size_t frames) : left_(left), right_(right), left(frames) {}
  PCMFormat* GetFormat(PCMFormat* format) override {
    format->sampleRate = kRate;
    format->bytesPerSample = 2;
    format->channels = 2;
    return format;
  }
  // count and *read are in samples, not frames: asked for 320 samples, it gives 160 frames and
  // reports 320. Once nothing remains it returns -1 and leaves *read as it was.
  int Read(std::int16_t* out, std::size_t count, std::size_t* read) override {
    if (left == 0) return -1;
    // An odd count is rounded down, so a frame is never split between two reads.
    const std::size_t frames = std::min(count / 2, left);
    for (std::size_t i = 0; i < frames; ++i) {
      out[2 * i] = left_;
      out[2 * i + 1] = right_;
    }
    left -= frames;
    *read = frames * 2;
    return 0;
  }
  bool AtEnd() override { return left == 0; }
  bool Rewind() override { return false; }

 private:
  std::int16_t left_, right_;

 public:
  std::size_t left;
};

class PcmPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    speaker_ = (folder_.Path() / "spk.wav").string();
    voice_.settings.strings["audioFileSpk"] = speaker_;
    ASSERT_EQ(voice_.Init(), 0);
    ASSERT_EQ(voice_.wrap->CreateChannel(&channel_, &transport_, false), 0);
    ASSERT_EQ(voice_.wrap->Base()->StartPlayout(channel_), 0);
    ASSERT_EQ(voice_.wrap->Base()->StartPlayout(-1), 0);
    // The values run from 1 to 1000 and are never 0, so a block of the source cannot be taken for
    // silence.
    for (std::size_t i = 0; i < source_.size(); ++i) source_[i] = static_cast<std::int16_t>(i % 1000 + 1);
  }
  // The test drives the engine by hand, one 10 ms block of 160 samples for each step, so the block
  // numbers do not depend on real time.
  void Tick(int n) {
    for (int i = 0; i < n; ++i) voice_.engine->Tick();
  }
  // The speaker's 10 ms block `index`.
  std::vector<std::int16_t> Block(std::size_t index) {
    const std::vector<std::int16_t> out = ReadWav(speaker_);
    // A block the file does not hold yet comes back empty, and the comparison fails instead of
    // reading past the end.
    if ((index + 1) * 160 > out.size()) return {};
    return {out.begin() + static_cast<long>(index * 160), out.begin() + static_cast<long>((index + 1) * 160)};
  }
  // There is no range check here: the 8000 samples make 50 blocks, so the index must stay within 0
  // to 49.
  std::vector<std::int16_t> SourceBlock(std::size_t index) {
    return {source_.begin() + static_cast<long>(index * 160), source_.begin() + static_cast<long>((index + 1) * 160)};
  }

  velkin_test::TempFolder folder_;
  std::string speaker_;
  Voice voice_;
  LoopbackTransport transport_;
  int channel_ = -1;
  std::vector<std::int16_t> source_ = std::vector<std::int16_t>(8000);  // 500 ms at 16 kHz
};

TEST_F(PcmPlayerTest, PlaysFiftyBlocksThenStopsItself) {
  voip::PCMPlayer player;
  // The size is given in bytes, 16000 for the 8000 samples. The input is made with new and the
  // test does not delete it.
  ASSERT_EQ(player.Start(voice_.wrap.get(), channel_, new InData(source_.data(), source_.size() * 2, kRate)), 0);
  Tick(50);
  // All 50 blocks have been played, but the player finds the end only when the next tick asks for
  // more.
  EXPECT_TRUE(player.Playing());
  Tick(1);
  EXPECT_FALSE(player.Playing());  // the end, without loop
  Tick(2);
  for (std::size_t b = 0; b < 50; ++b) ASSERT_EQ(Block(b), SourceBlock(b)) << b;
  for (std::size_t b = 50; b < 53; ++b) EXPECT_EQ(Block(b), std::vector<std::int16_t>(160, 0)) << b;
}

TEST_F(PcmPlayerTest, LoopLeavesOneBlockToTheChannelThenRestarts) {
  voip::PCMPlayer player;
  player.SetLoop(true);
  ASSERT_EQ(player.Start(voice_.wrap.get(), channel_, new InData(source_.data(), source_.size() * 2, kRate)), 0);
  // 50 ticks for the source, one in which the end is met and the source rewound, and two for the
  // first blocks of the second pass.
  Tick(53);
  EXPECT_TRUE(player.Playing());
  EXPECT_EQ(Block(49), SourceBlock(49));
  EXPECT_EQ(Block(50), std::vector<std::int16_t>(160, 0));  // the channel's own 10 ms
  EXPECT_EQ(Block(51), SourceBlock(0));
  EXPECT_EQ(Block(52), SourceBlock(1));
  player.Stop();
  EXPECT_FALSE(player.Playing());
  Tick(1);
  EXPECT_EQ(Block(53), std::vector<std::int16_t>(160, 0));
}

TEST_F(PcmPlayerTest, StereoSourceIsMixedToTheMean) {
  const struct {
    std::int16_t left, right, mean;
  } cases[] = {{1000, 3000, 2000}, {-3, 0, -2}, {32767, 32767, 32767}, {-32768, 32767, -1}};
  std::size_t block = 0;
  for (const auto& c : cases) {
    voip::PCMPlayer player;
    ASSERT_EQ(player.Start(voice_.wrap.get(), channel_, new StereoInput(c.left, c.right, 160)), 0);
    Tick(2);  // one block of sound, then the end
    EXPECT_EQ(Block(block), std::vector<std::int16_t>(160, c.mean)) << c.left << " " << c.right;
    // Each case takes two blocks of the file, its sound and the tick that finds the end, so the
    // next one starts at 2, 4 and so on.
    block += 2;
  }
}

TEST_F(PcmPlayerTest, OtherRatesAreResampled) {
  const std::vector<std::int16_t> tone8k = Sine(8000, 500, 0.5);
  voip::PCMPlayer player;
  ASSERT_EQ(player.Start(voice_.wrap.get(), channel_, new InData(tone8k.data(), tone8k.size() * 2, 8000)), 0);
  Tick(50);
  const std::vector<std::int16_t> out = ReadWav(speaker_);
  // Resampling changes the single samples, so the output is compared by its likeness to the same
  // tone made at the speaker's rate and not value by value.
  EXPECT_GT(Correlation(Sine(kRate, 500, 0.3), 0, out, 800, 3200, 64), 0.98);
}

TEST_F(PcmPlayerTest, RefusedWithoutAChannel) {
  voip::PCMPlayer player;
  // The fixture made one channel, so this number belongs to none.
  EXPECT_EQ(player.Start(voice_.wrap.get(), channel_ + 9, new InData(source_.data(), 320, kRate)), -1);
  EXPECT_FALSE(player.Playing());
  EXPECT_EQ(player.Start(nullptr, channel_, new InData(source_.data(), 320, kRate)), -1);
}

TEST(InDataTest, ReadsRewindsAndEnds) {
  const std::int16_t samples[5] = {1, 2, 3, 4, 5};
  // 9 bytes hold 4 whole samples, so the 5 in the array is never read.
  InData in(samples, 9, 8000);  // a trailing odd byte is not a sample
  PCMFormat format;
  ASSERT_NE(in.GetFormat(&format), nullptr);
  EXPECT_EQ(format.sampleRate, 8000);
  EXPECT_EQ(format.bytesPerSample, 2);
  EXPECT_EQ(format.channels, 1);
  std::int16_t out[8] = {};
  std::size_t read = 0;
  EXPECT_EQ(in.Read(out, 3, &read), 0);
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(in.Read(out, 3, &read), 0);
  // A short read is still a success: 3 samples, then the 1 that is left, and -1 with a count of 0
  // only when nothing remains.
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(out[0], 4);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(in.Read(out, 3, &read), -1);
  EXPECT_EQ(read, 0u);
  EXPECT_TRUE(in.Rewind());
  EXPECT_FALSE(in.AtEnd());
  InData none(nullptr, 0, 8000);
  // An empty source cannot be rewound, so there is nothing for a loop to repeat.
  EXPECT_FALSE(none.Rewind());
  EXPECT_TRUE(none.AtEnd());
}

}  // namespace

namespace {

using namespace vexa_voice_test;

// The engine's own 10 ms clock thread drives the player; Start and Stop come
// from this thread meanwhile.
TEST(PcmPlayerClockTest, PlaysOnTheEnginesOwnClock) {
  velkin_test::TempFolder folder;
  const std::string speaker = (folder.Path() / "spk.wav").string();
  auto engine = voe::VoiceEngineImpl::Create();
  Settings settings;
  settings.strings["audioFileSpk"] = speaker;
  voip::VoEWrap wrap(*engine, settings.Lookup());
  ASSERT_EQ(wrap.Init(false), 0);
  LoopbackTransport transport;
  int channel = -1;
  ASSERT_EQ(wrap.CreateChannel(&channel, &transport, false), 0);
  ASSERT_EQ(wrap.Base()->StartPlayout(channel), 0);
  ASSERT_EQ(wrap.Base()->StartPlayout(-1), 0);

  std::vector<std::int16_t> source(1600);  // 100 ms
  // The values rise from 1 to 1600 without a repeat, so a block lost, doubled or out of place
  // would break the match at the end.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::int16_t>(i + 1);
  // Each round has a player of its own, destroyed right after Stop while the engine's clock keeps
  // running. Looping keeps the source from ending the playback before Stop does.
  for (int round = 0; round < 20; ++round) {  // Start and Stop racing the callbacks
    voip::PCMPlayer player;
    player.SetLoop(true);
    ASSERT_EQ(player.Start(&wrap, channel, new InData(source.data(), source.size() * 2, kRate)), 0);
    std::this_thread::yield();
    player.Stop();
  }
  voip::PCMPlayer player;
  ASSERT_EQ(player.Start(&wrap, channel, new InData(source.data(), source.size() * 2, kRate)), 0);
  // Waits at most about 10 seconds for 100 ms of sound. This player does not loop, so it has to
  // stop by itself.
  for (int i = 0; i < 1000 && player.Playing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(player.Playing());  // it stopped itself at the end
  EXPECT_EQ(wrap.DeleteChannel(channel), 0);
  const std::vector<std::int16_t> out = ReadWav(speaker);
  // The whole source is in the speaker file, in one piece.
  const auto at = std::search(out.begin(), out.end(), source.begin(), source.end());
  // The rounds above may have left beginnings of the same source in the file; the search passes
  // over them, as only a complete run of 1600 samples matches.
  EXPECT_NE(at, out.end());
}

}  // namespace
