// A small frame driver for the encoder's lower layers: it sets up the state
// with its own buffers and codes whole pictures through the header writer
// and the macroblock layer, with predictions written here (Intra 16x16 DC
// and chroma DC from the neighbour context, or a zero-vector P 16x16
// prediction from the previous reconstruction). Enough to check streams and
// reconstructions against a standard decoder before the mode decision exists.
#pragma once

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "tests/vexa/h264/tools/y4m.h"
#include "vexa/h264/encoder/encoder_state.h"
#include "vexa/h264/encoder/headers.h"
#include "vexa/h264/encoder/macroblock_layer.h"
#include "vexa/h264/encoder/deblocking.h"
#include "vexa/h264/encoder/intra_decision.h"
#include "vexa/h264/encoder/quantiser.h"
#include "vexa/h264/encoder/transform.h"
#include "vexa/h264/common/cavlc_tables.h"

namespace vexa_test {

using namespace vexa::h264;

class TestEncoder {
 public:
  // `outputCapacity` 0: ample room.
  TestEncoder(int width, int height, int longTermRefs = 0, std::size_t outputCapacity = 0) {
    s_.config.width = width;
    s_.config.height = height;
    s_.config.longTermRefs = longTermRefs;
    s_.config.cropping = (width % 16 != 0 || height % 16 != 0) ? 1 : 0;
    SetGeometry(s_);
    s_.control.minQp = 0;
    s_.control.maxQp = 51;
    columns_.resize(static_cast<std::size_t>(s_.mbWidth));
    s_.columns = columns_.data();
    deblockColumns_.resize(static_cast<std::size_t>(s_.mbWidth));
    s_.deblockColumns = deblockColumns_.data();
    const std::size_t room = outputCapacity != 0 ? outputCapacity : static_cast<std::size_t>(s_.mbCount) * 800 + 256;
    output_.assign(room, 0);
    staging_.assign(room, 0);
    s_.staging = staging_.data();
    s_.stagingCapacity = staging_.size();
    recon_ = Picture(s_.codedWidth, s_.codedHeight);
    ref_ = recon_;
  }

  EncoderState& state() { return s_; }
  const Picture& recon() const { return recon_; }
  // The reconstruction cut to the configured size.
  Picture CroppedRecon() const {
    Picture p(s_.config.width, s_.config.height);
    Crop(recon_.Y(), s_.codedWidth, p.Y(), p.width, p.height);
    Crop(recon_.U(), s_.codedWidth / 2, p.U(), p.width / 2, p.height / 2);
    Crop(recon_.V(), s_.codedWidth / 2, p.V(), p.width / 2, p.height / 2);
    return p;
  }
  std::vector<std::uint8_t> Output() const { return {output_.data(), output_.data() + s_.out.length}; }
  bool Failed() const { return s_.out.failed; }
  std::uint8_t* OutputBuffer() { return output_.data(); }

  // Starts a frame: an IDR (with SPS and PPS) when `idr`, else a P frame
  // predicting from the last coded picture (named as long-term slot `ref`
  // when `ref` > 0, stored into long-term slot `update` when `update` > 0).
  void StartFrame(bool idr, int qp, int ref = 0, int update = 0) {
    s_.out = OutputArea{output_.data(), output_.size(), 0, false};
    ref_ = recon_;
    s_.sliceIntra = idr;
    s_.rate.currentQp = 0;
    SetQp(s_, qp);
    s_.rate.lastQp = s_.rate.currentQp;
    s_.skipRun = 0;
    if (idr) {
      s_.picInitQp = 30;
      s_.frameNum = 0;
      WriteSps(s_, 66);
      WritePps(s_, 0);
    }
    WriteSliceHeader(s_, 99, idr ? -1 : ref, update, 0);
    ResetSliceContext(s_);
  }

