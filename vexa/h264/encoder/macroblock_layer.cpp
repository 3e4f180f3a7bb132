#include "vexa/h264/encoder/macroblock_layer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "vexa/h264/common/cavlc_tables.h"
#include "vexa/h264/encoder/cavlc_writer.h"
#include "vexa/h264/encoder/quantiser.h"
#include "vexa/h264/encoder/transform.h"

namespace vexa::h264 {

namespace {

// Raster 4x4 block `b` of a 16-wide buffer: its offset.
int LumaOffset(int b, int stride) { return (b >> 2) * 4 * stride + (b & 3) * 4; }
int ChromaOffset(int b, int stride) { return (b >> 1) * 4 * stride + (b & 1) * 4; }

// Luma of an inter or Intra 16x16 macroblock: levels, counts and reconstruction.
void CodeLuma(EncoderState& s) {
  MacroblockWork& mb = s.mb;
  const QuantRecord& rec = s.quantLuma;
  const bool intra16 = mb.type == kIntra16x16;
  std::int32_t coef[16][16];
  for (int b = 0; b < 16; b += 2) {
    ForwardTransform4x4Pair(mb.src + LumaOffset(b, 16), 16, mb.pred + LumaOffset(b, 16), 16, coef[b]);
  }
  std::int32_t dcY[16] = {};
  if (intra16) {
    std::int32_t dc[16];
    for (int b = 0; b < 16; ++b) dc[b] = coef[b][0];
    Hadamard4x4(dc);
    QuantiseLumaDc(dc, rec, mb.dcLevels);
    DequantiseLumaDc(mb.dcLevels, rec.qp, dcY);
    for (int b = 0; b < 16; ++b) mb.totalCoeff[b] = static_cast<std::uint8_t>(QuantiseBlock(coef[b], rec, 1, mb.levels[b]));
  } else {
    QuantiseInterLuma(coef, rec, mb.levels, mb.totalCoeff);
  }
  // The prediction first, in one copy; blocks with levels then overwrite
  // their part with prediction plus residual.
  CopyBlock(mb.pred, 16, s.reconY, s.reconStrideY, 16, 16);
  for (int b = 0; b < 16; ++b) {
    if (mb.totalCoeff[b] == 0 && dcY[b] == 0) continue;
    ReconstructBlock(mb.levels[b], rec, intra16 ? 1 : 0, dcY[b], mb.pred + LumaOffset(b, 16), 16,
                     s.reconY + LumaOffset(b, s.reconStrideY), s.reconStrideY);
  }
}

void Scan(const std::int16_t* levels, int first, std::int16_t* out);
int ChromaNc(const EncoderState& s, int comp, int b);

// The weight of a bit against a squared error of the reconstruction when an
// inter macroblock's chroma AC is kept or dropped, by luma QP, x 256:
// 0.6 x 2^((QP - 12) / 3), 0.7 of the usual mode-decision weight: measured
// on colourful and on noisy pictures at 300-800 kbit/s, it keeps their
// chroma within about a decibel of coding every AC block while the luma
// gains the bits back.
const std::array<std::int64_t, 52> kChromaAcBitWeight = [] {
  std::array<std::int64_t, 52> t{};
  for (int qp = 0; qp < 52; ++qp) t[qp] = std::llround(256 * 0.6 * std::exp2((qp - 12) / 3.0));
  return t;
}();

std::int64_t SquaredError8x8(const std::uint8_t* a, int aStride, const std::uint8_t* b, int bStride) {
  std::int64_t sum = 0;
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      const int d = a[r * aStride + c] - b[r * bStride + c];
      sum += d * d;
    }
  }
  return sum;
}

// Bits of the four chroma AC blocks of component `comp` as they stand.
std::uint32_t ChromaAcBits(const EncoderState& s, int comp) {
  std::uint8_t buffer[512];
  BitWriter w;
  BitsStart(w, buffer, sizeof buffer);
  std::int16_t scanned[16];
  for (int b = 0; b < 4; ++b) {
    Scan(s.mb.chromaAc[comp][b], 1, scanned);
    WriteResidualBlock(w, scanned, 15, ChromaNc(s, comp, b));
  }
  return BitCount(w);
}

