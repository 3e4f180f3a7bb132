/*
 * Offers the intra candidates for one macroblock and builds the winner's prediction. TryIntra16
 * and TryIntra4 each compare their cost with mb.cost and replace the macroblock's type only when
 * strictly cheaper, so earlier candidates win ties. TryIntra16 leaves just a prediction for the
 * residual stage, while TryIntra4 must transform and reconstruct block by block, because later
 * blocks predict from earlier ones. PredictChromaIntra reads the mode TryIntra16 stores, so
 * TryIntra16 has to run first even when Intra 4x4 wins. Neighbour samples and modes come from the
 * per-column and left contexts in the encoder state.
 */
#include "vexa/h264/encoder/intra_decision.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vexa/h264/encoder/bit_writer.h"
#include "vexa/h264/encoder/quantiser.h"
#include "vexa/h264/encoder/transform.h"

namespace vexa::h264 {

int BlockSadPlain(const std::uint8_t* a, int aStride, const std::uint8_t* b, int bStride, int w, int h) {
  int sad = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) sad += std::abs(a[y * aStride + x] - b[y * bStride + x]);
  }
  return sad;
}

int BlockSad(const std::uint8_t* a, int aStride, const std::uint8_t* b, int bStride, int w, int h) {
#if defined(__SSE2__)
  // Rows of 16 or 8 samples with the byte-wise SAD instruction (SSE2 is part of
  // every x86-64 processor); other widths take the plain loop.
  if (w == 16) return BlockSad16(a, aStride, b, bStride, h);
  if (w == 8) {
    // Two rows of 8 share one register, so one SAD instruction covers 16 samples and leaves a
    // partial sum in each 64-bit half. The halves are added at the end, and an odd last row goes
    // through the plain loop.
    __m128i sum = _mm_setzero_si128();
    int y = 0;
    for (; y + 2 <= h; y += 2) {
      const __m128i ra = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + y * aStride)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + (y + 1) * aStride)));
      const __m128i rb = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + y * bStride)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + (y + 1) * bStride)));
      sum = _mm_add_epi64(sum, _mm_sad_epu8(ra, rb));
    }
    int sad = _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sum, sum));
    if (y < h) sad += BlockSadPlain(a + y * aStride, aStride, b + y * bStride, bStride, 8, h - y);
    return sad;
  }
#endif
  return BlockSadPlain(a, aStride, b, bStride, w, h);
}

namespace {

// Top-right availability of the 4x4 blocks inside the macroblock (raster),
// in the standard's decoding order; the top row depends on the neighbours.
constexpr bool kTopRightInside[16] = {false, false, false, false, true, false, true, false,
                                      true,  true,  true,  false, true, false, true, false};

// The DC value of `n` top and `n` left samples (128 when neither exists).
int DcValue(const std::uint8_t* top, const std::uint8_t* left, bool hasTop, bool hasLeft, int n, int shift) {
  // `shift` must be log2 of `n`; with both edges the divisor doubles, hence the extra shift. For n
  // = 4 and shift = 2, a top edge of 100s and a left edge of 50s give (400 + 200 + 4) >> 3 = 75.
  int sumTop = 0, sumLeft = 0;
  for (int i = 0; i < n; ++i) {
    if (hasTop) sumTop += top[i];
    if (hasLeft) sumLeft += left[i];
  }
  if (hasTop && hasLeft) return (sumTop + sumLeft + n) >> (shift + 1);
  if (hasTop) return (sumTop + n / 2) >> shift;
  if (hasLeft) return (sumLeft + n / 2) >> shift;
  return 128;
}

}  // namespace

int Intra16Mode(const std::uint8_t* s, int availability, int qp) {
  const int allowed = kIntra16Allowed[availability & 7];
  // h adds the left-to-right differences of rows 0, 8 and 15, and v the top-to-bottom differences
  // of columns 0, 8 and 15. A large h with a small v means the columns are nearly constant, which
  // suits vertical prediction: v = 0 needs h of at least 31.
  const int h = std::abs(s[8 * 16 + 0] - s[8 * 16 + 15]) + std::abs(s[0] - s[15]) + std::abs(s[15 * 16] - s[15 * 16 + 15]);
  const int v = std::abs(s[8] - s[15 * 16 + 8]) + std::abs(s[0] - s[15 * 16]) + std::abs(s[15] - s[15 * 16 + 15]);
  if (h > 3 * (v + 10) && v < 150 - qp && (allowed & 1)) return 0;
  if (v > 3 * (h + 10) && h < 150 - qp && (allowed & 2)) return 1;
  // DC is the fallback without a test, since each entry of the allowed table has bit 2 set.
  return 2;
}

