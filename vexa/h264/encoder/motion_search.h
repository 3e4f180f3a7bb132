// The inter side of the macroblock decision: motion vector prediction as a
// standard decoder derives it, the P_Skip vector, the standard's luma
// (six-tap, quarter pixel) and chroma (eighth pixel) interpolation, the
// candidate vectors, the integer diamond search with its quarter-pixel
// refinement, and the choice among the 16x16, 16x8, 8x16 and 8x8
// partitionings. Costs are SAD plus weighted bit estimates; every
// comparison is strict, so the first of two equal costs is kept.
#pragma once

#include <bit>
#include <cstdint>

#include "vexa/h264/encoder/encoder_state.h"
#include "vexa/h264/encoder/intra_decision.h"

namespace vexa::h264 {

// By QP: a macroblock whose four 8x8 luma SADs and two chroma SADs at the
// P_Skip vector are all below this is a P_Skip.
inline constexpr std::uint16_t skipThreshold[52] = {
    45, 45, 45, 45, 45, 45, 45, 45, 45, 45, 45, 45, 45, 44, 44, 44, 40, 37,
    33, 30, 26, 32, 38, 45, 51, 57, 58, 58, 59, 59, 60, 66, 73, 79, 86, 92,
    95, 98, 100, 103, 106, 1851, 3595, 5340, 7084, 8829, 7339, 5848, 4358, 2867, 1377, 1377,
};
// The P_Skip threshold for `qp`: past QP 40 it grows by 3 a step.
inline int SkipThreshold(int qp) { return qp <= 40 ? skipThreshold[qp] : skipThreshold[40] + 3 * (qp - 40); }
// By QP: the weight of vector bits (x 1/16).
inline constexpr std::uint16_t lambdaMv[52] = {
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 14, 15, 15, 16, 17, 18, 20,
    21, 23, 24, 28, 32, 37, 41, 45, 53, 62, 70, 79, 87, 105, 123, 140, 158, 176,
    195, 214, 234, 253, 272, 406, 541, 675, 810, 944, 895, 845, 796, 746, 697, 697,
};
// Weight of each partitioning's mode bits, by type (16x16, 16x8, 8x16, 8x8).
inline constexpr int kPartitionWeight[4] = {1, 4, 4, 12};
// How far (quarter pixels) a block may move vertically from its own position.
inline constexpr int kVerticalReach = 252;
// Half the side of the integer search window (quarter pixels).
inline constexpr int kSearchWindow = 128;

// Packed form of a vector in the context (x low, y high, 16 bits each).
inline std::uint32_t PackMv(MotionVector v) {
  return (static_cast<std::uint32_t>(v.y & 0xFFFF) << 16) | static_cast<std::uint32_t>(v.x & 0xFFFF);
}
inline MotionVector UnpackMv(std::uint32_t v) {
  return {static_cast<std::int16_t>(v & 0xFFFF), static_cast<std::int16_t>(v >> 16)};
}
// Rounds each component to a whole pixel: (c + 1) with the two low bits cleared.
inline MotionVector RoundToPixel(MotionVector v) { return {(v.x + 1) & ~3, (v.y + 1) & ~3}; }

// SAD of a 16x16 block with its four 8x8 quadrant sums (raster order).
int QuadrantSad16(const std::uint8_t* a, int aStride, const std::uint8_t* b, int bStride, int q[4]);

// Sets the vector limits for the configured picture.
void SetMotionLimits(EncoderState& s);

// The standard's prediction for the block of `bw` x `bh` 4x4 blocks at
// (`bx`, `by`) (4x4 units inside the macroblock), including the directional
// rules of 16x8 and 8x16. Neighbours come from the context and from the
// blocks of the current macroblock already given a vector.
MotionVector PredictMv(const EncoderState& s, int bx, int by, int bw, int bh);

// The luma prediction of a `w` x `h` block whose top-left sample sits at the
// absolute quarter-pixel position (`px`, `py`) of `plane`.
void PredictLumaBlock(const std::uint8_t* plane, int stride, int px, int py, int w, int h, std::uint8_t* dst,
                      int dstStride);
// The same prediction by the plain loops (any width up to 16), which the
// fixed-width paths of PredictLumaBlock must match.
void PredictLumaBlockPlain(const std::uint8_t* plane, int stride, int px, int py, int w, int h, std::uint8_t* dst,
                           int dstStride);
// The full and half samples around one whole-pixel block position, made
// once so that the quarter positions the refinement probes (up to two
// quarter samples one way in x and one way in y) are each an average of two
// of them, or a copy of one, without filtering again. Row r, column c of
// each plane stands for the sample at (x0 - 1 + c, y0 - 1 + r) of the
// block's top-left (x0, y0), shifted right (b), down (v) or both (j) by half
// a sample.
struct SubpelWindow {
  static constexpr int kSide = 18;
  int w = 0, h = 0;
  alignas(16) std::uint8_t g[kSide * kSide];
  alignas(16) std::uint8_t b[kSide * kSide];
  alignas(16) std::uint8_t v[kSide * kSide];
  alignas(16) std::uint8_t j[kSide * kSide];
};
// Fills `win` for the `w` x `h` block (at most 16 x 16) whose top-left whole
// sample is `block`, for moves towards `sx` and `sy` (each -1 or 1): it
// reads no further than the predictions two quarter samples either side of
// the block read.
void BuildSubpelWindow(const std::uint8_t* block, int stride, int w, int h, int sx, int sy, SubpelWindow& win);
// The prediction of the block moved by (`dx`, `dy`) quarter samples, dx one
// of 0, sx, 2 sx and dy one of 0, sy, 2 sy of the window's making: equal to
// PredictLumaBlock at that position.
void PredictFromWindow(const SubpelWindow& win, int dx, int dy, std::uint8_t* dst, int dstStride);
// The SAD of that prediction against `src`, without making it.
int SadFromWindow(const SubpelWindow& win, int dx, int dy, const std::uint8_t* src, int srcStride);

// The chroma prediction of a `w` x `h` block at chroma sample (`cx`, `cy`)
// moved by the luma vector `mv` (eighth chroma samples).
void PredictChromaBlock(const std::uint8_t* plane, int stride, int cx, int cy, MotionVector mv, int w, int h,
                        std::uint8_t* dst, int dstStride);
// The chroma prediction of the current inter macroblock from its vectors.
void PredictChromaInter(EncoderState& s);

// The length of se(d) for a vector difference: ue of 2d - 1 or -2d (as
// SeLength, inline for the search's inner loop).
inline int DifferenceBits(int d) {
  const std::int64_t x = d;
  const std::uint64_t code = static_cast<std::uint64_t>(x > 0 ? 2 * x - 1 : -2 * x);
  return 2 * static_cast<int>(std::bit_width(code + 1)) - 1;
}
// The cost of vector `v` against predictor `p`: Exp-Golomb bits weighted by lambdaMv.
inline int VectorCost(MotionVector v, MotionVector p, int qp) {
  return ((DifferenceBits(v.x - p.x) + DifferenceBits(v.y - p.y)) * DecisionWeight(lambdaMv, qp)) >> 4;
}

// A search window in absolute quarter-pixel positions.
struct SearchWindow {
  int minX, maxX, minY, maxY;
};
struct SearchResult {
  MotionVector v;
  int cost;
};
// Integer diamond search from `start` (cost `startCost`) within `window`,
// then the quarter-pixel refinement; the block is `bw` x `bh` 4x4 blocks
// at (`bx`, `by`). Its prediction goes to `pred` (16 wide) at the block's place.
SearchResult RefineSearch(EncoderState& s, MotionVector start, int startCost, MotionVector predictor, int bx, int by,
                          int bw, int bh, const SearchWindow& window, std::uint8_t* pred);

// The P-slice decision: leaves the type (P_Skip or one of the four
// partitionings), its cost, vectors, vector differences and the luma
// prediction in the macroblock record; an early P_Skip also has its chroma
// prediction.
void DecideInter(EncoderState& s);

// Follows the macroblock vector `m` in the global motion trackers.
void UpdateGlobalMotion(MotionState& m, MotionVector v);

}  // namespace vexa::h264
