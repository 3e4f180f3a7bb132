/*
 * Repairs a picture after its slices have been read: it takes back macroblocks a failed slice may
 * have spoilt, fills the ones still missing and then filters the block edges. The state that ties
 * the steps together is the decoded count in each record. MarkSliceCorrupted lowers it, and
 * ConcealPicture fills records where it is zero and sets it to 1, which turns them into sources
 * for their neighbours. Concealed records take an intra type, so DeblockPicture filters around
 * them strongly. Filtering needs complete samples and records, so it comes last.
 */
#include "vexa/h264/decoder/picture_repair.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "vexa/h264/common/cavlc_tables.h"
#include "vexa/h264/encoder/deblocking.h"

namespace vexa::h264 {

namespace {

inline int ClampRange(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// ---- Concealment --------------------------------------------------------

// The gradient grid of one plane: DC from the sum of `taken` edge runs of
// `n` samples, horizontal and vertical gradients, each value filling a
// block of `cell` x `cell` samples.
struct EdgeRuns {
  const std::uint8_t* above = nullptr;  // row above the macroblock
  const std::uint8_t* below = nullptr;  // first row of the one below
  const std::uint8_t* left = nullptr;   // column to the left (stride `stride`)
  const std::uint8_t* right = nullptr;  // column to the right
};

// Builds a 4x4 grid of flat cells from a mean plus one slope along x and one along y. With just a
// luma row above, 100 in its left half and 60 in its right, hGrad is (800 - 480) >> 4 = 20, so the
// four columns get +20, +10, -10 and -20 around the mean of 80. A null run is left out of both the
// mean and the slopes.
void EstimatePlane(const EdgeRuns& e, int stride, int n, std::uint8_t* dst) {
  auto rowSum = [&](const std::uint8_t* p, int from, int count) {
    int s = 0;
    for (int i = from; i < from + count; ++i) s += p[i];
    return s;
  };
  auto colSum = [&](const std::uint8_t* p, int from, int count) {
    int s = 0;
    for (int i = from; i < from + count; ++i) s += p[static_cast<std::ptrdiff_t>(i) * stride];
    return s;
  };
  const int half = n / 2;
  const int lg = n == 16 ? 4 : 3;  // log2 of the samples per neighbour
  int sum = 0, taken = 0;
  if (e.above) sum += rowSum(e.above, 0, n), ++taken;
  if (e.below) sum += rowSum(e.below, 0, n), ++taken;
  if (e.left) sum += colSum(e.left, 0, n), ++taken;
  if (e.right) sum += colSum(e.right, 0, n), ++taken;
  // Mid grey remains when there is no neighbour. Three runs would need a division by 48 or 24,
  // done here as a multiplication by 21 and a shift: three luma runs of 100 sum to 4800, and 4800
  // * 21 >> 10 is 98, slightly under the true mean.
  int dc = 128;
  if (taken == 1) dc = sum >> lg;
  else if (taken == 2) dc = sum >> (lg + 1);
  else if (taken == 3) dc = (sum * 21) >> (lg + 6);
  else if (taken == 4) dc = sum >> (lg + 2);
  const int gShift = lg - 1;  // 3 for luma, 2 for chroma
  int hGrad = 0, vGrad = 0;
  const int rows = (e.above != nullptr) + (e.below != nullptr);
  const int cols = (e.left != nullptr) + (e.right != nullptr);
  // A row shows the change along x directly, so its halves are preferred; without rows, both side
  // columns are needed. Either way the shift yields half the difference of the two means: 8 * diff
  // >> 4 for one luma row, 16 * diff >> 5 for two rows or two columns.
  if (rows > 0) {
    int s = 0;
    for (const std::uint8_t* p : {e.above, e.below})
      if (p) s += rowSum(p, 0, half) - rowSum(p, half, half);
    hGrad = s >> (rows + gShift);
  } else if (cols == 2) {
    hGrad = (colSum(e.left, 0, n) - colSum(e.right, 0, n)) >> (lg + 1);
  }
  if (cols > 0) {
    int s = 0;
    for (const std::uint8_t* p : {e.left, e.right})
      if (p) s += colSum(p, 0, half) - colSum(p, half, half);
    vGrad = s >> (cols + gShift);
  } else if (rows == 2) {
    vGrad = (rowSum(e.above, 0, n) - rowSum(e.below, 0, n)) >> (lg + 1);
  }
  const int h[4] = {hGrad, hGrad >> 1, -(hGrad >> 1), -hGrad};
  const int v[4] = {vGrad, vGrad >> 1, -(vGrad >> 1), -vGrad};
  const int cell = n / 4;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const int value = ClampRange(dc + h[j] + v[i], 0, 255);
      for (int y = 0; y < cell; ++y)
        std::memset(dst + static_cast<std::ptrdiff_t>(i * cell + y) * stride + j * cell, value, cell);
    }
}

// Replaces whatever a failed slice left in the record. The intra type makes DeblockPicture choose
// strength 4 or 3 before it looks at coefficient counts, so stale totals have no effect, and the
// zero idc turns the filter on even where the slice had switched it off.
void ResetAsConcealed(MacroblockRecord& mb) {
  mb.mbType = kMbINxN;
  mb.qpY = 40;
  mb.filterOffsetA = mb.filterOffsetB = 0;
  mb.disableDeblockingFilterIdc = 0;
  mb.chromaQpIndexOffset = 0;
  for (auto& r : mb.refIdx) r = -1;
  for (auto& p : mb.refPic) p = nullptr;
  std::memset(mb.mv, 0, sizeof(mb.mv));
}

void ConcealOne(SliceContext& ctx, std::uint32_t addr, const std::uint8_t* ref) {
  MacroblockRecord& mb = ctx.mbs[addr];
  ResetAsConcealed(mb);
  if (ref != nullptr) {
    alignas(16) std::uint8_t scratch[384];
    PredictZeroMotion(ref, ctx.widthInMbs, ctx.heightInMbs, static_cast<int>(addr % ctx.widthInMbs),
                      static_cast<int>(addr / ctx.widthInMbs), scratch);
    WriteMacroblock(scratch, ctx.picture, static_cast<int>(ctx.widthInMbs), static_cast<int>(ctx.heightInMbs),
                    static_cast<int>(addr % ctx.widthInMbs), static_cast<int>(addr / ctx.widthInMbs));
  } else {
    ConcealFromNeighbours(ctx, addr);
  }
  // The count is raised once the samples exist, because the next macroblock may use this one as a
  // neighbour in ConcealFromNeighbours.
  mb.decoded = 1;
}

}  // namespace

void ConcealFromNeighbours(SliceContext& ctx, std::uint32_t addr) {
  const std::uint32_t w = ctx.widthInMbs, h = ctx.heightInMbs;
  const std::uint32_t x = addr % w, y = addr / w;
  auto decoded = [&](std::uint32_t a) { return ctx.mbs[a].decoded > 0; };
  const bool above = y > 0 && decoded(addr - w), below = y + 1 < h && decoded(addr + w);
  const bool left = x > 0 && decoded(addr - 1), right = x + 1 < w && decoded(addr + 1);
  const int W = static_cast<int>(16 * w);
  const std::size_t lumaSize = static_cast<std::size_t>(W) * 16 * h;
  for (int plane = 0; plane < 3; ++plane) {
    const int n = plane == 0 ? 16 : 8, stride = plane == 0 ? W : W / 2;
    std::uint8_t* base = ctx.picture + (plane == 0 ? 0 : lumaSize + (plane - 1) * (lumaSize / 4));
    std::uint8_t* at = base + static_cast<std::ptrdiff_t>(y) * n * stride + x * n;
    EdgeRuns e;
    if (above) e.above = at - stride;
    if (below) e.below = at + static_cast<std::ptrdiff_t>(n) * stride;
    if (left) e.left = at - 1;
    if (right) e.right = at + n;
    EstimatePlane(e, stride, n, at);
  }
}

// The count is lowered, not cleared: a macroblock decoded by a primary slice and again by a
// redundant one goes from 2 to 1 and stays valid, since its samples come from the first decoding.
// Call it while ctx.sliceId still names the failed slice.
void MarkSliceCorrupted(SliceContext& ctx, const SliceHeader& sh) {
  const std::uint32_t s = ctx.sliceId, first = sh.firstMbInSlice;
  if (first >= ctx.picSizeInMbs || ctx.mbs == nullptr) return;
  std::uint32_t start = first;
  if (sh.IsI() && ctx.lastMbAddr > 0 && ctx.lastMbAddr < ctx.picSizeInMbs && ctx.lastMbAddr > first) {
    const std::uint32_t limit = std::max<std::uint32_t>(10, ctx.widthInMbs);
    std::uint32_t a = ctx.lastMbAddr, count = 0;
    while (a > first) {
      --a;
      if (ctx.mbs[a].sliceId == s && ++count >= limit) break;
    }
    start = a;
  }
  for (std::uint32_t a = start; a < ctx.picSizeInMbs;) {
    MacroblockRecord& mb = ctx.mbs[a];
    if (mb.sliceId != s || mb.decoded == 0) break;
    --mb.decoded;
    a = NextMbAddress(ctx.sliceGroupMap, ctx.picSizeInMbs, a);
  }
}

std::uint32_t ConcealPicture(SliceContext& ctx, std::uint32_t sliceType, int method) {
  // Slice types repeat modulo 5, so 2 and 7 both mean I.
  const bool sliceP = sliceType % 5 != 2;
  const std::uint8_t* ref = nullptr;
  if ((sliceP || method == 1) && ctx.buffer != nullptr) {
    for (std::uint32_t i = 0; i < 16 && ref == nullptr; ++i) {
      const DecodedPicture* p = ctx.buffer->Reference(i);
      if (p != nullptr && p->data != nullptr && (p->status == kPictureShortTerm || p->status == kPictureLongTerm))
        ref = p->data;
    }
  }
  const std::uint32_t size = ctx.picSizeInMbs, w = ctx.widthInMbs;
  std::uint32_t firstDecoded = size;
  for (std::uint32_t a = 0; a < size; ++a)
    if (ctx.mbs[a].decoded > 0) {
      firstDecoded = a;
      break;
    }
  // With nothing decoded there is no macroblock to spread from, so the whole picture becomes the
  // reference or mid grey, at 384 bytes per macroblock. The filter is switched off because the
  // records describe no macroblock of this picture.
  if (firstDecoded == size) {
    if (ref != nullptr) std::memcpy(ctx.picture, ref, static_cast<std::size_t>(size) * 384);
    else std::memset(ctx.picture, 128, static_cast<std::size_t>(size) * 384);
    for (std::uint32_t a = 0; a < size; ++a) ctx.mbs[a].disableDeblockingFilterIdc = 1;
    return size;
  }
  // Each macroblock concealed by copying uses the reference only for P
  // slices; an I picture with method 1 copies too.
  const std::uint8_t* copyFrom = ref;
  std::uint32_t concealed = 0;
  auto conceal = [&](std::uint32_t a) {
    if (ctx.mbs[a].decoded > 0) return;
    ConcealOne(ctx, a, copyFrom);
    ++concealed;
  };
  // The order gives every concealed macroblock at least one filled neighbour: outwards along the
  // row of the first decoded one, then up each column, then down in raster order. At width 5 with
  // address 7 decoded first, it visits 6, 5, 8, 9, then 0 to 4, then 10 onwards.
  const std::uint32_t r = firstDecoded / w, c = firstDecoded % w;
  for (std::uint32_t x = c; x-- > 0;) conceal(r * w + x);
  for (std::uint32_t x = c + 1; x < w; ++x) conceal(r * w + x);
  for (std::uint32_t x = 0; x < w; ++x)
    for (std::uint32_t y = r; y-- > 0;) conceal(y * w + x);
  for (std::uint32_t a = (r + 1) * w; a < size; ++a) conceal(a);
  return concealed;
}

// ---- Deblocking ---------------------------------------------------------

namespace {

struct EdgeSide {
  const MacroblockRecord* p;  // the macroblock holding the p samples
  int pBlock;                 // raster 4x4 block of p
};

int Strength(const MacroblockRecord& q, int qBlock, const MacroblockRecord& p, int pBlock, bool mbEdge) {
  if (IsIntraMb(q.mbType) || IsIntraMb(p.mbType)) return mbEdge ? 4 : 3;
  const bool coeffs = q.totalCoeffLuma[qBlock] != 0 || p.totalCoeffLuma[pBlock] != 0;
  if (q.mbType == kMbBaseMode) return coeffs ? 1 : 0;
  if (coeffs) return 2;
  // Maps each block to its 8x8 quadrant: block 13 lies in row 3, column 1, so quadrant 2.
  // References are compared by sample memory, not by index, as two indices can name the same
  // picture. The vector limit of 4 below is one whole sample, in quarter-sample units.
  const int qq = (qBlock / 8) * 2 + (qBlock % 4) / 2, pq = (pBlock / 8) * 2 + (pBlock % 4) / 2;
  if (q.refPic[qq] != p.refPic[pq]) return 1;
  if (std::abs(q.mv[qBlock][0] - p.mv[pBlock][0]) >= 4 || std::abs(q.mv[qBlock][1] - p.mv[pBlock][1]) >= 4) return 1;
  return 0;
}

// bS 2 in the segments whose bit is set, 0 elsewhere.
struct StrengthRows {
  std::uint8_t v[16][4];
};
constexpr StrengthRows BuildStrengthRows() {
  StrengthRows t{};
  // Bit s drives segment s: bits = 5 gives the row {2, 0, 2, 0}.
  for (int bits = 0; bits < 16; ++bits)
    for (int s = 0; s < 4; ++s) t.v[bits][s] = (bits >> s) & 1 ? 2 : 0;
  return t;
}
constexpr StrengthRows kStrengthRows = BuildStrengthRows();
constexpr const std::uint8_t (&kStrengthTwoWhere)[16][4] = kStrengthRows.v;

// Bit k set when 4x4 block k (raster) has coefficients.
inline std::uint32_t NonzeroBlocks(const MacroblockRecord& m) {
  std::uint32_t mask = 0;
  for (int k = 0; k < 16; ++k) mask |= static_cast<std::uint32_t>(m.totalCoeffLuma[k] != 0) << k;
  return mask;
}

// True when all 16 blocks share one vector and all quadrants one reference.
inline bool UniformMotion(const MacroblockRecord& m) {
  if (m.refPic[1] != m.refPic[0] || m.refPic[2] != m.refPic[0] || m.refPic[3] != m.refPic[0]) return false;
  std::uint32_t first;
  std::memcpy(&first, m.mv[0], 4);
  for (int k = 1; k < 16; ++k) {
    std::uint32_t v;
    std::memcpy(&v, m.mv[k], 4);
    if (v != first) return false;
  }
  return true;
}

inline bool AnyStrength(const std::uint8_t (&bS)[4]) {
  std::uint32_t word;
  std::memcpy(&word, bS, 4);
  return word != 0;
}

// Each macroblock converts its own luma QP with its own offset, so on a shared edge the two chroma
// QPs are averaged after conversion, not before.
inline int ChromaQpOf(const MacroblockRecord& m) { return kChromaQp[ClampRange(m.qpY + m.chromaQpIndexOffset, 0, 51)]; }

struct EdgeParams {
  std::uint8_t bS[4];
  int alpha, beta;
  std::uint8_t tc0[4];
  int indexA;
};

constexpr std::uint8_t kNoStrength[4] = {0, 0, 0, 0};

// The same thresholds with other strengths.
inline EdgeParams WithStrengths(const EdgeParams& base, const std::uint8_t (&bS)[4]) {
  EdgeParams e = base;
  std::memcpy(e.bS, bS, 4);
  // Strengths 1 to 3 select column bS - 1 of the clipping table. Strength 0 means no filtering and
  // strength 4 uses no tc0, so both get 0 and the table is not read out of its range.
  for (int k = 0; k < 4; ++k) e.tc0[k] = (bS[k] > 0 && bS[k] < 4) ? kDeblockTc0[e.indexA][bS[k] - 1] : 0;
  return e;
}

inline EdgeParams Thresholds(const std::uint8_t (&bS)[4], int qpAv, const MacroblockRecord& q) {
  EdgeParams e{};
  e.indexA = ClampRange(qpAv + q.filterOffsetA, 0, 51);
  const int indexB = ClampRange(qpAv + q.filterOffsetB, 0, 51);
  e.alpha = kDeblockAlpha[e.indexA];
  e.beta = kDeblockBeta[indexB];
  return WithStrengths(e, bS);
}

}  // namespace

// For each macroblock the strengths of four edges per direction, four segments each, are found
// first, and a macroblock with none set is left early. Raster order matters because filtering an
// outer edge also changes samples of the left or upper neighbour, which have been through their
// own pass. Vertical edges precede horizontal ones, which work on their result.
void DeblockPicture(const MacroblockRecord* mbs, std::uint32_t widthInMbs, std::uint32_t heightInMbs,
                    std::uint8_t* picture) {
  const KernelTable& k = DecoderKernels();
  const int W = static_cast<int>(widthInMbs * 16), Wc = W / 2;
  const std::size_t lumaSize = static_cast<std::size_t>(W) * 16 * heightInMbs;
  std::uint8_t* planes[3] = {picture, picture + lumaSize, picture + lumaSize + lumaSize / 4};
  for (std::uint32_t addr = 0; addr < widthInMbs * heightInMbs; ++addr) {
    const MacroblockRecord& q = mbs[addr];
    if (q.disableDeblockingFilterIdc == 1) continue;
    const MacroblockRecord* neighbour[2] = {q.a, q.b};  // left (vertical edges), above (horizontal)
    bool edgeOn[2];
    for (int dir = 0; dir < 2; ++dir)
      edgeOn[dir] = neighbour[dir] != nullptr &&
                    (q.disableDeblockingFilterIdc != 2 || neighbour[dir]->sliceId == q.sliceId);
    std::uint8_t bS[2][4][4] = {};
    bool any = false;
    if (IsIntraMb(q.mbType)) {
      // Every edge of an intra macroblock is filtered: 4 on its own edges, 3 inside.
      std::memset(bS, 3, sizeof(bS));
      for (int dir = 0; dir < 2; ++dir) std::memset(bS[dir][0], edgeOn[dir] ? 4 : 0, 4);
      any = true;
    } else {
      const std::uint32_t nzQ = NonzeroBlocks(q);
      const bool uniform = UniformMotion(q);
      for (int dir = 0; dir < 2; ++dir)
        for (int e = 0; e < 4; ++e) {
          if (e == 0 && !edgeOn[dir]) continue;
          std::uint8_t* out = bS[dir][e];
          if (e == 0) {
            const MacroblockRecord& p = *neighbour[dir];
            if (IsIntraMb(p.mbType)) {
              std::memset(out, 4, 4);
              any = true;
              continue;
            }
            for (int s = 0; s < 4; ++s) {
              // On the left edge segment s joins block 4s to block 4s + 3 of the left macroblock;
              // on the upper edge it joins block s to 12 + s, the bottom row of the one above.
              const int qBlock = dir == 0 ? s * 4 : s;
              const int pBlock = dir == 0 ? s * 4 + 3 : 12 + s;
              out[s] = static_cast<std::uint8_t>(Strength(q, qBlock, p, pBlock, true));
            }
          } else if (uniform && q.mbType != kMbBaseMode) {
            // One vector and one reference for the whole macroblock: only
            // the coefficients decide. Bit k of `either` is set when block k
            // or the block before it across the edge has coefficients.
            const std::uint32_t either = dir == 0 ? nzQ | (nzQ << 1) : nzQ | (nzQ << 4);
            std::uint32_t segments;  // bit s: segment s
            if (dir == 0) {
              // Bits 0, 4, 8 and 12 stand for the four rows along this edge, and the shifts gather
              // them into bits 0 to 3. With coefficients in block 6 alone, `either` is 0xC0; for e
              // = 2, x is 0x10 and segments is 2, so segment 1 alone gets strength 2.
              const std::uint32_t x = (either >> e) & 0x1111;
              segments = (x | (x >> 3) | (x >> 6) | (x >> 9)) & 0xF;
            } else {
              segments = (either >> (4 * e)) & 0xF;
            }
            std::memcpy(out, kStrengthTwoWhere[segments], 4);
          } else {
            for (int s = 0; s < 4; ++s) {
              const int qBlock = dir == 0 ? s * 4 + e : e * 4 + s;
              const int pBlock = dir == 0 ? qBlock - 1 : qBlock - 4;
              out[s] = static_cast<std::uint8_t>(Strength(q, qBlock, q, pBlock, false));
            }
          }
          std::uint32_t word;
          std::memcpy(&word, out, 4);
          any = any || word != 0;
        }
    }
    if (!any) continue;
    const int mbX = static_cast<int>(addr % widthInMbs), mbY = static_cast<int>(addr / widthInMbs);
    // Thresholds: the macroblock edges average the two QPs; the inner edges
    // all use q's own, so they are looked up once.
    const int chromaQpQ = ChromaQpOf(q);
    const EdgeParams innerLuma = Thresholds(kNoStrength, q.qpY, q);
    const EdgeParams innerChroma = Thresholds(kNoStrength, chromaQpQ, q);
    std::uint8_t* lumaAt = planes[0] + static_cast<std::ptrdiff_t>(16 * mbY) * W + 16 * mbX;
    // Luma: vertical edges, then horizontal.
    for (int dir = 0; dir < 2; ++dir)
      for (int e = 0; e < 4; ++e) {
        if ((e == 0 && !edgeOn[dir]) || !AnyStrength(bS[dir][e])) continue;
        const EdgeParams ep = e == 0 ? Thresholds(bS[dir][e], (q.qpY + neighbour[dir]->qpY + 1) >> 1, q)
                                     : WithStrengths(innerLuma, bS[dir][e]);
        if (dir == 0) k.lumaVerticalEdge(lumaAt + 4 * e, W, ep.alpha, ep.beta, ep.bS, ep.tc0);
        else k.lumaHorizontalEdge(lumaAt + static_cast<std::ptrdiff_t>(4 * e) * W, W, ep.alpha, ep.beta, ep.bS, ep.tc0);
      }
    // Chroma: Cb vertical, Cb horizontal, Cr vertical, Cr horizontal.
    EdgeParams chromaParams[2][2];
    for (int dir = 0; dir < 2; ++dir)
      for (int ce = 0; ce < 2; ++ce) {
        // Chroma edges lie 4 chroma samples apart, matching luma edges 0 and 2, whose strengths
        // they borrow. Cb and Cr share one QP offset, so the parameters are computed once for
        // both. Skipped entries stay unset, and the same test guards their use in the loop below.
        const int e = 2 * ce;
        if ((e == 0 && !edgeOn[dir]) || !AnyStrength(bS[dir][e])) continue;
        chromaParams[dir][ce] = e == 0 ? Thresholds(bS[dir][e], (chromaQpQ + ChromaQpOf(*neighbour[dir]) + 1) >> 1, q)
                                       : WithStrengths(innerChroma, bS[dir][e]);
      }
    for (int plane = 1; plane < 3; ++plane)
      for (int dir = 0; dir < 2; ++dir)
        for (int ce = 0; ce < 2; ++ce) {
          const int e = 2 * ce;
          if ((e == 0 && !edgeOn[dir]) || !AnyStrength(bS[dir][e])) continue;
          const EdgeParams& ep = chromaParams[dir][ce];
          std::uint8_t* at = planes[plane] + static_cast<std::ptrdiff_t>(8 * mbY) * Wc + 8 * mbX;
          if (dir == 0) k.chromaVerticalEdge(at + 4 * ce, Wc, ep.alpha, ep.beta, ep.bS, ep.tc0);
          else
            k.chromaHorizontalEdge(at + static_cast<std::ptrdiff_t>(4 * ce) * Wc, Wc, ep.alpha, ep.beta, ep.bS, ep.tc0);
        }
  }
}

}  // namespace vexa::h264
