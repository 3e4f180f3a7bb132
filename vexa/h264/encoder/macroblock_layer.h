// The macroblock layer: turns the mode decision's prediction into levels
// (transform, quantisation, the encoder's residual drops), takes the final
// P_Skip decision, writes macroblock_layer() with CAVLC residual into the
// open slice, reconstructs the macroblock as a standard decoder does, and
// updates the neighbour context.
#pragma once

#include "vexa/h264/encoder/encoder_state.h"

namespace vexa::h264 {

// Partitions of an inter macroblock by its type (16x16, 16x8, 8x16, 8x8).
inline constexpr int kPartitionCount[4] = {1, 2, 2, 4};

// Codes `s.mb` at (mbX, mbY): its prediction, source and (for Intra 4x4)
// levels and luma reconstruction are set by the mode decision.
void CodeResidual(EncoderState& s);

}  // namespace vexa::h264
