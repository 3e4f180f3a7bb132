// The CAVLC code tables of ITU-T H.264 (9.2) and the other small tables the
// encoder and the decoder share: block scans, the coded_block_pattern
// mapping, the chroma QP mapping and the dequantisation scales. Data only,
// transcribed from the standard; every table is named after the syntax
// element or process it serves.
#pragma once

#include <cstdint>

namespace vexa::h264 {

// One variable-length code: `length` bits (1..16) whose value is `code`,
// written most significant bit first. Length 0 marks a combination the
// table does not define.
struct VlcCode {
  std::uint8_t length;
  std::uint16_t code;
};

namespace detail {
// Lengths and values of coeff_token, per class, [TotalCoeff][TrailingOnes].
inline constexpr std::uint8_t kTokenLength[3][17][4] = {
    {{1, 0, 0, 0}, {6, 2, 0, 0}, {8, 6, 3, 0}, {9, 8, 7, 5}, {10, 9, 8, 6}, {11, 10, 9, 7},
     {13, 11, 10, 8}, {13, 13, 11, 9}, {13, 13, 13, 10}, {14, 14, 13, 11}, {14, 14, 14, 13},
     {15, 15, 14, 14}, {15, 15, 15, 14}, {16, 15, 15, 15}, {16, 16, 16, 15}, {16, 16, 16, 16},
     {16, 16, 16, 16}},
    {{2, 0, 0, 0}, {6, 2, 0, 0}, {6, 5, 3, 0}, {7, 6, 6, 4}, {8, 6, 6, 4}, {8, 7, 7, 5},
     {9, 8, 8, 6}, {11, 9, 9, 6}, {11, 11, 11, 7}, {12, 11, 11, 9}, {12, 12, 12, 11},
     {12, 12, 12, 11}, {13, 13, 13, 12}, {13, 13, 13, 13}, {13, 14, 13, 13}, {14, 14, 14, 13},
     {14, 14, 14, 14}},
    {{4, 0, 0, 0}, {6, 4, 0, 0}, {6, 5, 4, 0}, {6, 5, 5, 4}, {7, 5, 5, 4}, {7, 5, 5, 4},
     {7, 6, 6, 4}, {7, 6, 6, 4}, {8, 7, 7, 5}, {8, 8, 7, 6}, {9, 8, 8, 7}, {9, 9, 8, 8},
     {9, 9, 9, 8}, {10, 9, 9, 9}, {10, 10, 10, 10}, {10, 10, 10, 10}, {10, 10, 10, 10}},
};
inline constexpr std::uint8_t kTokenValue[3][17][4] = {
    {{1, 0, 0, 0}, {5, 1, 0, 0}, {7, 4, 1, 0}, {7, 6, 5, 3}, {7, 6, 5, 3}, {7, 6, 5, 4},
     {15, 6, 5, 4}, {11, 14, 5, 4}, {8, 10, 13, 4}, {15, 14, 9, 4}, {11, 10, 13, 12},
     {15, 14, 9, 12}, {11, 10, 13, 8}, {15, 1, 9, 12}, {11, 14, 13, 8}, {7, 10, 9, 12},
     {4, 6, 5, 8}},
    {{3, 0, 0, 0}, {11, 2, 0, 0}, {7, 7, 3, 0}, {7, 10, 9, 5}, {7, 6, 5, 4}, {4, 6, 5, 6},
     {7, 6, 5, 8}, {15, 6, 5, 4}, {11, 14, 13, 4}, {15, 10, 9, 4}, {11, 14, 13, 12},
     {8, 10, 9, 8}, {15, 14, 13, 12}, {11, 10, 9, 12}, {7, 11, 6, 8}, {9, 8, 10, 1},
     {7, 6, 5, 4}},
    {{15, 0, 0, 0}, {15, 14, 0, 0}, {11, 15, 13, 0}, {8, 12, 14, 12}, {15, 10, 11, 11},
     {11, 8, 9, 10}, {9, 14, 13, 9}, {8, 10, 9, 8}, {15, 14, 13, 13}, {11, 14, 10, 12},
     {15, 10, 13, 12}, {11, 14, 9, 12}, {8, 10, 13, 8}, {13, 7, 9, 12}, {9, 12, 11, 10},
     {5, 8, 7, 6}, {1, 4, 3, 2}},
};
// Chroma DC (nC == -1), TotalCoeff 0..4.
inline constexpr std::uint8_t kChromaDcTokenLength[5][4] = {
    {2, 0, 0, 0}, {6, 1, 0, 0}, {6, 6, 3, 0}, {6, 7, 7, 6}, {6, 8, 8, 7}};
inline constexpr std::uint8_t kChromaDcTokenValue[5][4] = {
    {1, 0, 0, 0}, {7, 1, 0, 0}, {4, 6, 1, 0}, {3, 3, 2, 5}, {2, 3, 2, 0}};

struct CoeffTokenTable {
  VlcCode v[5][17][4];
};
constexpr CoeffTokenTable BuildCoeffToken() {
  CoeffTokenTable t{};
  for (int total = 0; total <= 16; ++total) {
    for (int ones = 0; ones < 4 && ones <= total; ++ones) {
      for (int c = 0; c < 3; ++c) t.v[c][total][ones] = {kTokenLength[c][total][ones], kTokenValue[c][total][ones]};
      // nC >= 8: a 6-bit fixed-length code, TotalCoeff - 1 then TrailingOnes;
      // 000011 for no coefficient.
      t.v[3][total][ones] = {6, static_cast<std::uint16_t>(total == 0 ? 3 : ((total - 1) << 2) | ones)};
      if (total <= 4) t.v[4][total][ones] = {kChromaDcTokenLength[total][ones], kChromaDcTokenValue[total][ones]};
    }
  }
  return t;
}
struct CbpInverse {
  std::uint8_t v[48];
};
constexpr CbpInverse InvertCbp(const std::uint8_t (&from_code)[48]) {
  CbpInverse inv{};
  for (int code = 0; code < 48; ++code) inv.v[from_code[code]] = static_cast<std::uint8_t>(code);
  return inv;
}
}  // namespace detail

// coeff_token (Table 9-5), [class][TotalCoeff 0..16][TrailingOnes 0..3].
// Classes: 0 for 0 <= nC < 2, 1 for 2 <= nC < 4, 2 for 4 <= nC < 8,
// 3 for nC >= 8, 4 for nC == -1 (chroma DC of 4:2:0, TotalCoeff up to 4).
inline constexpr int kCoeffTokenClasses = 5;
inline constexpr detail::CoeffTokenTable kCoeffToken = detail::BuildCoeffToken();
// The class of a block whose predicted coefficient count is nC (-1 for chroma DC).
constexpr int CoeffTokenClass(int nC) { return nC < 0 ? 4 : nC < 2 ? 0 : nC < 4 ? 1 : nC < 8 ? 2 : 3; }

// total_zeros of 4x4 blocks (Tables 9-7, 9-8), [TotalCoeff - 1][total_zeros];
// total_zeros of the 2x2 chroma DC block (Table 9-9a), [TotalCoeff - 1][total_zeros];
// run_before (Table 9-10), [min(zerosLeft, 7) - 1][run_before].
inline constexpr VlcCode kTotalZeros4x4[15][16] = {
    {{1, 1}, {3, 3}, {3, 2}, {4, 3}, {4, 2}, {5, 3}, {5, 2}, {6, 3}, {6, 2}, {7, 3}, {7, 2},
     {8, 3}, {8, 2}, {9, 3}, {9, 2}, {9, 1}},
    {{3, 7}, {3, 6}, {3, 5}, {3, 4}, {3, 3}, {4, 5}, {4, 4}, {4, 3}, {4, 2}, {5, 3}, {5, 2},
     {6, 3}, {6, 2}, {6, 1}, {6, 0}},
    {{4, 5}, {3, 7}, {3, 6}, {3, 5}, {4, 4}, {4, 3}, {3, 4}, {3, 3}, {4, 2}, {5, 3}, {5, 2},
     {6, 1}, {5, 1}, {6, 0}},
    {{5, 3}, {3, 7}, {4, 5}, {4, 4}, {3, 6}, {3, 5}, {3, 4}, {4, 3}, {3, 3}, {4, 2}, {5, 2},
     {5, 1}, {5, 0}},
    {{4, 5}, {4, 4}, {4, 3}, {3, 7}, {3, 6}, {3, 5}, {3, 4}, {3, 3}, {4, 2}, {5, 1}, {4, 1},
     {5, 0}},
    {{6, 1}, {5, 1}, {3, 7}, {3, 6}, {3, 5}, {3, 4}, {3, 3}, {3, 2}, {4, 1}, {3, 1}, {6, 0}},
    {{6, 1}, {5, 1}, {3, 5}, {3, 4}, {3, 3}, {2, 3}, {3, 2}, {4, 1}, {3, 1}, {6, 0}},
    {{6, 1}, {4, 1}, {5, 1}, {3, 3}, {2, 3}, {2, 2}, {3, 2}, {3, 1}, {6, 0}},
    {{6, 1}, {6, 0}, {4, 1}, {2, 3}, {2, 2}, {3, 1}, {2, 1}, {5, 1}},
    {{5, 1}, {5, 0}, {3, 1}, {2, 3}, {2, 2}, {2, 1}, {4, 1}},
    {{4, 0}, {4, 1}, {3, 1}, {3, 2}, {1, 1}, {3, 3}},
    {{4, 0}, {4, 1}, {2, 1}, {1, 1}, {3, 1}},
    {{3, 0}, {3, 1}, {1, 1}, {2, 1}},
    {{2, 0}, {2, 1}, {1, 1}},
    {{1, 0}, {1, 1}},
};

inline constexpr VlcCode kTotalZerosChromaDc[3][4] = {
    {{1, 1}, {2, 1}, {3, 1}, {3, 0}},
    {{1, 1}, {2, 1}, {2, 0}},
    {{1, 1}, {1, 0}},
};

inline constexpr VlcCode kRunBefore[7][15] = {
    {{1, 1}, {1, 0}},
    {{1, 1}, {2, 1}, {2, 0}},
    {{2, 3}, {2, 2}, {2, 1}, {2, 0}},
    {{2, 3}, {2, 2}, {2, 1}, {3, 1}, {3, 0}},
    {{2, 3}, {2, 2}, {3, 3}, {3, 2}, {3, 1}, {3, 0}},
    {{2, 3}, {3, 0}, {3, 1}, {3, 3}, {3, 2}, {3, 5}, {3, 4}},
    {{3, 7}, {3, 6}, {3, 5}, {3, 4}, {3, 3}, {3, 2}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1},
     {8, 1}, {9, 1}, {10, 1}, {11, 1}},
};