  // Codes macroblock (x, y) of `source` (configured size); `intra` picks
  // Intra 16x16 DC (or, with `intra4`, Intra 4x4 with vertical, horizontal
  // and DC blocks), else P 16x16 with the zero vector.
  void CodeMacroblock(const Picture& source, int x, int y, bool intra, bool intra4 = false, bool decide = false) {
    s_.mbX = x;
    s_.mbY = y;
    s_.mbIndex = y * s_.mbWidth + x;
    if (x == 0) ResetRowContext(s_);
    s_.reconY = recon_.Y() + 16 * y * s_.codedWidth + 16 * x;
    s_.reconU = recon_.U() + 8 * y * (s_.codedWidth / 2) + 8 * x;
    s_.reconV = recon_.V() + 8 * y * (s_.codedWidth / 2) + 8 * x;
    s_.reconStrideY = s_.codedWidth;
    s_.reconStrideC = s_.codedWidth / 2;
    MacroblockWork& mb = s_.mb;
    LoadSource(source.Y(), source.width, source.height, 16, x, y, mb.src);
    LoadSource(source.U(), source.width / 2, source.height / 2, 8, x, y, mb.srcU);
    LoadSource(source.V(), source.width / 2, source.height / 2, 8, x, y, mb.srcV);
    std::fill(std::begin(mb.mv), std::end(mb.mv), 0u);
    std::fill(std::begin(mb.mvd), std::end(mb.mvd), 0u);
    mb.skipMv = 0;
    mb.availability = (y > 0 ? kAvailTop : 0) | (x > 0 ? kAvailLeft : 0) | (x > 0 && y > 0 ? kAvailTopLeft : 0) |
                      (y > 0 && x < s_.mbWidth - 1 ? kAvailTopRight : 0);
    if (decide) {
      // The intra decision: Intra 16x16, then Intra 4x4, chroma in the 16x16 mode.
      mb.cost = INT32_MAX;
      TryIntra16(s_, s_.left.pixY, s_.columns[x].pixY, mb.availability);
      TryIntra4(s_);
      PredictChromaIntra(s_);
    } else if (intra) {
      mb.type = kIntra16x16;
      mb.intraMode = 2;
      PredictDc(x > 0, y > 0);
      if (intra4) CodeIntra4x4(x > 0, y > 0);
    } else {
      mb.type = kP16x16;
      CopyFrom(ref_.Y(), s_.codedWidth, 16, x, y, mb.pred);
      CopyFrom(ref_.U(), s_.codedWidth / 2, 8, x, y, mb.predU);
      CopyFrom(ref_.V(), s_.codedWidth / 2, 8, x, y, mb.predV);
    }
    CodeResidual(s_);
    DeblockMacroblock(s_);
    ++typeCounts_[mb.type + 1];
  }
  // How many macroblocks of each type (index type + 1) were coded so far.
  int TypeCount(int type) const { return typeCounts_[type + 1]; }

  // Closes the slice (the pending skip run first) and its NAL unit.
  bool FinishFrame() {
    if (s_.skipRun != 0) PutUe(s_.bits, static_cast<std::uint32_t>(s_.skipRun));
    s_.skipRun = 0;
    const bool ok = FinishNal(s_);
    s_.frameNum += 1;
    return ok && !s_.out.failed;
  }

  // A whole picture, every macroblock intra or every one `intraEvery`-th;
  // with `qpSwing`, each macroblock's QP moves within qp +- qpSwing; with
  // `mixIntra4`, every other intra macroblock is Intra 4x4; with `decide`,
  // intra macroblocks take the encoder's own intra decision.
  bool CodePicture(const Picture& source, bool idr, int qp, int intraEvery = 1, int qpSwing = 0,
                   bool mixIntra4 = false, bool decide = false) {
    StartFrame(idr, qp);
    for (int y = 0; y < s_.mbHeight; ++y) {
      for (int x = 0; x < s_.mbWidth; ++x) {
        const int n = y * s_.mbWidth + x;
        if (qpSwing > 0) SetQp(s_, qp + (n * 7) % (2 * qpSwing + 1) - qpSwing);
        const bool intra = idr || (intraEvery > 0 && n % intraEvery == 0);
        CodeMacroblock(source, x, y, intra, mixIntra4 && (x + y) % 2 == 1, decide && intra);
      }
    }
    return FinishFrame();
  }

 private:
  static void Crop(const std::uint8_t* src, int stride, std::uint8_t* dst, int w, int h) {
    for (int y = 0; y < h; ++y) std::memcpy(dst + y * w, src + y * stride, static_cast<std::size_t>(w));
  }
  // The macroblock's source block, edges repeated past the picture.
  static void LoadSource(const std::uint8_t* plane, int w, int h, int n, int x, int y, std::uint8_t* dst) {
    for (int r = 0; r < n; ++r) {
      const int sy = std::min(y * n + r, h - 1);
      for (int c = 0; c < n; ++c) dst[r * n + c] = plane[sy * w + std::min(x * n + c, w - 1)];
    }
  }
  static void CopyFrom(const std::uint8_t* plane, int stride, int n, int x, int y, std::uint8_t* dst) {
    for (int r = 0; r < n; ++r) std::memcpy(dst + r * n, plane + (y * n + r) * stride + x * n, static_cast<std::size_t>(n));
  }