void TryIntra16(EncoderState& s, const std::uint8_t* left, const std::uint8_t* top, int availability) {
  MacroblockWork& mb = s.mb;
  const int qp = s.rate.currentQp;
  const int mode = Intra16Mode(mb.src, availability, qp);
  // Stored before the cost test and kept even if this candidate loses, because chroma prediction
  // also follows it when Intra 4x4 is chosen.
  mb.intraMode = mode;
  std::uint8_t pred[256];
  if (mode == 0) {
    for (int y = 0; y < 16; ++y) std::memcpy(pred + 16 * y, top, 16);
  } else if (mode == 1) {
    for (int y = 0; y < 16; ++y) std::memset(pred + 16 * y, left[y], 16);
  } else {
    const int dc = DcValue(top, left, availability & kAvailTop, availability & kAvailLeft, 16, 4);
    std::memset(pred, dc, sizeof pred);
  }
  // The mode weight is in sixteenths, so the product with the code length is shifted down by 4 to
  // reach SAD units.
  const int cost = BlockSad(mb.src, 16, pred, 16, 16, 16) + DecisionWeight(intra16Base, qp) +
                   ((UeLength(static_cast<std::uint32_t>(mode + 1)) * DecisionWeight(lambdaMode, qp)) >> 4);
  if (cost < mb.cost) {
    mb.type = kIntra16x16;
    mb.cost = cost;
    std::memcpy(mb.pred, pred, sizeof pred);
  }
}

void PredictIntra4x4(int mode, const std::uint8_t top[8], const std::uint8_t left[4], std::uint8_t topLeft,
                     bool hasTop, bool hasLeft, std::uint8_t pred[16]) {
  // Edge samples in one run: L3 L2 L1 L0 Q T0 .. T7 (index 4 is the corner).
  int e[13];
  // With both edges in one array, a diagonal mode can run from the left samples through the corner
  // into the top ones by index alone.
  for (int i = 0; i < 4; ++i) e[3 - i] = left[i];
  e[4] = topLeft;
  for (int i = 0; i < 8; ++i) e[5 + i] = top[i];
  auto T = [&](int x) { return e[5 + x]; };  // p[x, -1], x >= -1
  auto L = [&](int y) { return e[3 - y]; };  // p[-1, y], y >= -1
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      int v = 0;
      switch (mode) {
        case 0: v = T(x); break;
        case 1: v = L(y); break;
        case 2: v = DcValue(top, left, hasTop, hasLeft, 4, 2); break;
        case 3:
          // The last sample would need T(8), one past the edge run, so T(7) is counted again in
          // its place.
          v = (x == 3 && y == 3) ? (T(6) + 3 * T(7) + 2) >> 2 : (T(x + y) + 2 * T(x + y + 1) + T(x + y + 2) + 2) >> 2;
          break;
        // Samples with equal x - y share one value, centred on e[4 + x - y]. At x = 0, y = 3 this
        // reads L3, L2 and L1; on the main diagonal it is centred on the corner.
        case 4: v = (e[3 + x - y] + 2 * e[4 + x - y] + e[5 + x - y] + 2) >> 2; break;
        case 5: {
          // z picks the filter: even values average two top samples, odd ones smooth three, -1
          // bends round the corner, and lower values run down the left edge. At x = 1, y = 2, z is
          // 0 and k is 0, giving the average of the corner and T0.
          const int z = 2 * x - y, k = x - (y >> 1);
          if (z >= 0 && (z & 1) == 0) v = (T(k - 1) + T(k) + 1) >> 1;
          else if (z >= 0) v = (T(k - 2) + 2 * T(k - 1) + T(k) + 2) >> 2;
          else if (z == -1) v = (L(0) + 2 * L(-1) + T(0) + 2) >> 2;
          else v = (L(y - 1) + 2 * L(y - 2) + L(y - 3) + 2) >> 2;
          break;
        }
        case 6: {
          // The same scheme as mode 5 with the roles of x and y, and of the top and left edges,
          // exchanged.
          const int z = 2 * y - x, k = y - (x >> 1);
          if (z >= 0 && (z & 1) == 0) v = (L(k - 1) + L(k) + 1) >> 1;
          else if (z >= 0) v = (L(k - 2) + 2 * L(k - 1) + L(k) + 2) >> 2;
          else if (z == -1) v = (L(0) + 2 * L(-1) + T(0) + 2) >> 2;
          else v = (T(x - 1) + 2 * T(x - 2) + T(x - 3) + 2) >> 2;
          break;
        }
        case 7: {
          const int k = x + (y >> 1);
          v = (y & 1) == 0 ? (T(k) + T(k + 1) + 1) >> 1 : (T(k) + 2 * T(k + 1) + T(k + 2) + 2) >> 2;
          break;
        }
        default: {  // 8
          // Positions run down the left edge in half-sample steps. Past z = 5 no left samples
          // remain, so L3 is repeated and nothing below the block is read.
          const int z = x + 2 * y, k = y + (x >> 1);
          if (z > 5) v = L(3);
          else if (z == 5) v = (L(2) + 3 * L(3) + 2) >> 2;
          else if ((z & 1) == 0) v = (L(k) + L(k + 1) + 1) >> 1;
          else v = (L(k) + 2 * L(k + 1) + L(k + 2) + 2) >> 2;
          break;
        }
      }
      pred[y * 4 + x] = static_cast<std::uint8_t>(v);
    }
  }
}

