// The input denoiser: a temporal filter that blends each sample with the
// previous filtered picture, strongly where the sample and its four
// neighbours hardly changed and not at all where they changed a lot, so
// that sensor noise in still areas costs no bits. The filtered plane is
// both the filter's memory and its output.
#pragma once

#include <cstdint>

#include "vexa/h264/encoder/encoder_state.h"

namespace vexa::h264 {

namespace detail {
// floor(16 log2(x)) is the largest k with 2^k <= x^16: the bit length of
// x^16 less one (x^16 fits 128 bits for x below 256).
constexpr std::uint8_t SixteenLog2(unsigned x) {
  if (x >= 256) return 128;
  unsigned __int128 p = x;
  for (int i = 0; i < 4; ++i) p *= p;
  int bits = 0;
  while (p > 1) {
    p >>= 1;
    ++bits;
  }
  return static_cast<std::uint8_t>(bits);
}
struct DenoiseLogTable {
  std::uint8_t v[256];
  constexpr std::uint8_t operator[](int i) const { return v[i]; }
};
constexpr DenoiseLogTable BuildDenoiseLog() {
  DenoiseLogTable t{};
  for (unsigned v = 0; v < 256; ++v) t.v[v] = SixteenLog2(v + 1);
  return t;
}
}  // namespace detail

// L(v) = floor(16 x log2(v + 1)) for v = 0..255.
inline constexpr detail::DenoiseLogTable kDenoiseLog = detail::BuildDenoiseLog();

// Updates `dst` (the previous filtered plane) from `src`. The first and last
// rows and columns become the source; nothing happens when width or height
// is 2 or less. `rows` is working room of 2 x width bytes; without it the
// call takes its own.
void DenoisePlane(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride, int width, int height,
                  std::uint8_t* rows = nullptr);

// The denoiser runs only with `denoise` set and a speed level below 2.
bool DenoiseEnabled(const EncoderState& s);

}  // namespace vexa::h264
