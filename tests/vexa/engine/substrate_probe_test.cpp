// The media-engine substrate links and runs in this build: one iSAC 16 kHz
// encode and decode through it.
#include "vexa/engine/substrate_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

std::vector<std::int16_t> Tone(int blocks) {
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(blocks) * 160);
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    pcm[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 16000.0));
  }
  return pcm;
}

TEST(SubstrateProbeTest, IsacRoundTripGivesBackSpeech) {
  const std::vector<std::int16_t> pcm = Tone(30);  // 300 ms
  std::vector<std::int16_t> decoded;
  int packets = 0;
  ASSERT_EQ(vexa::engine::IsacRoundTrip(pcm, &decoded, &packets), 0);
  // iSAC packs 30 ms (three blocks) into a packet.
  EXPECT_EQ(packets, 10);
  EXPECT_EQ(decoded.size(), pcm.size());
  // A decoded tone has energy (the codec is lossy, so no exact compare).
  double energy = 0;
  for (std::int16_t s : decoded) energy += static_cast<double>(s) * s;
  EXPECT_GT(energy / static_cast<double>(decoded.size()), 1e5);
}

TEST(SubstrateProbeTest, RefusesPartialBlocks) {
  std::vector<std::int16_t> decoded;
  EXPECT_EQ(vexa::engine::IsacRoundTrip(std::vector<std::int16_t>(100), &decoded), -2);
  EXPECT_EQ(vexa::engine::IsacRoundTrip({}, &decoded), -2);
  EXPECT_EQ(vexa::engine::IsacRoundTrip(Tone(3), nullptr), -2);
}

}  // namespace