// One chroma component (0 U, 1 V): levels, counts and reconstruction;
// answers the chroma value it needs (0 none, 1 DC only, 2 AC).
//
// At high QP the AC of an inter macroblock's chroma is often dear for what
// it mends (a gradient that moves under a still luma vector, coloured
// noise): it is dropped when the squared error of the picture without it
// is no more than the error with it plus its bits at the QP's weight.
// Without that, the chroma of such pictures took most of the frame's bits,
// and the rate control had to skip frames.
int CodeChroma(EncoderState& s, int comp) {
  MacroblockWork& mb = s.mb;
  const QuantRecord& rec = s.quantChroma;
  const std::uint8_t* src = comp == 0 ? mb.srcU : mb.srcV;
  const std::uint8_t* pred = comp == 0 ? mb.predU : mb.predV;
  std::uint8_t* recon = comp == 0 ? s.reconU : s.reconV;
  std::int32_t coef[4][16], dc[4];
  bool anyAc = false;
  ForwardTransform4x4Pair(src, 8, pred, 8, coef[0]);
  ForwardTransform4x4Pair(src + ChromaOffset(2, 8), 8, pred + ChromaOffset(2, 8), 8, coef[2]);
  for (int b = 0; b < 4; ++b) {
    dc[b] = coef[b][0];
    mb.chromaCount[comp][b] = static_cast<std::uint8_t>(QuantiseChromaAc(coef[b], rec, mb.chromaAc[comp][b]));
    anyAc = anyAc || mb.chromaCount[comp][b] != 0;
  }
  Hadamard2x2(dc);
  QuantiseChromaDc(dc, rec, mb.chromaDc[comp]);
  const bool anyDc = mb.chromaDc[comp][0] || mb.chromaDc[comp][1] || mb.chromaDc[comp][2] || mb.chromaDc[comp][3];
  if (!anyDc && !anyAc) {
    CopyBlock(pred, 8, recon, s.reconStrideC, 8, 8);
    return 0;
  }
  std::int32_t dcC[4];
  DequantiseChromaDc(mb.chromaDc[comp], rec.qp, dcC);
  for (int b = 0; b < 4; ++b) {
    ReconstructBlock(mb.chromaAc[comp][b], rec, 1, dcC[b], pred + ChromaOffset(b, 8), 8,
                     recon + ChromaOffset(b, s.reconStrideC), s.reconStrideC);
  }
  if (anyAc && mb.type != kIntra4x4 && mb.type != kIntra16x16) {
    static constexpr std::int16_t kNoAc[16] = {};
    std::uint8_t dcOnly[64];
    for (int b = 0; b < 4; ++b) {
      ReconstructBlock(kNoAc, rec, 1, dcC[b], pred + ChromaOffset(b, 8), 8, dcOnly + ChromaOffset(b, 8), 8);
    }
    const std::int64_t withAc = SquaredError8x8(src, 8, recon, s.reconStrideC);
    const std::int64_t without = SquaredError8x8(src, 8, dcOnly, 8);
    if (256 * without <= 256 * withAc + kChromaAcBitWeight[s.rate.currentQp] * ChromaAcBits(s, comp)) {
      for (int b = 0; b < 4; ++b) {
        mb.chromaCount[comp][b] = 0;
        std::fill_n(mb.chromaAc[comp][b], 16, std::int16_t{0});
      }
      CopyBlock(dcOnly, 8, recon, s.reconStrideC, 8, 8);
      return anyDc ? 1 : 0;
    }
  }
  return anyAc ? 2 : 1;
}

// The predicted count of luma block `b` (raster) from the blocks left of and above it.
int LumaNc(const EncoderState& s, int b) {
  const int bx = b & 3, by = b >> 2;
  const int left = bx > 0 ? s.mb.totalCoeff[b - 1] : s.left.countY[by];
  const int top = by > 0 ? s.mb.totalCoeff[b - 4] : s.columns[s.mbX].countY[bx];
  return PredictCount(left, top);
}

