// The typing detector: key clicks in a quiet room, not talk.
#include "vexa/engine/typing_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Change = voe::TypingDetector::Change;

// Makes one block of 160 samples, 10 ms at 16 kHz. Any kind other than "click" and "talk" gives
// silence.
std::vector<std::int16_t> Block(const char* kind, int n) {
  std::vector<std::int16_t> b(160, 0);
  if (std::string(kind) == "click") {
    // Sixteen samples of alternating sign: a loud burst of 1 ms, with the rest of the block
    // silent.
    for (int i = 0; i < 16; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i % 2 ? -18000 : 18000);
  } else if (std::string(kind) == "talk") {
    for (std::size_t i = 0; i < b.size(); ++i) {
      // Counting time from block n keeps the sine continuous from block to block, so talk has no
      // jumps at the edges.
      b[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 300 * (n * 160 + static_cast<double>(i)) / 16000));
    }
  }
  return b;
}

TEST(TypingDetectorTest, ClicksButNotTalk) {
  const struct {
    const char* name;
    // The same click raises the flag after quiet blocks but not after six blocks of talk, so what
    // came before matters.
    std::vector<const char*> blocks;
    std::vector<Change> changes;  // non-None changes, in order
  } cases[] = {
      {"silence", {"quiet", "quiet", "quiet"}, {}},
      {"one click", {"quiet", "quiet", "click", "quiet"}, {Change::kStarted}},
      {"talk", {"talk", "talk", "talk", "talk", "talk", "talk", "talk"}, {}},
      {"click while talking", {"talk", "talk", "talk", "talk", "talk", "talk", "click", "talk"}, {}},
  };
  for (const auto& c : cases) {
    voe::TypingDetector detector;
    std::vector<Change> changes;
    int n = 0;
    for (const char* kind : c.blocks) {
      const auto block = Block(kind, n++);
      const Change change = detector.Process(block.data(), block.size());
      if (change != Change::kNone) changes.push_back(change);
    }
    EXPECT_EQ(changes, c.changes) << c.name;
  }
}

TEST(TypingDetectorTest, FlagFallsAfterOneQuietSecond) {
  voe::TypingDetector detector;
  const auto click = Block("click", 0);
  const auto quiet = Block("quiet", 0);
  ASSERT_EQ(detector.Process(click.data(), click.size()), Change::kStarted);
  // 99 quiet blocks are 990 ms and must change nothing; the hundredth completes the second and
  // reports the stop.
  for (int i = 0; i < 99; ++i) ASSERT_EQ(detector.Process(quiet.data(), quiet.size()), Change::kNone) << i;
  EXPECT_EQ(detector.Process(quiet.data(), quiet.size()), Change::kStopped);
  EXPECT_FALSE(detector.Typing());
  // An empty block is accepted and changes nothing.
  EXPECT_EQ(detector.Process(nullptr, 0), Change::kNone);
}

}  // namespace
