// The standard's in-loop deblocking filter (8.7) as the encoder runs it:
// one macroblock at a time, right after its reconstruction, in raster order,
// with FilterOffsetA = FilterOffsetB = 0 and disable_deblocking_filter_idc 0.
// Picture edges are never filtered; nothing is filtered below indexA 16.
#pragma once

#include <cstdint>

#include "vexa/h264/encoder/encoder_state.h"

namespace vexa::h264 {

// alpha' and beta' (Table 8-16) by indexA / indexB, and tC0 (Table 8-17) by
// indexA and bS 1..3.
extern const std::uint8_t kDeblockAlpha[52];
extern const std::uint8_t kDeblockBeta[52];
extern const std::uint8_t kDeblockTc0[52][3];

// Filters `n` sample lines across one edge: `pix` points at q0 of the
// first line, `step` goes from p0 to q0, `along` from one line to the next;
// bS[i] is the strength of lines i x n / 4 on. The plain form of every edge.
void FilterEdgePlain(std::uint8_t* pix, int step, int along, int n, const int bS[4], int qp, bool chroma);
// The same for a horizontal luma edge of 16 columns (`pix` at q0 of the
// first, `stride` between rows), 16 lines at once with SSE2.
void FilterLumaRows(std::uint8_t* pix, int stride, const int bS[4], int qp);
// The same for a vertical luma edge of 16 rows (`pix` at q0 of the first).
void FilterLumaColumns(std::uint8_t* pix, int stride, const int bS[4], int qp);

// The same for a horizontal chroma edge of 8 columns and a vertical one of
// 8 rows, the 8 lines at once with SSE2.
void FilterChromaRows(std::uint8_t* pix, int stride, const int bS[4], int qp);
void FilterChromaColumns(std::uint8_t* pix, int stride, const int bS[4], int qp);

// The macroblock as the filter sees it.
struct DeblockMacroblockInfo {
  bool intra;
  int qp;                      // the QP it was reconstructed with
  std::uint16_t nonZero;       // bit b: luma 4x4 block b (raster) has non-zero levels
  const std::uint32_t* mv;     // 16 vectors, raster order (ignored when intra)
};

// Filters the edges of macroblock (mbX, mbY) whose top-left samples are
// `y`, `u`, `v`, then records it in the context (`columns[mbX]`, `left`).
void DeblockMacroblock(DeblockEdge* columns, DeblockEdge& left, const DeblockMacroblockInfo& mb, int mbX, int mbY,
                       std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int strideY, int strideC);

// The same for the macroblock the state has just coded.
void DeblockMacroblock(EncoderState& s);

}  // namespace vexa::h264
