// Slice data of I and P slices: the walk over a slice's macroblocks in
// slice-group order (with skip runs), the CAVLC macroblock layer, and the
// reconstruction of each macroblock (intra prediction, motion compensation
// with clamped reference reads, dequantisation and inverse transforms) into
// the current picture.
//
// Picture memory: the Y plane (16 x width by 16 x height macroblocks,
// stride = luma width), then Cb and Cr (half size, stride = width / 2), no
// border.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vexa/h264/decoder/bit_reader.h"
#include "vexa/h264/decoder/kernels.h"
#include "vexa/h264/decoder/parameter_sets.h"
#include "vexa/h264/decoder/picture_buffer.h"
#include "vexa/h264/decoder/slice_header.h"

namespace vexa::h264 {

// Internal macroblock types: P slices mb_type + 1, I slices mb_type + 6.
inline constexpr int kMbBaseMode = -2;
inline constexpr int kMbPSkip = 0;
inline constexpr int kMbP16x16 = 1;
inline constexpr int kMbP16x8 = 2;
inline constexpr int kMbP8x16 = 3;
inline constexpr int kMbP8x8 = 4;
inline constexpr int kMbP8x8Ref0 = 5;
inline constexpr int kMbINxN = 6;
inline constexpr int kMbI16x16First = 7;
inline constexpr int kMbI16x16Last = 30;
inline constexpr int kMbIPcm = 31;

inline bool IsIntraMb(int type) { return type >= kMbINxN; }

// One macroblock of the current picture. Block arrays are in raster order
// of the 4x4 blocks (row x 4 + column); chroma counts are Cb 0-3 then Cr
// 4-7 (raster of the 2x2 blocks); the three DC counts are luma, Cb, Cr.
struct MacroblockRecord {
  std::int32_t mbType = 0;
  std::uint32_t sliceId = 0;  // 0: not yet in any slice of this picture
  std::uint8_t disableDeblockingFilterIdc = 0;
  std::int8_t filterOffsetA = 0, filterOffsetB = 0;  // doubled slice offsets
  std::int8_t qpY = 0;
  std::int8_t chromaQpIndexOffset = 0;
  std::uint8_t totalCoeffLuma[16] = {};
  std::uint8_t totalCoeffChroma[8] = {};
  std::uint8_t totalCoeffDc[3] = {};
  std::uint8_t intraModes[16] = {};  // Intra 4x4 modes (I_NxN only)
  std::int8_t refIdx[4] = {};        // per 8x8 quadrant; -1 for intra
  const std::uint8_t* refPic[4] = {};
  std::int16_t mv[16][2] = {};       // quarter samples, horizontal then vertical
  std::uint32_t decoded = 0;         // times decoded in this picture; 0 = missing
  MacroblockRecord* a = nullptr;     // left
  MacroblockRecord* b = nullptr;     // above
  MacroblockRecord* c = nullptr;     // above right
  MacroblockRecord* d = nullptr;     // above left
};

// Links each record of a width x height array to its neighbours.
void LinkNeighbours(MacroblockRecord* mbs, std::uint32_t widthInMbs, std::uint32_t heightInMbs);

// The syntax of one macroblock, cleared before each one (size a multiple
// of 64 bytes).
struct alignas(64) MacroblockLayer {
  std::int32_t mbType;
  std::uint32_t codedBlockPattern;
  std::int32_t mbQpDelta;
  std::uint8_t prevIntraPredFlag[16];  // luma4x4BlkIdx order
  std::uint8_t remIntraPred[16];
  std::uint32_t intraChromaPredMode;
  std::uint32_t subMbType[4];
  std::uint32_t refIdx[4];
  std::int16_t mvd[16][2];  // per partition (16x16: 0; 16x8/8x16: 0-1; 8x8: 4 x sub-partition)
  Coefficient luma[16][16];  // luma4x4BlkIdx order
  Coefficient lumaDc[16];
  Coefficient chromaDc[2][4];
  Coefficient chromaAc[8][15];
  std::uint8_t totalLuma[16];
  std::uint8_t totalLumaDc;
  std::uint8_t totalChromaDc[2];
  std::uint8_t totalChromaAc[8];
  std::uint8_t pcm[384];
  std::uint8_t pad[48];
};
static_assert(sizeof(MacroblockLayer) % 64 == 0);

// What the slice decode needs of the decoder, besides the header.
struct SliceContext {
  const Sps* sps = nullptr;
  const Pps* pps = nullptr;
  MacroblockRecord* mbs = nullptr;
  const std::uint32_t* sliceGroupMap = nullptr;
  std::uint32_t widthInMbs = 0, heightInMbs = 0, picSizeInMbs = 0;
  std::uint8_t* picture = nullptr;
  const PictureBuffer* buffer = nullptr;
  MacroblockLayer* layer = nullptr;
  // Slice storage, kept across the slices of a picture.
  std::uint32_t sliceId = 0;
  std::uint32_t decodedMbs = 0;
  std::uint32_t lastMbAddr = 0;  // last macroblock of the latest I slice
};

// Fills one slice group number per macroblock (map types 0-6).
void ComputeSliceGroupMap(const Pps& pps, std::uint32_t picSizeInMbs, std::uint32_t widthInMbs,
                          std::uint32_t sliceGroupChangeCycle, std::uint32_t* map);
// The next macroblock of the same slice group after `n`, or picSizeInMbs.
std::uint32_t NextMbAddress(const std::uint32_t* map, std::uint32_t picSizeInMbs, std::uint32_t n);

// Decodes the slice data at the reader's position (just past the header).
// 0 on success, 1 on any failure.
int DecodeSliceData(BitReader& r, SliceContext& ctx, const SliceHeader& sh);

// Writes the 16x16 luma and both 8x8 chroma blocks of macroblock (mbX,
// mbY) predicted from `ref` with a zero motion vector into `scratch` (384
// bytes).
void PredictZeroMotion(const std::uint8_t* ref, std::uint32_t widthInMbs, std::uint32_t heightInMbs, int mbX, int mbY,
                       std::uint8_t* scratch);

}  // namespace vexa::h264