int ChromaNc(const EncoderState& s, int comp, int b) {
  const int bx = b & 1, by = b >> 1;
  const std::uint8_t* counts = s.mb.chromaCount[comp];
  const std::uint8_t* leftCtx = comp == 0 ? s.left.countU : s.left.countV;
  const std::uint8_t* topCtx = comp == 0 ? s.columns[s.mbX].countU : s.columns[s.mbX].countV;
  const int left = bx > 0 ? counts[b - 1] : leftCtx[by];
  const int top = by > 0 ? counts[b - 2] : topCtx[bx];
  return PredictCount(left, top);
}

// Levels of a 4x4 block in zig-zag order from position `first`.
void Scan(const std::int16_t* levels, int first, std::int16_t* out) {
  for (int i = first; i < 16; ++i) out[i - first] = levels[kZigzag4x4[i]];
}

// Partitions by inter type: the raster index of each partition's first 4x4 block.
constexpr std::uint8_t kPartitionBlocks[4][4] = {{0}, {0, 8}, {0, 2}, {0, 2, 8, 10}};

void WriteMacroblock(EncoderState& s) {
  MacroblockWork& mb = s.mb;
  BitWriter& w = s.bits;
  const bool intra = mb.type == kIntra4x4 || mb.type == kIntra16x16;
  if (!s.sliceIntra) {
    PutUe(w, static_cast<std::uint32_t>(s.skipRun));
    s.skipRun = 0;
  }
  std::uint32_t mbType;
  if (!intra) {
    mbType = static_cast<std::uint32_t>(mb.type);
  } else {
    mbType = mb.type == kIntra4x4 ? 0
                                  : static_cast<std::uint32_t>(1 + mb.intraMode + 4 * mb.cbpChroma + (mb.cbpLuma == 15 ? 12 : 0));
    if (!s.sliceIntra) mbType += 5;
  }
  PutUe(w, mbType);
  if (mb.type == kP8x8) {
    for (int i = 0; i < 4; ++i) PutUe(w, 0);  // sub_mb_type: 8x8
  }
  if (!intra) {
    for (int p = 0; p < kPartitionCount[mb.type]; ++p) {
      const std::uint32_t mvd = mb.mvd[kPartitionBlocks[mb.type][p]];
      PutSe(w, static_cast<std::int16_t>(mvd & 0xFFFF));
      PutSe(w, static_cast<std::int16_t>(mvd >> 16));
    }
  }
  if (mb.type == kIntra4x4) {
    for (int blk = 0; blk < 16; ++blk) {
      const int coded = mb.intra4Coded[kLumaBlockRaster[blk]];
      if (coded < 0) {
        PutBits(w, 1, 1);
      } else {
        PutBits(w, 4, static_cast<std::uint32_t>(coded));
      }
    }
  }
  if (intra) PutUe(w, kChromaPredModeSyntax[mb.intraMode]);
  const int cbp = mb.cbpLuma | (mb.cbpChroma << 4);
  if (mb.type != kIntra16x16) PutUe(w, (intra ? kCodeFromCbpIntra : kCodeFromCbpInter).v[cbp]);
  if (cbp == 0 && mb.type != kIntra16x16) return;

  PutSe(w, s.rate.currentQp - s.rate.lastQp);
  s.rate.lastQp = s.rate.currentQp;

  std::int16_t scanned[16];
  const int first = mb.type == kIntra16x16 ? 1 : 0;
  if (mb.type == kIntra16x16) {
    Scan(mb.dcLevels, 0, scanned);
    WriteResidualBlock(w, scanned, 16, LumaNc(s, 0));
  }
  for (int quad = 0; quad < 4; ++quad) {
    if (!(mb.cbpLuma & (1 << quad))) continue;
    for (int i = 0; i < 4; ++i) {
      const int b = kLumaBlockRaster[4 * quad + i];
      Scan(mb.levels[b], first, scanned);
      WriteResidualBlock(w, scanned, 16 - first, LumaNc(s, b));
    }
  }
  if (mb.cbpChroma >= 1) {
    for (int comp = 0; comp < 2; ++comp) WriteResidualBlock(w, mb.chromaDc[comp], 4, -1);
  }
  if (mb.cbpChroma == 2) {
    for (int comp = 0; comp < 2; ++comp) {
      for (int b = 0; b < 4; ++b) {
        Scan(mb.chromaAc[comp][b], 1, scanned);
        WriteResidualBlock(w, scanned, 15, ChromaNc(s, comp, b));
      }
    }
  }
}

