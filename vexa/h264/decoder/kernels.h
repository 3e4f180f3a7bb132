// The decoder's per-sample kernels. Twelve are reached through a table of
// function pointers chosen once (the portable scalar set, or the SSE2 set on
// x86-64, which gives identical results); the CAVLC residual reader, the macroblock
// write, the clear and the edge-row fill are called directly.
//
// The macroblock scratch block is 384 bytes, 16-byte aligned: 16x16 luma
// (stride 16), then 8x8 Cb and 8x8 Cr (stride 8).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vexa/h264/common/availability.h"
#include "vexa/h264/decoder/bit_reader.h"

namespace vexa::h264 {

// One coefficient of a residual block in the compact form passed from the
// CAVLC reader to the transform kernels: its raster position inside the 4x4
// (or 2x2 chroma DC) block and its level. `scaled` marks a DC value that a
// DC transform has already scaled, which the residual kernel takes as is.
struct Coefficient {
  std::int32_t level = 0;
  std::uint8_t pos = 0;
  std::uint8_t scaled = 0;
};


// Chroma motion compensation (8.4.2.2.2): a width x height block (width
// 8, 4 or 2) at eighth-sample offset (xFrac, yFrac) from `src`, into `dst`.
using ChromaInterpolateFn = void (*)(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride,
                                     int width, int height, int xFrac, int yFrac);
// Scaling (8.5.12.1), inverse 4x4 transform (8.5.12.2) and reconstruction
// of one block in place at `pred`. Nonzero for invalid coefficient data.
using ResidualFn = int (*)(const Coefficient* coeffs, int count, std::uint8_t* pred, int stride, int qp);
// Edge filters (8.7.2): `edge` points at q0 of the first sample of the
// edge; p samples lie before it across the edge. Luma edges are 16
// samples, chroma edges 8; bS and tC0 are given per 4 luma (2 chroma)
// samples.
using EdgeFilterFn = void (*)(std::uint8_t* edge, int stride, int alpha, int beta, const std::uint8_t* bS,
                              const std::uint8_t* tc0);
// Luma motion compensation (8.4.2.2.1) at quarter-sample offset (xFrac,
// yFrac); the reference must be readable 2 samples before and 3 after the block.
using LumaInterpolateFn = void (*)(const std::uint8_t* ref, int refStride, std::uint8_t* dst, int dstStride,
                                   int width, int height, int xFrac, int yFrac);
// Intra predictions: `top` holds the samples above (16 for 16x16, 8 for
// chroma, 8 for 4x4 with the above-right four), `left` the samples to the
// left, `topLeft` the corner. Nonzero when the mode needs a missing neighbour.
using Intra16Fn = int (*)(std::uint8_t* dst, int stride, const std::uint8_t* top, const std::uint8_t* left,
                          std::uint8_t topLeft, int avail, int mode);
using Intra4Fn = int (*)(std::uint8_t* dst, int stride, const std::uint8_t* top, const std::uint8_t* left,
                         std::uint8_t topLeft, int avail, int mode);
using IntraChromaFn = int (*)(std::uint8_t* dst, int stride, const std::uint8_t* top, const std::uint8_t* left,
                              std::uint8_t topLeft, int avail, int mode);
// DC transforms: the chroma 2x2 (8.5.11) and the Intra 16x16 luma 4x4
// (8.5.10). From the compact list into raster order, scaled.
using ChromaDcFn = int (*)(const Coefficient* coeffs, int count, int qp, std::int32_t (&dc)[4]);
using LumaDcFn = int (*)(const Coefficient* coeffs, int count, int qp, std::int32_t (&dc)[16]);

struct KernelTable {
  ChromaInterpolateFn chromaInterpolate;  // 0
  ResidualFn residual;                    // 1
  EdgeFilterFn chromaHorizontalEdge;      // 2
  EdgeFilterFn chromaVerticalEdge;        // 3
  EdgeFilterFn lumaHorizontalEdge;        // 4
  EdgeFilterFn lumaVerticalEdge;          // 5
  LumaInterpolateFn lumaInterpolate;      // 6
  Intra16Fn intra16;                      // 7
  Intra4Fn intra4;                        // 8
  IntraChromaFn intraChroma;              // 9
  ChromaDcFn chromaDc;                    // 10
  LumaDcFn lumaDc;                        // 11
};

// The kernel set of this process (always the same entries): the vector
// set where the processor has one, else the portable set.
const KernelTable& DecoderKernels();
// The portable set, which the vector entries must match sample for sample.
const KernelTable& PlainDecoderKernels();

// Reads one CAVLC residual block (9.2) at the reader's position: `nC` is
// the predicted count (-1 for chroma DC), `maxNumCoeff` 4, 15 or 16 (15:
// an AC block, whose first coefficient is at scan position 1). Writes up to
// maxNumCoeff entries (raster positions) and the total count. Nonzero for
// an invalid code, a count above maxNumCoeff or a read past the unit.
int ReadResidualBlock(BitReader& r, int nC, int maxNumCoeff, Coefficient* out, int& totalCoeff);

// Copies the 384-byte scratch block to macroblock (mbX, mbY) of a picture
// of widthInMbs x heightInMbs macroblocks (luma plane, then Cb, then Cr).
void WriteMacroblock(const std::uint8_t* scratch, std::uint8_t* picture, int widthInMbs, int heightInMbs, int mbX,
                     int mbY);
// Zero-fills `bytes` (a multiple of 64) at `p`.
void ClearBlock(void* p, std::size_t bytes);
// Writes `width` samples of the row `row` (rowWidth samples) starting at
// column x, which may lie outside: the first and last samples are repeated.
void FillEdgeRow(std::uint8_t* dst, const std::uint8_t* row, int rowWidth, int x, int width);

}  // namespace vexa::h264