void TryIntra4(EncoderState& s) {
  MacroblockWork& mb = s.mb;
  const int qp = s.rate.currentQp;
  const int avail = mb.availability;
  const NeighbourContext& above = s.columns[s.mbX];
  const NeighbourContext& left = s.left;
  // A mode other than the predicted one takes 4 bits in the macroblock layer instead of 1; the 3
  // extra bits are weighted in sixteenths. At QP 30 this is (3 * 95) >> 4 = 17.
  const int penalty = (3 * DecisionWeight(lambdaMode, qp)) >> 4;
  // Reconstruction stays in a local buffer until the total is known, so losing leaves the picture
  // untouched.
  std::uint8_t recon[256];
  int modes[16];
  int total = DecisionWeight(intra4Base, qp);
  for (int b = 0; b < 16; ++b) {
    const int bx = b & 3, by = b >> 2;
    const bool hasTop = by > 0 || (avail & kAvailTop);
    const bool hasLeft = bx > 0 || (avail & kAvailLeft);
    bool hasTopLeft;
    if (bx > 0 && by > 0) hasTopLeft = true;
    else if (by == 0 && bx > 0) hasTopLeft = avail & kAvailTop;
    else if (bx == 0 && by > 0) hasTopLeft = avail & kAvailLeft;
    else hasTopLeft = avail & kAvailTopLeft;
    // The loop runs in raster order, but availability must follow decoding order. Block 5 may not
    // use block 2, its top-right neighbour, although it is already reconstructed here, since a
    // decoder reaches it later.
    bool hasTopRight = by == 0 ? (bx < 3 ? (avail & kAvailTop) != 0 : (avail & kAvailTopRight) != 0) : kTopRightInside[b];

    std::uint8_t top[8] = {}, side[4] = {}, corner = 0;
    if (hasTop) {
      for (int i = 0; i < 4; ++i) top[i] = by > 0 ? recon[(4 * by - 1) * 16 + 4 * bx + i] : above.pixY[4 * bx + i];
      for (int i = 4; i < 8; ++i) {
        // Without top-right samples the last top sample is repeated, so modes 3 and 7 remain
        // usable whenever the top exists.
        if (!hasTopRight) top[i] = top[3];
        else if (by > 0) top[i] = recon[(4 * by - 1) * 16 + 4 * bx + i];
        else top[i] = bx < 3 ? above.pixY[4 * bx + i] : s.columns[s.mbX + 1].pixY[i - 4];
      }
    }
    if (hasLeft) {
      for (int i = 0; i < 4; ++i) side[i] = bx > 0 ? recon[(4 * by + i) * 16 + 4 * bx - 1] : left.pixY[4 * by + i];
    }
    if (hasTopLeft) {
      if (bx > 0 && by > 0) corner = recon[(4 * by - 1) * 16 + 4 * bx - 1];
      else if (by == 0 && bx > 0) corner = above.pixY[4 * bx - 1];
      else if (bx == 0 && by > 0) corner = left.pixY[4 * by - 1];
      else corner = s.cornerY;
    }

    const int topMode = by > 0 ? modes[b - 4] : above.intraModes[bx];
    const int leftMode = bx > 0 ? modes[b - 1] : left.intraModes[by];
    int predicted = topMode < leftMode ? topMode : leftMode;
    // A negative neighbour mode makes the minimum negative, and the prediction then falls back to
    // DC.
    if (predicted < 0) predicted = 2;

    int candidates[9], count = 0;
    // DC needs no neighbours, so there is always a candidate; being first, it also wins ties. The
    // lists below add at most eight more, filling the array exactly.
    candidates[count++] = 2;
    if (hasTop) {
      candidates[count++] = 0;
      candidates[count++] = 3;
      candidates[count++] = 7;
    }
    if (hasLeft) {
      candidates[count++] = 1;
      candidates[count++] = 8;
    }
    if (hasTop && hasLeft && hasTopLeft) {
      candidates[count++] = 4;
      candidates[count++] = 6;
      candidates[count++] = 5;
    }
    const std::uint8_t* src = mb.src + 4 * by * 16 + 4 * bx;
    std::uint8_t pred[16], bestPred[16];
    int bestCost = INT_MAX, bestMode = 2;
    for (int i = 0; i < count; ++i) {
      PredictIntra4x4(candidates[i], top, side, corner, hasTop, hasLeft, pred);
      const int cost = BlockSad(src, 16, pred, 4, 4, 4) + (candidates[i] == predicted ? 0 : penalty);
      if (cost < bestCost) {
        bestCost = cost;
        bestMode = candidates[i];
        std::memcpy(bestPred, pred, sizeof pred);
      }
    }
    modes[b] = bestMode;
    mb.intra4Mode[b] = static_cast<std::int8_t>(bestMode);
    // -1 marks the predicted mode. Other modes skip over it so that they fit 0 to 7: with 2
    // predicted, mode 1 is coded as 1 and mode 5 as 4.
    mb.intra4Coded[b] = static_cast<std::int8_t>(bestMode == predicted ? -1 : bestMode < predicted ? bestMode : bestMode - 1);
    std::uint8_t* dst = recon + 4 * by * 16 + 4 * bx;
    // Cleared first because the transform below may be skipped, and the residual writer would
    // otherwise see an earlier macroblock's counts and levels.
    mb.totalCoeff[b] = 0;
    std::memset(mb.levels[b], 0, sizeof mb.levels[b]);
    if (bestCost > DecisionWeight(intra4Silent, qp)) {
      std::int32_t coef[16];
      ForwardTransform4x4(src, 16, bestPred, 4, coef);
      mb.totalCoeff[b] = static_cast<std::uint8_t>(QuantiseBlock(coef, s.quantLuma, 0, mb.levels[b]));
    }
    if (mb.totalCoeff[b] != 0) {
      // The next blocks predict from this result, so it must include the quantised residual and
      // not the source samples.
      ReconstructBlock(mb.levels[b], s.quantLuma, 0, 0, bestPred, 4, dst, 16);
    } else {
      CopyBlock(bestPred, 4, dst, 16, 4, 4);
    }
    total += bestCost;
  }
  if (total < mb.cost) {
    mb.type = kIntra4x4;
    mb.cost = total;
    // CodeResidual does not run its luma stage for Intra 4x4, so this copy and the levels stored
    // above are final.
    CopyBlock(recon, 16, s.reconY, s.reconStrideY, 16, 16);
    for (int i = 0; i < 4; ++i) {
      // Only the bottom row and right column are visible to later macroblocks. For the other types
      // UpdateContext sets these entries to 2.
      s.columns[s.mbX].intraModes[i] = static_cast<std::int8_t>(modes[12 + i]);
      s.left.intraModes[i] = static_cast<std::int8_t>(modes[4 * i + 3]);
    }
  }
}