  // Intra 16x16 DC and chroma DC predictions from the neighbour context.
  void PredictDc(bool hasLeft, bool hasTop) {
    MacroblockWork& mb = s_.mb;
    const NeighbourContext& top = s_.columns[s_.mbX];
    const NeighbourContext& left = s_.left;
    int sumTop = 0, sumLeft = 0;
    for (int i = 0; i < 16; ++i) {
      sumTop += top.pixY[i];
      sumLeft += left.pixY[i];
    }
    int dc = 128;
    if (hasLeft && hasTop) dc = (sumTop + sumLeft + 16) >> 5;
    else if (hasTop) dc = (sumTop + 8) >> 4;
    else if (hasLeft) dc = (sumLeft + 8) >> 4;
    std::memset(mb.pred, dc, sizeof mb.pred);
    PredictChromaDc(top.pixU, left.pixU, hasLeft, hasTop, mb.predU);
    PredictChromaDc(top.pixV, left.pixV, hasLeft, hasTop, mb.predV);
  }
  static void PredictChromaDc(const std::uint8_t* top, const std::uint8_t* left, bool hasLeft, bool hasTop,
                              std::uint8_t* pred) {
    for (int b = 0; b < 4; ++b) {
      const int bx = b & 1, by = b >> 1;
      int st = 0, sl = 0;
      for (int i = 0; i < 4; ++i) {
        st += top[4 * bx + i];
        sl += left[4 * by + i];
      }
      int dc = 128;
      const bool corner = bx == by;  // blocks (0,0) and (1,1) use both edges
      if (corner && hasLeft && hasTop) dc = (st + sl + 4) >> 3;
      else if (bx == 1 && by == 0 && hasTop) dc = (st + 2) >> 2;
      else if (bx == 0 && by == 1 && hasLeft) dc = (sl + 2) >> 2;
      else if (hasTop && (corner || bx == 1)) dc = (st + 2) >> 2;
      else if (hasLeft) dc = (sl + 2) >> 2;
      else if (hasTop) dc = (st + 2) >> 2;
      for (int r = 0; r < 4; ++r) std::memset(pred + (4 * by + r) * 8 + 4 * bx, dc, 4);
    }
  }

  // Intra 4x4 as the mode decision leaves it: blocks in decoding order,
  // each predicted from the reconstruction so far (vertical where the top
  // exists and the block's position is even, horizontal where the left
  // exists, else DC), transformed, quantised and reconstructed; the modes
  // coded against their predicted mode and kept in the context.
  void CodeIntra4x4(bool mbLeft, bool mbTop) {
    MacroblockWork& mb = s_.mb;
    mb.type = kIntra4x4;
    int modes[16];
    const int stride = s_.reconStrideY;
    for (int blk = 0; blk < 16; ++blk) {
      const int b = kLumaBlockRaster[blk], bx = b & 3, by = b >> 2;
      const int topMode = by > 0 ? modes[b - 4] : s_.columns[s_.mbX].intraModes[bx];
      const int leftMode = bx > 0 ? modes[b - 1] : s_.left.intraModes[by];
      const int predicted = topMode < 0 || leftMode < 0 ? 2 : std::min(topMode, leftMode);
      const bool hasTop = by > 0 || mbTop, hasLeft = bx > 0 || mbLeft;
      int mode = 2;
      if (hasTop && (bx + by) % 2 == 0) mode = 0;
      else if (hasLeft && (bx + by) % 2 == 1) mode = 1;
      std::uint8_t* dst = s_.reconY + 4 * by * stride + 4 * bx;
      std::uint8_t top[8] = {}, left[4] = {}, pred[16];
      for (int i = 0; i < 4; ++i) {
        if (hasTop) top[i] = dst[-stride + i];
        if (hasLeft) left[i] = dst[i * stride - 1];
      }
      for (int i = 4; i < 8; ++i) top[i] = top[3];  // only V, H and DC are used here
      PredictIntra4x4(mode, top, left, 0, hasTop, hasLeft, pred);
      std::int32_t coef[16];
      ForwardTransform4x4(mb.src + 4 * by * 16 + 4 * bx, 16, pred, 4, coef);
      mb.totalCoeff[b] = static_cast<std::uint8_t>(QuantiseBlock(coef, s_.quantLuma, 0, mb.levels[b]));
      if (mb.totalCoeff[b] != 0) {
        ReconstructBlock(mb.levels[b], s_.quantLuma, 0, 0, pred, 4, dst, stride);
      } else {
        for (int r = 0; r < 4; ++r) std::memcpy(dst + r * stride, pred + 4 * r, 4);
      }
      modes[b] = mode;
      mb.intra4Coded[b] = static_cast<std::int8_t>(mode == predicted ? -1 : mode < predicted ? mode : mode - 1);
    }
    for (int i = 0; i < 4; ++i) {
      s_.columns[s_.mbX].intraModes[i] = static_cast<std::int8_t>(modes[12 + i]);
      s_.left.intraModes[i] = static_cast<std::int8_t>(modes[4 * i + 3]);
    }
  }

  EncoderState s_;
  std::vector<NeighbourContext> columns_;
  std::vector<DeblockEdge> deblockColumns_;
  int typeCounts_[8] = {};
  std::vector<std::uint8_t> output_;
  std::vector<std::uint8_t> staging_;
  Picture recon_;
  Picture ref_;
};

}  // namespace vexa_test