// Counts, modes and vectors of the macroblock for its right and lower
// neighbours, and its unfiltered edge samples for intra prediction.
void UpdateContext(EncoderState& s) {
  MacroblockWork& mb = s.mb;
  NeighbourContext& top = s.columns[s.mbX];
  NeighbourContext& left = s.left;
  const bool intra = mb.type == kIntra4x4 || mb.type == kIntra16x16;
  // The vector of the next macroblock's top-left neighbour, kept before the column entry is overwritten.
  s.cornerMv = top.mv[3];
  for (int i = 0; i < 4; ++i) {
    top.countY[i] = mb.totalCoeff[12 + i];
    left.countY[i] = mb.totalCoeff[4 * i + 3];
    top.mv[i] = intra ? kNoVector : mb.mv[12 + i];
    left.mv[i] = intra ? kNoVector : mb.mv[4 * i + 3];
    if (mb.type != kIntra4x4) {
      top.intraModes[i] = 2;
      left.intraModes[i] = 2;
    }
  }
  for (int i = 0; i < 2; ++i) {
    top.countU[i] = mb.chromaCount[0][2 + i];
    top.countV[i] = mb.chromaCount[1][2 + i];
    left.countU[i] = mb.chromaCount[0][2 * i + 1];
    left.countV[i] = mb.chromaCount[1][2 * i + 1];
  }
  // Edge samples; the corner of the next macroblock is kept first.
  s.cornerY = top.pixY[15];
  s.cornerU = top.pixU[7];
  s.cornerV = top.pixV[7];
  for (int i = 0; i < 16; ++i) {
    top.pixY[i] = s.reconY[15 * s.reconStrideY + i];
    left.pixY[i] = s.reconY[i * s.reconStrideY + 15];
  }
  for (int i = 0; i < 8; ++i) {
    top.pixU[i] = s.reconU[7 * s.reconStrideC + i];
    top.pixV[i] = s.reconV[7 * s.reconStrideC + i];
    left.pixU[i] = s.reconU[i * s.reconStrideC + 7];
    left.pixV[i] = s.reconV[i * s.reconStrideC + 7];
  }
}

void CodeSkip(EncoderState& s) {
  MacroblockWork& mb = s.mb;
  s.skipRun += 1;
  std::memset(mb.totalCoeff, 0, sizeof mb.totalCoeff);
  std::memset(mb.chromaCount, 0, sizeof mb.chromaCount);
  mb.cbpLuma = mb.cbpChroma = 0;
  for (auto& v : mb.mv) v = mb.skipMv;
  CopyBlock(mb.pred, 16, s.reconY, s.reconStrideY, 16, 16);
  CopyBlock(mb.predU, 8, s.reconU, s.reconStrideC, 8, 8);
  CopyBlock(mb.predV, 8, s.reconV, s.reconStrideC, 8, 8);
}

}  // namespace

void CodeResidual(EncoderState& s) {
  MacroblockWork& mb = s.mb;
  if (mb.type != kPSkip) {
    if (mb.type != kIntra4x4) CodeLuma(s);
    const int u = CodeChroma(s, 0), v = CodeChroma(s, 1);
    mb.cbpChroma = u > v ? u : v;
    mb.cbpLuma = 0;
    if (mb.type == kIntra16x16) {
      for (int b = 0; b < 16; ++b) mb.cbpLuma = mb.totalCoeff[b] ? 15 : mb.cbpLuma;
    } else {
      for (int quad = 0; quad < 4; ++quad) {
        for (int i = 0; i < 4; ++i) {
          if (mb.totalCoeff[kLumaBlockRaster[4 * quad + i]]) mb.cbpLuma |= 1 << quad;
        }
      }
    }
    // A P 16x16 macroblock with nothing to code at the P_Skip vector is a P_Skip.
    if (mb.type == kP16x16 && mb.cbpLuma == 0 && mb.cbpChroma == 0 && mb.mv[0] == mb.skipMv) mb.type = kPSkip;
  }
  if (mb.type == kPSkip) {
    CodeSkip(s);
  } else {
    WriteMacroblock(s);
  }
  UpdateContext(s);
}

}  // namespace vexa::h264
