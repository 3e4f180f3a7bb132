// Rate control: the frame QP from a bits-per-macroblock model, per
// macroblock QP steps towards the frame's target, and a virtual buffer of
// bits spent minus bits budgeted that steers later frames and, when it
// overflows, skips frames. Integer and 16.16 fixed-point arithmetic.
#pragma once

#include <cstdint>

#include "vexa/h264/encoder/encoder_state.h"

namespace vexa::h264 {

// Estimated bits per macroblock for QP 10..50 (index QP - 10).
inline constexpr std::uint16_t kRateBitsInter[41] = {664, 597, 530, 484, 432, 384, 341, 297, 262, 235, 198,
                                                     173, 153, 131, 114, 102, 84,  74,  64,  54,  47,  42,
                                                     35,  31,  26,  22,  20,  17,  15,  13,  12,  10,  9,
                                                     9,   7,   7,   6,   5,   4,   1,   1};
inline constexpr std::uint16_t kRateBitsIntra[41] = {1057, 975, 925, 868, 803, 740, 694, 630, 586, 547, 496,
                                                     457,  420, 378, 345, 318, 284, 258, 234, 210, 190, 178,
                                                     155,  141, 129, 115, 102, 95,  82,  75,  69,  60,  55,
                                                     51,   45,  41,  40,  35,  31,  28,  24};

// Unsigned 16.16 fixed point: the exact quotient (a << 16) / b, the largest
// value when b is 0 (or the quotient does not fit); and the truncating
// product, modulo 2^32.
std::uint32_t FixedDiv(std::uint32_t a, std::uint32_t b);
std::uint32_t FixedMul(std::uint32_t a, std::uint32_t b);

// Frame start: sets frameTargetBits, targetBuffer and the frame's QP (through
// SetQp), re-seeds avgQp256 and lastQp. Answers 1 when the buffer is above
// 8 x bitrate32 (the caller may ignore it).
int StartFrameRate(EncoderState& s, bool intra, bool refIsOld);
// After each coded macroblock (`coded` macroblocks so far, this one
// included), when mbRateControl is set: one QP step at most, within
// lastQp +- 3 and the frame's limits.
void UpdateMacroblockRate(EncoderState& s, std::int32_t coded);
// Frame end: learns the QP offsets from the bytes spent and updates the buffer.
void EndFrameRate(EncoderState& s, bool intra, bool allSkipped, bool refIsOld);
// A P frame predicting from the previous picture and not stored into a
// long-term slot is skipped when the buffer, less this frame's budget, holds
// more than a second's bits.
bool ShouldSkipFrame(const EncoderState& s, int ref, int update);

}  // namespace vexa::h264