void PredictChromaIntra(EncoderState& s) {
  MacroblockWork& mb = s.mb;
  const bool hasTop = mb.availability & kAvailTop, hasLeft = mb.availability & kAvailLeft;
  const NeighbourContext& above = s.columns[s.mbX];
  for (int comp = 0; comp < 2; ++comp) {
    const std::uint8_t* top = comp == 0 ? above.pixU : above.pixV;
    const std::uint8_t* left = comp == 0 ? s.left.pixU : s.left.pixV;
    std::uint8_t* pred = comp == 0 ? mb.predU : mb.predV;
    for (int b = 0; b < 4; ++b) {
      const int bx = b & 1, by = b >> 1;
      int dc = 128;
      if (mb.intraMode == 2) {
        // Blocks on the diagonal use both edges; the top-right block prefers
        // the top, the bottom-left block the left.
        const bool useTop = hasTop && (bx == by ? true : bx == 1 || !hasLeft);
        const bool useLeft = hasLeft && (bx == by ? true : by == 1 || !hasTop);
        dc = DcValue(top + 4 * bx, left + 4 * by, useTop, useLeft, 4, 2);
      }
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
          const int px = 4 * bx + x, py = 4 * by + y;
          pred[py * 8 + px] = static_cast<std::uint8_t>(mb.intraMode == 0 ? top[px] : mb.intraMode == 1 ? left[py] : dc);
        }
      }
    }
  }
}

}  // namespace vexa::h264
