/*
 * Decodes one slice into the picture: each macroblock is parsed into the shared MacroblockLayer,
 * rebuilt as prediction plus residual in a scratch block and then written out. The macroblock
 * records are output and input at once, since later macroblocks read the counts, modes and vectors
 * of earlier ones through the a to d links. LinkNeighbours and ComputeSliceGroupMap must therefore
 * have filled their tables before DecodeSliceData runs. A failed parse or reconstruction ends the
 * slice with 1, and the picture keeps what was written until then.
 */
#include "vexa/h264/decoder/slice_data.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "vexa/h264/common/cavlc_tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexa::h264 {

namespace {

// luma4x4BlkIdx of each raster 4x4 block position.
constexpr std::uint8_t kBlkIdxOfRaster[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

inline int ClampTo(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Zero-fills `bytes` at `p` in 16-byte stores: a plain memset of a few
// hundred bytes becomes a string instruction whose start-up costs more
// than the clearing.
inline void ZeroBytes(void* p, std::size_t bytes) {
  auto* b = static_cast<std::uint8_t*>(p);
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  // Unaligned stores, so `p` may start anywhere. The memset below clears the tail of under 16
  // bytes, or the whole range when SSE2 is not compiled in.
  for (; i + 16 <= bytes; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), zero);
#endif
  if (i < bytes) std::memset(b + i, 0, bytes - i);
}

// ---- Neighbours ---------------------------------------------------------

// A neighbouring macroblock usable by the current slice.
inline const MacroblockRecord* InSlice(const MacroblockRecord* m, std::uint32_t sliceId) {
  // DecodeSliceData stamps its new id on a macroblock just before parsing it, so an equal id means
  // the neighbour was already reached in this same slice.
  return (m != nullptr && m->sliceId == sliceId) ? m : nullptr;
}

// The same, for intra prediction (inter macroblocks excluded under
// constrained intra prediction).
inline const MacroblockRecord* ForIntra(const MacroblockRecord* m, std::uint32_t sliceId, bool constrained) {
  m = InSlice(m, sliceId);
  return (m != nullptr && constrained && !IsIntraMb(m->mbType)) ? nullptr : m;
}

// The macroblock holding 4x4 block (bx, by) relative to `cur` (bx, by in
// -1..4), with the position folded into it; null outside the picture or
// for blocks right of the current macroblock below its top row.
const MacroblockRecord* BlockOwner(const MacroblockRecord& cur, int& bx, int& by) {
  // Both coordinates are rewritten for the caller: (4, -1) becomes block (0, 3) of the macroblock
  // above and to the right. Since a null link can come back with folded coordinates, callers test
  // the pointer before using them.
  const MacroblockRecord* m = &cur;
  if (by < 0) {
    m = bx < 0 ? cur.d : bx >= 4 ? cur.c : cur.b;
    by += 4;
  } else if (bx < 0) {
    m = cur.a;
  } else if (bx >= 4) {
    return nullptr;
  }
  if (bx < 0) bx += 4;
  if (bx >= 4) bx -= 4;
  return m;
}

// `available` and `ref` are separate on purpose: an intra neighbour is available with ref -1 and a
// zero vector. It therefore still counts in the median and stops the fallback from C to D in
// PredictMv.
struct MotionNeighbour {
  bool available = false;
  int ref = -1;
  int mv[2] = {0, 0};
};

// Neighbour block (bx, by) for motion vector prediction; inside the current
// macroblock only blocks flagged in `done` exist.
MotionNeighbour MotionAt(const MacroblockRecord& cur, std::uint32_t sliceId, int bx, int by, std::uint32_t done) {
  MotionNeighbour n;
  const MacroblockRecord* m = BlockOwner(cur, bx, by);
  if (m == &cur) {
    // Inside the current macroblock the record may still hold old vectors for partitions not yet
    // derived, so the `done` bit decides, not the stored data.
    if (!((done >> (by * 4 + bx)) & 1)) return n;
  } else if (InSlice(m, sliceId) == nullptr) {
    return n;
  }
  n.available = true;
  if (IsIntraMb(m->mbType) || m->mbType == kMbBaseMode) return n;
  n.ref = m->refIdx[(by / 2) * 2 + bx / 2];
  n.mv[0] = m->mv[by * 4 + bx][0];
  n.mv[1] = m->mv[by * 4 + bx][1];
  return n;
}

inline int Median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// Names the partitions of 16x8 and 8x16 macroblocks that first try one fixed neighbour; kMedian
// goes straight to the general rule.
enum class Shape { kMedian, k16x8Upper, k16x8Lower, k8x16Left, k8x16Right };

// Predicted vector of a partition at 4x4 block (x4, y4), w4 blocks wide.
void PredictMv(const MacroblockRecord& cur, std::uint32_t sliceId, std::uint32_t done, int x4, int y4, int w4, int ref,
               Shape shape, int (&mvp)[2]) {
  MotionNeighbour a = MotionAt(cur, sliceId, x4 - 1, y4, done);
  MotionNeighbour b = MotionAt(cur, sliceId, x4, y4 - 1, done);
  MotionNeighbour c = MotionAt(cur, sliceId, x4 + w4, y4 - 1, done);
  // The block above and to the right is often not decoded yet; the one above and to the left then
  // takes its place.
  if (!c.available) c = MotionAt(cur, sliceId, x4 - 1, y4 - 1, done);
  const MotionNeighbour* pick = nullptr;
  if (shape == Shape::k16x8Upper && b.ref == ref) pick = &b;
  if (shape == Shape::k16x8Lower && a.ref == ref) pick = &a;
  if (shape == Shape::k8x16Left && a.ref == ref) pick = &a;
  if (shape == Shape::k8x16Right && c.ref == ref) pick = &c;
  if (pick == nullptr) {
    // When the left neighbour alone exists, its copies make the median return its vector.
    // Otherwise a single neighbour with the same reference wins outright, and with none or several
    // matches the median decides, where missing neighbours count as zero vectors.
    if (!b.available && !c.available && a.available) b = c = a;
    const int matches = (a.ref == ref) + (b.ref == ref) + (c.ref == ref);
    if (matches == 1) {
      pick = a.ref == ref ? &a : b.ref == ref ? &b : &c;
    } else {
      mvp[0] = Median(a.mv[0], b.mv[0], c.mv[0]);
      mvp[1] = Median(a.mv[1], b.mv[1], c.mv[1]);
      return;
    }
  }
  mvp[0] = pick->mv[0];
  mvp[1] = pick->mv[1];
}

// The vector of a P_Skip macroblock.
void SkipMv(const MacroblockRecord& cur, std::uint32_t sliceId, int (&mv)[2]) {
  mv[0] = mv[1] = 0;
  // A skipped macroblock stays at zero motion when a left or upper neighbour is missing, or when
  // either of them rests on reference 0 with a zero vector. An intra neighbour has ref -1, so it
  // does not trigger the second rule.
  if (InSlice(cur.a, sliceId) == nullptr || InSlice(cur.b, sliceId) == nullptr) return;
  const MotionNeighbour a = MotionAt(cur, sliceId, -1, 0, 0);
  const MotionNeighbour b = MotionAt(cur, sliceId, 0, -1, 0);
  if ((a.ref == 0 && a.mv[0] == 0 && a.mv[1] == 0) || (b.ref == 0 && b.mv[0] == 0 && b.mv[1] == 0)) return;
  PredictMv(cur, sliceId, 0, 0, 0, 4, 0, Shape::kMedian, mv);
}

// Total coefficient count of neighbour block (bx, by), or -1 when its
// macroblock is not available. `chroma`: 2x2 blocks of component `comp`.
int CountAt(const MacroblockRecord& cur, std::uint32_t sliceId, int bx, int by, int chroma, int comp,
            const std::uint8_t* curTotals) {
  // PredictedCount steps in one direction at a time, so bx and by are not both negative and no
  // diagonal case is needed. Counts of the current macroblock come from `curTotals`, because its
  // record is not updated until reconstruction.
  const MacroblockRecord* m = &cur;
  const int n = chroma ? 2 : 4;
  if (by < 0) {
    m = cur.b;
    by += n;
  } else if (bx < 0) {
    m = cur.a;
    bx += n;
  }
  if (m == &cur) return curTotals[by * n + bx];
  if (InSlice(m, sliceId) == nullptr) return -1;
  return chroma ? m->totalCoeffChroma[comp * 4 + by * 2 + bx] : m->totalCoeffLuma[by * 4 + bx];
}

int PredictedCount(const MacroblockRecord& cur, std::uint32_t sliceId, int bx, int by, int chroma, int comp,
                   const std::uint8_t* curTotals) {
  const int na = CountAt(cur, sliceId, bx - 1, by, chroma, comp, curTotals);
  const int nb = CountAt(cur, sliceId, bx, by - 1, chroma, comp, curTotals);
  // Rounds up: counts of 3 and 6 predict 5.
  if (na >= 0 && nb >= 0) return (na + nb + 1) >> 1;
  if (na >= 0) return na;
  if (nb >= 0) return nb;
  return 0;
}

// ---- Macroblock layer ---------------------------------------------------

bool ReadTe(BitReader& r, std::uint32_t numRefIdxActive, std::uint32_t& v) {
  // The code depends on how many references there are: with one nothing is read, with two a single
  // inverted bit is read (1 means index 0), and beyond that an Exp-Golomb value. The final range
  // check covers the last two.
  if (numRefIdxActive <= 1) {
    v = 0;
    return true;
  }
  if (numRefIdxActive == 2) {
    const std::uint32_t bit = ReadBits(r, 1);
    if (r.overrun) return false;
    v = bit ? 0 : 1;
  } else if (!ReadUe(r, v)) {
    return false;
  }
  return v < numRefIdxActive;
}

bool ReadMvd(BitReader& r, std::int16_t (&mvd)[2]) {
  for (auto& c : mvd) {
    std::int32_t v = 0;
    if (!ReadSe(r, v) || v < -32768 || v > 32767) return false;
    c = static_cast<std::int16_t>(v);
  }
  return true;
}

int PartitionCount(int type) { return type == kMbP16x16 ? 1 : (type == kMbP16x8 || type == kMbP8x16) ? 2 : 4; }
int SubPartitionCount(std::uint32_t subType) { return subType == 0 ? 1 : subType == 3 ? 4 : 2; }

// Follows the bitstream order, which cannot be rearranged: all sub-macroblock types, then all
// reference indices, then all vector differences. Differences of an 8x8 quadrant s start at slot
// 4s however many it has, and ReconstructInter looks them up the same way.
int ReadPrediction(BitReader& r, const SliceHeader& sh, MacroblockLayer& L) {
  const int t = L.mbType;
  if (t == kMbINxN) {
    for (int i = 0; i < 16; ++i) {
      L.prevIntraPredFlag[i] = static_cast<std::uint8_t>(ReadBits(r, 1));
      if (!L.prevIntraPredFlag[i]) L.remIntraPred[i] = static_cast<std::uint8_t>(ReadBits(r, 3));
    }
    if (r.overrun) return 1;
  }
  if (IsIntraMb(t)) {
    return (ReadUe(r, L.intraChromaPredMode) && L.intraChromaPredMode <= 3) ? 0 : 1;
  }
  const std::uint32_t refs = sh.numRefIdxActive;
  if (t == kMbP8x8 || t == kMbP8x8Ref0) {
    for (auto& s : L.subMbType) {
      if (!ReadUe(r, s) || s > 3) return 1;
    }
    for (auto& ref : L.refIdx) {
      if (t == kMbP8x8Ref0) ref = 0;
      else if (!ReadTe(r, refs, ref)) return 1;
    }
    for (int s = 0; s < 4; ++s) {
      for (int p = 0; p < SubPartitionCount(L.subMbType[s]); ++p) {
        if (!ReadMvd(r, L.mvd[s * 4 + p])) return 1;
      }
    }
    return 0;
  }
  const int parts = PartitionCount(t);
  for (int p = 0; p < parts; ++p) {
    if (!ReadTe(r, refs, L.refIdx[p])) return 1;
  }
  for (int p = 0; p < parts; ++p) {
    if (!ReadMvd(r, L.mvd[p])) return 1;
  }
  return 0;
}

// CAVLC residual of the macroblock (luma, then chroma DC, then chroma AC).
int ReadResidual(BitReader& r, const MacroblockRecord& cur, std::uint32_t sliceId, MacroblockLayer& L) {
  const bool i16 = L.mbType >= kMbI16x16First && L.mbType <= kMbI16x16Last;
  const std::uint32_t cbpLuma = L.codedBlockPattern & 15, cbpChroma = L.codedBlockPattern >> 4;
  std::uint8_t rasterTotals[16] = {};
  int total = 0;
  if (i16) {
    // The DC block is predicted from the position of block 0, but its count is kept out of
    // `rasterTotals`, so it does not influence the predictions for the blocks that follow.
    const int nC = PredictedCount(cur, sliceId, 0, 0, 0, 0, rasterTotals);
    if (ReadResidualBlock(r, nC, 16, L.lumaDc, total) != 0) return 1;
    L.totalLumaDc = static_cast<std::uint8_t>(total);
  }
  for (int blk = 0; blk < 16; ++blk) {
    const int raster = kLumaBlockRaster[blk];
    // One pattern bit covers the four blocks of a quadrant. Blocks skipped here keep the zero
    // count set by DecodeSliceData, and neighbours see them as empty.
    if (!((cbpLuma >> (blk / 4)) & 1)) continue;
    const int nC = PredictedCount(cur, sliceId, raster % 4, raster / 4, 0, 0, rasterTotals);
    if (ReadResidualBlock(r, nC, i16 ? 15 : 16, L.luma[blk], total) != 0) return 1;
    L.totalLuma[blk] = static_cast<std::uint8_t>(total);
    rasterTotals[raster] = static_cast<std::uint8_t>(total);
  }
  if (cbpChroma & 3) {
    for (int c = 0; c < 2; ++c) {
      // An nC of -1 selects the chroma DC code table, which does not depend on neighbours.
      if (ReadResidualBlock(r, -1, 4, L.chromaDc[c], total) != 0) return 1;
      L.totalChromaDc[c] = static_cast<std::uint8_t>(total);
    }
  }
  if (cbpChroma & 2) {
    for (int c = 0; c < 2; ++c) {
      // Points into the layer itself, so each count stored in the loop is at once visible to the
      // prediction of the next block: block 3 uses blocks 2 and 1.
      std::uint8_t* totals = L.totalChromaAc + 4 * c;
      for (int blk = 0; blk < 4; ++blk) {
        const int nC = PredictedCount(cur, sliceId, blk % 2, blk / 2, 1, c, totals);
        if (ReadResidualBlock(r, nC, 15, L.chromaAc[c * 4 + blk], total) != 0) return 1;
        totals[blk] = static_cast<std::uint8_t>(total);
      }
    }
  }
  return 0;
}

int ReadMacroblockLayer(BitReader& r, const MacroblockRecord& cur, const SliceHeader& sh, std::uint32_t sliceId,
                        bool baseMode, MacroblockLayer& L) {
  if (baseMode) {
    L.mbType = kMbBaseMode;
  } else {
    std::uint32_t v = 0;
    if (!ReadUe(r, v) || v > 31) return 1;
    const std::uint32_t t = v + (sh.IsI() ? 6 : 1);
    if (t > 31) return 1;
    L.mbType = static_cast<std::int32_t>(t);
  }
  if (L.mbType == kMbIPcm) {
    // Raw samples start on a byte boundary, and the padding bits before them must be zero. No
    // pattern, QP change or residual follows them.
    while (!ByteAligned(r)) {
      if (ReadBits(r, 1) != 0) return 1;
    }
    for (auto& s : L.pcm) s = static_cast<std::uint8_t>(ReadBits(r, 8));
    return r.overrun ? 1 : 0;
  }
  if (L.mbType != kMbBaseMode && ReadPrediction(r, sh, L) != 0) return 1;
  const bool i16 = L.mbType >= kMbI16x16First && L.mbType <= kMbI16x16Last;
  if (i16) {
    const int k = L.mbType - kMbI16x16First;
    // The type number carries the pattern: for k = 17, (17 / 4) % 3 = 1 gives chroma 1 and k >= 12
    // gives luma 15, so the pattern is 31. The rest, k % 4, is the prediction mode used in
    // ReconstructIntra16.
    L.codedBlockPattern = static_cast<std::uint32_t>(((k / 4) % 3) << 4 | (k >= 12 ? 15 : 0));
  } else {
    std::uint32_t code = 0;
    if (!ReadUe(r, code) || code > 47) return 1;
    L.codedBlockPattern = L.mbType == kMbINxN ? kCbpFromCodeIntra[code] : kCbpFromCodeInter[code];
  }
  // A 16x16 intra macroblock codes a QP change and its DC block even with an empty pattern; for
  // the other types an empty pattern ends the macroblock here.
  if (L.codedBlockPattern != 0 || i16) {
    if (!ReadSe(r, L.mbQpDelta) || L.mbQpDelta < -26 || L.mbQpDelta > 25) return 1;
    if (ReadResidual(r, cur, sliceId, L) != 0) return 1;
  }
  return r.overrun ? 1 : 0;
}

// ---- Reconstruction -----------------------------------------------------

struct PictureGeometry {
  int width = 0, height = 0;  // luma samples
  std::uint8_t* y = nullptr;
  std::uint8_t* cb = nullptr;
  std::uint8_t* cr = nullptr;
};

PictureGeometry Geometry(std::uint8_t* pic, std::uint32_t widthInMbs, std::uint32_t heightInMbs) {
  PictureGeometry g;
  g.width = static_cast<int>(widthInMbs * 16);
  g.height = static_cast<int>(heightInMbs * 16);
  const std::size_t luma = static_cast<std::size_t>(g.width) * g.height;
  g.y = pic;
  g.cb = pic + luma;
  g.cr = pic + luma + luma / 4;
  return g;
}

// Luma prediction of a w x h block at (x, y) with vector mv from `ref`.
void PredictLumaBlock(const std::uint8_t* ref, int W, int H, int x, int y, int w, int h, const int (&mv)[2],
                      std::uint8_t* dst) {
  const KernelTable& k = DecoderKernels();
  // The shift rounds down and the mask keeps the quarter-sample rest, which also holds for
  // negative vectors: -3 gives -1 and 1, as -4 + 1 = -3. The six-tap filter reads 2 samples before
  // and 3 after the block, hence the margins in the test.
  const int xi = x + (mv[0] >> 2), yi = y + (mv[1] >> 2);
  if (xi >= 2 && yi >= 2 && xi + w + 3 <= W && yi + h + 3 <= H) {
    k.lumaInterpolate(ref + static_cast<std::ptrdiff_t>(yi) * W + xi, W, dst, 16, w, h, mv[0] & 3, mv[1] & 3);
    return;
  }
  // 16 + 5 samples per side hold the largest block with its filter margins. Rows are clamped to
  // the picture here and columns are left to FillEdgeRow; the block proper then starts 2 rows down
  // and 2 samples in.
  constexpr int kStride = 21;
  std::uint8_t area[kStride * kStride];
  for (int row = 0; row < h + 5; ++row) {
    const int sy = ClampTo(yi - 2 + row, 0, H - 1);
    FillEdgeRow(area + row * kStride, ref + static_cast<std::ptrdiff_t>(sy) * W, W, xi - 2, w + 5);
  }
  k.lumaInterpolate(area + 2 * kStride + 2, kStride, dst, 16, w, h, mv[0] & 3, mv[1] & 3);
}

// Chroma prediction of a w x h chroma block at chroma (x, y).
void PredictChromaBlock(const std::uint8_t* ref, int W, int H, int x, int y, int w, int h, const int (&mv)[2],
                        std::uint8_t* dst) {
  const KernelTable& k = DecoderKernels();
  // The luma vector counts in eighths of a chroma sample, as chroma has half the resolution: -3
  // gives -1 and 5, since -8 + 5 = -3. Bilinear filtering needs one extra row and column, so 8 + 1
  // = 9 sets the stride of the border copy.
  const int xi = x + (mv[0] >> 3), yi = y + (mv[1] >> 3);
  if (xi >= 0 && yi >= 0 && xi + w + 1 <= W && yi + h + 1 <= H) {
    k.chromaInterpolate(ref + static_cast<std::ptrdiff_t>(yi) * W + xi, W, dst, 8, w, h, mv[0] & 7, mv[1] & 7);
    return;
  }
  constexpr int kStride = 9;
  std::uint8_t area[kStride * kStride];
  for (int row = 0; row < h + 1; ++row) {
    const int sy = ClampTo(yi + row, 0, H - 1);
    FillEdgeRow(area + row * kStride, ref + static_cast<std::ptrdiff_t>(sy) * W, W, xi, w + 1);
  }
  k.chromaInterpolate(area, kStride, dst, 8, w, h, mv[0] & 7, mv[1] & 7);
}

// Predicts one partition (4x4 units) of the macroblock at luma (mx, my).
void PredictPartition(const std::uint8_t* refData, const PictureGeometry& g, int mx, int my, int x4, int y4, int w4,
                      int h4, const int (&mv)[2], std::uint8_t* scratch) {
  // The cast is there just to share Geometry; the reference is not written. In the scratch, luma
  // has stride 16 from 0 and chroma stride 8 from 256 and 320, so a partition at x4 = 2, y4 = 1
  // starts at 72 in luma and at 276 in Cb.
  const PictureGeometry ref = Geometry(const_cast<std::uint8_t*>(refData), g.width / 16, g.height / 16);
  PredictLumaBlock(ref.y, g.width, g.height, mx + 4 * x4, my + 4 * y4, 4 * w4, 4 * h4, mv,
                   scratch + 4 * y4 * 16 + 4 * x4);
  const int cx = mx / 2 + 2 * x4, cy = my / 2 + 2 * y4;
  for (int c = 0; c < 2; ++c) {
    PredictChromaBlock(c == 0 ? ref.cb : ref.cr, g.width / 2, g.height / 2, cx, cy, 2 * w4, 2 * h4, mv,
                       scratch + 256 + 64 * c + 2 * y4 * 8 + 2 * x4);
  }
}

// Bundles what the reconstruction steps share for one macroblock. It holds references, so it must
// not outlive the call to ReconstructMacroblock that builds it.
struct MbContext {
  SliceContext& ctx;
  MacroblockRecord& mb;
  const MacroblockLayer& L;
  PictureGeometry g;
  int mbX, mbY;
  std::uint8_t* scratch;
};

// Inter prediction: vectors, reference checks and motion compensation.
int ReconstructInter(MbContext& m) {
  MacroblockRecord& mb = m.mb;
  const std::uint32_t sliceId = m.ctx.sliceId;
  struct Part {
    int x4, y4, w4, h4;
    int ref;
    const std::int16_t* mvd;
    Shape shape;
  };
  // Sixteen is the most there can be: four quadrants split into four 4x4 blocks each.
  Part parts[16];
  int count = 0;
  static constexpr std::int16_t kZero[2] = {0, 0};
  const int t = mb.mbType;
  if (t == kMbPSkip) {
    parts[count++] = {0, 0, 4, 4, 0, kZero, Shape::kMedian};
  } else if (t == kMbP16x16) {
    parts[count++] = {0, 0, 4, 4, static_cast<int>(m.L.refIdx[0]), m.L.mvd[0], Shape::kMedian};
  } else if (t == kMbP16x8) {
    for (int p = 0; p < 2; ++p)
      parts[count++] = {0, 2 * p, 4, 2, static_cast<int>(m.L.refIdx[p]), m.L.mvd[p],
                        p == 0 ? Shape::k16x8Upper : Shape::k16x8Lower};
  } else if (t == kMbP8x16) {
    for (int p = 0; p < 2; ++p)
      parts[count++] = {2 * p, 0, 2, 4, static_cast<int>(m.L.refIdx[p]), m.L.mvd[p],
                        p == 0 ? Shape::k8x16Left : Shape::k8x16Right};
  } else {
    for (int s = 0; s < 4; ++s) {
      const int qx = (s % 2) * 2, qy = (s / 2) * 2;
      const std::uint32_t st = m.L.subMbType[s];
      for (int p = 0; p < SubPartitionCount(st); ++p) {
        Part& q = parts[count++];
        q.ref = static_cast<int>(m.L.refIdx[s]);
        q.mvd = m.L.mvd[s * 4 + p];
        q.shape = Shape::kMedian;
        if (st == 0) q.x4 = qx, q.y4 = qy, q.w4 = 2, q.h4 = 2;
        else if (st == 1) q.x4 = qx, q.y4 = qy + p, q.w4 = 2, q.h4 = 1;
        else if (st == 2) q.x4 = qx + p, q.y4 = qy, q.w4 = 1, q.h4 = 2;
        else q.x4 = qx + p % 2, q.y4 = qy + p / 2, q.w4 = 1, q.h4 = 1;
      }
    }
  }
  std::uint32_t done = 0;
  for (int i = 0; i < count; ++i) {
    const Part& p = parts[i];
    if (p.ref < 0 || p.ref > 16) return 1;
    const DecodedPicture* ref = m.ctx.buffer->Reference(static_cast<std::uint32_t>(p.ref));
    // Refuses an index past the list and a frame that merely fills a gap in frame_num, as neither
    // has samples to predict from.
    if (ref == nullptr || ref->data == nullptr || (ref->status != kPictureShortTerm && ref->status != kPictureLongTerm))
      return 1;
    int mv[2];
    if (t == kMbPSkip) {
      SkipMv(mb, sliceId, mv);
    } else {
      PredictMv(mb, sliceId, done, p.x4, p.y4, p.w4, p.ref, p.shape, mv);
      mv[0] += p.mvd[0];
      mv[1] += p.mvd[1];
    }
    // In quarter samples this allows -2048 to 2047.75 horizontally and -512 to 511.75 vertically,
    // and it makes the narrowing to 16 bits below exact.
    if (mv[0] < -8192 || mv[0] > 8191 || mv[1] < -2048 || mv[1] > 2047) return 1;
    for (int y = p.y4; y < p.y4 + p.h4; ++y)
      for (int x = p.x4; x < p.x4 + p.w4; ++x) {
        // Stored before the next partition is handled, since PredictMv reads these vectors back
        // where `done` is set. The sample pointer kept in refPic lets the deblocking filter
        // compare pictures, not indices.
        mb.mv[y * 4 + x][0] = static_cast<std::int16_t>(mv[0]);
        mb.mv[y * 4 + x][1] = static_cast<std::int16_t>(mv[1]);
        done |= 1u << (y * 4 + x);
        const int q = (y / 2) * 2 + x / 2;
        mb.refIdx[q] = static_cast<std::int8_t>(p.ref);
        mb.refPic[q] = ref->data;
      }
    PredictPartition(ref->data, m.g, 16 * m.mbX, 16 * m.mbY, p.x4, p.y4, p.w4, p.h4, mv, m.scratch);
  }
  return 0;
}

// The 16x16 (or 8x8) samples around the macroblock for intra prediction.
struct IntraEdges {
  // `top` and `left` are not initialised, so they may be read only where the matching bit in
  // `avail` is set.
  std::uint8_t top[16], left[16], topLeft = 0;
  int avail = 0;
};

// Reads the neighbours straight from the picture. Intra prediction needs samples from before the
// deblocking filter, which is one reason that filter runs over the finished picture and not
// macroblock by macroblock.
IntraEdges EdgesOf(const MbContext& m, const std::uint8_t* plane, int stride, int size, int x0, int y0) {
  IntraEdges e;
  const bool constrained = m.ctx.pps->constrainedIntraPred;
  const std::uint32_t id = m.ctx.sliceId;
  if (ForIntra(m.mb.b, id, constrained)) {
    e.avail |= kAvailTop;
    std::memcpy(e.top, plane + static_cast<std::ptrdiff_t>(y0 - 1) * stride + x0, size);
  }
  if (ForIntra(m.mb.a, id, constrained)) {
    e.avail |= kAvailLeft;
    for (int i = 0; i < size; ++i) e.left[i] = plane[static_cast<std::ptrdiff_t>(y0 + i) * stride + x0 - 1];
  }
  if (ForIntra(m.mb.d, id, constrained)) {
    e.avail |= kAvailTopLeft;
    e.topLeft = plane[static_cast<std::ptrdiff_t>(y0 - 1) * stride + x0 - 1];
  }
  return e;
}

int PredictIntraChroma(const MbContext& m) {
  const KernelTable& k = DecoderKernels();
  for (int c = 0; c < 2; ++c) {
    const IntraEdges e = EdgesOf(m, c == 0 ? m.g.cb : m.g.cr, m.g.width / 2, 8, 8 * m.mbX, 8 * m.mbY);
    if (k.intraChroma(m.scratch + 256 + 64 * c, 8, e.top, e.left, e.topLeft, e.avail,
                      static_cast<int>(m.L.intraChromaPredMode)) != 0)
      return 1;
  }
  return 0;
}

// Intra 4x4 prediction mode of the block at raster position `raster`.
int DeriveIntra4Mode(const MbContext& m, int raster, const std::uint8_t* modes, int blk) {
  const bool constrained = m.ctx.pps->constrainedIntraPred;
  int pred[2];
  bool dcOnly = false;
  const int bx = raster % 4, by = raster / 4;
  const int nx[2] = {bx - 1, bx}, ny[2] = {by, by - 1};
  for (int i = 0; i < 2; ++i) {
    int x = nx[i], y = ny[i];
    const MacroblockRecord* owner = BlockOwner(m.mb, x, y);
    if (owner == &m.mb) {
      pred[i] = modes[y * 4 + x];
      continue;
    }
    // One unusable neighbour is enough to make the prediction DC (mode 2), whatever the other
    // holds. A usable neighbour of another type merely counts as mode 2 in the minimum.
    if (ForIntra(owner, m.ctx.sliceId, constrained) == nullptr) {
      dcOnly = true;
      break;
    }
    pred[i] = owner->mbType == kMbINxN ? owner->intraModes[y * 4 + x] : 2;
  }
  const int p = dcOnly ? 2 : std::min(pred[0], pred[1]);
  if (m.L.prevIntraPredFlag[blk]) return p;
  // The predicted mode has its own flag, so the remaining code skips it: with p = 4, a code of 3
  // means mode 3 and a code of 4 means mode 5.
  return m.L.remIntraPred[blk] < p ? m.L.remIntraPred[blk] : m.L.remIntraPred[blk] + 1;
}

// Adds residual `coeffs` (plus a scaled DC) to a 4x4 block of the scratch.
int AddResidual(const Coefficient* coeffs, int count, std::int32_t dc, bool withDc, std::uint8_t* at, int stride,
                int qp) {
  // With no DC to add, an empty block costs nothing. Otherwise the DC, which has already been
  // through its own kernel with the QP, is appended to a copy, because the parsed list is const
  // and does not contain it.
  if (!withDc || dc == 0) return count == 0 ? 0 : DecoderKernels().residual(coeffs, count, at, stride, qp);
  Coefficient list[17];
  std::copy(coeffs, coeffs + count, list);
  list[count++] = Coefficient{dc, 0, 1};
  return DecoderKernels().residual(list, count, at, stride, qp);
}

int ReconstructIntraNxN(MbContext& m, int qp) {
  const KernelTable& k = DecoderKernels();
  const bool constrained = m.ctx.pps->constrainedIntraPred;
  const std::uint32_t id = m.ctx.sliceId;
  const int stride = m.g.width;
  const int mx = 16 * m.mbX, my = 16 * m.mbY;
  const bool hasB = ForIntra(m.mb.b, id, constrained), hasA = ForIntra(m.mb.a, id, constrained);
  const bool hasC = ForIntra(m.mb.c, id, constrained), hasD = ForIntra(m.mb.d, id, constrained);
  std::uint8_t modes[16] = {};
  // Blocks go in coding order, and each gets its residual before the next is predicted, since the
  // next one reads these finished samples from the scratch.
  for (int blk = 0; blk < 16; ++blk) {
    const int raster = kLumaBlockRaster[blk], bx = raster % 4, by = raster / 4;
    const int mode = DeriveIntra4Mode(m, raster, modes, blk);
    if (mode < 0 || mode > 8) return 1;
    modes[raster] = static_cast<std::uint8_t>(mode);
    // Neighbouring samples: inside the macroblock from the scratch, else
    // from the picture.
    auto sample = [&](int x, int y) -> std::uint8_t {
      if (x >= 0 && y >= 0) return m.scratch[y * 16 + x];
      return m.g.y[static_cast<std::ptrdiff_t>(my + y) * stride + mx + x];
    };
    int avail = 0;
    if (by > 0 || hasB) avail |= kAvailTop;
    if (bx > 0 || hasA) avail |= kAvailLeft;
    if ((bx > 0 && by > 0) || (by == 0 && bx > 0 && hasB) || (bx == 0 && by > 0 && hasA) || (bx == 0 && by == 0 && hasD))
      avail |= kAvailTopLeft;
    bool topRight = false;
    if (by == 0) topRight = bx < 3 ? hasB : hasC;
    else if (bx < 3) topRight = kBlkIdxOfRaster[(by - 1) * 4 + bx + 1] < blk;
    if (topRight) avail |= kAvailTopRight;
    std::uint8_t top[8] = {}, left[4] = {}, corner = 0;
    if (avail & kAvailTop)
      for (int i = 0; i < 8; ++i) top[i] = (i < 4 || topRight) ? sample(4 * bx + i, 4 * by - 1) : 0;
    if (avail & kAvailLeft)
      for (int i = 0; i < 4; ++i) left[i] = sample(4 * bx - 1, 4 * by + i);
    if (avail & kAvailTopLeft) corner = sample(4 * bx - 1, 4 * by - 1);
    std::uint8_t* at = m.scratch + 4 * by * 16 + 4 * bx;
    if (k.intra4(at, 16, top, left, corner, avail, mode) != 0) return 1;
    if (AddResidual(m.L.luma[blk], m.L.totalLuma[blk], 0, false, at, 16, qp) != 0) return 1;
  }
  // Kept for DeriveIntra4Mode of later macroblocks, which checks the type before it reads these
  // modes.
  std::memcpy(m.mb.intraModes, modes, sizeof(modes));
  return 0;
}

int ReconstructIntra16(MbContext& m, int qp) {
  const KernelTable& k = DecoderKernels();
  const IntraEdges e = EdgesOf(m, m.g.y, m.g.width, 16, 16 * m.mbX, 16 * m.mbY);
  std::int32_t dc[16] = {};
  // Runs even with a zero count. The resulting DC values are indexed by raster position, while the
  // coefficient lists stay in coding order, so the loop below needs both indices.
  if (k.lumaDc(m.L.lumaDc, m.L.totalLumaDc, qp, dc) != 0) return 1;
  if (k.intra16(m.scratch, 16, e.top, e.left, e.topLeft, e.avail, (m.mb.mbType - kMbI16x16First) % 4) != 0) return 1;
  for (int blk = 0; blk < 16; ++blk) {
    const int raster = kLumaBlockRaster[blk];
    std::uint8_t* at = m.scratch + (raster / 4) * 64 + (raster % 4) * 4;
    if (AddResidual(m.L.luma[blk], m.L.totalLuma[blk], dc[raster], true, at, 16, qp) != 0) return 1;
  }
  return 0;
}

int AddChromaResidual(MbContext& m, int qpY) {
  // The offset can push the sum outside the table, so it is limited to 0..51 before the lookup.
  const int qpc = kChromaQp[ClampTo(qpY + m.ctx.pps->chromaQpIndexOffset, 0, 51)];
  for (int c = 0; c < 2; ++c) {
    std::int32_t dc[4] = {};
    if (m.L.totalChromaDc[c] > 0 && DecoderKernels().chromaDc(m.L.chromaDc[c], m.L.totalChromaDc[c], qpc, dc) != 0)
      return 1;
    for (int blk = 0; blk < 4; ++blk) {
      std::uint8_t* at = m.scratch + 256 + 64 * c + (blk / 2) * 32 + (blk % 2) * 4;
      if (AddResidual(m.L.chromaAc[c * 4 + blk], m.L.totalChromaAc[c * 4 + blk], dc[blk], true, at, 8, qpc) != 0)
        return 1;
    }
  }
  return 0;
}

// Reconstructs the macroblock at `addr` whose layer is parsed; `qp` is the
// running QP of the slice (updated by mb_qp_delta).
int ReconstructMacroblock(SliceContext& ctx, std::uint32_t addr, int& qp) {
  MacroblockRecord& mb = ctx.mbs[addr];
  const MacroblockLayer& L = *ctx.layer;
  // Raised before anything can fail, so MarkSliceCorrupted also finds a macroblock that broke off
  // halfway. A count above 1 means a redundant slice: everything is still worked out, but the
  // samples of the first decoding stay in the picture.
  ++mb.decoded;
  mb.mbType = L.mbType;
  const bool repeated = mb.decoded > 1;
  alignas(16) std::uint8_t scratch[384];
  MbContext m{ctx, mb, L, Geometry(ctx.picture, ctx.widthInMbs, ctx.heightInMbs),
              static_cast<int>(addr % ctx.widthInMbs), static_cast<int>(addr / ctx.widthInMbs), scratch};
  if (IsIntraMb(mb.mbType)) {
    for (auto& r : mb.refIdx) r = -1;
    for (auto& p : mb.refPic) p = nullptr;
    std::memset(mb.mv, 0, sizeof(mb.mv));
  }
  if (mb.mbType == kMbIPcm) {
    // The record gets QP 0 for the deblocking filter, while the running `qp` stays as it was for
    // the next macroblock. The counts of 16 are what neighbours use when they predict their own.
    mb.qpY = 0;
    std::memset(mb.totalCoeffLuma, 16, sizeof(mb.totalCoeffLuma));
    std::memset(mb.totalCoeffChroma, 16, sizeof(mb.totalCoeffChroma));
    std::memset(mb.totalCoeffDc, 16, sizeof(mb.totalCoeffDc));
    if (!repeated) WriteMacroblock(L.pcm, ctx.picture, ctx.widthInMbs, ctx.heightInMbs, m.mbX, m.mbY);
    return 0;
  }
  if (mb.mbType == kMbPSkip) {
    std::memset(mb.totalCoeffLuma, 0, sizeof(mb.totalCoeffLuma));
    std::memset(mb.totalCoeffChroma, 0, sizeof(mb.totalCoeffChroma));
    std::memset(mb.totalCoeffDc, 0, sizeof(mb.totalCoeffDc));
    mb.qpY = static_cast<std::int8_t>(qp);
    if (ReconstructInter(m) != 0) return 1;
    if (!repeated) WriteMacroblock(scratch, ctx.picture, ctx.widthInMbs, ctx.heightInMbs, m.mbX, m.mbY);
    return 0;
  }
  // The layer counts blocks in coding order, while CountAt and the deblocking filter read the
  // record in raster order.
  for (int i = 0; i < 16; ++i) mb.totalCoeffLuma[kLumaBlockRaster[i]] = L.totalLuma[i];
  std::memcpy(mb.totalCoeffChroma, L.totalChromaAc, sizeof(mb.totalCoeffChroma));
  mb.totalCoeffDc[0] = L.totalLumaDc;
  mb.totalCoeffDc[1] = L.totalChromaDc[0];
  mb.totalCoeffDc[2] = L.totalChromaDc[1];
  if (L.mbQpDelta != 0) {
    // The QP wraps around its 52 values: 50 + 5 becomes 3 and 2 - 5 becomes 49. As the change is
    // limited to -26..25, one correction is enough.
    qp += L.mbQpDelta;
    if (qp < 0) qp += 52;
    if (qp > 51) qp -= 52;
  }
  mb.qpY = static_cast<std::int8_t>(qp);
  if (mb.mbType == kMbBaseMode) {
    // The samples already at this position are the prediction.
    for (auto& r : mb.refIdx) r = -1;
    for (auto& p : mb.refPic) p = nullptr;
    std::memset(mb.mv, 0, sizeof(mb.mv));
    const int W = m.g.width;
    for (int y = 0; y < 16; ++y)
      std::memcpy(scratch + 16 * y, m.g.y + static_cast<std::ptrdiff_t>(16 * m.mbY + y) * W + 16 * m.mbX, 16);
    for (int c = 0; c < 2; ++c)
      for (int y = 0; y < 8; ++y)
        std::memcpy(scratch + 256 + 64 * c + 8 * y,
                    (c == 0 ? m.g.cb : m.g.cr) + static_cast<std::ptrdiff_t>(8 * m.mbY + y) * (W / 2) + 8 * m.mbX, 8);
  } else if (!IsIntraMb(mb.mbType)) {
    if (ReconstructInter(m) != 0) return 1;
  }
  if (mb.mbType == kMbINxN) {
    if (ReconstructIntraNxN(m, qp) != 0) return 1;
  } else if (IsIntraMb(mb.mbType)) {
    if (ReconstructIntra16(m, qp) != 0) return 1;
  } else {
    for (int blk = 0; blk < 16; ++blk) {
      const int raster = kLumaBlockRaster[blk];
      std::uint8_t* at = scratch + (raster / 4) * 64 + (raster % 4) * 4;
      if (AddResidual(L.luma[blk], L.totalLuma[blk], 0, false, at, 16, qp) != 0) return 1;
    }
  }
  // Prediction overwrites the chroma part of the scratch, so it must come before the chroma
  // residual is added.
  if (IsIntraMb(mb.mbType) && PredictIntraChroma(m) != 0) return 1;
  if (AddChromaResidual(m, qp) != 0) return 1;
  // The write comes last, so a macroblock that fails in any step above leaves the picture samples
  // as they were.
  if (!repeated) WriteMacroblock(scratch, ctx.picture, ctx.widthInMbs, ctx.heightInMbs, m.mbX, m.mbY);
  return 0;
}

}  // namespace

// Links follow the picture layout alone and are null at its borders; whether a neighbour may be
// used is decided per slice by InSlice. They point into the array, so it must be linked again if
// it moves.
void LinkNeighbours(MacroblockRecord* mbs, std::uint32_t widthInMbs, std::uint32_t heightInMbs) {
  for (std::uint32_t y = 0; y < heightInMbs; ++y)
    for (std::uint32_t x = 0; x < widthInMbs; ++x) {
      MacroblockRecord& m = mbs[y * widthInMbs + x];
      m.a = x > 0 ? &m - 1 : nullptr;
      m.b = y > 0 ? &m - widthInMbs : nullptr;
      m.c = (y > 0 && x + 1 < widthInMbs) ? &m - widthInMbs + 1 : nullptr;
      m.d = (y > 0 && x > 0) ? &m - widthInMbs - 1 : nullptr;
    }
}

void ComputeSliceGroupMap(const Pps& pps, std::uint32_t size, std::uint32_t w, std::uint32_t cycle,
                          std::uint32_t* map) {
  const std::uint32_t groups = pps.numSliceGroups;
  std::fill(map, map + size, 0u);
  if (groups < 2 || size == 0 || w == 0) return;
  const std::uint32_t h = size / w;
  // Multiplied in 64 bits and capped at the picture size, so a large cycle cannot wrap to a small
  // group.
  const std::uint64_t product = static_cast<std::uint64_t>(cycle) * pps.sliceGroupChangeRate;
  const std::uint32_t unitsInGroup0 = static_cast<std::uint32_t>(std::min<std::uint64_t>(product, size));
  const std::uint32_t dir = pps.sliceGroupChangeDirection;
  switch (pps.sliceGroupMapType) {
    case 0: {
      std::uint32_t i = 0;
      bool progress = true;
      while (i < size && progress) {
        // If all run lengths are zero, a pass makes no progress and the loop ends instead of
        // spinning. Runs of 3 and 2 give 0 0 0 1 1 0 0 0 and so on.
        progress = false;
        for (std::uint32_t g = 0; g < groups && g < pps.runLength.size() && i < size; ++g) {
          const std::uint32_t run = pps.runLength[g];
          for (std::uint32_t j = 0; j < run && i + j < size; ++j) map[i + j] = g;
          i += run;
          progress = progress || run > 0;
        }
      }
      break;
    }
    case 1:
      // Shifts the pattern from row to row: with w = 4 and two groups, row 0 is 0 1 0 1 and row 1
      // is 1 0 1 0.
      for (std::uint32_t i = 0; i < size; ++i) map[i] = ((i % w) + (((i / w) * groups) / 2)) % groups;
      break;
    case 2:
      std::fill(map, map + size, groups - 1);
      // Drawn from the highest group down, so where rectangles overlap the lowest number wins; the
      // last group is the background. With w = 10, corners 12 and 34 cover rows 1 to 3 and columns
      // 2 to 4.
      for (std::uint32_t g = groups - 1; g-- > 0;) {
        if (g >= pps.topLeft.size() || g >= pps.bottomRight.size()) continue;
        const std::uint32_t tl = pps.topLeft[g], br = pps.bottomRight[g];
        if (tl > br || br >= size) continue;
        for (std::uint32_t y = tl / w; y <= br / w; ++y)
          for (std::uint32_t x = tl % w; x <= br % w; ++x) map[y * w + x] = g;
      }
      break;
    case 3: {
      std::fill(map, map + size, 1u);
      int x = static_cast<int>((w - dir) / 2), y = static_cast<int>((h - dir) / 2);
      int left = x, top = y, right = x, bottom = y;
      int xDir = static_cast<int>(dir) - 1, yDir = static_cast<int>(dir);
      const int W = static_cast<int>(w), H = static_cast<int>(h);
      std::uint64_t guard = 4ull * size + 16;
      // Walks a spiral out from the centre, and `k` advances on fresh cells alone, because at the
      // picture border the path crosses cells it has already taken. On a 3x3 map with dir 0 it
      // takes (1,1), (0,1), (0,0), (1,0). `guard` bounds the number of steps.
      for (std::uint32_t k = 0; k < unitsInGroup0 && guard-- > 0;) {
        const bool vacant = map[y * W + x] == 1;
        if (vacant) map[y * W + x] = 0;
        if (xDir == -1 && x == left) {
          left = std::max(left - 1, 0);
          x = left;
          xDir = 0;
          yDir = 2 * static_cast<int>(dir) - 1;
        } else if (xDir == 1 && x == right) {
          right = std::min(right + 1, W - 1);
          x = right;
          xDir = 0;
          yDir = 1 - 2 * static_cast<int>(dir);
        } else if (yDir == -1 && y == top) {
          top = std::max(top - 1, 0);
          y = top;
          xDir = 1 - 2 * static_cast<int>(dir);
          yDir = 0;
        } else if (yDir == 1 && y == bottom) {
          bottom = std::min(bottom + 1, H - 1);
          y = bottom;
          xDir = 2 * static_cast<int>(dir) - 1;
          yDir = 0;
        } else {
          x += xDir;
          y += yDir;
        }
        k += vacant ? 1 : 0;
      }
      break;
    }
    case 4: {
      // Group 0 gets unitsInGroup0 macroblocks in either direction. For size 12 and 5 units, dir 0
      // puts 0 to 4 in group 0; dir 1 puts 0 to 6 in group 1 and 7 to 11 in group 0.
      const std::uint32_t upperLeft = dir ? size - unitsInGroup0 : unitsInGroup0;
      for (std::uint32_t i = 0; i < size; ++i) map[i] = i < upperLeft ? dir : 1 - dir;
      break;
    }
    case 5: {
      const std::uint32_t upperLeft = dir ? size - unitsInGroup0 : unitsInGroup0;
      std::uint32_t k = 0;
      for (std::uint32_t j = 0; j < w; ++j)
        for (std::uint32_t i = 0; i < h; ++i) map[i * w + j] = k++ < upperLeft ? dir : 1 - dir;
      break;
    }
    case 6:
      for (std::uint32_t i = 0; i < size && i < pps.sliceGroupId.size(); ++i) map[i] = pps.sliceGroupId[i];
      break;
    default:
      break;
  }
}

// Answers `size` when the group has no further macroblock, so callers must compare before
// indexing. `n` itself must lie inside the map.
std::uint32_t NextMbAddress(const std::uint32_t* map, std::uint32_t size, std::uint32_t n) {
  std::uint32_t i = n + 1;
  while (i < size && map[i] != map[n]) ++i;
  return i;
}

int DecodeSliceData(BitReader& r, SliceContext& ctx, const SliceHeader& sh) {
  if (ctx.picture == nullptr || ctx.mbs == nullptr || ctx.layer == nullptr || ctx.sps == nullptr ||
      ctx.pps == nullptr || ctx.sliceGroupMap == nullptr)
    return 1;
  // A new id cuts prediction off from all earlier slices, and MarkSliceCorrupted uses it to find
  // this slice's macroblocks if decoding fails.
  ++ctx.sliceId;
  ctx.lastMbAddr = 0;
  int qp = ctx.pps->picInitQp + sh.sliceQpDelta;
  if (qp < 0 || qp > 51) return 1;
  std::uint32_t addr = sh.firstMbInSlice;
  const bool isP = sh.IsP();
  std::uint32_t pending = 0;
  bool needRun = isP;
  std::uint32_t newlyDecoded = 0;
  for (;;) {
    if (addr >= ctx.picSizeInMbs) return 1;
    MacroblockRecord& mb = ctx.mbs[addr];
    // A primary slice may not decode a macroblock twice; a redundant one may, and
    // ReconstructMacroblock then keeps the first samples.
    if (sh.redundantPicCnt == 0 && mb.decoded > 0) return 1;
    mb.sliceId = ctx.sliceId;
    mb.disableDeblockingFilterIdc = static_cast<std::uint8_t>(sh.disableDeblockingFilterIdc);
    mb.filterOffsetA = static_cast<std::int8_t>(sh.sliceAlphaC0Offset);
    mb.filterOffsetB = static_cast<std::int8_t>(sh.sliceBetaOffset);
    mb.chromaQpIndexOffset = static_cast<std::int8_t>(ctx.pps->chromaQpIndexOffset);
    MacroblockLayer& L = *ctx.layer;
    // Only the syntax fields and the counts need clearing: coefficient
    // lists are read no further than their counts, and the PCM samples are
    // all written when present.
    ZeroBytes(&L, offsetof(MacroblockLayer, luma));
    // Together the two calls clear everything before `luma` and from `totalLuma` up to `pcm`. A
    // new field that must start at zero for each macroblock has to be placed in one of these
    // ranges.
    ZeroBytes(L.totalLuma, offsetof(MacroblockLayer, pcm) - offsetof(MacroblockLayer, totalLuma));
    // A run is read once before each coded macroblock. With a run of 2, two passes skip; on the
    // third, needRun is still false, so the coded macroblock is read directly and then asks for
    // the next run.
    if (isP && pending == 0 && needRun) {
      std::uint32_t run = 0;
      if (!ReadUe(r, run) || run > ctx.picSizeInMbs - addr) return 1;
      pending = run;
      needRun = false;
    }
    bool moreData = true;
    if (pending > 0) {
      L.mbType = kMbPSkip;
      --pending;
      // The slice may end with a run, so remaining data is checked after its last skip; while
      // skips are pending there is more to do without reading a bit.
      if (pending == 0) moreData = MoreRbspData(r);
    } else {
      const bool baseMode = sh.baseModeFlagPresent && ReadFlag(r);
      if (r.overrun) return 1;
      if (ReadMacroblockLayer(r, mb, sh, ctx.sliceId, baseMode, L) != 0) return 1;
      needRun = isP;
      moreData = MoreRbspData(r);
    }
    const bool first = mb.decoded == 0;
    if (ReconstructMacroblock(ctx, addr, qp) != 0) return 1;
    if (first) ++newlyDecoded;
    // Set after a successful reconstruction, so on failure it names the last good macroblock, from
    // which MarkSliceCorrupted walks back.
    if (sh.IsI()) ctx.lastMbAddr = addr;
    if (!moreData) {
      // The total grows just when the whole slice succeeds, and repeats from redundant slices are
      // not counted, so a failed slice adds nothing to it.
      ctx.decodedMbs += newlyDecoded;
      return ctx.decodedMbs > ctx.picSizeInMbs ? 1 : 0;
    }
    addr = NextMbAddress(ctx.sliceGroupMap, ctx.picSizeInMbs, addr);
    // The stream has more data but the slice group has no macroblock left, so the slice is
    // damaged.
    if (addr >= ctx.picSizeInMbs) return 1;
  }
}

void PredictZeroMotion(const std::uint8_t* ref, std::uint32_t widthInMbs, std::uint32_t heightInMbs, int mbX, int mbY,
                       std::uint8_t* scratch) {
  const PictureGeometry g = Geometry(const_cast<std::uint8_t*>(ref), widthInMbs, heightInMbs);
  static constexpr int kZero[2] = {0, 0};
  // Treats the macroblock as a single 16x16 partition with no motion, which yields the colocated
  // samples in the scratch layout that WriteMacroblock takes.
  PredictPartition(ref, g, 16 * mbX, 16 * mbY, 0, 0, 4, 4, kZero, scratch);
}

}  // namespace vexa::h264