// coded_block_pattern of me(v) (Table 9-4, 4:2:0): codeNum -> pattern for
// intra (Intra 4x4) macroblocks and for inter macroblocks, and the inverse maps.
inline constexpr std::uint8_t kCbpFromCodeIntra[48] = {
    47, 31, 15, 0,  23, 27, 29, 30, 7,  11, 13, 14, 39, 43, 45, 46, 16, 3,  5,  10, 12, 19, 21, 26,
    28, 35, 37, 42, 44, 1,  2,  4,  8,  17, 18, 20, 24, 6,  9,  22, 25, 32, 33, 34, 36, 40, 38, 41};
inline constexpr std::uint8_t kCbpFromCodeInter[48] = {
    0,  16, 1,  2,  4,  8,  32, 3,  5,  10, 12, 15, 47, 7,  11, 13, 14, 6,  9,  31, 35, 37, 42, 44,
    33, 34, 36, 40, 39, 43, 45, 46, 17, 18, 20, 24, 19, 21, 26, 28, 23, 27, 29, 30, 22, 25, 38, 41};

inline constexpr detail::CbpInverse kCodeFromCbpIntra = detail::InvertCbp(kCbpFromCodeIntra);
inline constexpr detail::CbpInverse kCodeFromCbpInter = detail::InvertCbp(kCbpFromCodeInter);

