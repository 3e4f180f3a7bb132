// Intra candidates of the macroblock decision: Intra 16x16 with a mode
// picked by a pixel heuristic, Intra 4x4 with a full per-block mode search
// that reconstructs as it goes, and the chroma prediction, which follows the
// 16x16 mode. Predictions are the standard's (8.3) from unfiltered
// neighbours; plane modes are never chosen. Costs are SAD plus weighted bits.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vexa/h264/common/availability.h"
#include "vexa/h264/encoder/encoder_state.h"

namespace vexa::h264 {

// Sum of absolute differences of a w x h block of two pictures.
int BlockSad(const std::uint8_t* a, int aStride, const std::uint8_t* b, int bStride, int w, int h);
// The same sum by the plain loop, which BlockSad's vector paths must match.
int BlockSadPlain(const std::uint8_t* a, int aStride, const std::uint8_t* b, int bStride, int w, int h);
// BlockSad of a block 16 wide, inline for the motion search's inner loop.
inline int BlockSad16(const std::uint8_t* a, int aStride, const std::uint8_t* b, int bStride, int h) {
#if defined(__SSE2__)
  __m128i sum = _mm_setzero_si128();
  for (int y = 0; y < h; ++y) {
    const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + y * aStride));
    const __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + y * bStride));
    sum = _mm_add_epi64(sum, _mm_sad_epu8(ra, rb));
  }
  return _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sum, sum));
#else
  return BlockSadPlain(a, aStride, b, bStride, 16, h);
#endif
}

// Tables by QP.
// Fixed cost of an Intra 16x16 macroblock.
inline constexpr std::uint16_t intra16Base[52] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 3, 7, 10, 14, 17, 14, 10, 7, 3, 50,
    20, 39, 59, 78, 98, 94, 89, 85, 80, 76, 118, 161, 203,
    246, 288, 349, 410, 470, 531, 592, 575, 558, 540, 523, 506, 506,
};
// Fixed cost of an Intra 4x4 macroblock.
inline constexpr std::uint16_t intra4Base[52] = {
    27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 31, 34,
    38, 41, 45, 76, 106, 137, 167, 198, 220, 243, 265, 288, 310,
    347, 384, 421, 458, 495, 584, 673, 763, 852, 941, 1053, 1165, 1276,
    1388, 1500, 1205, 910, 614, 319, 5000, 1448, 2872, 4296, 5720, 7144, 7144,
};
// A 4x4 block whose best cost is at most this codes no residual.
inline constexpr std::uint16_t intra4Silent[52] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 24, 24, 24, 24, 24, 24,
    24, 24, 24, 24, 44, 44, 44, 44, 44, 44, 44, 44, 44,
    44, 68, 68, 68, 68, 68, 68, 68, 68, 68, 68, 100, 100,
};
// Weight of mode bits (x 1/16); also used by the inter decision.
inline constexpr std::uint16_t lambdaMode[52] = {
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 13, 11,
    10, 8, 7, 11, 15, 20, 24, 28, 30, 31, 33, 34, 36,
    48, 60, 71, 83, 95, 95, 95, 96, 96, 96, 113, 130, 147,
    164, 181, 401, 620, 840, 1059, 1279, 1262, 1246, 1229, 1213, 1196, 1196,
};

// The decision tables above are tuned for QPs up to 40; past it the wild
// tail entries would skip every macroblock or favour intra, so a weight is
// taken as its QP 40 entry grown with the quantiser step (about 12% a QP).
inline constexpr int kLastTunedQp = 40;
inline constexpr std::uint16_t kStepGrowth256[12] = {256, 287, 323, 362, 406, 456, 512, 575, 645, 724, 813, 912};
inline int DecisionWeight(const std::uint16_t* table, int qp) {
  if (qp <= kLastTunedQp) return table[qp];
  return (table[kLastTunedQp] * kStepGrowth256[qp - kLastTunedQp]) >> 8;
}

// Allowed 16x16 modes by (availability & 7), bit m for mode m (3 = plane).
inline constexpr std::uint8_t kIntra16Allowed[8] = {4, 5, 6, 7, 4, 5, 6, 15};

// The 16x16 (and chroma) mode for the source macroblock (rows of 16):
// 0 vertical, 1 horizontal, 2 DC.
int Intra16Mode(const std::uint8_t* src, int availability, int qp);
// Predicts the macroblock as Intra 16x16 from `left` and `top` (16 samples
// each); takes it when cheaper than the best so far.
void TryIntra16(EncoderState& s, const std::uint8_t* left, const std::uint8_t* top, int availability);
// Searches every 4x4 block's mode, reconstructing as it goes; takes Intra
// 4x4 when cheaper, with its luma reconstruction copied into the picture.
void TryIntra4(EncoderState& s);
// The chroma prediction of an intra macroblock, in its 16x16 mode.
void PredictChromaIntra(EncoderState& s);

// One 4x4 intra prediction (modes 0..8) from `top` (8 samples, the last four
// top-right), `left` (4) and the corner `topLeft`.
void PredictIntra4x4(int mode, const std::uint8_t top[8], const std::uint8_t left[4], std::uint8_t topLeft,
                     bool hasTop, bool hasLeft, std::uint8_t pred[16]);

}  // namespace vexa::h264
