// Which neighbours of a block or macroblock exist for intra prediction, as
// bits; the encoder's mode decision and the decoder's predictions share them.
#pragma once

namespace vexa::h264 {

inline constexpr int kAvailTop = 1, kAvailLeft = 2, kAvailTopLeft = 4, kAvailTopRight = 8;

}  // namespace vexa::h264
