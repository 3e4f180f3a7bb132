// The block transforms of H.264 (8.5): the forward 4x4 core transform and
// the Hadamard transforms of the DC values on the encoder side, and the
// standard inverse transform with reconstruction clipped to 0..255.
// Blocks are in raster order (row x 4 + column).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vexa::h264 {

// Core transform of (source - prediction), both 4x4 with their own strides.
void ForwardTransform4x4(const std::uint8_t* src, int srcStride, const std::uint8_t* pred, int predStride,
                         std::int32_t coef[16]);
// The core transform of two blocks side by side (the second 4 samples right
// of the first): `coef` and `coef + 16` as two ForwardTransform4x4 calls.
void ForwardTransform4x4Pair(const std::uint8_t* src, int srcStride, const std::uint8_t* pred, int predStride,
                             std::int32_t coef[32]);
// The same transform by the plain loops, which the vector path must match.
void ForwardTransform4x4Plain(const std::uint8_t* src, int srcStride, const std::uint8_t* pred, int predStride,
                              std::int32_t coef[16]);
// 4x4 Hadamard transform of the luma DC values (not halved), in place. The
// transform is its own inverse up to scale, so the decoder side uses it too.
void Hadamard4x4(std::int32_t v[16]);
// 2x2 Hadamard transform of the chroma DC values, in place.
void Hadamard2x2(std::int32_t v[4]);
// The standard inverse transform of the scaled coefficients `d`, added to the
// prediction and clipped: the 4x4 reconstruction.
void InverseTransformAdd4x4(const std::int32_t d[16], const std::uint8_t* pred, int predStride, std::uint8_t* dst,
                            int dstStride);
// The same by the plain loops, which the vector path must match.
void InverseTransformAdd4x4Plain(const std::int32_t d[16], const std::uint8_t* pred, int predStride, std::uint8_t* dst,
                                 int dstStride);
// Copies a `w` x `h` block; the usual widths with a fixed size, which the
// compiler turns into plain moves (inline: it runs several times for every
// macroblock).
inline void CopyBlock(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride, int w, int h) {
  switch (w) {
    case 16:
      for (int y = 0; y < h; ++y) std::memmove(dst + y * dstStride, src + y * srcStride, 16);
      return;
    case 8:
      for (int y = 0; y < h; ++y) std::memmove(dst + y * dstStride, src + y * srcStride, 8);
      return;
    case 4:
      for (int y = 0; y < h; ++y) std::memmove(dst + y * dstStride, src + y * srcStride, 4);
      return;
    default:
      for (int y = 0; y < h; ++y) std::memmove(dst + y * dstStride, src + y * srcStride, static_cast<std::size_t>(w));
  }
}

}  // namespace vexa::h264
