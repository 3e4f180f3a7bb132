// The quantiser of the macroblock layer: its records per quantiser value,
// the rounding and residual-drop tables of this encoder, and SetQp.
#pragma once

#include <cstdint>

#include "vexa/h264/encoder/encoder_state.h"

namespace vexa::h264 {

// Forward multiplication factor MF and reconstruction scale V by QP % 6 and
// coefficient class (0: both coordinates even, 1: the others, 2: both odd).
inline constexpr std::int32_t kQuantMf[6][3] = {{13107, 8066, 5243}, {11916, 7490, 4660}, {10082, 6554, 4194},
                                                {9362, 5825, 3647},  {8192, 5243, 3355}, {7282, 4559, 2893}};
inline constexpr std::int32_t kQuantV[6][3] = {{10, 13, 16}, {11, 14, 18}, {13, 16, 20},
                                               {14, 18, 23}, {16, 20, 25}, {18, 23, 29}};

// Tables by quantiser value 0..51, in 1/65536.
// Rounding offset in P slices.
inline constexpr std::uint16_t roundInter[52] = {
    11665, 11665, 11665, 11665, 11665, 11665, 11665, 11665, 11665, 11665,
    11665, 12868, 14071, 15273, 16476, 17679, 17740, 17801, 17863, 17924,
    17985, 17445, 16904, 16364, 15823, 15283, 15198, 15113, 15027, 14942,
    14857, 15667, 16478, 17288, 18099, 18909, 19213, 19517, 19822, 20126,
    20430, 16344, 12259, 8173, 4088, 4088, 4088, 4088, 4088, 4088,
    4088, 4088,
};
// Rounding offset in I slices.
inline constexpr std::uint16_t roundIntra[52] = {
    3419, 3419, 3419, 3419, 3419, 3419, 3419, 3419, 3419, 3419,
    30550, 8845, 14271, 19698, 25124, 30550, 29556, 28562, 27569, 26575,
    25581, 25284, 24988, 24691, 24395, 24098, 24116, 24134, 24153, 24171,
    24189, 24010, 23832, 23653, 23475, 23296, 23569, 23842, 24115, 24388,
    24661, 19729, 14797, 9865, 4933, 24661, 3499, 6997, 10495, 13993,
    17491, 17491,
};
// Sets the block drop threshold t1: q t1 <= 98303 - dropBlock.
inline constexpr std::uint16_t dropBlock[52] = {
    31878, 31878, 31878, 31878, 31878, 31878, 31878, 31878, 31878, 31878,
    31878, 33578, 35278, 36978, 38678, 40378, 41471, 42563, 43656, 44748,
    45841, 46432, 47024, 47615, 48207, 48798, 49354, 49911, 50467, 51024,
    51580, 51580, 51580, 51580, 51580, 51580, 52222, 52864, 53506, 54148,
    54790, 45955, 37120, 28286, 19451, 10616, 9326, 8036, 6745, 5455,
    4165, 4165,
};
// Sets the quadrant drop threshold t2: q t2 <= 98303 - dropQuadrant.
inline constexpr std::uint16_t dropQuadrant[52] = {
    45352, 45352, 45352, 45352, 45352, 45352, 45352, 45352, 45352, 45352,
    45352, 41100, 36848, 32597, 28345, 24093, 25904, 27715, 29525, 31336,
    33147, 33429, 33711, 33994, 34276, 34558, 32902, 31246, 29590, 27934,
    26278, 26989, 27700, 28412, 29123, 29834, 29038, 28242, 27445, 26649,
    25853, 23440, 21028, 18615, 16203, 13790, 11137, 8484, 5832, 3179,
    526, 526,
};

// Builds the record for quantiser value `q` (0..51) in an I or a P slice.
void BuildQuantRecord(QuantRecord& rec, int q, bool intraSlice);

// Clamps `qp` to minQp..maxQp and 51; when it differs from currentQp, makes
// it current and rebuilds the luma record and the chroma record (at QPc).
void SetQp(EncoderState& s, int qp);

// The largest level magnitude Baseline CAVLC can code (level_prefix <= 15).
inline constexpr std::int32_t kMaxLevel = 2063;

// Level of one 4x4 coefficient: (|c| q + r) >> 16 with the sign of c,
// saturated to +-kMaxLevel (as are the DC levels below).
std::int16_t QuantiseCoefficient(std::int32_t c, std::int32_t q, std::int32_t r);
// Quantises positions `first`..15 of a 4x4 block (raster order) into
// `levels` (position 0 untouched when `first` is 1); answers the number of
// non-zero levels.
int QuantiseBlock(const std::int32_t coef[16], const QuantRecord& rec, int first, std::int16_t levels[16]);
// True when |c| <= t[class] for positions `first`..15.
bool BlockBelow(const std::int32_t coef[16], const std::int32_t t[3], int first);
// The same test by the plain loop, which the vector path must match.
bool BlockBelowPlain(const std::int32_t coef[16], const std::int32_t t[3], int first);
// Scaled coefficients of a 4x4 block (positions `first`..15) for the inverse transform.
void DequantiseBlock(const std::int16_t levels[16], const QuantRecord& rec, int first, std::int32_t d[16]);

// The reconstruction of one 4x4 block: levels `first`..15 scaled (position
// 0 takes `dc` when `first` is 1), inverse transformed and added to the
// prediction.
void ReconstructBlock(const std::int16_t levels[16], const QuantRecord& rec, int first, std::int32_t dc,
                      const std::uint8_t* pred, int predStride, std::uint8_t* dst, int dstStride);

// Inter luma: quantises the 16 blocks (raster order) of a macroblock with
// this encoder's drops: a block whose every coefficient is within t1 of its
// class is coded as zero; then each 8x8 quadrant that still has levels is
// zeroed whole when every coefficient of its four blocks is within t2.
// Fills `counts` with the non-zero levels per block.
void QuantiseInterLuma(const std::int32_t coef[16][16], const QuantRecord& rec, std::int16_t levels[16][16],
                       std::uint8_t counts[16]);
// Chroma AC of one 4x4 block: zero when every AC coefficient is within t1,
// else quantised; answers the number of non-zero AC levels (position 0 is left 0).
int QuantiseChromaAc(const std::int32_t coef[16], const QuantRecord& rec, std::int16_t levels[16]);

// Intra 16x16 luma DC: levels of the 16 Hadamard-transformed DC values, and
// their reconstruction (dcY of the standard) for luma QP `qp`.
void QuantiseLumaDc(const std::int32_t dc[16], const QuantRecord& rec, std::int16_t levels[16]);
void DequantiseLumaDc(const std::int16_t levels[16], int qp, std::int32_t dcY[16]);
// Chroma DC: levels of the 4 Hadamard-transformed DC values, and their
// reconstruction (dcC of the standard) for QPc `qpc`.
void QuantiseChromaDc(const std::int32_t dc[4], const QuantRecord& rec, std::int16_t levels[4]);
void DequantiseChromaDc(const std::int16_t levels[4], int qpc, std::int32_t dcC[4]);

}  // namespace vexa::h264
