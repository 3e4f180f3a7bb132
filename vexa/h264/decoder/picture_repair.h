// What happens to a finished picture: macroblocks lost or damaged by a
// failed slice are concealed (a copy of the reference with a zero vector,
// or an estimate from the decoded neighbours), then the whole picture goes
// through the in-loop deblocking filter.
#pragma once

#include <cstdint>

#include "vexa/h264/decoder/picture_buffer.h"
#include "vexa/h264/decoder/slice_data.h"

namespace vexa::h264 {

// Marks the macroblocks a failed slice may have damaged as missing again.
// `ctx` holds the failed slice's id and, for an I slice, its last decoded
// address.
void MarkSliceCorrupted(SliceContext& ctx, const SliceHeader& sh);

// Conceals every missing macroblock of the current picture. `sliceType` is
// the type of the last slice (P when none was decoded), `method` the
// caller's concealment method (0 or 1). Answers the number of macroblocks
// concealed.
std::uint32_t ConcealPicture(SliceContext& ctx, std::uint32_t sliceType, int method);

// Conceals one macroblock from its decoded neighbours (no reference).
void ConcealFromNeighbours(SliceContext& ctx, std::uint32_t addr);

// The in-loop deblocking filter over the whole picture, in raster order.
void DeblockPicture(const MacroblockRecord* mbs, std::uint32_t widthInMbs, std::uint32_t heightInMbs,
                    std::uint8_t* picture);

}  // namespace vexa::h264
