// CAVLC residual block syntax (9.2): coeff_token, trailing-one signs,
// levels with their adaptive suffix length, total_zeros and run_before.
#pragma once

#include <cstdint>

#include "vexa/h264/encoder/bit_writer.h"

namespace vexa::h264 {

// Writes one residual block of `maxNumCoeff` levels given in scan order
// (16 for a 4x4 block or the Intra 16x16 DC, 15 for an AC block, 4 for
// chroma DC); `nC` is the predicted count (-1 for chroma DC). Answers
// TotalCoeff.
int WriteResidualBlock(BitWriter& w, const std::int16_t* levels, int maxNumCoeff, int nC);

// The predicted count from the counts of the left and the upper block
// (64 = unavailable): their rounded mean when both exist, the one that
// exists, else 0.
int PredictCount(int left, int top);

}  // namespace vexa::h264
