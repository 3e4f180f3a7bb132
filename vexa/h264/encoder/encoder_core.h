// The encoder core: turns one I420 picture at a time into an H.264
// Baseline byte stream. It allocates nothing: the caller asks for the sizes
// of a state block and a scratch block, hands both over zero-filled, and
// calls EncodeFrame once per picture. The core keeps the reference picture,
// the long-term slots, the reconstruction (with cropping) and the
// denoiser's memory in the state block, each padded by one macroblock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vexa/h264/encoder/encoder_state.h"

namespace vexa::h264 {

// Errors of the core.
enum CoreError : int {
  kCoreOk = 0,
  kCoreNullOutput = 1,      // an output pointer is null
  kCoreBadConfig = 2,       // negative period or rate, bad size, a flag above 1, too many long-term slots
  kCoreNoReference = 3,     // no IDR yet, or refIndex / updateSlot out of range
  kCoreNotMultipleOf16 = 4, // size not a multiple of 16 without cropping
  kCoreOddSize = 5,         // odd width or height
  kCoreYAddress = 6,        // Y plane address not a multiple of 8
  kCoreYStride = 7,         // Y stride not a multiple of 8
  kCoreUvAddress = 8,       // U or V plane address not a multiple of 8
  kCoreUvStride = 9,        // U or V stride not a multiple of 8 (or U and V strides differ)
  kCoreOutputFull = 10,     // the coded frame did not fit the output area
};

// The largest picture the core takes, in macroblocks (the largest frame
// size of the standard's levels).
inline constexpr std::int32_t kMaxFrameMacroblocks = 36864;
// Output area per macroblock.
inline constexpr std::size_t kOutputBytesPerMacroblock = 594;

// The caller's picture: plane addresses and strides. Without cropping the
// core writes the reconstruction into these planes.
using PictureDescriptor = Planes;

// The sizes of the state and scratch blocks for `config`.
int QueryMemory(const EncoderConfig* config, std::size_t* stateSize, std::size_t* scratchSize);
// Lays the state out in `state` (zero-filled, of the size answered) for `config`.
int InitCore(void* state, const EncoderConfig& config);
// The state record inside a block prepared by InitCore.
EncoderState* CoreState(void* state);
// Codes one picture; on success `*output` is the start of the output area
// and `*length` the bytes of this frame.
int EncodeFrame(void* state, void* scratch, const FrameControl& control, const PictureDescriptor& picture,
                const std::uint8_t** output, std::size_t* length);

}  // namespace vexa::h264
