/*
 * Takes one macroblock from source samples to deblocked reconstruction. CodeMacroblock works out
 * the neighbours, loads the source, lets the inter and intra candidates compete through the shared
 * mb.type and mb.cost, predicts chroma for the winner, and then codes the residual and filters.
 * The order matters, since each stage reads what the previous ones left in the macroblock record.
 */
#include "vexa/h264/encoder/macroblock_flow.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "vexa/h264/common/availability.h"
#include "vexa/h264/encoder/deblocking.h"
#include "vexa/h264/encoder/intra_decision.h"
#include "vexa/h264/encoder/macroblock_layer.h"
#include "vexa/h264/encoder/motion_search.h"

namespace vexa::h264 {

namespace {

void LoadBlock(const std::uint8_t* plane, int stride, int width, int height, int x0, int y0, int n, std::uint8_t* dst) {
  // Blocks wholly inside the picture are copied by rows; the others clamp each coordinate. With
  // width 40 and x0 = 32, columns 8 to 15 of a 16-wide block repeat sample 39.
  if (x0 + n <= width && y0 + n <= height) {
    for (int r = 0; r < n; ++r) std::memcpy(dst + r * n, plane + (y0 + r) * stride + x0, static_cast<std::size_t>(n));
    return;
  }
  for (int r = 0; r < n; ++r) {
    const std::uint8_t* row = plane + std::min(y0 + r, height - 1) * stride;
    for (int c = 0; c < n; ++c) dst[r * n + c] = row[std::min(x0 + c, width - 1)];
  }
}

}  // namespace

int MacroblockAvailability(int first, int n, int x, int mbWidth) {
  int a = 0;
  // Each test asks whether the neighbour's index is at least `first`, with x ruling out
  // wrap-around at row ends. The top-left neighbour is n - mbWidth - 1, hence the strict
  // comparison.
  if (n >= first + mbWidth) a |= kAvailTop;
  if (n >= first + mbWidth - 1 && x < mbWidth - 1) a |= kAvailTopRight;
  if (n > first && x > 0) a |= kAvailLeft;
  if (n > first + mbWidth && x > 0) a |= kAvailTopLeft;
  return a;
}

void LoadSourceMacroblock(EncoderState& s) {
  const Planes& src = s.source;
  const int w = s.config.width, h = s.config.height;
  LoadBlock(src.y, src.strideY, w, h, 16 * s.mbX, 16 * s.mbY, 16, s.mb.src);
  LoadBlock(src.u, src.strideU, w / 2, h / 2, 8 * s.mbX, 8 * s.mbY, 8, s.mb.srcU);
  LoadBlock(src.v, src.strideV, w / 2, h / 2, 8 * s.mbX, 8 * s.mbY, 8, s.mb.srcV);
}

void CodeMacroblock(EncoderState& s) {
  MacroblockWork& mb = s.mb;
  mb.availability = MacroblockAvailability(s.firstMb, s.mbIndex, s.mbX, s.mbWidth);
  LoadSourceMacroblock(s);
  mb.type = kP16x16;
  mb.cost = INT32_MAX;
  std::memset(mb.mv, 0, sizeof mb.mv);
  std::memset(mb.mvd, 0, sizeof mb.mvd);
  mb.skipMv = 0;

  bool earlySkip = false;
  if (!s.sliceIntra) {
    DecideInter(s);
    earlySkip = mb.type == kPSkip;
  }
  if (!earlySkip) {
    TryIntra16(s, s.left.pixY, s.columns[s.mbX].pixY, mb.availability);
    if (s.sliceIntra || s.control.speedLevel < 2) TryIntra4(s);
  }
  const bool intra = mb.type == kIntra4x4 || mb.type == kIntra16x16;
  if (intra) {
    PredictChromaIntra(s);
  } else {
    UpdateGlobalMotion(s.motion, UnpackMv(mb.mv[0]));
    // CodeSkip copies predU and predV, so on an early skip they must already be filled when
    // DecideInter returns.
    if (!earlySkip) PredictChromaInter(s);
  }
  CodeResidual(s);
  // Counted after CodeResidual, which may still turn a P 16x16 macroblock into a P_Skip.
  ++s.motion.codedTypes[mb.type + 1];
  if (!intra) {
    for (const std::uint32_t v : mb.mv) s.motion.maxAbsMvY = std::max(s.motion.maxAbsMvY, std::abs(UnpackMv(v).y));
  }
  // Filtering comes last because CodeResidual saves the unfiltered edge samples that later intra
  // prediction needs.
  DeblockMacroblock(s);
}

}  // namespace vexa::h264
