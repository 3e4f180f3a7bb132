/*
 * Derives the macroblock geometry, ties the bit and NAL writers to the state's buffers, and clears
 * the neighbour context; ResetSliceContext walks the mbWidth that SetGeometry computed.
 */
#include "vexa/h264/encoder/encoder_state.h"

#include <cstring>

namespace vexa::h264 {

namespace {
void MarkUnavailable(NeighbourContext& c) {
  std::memset(c.intraModes, -1, sizeof c.intraModes);
  std::memset(c.countY, kCountUnavailable, sizeof c.countY);
  std::memset(c.countU, kCountUnavailable, sizeof c.countU);
  std::memset(c.countV, kCountUnavailable, sizeof c.countV);
  for (auto& v : c.mv) v = kNoVector;
}
}  // namespace

void SetGeometry(EncoderState& s) {
  // Rounds up: a height of 1080 gives 68 rows and a coded height of 1088.
  s.mbWidth = (s.config.width + 15) / 16;
  s.mbHeight = (s.config.height + 15) / 16;
  s.mbCount = s.mbWidth * s.mbHeight;
  s.codedWidth = 16 * s.mbWidth;
  s.codedHeight = 16 * s.mbHeight;
}

void StartRbsp(EncoderState& s) { BitsStart(s.bits, s.staging, s.stagingCapacity); }

bool FinishNal(EncoderState& s) { return FinishNal(s.bits, s.out); }

void ResetSliceContext(EncoderState& s) {
  for (std::int32_t x = 0; x < s.mbWidth; ++x) MarkUnavailable(s.columns[x]);
  ResetRowContext(s);
}

// The column entries stay, because they describe the row above.
void ResetRowContext(EncoderState& s) { MarkUnavailable(s.left); }

}  // namespace vexa::h264
