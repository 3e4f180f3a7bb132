// Parameter sets and the slice header with this encoder's fixed choices:
// Baseline (profile_idc 66, constraint flags 0), picture order count type 2,
// 4-bit frame_num, frame cropping when the size is not a multiple of 16, no
// VUI, CAVLC, the deblocking filter on with zero offsets, one slice per
// picture, and long-term references steered by reordering and memory
// management commands.
#pragma once

#include <cstdint>

#include "vexa/h264/encoder/encoder_state.h"

namespace vexa::h264 {

// One level of the standard's level table (Table A-1).
struct LevelLimits {
  std::uint8_t levelIdc;
  std::uint32_t maxMbps;    // macroblocks per second
  std::uint32_t maxFs;      // frame size in macroblocks
  std::uint32_t maxDpbMbs;  // decoded picture buffer in macroblocks
  std::uint32_t maxBr;      // bit rate in 1000 bit/s (Baseline VCL)
};
inline constexpr int kLevelCount = 16;
extern const LevelLimits kLevelTable[kLevelCount];

// The lowest level whose frame size, macroblock rate, bit rate and decoded
// picture buffer (`refFrames` frames) all hold; the highest level when none does.
// `frameRate` 0 counts as 30; `bitrate32` is in units of 32 bit/s.
int ChooseLevel(std::int32_t mbCount, std::int32_t frameRate, std::int32_t bitrate32, std::int32_t refFrames);

// Each writes one complete NAL unit into the output.
void WriteSps(EncoderState& s, int profileIdc);
void WritePps(EncoderState& s, int ppsId);
// Starts the slice NAL unit and writes its header; the RBSP stays open for
// the macroblock layer. `ref` < 0 codes an I slice of an IDR picture.
void WriteSliceHeader(EncoderState& s, int frameMode, int ref, int update, int ppsId);

}  // namespace vexa::h264
