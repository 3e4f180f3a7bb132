// One macroblock of a frame: its neighbours' availability, the source copy
// (edges repeated past a cropped picture), the choice between P_Skip, the
// inter partitionings and the intra modes, the chroma prediction of the
// winner, residual coding into the open slice and the deblocking filter.
#pragma once

#include "vexa/h264/encoder/encoder_state.h"

namespace vexa::h264 {

// Neighbour availability (kAvail* bits) of macroblock `n` in column `x` of a
// slice starting at macroblock `first`, `mbWidth` macroblocks wide.
int MacroblockAvailability(int first, int n, int x, int mbWidth);

// Copies the macroblock at (mbX, mbY) of the source into the macroblock
// record; past the picture's right or bottom edge each row's last sample and
// the last row are repeated.
void LoadSourceMacroblock(EncoderState& s);

// Codes the macroblock at (mbX, mbY) into the open slice; its reconstruction
// goes to reconY/U/V.
void CodeMacroblock(EncoderState& s);

}  // namespace vexa::h264