// Zig-zag scan of a 4x4 frame block: scan position -> raster index (row x 4 + column).
inline constexpr std::uint8_t kZigzag4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
// The standard's 4x4 luma block order: luma4x4BlkIdx -> raster index of the
// block inside the macroblock (row x 4 + column, in 4x4 blocks).
inline constexpr std::uint8_t kLumaBlockRaster[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

// QPc as a function of qPI (Table 8-15), for qPI 0..51.
inline constexpr std::uint8_t kChromaQp[52] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
    26, 27, 28, 29, 29, 30, 31, 32, 32, 33, 34, 34, 35, 35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};

// The class of a raster position of a 4x4 block: 0 when its row and column
// are both even, 2 when both are odd, 1 for the others.
constexpr int PositionClass(int pos) {
  int row_odd = (pos >> 2) & 1, col_odd = pos & 1;
  return row_odd && col_odd ? 2 : (row_odd || col_odd) ? 1 : 0;
}
// normAdjust4x4 (8.5.9) by qP % 6 and position class.
inline constexpr std::uint8_t kNormAdjust4x4[6][3] = {{10, 13, 16}, {11, 14, 18}, {13, 16, 20},
                                                      {14, 18, 23}, {16, 20, 25}, {18, 23, 29}};
// LevelScale4x4 of flat scaling (16 x normAdjust4x4) for qP % 6 `m` and the
// raster position `pos` inside a 4x4 block.
constexpr int LevelScale4x4(int m, int pos) { return 16 * kNormAdjust4x4[m][PositionClass(pos)]; }

// intra_chroma_pred_mode as written, from the encoder's own numbering of the
// 16x16 and chroma modes (0 vertical, 1 horizontal, 2 DC); the syntax
// numbers them 0 DC, 1 horizontal, 2 vertical, 3 plane.
inline constexpr std::uint8_t kChromaPredModeSyntax[3] = {2, 1, 0};

}  // namespace vexa::h264
